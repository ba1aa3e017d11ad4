#pragma once
// A chat's preview line after one of its messages was deleted. The thread leaves out a message its
// sender deleted, so a line that still spoke for it would show what the chat no longer holds: it
// takes the newest message the thread still shows, or none when nothing is left. The chat's time
// goes with the line to that message's time (with nothing left it stays).

#include "client/core/models/MessageModels.h"
#include "client/storage/IMessageStore.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Client::Handlers::PreviewAfterDelete {

// As many messages as the thread shows when it opens: the newest shown one is looked for among them.
constexpr qint32 ThreadPage = 50;

// Whether the thread shows the message: one deleted by its sender is left out, one an administrator
// deleted stays as its notice.
bool IsShown(const Core::Models::ChatMessage &message);

// The preview line of a stored message, as the chat list shows it; in a group an incoming message's
// text is led by its sender's name.
QString Of(const Core::Models::ChatMessage &message, bool isGroup, const QList<Storage::ContactRecord> &contacts);

// When the deleted message was the newest one the thread showed, writes the preview line of the one
// it shows now (none when there is none); the unread count falls to the unread messages the thread
// still holds. Returns the conversation as written; when nothing changes, writes nothing and returns
// none.
QCoro::Task<std::optional<Core::Models::Conversation>> FollowAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                                   QString conversationId, QString deletedMessageId,
                                                                   std::stop_token ct);

// The same after disappearing messages of the conversation went from the store: when one of them was
// newer than every message the thread still shows, the line follows the newest one left (none when
// nothing is left); and the unread count falls to the unread messages the thread still holds.
QCoro::Task<std::optional<Core::Models::Conversation>>
FollowExpiredAsync(std::shared_ptr<Storage::IMessageStore> store, QString conversationId,
                   QList<Core::Models::ChatMessage> gone, std::stop_token ct);

} // namespace Quelvan::Client::Handlers::PreviewAfterDelete
