#include "client/client/stories/OnboardingStories.h"

#include "client/client/receiving/GroupServices.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/stories/StoryFiles.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/core/text/TextScan.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <exception>

namespace Quelvan::Client::Stories {

namespace Onboarding = Core::Util::StoryOnboardingWire;
using Handlers::ClientState;

namespace {

// Frees the sync gate however the sync ends.
struct GateHold {
    bool &held;
    ~GateHold() { held = false; }
};

QString sender()
{
    return QString(Onboarding::RovoziAci);
}

} // namespace

OnboardingStories::OnboardingStories(std::shared_ptr<Core::RovoziServerOptions> options,
                                     std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                     std::shared_ptr<Storage::IMessageStore> store, ClientState &state,
                                     std::shared_ptr<Storage::ICredentialStore> credentials,
                                     Account::AccountPushes::TargetFunction storage, Culture culture, Clock now)
    : _options(std::move(options)),
      _rest(std::move(rest)),
      _store(std::move(store)),
      _state(state),
      _credentials(std::move(credentials)),
      _storage(std::move(storage)),
      _culture(std::move(culture)),
      _now(std::move(now))
{
    if (!_culture)
        _culture = [] { return QLocale().name().replace(u'_', u'-'); };
    if (!_now)
        _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString OnboardingStories::SlidePath(qint64 timestampMs) const
{
    return QDir(StoriesFolder(_options->DataDirectory))
        .filePath(QStringLiteral("onboarding-") + QString::number(timestampMs) + QStringLiteral(".jpg"));
}

QCoro::Task<void> OnboardingStories::TrySyncOnboardingStoriesAsync(std::stop_token ct)
{
    if (!_options->IsOfficialLike() || Core::Util::TextScan::IsBlank(_options->ResourcesUrl.value_or(QString())))
        co_return;
    const ClientState::AccountPtr account = _state.Account();
    if (!account || _syncing)
        co_return;
    _syncing = true;
    const GateHold hold{_syncing};
    try {
        const QList<qint64> stored = Onboarding::DecodeTimestamps(account->OnboardingStoryTimestamps);
        switch (Onboarding::Next(account->HasViewedOnboardingStory, !stored.isEmpty())) {
        case Onboarding::SyncAction::Download: {
            auto downloading = DownloadOnboardingStoriesAsync(account, ct);
            co_await std::move(downloading);
            break;
        }
        case Onboarding::SyncAction::DeleteIfExpired: {
            auto deleting = DeleteOnboardingStoriesIfExpiredAsync(account, stored, ct);
            co_await std::move(deleting);
            break;
        }
        case Onboarding::SyncAction::None:
            break;
        }
    } catch (...) {
        // Background work: the next connect or storage sync tries again.
    }
}

QCoro::Task<void> OnboardingStories::SyncOnboardingStoriesAfterStorageAsync(std::stop_token ct)
{
    if (const ClientState::AccountPtr account = _state.Account()) {
        auto saving = _credentials->SaveAsync(*account, ct);
        co_await std::move(saving);
    }
    auto syncing = TrySyncOnboardingStoriesAsync(ct);
    co_await std::move(syncing);
}

QCoro::Task<void> OnboardingStories::DownloadOnboardingStoriesAsync(ClientState::AccountPtr, std::stop_token ct)
{
    auto fetching = _rest->DownloadResourcesPathAsync(QString(Onboarding::ManifestPath), ct);
    const QByteArray manifest = co_await std::move(fetching);
    QString version;
    Onboarding::LanguageMap languages;
    if (!Onboarding::TryParseManifest(QString::fromUtf8(manifest), version, languages))
        co_return;
    const QStringList names = Onboarding::PickFiles(languages, _culture());
    if (names.isEmpty())
        co_return;
    Corvanti::Platform::PrivateFiles::EnsureFolder(QFileInfo(SlidePath(0)).absolutePath());
    const qint64 now = _now();

    QList<qint64> kept;
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto image = _rest->DownloadResourcesPathAsync(Onboarding::ImageRelativePath(version, names[i]), ct);
            const QByteArray bytes = co_await std::move(image);
            if (!Onboarding::IsJpeg(bytes))
                continue;
            const qint64 timestamp = now + i;
            const QString path = SlidePath(timestamp);
            // Remembered before the writes, so a failing write or store is cleaned up too.
            kept << timestamp;
            auto writing = Handlers::AttachmentPipeline::WriteFileAsync(path, bytes);
            co_await std::move(writing);
            auto upserting =
                _store->UpsertStoryAsync(Onboarding::CreateImageSlide(timestamp, path, quint32(bytes.size())), ct);
            co_await std::move(upserting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Slides that no account field names would never be deleted, and the next sync stores a
        // second set: a broken download leaves nothing behind.
        auto removing = RemoveSlidesAsync(kept);
        co_await std::move(removing);
        std::rethrow_exception(failure);
    }
    if (kept.isEmpty())
        co_return; // nothing saved: the next sync tries again

    auto saving = SaveTimestampsAsync(kept, ct);
    co_await std::move(saving);
    _state.Emit(Core::Models::SidecarEvent::StoriesChanged{});
}

QCoro::Task<void> OnboardingStories::DeleteOnboardingStoriesIfExpiredAsync(ClientState::AccountPtr,
                                                                           QList<qint64> stored, std::stop_token ct)
{
    const qint64 now = _now();
    auto reading = _store->GetStoryAsync(sender(), stored.first(), ct);
    const std::optional<Core::Models::StoryItem> first = co_await std::move(reading);
    if (first && !Onboarding::ShouldDeleteNow(first->ExpiresAtMs, now))
        co_return;
    for (const qint64 timestamp : stored) {
        auto deleting = _store->DeleteStoryAsync(sender(), timestamp, ct);
        co_await std::move(deleting);
    }
    auto saving = SaveTimestampsAsync({}, ct);
    co_await std::move(saving);
    _state.Emit(Core::Models::SidecarEvent::StoriesChanged{});
}

QCoro::Task<void> OnboardingStories::MarkOnboardingStoryAsReadAsync(std::stop_token ct)
{
    const ClientState::AccountPtr account = _state.Account();
    if (!account)
        co_return;
    const QList<qint64> stored = Onboarding::DecodeTimestamps(account->OnboardingStoryTimestamps);
    if (stored.isEmpty())
        co_return;
    const qint64 expires = _now() + Core::Util::StoryExpire::LifetimeMs;
    for (const qint64 timestamp : stored) {
        auto marking = _store->MarkStoryViewedAsync(sender(), timestamp, ct);
        co_await std::move(marking);
        auto expiring = _store->SetStoryExpiresAtAsync(sender(), timestamp, expires, ct);
        co_await std::move(expiring);
    }
    if (account->HasViewedOnboardingStory)
        co_return;
    const ClientState::AccountPtr changed =
        _state.UpdateAccount([](Core::Models::AccountCredentials &a) { a.HasViewedOnboardingStory = true; });
    if (!changed)
        co_return;
    auto saving = _credentials->SaveAsync(*changed, ct);
    co_await std::move(saving);
    try {
        const std::shared_ptr<Handlers::IStorageSettingsPush> target = _storage ? _storage() : nullptr;
        if (target) {
            auto pushing = target->TryPushHasViewedOnboardingStoryAsync(true, ct);
            co_await std::move(pushing);
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The local flag stays set whatever the storage service says.
    }
}

QCoro::Task<void> OnboardingStories::SaveTimestampsAsync(QList<qint64> timestamps, std::stop_token ct)
{
    const QString encoded = Onboarding::EncodeTimestamps(timestamps);
    const ClientState::AccountPtr changed = _state.UpdateAccount(
        [&encoded](Core::Models::AccountCredentials &a) { a.OnboardingStoryTimestamps = encoded; });
    if (!changed)
        co_return;
    auto saving = _credentials->SaveAsync(*changed, ct);
    co_await std::move(saving);
}

QCoro::Task<void> OnboardingStories::RemoveSlidesAsync(QList<qint64> timestamps)
{
    for (const qint64 timestamp : timestamps) {
        try {
            // Not the caller's token: a cancelled download is cleaned up as well.
            auto deleting = _store->DeleteStoryAsync(sender(), timestamp, {});
            co_await std::move(deleting);
        } catch (...) {
        }
        QFile::remove(SlidePath(timestamp));
    }
}

} // namespace Quelvan::Client::Stories
