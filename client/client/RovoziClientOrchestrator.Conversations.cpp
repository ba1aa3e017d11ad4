// The facade's conversation commands.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/contacts/ContactCommands.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/groups/GroupCommands.h"
#include "client/client/notices/ConversationNotices.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client {

// Forwards conversation requests to whichever collaborator handles them, each inside a lambda run
// by onInstance. Most go to the conversation operations, but creating a group uses the group
// commands, listing members uses the contact commands, the expiry timer uses the notices object,
// and drafts and media go directly to the message store. The lambda normally passes on the token
// it is given; saving a draft is the exception and uses the caller's token. No result is cached or
// changed here.
QCoro::Task<QList<Core::Models::Conversation>> RovoziClientOrchestrator::ListConversationsAsync(qint32 limit,
                                                                                                std::stop_token ct)
{
    return onInstance(ct,
                      [this, limit](std::stop_token c) { return _conversationOps->ListConversationsAsync(limit, c); });
}

QCoro::Task<Core::Models::Conversation> RovoziClientOrchestrator::EnsureNoteToSelfAsync(std::stop_token ct)
{
    // Takes no id, so finding or making the right conversation is left to the operation, and the
    // caller learns its id from the returned Conversation.
    return onInstance(ct, [this](std::stop_token c) { return _conversationOps->EnsureNoteToSelfAsync(c); });
}

QCoro::Task<Core::Models::Conversation>
RovoziClientOrchestrator::CreateGroupConversationAsync(QString title, QStringList memberServiceIds, std::stop_token ct)
{
    return onInstance(ct, [this, title, memberServiceIds](std::stop_token command) {
        // groupCommands() throws when the group commands are missing, and it is called inside the
        // lambda, so the check is made when the command runs. The title and member list are
        // captured by copy, which for Qt's implicitly shared types only raises a reference count.
        return groupCommands().CreateGroupConversationAsync(title, memberServiceIds, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteConversationAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        // Deleting and clearing are separate commands. A caller that wants only the messages gone
        // must use ClearConversationMessagesAsync, which takes the same argument, so the compiler
        // would not notice a mix-up.
        return _conversationOps->DeleteConversationAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ClearConversationMessagesAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _conversationOps->ClearConversationMessagesAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationPinnedAsync(QString conversationId, bool pinned,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), pinned](std::stop_token c) {
        // The flag is the wanted state, not a toggle: repeating the call with true asks for pinned
        // again and does not unpin. The other boolean setters below work the same way.
        return _conversationOps->SetConversationPinnedAsync(conversationId, pinned, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), unreadCount](std::stop_token c) {
        // The count replaces rather than adds, as far as this call goes: passing 3 sends 3, with
        // no reading of the earlier count. Negative values are not filtered at this level.
        return _conversationOps->SetConversationUnreadAsync(conversationId, unreadCount, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                                             std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), markedUnread](std::stop_token c) {
        // A flag of its own beside the unread count. Neither setter calls the other from here, so
        // a caller that wants both changed must issue both commands.
        return _conversationOps->SetConversationMarkedUnreadAsync(conversationId, markedUnread, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), enabled](std::stop_token c) {
        return _conversationOps->SetConversationDontNotifyMentionsAsync(conversationId, enabled, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationHiddenAsync(QString conversationId, bool hidden,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), hidden](std::stop_token c) {
        return _conversationOps->SetConversationHiddenAsync(conversationId, hidden, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                                          std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), hideStory](std::stop_token c) {
        return _conversationOps->SetConversationHideStoryAsync(conversationId, hideStory, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationArchivedAsync(QString conversationId, bool archived,
                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), archived](std::stop_token c) {
        return _conversationOps->SetConversationArchivedAsync(conversationId, archived, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                                           std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), mutedUntilMs](std::stop_token c) {
        // The time is carried as qint64 all the way. Narrowing it to qint32 would cap it at
        // 2,147,483,647 ms, which is less than 25 days.
        return _conversationOps->SetConversationMutedUntilAsync(conversationId, mutedUntilMs, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                                        std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), blocked](std::stop_token c) {
        return _conversationOps->SetConversationBlockedAsync(conversationId, blocked, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                               std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), pending](std::stop_token c) {
        // The parameter is called pending, so true means the request is still open and false that
        // it is not; take care not to pass an "accepted" flag here, which would be the reverse.
        return _conversationOps->SetConversationMessageRequestAsync(conversationId, pending, c);
    });
}

// The token comes before the text styles in this signature, and the styles are saved in the same
// store call as the text they belong to, so the two are not written by separate commands.
QCoro::Task<void> RovoziClientOrchestrator::SaveDraftAsync(QString conversationId, QString draft, std::stop_token ct,
                                                           Core::Abstractions::TextStyles textStyles)
{
    // What the user typed is written even while the instance is disposed (the disposal waits for
    // it); only the caller's own token stops it.
    return onInstance(ct, [this, ct, conversationId = std::move(conversationId), draft = std::move(draft),
                           textStyles = std::move(textStyles)](std::stop_token) {
        // A null draft becomes nullopt, while an empty but non-null one is kept as a value:
        // QString() gives nullopt, QString("") gives an optional holding an empty string. Testing
        // isEmpty() instead would merge the two cases. The token is the captured copy of ct, which
        // shares its stop state with the caller's, so a stop requested later is still seen.
        return _messages->SetConversationDraftAsync(
            conversationId, draft.isNull() ? std::nullopt : std::optional<QString>(draft), ct, textStyles);
    });
}

QCoro::Task<QList<Core::Models::ContactInfo>>
RovoziClientOrchestrator::ListConversationMembersAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        // Members are returned as ContactInfo, the type the contact list also uses, and so come
        // from the contact commands even though the question is about a conversation.
        return _contactCommands->ListConversationMembersAsync(conversationId, c);
    });
}

QCoro::Task<QList<Core::Models::AttachmentInfo>>
RovoziClientOrchestrator::ListConversationMediaAsync(QString conversationId, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), limit](std::stop_token c) {
        // Reads the message store directly, with the limit passed on as given; zero or negative
        // limits get no special treatment at this level.
        return _messages->ListConversationMediaAsync(conversationId, limit, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                                std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, expireTimerSeconds](std::stop_token command) {
        // The timer is in seconds, unlike the mute time, which is in milliseconds. One day is
        // therefore 86,400 here, and a millisecond value would make the timer a thousand times too
        // long.
        return _notices->SetExpireTimerAsync(conversationId, expireTimerSeconds, command);
    });
}

} // namespace Quelvan::Client
