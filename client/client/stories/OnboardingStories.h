#pragma once
// The introduction story the service offers a new account: a few JPEG slides from the resources
// host, stored as incoming stories of the fixed onboarding sender. They are downloaded once for the
// interface language, marked read (with a 24-hour expiry) when the user opens one, and deleted by a
// later sync once the account says they were seen. The seen flag is shared with the linked devices
// through the storage account record. The facade syncs them when the registered instance starts and
// after every storage sync.
//
// Every operation runs on the instance's thread: the gate that keeps one sync at a time is a plain
// flag read and set there.

#include "client/client/account/AccountPushes.h"
#include "client/client/lifecycle/ClientState.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Core {
class RovoziServerOptions;
}
namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class ICredentialStore;
class IMessageStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client::Stories {

class OnboardingStories {
public:
    using Clock = std::function<qint64()>; // Unix ms
    // The interface culture as "language-REGION" (or the language alone).
    using Culture = std::function<QString()>;

    // Empty functions take the system clock and the process's locale.
    OnboardingStories(std::shared_ptr<Core::RovoziServerOptions> options,
                      std::shared_ptr<Net::Http::RovoziRestClient> rest, std::shared_ptr<Storage::IMessageStore> store,
                      Handlers::ClientState &state, std::shared_ptr<Storage::ICredentialStore> credentials,
                      Account::AccountPushes::TargetFunction storage, Culture culture = {}, Clock now = {});

    // Downloads the slides, or deletes them once seen and due; nothing on a custom server, without a
    // resources host or an account, or while another sync runs. Never fails.
    QCoro::Task<void> TrySyncOnboardingStoriesAsync(std::stop_token ct = {});
    // The storage sync may have changed the account's flags in memory: they are saved first.
    QCoro::Task<void> SyncOnboardingStoriesAfterStorageAsync(std::stop_token ct = {});
    // The user opened a slide: all of them are viewed and expire in 24 hours, and the account
    // records (and shares) that the story was seen. Sends no view receipt.
    QCoro::Task<void> MarkOnboardingStoryAsReadAsync(std::stop_token ct = {});

    // "onboarding-<timestamp>.jpg" in "attachments/stories" of the data directory.
    QString SlidePath(qint64 timestampMs) const;

private:
    QCoro::Task<void> DownloadOnboardingStoriesAsync(Handlers::ClientState::AccountPtr account, std::stop_token ct);
    QCoro::Task<void> DeleteOnboardingStoriesIfExpiredAsync(Handlers::ClientState::AccountPtr account,
                                                            QList<qint64> stored, std::stop_token ct);
    // Records the slide timestamps on the account and saves the credentials.
    QCoro::Task<void> SaveTimestampsAsync(QList<qint64> timestamps, std::stop_token ct);
    QCoro::Task<void> RemoveSlidesAsync(QList<qint64> timestamps);

    std::shared_ptr<Core::RovoziServerOptions> _options;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _store;
    Handlers::ClientState &_state;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    Account::AccountPushes::TargetFunction _storage;
    Culture _culture;
    Clock _now;
    bool _syncing = false;
};

} // namespace Quelvan::Client::Stories
