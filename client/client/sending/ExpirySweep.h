#pragma once
// The disappearing-message sweep of one client instance: every interval it deletes what has
// expired (messages, call-history entries, stories) and announces it on the event channel; a chat
// whose preview line spoke for a message that went gets the line of what its thread still shows. A
// failing pass is dropped and the next one tries again; stopping the token ends the loop quietly.

#include "client/core/models/MessageModels.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client {
namespace Handlers {
class ClientState;
}

namespace Sending {

class ExpirySweep {
public:
    using DelayFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;

    // The three expiries of the message store (which removes the rows' files with them), and the
    // chat's preview line after messages of it went: the conversation as written, none when the
    // line stays.
    struct Store {
        std::function<QCoro::Task<QList<Core::Models::ChatMessage>>(std::stop_token)> DeleteExpiredMessages;
        std::function<QCoro::Task<qint32>(std::stop_token)> DeleteExpiredCallHistory;
        std::function<QCoro::Task<qint32>(std::stop_token)> DeleteExpiredStories;
        std::function<QCoro::Task<std::optional<Core::Models::Conversation>>(
            QString conversationId, QList<Core::Models::ChatMessage> gone, std::stop_token)>
            FollowPreview;
    };
    static Store StoreOf(std::shared_ptr<Storage::IMessageStore> messages);

    ExpirySweep(Store store, Handlers::ClientState &state, DelayFunction delay, std::chrono::milliseconds interval);

    // Until ct is stopped; completes without an error then.
    QCoro::Task<void> RunAsync(std::stop_token ct);
    QCoro::Task<void> SweepOnceAsync(std::stop_token ct);

private:
    Store _store;
    Handlers::ClientState &_state;
    DelayFunction _delay;
    std::chrono::milliseconds _interval;
};

} // namespace Sending
} // namespace Quelvan::Client
