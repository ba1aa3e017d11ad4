#pragma once
// The stored form of call links as far as other parts need it: recognising a call link's own
// conversation id ("calllink:" and the 64-digit room id).

#include <QString>

#include <optional>

namespace Quelvan::Core::Util::CallLinkStorage {

// The room id, lower-cased, when the id is "calllink:" (any letter case) and exactly 64 more
// characters (not checked to be hexadecimal); otherwise none. The id is not trimmed.
std::optional<QString> TryRoomIdFromConversation(const QString &conversationId);

} // namespace Quelvan::Core::Util::CallLinkStorage
