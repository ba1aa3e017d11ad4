/*
 * Joins base and path as plain text and parses the result only then, so one strict check covers
 * both parts.
 */
#include "common/http/Url.h"

namespace Corvanti::Http {

QUrl JoinUrl(const QString &base, const QString &path, const QString &what)
{
    if (base.trimmed().isEmpty())
        throw AddressException(AddressFault::Missing, what + QStringLiteral(" is not configured"));
    QString address = base;
    if (!path.isEmpty()) {
        // With a base ending in "/api//" and the path "/v1", the joined text ends in "/api/v1".
        while (address.endsWith(QLatin1Char('/')))
            address.chop(1);
        qsizetype start = 0;
        while (start < path.size() && path[start] == QLatin1Char('/'))
            ++start;
        address += QLatin1Char('/') + path.mid(start);
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw AddressException(AddressFault::NotAbsolute, what + QStringLiteral(" is not an absolute address"));
    return url;
}

} // namespace Corvanti::Http
