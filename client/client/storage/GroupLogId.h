#pragma once
// Conversation ids as log lines may show them. A "gvmk:" id, and the "group:mk:" id used when no
// group identifier could be derived, carry the group's master key; a log line names such a group
// by "gkh:" and the hex of the first 16 bytes of the key's SHA-256 instead. Every other id,
// "group:" + identifier included, is shown as it is. Stored ids never change.

#include <QString>

namespace Quelvan::Client::Handlers {

QString LoggableConversationId(const QString &conversationId);

} // namespace Quelvan::Client::Handlers
