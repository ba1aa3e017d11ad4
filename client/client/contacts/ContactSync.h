#pragma once
// The contact sync of a linked device: the storage service's contact list read with the account's
// master key, then the contacts' profiles and the groups refreshed. Without a key the phone is
// asked for the keys; when the read fails, for its contact list. Each step leaves a line in
// "logs/sync-status.txt" for the user to send in. One sync at a time.

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/AccountCredentials.h"
#include "common/AsyncSemaphore.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <stop_token>

namespace Quelvan::Storage {
class ICredentialStore;
}
namespace Quelvan::Client::Handlers {
class ClientState;
class MessageSocketHandler;
} // namespace Quelvan::Client::Handlers
namespace Quelvan::Client::Sending {
class OwnDeviceNotices;
}

namespace Quelvan::Client::Contacts {

class ContactSync {
public:
    ContactSync(std::shared_ptr<Core::RovoziServerOptions> options,
                std::shared_ptr<Storage::ICredentialStore> credentials, Handlers::ClientState &state,
                Handlers::MessageSocketHandler &socket, Sending::OwnDeviceNotices &ownDevices);

    // Whether the account's master key was missing and could be derived from its entropy pool.
    static bool EnsureMasterKeyDerived(Core::Models::AccountCredentials &account);

    // Nothing without an account. Fails only when its wait is cancelled or a failure notice cannot
    // be written.
    QCoro::Task<void> SyncFromStorageAsync(std::stop_token ct);

private:
    QCoro::Task<void> syncGuardedAsync(std::stop_token ct);
    void writeStatus(const QString &line) const;

    std::shared_ptr<Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    Handlers::ClientState &_state;
    Handlers::MessageSocketHandler &_socket;
    Sending::OwnDeviceNotices &_ownDevices;
    Corvanti::AsyncSemaphore _gate{1, 1};
};

} // namespace Quelvan::Client::Contacts
