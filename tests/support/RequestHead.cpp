/*
 * Finds the blank line that ends a request head, then cuts the text before it into request line
 * and header lines.
 */
#include "tests/support/RequestHead.h"

namespace Corvanti::Testing {

QByteArray RequestHead::name(const QByteArray &line)
{
    return line.left(line.indexOf(':')).trimmed();
}

QByteArray RequestHead::value(const QByteArray &line)
{
    // Cuts at the first colon, so "Host: localhost:8080" gives "localhost:8080".
    return line.mid(line.indexOf(':') + 1).trimmed();
}

std::optional<RequestHead> readRequestHead(const QByteArray &buffer)
{
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    RequestHead head;
    head.method = first.value(0);
    head.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.indexOf(':') > 0)
            head.headerLines.append(line);
    }
    // For "GET / HTTP/1.1" and a blank line, end is 14 and the body starts at 18.
    head.bodyStart = end + 4;
    return head;
}

} // namespace Corvanti::Testing
