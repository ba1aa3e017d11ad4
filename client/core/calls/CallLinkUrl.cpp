#include "client/core/calls/CallLinkUrl.h"

#include "client/core/links/LinkHosts.h"
#include "client/core/text/TextScan.h"
#include "client/core/identity/Usernames.h"
#include "common/Errors.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>

namespace Quelvan::Core::Util::CallLinkUrl {
namespace {

QStringView cutAtValueStop(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'?' || c == u'#' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            return text.first(i);
    }
    return text;
}

} // namespace

QString Prefix()
{
    return QStringLiteral("https://") + QString::fromUtf16(LinkHosts::CallLinkHost)
        + QStringLiteral("/call/#key=");
}

bool TryParse(const QString &text, QByteArray &rootKey)
{
    rootKey.clear();
    if (TextScan::IsBlank(text))
        return false;
    QString s = TextScan::TrimChars(QStringView(text).trimmed(), TextScan::LinkWrappers).toString();
    if (TextScan::StartsWithAsciiIgnoreCase(s, u"rvzi://"))
        s = QStringLiteral("https://") + s.mid(7);
    const QUrl url(s, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString host = QString::fromUtf16(LinkHosts::CallLinkHost);
    const QString urlHost = url.host(QUrl::FullyEncoded);
    if (!TextScan::EqualsOrdinalIgnoreCase(urlHost, host)
        && !TextScan::EqualsOrdinalIgnoreCase(urlHost, QStringLiteral("www.") + host))
        return false;
    const QString pathText = url.path(QUrl::FullyEncoded);
    QStringView path = pathText;
    while (path.endsWith(u'/'))
        path.chop(1);
    if (!TextScan::EqualsOrdinalIgnoreCase(path, u"/call"))
        return false;
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (TextScan::IsBlank(fragment))
        return false;
    for (QStringView part : QStringView(fragment).split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        const QStringView name = eq < 0 ? part : part.first(eq);
        if (!TextScan::EqualsOrdinalIgnoreCase(name, u"key"))
            continue;
        const QStringView value = eq < 0 ? QStringView() : part.mid(eq + 1);
        if (TextScan::IsBlank(value))
            return false;
        QByteArray key;
        try {
            key = UsernameLinkUrl::FromWebSafeBase64(cutAtValueStop(value).toString());
        } catch (const Corvanti::FormatException &) {
            return false;
        }
        if (key.size() != RootKeyLength)
            return false;
        rootKey = key;
        return true;
    }
    return false;
}

std::optional<QByteArray> TryDeriveRoomId(const QByteArray &rootKey)
{
    if (rootKey.size() != RootKeyLength)
        return std::nullopt;
    // HKDF (RFC 5869) with one output block: 32 bytes are exactly one SHA-256 block.
    static const QByteArray Info = QByteArrayLiteral("20230501-Rovozi-CallLinkRootKey-RoomId");
    const QByteArray prk =
        QMessageAuthenticationCode::hash(rootKey, QByteArray(32, '\0'), QCryptographicHash::Sha256);
    return QMessageAuthenticationCode::hash(Info + char(1), prk, QCryptographicHash::Sha256);
}

} // namespace Quelvan::Core::Util::CallLinkUrl
