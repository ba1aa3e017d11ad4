#pragma once
// The head of an HTTP/1.1 request as the local servers read it off the wire.

#include <QByteArray>
#include <QList>

#include <optional>

namespace Corvanti::Testing {

struct RequestHead {
    QByteArray method;
    QByteArray target;
    QList<QByteArray> headerLines; // trimmed, in order; only lines with a name before a colon
    qsizetype bodyStart = 0;       // just past the blank line

    // Parts of one header line, both trimmed; the name as written.
    static QByteArray name(const QByteArray &line);
    static QByteArray value(const QByteArray &line);
};

// The head at the start of `buffer`, or nothing while its blank line has not arrived.
std::optional<RequestHead> readRequestHead(const QByteArray &buffer);

} // namespace Corvanti::Testing
