#pragma once
// The client's settings as one record: the server options of the instance (in memory only), the
// interface preferences of the client state ("ui-prefs.json") and the account-wide preferences of
// the credentials, which are also pushed to the storage account record, one after the other.
//
// Account changes go through the client state's account update, so a concurrent change of another
// field is never lost; then the credentials are saved.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/ContactModels.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Storage {
class ICredentialStore;
}

namespace Quelvan::Client::Account {

class AccountPushes;

class AccountSettings {
public:
    // Writes the interface preferences of the state to "ui-prefs.json"; a failure fails the update.
    using UiPrefsSave = std::function<void()>;
    // Whether the protocol library is loaded (asked only without a protocol service).
    using NativeAvailable = std::function<bool()>;

    AccountSettings(std::shared_ptr<Core::RovoziServerOptions> options, Handlers::ClientState &state,
                    std::shared_ptr<Storage::ICredentialStore> credentials, AccountPushes &pushes,
                    UiPrefsSave saveUiPrefs, NativeAvailable nativeAvailable = {});

    // Reads memory only.
    Core::Models::ClientSettings GetSettings() const;
    QCoro::Task<Core::Models::ClientSettings> GetSettingsAsync(std::stop_token ct = {});
    QCoro::Task<void> UpdateSettingsAsync(Core::Models::ClientSettings settings, std::stop_token ct = {});

private:
    std::shared_ptr<Core::RovoziServerOptions> _options;
    Handlers::ClientState &_state;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    AccountPushes &_pushes;
    UiPrefsSave _saveUiPrefs;
    NativeAvailable _nativeAvailable;
};

} // namespace Quelvan::Client::Account
