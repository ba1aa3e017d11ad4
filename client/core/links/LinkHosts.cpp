#include "client/core/links/LinkHosts.h"

#include "client/core/text/TextScan.h"

namespace Quelvan::Core::Util::LinkHosts {

std::optional<QUrl> TryParseOnHost(const QString &text, QStringView host)
{
    QString s = TextScan::TrimChars(QStringView(text).trimmed(), TextScan::LinkWrappers).toString();
    if (TextScan::StartsWithAsciiIgnoreCase(s, u"rvzi://"))
        s = QStringLiteral("https://") + s.mid(7);
    QUrl url(s, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString urlHost = url.host(QUrl::FullyEncoded);
    if (!TextScan::EqualsOrdinalIgnoreCase(urlHost, host) &&
        !TextScan::EqualsOrdinalIgnoreCase(urlHost, QStringLiteral("www.") + host.toString()))
        return std::nullopt;
    return url;
}

std::optional<QStringView> PayloadAfter(QStringView text, QStringView marker)
{
    const QStringView s = TextScan::TrimChars(text.trimmed(), TextScan::LinkWrappers);
    const qsizetype at = TextScan::IndexOfAsciiIgnoreCase(s, marker);
    if (at < 0)
        return std::nullopt;
    return TextScan::CutAtPayloadStop(s.mid(at + marker.size()));
}

} // namespace Quelvan::Core::Util::LinkHosts
