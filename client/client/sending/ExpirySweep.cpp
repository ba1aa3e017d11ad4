/*
 * Turns expired rows into events for the client, one timed pass after another. A pass runs in a
 * fixed order: messages, then the preview line of each chat they belonged to, then call history,
 * then stories. The store is reached only through the functions held in Store, so the loop does
 * not depend on the message store itself. RunAsync waits one interval and then awaits
 * SweepOnceAsync, which can also be awaited alone for a single pass.
 */
#include "client/client/sending/ExpirySweep.h"

#include "client/client/lifecycle/ClientState.h"
#include "client/client/receiving/PreviewAfterDelete.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Sending {

using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;

// Each lambda captures its own copy of the shared pointer, so the message store lives as long as
// any of the returned functions does.
ExpirySweep::Store ExpirySweep::StoreOf(std::shared_ptr<Storage::IMessageStore> messages)
{
    Store store;
    store.DeleteExpiredMessages = [messages](std::stop_token ct) {
        return messages->DeleteExpiredMessagesAsync(std::move(ct));
    };
    store.DeleteExpiredCallHistory = [messages](std::stop_token ct) {
        return messages->DeleteExpiredCallHistoryAsync(std::move(ct));
    };
    store.DeleteExpiredStories = [messages](std::stop_token ct) {
        return messages->DeleteExpiredStoriesAsync(std::move(ct));
    };
    store.FollowPreview = [messages](QString conversationId, QList<ChatMessage> gone, std::stop_token ct) {
        return Handlers::PreviewAfterDelete::FollowExpiredAsync(messages, std::move(conversationId), std::move(gone),
                                                                std::move(ct));
    };
    return store;
}

// The state is kept by reference and must outlive this object, which in turn must outlive a
// running RunAsync or SweepOnceAsync.
ExpirySweep::ExpirySweep(Store store, Handlers::ClientState &state, DelayFunction delay,
                         std::chrono::milliseconds interval)
    : _store(std::move(store)), _state(state), _delay(std::move(delay)), _interval(interval)
{}

QCoro::Task<void> ExpirySweep::RunAsync(std::stop_token ct)
{
    while (!ct.stop_requested()) {
        try {
            auto waiting = _delay(_interval, ct);
            co_await std::move(waiting);
            auto sweeping = SweepOnceAsync(ct);
            co_await std::move(sweeping);
        } catch (const Corvanti::OperationCanceled &) {
            // Stopped, or a store call gave up on its own: the loop condition decides.
        } catch (const std::exception &) {
            // The next pass tries again; rows deleted before the failure stay deleted.
        }
    }
}

QCoro::Task<void> ExpirySweep::SweepOnceAsync(std::stop_token ct)
{
    auto deletingMessages = _store.DeleteExpiredMessages(ct);
    const QList<ChatMessage> expired = co_await std::move(deletingMessages);
    for (const ChatMessage &message : expired) {
        // Changes a copy: the entries of expired keep their body and are handed to FollowPreview
        // below.
        ChatMessage gone = message;
        gone.IsDeleted = true;
        gone.Body = QStringLiteral("");
        auto announcing = _state.EmitAsync(SidecarEvent::MessageUpdated{gone}, ct);
        co_await std::move(announcing);
    }
    // Each chat once, in the order its first message went.
    QStringList chats;
    // Without a FollowPreview function the list stays empty and the preview step is skipped.
    // Messages of chats A, B, A give the list A, B.
    for (const ChatMessage &message : expired)
        if (_store.FollowPreview && !message.ConversationId.isEmpty() && !chats.contains(message.ConversationId))
            chats << message.ConversationId;
    for (const QString &chat : std::as_const(chats)) {
        QList<ChatMessage> gone;
        for (const ChatMessage &message : expired)
            if (message.ConversationId == chat)
                gone << message;
        std::optional<Core::Models::Conversation> updated;
        try {
            auto following = _store.FollowPreview(chat, gone, ct);
            updated = co_await std::move(following);
        } catch (const Corvanti::OperationCanceled &) {
            // A cancellation ends the pass before calls and stories, while another error costs
            // just this chat its line.
            throw;
        } catch (const std::exception &e) {
            // The messages are gone already: the other chats' lines still follow.
            Corvanti::Log::info(QStringLiteral("chat line not updated after messages expired: ") +
                                Corvanti::describeException(e));
        }
        // Also empty after a logged failure, so no event goes out for that chat.
        if (updated) {
            auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{*updated}, ct);
            co_await std::move(emitting);
        }
    }
    auto deletingCalls = _store.DeleteExpiredCallHistory(ct);
    const qint32 calls = co_await std::move(deletingCalls);
    // A pass that deleted no entries stays silent.
    if (calls > 0) {
        auto announcing = _state.EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
        co_await std::move(announcing);
    }
    auto deletingStories = _store.DeleteExpiredStories(ct);
    const qint32 stories = co_await std::move(deletingStories);
    if (stories > 0) {
        auto announcing = _state.EmitAsync(SidecarEvent::StoriesChanged{}, ct);
        co_await std::move(announcing);
    }
}

} // namespace Quelvan::Client::Sending
