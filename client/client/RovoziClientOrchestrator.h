#pragma once
// The client facade of one instance: the interface drives the instance only through its command
// interfaces and hears back only through its event sequence.
//
// It owns every handler it builds and one task group: work it starts without awaiting (the
// network start, the message loop, pre-key upkeep) runs in that group, and disposal stops the
// group and waits for all of it before it closes the message store and the REST client.
// It lives on the thread that made it and is called from there; it is disposed before it is destroyed.

#include "client/client/handlers/MessageConnection.h"
#include "client/client/handlers/MessageSocketHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/abstractions/SidecarCommands.h"
#include "client/core/config/RovoziServerOptions.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage
namespace Quelvan::LibRovozi::Protocol {
class IRovoziProtocolService;
}

namespace Quelvan::Client {

namespace Handlers {
class PreKeyManager;
}
namespace Sending {
class EncryptedContentSender;
class ISendServiceCalls;
} // namespace Sending

class RovoziClientOrchestrator final : public Core::Abstractions::IRovoziSidecarClient,
                                       public Core::Abstractions::IAccountCommands,
                                       public Core::Abstractions::ISidecarEvents {
public:
    using ProtocolFactory = std::function<std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
        std::shared_ptr<Storage::IMessageStore>, Handlers::ClientState::AccountPtr)>;

    // What a test replaces; each left empty takes the real one.
    struct Parts {
        ProtocolFactory Protocols;
        Handlers::MessageConnectionFactory Connections;
        Handlers::MessageSocketHandler::DelayFunction Delay;
        // The bundle and message calls of the send pipeline.
        std::shared_ptr<Sending::ISendServiceCalls> SendCalls;
    };

    RovoziClientOrchestrator(std::shared_ptr<Core::RovoziServerOptions> options,
                             std::shared_ptr<Storage::ICredentialStore> credentials,
                             std::shared_ptr<Storage::IMessageStore> messages,
                             std::shared_ptr<Net::Http::RovoziRestClient> rest, Parts parts = {});
    ~RovoziClientOrchestrator() override;
    RovoziClientOrchestrator(const RovoziClientOrchestrator &) = delete;
    RovoziClientOrchestrator &operator=(const RovoziClientOrchestrator &) = delete;

    QCoro::Task<void> ConnectAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> ReconnectMessagingAsync(std::stop_token ct = {}) override;
    QCoro::Task<bool> HealthAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::AccountStatus> GetAccountStatusAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UnlinkLocalDeviceAsync(std::stop_token ct = {}) override;

    QCoro::AsyncGenerator<Core::Models::SidecarEvent> SubscribeEventsAsync(std::stop_token ct = {}) override;

    // Once; a second call does nothing. Completes the event channel last.
    QCoro::Task<void> DisposeAsync() override;
    // Blocks until DisposeAsync has finished, and rethrows its failure.
    void Dispose();

    // For the receive side and its tests.
    Handlers::ClientState &State() { return _state; }
    Handlers::MessageSocketHandler &MessageSocket() { return *_messageSocket; }
    Handlers::PreKeyManager &PreKeys() { return *_preKeys; }
    // The per-device send pipeline.
    Sending::EncryptedContentSender &Sender() { return *_sender; }
    // How many tasks the instance runs without awaiting them.
    int BackgroundTasks() const { return _tasks.Running(); }

    // Whether the account's master key was missing and could be derived from its entropy pool.
    static bool EnsureMasterKeyDerived(Core::Models::AccountCredentials &account);

    static constexpr std::chrono::milliseconds SweepInterval{15000};

private:
    QString UiPrefsPath() const;
    void LoadUiPrefs();
    QCoro::Task<void> connectAsync(std::stop_token ct);
    QCoro::Task<void> InitializeRegisteredNetworkAsync(Handlers::ClientState::AccountPtr account,
                                                       std::shared_ptr<LinkedStop> stop);
    // Every SweepInterval: expired disappearing messages (each announced as updated), call-history
    // entries and stories (each kind announced once). A failing pass is ignored.
    QCoro::Task<void> SweepExpiredMessagesLoopAsync(std::shared_ptr<LinkedStop> stop);
    QCoro::Task<void> PushDeviceNameAsync(Handlers::ClientState::AccountPtr account, std::stop_token ct);
    QCoro::Task<void> unlinkAsync(std::stop_token ct);
    QCoro::Task<void> disposeAsync();

    std::shared_ptr<Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ProtocolFactory _protocols;
    Handlers::MessageSocketHandler::DelayFunction _delay;
    Handlers::ClientState _state;
    TaskGroup _tasks;
    std::unique_ptr<Handlers::PreKeyManager> _preKeys;
    std::unique_ptr<Handlers::MessageSocketHandler> _messageSocket;
    std::unique_ptr<Sending::EncryptedContentSender> _sender;
    // The background work of the current account; stopped when the account is unlinked.
    std::shared_ptr<LinkedStop> _networkStop;
    std::atomic<int> _disposed{0};
};

} // namespace Quelvan::Client
