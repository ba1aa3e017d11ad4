#pragma once
// The small mutable heart of one client instance, shared by every handler of it: the account with
// the protocol service built for it, the interface preferences, and the one event channel.
//
// The account is an immutable value: a handler that changes it stores a changed copy with
// SetAccount, so a reader never sees a record that is being written. Account and protocol are
// replaced together under one lock, and read together with Snapshot.

#include "client/core/models/AccountCredentials.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/SidecarEvent.h"
#include "common/Channel.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Quelvan::LibRovozi::Protocol {
class IRovoziProtocolService;
}

namespace Quelvan::Client::Handlers {

class ClientState {
public:
    using AccountPtr = std::shared_ptr<const Core::Models::AccountCredentials>;
    using ProtocolPtr = std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>;

    struct AccountAndProtocol {
        AccountPtr Account;
        ProtocolPtr Protocol;
    };

    ClientState() = default;
    ClientState(const ClientState &) = delete;
    ClientState &operator=(const ClientState &) = delete;

    // Written through EmitAsync; read only by the facade's subscription.
    Corvanti::Channel<Core::Models::SidecarEvent> &Events() { return m_events; }

    AccountPtr Account() const;
    ProtocolPtr Protocol() const;
    void SetAccount(AccountPtr account);
    // Changes a copy of the current account and publishes it, both under the lock, so that two
    // tasks changing different fields never lose each other's change. Without an account nothing
    // runs and the result is null; otherwise it is the published account.
    AccountPtr UpdateAccount(const std::function<void(Core::Models::AccountCredentials &)> &change);
    void SetProtocol(ProtocolPtr protocol);
    void SetAccountAndProtocol(AccountPtr account, ProtocolPtr protocol);
    void ClearAccountAndProtocol();
    AccountAndProtocol Snapshot() const;

    // Writes the event if the channel is still open; the result is dropped.
    void Emit(Core::Models::SidecarEvent event);
    // Raises OperationCanceled for a stopped token (the event is not written) and
    // InvalidOperationException once the channel is closed.
    QCoro::Task<void> EmitAsync(Core::Models::SidecarEvent event, std::stop_token ct = {});

    // The interface preferences ("ui-prefs.json"); read and written from any thread.
    std::atomic<bool> NotificationsEnabled{true};
    std::atomic<bool> IsDarkTheme{false};
    std::atomic<bool> ScreenSecurityEnabled{false};
    std::atomic<Core::Models::NotificationPreview> NotificationPreview{Core::Models::NotificationPreview::Message};
    std::atomic<bool> EnterSendsMessage{true};
    std::atomic<qint32> ZoomPercent{100};
    std::atomic<bool> AlwaysOnTop{false};
    std::atomic<bool> CountMutedInBadge{false};
    std::atomic<bool> OpenAtLogin{false};
    std::atomic<bool> StartInTray{false};
    std::atomic<bool> NotificationSounds{true};
    std::atomic<bool> HighQualitySentMedia{false};

private:
    mutable std::mutex m_gate;
    AccountPtr m_account;
    ProtocolPtr m_protocol;
    Corvanti::Channel<Core::Models::SidecarEvent> m_events;
};

} // namespace Quelvan::Client::Handlers
