#pragma once
// Linking as a secondary device: a provisioning connection on which the service assigns an address,
// which the caller shows to the phone, and then pushes the phone's encrypted provisioning envelope.
// One socket serves one run; the caller disposes it however the run ended.

#include "client/core/abstractions/ChatApiTransports.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Net::Provisioning {

struct ProvisioningSessionResult {
    QString Address;
    QByteArray EnvelopeBytes; // as the service pushed it, still encrypted

    // Address by value, EnvelopeBytes by identity (the same bytes object).
    bool operator==(const ProvisioningSessionResult &other) const
    {
        return Address == other.Address && EnvelopeBytes.constData() == other.EnvelopeBytes.constData() &&
               EnvelopeBytes.size() == other.EnvelopeBytes.size();
    }
};

class ProvisioningSocket {
public:
    using AddressReady = std::function<QCoro::Task<void>(QString address)>;

    explicit ProvisioningSocket(Http::OptionsPtr options);
    ~ProvisioningSocket();
    ProvisioningSocket(const ProvisioningSocket &) = delete;
    ProvisioningSocket &operator=(const ProvisioningSocket &) = delete;

    // Connects, waits for the first address (handing it to onAddressReady) and the first envelope.
    // Cancellation while waiting cancels; disposal meanwhile fails the run; a run stopped before both
    // arrived fails with "Provisioning incomplete: missing address or envelope".
    QCoro::Task<ProvisioningSessionResult> RunAsync(AddressReady onAddressReady, std::stop_token ct = {});

    // Closes the connection and ends both queues. Never fails.
    QCoro::Task<void> DisposeAsync();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Quelvan::Net::Provisioning
