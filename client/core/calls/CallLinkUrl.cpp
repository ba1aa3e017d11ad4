#include "client/core/calls/CallLinkUrl.h"

#include "client/core/calls/CallingConstants.h"

#include "client/core/identity/Usernames.h"
#include "client/core/links/LinkHosts.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QUrl>

namespace Quelvan::Core::Util::CallLinkUrl {

QString Prefix()
{
    return QStringLiteral("https://") + QString::fromUtf16(LinkHosts::CallLinkHost) + QStringLiteral("/call/#key=");
}

std::optional<QString> TryFrom(const QByteArray &rootKey)
{
    if (rootKey.size() != RootKeyLength)
        return std::nullopt;
    return Prefix() + UsernameLinkUrl::ToWebSafeBase64(rootKey);
}

bool TryParse(const QString &text, QByteArray &rootKey)
{
    rootKey.clear();
    if (TextScan::IsBlank(text))
        return false;
    const auto url = LinkHosts::TryParseOnHost(text, LinkHosts::CallLinkHost);
    if (!url)
        return false;
    const QString pathText = url->path(QUrl::FullyEncoded);
    QStringView path = pathText;
    while (path.endsWith(u'/'))
        path.chop(1);
    if (!TextScan::EqualsOrdinalIgnoreCase(path, u"/call"))
        return false;
    const QString fragment = url->fragment(QUrl::FullyEncoded);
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
            // The value holds no "&" after the split, so the payload stop cuts it at "?", "#" or white space.
            key = UsernameLinkUrl::FromWebSafeBase64(TextScan::CutAtPayloadStop(value).toString());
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
    return Corvanti::Crypto::hkdfSha256(rootKey, QByteArray(32, '\0'),
                                        QByteArrayView(CallingConstants::CallLinkRoomIdInfo), RoomIdLength);
}

std::optional<QString> TryConversationId(const QByteArray &rootKey)
{
    const std::optional<QByteArray> room = TryDeriveRoomId(rootKey);
    if (!room)
        return std::nullopt;
    return QString::fromUtf16(ConversationPrefix) + QString::fromLatin1(room->toHex());
}

QByteArray GenerateRootKey(const CallRandomSource &random)
{
    constexpr int MaxDraws = 32;
    QByteArray key;
    for (int draw = 0; draw < MaxDraws; ++draw) {
        key = random(RootKeyLength);
        if (!HasRepeatedChunk(key))
            break;
    }
    return key;
}

QByteArray GenerateAdminPasskey(const CallRandomSource &random)
{
    return random(RootKeyLength);
}

bool HasRepeatedChunk(QByteArrayView bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned value = quint8(bytes[i]) + 256u * quint8(bytes[i + 1]);
        if (value % 0x1111u == 0)
            return true;
    }
    return false;
}

} // namespace Quelvan::Core::Util::CallLinkUrl
