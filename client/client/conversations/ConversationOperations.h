/*
 * Offers the client's conversation operations and also serves as the steps that a message send
 * calls through Sending::IConversationSteps. The methods are coroutines over one message store and
 * one client state, and they take ids by value, so a suspended call keeps its own copy. The push
 * comes in as a function, which leaves the class independent of the code behind it.
 */
#pragma once
// The conversation half of the facade: listing, Note to Self, per-conversation flags, deleting and
// clearing, and answering message requests. Every change is stored, then announced, then (where
// the account's other devices keep the attribute) pushed to the storage service.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/models/MessageModels.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Conversations {

// Running coroutines use the members, so the object and the ClientState it refers to must outlive
// them.
class ConversationOperations final : public Sending::IConversationSteps {
public:
    // Writes the conversation's record to the storage service; swallows its own failures.
    using StoragePush = std::function<QCoro::Task<void>(QString conversationId, std::stop_token ct)>;

    // Rows read before sorting and cutting, however small the limit asked for.
    static constexpr qint32 MinimumListRows = 200;

    // Without a push function the pushing steps do nothing.
    ConversationOperations(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                           std::shared_ptr<Sending::IEncryptedSend> encrypted, StoragePush push = {});

    // A limit of 0 or less gives an empty list.
    QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit, std::stop_token ct = {});
    // Does not announce the chat. EnsureNoteToSelfAsync does, and throws where this one gives
    // none.
    QCoro::Task<std::optional<Core::Models::Conversation>> TryEnsureNoteToSelfAsync(std::stop_token ct = {});
    QCoro::Task<Core::Models::Conversation> EnsureNoteToSelfAsync(std::stop_token ct = {});
    // Announced as a conversation that carries just its id.
    QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token ct = {});
    QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived, std::stop_token ct = {});
    QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                     std::stop_token ct = {});
    QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                             std::stop_token ct = {});
    QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token ct = {});
    QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory, std::stop_token ct = {});
    // Stored and announced, but not pushed.
    QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount, std::stop_token ct = {});
    // Marking also raises an unread count of 0 to 1.
    QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                       std::stop_token ct = {});
    QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked, std::stop_token ct = {});
    // With pending false a one-to-one peer gets a contact row; push and answer follow if the chat
    // was a request before.
    QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending, std::stop_token ct = {});

    // The steps a send takes.
    QCoro::Task<QString> ResolveDisplayTitleAsync(QString conversationId, QString serviceId,
                                                  std::stop_token ct) override;
    QCoro::Task<void> EnsureAcceptedContactAsync(QString conversationId, std::stop_token ct) override;
    // Lets cancellation through and swallows other failures.
    QCoro::Task<void> PushStorageSafeAsync(QString conversationId, std::stop_token ct) override;
    // Swallows cancellation as well.
    QCoro::Task<void> SendMessageRequestResponseSafeAsync(QString conversationId, qint32 type,
                                                          std::stop_token ct) override;
    QCoro::Task<void> EmitConversationAsync(QString conversationId, std::stop_token ct) override;

private:
    std::optional<QString> selfAci() const;

    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<Sending::IEncryptedSend> _encrypted;
    // May be empty, so it is tested before the call.
    StoragePush _push;
};

} // namespace Quelvan::Client::Conversations
