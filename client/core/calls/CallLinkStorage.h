#pragma once
// The stored form of call links as far as other parts need it: recognising a call link's own
// conversation id ("calllink:" and the 64-digit room id).
// Also the rows made from storage-service records, their merge with the local row, and the
// identifiers of new storage records.

#include "client/core/models/CallModels.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util::CallLinkStorage {

// The room id, lower-cased, when the id is "calllink:" (any letter case) and exactly 64 more
// characters (not checked to be hexadecimal); otherwise none. The id is not trimmed.
std::optional<QString> TryRoomIdFromConversation(const QString &conversationId);

inline constexpr int StorageIdLength = 16;
// Random bytes for a new storage record's identifier.
QByteArray GenerateStorageId();

// None when no room id derives from the root key. The admin passkey is kept only for a deletion
// time of exactly 0 (a negative time is stored as 0, without the passkey); a negative expiration
// reads as 0.
std::optional<Models::CallLinkRow> TryCreate(const QByteArray &rootKey, const std::optional<QByteArray> &adminPasskey,
                                             qint64 deletedAtMs, const std::optional<QString> &name,
                                             const std::optional<QString> &restrictions, qint64 expirationSeconds);
// The incoming row's values win; the local row fills in what the incoming one leaves out (name,
// restrictions, expiration, and the admin passkey of a live link). A deleted incoming row keeps its
// deletion time and has no admin passkey.
Models::CallLinkRow Merge(const std::optional<Models::CallLinkRow> &local, const Models::CallLinkRow &incoming);

// Both 16 bytes and equal.
bool SameRootKey(const QByteArray &left, const QByteArray &right);

} // namespace Quelvan::Core::Util::CallLinkStorage

namespace Quelvan::Core::Util::CallLinkExpire {

// A positive expiration that now (the current UTC time when none is given) has reached.
bool IsExpired(qint64 expirationUnixSeconds, std::optional<qint64> nowUnixSeconds = std::nullopt);

} // namespace Quelvan::Core::Util::CallLinkExpire
