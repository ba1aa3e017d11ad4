/*
 * Builds a settings object from three sources and writes an edited one back to them: the shared
 * server options, the live client state and the signed-in account. Reading takes one snapshot and
 * falls back to defaults when there is no account. Updating applies state and options first, then
 * compares the account fields with the stored ones, saves the account if something differs, and
 * finally pushes each changed preference through AccountPushes. Without an account, the update
 * ends after the first step.
 */
#include "client/client/account/AccountSettings.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/receiving/GroupServices.h"
#include "client/core/input/KeyboardShortcuts.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/credentials/ICredentialStore.h"

namespace Quelvan::Client::Account {

using Core::Models::AccountCredentials;
using Core::Models::ClientSettings;
using Handlers::IStorageSettingsPush;
namespace Reactions = Core::Util::PreferredReactions;

namespace {

// Staging counts as official too, so both profiles get the same address and TLS restrictions in
// UpdateSettingsAsync.
bool officialLike(const Core::RovoziServerOptions &options)
{
    return options.Profile == Core::RovoziServerProfile::Official ||
           options.Profile == Core::RovoziServerProfile::Staging;
}

// Builds the text form kept in PreferredReactionEmoji: one entry per line with no trailing
// newline, so three emoji give two newlines and an empty list gives an empty string.
QString joined(const QStringList &emoji)
{
    return emoji.join(QLatin1Char('\n'));
}

} // namespace

AccountSettings::AccountSettings(std::shared_ptr<Core::RovoziServerOptions> options, Handlers::ClientState &state,
                                 std::shared_ptr<Storage::ICredentialStore> credentials, AccountPushes &pushes,
                                 UiPrefsSave saveUiPrefs, NativeAvailable nativeAvailable)
    : _options(std::move(options)),
      _state(state),
      _credentials(std::move(credentials)),
      _pushes(pushes),
      _saveUiPrefs(std::move(saveUiPrefs)),
      _nativeAvailable(std::move(nativeAvailable))
{
    // Fills in the real library probe when the caller passes none, which lets GetSettings call the
    // function without checking it.
    if (!_nativeAvailable)
        _nativeAvailable = [] { return LibRovozi::Native::LibRovoziNative::IsAvailable(); };
}

// Account preferences need a fallback when nobody is signed in: read receipts, typing indicators,
// link previews and story view receipts report true, the other switches false, the timer 0 and the
// reactions an empty string.
ClientSettings AccountSettings::GetSettings() const
{
    // Account and protocol come from a single snapshot, so they belong together. The raw account
    // pointer below is valid only as long as this local lives.
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    const AccountCredentials *account = snapshot.Account.get();
    const Core::RovoziServerOptions &options = *_options;
    ClientSettings s;
    s.ApiBaseUrl = options.ApiBaseUrl;
    s.DataDirectory = options.DataDirectory;
    // The account's own name wins; the configured one shows only when there is no account or its
    // name is empty.
    s.DeviceName = account && !account->DeviceName.isEmpty() ? account->DeviceName : options.DeviceName;
    s.AllowInsecureTls = options.AllowInsecureTls;
    s.EnablePqKeys = options.EnablePqKeys;
    s.NotificationsEnabled = _state.NotificationsEnabled.load();
    s.ReadReceiptsEnabled = account ? account->ReadReceipts : true;
    // A live protocol service reports what it really uses; before one exists, the answer is only
    // whether the native library is available.
    s.UsesNativeLibRovozi = snapshot.Protocol ? snapshot.Protocol->UsesNativeFfi() : _nativeAvailable();
    s.ServerProfile = Core::RovoziServerProfileName(options.Profile);
    s.CdnUrl = options.CdnUrl;
    s.StorageUrl = options.StorageUrl;
    s.ChallengeUrl = options.ChallengeUrl;
    s.IsDarkTheme = _state.IsDarkTheme.load();
    s.ScreenSecurityEnabled = _state.ScreenSecurityEnabled.load();
    s.NotificationPreview = _state.NotificationPreview.load();
    s.TypingIndicatorsEnabled = account ? account->TypingIndicators : true;
    s.LinkPreviewsEnabled = account ? account->LinkPreviews : true;
    s.UniversalExpireTimerSeconds = account ? account->UniversalExpireTimerSeconds : 0;
    s.KeepMutedChatsArchived = account && account->KeepMutedChatsArchived;
    s.SealedSenderIndicatorsEnabled = account && account->SealedSenderIndicators;
    s.PreferredReactionEmoji = account ? account->PreferredReactionEmoji : QString();
    s.EnterSendsMessage = _state.EnterSendsMessage.load();
    // Clamped on reading as well as on writing, so a value put into the state by some other route
    // is still reported within range.
    s.ZoomPercent = Core::Util::UiZoom::Clamp(_state.ZoomPercent.load());
    s.AlwaysOnTop = _state.AlwaysOnTop.load();
    s.CountMutedInBadge = _state.CountMutedInBadge.load();
    s.OpenAtLogin = _state.OpenAtLogin.load();
    s.StartInTray = _state.StartInTray.load();
    s.NotificationSounds = _state.NotificationSounds.load();
    s.HighQualitySentMedia = _state.HighQualitySentMedia.load();
    s.StoriesDisabled = account && account->StoriesDisabled;
    // The story setting can be unset in the account, which is why the read receipts value is
    // passed along with it.
    s.StoryViewReceiptsEnabled =
        account ? Core::Util::StoryViewedWire::IsEnabled(account->StoryViewReceiptsEnabled, account->ReadReceipts)
                : true;
    s.HasSetMyStoriesPrivacy = account && account->HasSetMyStoriesPrivacy;
    return s;
}

QCoro::Task<ClientSettings> AccountSettings::GetSettingsAsync(std::stop_token)
{
    ClientSettings settings = GetSettings();
    co_return settings;
}

// The settings are taken by value because they are read again after the awaits. State and options
// change even when no account is signed in. Only account fields are compared, saved and pushed.
QCoro::Task<void> AccountSettings::UpdateSettingsAsync(ClientSettings settings, std::stop_token ct)
{
    _state.NotificationsEnabled = settings.NotificationsEnabled;
    _state.IsDarkTheme = settings.IsDarkTheme;
    _state.ScreenSecurityEnabled = settings.ScreenSecurityEnabled;
    _state.NotificationPreview = settings.NotificationPreview;
    _state.EnterSendsMessage = settings.EnterSendsMessage;
    _state.ZoomPercent = Core::Util::UiZoom::Clamp(settings.ZoomPercent);
    _state.AlwaysOnTop = settings.AlwaysOnTop;
    _state.CountMutedInBadge = settings.CountMutedInBadge;
    _state.OpenAtLogin = settings.OpenAtLogin;
    _state.StartInTray = settings.StartInTray;
    _state.NotificationSounds = settings.NotificationSounds;
    _state.HighQualitySentMedia = settings.HighQualitySentMedia;

    // The official services are reached only as they are: no other address, no unchecked TLS.
    const bool official = officialLike(*_options);
    // Under an official profile the flag is forced to false, whatever was requested: Staging with
    // AllowInsecureTls set to true still stores false.
    _options->AllowInsecureTls = settings.AllowInsecureTls && !official;
    _options->EnablePqKeys = settings.EnablePqKeys;
    // A blank address means no change, so the current one stays. The options object is shared, so
    // its other holders see the new value as well.
    if (!settings.ApiBaseUrl.trimmed().isEmpty() && !official)
        _options->ApiBaseUrl = settings.ApiBaseUrl;
    if (!settings.DeviceName.trimmed().isEmpty())
        _options->DeviceName = settings.DeviceName;

    // The callback takes no arguments, so it has to run after the state and options above hold the
    // new values.
    if (_saveUiPrefs)
        _saveUiPrefs();

    // This snapshot is the baseline for the flags below. They must be worked out before
    // UpdateAccount, since afterwards the old values could no longer be told from the new.
    const Handlers::ClientState::AccountPtr before = _state.Snapshot().Account;
    if (!before)
        co_return;
    const bool readReceipts = settings.ReadReceiptsEnabled != before->ReadReceipts;
    const bool typing = settings.TypingIndicatorsEnabled != before->TypingIndicators;
    const bool linkPreviews = settings.LinkPreviewsEnabled != before->LinkPreviews;
    const bool timer = settings.UniversalExpireTimerSeconds != before->UniversalExpireTimerSeconds;
    const bool keepArchived = settings.KeepMutedChatsArchived != before->KeepMutedChatsArchived;
    const bool sealedIndicators = settings.SealedSenderIndicatorsEnabled != before->SealedSenderIndicators;
    // Normalized before comparing, so the test is made on the list that would be stored, not on
    // the raw text from the caller.
    const QStringList wantedReactions = Reactions::Normalize(Reactions::Decode(settings.PreferredReactionEmoji));
    const bool reactions = !Reactions::Same(wantedReactions, Reactions::Decode(before->PreferredReactionEmoji));
    const bool storiesDisabled = settings.StoriesDisabled != before->StoriesDisabled;
    // An unset story value is compared as if it equalled read receipts. With the value unset and
    // read receipts on, a requested true is no change, while a requested false is one.
    const bool storyReceipts =
        settings.StoryViewReceiptsEnabled != before->StoryViewReceiptsEnabled.value_or(before->ReadReceipts);
    // With no difference the account is neither saved nor pushed, so changing only the theme or
    // zoom causes no storage traffic.
    if (!readReceipts && !typing && !linkPreviews && !timer && !keepArchived && !sealedIndicators && !reactions &&
        !storiesDisabled && !storyReceipts)
        co_return;

    const Handlers::ClientState::AccountPtr changed = _state.UpdateAccount([&](AccountCredentials &account) {
        account.ReadReceipts = settings.ReadReceiptsEnabled;
        account.TypingIndicators = settings.TypingIndicatorsEnabled;
        account.LinkPreviews = settings.LinkPreviewsEnabled;
        account.UniversalExpireTimerSeconds = qMax(0, settings.UniversalExpireTimerSeconds);
        account.KeepMutedChatsArchived = settings.KeepMutedChatsArchived;
        account.SealedSenderIndicators = settings.SealedSenderIndicatorsEnabled;
        account.StoriesDisabled = settings.StoriesDisabled;
        // Written only on a real difference; otherwise an unset value would become a fixed one and
        // stop following read receipts.
        if (storyReceipts)
            account.StoryViewReceiptsEnabled = settings.StoryViewReceiptsEnabled;
        if (reactions)
            account.PreferredReactionEmoji = joined(wantedReactions);
    });
    // A null result means no account was updated, so there is nothing to save or announce.
    if (!changed)
        co_return;
    // The local save comes before the pushes. If it throws, the exception leaves this method and
    // nothing is pushed.
    auto saving = _credentials->SaveAsync(*changed, ct);
    co_await std::move(saving);

    using Push = AccountPushes::Push;
    // One entry is queued per changed preference, each closure holding its own copy of the value.
    // Switching only typing indicators, for example, queues a single push.
    QList<Push> pushes;
    if (readReceipts)
        pushes << [v = settings.ReadReceiptsEnabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushReadReceiptsAsync(v, std::move(c));
        };
    if (typing)
        pushes << [v = settings.TypingIndicatorsEnabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushTypingIndicatorsAsync(v, std::move(c));
        };
    if (linkPreviews)
        pushes << [v = settings.LinkPreviewsEnabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushLinkPreviewsAsync(v, std::move(c));
        };
    if (timer)
        pushes << [v = settings.UniversalExpireTimerSeconds](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushUniversalExpireTimerAsync(v, std::move(c));
        };
    if (keepArchived)
        pushes << [v = settings.KeepMutedChatsArchived](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushKeepMutedChatsArchivedAsync(v, std::move(c));
        };
    if (sealedIndicators)
        pushes << [v = settings.SealedSenderIndicatorsEnabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushSealedSenderIndicatorsAsync(v, std::move(c));
        };
    if (storiesDisabled)
        pushes << [v = settings.StoriesDisabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushStoriesDisabledAsync(v, std::move(c));
        };
    if (storyReceipts)
        pushes << [v = settings.StoryViewReceiptsEnabled](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushStoryViewReceiptsAsync(v, std::move(c));
        };
    // Reads the list back from the updated account, so the push carries what was stored.
    if (reactions)
        pushes << [v = Reactions::Decode(changed->PreferredReactionEmoji)](IStorageSettingsPush &t, std::stop_token c) {
            return t.TryPushPreferredReactionEmojiAsync(v, std::move(c));
        };
    // One after the other: each is a read-modify-write of the same record.
    for (const Push &push : pushes) {
        // An ordinary failure is swallowed inside the call, so the next push still runs.
        // Cancellation comes through and ends the loop, leaving later changes saved locally but
        // not pushed. Each push that writes sends its own notice, so three successful ones can
        // send three.
        auto pushing = _pushes.PushAccountPrefSafeAsync(push, ct);
        co_await std::move(pushing);
    }
}

} // namespace Quelvan::Client::Account
