#pragma once
// The receive path's write of a message with its chat (IMessageStore::StoreReceivedMessagesAsync).

#include "client/core/models/MessageModels.h"

#include <optional>

namespace Quelvan::Storage {

// A received message and the row its chat takes from it (see StoreReceivedMessagesAsync).
struct ReceivedMessageWrite {
    Core::Models::ChatMessage Message;
    // UnreadCount is what the message adds to the stored count; the columns only a new row takes
    // (request, timer, flags) count only when the chat is not stored yet.
    Core::Models::Conversation Conversation;
    // False: the message is stored already (a pending row handled again), only its chat is written.
    bool StoreMessage = true;
    // A one-to-one chat the user hid shows again.
    bool ShowHidden = true;
};

struct ReceivedMessageResult {
    // False: an incoming message of that sender and time was stored before; nothing was written.
    bool Stored = false;
    // The chat as it stands after the message (empty when nothing was written).
    std::optional<Core::Models::Conversation> Conversation;
    // It was taken out of the archive by this message.
    bool Unarchived = false;
};

} // namespace Quelvan::Storage
