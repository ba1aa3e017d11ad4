#include "client/client/account/OwnProfileOperations.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/profiles/ProfileSyncHandler.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Account {

using Core::Models::AccountCredentials;
using Core::Models::OwnProfile;
using Handlers::ClientState;
namespace Reactions = Core::Util::PreferredReactions;

namespace {

std::optional<QString> nullWhenEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

OwnProfileOperations::OwnProfileOperations(std::shared_ptr<const Core::RovoziServerOptions> options, ClientState &state,
                                           std::shared_ptr<Storage::ICredentialStore> credentials,
                                           Handlers::ProfileSyncHandler &profiles, AccountPushes &pushes,
                                           PrefsLoader prefs, DiscoverabilityPut discoverability)
    : _options(std::move(options)),
      _state(state),
      _credentials(std::move(credentials)),
      _profiles(profiles),
      _pushes(pushes),
      _prefs(std::move(prefs)),
      _discoverability(std::move(discoverability))
{}

QCoro::Task<OwnProfile> OwnProfileOperations::GetOwnProfileAsync(std::stop_token ct)
{
    auto loading = _profiles.LoadOwnAsync(ct);
    OwnProfile own = co_await std::move(loading);
    ClientState::AccountPtr account = _state.Snapshot().Account;
    bool discoverable = account ? account->DiscoverableByPhoneNumber : true;
    try {
        std::optional<Handlers::AccountStoragePrefs> prefs;
        if (_prefs) {
            auto reading = _prefs(ct);
            prefs = co_await std::move(reading);
        }
        if (prefs) {
            discoverable = prefs->Discoverable;
            if (account) {
                bool changed = false;
                const ClientState::AccountPtr updated = _state.UpdateAccount([&](AccountCredentials &a) {
                    auto copy = [&changed](auto &field, const auto &value) {
                        if (field != value) {
                            field = value;
                            changed = true;
                        }
                    };
                    copy(a.ReadReceipts, prefs->ReadReceipts);
                    copy(a.TypingIndicators, prefs->TypingIndicators);
                    copy(a.LinkPreviews, prefs->LinkPreviews);
                    copy(a.UniversalExpireTimerSeconds, prefs->UniversalExpireTimerSeconds);
                    copy(a.KeepMutedChatsArchived, prefs->KeepMutedChatsArchived);
                    copy(a.SealedSenderIndicators, prefs->SealedSenderIndicators);
                    copy(a.StoriesDisabled, prefs->StoriesDisabled);
                    copy(a.StoryViewReceiptsEnabled, prefs->StoryViewReceiptsEnabled);
                    copy(a.HasViewedOnboardingStory, prefs->HasViewedOnboardingStory);
                    copy(a.HasSetMyStoriesPrivacy, prefs->HasSetMyStoriesPrivacy);
                    if (prefs->PreferredReactionEmoji &&
                        !Reactions::Same(*prefs->PreferredReactionEmoji, Reactions::Decode(a.PreferredReactionEmoji)))
                        copy(a.PreferredReactionEmoji,
                             Reactions::Normalize(*prefs->PreferredReactionEmoji).join(QLatin1Char('\n')));
                    std::optional<QString> username;
                    if (prefs->Username && !prefs->Username->trimmed().isEmpty())
                        username = prefs->Username->trimmed();
                    if (username != a.Username)
                        copy(a.Username, username);
                });
                if (updated)
                    account = updated;
                if (changed && updated) {
                    auto saving = _credentials->SaveAsync(*updated, ct);
                    co_await std::move(saving);
                }
            }
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // An unreachable storage service or a failed save leaves the profile as it was read.
    }
    OwnProfile result = own;
    result.DiscoverableByPhoneNumber = discoverable;
    if (account && account->Username)
        result.Username = account->Username;
    auto caching = PersistOwnProfileCacheAsync(result, ct);
    co_await std::move(caching);
    co_return result;
}

QCoro::Task<void> OwnProfileOperations::PersistOwnProfileCacheAsync(OwnProfile profile, std::stop_token ct)
{
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account)
        co_return;
    const std::optional<QString> name = nullWhenEmpty(profile.Name);
    const std::optional<QString> about = nullWhenEmpty(profile.About);
    if (account->ProfileName == name && account->About == about && account->AvatarPath == profile.AvatarPath &&
        account->DiscoverableByPhoneNumber == profile.DiscoverableByPhoneNumber)
        co_return;
    const ClientState::AccountPtr updated = _state.UpdateAccount([&](AccountCredentials &a) {
        a.ProfileName = name;
        a.About = about;
        a.AvatarPath = profile.AvatarPath;
        a.DiscoverableByPhoneNumber = profile.DiscoverableByPhoneNumber;
    });
    if (!updated)
        co_return;
    auto saving = _credentials->SaveAsync(*updated, ct);
    co_await std::move(saving);
}

QCoro::Task<OwnProfile>
OwnProfileOperations::UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarPath,
                                            bool removeAvatar, std::optional<bool> sharePhoneNumber,
                                            std::optional<bool> discoverableByPhoneNumber,
                                            std::optional<QString> aboutEmoji, std::stop_token ct)
{
    auto reading = GetOwnProfileAsync(ct);
    const OwnProfile current = co_await std::move(reading);
    const bool discoverable = discoverableByPhoneNumber.value_or(current.DiscoverableByPhoneNumber);
    const bool share = sharePhoneNumber.value_or(current.SharePhoneNumber);
    // An unlisted number is never shared.
    const bool effectiveShare = share && discoverable;
    auto updating = _profiles.UpdateOwnAsync(name, about, avatarPath, removeAvatar, effectiveShare, aboutEmoji, ct);
    OwnProfile result = co_await std::move(updating);
    result.DiscoverableByPhoneNumber = discoverable;
    const bool officialLike = _options->Profile == Core::RovoziServerProfile::Official ||
                              _options->Profile == Core::RovoziServerProfile::Staging;
    if (officialLike && _discoverability) {
        try {
            auto putting = _discoverability(discoverable, ct);
            co_await std::move(putting);
        } catch (const Net::Http::RovoziApiException &e) {
            if (e.StatusCode() != 404)
                throw;
        }
    }
    auto caching = PersistOwnProfileCacheAsync(result, ct);
    co_await std::move(caching);
    auto pushing = _pushes.PushPhoneNumberPrivacySafeAsync(effectiveShare, discoverable, ct);
    co_await std::move(pushing);
    co_return result;
}

} // namespace Quelvan::Client::Account
