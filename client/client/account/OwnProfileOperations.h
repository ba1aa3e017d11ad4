#pragma once
// The account's own profile as the interface sees it: the published profile, the number's
// discoverability and the account-wide preferences of the storage account record, kept in the
// credentials as a cache. Account changes go through the client state's account update, then the
// credentials are saved.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/ContactModels.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class ICredentialStore;
}
namespace Quelvan::Client::Handlers {
class ProfileSyncHandler;
}

namespace Quelvan::Client::Account {

class AccountPushes;

class OwnProfileOperations {
public:
    // The account-wide preferences of the storage account record; none when there are none.
    using PrefsLoader = std::function<QCoro::Task<std::optional<Handlers::AccountStoragePrefs>>(std::stop_token)>;
    using DiscoverabilityPut = std::function<QCoro::Task<void>(bool discoverable, std::stop_token)>;

    OwnProfileOperations(std::shared_ptr<const Core::RovoziServerOptions> options, Handlers::ClientState &state,
                         std::shared_ptr<Storage::ICredentialStore> credentials, Handlers::ProfileSyncHandler &profiles,
                         AccountPushes &pushes, PrefsLoader prefs, DiscoverabilityPut discoverability);

    QCoro::Task<Core::Models::OwnProfile> GetOwnProfileAsync(std::stop_token ct = {});
    QCoro::Task<Core::Models::OwnProfile>
    UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarPath, bool removeAvatar,
                          std::optional<bool> sharePhoneNumber, std::optional<bool> discoverableByPhoneNumber,
                          std::optional<QString> aboutEmoji, std::stop_token ct = {});
    QCoro::Task<void> PersistOwnProfileCacheAsync(Core::Models::OwnProfile profile, std::stop_token ct = {});

private:
    std::shared_ptr<const Core::RovoziServerOptions> _options;
    Handlers::ClientState &_state;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    Handlers::ProfileSyncHandler &_profiles;
    AccountPushes &_pushes;
    PrefsLoader _prefs;
    DiscoverabilityPut _discoverability;
};

} // namespace Quelvan::Client::Account
