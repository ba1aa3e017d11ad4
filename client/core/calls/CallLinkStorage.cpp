#include "client/core/calls/CallLinkStorage.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/text/TextScan.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

namespace Quelvan::Core::Util::CallLinkStorage {

std::optional<QString> TryRoomIdFromConversation(const QString &conversationId)
{
    const QStringView prefix(CallLinkUrl::ConversationPrefix);
    if (TextScan::IsBlank(conversationId) || !TextScan::StartsWithAsciiIgnoreCase(conversationId, prefix))
        return std::nullopt;
    const QStringView rest = QStringView(conversationId).mid(prefix.size());
    if (rest.size() != 2 * CallLinkUrl::RoomIdLength)
        return std::nullopt;
    return rest.toString().toLower();
}

QByteArray GenerateStorageId()
{
    return Corvanti::Crypto::randomBytes(StorageIdLength);
}

std::optional<Models::CallLinkRow> TryCreate(const QByteArray &rootKey, const std::optional<QByteArray> &adminPasskey,
                                             qint64 deletedAtMs, const std::optional<QString> &name,
                                             const std::optional<QString> &restrictions, qint64 expirationSeconds)
{
    const std::optional<QByteArray> room = CallLinkUrl::TryDeriveRoomId(rootKey);
    if (!room)
        return std::nullopt;
    Models::CallLinkRow row;
    row.RoomId = QString::fromLatin1(room->toHex());
    row.RootKey = rootKey;
    row.DeletedAtMs = deletedAtMs < 0 ? 0 : deletedAtMs;
    // Only a row that names no deletion at all carries the passkey; a negative time is stored as
    // live but still keeps the secret out.
    if (deletedAtMs == 0 && adminPasskey && !adminPasskey->isEmpty())
        row.AdminPasskey = *adminPasskey;
    row.Name = name;
    row.Restrictions = restrictions;
    row.ExpirationUnixSeconds = expirationSeconds < 0 ? 0 : expirationSeconds;
    return row;
}

Models::CallLinkRow Merge(const std::optional<Models::CallLinkRow> &local, const Models::CallLinkRow &incoming)
{
    Models::CallLinkRow merged;
    merged.RoomId = incoming.RoomId;
    merged.RootKey = incoming.RootKey;
    merged.Name = incoming.Name ? incoming.Name : (local ? local->Name : std::nullopt);
    merged.Restrictions = incoming.Restrictions && !TextScan::IsBlank(*incoming.Restrictions)
                              ? incoming.Restrictions
                              : (local ? local->Restrictions : std::nullopt);
    merged.ExpirationUnixSeconds = incoming.ExpirationUnixSeconds > 0 ? incoming.ExpirationUnixSeconds
                                   : local                            ? local->ExpirationUnixSeconds
                                                                      : 0;
    if (incoming.DeletedAtMs != 0) {
        merged.DeletedAtMs = incoming.DeletedAtMs;
    } else {
        merged.DeletedAtMs = 0;
        merged.AdminPasskey = !incoming.AdminPasskey.isEmpty() ? incoming.AdminPasskey
                              : local                          ? local->AdminPasskey
                                                               : QByteArray();
    }
    return merged;
}

bool SameRootKey(const QByteArray &left, const QByteArray &right)
{
    return left.size() == CallLinkUrl::RootKeyLength && right.size() == CallLinkUrl::RootKeyLength && left == right;
}

} // namespace Quelvan::Core::Util::CallLinkStorage

namespace Quelvan::Core::Util::CallLinkExpire {

bool IsExpired(qint64 expirationUnixSeconds, std::optional<qint64> nowUnixSeconds)
{
    if (expirationUnixSeconds <= 0)
        return false;
    const qint64 now = nowUnixSeconds ? *nowUnixSeconds : QDateTime::currentSecsSinceEpoch();
    return now >= expirationUnixSeconds;
}

} // namespace Quelvan::Core::Util::CallLinkExpire
