#include "client/core/links/InAppLinks.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/links/LinkHosts.h"
#include "client/core/text/TextScan.h"

#include <QStringList>
#include <QUrl>

namespace Quelvan::Core::Util {

namespace RovoziAppLink {

bool IsRovoziMeUrl(const QString &text, QString &fragment)
{
    fragment = QStringLiteral("");
    const auto url = LinkHosts::TryParseOnHost(text, LinkHosts::ContactLinkHost);
    if (!url)
        return false;
    const QString all = url->fragment(QUrl::FullyDecoded);
    qsizetype lead = 0;
    while (lead < all.size() && all[lead] == u'#')
        ++lead;
    fragment = all.mid(lead);
    return true;
}

RovoziAppLinkKind Classify(const QString &text)
{
    if (TextScan::IsBlank(text))
        return RovoziAppLinkKind::None;
    QByteArray rootKey;
    if (CallLinkUrl::TryParse(text, rootKey))
        return RovoziAppLinkKind::CallLink;
    if (GroupInviteLinkText::TryExtract(text))
        return RovoziAppLinkKind::Group;
    QString fragment;
    if (!IsRovoziMeUrl(text, fragment))
        return RovoziAppLinkKind::None;
    if (fragment.size() >= 2 && TextScan::StartsWithAsciiIgnoreCase(fragment, u"p/"))
        return RovoziAppLinkKind::Phone;
    if (fragment.size() >= 3 && TextScan::StartsWithAsciiIgnoreCase(fragment, u"eu/"))
        return RovoziAppLinkKind::Username;
    return RovoziAppLinkKind::None;
}

} // namespace RovoziAppLink

namespace GroupInviteLinkText {

QString UrlPrefix()
{
    return QStringLiteral("https://") + QString::fromUtf16(LinkHosts::GroupLinkHost) + QStringLiteral("/#");
}

QString HttpPrefix()
{
    return QStringLiteral("http://") + QString::fromUtf16(LinkHosts::GroupLinkHost) + QStringLiteral("/#");
}

bool IsUrlStop(QChar c)
{
    return c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

qsizetype IndexOfPrefix(const QString &text)
{
    const qsizetype https = TextScan::IndexOfOrdinalIgnoreCase(text, UrlPrefix());
    const qsizetype http = TextScan::IndexOfOrdinalIgnoreCase(text, HttpPrefix());
    if (https < 0)
        return http;
    if (http < 0)
        return https;
    return std::min(https, http);
}

std::optional<QString> TryExtract(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    const QString t = text.trimmed();
    const qsizetype start = IndexOfPrefix(t);
    if (start < 0)
        return std::nullopt;
    qsizetype end = start;
    while (end < t.size() && !IsUrlStop(t[end]))
        ++end;
    QStringView link = QStringView(t).sliced(start, end - start);
    static const QString trailing = QStringLiteral(".,;)]\"'");
    while (!link.isEmpty() && trailing.contains(link.back()))
        link.chop(1);
    const qsizetype hash = link.indexOf(u'#');
    if (hash < 0 || hash + 1 >= link.size())
        return std::nullopt;
    return UrlPrefix() + link.mid(hash + 1).toString();
}

QString ForJoin(const QString &query)
{
    if (const auto link = TryExtract(query))
        return *link;
    if (query.isNull())
        return QStringLiteral("");
    return query.trimmed();
}

std::optional<QString> ForClipboard(const QString &text)
{
    const QString joined = ForJoin(text);
    if (TextScan::IsBlank(joined))
        return std::nullopt;
    return joined;
}

} // namespace GroupInviteLinkText

} // namespace Quelvan::Core::Util
