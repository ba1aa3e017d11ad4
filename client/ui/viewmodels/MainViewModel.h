#pragma once
// The one view model of a client instance. The views bind its properties by name; each method a
// view triggers has a command named after it with "Command" appended (Command(name)).
//
// One class over several sources, each with the state it owns: the session (construction, status,
// start-up, events, shutdown) in MainViewModel.cpp, registration and device linking in
// MainViewModel.Registration.cpp, settings and the own profile in MainViewModel.Settings.cpp, the
// overlay registry and navigation in MainViewModel.Shell.cpp, the multi-account members in
// MainViewModel.Accounts.cpp. The conversation list, timeline, composer, calls and stories each
// have a folder of sources (chats/, timeline/, composer/, calls/, stories/) and a header there with
// the row handles, records and constants they share (ChatTypes.h, TimelineTypes.h, ...); the
// session's seams, the settings pages and the navigation tabs are in SessionTypes.h,
// SettingsTypes.h and ShellTypes.h. The class below is grouped by concern, one "// ----" line
// per group.
//
// UI thread only. Every property setter compares with the current value and notifies nothing when
// equal; otherwise it announces "changing" for the property and each dependent name, stores, then
// "changed" in the same order, then runs the property's hook.

#include "client/ui/host/MessageProcessingOverlay.h"
#include "client/ui/host/MessageSendingEventArgs.h"
#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/desktop/VoiceRecorder.h"
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/viewmodels/composer/ComposerPickItems.h"
#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/identity/PhoneNumbers.h"
#include "client/core/models/AccountModels.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/SidecarEvent.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/viewmodels/OverlayRegistry.h"
#include "client/ui/viewmodels/SessionTypes.h"
#include "client/ui/viewmodels/SettingsTypes.h"
#include "client/ui/viewmodels/ShellTypes.h"
#include "client/ui/viewmodels/ViewModelField.h"
#include "client/ui/viewmodels/calls/CallHistoryItemViewModel.h"
#include "client/ui/viewmodels/calls/CallTypes.h"
#include "client/ui/viewmodels/chats/ChatTypes.h"
#include "client/ui/viewmodels/composer/ComposerTypes.h"
#include "client/ui/viewmodels/stories/StoryTypes.h"
#include "client/ui/viewmodels/timeline/TimelineTypes.h"
#include "common/viewmodel/ObservableObject.h"
#include "common/viewmodel/RelayCommand.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QTimer>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>

namespace Quelvan::Controls::ViewModels {

class AccountWorkspace;
class AccountSlotViewModel;

class MainViewModel : public Corvanti::ObservableObject {
    Q_OBJECT
    // Session (MainViewModel.cpp).
    Q_PROPERTY(QString StatusText READ StatusText WRITE setStatusText)
    Q_PROPERTY(bool IsRegistered READ IsRegistered WRITE setIsRegistered)
    Q_PROPERTY(QString DeviceName READ DeviceName WRITE setDeviceName)
    Q_PROPERTY(bool IsMessageLinkDown READ IsMessageLinkDown WRITE setIsMessageLinkDown)
    Q_PROPERTY(bool IsMessageLinkRefused READ IsMessageLinkRefused WRITE setIsMessageLinkRefused)
    Q_PROPERTY(QString MessageLinkRefusal READ MessageLinkRefusal WRITE setMessageLinkRefusal)
    Q_PROPERTY(bool IsShowingOfflineBanner READ IsShowingOfflineBanner)
    Q_PROPERTY(QString OfflineBannerHint READ OfflineBannerHint)
    Q_PROPERTY(QString ServerUrlDisplay READ ServerUrlDisplay WRITE setServerUrlDisplay)
    Q_PROPERTY(QString ServerProfileDisplay READ ServerProfileDisplay WRITE setServerProfileDisplay)
    Q_PROPERTY(bool IsShowingInstallScreen READ IsShowingInstallScreen)
    Q_PROPERTY(bool IsShowingChat READ IsShowingChat)
    Q_PROPERTY(bool IsLoggedIn READ IsLoggedIn)
    Q_PROPERTY(bool IsShowingChatsTab READ IsShowingChatsTab)
    Q_PROPERTY(bool IsShowingCallsTab READ IsShowingCallsTab)
    Q_PROPERTY(bool IsShowingStoriesTab READ IsShowingStoriesTab)
    Q_PROPERTY(bool IsShowingChatMain READ IsShowingChatMain)
    Q_PROPERTY(bool IsShowingAllChats READ IsShowingAllChats)
    Q_PROPERTY(bool IsShowingPinnedChats READ IsShowingPinnedChats)
    Q_PROPERTY(bool ShowChatThreadChrome READ ShowChatThreadChrome)
    Q_PROPERTY(bool ShowChatThreadHeader READ ShowChatThreadHeader)
    Q_PROPERTY(bool IsShowingSettings READ IsShowingSettings)
    Q_PROPERTY(bool IsShowingNewChatPanel READ IsShowingNewChatPanel)
    Q_PROPERTY(bool IsShowingConversationList READ IsShowingConversationList)
    Q_PROPERTY(bool ShowChatStatusBar READ ShowChatStatusBar)
    Q_PROPERTY(QString MobileInboxTitle READ MobileInboxTitle)
    Q_PROPERTY(QString MobileInboxSubtitle READ MobileInboxSubtitle)
    Q_PROPERTY(QString OwnPresenceLabel READ OwnPresenceLabel)
    Q_PROPERTY(QString CurrentUserId READ CurrentUserId)
    Q_PROPERTY(bool HasCurrentUser READ HasCurrentUser)
    Q_PROPERTY(bool CanEstablishCalls READ CanEstablishCalls)
    Q_PROPERTY(bool CanJoinGroupCalls READ CanJoinGroupCalls)
    // State of the conversation list and timeline read here.
    Q_PROPERTY(QObject *SelectedConversation READ SelectedConversation WRITE setSelectedConversation)
    Q_PROPERTY(bool ShowPinnedChats READ ShowPinnedChats WRITE setShowPinnedChats)
    Q_PROPERTY(bool IsNewChatOpen READ IsNewChatOpen WRITE setIsNewChatOpen)
    Q_PROPERTY(int NewChatStep READ NewChatStepValue WRITE setNewChatStepValue)
    Q_PROPERTY(int UnreadBadgeCount READ UnreadBadgeCount WRITE setUnreadBadgeCount)
    Q_PROPERTY(QString BlockedFilter READ BlockedFilter WRITE setBlockedFilter)

    // Registration and device linking (MainViewModel.Registration.cpp).
    Q_PROPERTY(QString ProvisioningUrl READ ProvisioningUrl)
    Q_PROPERTY(QImage QrCodeImage READ QrCodeImage)
    Q_PROPERTY(bool IsQrLoading READ IsQrLoading WRITE setIsQrLoading)
    Q_PROPERTY(bool IsLinkInProgress READ IsLinkInProgress WRITE setIsLinkInProgress)
    Q_PROPERTY(bool IsRegisterMode READ IsRegisterMode WRITE setIsRegisterMode)
    Q_PROPERTY(QString RegisterCountryCode READ RegisterCountryCode WRITE setRegisterCountryCode)
    Q_PROPERTY(QString RegisterNationalNumber READ RegisterNationalNumber WRITE setRegisterNationalNumber)
    Q_PROPERTY(bool IsCountryPickerOpen READ IsCountryPickerOpen WRITE setIsCountryPickerOpen)
    Q_PROPERTY(QString RegisterCaptchaToken READ RegisterCaptchaToken WRITE setRegisterCaptchaToken)
    Q_PROPERTY(QString RegisterVerificationCode READ RegisterVerificationCode WRITE setRegisterVerificationCode)
    Q_PROPERTY(bool RegisterUseVoice READ RegisterUseVoice WRITE setRegisterUseVoice)
    Q_PROPERTY(bool RegisterCaptchaRequired READ RegisterCaptchaRequired WRITE setRegisterCaptchaRequired)
    Q_PROPERTY(QString RegisterChallengeUrl READ RegisterChallengeUrl WRITE setRegisterChallengeUrl)
    Q_PROPERTY(bool IsRegisterBusy READ IsRegisterBusy WRITE setIsRegisterBusy)
    Q_PROPERTY(bool RegisterCodeSent READ RegisterCodeSent WRITE setRegisterCodeSent)
    Q_PROPERTY(bool RegisterSessionOpen READ RegisterSessionOpen WRITE setRegisterSessionOpen)
    Q_PROPERTY(QString RegisterPin READ RegisterPin WRITE setRegisterPin)
    Q_PROPERTY(bool IsRegistrationLocked READ IsRegistrationLocked WRITE setIsRegistrationLocked)
    Q_PROPERTY(bool NeedsRelinkForContacts READ NeedsRelinkForContacts WRITE setNeedsRelinkForContacts)
    Q_PROPERTY(bool IsShowingLinkMode READ IsShowingLinkMode)
    Q_PROPERTY(bool IsShowingRegisterMode READ IsShowingRegisterMode)
    Q_PROPERTY(bool IsShowingQrCard READ IsShowingQrCard)
    Q_PROPERTY(bool IsShowingRegisterPhoneStep READ IsShowingRegisterPhoneStep)
    Q_PROPERTY(bool IsShowingRegisterCaptchaStep READ IsShowingRegisterCaptchaStep)
    Q_PROPERTY(bool IsShowingRegisterVerifyStep READ IsShowingRegisterVerifyStep)
    Q_PROPERTY(bool IsShowingRegisterLockStep READ IsShowingRegisterLockStep)
    Q_PROPERTY(bool IsShowingRegisterIdentityFields READ IsShowingRegisterIdentityFields)
    Q_PROPERTY(QString SelectedCountryLabel READ SelectedCountryLabel)
    Q_PROPERTY(QString RegisterPhoneNumber READ RegisterPhoneNumber)
    Q_PROPERTY(bool CanSendRegistrationCode READ CanSendRegistrationCode)
    Q_PROPERTY(bool CanCompleteRegistration READ CanCompleteRegistration)
    Q_PROPERTY(bool CanUnlockRegistrationLock READ CanUnlockRegistrationLock)
    Q_PROPERTY(bool IsShowingRelinkBanner READ IsShowingRelinkBanner)

    // Settings and the own profile (MainViewModel.Settings.cpp).
    Q_PROPERTY(bool SettingsOpen READ SettingsOpen WRITE setSettingsOpen)
    Q_PROPERTY(int SettingsSection READ SettingsSectionValue WRITE setSettingsSectionValue)
    Q_PROPERTY(QString SettingsSummary READ SettingsSummary WRITE setSettingsSummary)
    Q_PROPERTY(QString SettingsSectionTitle READ SettingsSectionTitle)
    Q_PROPERTY(bool IsSettingsProfile READ IsSettingsProfile)
    Q_PROPERTY(bool IsSettingsGeneral READ IsSettingsGeneral)
    Q_PROPERTY(bool IsSettingsAppearance READ IsSettingsAppearance)
    Q_PROPERTY(bool IsSettingsChats READ IsSettingsChats)
    Q_PROPERTY(bool IsSettingsNotifications READ IsSettingsNotifications)
    Q_PROPERTY(bool IsSettingsPrivacy READ IsSettingsPrivacy)
    Q_PROPERTY(bool IsSettingsDataUsage READ IsSettingsDataUsage)
    Q_PROPERTY(bool NotificationsEnabled READ NotificationsEnabled WRITE setNotificationsEnabled)
    Q_PROPERTY(bool NotificationSounds READ NotificationSounds WRITE setNotificationSounds)
    Q_PROPERTY(bool HighQualitySentMedia READ HighQualitySentMedia WRITE setHighQualitySentMedia)
    Q_PROPERTY(int NotificationPreview READ NotificationPreview WRITE setNotificationPreview)
    Q_PROPERTY(bool ScreenSecurityEnabled READ ScreenSecurityEnabled WRITE setScreenSecurityEnabled)
    Q_PROPERTY(bool EnterSendsMessage READ EnterSendsMessage WRITE setEnterSendsMessage)
    Q_PROPERTY(bool ReadReceiptsEnabled READ ReadReceiptsEnabled WRITE setReadReceiptsEnabled)
    Q_PROPERTY(bool TypingIndicatorsEnabled READ TypingIndicatorsEnabled WRITE setTypingIndicatorsEnabled)
    Q_PROPERTY(bool LinkPreviewsEnabled READ LinkPreviewsEnabled WRITE setLinkPreviewsEnabled)
    Q_PROPERTY(bool KeepMutedChatsArchived READ KeepMutedChatsArchived WRITE setKeepMutedChatsArchived)
    Q_PROPERTY(bool SealedSenderIndicatorsEnabled READ SealedSenderIndicatorsEnabled WRITE
                   setSealedSenderIndicatorsEnabled)
    Q_PROPERTY(bool StoriesDisabled READ StoriesDisabled WRITE setStoriesDisabled)
    Q_PROPERTY(bool HasSetMyStoriesPrivacy READ HasSetMyStoriesPrivacy WRITE setHasSetMyStoriesPrivacy)
    Q_PROPERTY(bool StoryViewReceiptsEnabled READ StoryViewReceiptsEnabled WRITE setStoryViewReceiptsEnabled)
    Q_PROPERTY(QString PreferredReactionEmoji READ PreferredReactionEmoji WRITE setPreferredReactionEmoji)
    Q_PROPERTY(int DefaultExpireTimerSeconds READ DefaultExpireTimerSeconds WRITE setDefaultExpireTimerSeconds)
    Q_PROPERTY(int ZoomPercent READ ZoomPercent WRITE setZoomPercent)
    Q_PROPERTY(bool AlwaysOnTop READ AlwaysOnTop WRITE setAlwaysOnTop)
    Q_PROPERTY(bool CountMutedInBadge READ CountMutedInBadge WRITE setCountMutedInBadge)
    Q_PROPERTY(bool OpenAtLogin READ OpenAtLogin WRITE setOpenAtLogin)
    Q_PROPERTY(bool StartInTray READ StartInTray WRITE setStartInTray)
    Q_PROPERTY(bool IsDarkTheme READ IsDarkTheme WRITE setIsDarkTheme)
    Q_PROPERTY(bool ShouldStartInTray READ ShouldStartInTray)
    Q_PROPERTY(QString PreferredReaction0 READ PreferredReaction0)
    Q_PROPERTY(QString PreferredReaction1 READ PreferredReaction1)
    Q_PROPERTY(QString PreferredReaction2 READ PreferredReaction2)
    Q_PROPERTY(QString PreferredReaction3 READ PreferredReaction3)
    Q_PROPERTY(QString PreferredReaction4 READ PreferredReaction4)
    Q_PROPERTY(QString PreferredReaction5 READ PreferredReaction5)
    Q_PROPERTY(QString NotificationsMenuLabel READ NotificationsMenuLabel)
    Q_PROPERTY(QString ScreenSecurityMenuLabel READ ScreenSecurityMenuLabel)
    Q_PROPERTY(QString EnterSendMenuLabel READ EnterSendMenuLabel)
    Q_PROPERTY(QString ReadReceiptsMenuLabel READ ReadReceiptsMenuLabel)
    Q_PROPERTY(QString TypingIndicatorsMenuLabel READ TypingIndicatorsMenuLabel)
    Q_PROPERTY(QString LinkPreviewsMenuLabel READ LinkPreviewsMenuLabel)
    Q_PROPERTY(QString KeepMutedChatsArchivedMenuLabel READ KeepMutedChatsArchivedMenuLabel)
    Q_PROPERTY(QString SealedSenderIndicatorsMenuLabel READ SealedSenderIndicatorsMenuLabel)
    Q_PROPERTY(QString StoriesDisabledMenuLabel READ StoriesDisabledMenuLabel)
    Q_PROPERTY(QString StoryViewReceiptsMenuLabel READ StoryViewReceiptsMenuLabel)
    Q_PROPERTY(QString DarkThemeMenuLabel READ DarkThemeMenuLabel)
    Q_PROPERTY(QString NavRailMenuLabel READ NavRailMenuLabel)
    Q_PROPERTY(QString NotificationPreviewMenuLabel READ NotificationPreviewMenuLabel)
    Q_PROPERTY(QString DefaultExpireTimerLabel READ DefaultExpireTimerLabel)
    Q_PROPERTY(QString ZoomMenuLabel READ ZoomMenuLabel)
    Q_PROPERTY(bool IsNotificationPreviewMessage READ IsNotificationPreviewMessage WRITE
                   setIsNotificationPreviewMessage)
    Q_PROPERTY(bool IsNotificationPreviewName READ IsNotificationPreviewName WRITE setIsNotificationPreviewName)
    Q_PROPERTY(bool IsNotificationPreviewCount READ IsNotificationPreviewCount WRITE setIsNotificationPreviewCount)
    Q_PROPERTY(QString ThemeWindow READ ThemeWindow)
    Q_PROPERTY(QString ThemeSurface READ ThemeSurface)
    Q_PROPERTY(QString ThemeListBg READ ThemeListBg)
    Q_PROPERTY(QString ThemeBorder READ ThemeBorder)
    Q_PROPERTY(QString ThemeText READ ThemeText)
    Q_PROPERTY(QString ThemeMuted READ ThemeMuted)
    Q_PROPERTY(QString ThemeInput READ ThemeInput)
    Q_PROPERTY(QString ThemeMenu READ ThemeMenu)
    Q_PROPERTY(QString ThemeOverlay READ ThemeOverlay)
    Q_PROPERTY(QString ThemeStatus READ ThemeStatus)
    Q_PROPERTY(QString ThemeIcon READ ThemeIcon)
    Q_PROPERTY(QString ThemeDanger READ ThemeDanger)
    Q_PROPERTY(QString ThemeAccent READ ThemeAccent)
    Q_PROPERTY(QString ThemeAccentMuted READ ThemeAccentMuted)
    Q_PROPERTY(QString ThemeOnAccent READ ThemeOnAccent)
    Q_PROPERTY(QString ThemeAvatar READ ThemeAvatar)
    Q_PROPERTY(QString ThemeMessageMeta READ ThemeMessageMeta)
    Q_PROPERTY(QString MobileWindow READ MobileWindow)
    Q_PROPERTY(QString MobileInput READ MobileInput)
    Q_PROPERTY(QString MobileText READ MobileText)
    Q_PROPERTY(QString MobileMuted READ MobileMuted)
    Q_PROPERTY(QString MobileAccent READ MobileAccent)
    Q_PROPERTY(QString MobileNavIndicator READ MobileNavIndicator)
    Q_PROPERTY(QString MobileSoft READ MobileSoft)
    Q_PROPERTY(QString OwnProfileName READ OwnProfileName WRITE setOwnProfileName)
    // The name as last loaded or saved; the edited name above is not the account's until it is saved.
    Q_PROPERTY(QString OwnSavedProfileName READ OwnSavedProfileName)
    Q_PROPERTY(QString OwnProfileAbout READ OwnProfileAbout WRITE setOwnProfileAbout)
    Q_PROPERTY(QString OwnProfileAboutEmoji READ OwnProfileAboutEmoji WRITE setOwnProfileAboutEmoji)
    Q_PROPERTY(QString OwnPhoneNumber READ OwnPhoneNumber WRITE setOwnPhoneNumber)
    Q_PROPERTY(bool OwnSharePhoneNumber READ OwnSharePhoneNumber WRITE setOwnSharePhoneNumber)
    Q_PROPERTY(bool OwnDiscoverableByPhoneNumber READ OwnDiscoverableByPhoneNumber WRITE
                   setOwnDiscoverableByPhoneNumber)
    Q_PROPERTY(QString OwnUsernameCurrent READ OwnUsernameCurrent WRITE setOwnUsernameCurrent)
    Q_PROPERTY(QString OwnUsernameInput READ OwnUsernameInput WRITE setOwnUsernameInput)
    Q_PROPERTY(QImage OwnUsernameLinkQrImage READ OwnUsernameLinkQrImage)
    Q_PROPERTY(QImage OwnPhoneShareQrImage READ OwnPhoneShareQrImage)
    Q_PROPERTY(QImage OwnAvatarImage READ OwnAvatarImage)
    Q_PROPERTY(bool HasOwnPhoneNumber READ HasOwnPhoneNumber)
    Q_PROPERTY(bool HasOwnPhoneShareUrl READ HasOwnPhoneShareUrl)
    Q_PROPERTY(bool HasOwnUsername READ HasOwnUsername)
    Q_PROPERTY(bool HasNoOwnUsername READ HasNoOwnUsername)
    Q_PROPERTY(QString OwnUsernameLabel READ OwnUsernameLabel)
    Q_PROPERTY(bool HasOwnUsernameLinkQr READ HasOwnUsernameLinkQr)
    Q_PROPERTY(bool HasOwnPhoneShareQr READ HasOwnPhoneShareQr)
    Q_PROPERTY(bool HasOwnAvatar READ HasOwnAvatar)
    Q_PROPERTY(QString OwnDisplayName READ OwnDisplayName)
    Q_PROPERTY(QString OwnAvatarInitial READ OwnAvatarInitial)

    // Overlays and navigation (MainViewModel.Shell.cpp).
    Q_PROPERTY(int MainNavTab READ MainNavTabValue WRITE setMainNavTabValue)
    Q_PROPERTY(bool IsNavRailVisible READ IsNavRailVisible WRITE setIsNavRailVisible)
    Q_PROPERTY(bool IsShortcutGuideOpen READ IsShortcutGuideOpen WRITE setIsShortcutGuideOpen)
    Q_PROPERTY(bool IsChatsNavSelected READ IsChatsNavSelected)
    Q_PROPERTY(bool IsCallsNavSelected READ IsCallsNavSelected)
    Q_PROPERTY(bool IsStoriesNavSelected READ IsStoriesNavSelected)
    Q_PROPERTY(bool IsSettingsNavSelected READ IsSettingsNavSelected)
    Q_PROPERTY(bool IsNavRailCollapsed READ IsNavRailCollapsed)
    Q_PROPERTY(bool IsNewChatHome READ IsNewChatHome)
    Q_PROPERTY(bool IsNewChatCreateGroup READ IsNewChatCreateGroup)
    Q_PROPERTY(bool IsNewChatFindUsername READ IsNewChatFindUsername)
    Q_PROPERTY(bool IsNewChatFindPhone READ IsNewChatFindPhone)
    Q_PROPERTY(bool IsNewChatJoinLink READ IsNewChatJoinLink)
    Q_PROPERTY(QString NewChatTitle READ NewChatTitle)
    // The open flags of the layers the registry closes.
    Q_PROPERTY(bool IsCallOverlayOpen READ IsCallOverlayOpen)
    Q_PROPERTY(bool IsIncomingCall READ IsIncomingCall)
    Q_PROPERTY(bool IsStoryDetailsOpen READ IsStoryDetailsOpen WRITE setIsStoryDetailsOpen)
    Q_PROPERTY(bool IsMediaPlayerOpen READ IsMediaPlayerOpen WRITE setIsMediaPlayerOpen)
    Q_PROPERTY(QStringList MentionCandidates READ MentionCandidates WRITE setMentionCandidates)
    Q_PROPERTY(bool IsAttachMenuOpen READ IsAttachMenuOpen WRITE setIsAttachMenuOpen)
    Q_PROPERTY(bool IsEmojiPickerOpen READ IsEmojiPickerOpen WRITE setIsEmojiPickerOpen)
    Q_PROPERTY(QString EmojiSearchQuery READ EmojiSearchQuery WRITE setEmojiSearchQuery)
    // The picker's search box and the poll composer bind these by name.
    Q_PROPERTY(QString EmojiSearchPlaceholder READ EmojiSearchPlaceholder)
    Q_PROPERTY(bool IsEmojiSearching READ IsEmojiSearching)
    Q_PROPERTY(QString PollQuestion READ PollQuestion WRITE setPollQuestion)
    Q_PROPERTY(QString PollOptionsText READ PollOptionsText WRITE setPollOptionsText)
    Q_PROPERTY(bool PollAllowMultiple READ PollAllowMultiple WRITE setPollAllowMultiple)
    Q_PROPERTY(bool IsExpirePickerOpen READ IsExpirePickerOpen WRITE setIsExpirePickerOpen)
    Q_PROPERTY(bool IsChatMenuOpen READ IsChatMenuOpen WRITE setIsChatMenuOpen)
    Q_PROPERTY(bool IsConversationListMenuOpen READ IsConversationListMenuOpen WRITE setIsConversationListMenuOpen)
    Q_PROPERTY(bool IsMessageContextMenuOpen READ IsMessageContextMenuOpen WRITE setIsMessageContextMenuOpen)
    Q_PROPERTY(bool IsPollComposerOpen READ IsPollComposerOpen WRITE setIsPollComposerOpen)
    Q_PROPERTY(bool IsContactSharePickerOpen READ IsContactSharePickerOpen WRITE setIsContactSharePickerOpen)
    Q_PROPERTY(bool IsForwardPickerOpen READ IsForwardPickerOpen WRITE setIsForwardPickerOpen)
    Q_PROPERTY(bool IsMediaGalleryOpen READ IsMediaGalleryOpen WRITE setIsMediaGalleryOpen)
    Q_PROPERTY(bool IsGroupSettingsOpen READ IsGroupSettingsOpen WRITE setIsGroupSettingsOpen)
    Q_PROPERTY(bool IsChatSettingsOpen READ IsChatSettingsOpen WRITE setIsChatSettingsOpen)
    Q_PROPERTY(bool IsMessageDetailsOpen READ IsMessageDetailsOpen WRITE setIsMessageDetailsOpen)
    Q_PROPERTY(bool IsSafetyNumberOpen READ IsSafetyNumberOpen WRITE setIsSafetyNumberOpen)
    Q_PROPERTY(bool IsChatSearchOpen READ IsChatSearchOpen WRITE setIsChatSearchOpen)
    Q_PROPERTY(bool IsMessageSelectionOpen READ IsMessageSelectionOpen WRITE setIsMessageSelectionOpen)
    Q_PROPERTY(QString ReplyTargetId READ ReplyTargetId WRITE setReplyTargetId)
    Q_PROPERTY(QString EditTargetId READ EditTargetId WRITE setEditTargetId)
    Q_PROPERTY(bool IsComposerExpanded READ IsComposerExpanded WRITE setIsComposerExpanded)
    Q_PROPERTY(bool IsCallsMenuOpen READ IsCallsMenuOpen WRITE setIsCallsMenuOpen)

    // The event loop's typing indicator and call state (MainViewModel.cpp).
    Q_PROPERTY(QString PeerTypingConversationId READ PeerTypingConversationId WRITE setPeerTypingConversationId)
    Q_PROPERTY(QString PeerTypingServiceId READ PeerTypingServiceId WRITE setPeerTypingServiceId)
    Q_PROPERTY(bool IsCallMuted READ IsCallMuted WRITE setIsCallMuted)
    Q_PROPERTY(bool IsCallCameraMuted READ IsCallCameraMuted WRITE setIsCallCameraMuted)
    Q_PROPERTY(bool IsCallScreenSharing READ IsCallScreenSharing WRITE setIsCallScreenSharing)
    Q_PROPERTY(bool IsCallHandRaised READ IsCallHandRaised WRITE setIsCallHandRaised)
    Q_PROPERTY(int RaisedHandCount READ RaisedHandCount WRITE setRaisedHandCount)
    Q_PROPERTY(uint CallSpeakerDemux READ CallSpeakerDemux WRITE setCallSpeakerDemux)
    Q_PROPERTY(uint CallLeavingDemux READ CallLeavingDemux WRITE setCallLeavingDemux)

    // Several accounts (MainViewModel.Accounts.cpp).
    Q_PROPERTY(bool HasAccountWorkspace READ HasAccountWorkspace)
    Q_PROPERTY(bool IsAccountPickerOpen READ IsAccountPickerOpen WRITE setIsAccountPickerOpen)
    Q_PROPERTY(bool IsHoldingConversationList READ IsHoldingConversationList)

public:
    using ClientPtr = std::shared_ptr<Core::Abstractions::IRovoziSidecarClient>;
    using CallsPtr = std::shared_ptr<Core::Abstractions::ICallCommands>;

    // calls: the call commands of the instance, or none (then no call command is ever sent).
    explicit MainViewModel(ClientPtr client, CallsPtr calls = nullptr, QObject *parent = nullptr);
    ~MainViewModel() override;

    // Test and host seams: the clock (Unix milliseconds) and the UI-loop post.
    void SetClock(ClockFunction now) { m_now = std::move(now); }
    void SetUiPost(PostFunction post) { m_post = std::move(post); }
    qint64 NowMs() const;

    // The command of that name ("StartProvisioningCommand"), or null.
    Corvanti::RelayCommand *Command(const QString &name) const;
    QStringList CommandNames() const { return m_commands.keys(); }
    // Completes when every command task started so far has ended.
    int RunningCommands() const { return m_runningCommands; }

    // ---- Session ----------------------------------------------------------------------------
    QUELVAN_VM_FIELD(QString, StatusText, QStringLiteral("Disconnected"))
    QUELVAN_VM_FIELD(bool, IsRegistered, false)
    QUELVAN_VM_FIELD(QString, DeviceName, QStringLiteral("Desktop"))
    QUELVAN_VM_FIELD(bool, IsMessageLinkDown, false)
    // The service refused the account's credentials: no network failure, and the connection is not
    // tried again until the user asks. The refusal's message, while refused.
    QUELVAN_VM_FIELD(bool, IsMessageLinkRefused, false)
    QUELVAN_VM_FIELD(QString, MessageLinkRefusal, QStringLiteral(""))
    // The offline banner offers the reconnect whenever the connection is down; below its title it
    // asks to check the network, or, after a refusal, names the refusal instead.
    bool IsShowingOfflineBanner() const { return IsMessageLinkDown(); }
    QString OfflineBannerHint() const
    {
        return IsMessageLinkRefused() && !MessageLinkRefusal().trimmed().isEmpty() ? MessageLinkRefusal()
                                                                                     : QStringLiteral("检查网络连接状态");
    }
    QUELVAN_VM_FIELD(QString, ServerUrlDisplay, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, ServerProfileDisplay, QStringLiteral("SelfHosted"))
    bool IsShowingInstallScreen() const { return !IsRegistered(); }
    bool IsShowingChat() const { return IsRegistered(); }
    bool IsLoggedIn() const { return IsRegistered(); }
    bool IsShowingChatsTab() const;
    bool IsShowingCallsTab() const;
    bool IsShowingStoriesTab() const;
    bool IsShowingChatMain() const { return IsShowingChatsTab(); }
    bool IsShowingAllChats() const { return IsShowingChatsTab() && !ShowPinnedChats(); }
    bool IsShowingPinnedChats() const { return IsShowingChatsTab() && ShowPinnedChats(); }
    bool ShowChatThreadChrome() const;
    bool ShowChatThreadHeader() const;
    bool IsShowingSettings() const { return IsRegistered() && SettingsOpen(); }
    bool IsShowingNewChatPanel() const { return IsShowingChatsTab() && IsNewChatOpen(); }
    bool IsShowingConversationList() const;
    bool ShowChatStatusBar() const;
    QString MobileInboxTitle() const;
    QString MobileInboxSubtitle() const;
    QString OwnPresenceLabel() const;
    QString CurrentUserId() const;
    bool HasCurrentUser() const { return !CurrentUserId().isEmpty(); }
    bool CanEstablishCalls() const;
    bool CanJoinGroupCalls() const;
    std::optional<QString> SelfServiceId() const { return m_selfServiceId; }
    // ---- Host view: the signed-in user a host shows (MainViewModel.HostView.cpp) ----
    // None while no account is registered.
    std::optional<Core::Models::LoggedInUser> TryGetCurrentUser() const;

    QUELVAN_VM_FIELD(ObjectPtr, SelectedConversation, nullptr)
    QUELVAN_VM_FIELD(bool, ShowPinnedChats, false)
    QUELVAN_VM_FIELD(bool, IsNewChatOpen, false)
    QUELVAN_VM_FIELD(int, UnreadBadgeCount, 0)
    QUELVAN_VM_FIELD(QString, BlockedFilter, QStringLiteral(""))
    ViewModels::NewChatStep CurrentNewChatStep() const { return m_newChatStep; }
    void SetNewChatStep(ViewModels::NewChatStep step);
    int NewChatStepValue() const { return int(m_newChatStep); }
    void setNewChatStepValue(int step) { SetNewChatStep(ViewModels::NewChatStep(step)); }

    // The first call starts InitializeCoreAsync; every call completes with that one start-up.
    QCoro::Task<void> InitializeAsync();
    // Connect, account state, settings, health, the event loop, then the account's data or linking.
    // Never raises: failures end in StatusText.
    virtual QCoro::Task<void> InitializeCoreAsync();
    // Reads the event stream until ct stops it or the stream ends, each event handled to its end
    // before the next is read.
    QCoro::Task<void> ListenEventsAsync(std::stop_token ct);
    QCoro::Task<void> HandleEventAsync(Core::Models::SidecarEvent event);
    void ApplyAccount(const Core::Models::AccountStatus &account);
    QCoro::Task<void> ReconnectMessagingAsync();
    // Never raises.
    QCoro::Task<void> ShutdownAsync();
    QCoro::Task<QString> RegisteredNumberAsync();
    // Whether the event loop runs now.
    bool IsListening() const { return m_listening; }

    static QString RootMessage(const std::exception &ex);
    static QString RootMessage(const std::exception_ptr &failure);
    static QString ReadSyncLogHint(const QString &logPath);
    static QString FormatExpireTimer(int seconds);
    static QString FormatNotificationPreview(int mode);

    // ---- Registration and linking -------------------------------------------------------------
    QString ProvisioningUrl() const { return m_provisioningUrl.value_or(QString()); }
    QImage QrCodeImage() const { return m_qrCodeImage; }
    QUELVAN_VM_FIELD(bool, IsQrLoading, false)
    QUELVAN_VM_FIELD(bool, IsLinkInProgress, false)
    QUELVAN_VM_FIELD(bool, IsRegisterMode, false)
    QUELVAN_VM_FIELD(QString, RegisterCountryCode, QString())
    QUELVAN_VM_FIELD(QString, RegisterNationalNumber, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsCountryPickerOpen, false)
    QUELVAN_VM_FIELD(QString, RegisterCaptchaToken, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, RegisterVerificationCode, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, RegisterUseVoice, false)
    QUELVAN_VM_FIELD(bool, RegisterCaptchaRequired, false)
    QUELVAN_VM_FIELD(QString, RegisterChallengeUrl, QString())
    QUELVAN_VM_FIELD(bool, IsRegisterBusy, false)
    QUELVAN_VM_FIELD(bool, RegisterCodeSent, false)
    QUELVAN_VM_FIELD(bool, RegisterSessionOpen, false)
    QUELVAN_VM_FIELD(QString, RegisterPin, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsRegistrationLocked, false)
    QUELVAN_VM_FIELD(bool, NeedsRelinkForContacts, false)
    std::optional<Core::Util::CountryDialOption> SelectedCountry() const { return m_selectedCountry; }
    void setSelectedCountry(const std::optional<Core::Util::CountryDialOption> &country);
    const QList<Core::Util::CountryDialOption> &Countries() const { return m_countries; }
    qint64 RegisterNextRequestAtUnixMs() const { return m_registerNextRequestAtUnixMs; }
    bool IsShowingLinkMode() const { return !IsRegistered() && !IsRegisterMode(); }
    bool IsShowingRegisterMode() const { return !IsRegistered() && IsRegisterMode(); }
    bool IsShowingQrCard() const;
    bool IsShowingRegisterPhoneStep() const;
    bool IsShowingRegisterCaptchaStep() const;
    bool IsShowingRegisterVerifyStep() const;
    bool IsShowingRegisterLockStep() const;
    bool IsShowingRegisterIdentityFields() const;
    QString SelectedCountryLabel() const;
    QString RegisterPhoneNumber() const;
    bool CanSendRegistrationCode() const;
    bool CanCompleteRegistration() const;
    bool CanUnlockRegistrationLock() const;
    bool IsShowingRelinkBanner() const;

    void ToggleCountryPicker();
    void CloseCountryPicker();
    static QString NormalizeDialCode(const QString &raw);
    static QString ComposeE164(const QString &countryCode, const QString &national);
    static bool LooksLikeValidPhone(const QString &countryCode, const QString &national);
    QCoro::Task<void> SendSmsRegistrationAsync();
    QCoro::Task<void> CallRegistrationAsync();
    void OpenCaptchaPage();
    void DropRegistrationSession();
    void ApplyRegistrationStatus(const Core::Models::RegistrationSessionStatus &status);
    bool ApplyIfRegistrationLock(const std::exception &ex);
    void ApplyProvisioningUrl(const QString &url);
    void ClearQr();
    void HandleProvisioningProgress(const Core::Models::ProvisioningProgress &progress);
    QCoro::Task<void> StartProvisioningAsync();
    QCoro::Task<void> SwitchToLinkModeAsync();
    QCoro::Task<void> SwitchToRegisterModeAsync();
    QCoro::Task<void> StartPhoneRegistrationAsync();
    QCoro::Task<void> SubmitRegistrationCaptchaAsync();
    QCoro::Task<void> RequestRegistrationCodeAsync();
    QCoro::Task<void> CompletePhoneRegistrationAsync();
    QCoro::Task<void> UnlockRegistrationLockAsync();
    QCoro::Task<void> DismissRegistrationLockAsync();
    QCoro::Task<void> RelinkDeviceAsync();
    // Where the captcha page opens; the system shell by default (only http and https are opened).
    void SetOpenUrl(OpenUrlFunction open) { m_openUrl = std::move(open); }
    // The captcha opener's rule: an absolute https address, or http to a loopback host; never one
    // with a user part.
    static bool IsAcceptableCaptchaPage(const QString &address);
    // The server profile's captcha page (from the settings), opened when the session names none
    // the rule accepts.
    QString DefaultCaptchaPage() const;

private:
    QString m_defaultCaptchaPage;

public:

    // ---- Settings and the own profile ----------------------------------------------------------
    QUELVAN_VM_FIELD(bool, SettingsOpen, false)
    QUELVAN_VM_FIELD(QString, SettingsSummary, QStringLiteral(""))
    ViewModels::SettingsSection CurrentSettingsSection() const { return m_settingsSection; }
    void SetSettingsSection(ViewModels::SettingsSection section);
    int SettingsSectionValue() const { return int(m_settingsSection); }
    void setSettingsSectionValue(int section) { SetSettingsSection(ViewModels::SettingsSection(section)); }
    QString SettingsSectionTitle() const;
    bool IsSettingsProfile() const { return m_settingsSection == ViewModels::SettingsSection::Profile; }
    bool IsSettingsGeneral() const { return m_settingsSection == ViewModels::SettingsSection::General; }
    bool IsSettingsAppearance() const { return m_settingsSection == ViewModels::SettingsSection::Appearance; }
    bool IsSettingsChats() const { return m_settingsSection == ViewModels::SettingsSection::Chats; }
    bool IsSettingsNotifications() const { return m_settingsSection == ViewModels::SettingsSection::Notifications; }
    bool IsSettingsPrivacy() const { return m_settingsSection == ViewModels::SettingsSection::Privacy; }
    bool IsSettingsDataUsage() const { return m_settingsSection == ViewModels::SettingsSection::DataUsage; }

    QUELVAN_VM_FIELD(bool, NotificationsEnabled, true)
    QUELVAN_VM_FIELD(bool, NotificationSounds, true)
    QUELVAN_VM_FIELD(bool, HighQualitySentMedia, false)
    QUELVAN_VM_FIELD(int, NotificationPreview, 0)
    QUELVAN_VM_FIELD(bool, ScreenSecurityEnabled, false)
    QUELVAN_VM_FIELD(bool, EnterSendsMessage, true)
    QUELVAN_VM_FIELD(bool, ReadReceiptsEnabled, true)
    QUELVAN_VM_FIELD(bool, TypingIndicatorsEnabled, true)
    QUELVAN_VM_FIELD(bool, LinkPreviewsEnabled, true)
    QUELVAN_VM_FIELD(bool, KeepMutedChatsArchived, false)
    QUELVAN_VM_FIELD(bool, SealedSenderIndicatorsEnabled, false)
    QUELVAN_VM_FIELD(bool, StoriesDisabled, false)
    QUELVAN_VM_FIELD(bool, HasSetMyStoriesPrivacy, false)
    QUELVAN_VM_FIELD(bool, StoryViewReceiptsEnabled, true)
    QUELVAN_VM_FIELD(QString, PreferredReactionEmoji, QStringLiteral(""))
    QUELVAN_VM_FIELD(int, DefaultExpireTimerSeconds, 0)
    QUELVAN_VM_FIELD(int, ZoomPercent, 100)
    QUELVAN_VM_FIELD(bool, AlwaysOnTop, false)
    QUELVAN_VM_FIELD(bool, CountMutedInBadge, false)
    QUELVAN_VM_FIELD(bool, OpenAtLogin, false)
    QUELVAN_VM_FIELD(bool, StartInTray, false)
    QUELVAN_VM_FIELD(bool, IsDarkTheme, false)
    bool ShouldStartInTray() const;
    QString PreferredReaction(int index) const;
    QString PreferredReaction0() const { return PreferredReaction(0); }
    QString PreferredReaction1() const { return PreferredReaction(1); }
    QString PreferredReaction2() const { return PreferredReaction(2); }
    QString PreferredReaction3() const { return PreferredReaction(3); }
    QString PreferredReaction4() const { return PreferredReaction(4); }
    QString PreferredReaction5() const { return PreferredReaction(5); }
    QString NotificationsMenuLabel() const;
    QString ScreenSecurityMenuLabel() const;
    QString EnterSendMenuLabel() const;
    QString ReadReceiptsMenuLabel() const;
    QString TypingIndicatorsMenuLabel() const;
    QString LinkPreviewsMenuLabel() const;
    QString KeepMutedChatsArchivedMenuLabel() const;
    QString SealedSenderIndicatorsMenuLabel() const;
    QString StoriesDisabledMenuLabel() const;
    QString StoryViewReceiptsMenuLabel() const;
    QString DarkThemeMenuLabel() const;
    QString NavRailMenuLabel() const;
    QString NotificationPreviewMenuLabel() const;
    QString DefaultExpireTimerLabel() const;
    QString ZoomMenuLabel() const;
    bool IsNotificationPreviewMessage() const { return NotificationPreview() == 0; }
    bool IsNotificationPreviewName() const { return NotificationPreview() == 1; }
    bool IsNotificationPreviewCount() const { return NotificationPreview() == 2; }
    void setIsNotificationPreviewMessage(bool on);
    void setIsNotificationPreviewName(bool on);
    void setIsNotificationPreviewCount(bool on);
    // The colours of the theme in force, by the theme's name ("Window", "Text", ...). Set by the
    // host from the colour theme; without one they read "".
    void SetThemeColours(std::function<QString(const QString &name, bool dark)> colours)
    {
        m_themeColours = std::move(colours);
    }
    // Announces the theme colours again, as a switch of the theme does: for a switch made elsewhere
    // (the palette is shared by every account's window).
    void RaiseThemeColours();
    // The theme is one for every account's window: a switch made in another (or the theme in force
    // when this view model joins them) shows in this one's IsDarkTheme too, and is saved with its
    // preferences unless save is false.
    void TakeSharedTheme(bool dark, bool save);
    // While the preferences read from the instance are being applied.
    bool IsLoadingSettings() const { return m_loadingSettings; }
    QString ThemeColour(const QString &name) const;
    QString ThemeWindow() const { return ThemeColour(QStringLiteral("Window")); }
    QString ThemeSurface() const { return ThemeColour(QStringLiteral("Surface")); }
    QString ThemeListBg() const { return ThemeColour(QStringLiteral("ListBg")); }
    QString ThemeBorder() const { return ThemeColour(QStringLiteral("Border")); }
    QString ThemeText() const { return ThemeColour(QStringLiteral("Text")); }
    QString ThemeMuted() const { return ThemeColour(QStringLiteral("Muted")); }
    QString ThemeInput() const { return ThemeColour(QStringLiteral("Input")); }
    QString ThemeMenu() const { return ThemeColour(QStringLiteral("Menu")); }
    QString ThemeOverlay() const { return ThemeColour(QStringLiteral("Overlay")); }
    QString ThemeStatus() const { return ThemeColour(QStringLiteral("Status")); }
    QString ThemeIcon() const { return ThemeColour(QStringLiteral("Icon")); }
    QString ThemeDanger() const { return ThemeColour(QStringLiteral("Danger")); }
    QString ThemeAccent() const { return QStringLiteral("#3B45FD"); }
    QString ThemeAccentMuted() const { return ThemeColour(QStringLiteral("AccentMuted")); }
    QString ThemeOnAccent() const { return QStringLiteral("#FFFFFF"); }
    QString ThemeAvatar() const { return ThemeColour(QStringLiteral("Avatar")); }
    QString ThemeMessageMeta() const { return ThemeColour(QStringLiteral("MessageMeta")); }
    QString MobileWindow() const;
    QString MobileInput() const;
    QString MobileText() const;
    QString MobileMuted() const;
    QString MobileAccent() const;
    QString MobileNavIndicator() const;
    QString MobileSoft() const;

    QUELVAN_VM_FIELD(QString, OwnProfileName, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, OwnProfileAbout, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, OwnProfileAboutEmoji, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, OwnPhoneNumber, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, OwnSharePhoneNumber, false)
    QUELVAN_VM_FIELD(bool, OwnDiscoverableByPhoneNumber, true)
    QUELVAN_VM_FIELD(QString, OwnUsernameCurrent, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, OwnUsernameInput, QStringLiteral(""))
    QImage OwnUsernameLinkQrImage() const { return m_ownUsernameLinkQrImage; }
    QImage OwnPhoneShareQrImage() const { return m_ownPhoneShareQrImage; }
    QImage OwnAvatarImage() const { return m_ownAvatarImage; }
    bool HasOwnPhoneNumber() const { return !OwnPhoneNumber().trimmed().isEmpty(); }
    bool HasOwnPhoneShareUrl() const;
    bool HasOwnUsername() const { return !OwnUsernameCurrent().trimmed().isEmpty(); }
    bool HasNoOwnUsername() const { return !HasOwnUsername(); }
    QString OwnUsernameLabel() const;
    bool HasOwnUsernameLinkQr() const { return !m_ownUsernameLinkQrImage.isNull(); }
    bool HasOwnPhoneShareQr() const { return !m_ownPhoneShareQrImage.isNull(); }
    bool HasOwnAvatar() const { return !m_ownAvatarImage.isNull(); }
    QString OwnDisplayName() const;
    QString OwnAvatarInitial() const;
    QString OwnSavedProfileName() const { return m_ownSavedProfileName; }
    QString DataDirectory() const { return m_dataDirectory; }

    void ToggleSettings();
    bool OpenSettings();
    bool OpenBlockedListFromMenu() { return OpenSettings(); }
    bool OpenOwnProfileFromMenu() { return OpenSettings(); }
    void SelectSettingsSection(ViewModels::SettingsSection section);
    QCoro::Task<void> RefreshSettingsAsync();
    QCoro::Task<bool> RefreshSettingsFromMenuAsync();
    QCoro::Task<void> SaveSettingsAsync();
    QCoro::Task<bool> SaveSettingsFromMenuAsync();
    QCoro::Task<void> PersistUiPrefsAsync(bool refreshTheme);
    // Every PersistUiPrefsAsync started by a hook and not yet ended.
    int PendingPersists() const { return m_pendingPersists; }
    bool TryToggleDarkThemeFromMenu();
    bool TryToggleEnterSendFromMenu();
    bool TryToggleScreenSecurityFromMenu();
    bool TryToggleReadReceiptsFromMenu();
    bool TryToggleTypingIndicatorsFromMenu();
    bool TryToggleLinkPreviewsFromMenu();
    bool TryToggleKeepMutedChatsArchivedFromMenu();
    bool TryToggleSealedSenderIndicatorsFromMenu();
    bool TryToggleStoriesDisabledFromMenu();
    bool TryToggleStoryViewReceiptsFromMenu();
    bool TryToggleNotificationsFromMenu();
    bool TryCycleNotificationPreviewFromMenu();
    bool OpenDefaultExpireFromMenu();
    void BeginPickPreferredReaction(int index);
    int PickingPreferredReactionSlot() const { return m_pickingReactionSlot; }
    void ApplyPreferredReaction(const QString &emoji);
    void ResetPreferredReactions();
    bool ResetPreferredReactionsFromMenu();
    QCoro::Task<void> LoadOwnProfileIntoSettingsAsync();
    QCoro::Task<bool> LoadOwnProfileFromMenuAsync();
    QCoro::Task<void> SaveOwnProfileAsync();
    QCoro::Task<bool> SaveOwnProfileFromMenuAsync();
    QCoro::Task<void> SaveOwnUsernameAsync();
    QCoro::Task<void> DeleteOwnUsernameAsync();
    QCoro::Task<void> CopyOwnUsernameLinkAsync();
    QCoro::Task<void> ResetOwnUsernameLinkAsync();
    QCoro::Task<void> RefreshOwnUsernameLinkQrAsync();
    QCoro::Task<bool> CopyOwnAboutFromMenuAsync();
    QCoro::Task<bool> CopyOwnNameFromMenuAsync();
    void RemoveOwnAvatar();
    bool RemoveOwnAvatarFromMenu();
    void ApplyOwnUsernameLinkQr(const QString &url);
    void ApplyOwnPhoneShareQr(const QString &url);
    void ClearOwnUsernameLinkQr();
    void ClearOwnPhoneShareQr();
    void RefreshOwnPhoneShareQr();
    void CopyOwnPhoneShareLink();
    bool TryCopyOwnPhoneNumber();
    bool CopyOwnPhoneFromMenu();
    bool TryCopyOwnUsername();
    static QImage TryLoadImageFile(const QString &path);

    // ---- Overlays and navigation --------------------------------------------------------------
    ViewModels::MainNavTab CurrentNavTab() const { return m_mainNavTab; }
    void SetMainNavTab(ViewModels::MainNavTab tab);
    int MainNavTabValue() const { return int(m_mainNavTab); }
    void setMainNavTabValue(int tab) { SetMainNavTab(ViewModels::MainNavTab(tab)); }
    QUELVAN_VM_FIELD(bool, IsNavRailVisible, true)
    QUELVAN_VM_FIELD(bool, IsShortcutGuideOpen, false)
    bool IsChatsNavSelected() const { return m_mainNavTab == ViewModels::MainNavTab::Chats; }
    bool IsCallsNavSelected() const { return m_mainNavTab == ViewModels::MainNavTab::Calls; }
    bool IsStoriesNavSelected() const { return m_mainNavTab == ViewModels::MainNavTab::Stories; }
    bool IsSettingsNavSelected() const { return SettingsOpen(); }
    bool IsNavRailCollapsed() const { return !IsNavRailVisible(); }
    bool IsNewChatHome() const { return isNewChatStep(ViewModels::NewChatStep::Home); }
    bool IsNewChatCreateGroup() const { return isNewChatStep(ViewModels::NewChatStep::CreateGroup); }
    bool IsNewChatFindUsername() const { return isNewChatStep(ViewModels::NewChatStep::FindUsername); }
    bool IsNewChatFindPhone() const { return isNewChatStep(ViewModels::NewChatStep::FindPhone); }
    bool IsNewChatJoinLink() const { return isNewChatStep(ViewModels::NewChatStep::JoinLink); }
    QString NewChatTitle() const;

    QUELVAN_VM_FIELD(bool, IsStoryDetailsOpen, false)
    QUELVAN_VM_FIELD(bool, IsMediaPlayerOpen, false)
    QUELVAN_VM_FIELD(QStringList, MentionCandidates, QStringList())
    QUELVAN_VM_FIELD(bool, IsAttachMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsEmojiPickerOpen, false)
    QUELVAN_VM_FIELD(QString, EmojiSearchQuery, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsExpirePickerOpen, false)
    QUELVAN_VM_FIELD(bool, IsChatMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsConversationListMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsMessageContextMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsPollComposerOpen, false)
    QUELVAN_VM_FIELD(bool, IsContactSharePickerOpen, false)
    QUELVAN_VM_FIELD(bool, IsForwardPickerOpen, false)
    QUELVAN_VM_FIELD(bool, IsMediaGalleryOpen, false)
    QUELVAN_VM_FIELD(bool, IsGroupSettingsOpen, false)
    QUELVAN_VM_FIELD(bool, IsChatSettingsOpen, false)
    QUELVAN_VM_FIELD(bool, IsMessageDetailsOpen, false)
    QUELVAN_VM_FIELD(bool, IsSafetyNumberOpen, false)
    QUELVAN_VM_FIELD(bool, IsChatSearchOpen, false)
    QUELVAN_VM_FIELD(bool, IsMessageSelectionOpen, false)
    QUELVAN_VM_FIELD(QString, ReplyTargetId, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, EditTargetId, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsComposerExpanded, false)
    QUELVAN_VM_FIELD(bool, IsCallsMenuOpen, false)

    const QList<OverlayEntry> &OverlayRegistry() const { return m_overlays; }
    bool TryDismissRegisteredOverlay();
    bool TryDismissOverlay() { return TryDismissRegisteredOverlay(); }
    void CloseOverlay(OverlayId id);
    bool CycleNavSection();
    QCoro::Task<void> ShowChatsTabAsync();
    bool ShowChatsTabFromMenu();
    void ToggleNavRail();
    bool ToggleNavRailFromMenu();
    bool OpenShortcutGuide();
    void CloseShortcutGuide();
    bool CloseShortcutGuideFromMenu();
    bool TryZoom(int direction);
    void CopyDebugInfo();
    void OpenDataDirectory();

    // ---- Several accounts ---------------------------------------------------------------------
    ViewModels::AccountWorkspace *AccountWorkspace() const { return m_workspace.data(); }
    bool HasAccountWorkspace() const { return !m_workspace.isNull(); }
    // The workspace's rows; without a workspace one shared list that stays empty.
    const QList<AccountSlotViewModel *> &Accounts() const;
    void AttachAccountWorkspace(ViewModels::AccountWorkspace *workspace);
    void OpenAccountList();
    void ToggleAccountRail();
    QCoro::Task<void> AddAccountAsync();
    QUELVAN_VM_FIELD(bool, IsAccountPickerOpen, false)
    void ToggleAccountPicker();
    void CloseAccountPicker();
    bool IsHoldingConversationList() const { return m_blockAutoOpen != 0; }
    void PrepareAccountSwitch();

    // ---- Session: the event loop's seams, typing indicator and call state (MainViewModel.cpp) ----
    void SetDelay(DelayFunction delay) { m_delay = std::move(delay); }
    // The selected conversation's id, or none.
    virtual std::optional<QString> SelectedConversationId() const;
    QUELVAN_VM_FIELD(QString, PeerTypingConversationId, QString())
    QUELVAN_VM_FIELD(QString, PeerTypingServiceId, QString())
    // The current call, none without one.
    const std::optional<Core::Models::DirectCallSession> &ActiveCall() const { return m_activeCall; }
    void SetActiveCall(const std::optional<Core::Models::DirectCallSession> &session);
    QUELVAN_VM_FIELD(bool, IsCallMuted, false)
    QUELVAN_VM_FIELD(bool, IsCallCameraMuted, false)
    QUELVAN_VM_FIELD(bool, IsCallScreenSharing, false)
    QUELVAN_VM_FIELD(bool, IsCallHandRaised, false)
    QUELVAN_VM_FIELD(int, RaisedHandCount, 0)
    QUELVAN_VM_FIELD(uint, CallSpeakerDemux, 0)
    QUELVAN_VM_FIELD(uint, CallLeavingDemux, 0)
    QUELVAN_VM_FIELD(QList<quint32>, CallForwardingVideo, QList<quint32>())
    // What the timeline, stories and calls do with an event; the least each does here is nothing
    // (false and 0 for the answers; the joiner test reads the session's active joiners).
    virtual void AppendMessage(const Core::Models::ChatMessage &message);
    virtual void ReplaceOrAppendMessage(const Core::Models::ChatMessage &message);
    // Reading what arrives in the open chat: the view says whether its window is the active one.
    // A message received in the open chat is read at once while it is, else when it next becomes
    // active (timeline/MainViewModel.Timeline.cpp).
    void SetWindowActive(bool active);
    bool IsWindowActive() const { return m_windowActive; }
    void MarkArrivedMessageRead(const Core::Models::ChatMessage &message);
    // The open chat's row of that message takes the status (and the open details overlay its text).
    virtual void ApplyMessageStatus(const QString &messageId, Core::Models::MessageStatus status);
    virtual QCoro::Task<void> RefreshSelectedIdentityTrustAsync();
    virtual bool StoryReplyTouchesSelected(const Core::Models::ChatMessage &message) const;
    virtual QCoro::Task<void> RefreshStoryRepliesAsync();
    virtual QCoro::Task<void> RefreshStoriesAsync();
    virtual QCoro::Task<void> RefreshStorySendStatesAsync();
    virtual void ClearCallHeartbeats();
    virtual void ClearCallVideo();
    virtual void ClearRemoteCallVideo();
    virtual bool JoinerHasDemux(const Core::Models::DirectCallSession &session, quint32 demuxId) const;
    virtual int RemoteForwardingCount(const Core::Models::DirectCallSession &session,
                                      const QList<quint32> &demuxIds) const;
    virtual void ApplyCallVideoFrame(const Core::Models::SidecarEvent::CallVideoFrame &frame);
    virtual void ApplyCallHeartbeat(quint32 demuxId, bool audioMuted, bool sharingScreen);
    virtual void ApplyCallLeaving(quint32 demuxId);
    virtual void ApplyCallReaction(quint32 demuxId, const QString &value);
    // A relink empties the conversation, search and message lists and raises their names.
    virtual void ResetConversationLists();
    // The own avatar picked from a file (shown now, sent by the next profile save).
    QCoro::Task<void> PickOwnAvatarAsync();
    QCoro::Task<bool> PickOwnAvatarFromMenuAsync();
    // Where the avatar dialog comes from; the file dialog by default.
    void SetPickFile(PickFileFunction pick) { m_pickFile = std::move(pick); }

    // ---- Message timeline: loading, row binding, upkeep and the list (timeline/) ---------------
    // Messages is never changed in place: every change builds a new collection and assigns it.
    Q_PROPERTY(int ChatScrollToEndVersion READ ChatScrollToEndVersion)
    Q_PROPERTY(QObject *HighlightedMessage READ HighlightedMessageObject)
    Q_PROPERTY(bool CanClearChatMessages READ CanClearChatMessages)

public:
    using MessageRow = ViewModels::MessageRow;
    using MessageCollection = ViewModels::MessageCollection;
    static constexpr int MessagePageSize = ViewModels::MessagePageSize;

    MessageCollection Messages() const { return m_messages; }
    void setMessages(MessageCollection items);
    static MessageCollection CopyMessages(const QList<MessageRow> &items);
    int ChatScrollToEndVersion() const { return m_chatScrollToEndVersion; }
    ViewModels::MessageItemViewModel *HighlightedMessage() const { return m_highlightedMessage.get(); }
    QObject *HighlightedMessageObject() const { return m_highlightedMessage.get(); }
    void setHighlightedMessage(MessageRow row);
    bool CanClearChatMessages() const;
    std::optional<QString> UnreadDividerMessageId() const { return m_unreadDividerMessageId; }
    bool IsExpireTickRunning() const { return m_expireTickCts != nullptr; }

    // A page of the newest 50 messages of the chat (or of its search hits), replacing the list.
    // stillShown (when given) decides, per row, whether its loaded previews are applied.
    static QCoro::Task<void> LoadMessageMediaPreviewsAsync(
        QList<MessageRow> messages, std::stop_token token,
        std::function<bool(const ViewModels::MessageItemViewModel *)> stillShown = {});
    QCoro::Task<void> ReleaseMessageLoadAfterMediaAsync(QCoro::Task<void> mediaLoad,
                                                        std::shared_ptr<std::stop_source> cts);
    QCoro::Task<void> ReloadChatMessagesFromMenuAsync();

    // Every row is made here: names, username lines, the quoted message and the row's callbacks.
    // siblings: where a quoted message is looked for (null: the rows shown now).
    MessageRow BindMessage(const Core::Models::ChatMessage &message,
                           const QList<Core::Models::ChatMessage> *siblings = nullptr, bool deferMedia = false);
    QString ResolveMentionName(const QString &aci) const;
    void ApplyReactionAuthorLines(ViewModels::MessageItemViewModel &row);
    void ApplyAdminDeleteUsername(ViewModels::MessageItemViewModel &row);
    std::optional<QString> LookupAdminDeleteServiceId(const QString &adminName) const;
    static bool AdminDeleteNameMatches(const QString &adminName, const QString &displayName, const QString &number,
                                       const QString &serviceId);
    std::optional<QString> LookupSharedContactUsername(const Core::Models::SharedContactInfo &shared) const;
    std::optional<QString> LookupContactUsername(const std::optional<QString> &serviceId) const;
    virtual QList<ViewModels::MessageItemViewModel::MentionChip> BuildMentionChips(
        const Core::Models::ChatMessage &message) const;
    virtual void ApplyPollVoterLines(ViewModels::MessageItemViewModel &row);
    // The contact rows the names are looked up in (the contacts list fills them).
    const QList<ContactRow> &ContactRows() const { return m_contactRows; }
    void SetContactRows(QList<ContactRow> rows) { m_contactRows = std::move(rows); }
    void SetGroupMembers(QList<Core::Models::ContactInfo> members) { m_groupMembers = std::move(members); }
    void SetGroupSettingsSelfIsAdmin(bool admin) { m_groupSettingsSelfIsAdmin = admin; }
    void SetSelectedMessageIds(QStringList ids) { m_selectedMessageIds = std::move(ids); }

    // The link opener of every row: the service's own links are handled in the app, any other
    // address goes to the browser when it is an absolute http or https one.
    void OpenChatOrHttpUrl(const std::optional<QString> &url);
    virtual bool TryOpenRovoziAppLink(const QString &url);
    // The row actions sent through the facade; each reports its outcome in the status line and
    // reloads nothing.
    QCoro::Task<void> DeleteMessageFromRowAsync(QString conversationId, QString messageId);
    QCoro::Task<void> ReactToMessageAsync(QString conversationId, QString messageId, QString emoji);
    // Nothing for a message without a poll or with an ended one.
    QCoro::Task<void> VotePollAsync(Core::Models::ChatMessage message, int optionIndex);
    QCoro::Task<void> EndPollAsync(QString conversationId, QString messageId);
    // A story reply's quote, filled from the stored story while the row still exists.
    QCoro::Task<void> HydrateStoryReplyQuoteAsync(std::weak_ptr<ViewModels::MessageItemViewModel> row);
    // What the rows ask of the message actions, the chat's search and navigation and the media
    // player; each is served there.
    virtual QCoro::Task<void> OpenForwardPickerAsync(MessageRow row);
    virtual void JumpToQuotedMessage(MessageRow row);
    virtual QCoro::Task<void> OpenChatFromMentionAsync(QString serviceId);
    virtual void CopyMessage(MessageRow row);
    virtual void SaveAttachment(MessageRow row);
    virtual void OpenMessageContextMenu(MessageRow row);
    virtual QCoro::Task<void> OpenViewOnceAsync(MessageRow row);
    virtual void OpenInAppAttachment(MessageRow row);
    virtual void ToggleMessageSelected(const QString &messageId);
    // The message-details overlay's text and the message it shows (the overlay opens them).
    Q_PROPERTY(QString MessageDetailsText READ MessageDetailsText WRITE setMessageDetailsText)
    QString MessageDetailsText() const { return m_messageDetailsText; }
    void setMessageDetailsText(const QString &text);
    const std::optional<QString> &DetailsMessageId() const { return m_detailsMessageId; }
    void SetDetailsMessageId(std::optional<QString> id) { m_detailsMessageId = std::move(id); }
    // Rows an update dropped that queued processing work may still point at.
    qsizetype RetiredMessageCount() const { return m_retiredMessages.size(); }

    void RebindMessages();
    void NotifyMessagesChanged();
    void ApplyDayHeaders();
    void ApplyUnreadDivider(int unreadCount);
    void RestoreUnreadDivider();
    void RestartExpireTick();
    QCoro::Task<void> RunExpireTickAsync(std::stop_token token);
    bool TryScrollChat(bool toTop);
    void RestoreHighlightedMessage(const QString &messageId);
    bool ShouldHideDeleted(const Core::Models::ChatMessage &message) const;
    bool ShouldHideGroupStoryReply(const Core::Models::ChatMessage &message) const;
    bool TryJumpUnreadOrLast();
    // ---- Message actions: context menu, copy and save, action keys, selection mode (timeline/) ----

public:
    using ForwardTargetRow = ViewModels::ForwardTargetRow;
    Q_PROPERTY(QObject *ContextMenuMessage READ ContextMenuMessageObject)
    Q_PROPERTY(bool MessageMenuCanReply READ MessageMenuCanReply)
    Q_PROPERTY(bool MessageMenuCanForward READ MessageMenuCanForward)
    Q_PROPERTY(bool MessageMenuCanCopy READ MessageMenuCanCopy)
    Q_PROPERTY(bool MessageMenuCanCopyImage READ MessageMenuCanCopyImage)
    Q_PROPERTY(bool MessageMenuCanSave READ MessageMenuCanSave)
    Q_PROPERTY(bool MessageMenuCanShowInFolder READ MessageMenuCanShowInFolder)
    Q_PROPERTY(bool MessageMenuCanEdit READ MessageMenuCanEdit)
    Q_PROPERTY(bool MessageMenuCanDelete READ MessageMenuCanDelete)
    Q_PROPERTY(bool MessageMenuCanDetails READ MessageMenuCanDetails)
    Q_PROPERTY(QString MessageDetailsPeerUsername READ MessageDetailsPeerUsername)
    Q_PROPERTY(bool HasMessageDetailsPeerUsername READ HasMessageDetailsPeerUsername)
    Q_PROPERTY(bool CanShowMessageDetails READ CanShowMessageDetails)
    Q_PROPERTY(QString ForwardFilter READ ForwardFilter WRITE setForwardFilter)
    Q_PROPERTY(QObject *SelectedForwardTarget READ SelectedForwardTargetObject)
    Q_PROPERTY(bool CanForwardToFirstTarget READ CanForwardToFirstTarget)
    Q_PROPERTY(bool CanForwardToSecondTarget READ CanForwardToSecondTarget)
    Q_PROPERTY(bool CanForwardToThirdTarget READ CanForwardToThirdTarget)
    Q_PROPERTY(bool CanForwardToFourthTarget READ CanForwardToFourthTarget)
    Q_PROPERTY(bool CanForwardToFifthTarget READ CanForwardToFifthTarget)
    Q_PROPERTY(bool CanForwardToSixthTarget READ CanForwardToSixthTarget)
    Q_PROPERTY(bool CanForwardToSeventhTarget READ CanForwardToSeventhTarget)
    Q_PROPERTY(bool CanForwardToEighthTarget READ CanForwardToEighthTarget)
    Q_PROPERTY(bool CanForwardToNinthTarget READ CanForwardToNinthTarget)
    Q_PROPERTY(bool MediaPlayerIsImage READ MediaPlayerIsImage WRITE setMediaPlayerIsImage)
    Q_PROPERTY(bool MediaPlayerIsVideo READ MediaPlayerIsVideo WRITE setMediaPlayerIsVideo)
    Q_PROPERTY(bool MediaPlayerIsPaused READ MediaPlayerIsPaused WRITE setMediaPlayerIsPaused)
    Q_PROPERTY(QString MediaPlayerTitle READ MediaPlayerTitle WRITE setMediaPlayerTitle)
    Q_PROPERTY(QString MediaPlayerSenderLabel READ MediaPlayerSenderLabel WRITE setMediaPlayerSenderLabel)
    Q_PROPERTY(QString MediaPlayerUsernameLine READ MediaPlayerUsernameLine WRITE setMediaPlayerUsernameLine)
    Q_PROPERTY(QImage MediaPlayerImage READ MediaPlayerImage)
    Q_PROPERTY(bool HasMediaPlayerImage READ HasMediaPlayerImage)
    Q_PROPERTY(bool CanToggleMediaPlayerPause READ CanToggleMediaPlayerPause)
    Q_PROPERTY(QString MediaPlayerPauseButtonLabel READ MediaPlayerPauseButtonLabel)
    Q_PROPERTY(bool HasMediaPlayerSender READ HasMediaPlayerSender)
    Q_PROPERTY(bool HasMediaPlayerUsername READ HasMediaPlayerUsername)
    Q_PROPERTY(bool HasMediaPlayerNav READ HasMediaPlayerNav)
    Q_PROPERTY(bool CanStepMediaPlayerOlder READ CanStepMediaPlayerOlder)
    Q_PROPERTY(bool CanStepMediaPlayerNewer READ CanStepMediaPlayerNewer)
    Q_PROPERTY(QString MediaPlayerNavLabel READ MediaPlayerNavLabel)
    Q_PROPERTY(int SelectedMessageCount READ SelectedMessageCount)
    Q_PROPERTY(QString SelectedMessageCountLabel READ SelectedMessageCountLabel)
    Q_PROPERTY(bool ShowMessageSelectionBar READ ShowMessageSelectionBar)
    Q_PROPERTY(bool CanForwardSelection READ CanForwardSelection)
    Q_PROPERTY(bool CanDeleteSelection READ CanDeleteSelection)
    Q_PROPERTY(bool CanCopySelection READ CanCopySelection)
    Q_PROPERTY(bool CanSaveSelection READ CanSaveSelection)
    Q_PROPERTY(bool CanEditSelection READ CanEditSelection)
    Q_PROPERTY(bool CanReplySelection READ CanReplySelection)
    Q_PROPERTY(bool CanRevealViewOnceSelection READ CanRevealViewOnceSelection)
    Q_PROPERTY(bool CanOpenSharedContactSelection READ CanOpenSharedContactSelection)
    Q_PROPERTY(bool CanOpenLinkPreviewSelection READ CanOpenLinkPreviewSelection)
    Q_PROPERTY(bool CanOpenBodyLinkSelection READ CanOpenBodyLinkSelection)
    Q_PROPERTY(bool CanEndPollSelection READ CanEndPollSelection)
    Q_PROPERTY(bool CanOpenAttachmentSelection READ CanOpenAttachmentSelection)
    Q_PROPERTY(bool CanOpenMentionSelection READ CanOpenMentionSelection)
    Q_PROPERTY(bool CanOpenMentionSelection1 READ CanOpenMentionSelection1)
    Q_PROPERTY(bool CanOpenMentionSelection2 READ CanOpenMentionSelection2)
    Q_PROPERTY(bool CanOpenMentionSelection3 READ CanOpenMentionSelection3)
    Q_PROPERTY(bool CanOpenMentionSelection4 READ CanOpenMentionSelection4)
    Q_PROPERTY(bool CanReactSelectionWithFirst READ CanReactSelectionWithFirst)
    Q_PROPERTY(bool CanReactSelectionWithSecond READ CanReactSelectionWithSecond)
    Q_PROPERTY(bool CanReactSelectionWithThird READ CanReactSelectionWithThird)
    Q_PROPERTY(bool CanOpenVoiceSelection READ CanOpenVoiceSelection)
    Q_PROPERTY(bool CanOpenGifSelection READ CanOpenGifSelection)
    Q_PROPERTY(bool CanOpenStickerSelection READ CanOpenStickerSelection)
    Q_PROPERTY(bool CanVoteSelectionOption0 READ CanVoteSelectionOption0)
    Q_PROPERTY(bool CanVoteSelectionOption1 READ CanVoteSelectionOption1)
    Q_PROPERTY(bool CanVoteSelectionOption2 READ CanVoteSelectionOption2)
    Q_PROPERTY(bool CanVoteSelectionOption3 READ CanVoteSelectionOption3)
    Q_PROPERTY(bool CanVoteSelectionOption4 READ CanVoteSelectionOption4)
    Q_PROPERTY(bool CanVoteSelectionOption5 READ CanVoteSelectionOption5)
    Q_PROPERTY(bool CanVoteSelectionOption6 READ CanVoteSelectionOption6)
    Q_PROPERTY(bool CanVoteSelectionOption7 READ CanVoteSelectionOption7)
    Q_PROPERTY(bool CanVoteSelectionOption8 READ CanVoteSelectionOption8)
    Q_PROPERTY(bool CanVoteSelectionOption9 READ CanVoteSelectionOption9)

public:
    ViewModels::MessageItemViewModel *ContextMenuMessage() const { return m_contextMenuMessage.get(); }
    QObject *ContextMenuMessageObject() const { return m_contextMenuMessage.get(); }
    void setContextMenuMessage(MessageRow row);
    bool MessageMenuCanReply() const;
    bool MessageMenuCanForward() const;
    bool MessageMenuCanCopy() const;
    bool MessageMenuCanCopyImage() const;
    bool MessageMenuCanSave() const;
    bool MessageMenuCanShowInFolder() const;
    bool MessageMenuCanEdit() const;
    bool MessageMenuCanDelete() const;
    bool MessageMenuCanDetails() const;
    void InvokeMessageMenu(const std::function<void(MessageRow)> &act);
    void MessageMenuReply();
    void MessageMenuForward();
    void MessageMenuCopy();
    void MessageMenuCopyImage();
    void MessageMenuSave();
    void MessageMenuShowInFolder();
    void MessageMenuEdit();
    void MessageMenuDelete();
    void MessageMenuDetails();
    // The forward picker (timeline/MainViewModel.Forwarding.cpp): every source is sent anew.
    QString ForwardFilter() const { return m_forwardFilter; }
    void setForwardFilter(const QString &value);
    const QList<ForwardTargetRow> &ForwardTargets() const { return m_forwardTargets; }
    ViewModels::ConversationItemViewModel *SelectedForwardTarget() const { return m_selectedForwardTarget.get(); }
    QObject *SelectedForwardTargetObject() const;
    void setSelectedForwardTarget(ForwardTargetRow row);
    bool CanForwardToTarget(int slot) const { return IsForwardPickerOpen() && m_forwardTargets.size() >= slot; }
    bool CanForwardToFirstTarget() const { return CanForwardToTarget(1); }
    bool CanForwardToSecondTarget() const { return CanForwardToTarget(2); }
    bool CanForwardToThirdTarget() const { return CanForwardToTarget(3); }
    bool CanForwardToFourthTarget() const { return CanForwardToTarget(4); }
    bool CanForwardToFifthTarget() const { return CanForwardToTarget(5); }
    bool CanForwardToSixthTarget() const { return CanForwardToTarget(6); }
    bool CanForwardToSeventhTarget() const { return CanForwardToTarget(7); }
    bool CanForwardToEighthTarget() const { return CanForwardToTarget(8); }
    bool CanForwardToNinthTarget() const { return CanForwardToTarget(9); }
    QCoro::Task<void> ForwardSelectionAsync();
    QCoro::Task<void> ForwardSelectionFromMenuAsync();
    QCoro::Task<void> OpenForwardPickerCoreAsync(QList<MessageRow> sources);
    void ApplyForwardFilter();
    QCoro::Task<void> ForwardToAsync(ForwardTargetRow target);
    bool CloseForwardPickerFromMenu();
    // Slot 1 to 9 of the shown chats.
    bool ForwardToTargetFromMenu(int slot);
    // The in-app media player over the chat (timeline/MainViewModel.MediaPlayer.cpp).
    QUELVAN_VM_FIELD(bool, MediaPlayerIsImage, false)
    QUELVAN_VM_FIELD(bool, MediaPlayerIsVideo, false)
    QUELVAN_VM_FIELD(bool, MediaPlayerIsPaused, false)
    QUELVAN_VM_FIELD(QString, MediaPlayerTitle, QString())
    QUELVAN_VM_FIELD(QString, MediaPlayerSenderLabel, QString())
    QUELVAN_VM_FIELD(QString, MediaPlayerUsernameLine, QString())
    QImage MediaPlayerImage() const { return m_mediaPlayerImage; }
    void setMediaPlayerImage(const QImage &value);
    const std::optional<QString> &MediaPlayerPath() const { return m_mediaPlayerPath; }
    bool MediaPlayerLoopVideo() const { return m_mediaPlayerLoopVideo; }
    bool HasMediaPlayerImage() const { return IsMediaPlayerOpen() && MediaPlayerIsImage() && !m_mediaPlayerImage.isNull(); }
    bool CanToggleMediaPlayerPause() const { return IsMediaPlayerOpen() && MediaPlayerIsVideo(); }
    QString MediaPlayerPauseButtonLabel() const
    {
        return MediaPlayerIsPaused() ? QStringLiteral("继续") : QStringLiteral("暂停");
    }
    bool HasMediaPlayerSender() const { return !MediaPlayerSenderLabel().trimmed().isEmpty(); }
    bool HasMediaPlayerUsername() const { return !MediaPlayerUsernameLine().trimmed().isEmpty(); }
    bool HasMediaPlayerNav() const;
    bool CanStepMediaPlayerOlder() const;
    bool CanStepMediaPlayerNewer() const;
    QString MediaPlayerNavLabel() const;
    QStringList MediaPlayerPlaylistIds() const;
    void NotifyMediaPlayerNav();
    void OpenMediaPlayer(const QString &path, bool isImage, bool isVideo, const QString &title,
                         const std::optional<QString> &deletePath, const QString &senderLabel = {},
                         const QString &usernameLine = {}, bool loopVideo = false,
                         const std::optional<QString> &sourceId = std::nullopt, bool fromGallery = false);
    bool CloseMediaPlayerFromMenu();
    bool TryStepMediaPlayer(bool towardNewer);
    bool TryToggleMediaPlayerPause();
    bool TryCopyMediaPlayerUsername();
    std::pair<QString, QString> MediaPlayerSenderFor(const ViewModels::MessageItemViewModel &row) const;
    // A second call with the voice note that plays stops it.
    void ToggleVoice(const QString &path);
    const std::optional<QString> &PlayingVoicePath() const { return m_playingVoicePath; }
    // The media gallery of the chat (timeline/MainViewModel.MediaGallery.cpp): the database's pictures
    // and videos, newest first, then the links of the loaded messages.
    using GalleryRow = ViewModels::GalleryRow;
    Q_PROPERTY(int GalleryTab READ GalleryTab WRITE SelectGalleryTab)
    Q_PROPERTY(bool GalleryNewestFirst READ GalleryNewestFirst WRITE setGalleryNewestFirst)
    Q_PROPERTY(bool HasMediaGalleryItems READ HasMediaGalleryItems)
    Q_PROPERTY(bool HasFilteredMediaItems READ HasFilteredMediaItems)
    Q_PROPERTY(bool IsGalleryMediaTab READ IsGalleryMediaTab)
    Q_PROPERTY(bool IsGalleryAudioTab READ IsGalleryAudioTab)
    Q_PROPERTY(bool IsGalleryLinksTab READ IsGalleryLinksTab)
    Q_PROPERTY(bool IsGalleryFilesTab READ IsGalleryFilesTab)
    Q_PROPERTY(bool CanOpenFirstGalleryItem READ CanOpenFirstGalleryItem)
    Q_PROPERTY(bool CanOpenSecondGalleryItem READ CanOpenSecondGalleryItem)
    Q_PROPERTY(bool CanOpenThirdGalleryItem READ CanOpenThirdGalleryItem)
    Q_PROPERTY(bool CanOpenFourthGalleryItem READ CanOpenFourthGalleryItem)
    Q_PROPERTY(bool CanOpenFifthGalleryItem READ CanOpenFifthGalleryItem)
    Q_PROPERTY(bool CanOpenSixthGalleryItem READ CanOpenSixthGalleryItem)
    Q_PROPERTY(bool CanOpenSeventhGalleryItem READ CanOpenSeventhGalleryItem)
    Q_PROPERTY(bool CanOpenEighthGalleryItem READ CanOpenEighthGalleryItem)
    Q_PROPERTY(bool CanOpenNinthGalleryItem READ CanOpenNinthGalleryItem)
    int GalleryTab() const { return m_galleryTab; }
    bool GalleryNewestFirst() const { return m_galleryNewestFirst; }
    void setGalleryNewestFirst(const bool &value);
    const QList<GalleryRow> &MediaItems() const { return m_mediaItems; }
    const QList<GalleryRow> &FilteredMediaItems() const { return m_filteredMediaItems; }
    bool HasMediaGalleryItems() const { return !m_mediaItems.isEmpty(); }
    bool HasFilteredMediaItems() const { return !m_filteredMediaItems.isEmpty(); }
    bool IsGalleryMediaTab() const { return m_galleryTab == 0; }
    bool IsGalleryAudioTab() const { return m_galleryTab == 1; }
    bool IsGalleryLinksTab() const { return m_galleryTab == 2; }
    bool IsGalleryFilesTab() const { return m_galleryTab == 3; }
    // The slot-th item (1 to 9) among the gallery's openable ones, in stored order.
    GalleryRow OpenableGalleryItem(int slot) const;
    bool CanOpenGalleryItem(int slot) const { return OpenableGalleryItem(slot) != nullptr; }
    bool CanOpenFirstGalleryItem() const { return CanOpenGalleryItem(1); }
    bool CanOpenSecondGalleryItem() const { return CanOpenGalleryItem(2); }
    bool CanOpenThirdGalleryItem() const { return CanOpenGalleryItem(3); }
    bool CanOpenFourthGalleryItem() const { return CanOpenGalleryItem(4); }
    bool CanOpenFifthGalleryItem() const { return CanOpenGalleryItem(5); }
    bool CanOpenSixthGalleryItem() const { return CanOpenGalleryItem(6); }
    bool CanOpenSeventhGalleryItem() const { return CanOpenGalleryItem(7); }
    bool CanOpenEighthGalleryItem() const { return CanOpenGalleryItem(8); }
    bool CanOpenNinthGalleryItem() const { return CanOpenGalleryItem(9); }
    void SelectGalleryTab(const int &tab);
    void ToggleGallerySort();
    void RebuildGallery();
    bool CloseMediaGalleryFromMenu();
    bool OpenGalleryItemFromMenu(int slot);
    void OpenGalleryMedia(ViewModels::MediaGalleryItemViewModel *item);
    void ApplyMediaSenderLines(ViewModels::MediaGalleryItemViewModel &item,
                               const Core::Models::AttachmentInfo &attachment);
    // The copy actions of list rows: each copies the row's username line when it has one.
    std::shared_ptr<ViewModels::ContactItemViewModel>
    BindCopyUsername(std::shared_ptr<ViewModels::ContactItemViewModel> row);
    std::shared_ptr<ViewModels::GroupMemberItemViewModel>
    BindCopyUsername(std::shared_ptr<ViewModels::GroupMemberItemViewModel> row);
    std::shared_ptr<ViewModels::ConversationItemViewModel>
    BindCopyUsername(std::shared_ptr<ViewModels::ConversationItemViewModel> row);
    void CopyUsernameLine(const std::optional<QString> &line);
    // The details overlay (timeline/MainViewModel.MessageDetails.cpp).
    void ShowMessageDetails(MessageRow row);
    MessageRow ResolveDetailsMessage() const;
    bool OpenMessageDetailsFromMenu();
    bool TryOpenMessageDetails();
    bool CloseMessageDetailsFromMenu();
    void CopyMessageDetails();
    bool TryCopyMessageDetailsPeerUsername();
    void ApplyMessageDetailsPeerUsername(const ViewModels::MessageItemViewModel &row);
    QString MessageDetailsPeerUsername() const { return m_messageDetailsPeerUsername; }
    void setMessageDetailsPeerUsername(const QString &value);
    bool HasMessageDetailsPeerUsername() const { return !m_messageDetailsPeerUsername.trimmed().isEmpty(); }
    bool CanShowMessageDetails() const;
    void CopyImage(MessageRow row);
    void ShowAttachmentInFolder(MessageRow row);
    void SaveFile(const QString &localPath, const QString &fileName);
    bool CanUseMessageActionKeys() const;
    MessageRow ResolveShortcutMessage(const std::function<bool(const ViewModels::MessageItemViewModel &)> &can) const;
    bool TryReplyShortcut();
    bool TryForwardShortcut();
    bool TryDeleteShortcut();
    bool TryOpenMessageContextMenuShortcut();
    bool TrySaveAttachmentShortcut();
    // The save dialog and the file manager the actions use; each left empty keeps the system's own.
    using MessageActionsPlatform = ViewModels::MessageActionsPlatform;
    void SetMessageActionsPlatform(MessageActionsPlatform platform) { m_messageActionsPlatform = std::move(platform); }

    // Selection mode: the ticked ids (ignoring case) and what the bar and the menus may do with them.
    int SelectedMessageCount() const { return int(m_selectedMessageIds.size()); }
    QString SelectedMessageCountLabel() const;
    bool ShowMessageSelectionBar() const;
    bool CanForwardSelection() const;
    bool CanDeleteSelection() const;
    bool CanCopySelection() const;
    bool CanSaveSelection() const;
    bool CanEditSelection() const;
    bool CanReplySelection() const;
    bool CanRevealViewOnceSelection() const;
    bool CanOpenSharedContactSelection() const;
    bool CanOpenLinkPreviewSelection() const;
    bool CanOpenBodyLinkSelection() const;
    bool CanEndPollSelection() const;
    bool CanOpenAttachmentSelection() const;
    bool CanOpenMentionSelection() const;
    bool CanOpenMentionSelection1() const;
    bool CanOpenMentionSelection2() const;
    bool CanOpenMentionSelection3() const;
    bool CanOpenMentionSelection4() const;
    bool CanReactSelectionWithFirst() const;
    bool CanReactSelectionWithSecond() const;
    bool CanReactSelectionWithThird() const;
    bool CanOpenVoiceSelection() const;
    bool CanOpenGifSelection() const;
    bool CanOpenStickerSelection() const;
    bool CanVoteSelectionOption0() const;
    bool CanVoteSelectionOption1() const;
    bool CanVoteSelectionOption2() const;
    bool CanVoteSelectionOption3() const;
    bool CanVoteSelectionOption4() const;
    bool CanVoteSelectionOption5() const;
    bool CanVoteSelectionOption6() const;
    bool CanVoteSelectionOption7() const;
    bool CanVoteSelectionOption8() const;
    bool CanVoteSelectionOption9() const;
    bool CancelMessageSelectionFromMenu();
    QCoro::Task<void> DeleteSelectionAsync();
    QCoro::Task<void> DeleteSelectionFromMenuAsync();
    bool CopySelectionFromMenu();
    bool SaveSelectionFromMenu();
    bool OpenViewOnceSelectionFromMenu();
    bool OpenSharedContactSelectionFromMenu();
    bool OpenLinkPreviewSelectionFromMenu();
    bool OpenBodyLinkSelectionFromMenu();
    bool EndPollSelectionFromMenu();
    bool OpenAttachmentSelectionFromMenu();
    bool OpenVoiceSelectionFromMenu();
    bool OpenGifSelectionFromMenu();
    bool OpenStickerSelectionFromMenu();
    // Mention chip 0 to 4, reaction 1 to 3, poll option 0 to 9.
    bool OpenMentionSelectionFromMenu(int index = 0);
    bool ReactSelectionFromMenu(int which);
    bool ReactSelectionWithFirstFromMenu() { return ReactSelectionFromMenu(1); }
    bool ReactSelectionWithSecondFromMenu() { return ReactSelectionFromMenu(2); }
    bool ReactSelectionWithThirdFromMenu() { return ReactSelectionFromMenu(3); }
    bool VoteSelectionOptionFromMenu(int option);
    // The selection gates' names in the order their notices go out.
    static const QList<const char *> &SelectionGateNames();

private:
    void initializeMessageActionCommands();
    void closeChatMenus();
    void closeMessageMenu();
    MessageRow firstSelected(const std::function<bool(const ViewModels::MessageItemViewModel &)> &can) const;
    bool anySelected(const std::function<bool(const ViewModels::MessageItemViewModel &)> &can) const
    {
        return firstSelected(can) != nullptr;
    }
    MessageRow m_contextMenuMessage;
    int mediaPlayerStepIndex() const;
    QImage m_mediaPlayerImage;
    std::optional<QString> m_mediaPlayerPath;
    std::optional<QString> m_mediaPlayerDeletePath;
    QStringList m_shellOpenedCopies; // temporary copies handed to the shell, deleted when the player next closes
    std::optional<QString> m_mediaPlayerSourceId;
    bool m_mediaPlayerFromGallery = false;
    int m_galleryTab = 0;
    bool m_galleryNewestFirst = true;
    QList<GalleryRow> m_mediaItems;
    QList<GalleryRow> m_filteredMediaItems;
    void announceGalleryItems();
    // Counts the gallery's opens and closes: a listing answers only the newest open, and not after a close.
    quint64 m_galleryLoad = 0;
    std::optional<QString> m_playingVoicePath;
    bool m_mediaPlayerLoopVideo = false;
    QList<MessageRow> m_forwardSources;
    QList<ForwardTargetRow> m_allForwardTargets;
    QList<ForwardTargetRow> m_forwardTargets;
    ForwardTargetRow m_selectedForwardTarget;
    QString m_forwardFilter;
    QString m_messageDetailsPeerUsername;
    MessageActionsPlatform m_messageActionsPlatform;

public:
    // ---- Conversation list, selection and chat header, global search, navigation (chats/) -----
    // Rows are rebuilt as new collections on every reload; code that remembers a chat keeps its Id.
    Q_PROPERTY(QString ConversationFilter READ ConversationFilter WRITE setConversationFilter)
    Q_PROPERTY(bool ShowArchivedChats READ ShowArchivedChats WRITE setShowArchivedChats)
    Q_PROPERTY(bool HasConversationFilter READ HasConversationFilter)
    Q_PROPERTY(bool HasEmptyConversationFilter READ HasEmptyConversationFilter)
    Q_PROPERTY(bool HasSelectedConversation READ HasSelectedConversation)
    Q_PROPERTY(QString SelectedConversationTitle READ SelectedConversationTitle)
    Q_PROPERTY(QString SelectedConversationInitial READ SelectedConversationInitial)
    Q_PROPERTY(bool SelectedConversationHasAvatar READ SelectedConversationHasAvatar)
    Q_PROPERTY(QImage SelectedConversationAvatar READ SelectedConversationAvatar)
    Q_PROPERTY(QString SelectedConversationSubtitle READ SelectedConversationSubtitle)
    Q_PROPERTY(bool HasConversationSubtitle READ HasConversationSubtitle)
    Q_PROPERTY(bool IsPeerTyping READ IsPeerTyping)
    Q_PROPERTY(QString PeerTypingUsernameLine READ PeerTypingUsernameLine)
    Q_PROPERTY(bool HasPeerTypingUsername READ HasPeerTypingUsername)
    Q_PROPERTY(bool IsNoteToSelf READ IsNoteToSelf)
    Q_PROPERTY(bool IsSelectedConversationGroup READ IsSelectedConversationGroup)
    Q_PROPERTY(bool IsSelectedConversationDirect READ IsSelectedConversationDirect)
    Q_PROPERTY(bool CanHideStory READ CanHideStory)
    Q_PROPERTY(QString HideStoryMenuLabel READ HideStoryMenuLabel)
    Q_PROPERTY(bool HasGlobalSearchHits READ HasGlobalSearchHits)
    Q_PROPERTY(QString ChatSearchQuery READ ChatSearchQuery WRITE setChatSearchQuery)

public:
    using ConversationRow = ViewModels::ConversationRow;

    const QList<ConversationRow> &Conversations() const { return m_conversations; }
    const QList<ConversationRow> &FilteredConversations() const { return m_filteredConversations; }
    const QList<SearchHit> &GlobalSearchHits() const { return m_globalSearchHits; }
    // The selected chat as a row of the list, or null.
    ViewModels::ConversationItemViewModel *SelectedRow() const;
    QUELVAN_VM_FIELD(QString, ConversationFilter, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, ShowArchivedChats, false)
    QUELVAN_VM_FIELD(QString, ChatSearchQuery, QStringLiteral(""))
    bool HasConversationFilter() const { return !ConversationFilter().trimmed().isEmpty(); }
    bool HasEmptyConversationFilter() const { return !HasConversationFilter(); }
    QCoro::Task<bool> RefreshConversationsFromMenuAsync();
    void ApplyConversationFilter();
    void RestoreConversationSelection(const std::optional<QString> &conversationId);
    void QueueConversationAvatars();
    ConversationRow WrapConversation(const Core::Models::Conversation &model);
    void OnConversationAvatarLoaded(ViewModels::ConversationItemViewModel *row);
    void OpenConversationListMenu(ViewModels::ConversationItemViewModel *row);
    // The chat the chat actions act on: the list menu's row while that menu is open, else the open chat.
    ConversationRow chatActionRow() const;
    // Puts a draft into the rows of that chat; unchanged when the row already held it.
    using RememberedDraft = ViewModels::RememberedDraft;
    RememberedDraft RememberDraft(const QString &conversationId, const QString &draft,
                                  const QList<Core::Models::MessageTextStyle> &styles);

    // Chat header.
    bool HasSelectedConversation() const { return SelectedConversation() != nullptr; }
    QString SelectedConversationTitle() const;
    QString SelectedConversationInitial() const;
    bool SelectedConversationHasAvatar() const;
    QImage SelectedConversationAvatar() const;
    QString SelectedConversationSubtitle() const;
    bool HasConversationSubtitle() const { return !SelectedConversationSubtitle().trimmed().isEmpty(); }
    bool IsPeerTyping() const;
    QString PeerTypingUsernameLine() const;
    bool HasPeerTypingUsername() const { return !PeerTypingUsernameLine().trimmed().isEmpty(); }
    bool IsNoteToSelf() const;
    bool IsSelectedConversationGroup() const;
    bool IsSelectedConversationDirect() const;
    bool CanHideStory() const;
    QString HideStoryMenuLabel() const;
    QString FormatPeerTypingSubtitle() const;
    std::optional<QString> TypingPeerServiceId() const;
    static bool LooksLikeBareServiceId(const QString &name, const QString &serviceId);
    QCoro::Task<void> ToggleHideChatAsync();
    QCoro::Task<void> ToggleBlockChatAsync();
    QCoro::Task<void> ToggleHideStoryAsync();

    // Global search over the messages of every chat.
    GlobalSearchHitViewModel *SelectedGlobalSearchHit() const { return m_selectedGlobalSearchHit; }
    void setSelectedGlobalSearchHit(ViewModels::GlobalSearchHitViewModel *hit);
    bool HasGlobalSearchHits() const { return CanOpenGlobalSearchHit(0); }
    // Whether the search text is not blank and there is a hit at that index.
    bool CanOpenGlobalSearchHit(int index) const;
    QCoro::Task<void> RefreshGlobalSearchAsync(bool immediate = false);
    QCoro::Task<void> RefreshGlobalSearchFromMenuAsync();
    void ReplaceGlobalSearchHits(QList<SearchHit> hits);
    bool OpenGlobalSearch();
    QCoro::Task<void> OpenGlobalSearchHitAsync(SearchHit hit);
    // The first to ninth hit (index 0 to 8).
    QCoro::Task<bool> OpenGlobalSearchHitFromMenuAsync(int index);
    // The chats whose messages the last search found.
    bool HasMessageMatch(const QString &conversationId) const;

    // Navigation.
    std::optional<QString> PendingNotificationConversationId;
    bool SelectAdjacentConversation(int delta, bool unreadOnly = false);
    bool TryJumpToConversation(int zeroBasedIndex);
    bool SelectNextConversationFromMenu();
    bool SelectPreviousConversationFromMenu();
    bool SelectNextUnreadConversationFromMenu();
    bool SelectPreviousUnreadConversationFromMenu();
    // The first to ninth row (index 0 to 8).
    bool JumpToConversationFromMenu(int index);
    bool JumpToNinthConversationFromMenu() { return JumpToConversationFromMenu(8); }
    bool CopyConversationTitleFromMenu();
    bool CopyConversationSubtitleFromMenu();
    bool TryCloseSelectedConversation();
    bool TryMarkSelectedUnread();
    QCoro::Task<void> OpenConversationFromNotificationAsync(QString conversationId);

    // What the selection starts of the chat's timeline, composer, members, actions and calls; the
    // least each does here is nothing (and the texts: "你" for the own id, else the id's first 8
    // characters; the peer's username from the row, no number).
    virtual void NotifyExpireMenuLabels();
    virtual QCoro::Task<void> UnhideConversationIfNeededAsync(QString conversationId);
    virtual QCoro::Task<void> MarkConversationCallHistoryReadAsync(QString conversationId);
    virtual QCoro::Task<void> MarkChatUnreadAsync();
    virtual QString FormatQuoteAuthorName(const std::optional<QString> &serviceId) const;
    virtual std::optional<QString> LookupPeerNumber() const;
    virtual std::optional<QString> LookupPeerUsername() const;
    virtual std::optional<QString> LookupQuoteAuthorUsername(const std::optional<QString> &serviceId) const;

private:
    void initializeChatCommands();
    void onSelectedConversationChanged(QObject *value);
    ConversationRow findRow(const QList<ConversationRow> &rows, const QString &id) const;
    void selectRow(const ConversationRow &row);
    void clearSelection();
    bool matchesFilter(const ViewModels::ConversationItemViewModel &row, const QString &q) const;
    void pumpAvatars(quint64 generation);
    bool canNavigate() const;
    void closeListMenus();
    QCoro::Task<void> searchAsync(QString query, bool immediate, std::shared_ptr<std::stop_source> cts,
                                  quint64 generation);
    QList<ConversationRow> m_conversations;
    QList<ConversationRow> m_filteredConversations;
    QList<SearchHit> m_globalSearchHits;
    // Keeps the selected row alive while a reload replaces the lists.
    ConversationRow m_selectedHold;
    // The row the chat list's menu was opened on (it does not open that chat).
    ConversationRow m_listMenuRow;
    SearchHit m_selectedGlobalSearchHitHold;
    ViewModels::GlobalSearchHitViewModel *m_selectedGlobalSearchHit = nullptr;
    QSet<QString> m_messageMatchConversationIds; // case-folded
    std::shared_ptr<std::stop_source> m_globalSearchCts;
    quint64 m_globalSearchGeneration = 0;
    quint64 m_avatarGeneration = 0;
    QList<ConversationRow> m_avatarQueue;
    std::optional<QString> m_lastConversationId;
    std::optional<QString> m_lastConversationServiceId;
    bool m_clearingAutoOpen = false;
    // The in-chat search was opened for the chat about to be selected, and stays open for it.
    bool m_chatSearchForNextChat = false;
    // The chat whose send runs while m_isSending.
    QString m_sendingConversationId;
    // Reloads of the list numbered in the order they asked, and the newest whose answer is shown:
    // an older answer that comes after it is dropped.
    quint64 m_conversationListsAsked = 0;
    quint64 m_conversationListShown = 0;

public:
    // ---- Chat management: in-chat search, chat menu and settings, timer, actions, requests (chats/) --
    Q_PROPERTY(bool HasChatSearch READ HasChatSearch)
    Q_PROPERTY(bool HasChatSearchHits READ HasChatSearchHits)
    Q_PROPERTY(bool CanStepChatSearch READ CanStepChatSearch)
    Q_PROPERTY(QString ChatSearchHitLabel READ ChatSearchHitLabel)
    Q_PROPERTY(bool CanJumpToQuoteSelection READ CanJumpToQuoteSelection)
    Q_PROPERTY(bool IsMuteDurationMenuOpen READ IsMuteDurationMenuOpen WRITE setIsMuteDurationMenuOpen)
    Q_PROPERTY(bool IsExpireDurationMenuOpen READ IsExpireDurationMenuOpen WRITE setIsExpireDurationMenuOpen)
    Q_PROPERTY(bool IsCustomExpireEntryOpen READ IsCustomExpireEntryOpen WRITE setIsCustomExpireEntryOpen)
    Q_PROPERTY(bool IsChatHeaderSubmenuOpen READ IsChatHeaderSubmenuOpen)
    Q_PROPERTY(bool IsChatSettingsExpireOpen READ IsChatSettingsExpireOpen WRITE setIsChatSettingsExpireOpen)
    Q_PROPERTY(bool IsChatNicknameEditorOpen READ IsChatNicknameEditorOpen WRITE setIsChatNicknameEditorOpen)
    Q_PROPERTY(QString ChatNickname READ ChatNickname WRITE setChatNickname)
    Q_PROPERTY(QString ChatNote READ ChatNote WRITE setChatNote)
    Q_PROPERTY(QString ChatPeerAbout READ ChatPeerAbout WRITE setChatPeerAbout)
    Q_PROPERTY(QString ChatPeerUsername READ ChatPeerUsername WRITE setChatPeerUsername)
    Q_PROPERTY(bool HasChatPeerAbout READ HasChatPeerAbout)
    Q_PROPERTY(bool HasChatPeerUsername READ HasChatPeerUsername)
    Q_PROPERTY(QString ChatPeerNumber READ ChatPeerNumber)
    Q_PROPERTY(bool HasChatPeerNumber READ HasChatPeerNumber)
    Q_PROPERTY(QString PinChatMenuLabel READ PinChatMenuLabel)
    Q_PROPERTY(QString ArchiveChatMenuLabel READ ArchiveChatMenuLabel)
    Q_PROPERTY(QString MuteChatMenuLabel READ MuteChatMenuLabel)
    Q_PROPERTY(QString ChatSettingsMuteLabel READ ChatSettingsMuteLabel)
    Q_PROPERTY(bool IsSelectedConversationMuted READ IsSelectedConversationMuted)
    Q_PROPERTY(QString DontNotifyMentionsMenuLabel READ DontNotifyMentionsMenuLabel)
    Q_PROPERTY(QString BlockChatMenuLabel READ BlockChatMenuLabel)
    Q_PROPERTY(QString HideChatMenuLabel READ HideChatMenuLabel)
    Q_PROPERTY(QString ArchivedListLabel READ ArchivedListLabel)
    Q_PROPERTY(QString ChatSettingsTitle READ ChatSettingsTitle)
    Q_PROPERTY(bool CanEditContactNickname READ CanEditContactNickname)
    Q_PROPERTY(bool CanHideConversation READ CanHideConversation)
    Q_PROPERTY(QString CustomExpireText READ CustomExpireText WRITE setCustomExpireText)
    Q_PROPERTY(QString ExpireOffMenuLabel READ ExpireOffMenuLabel)
    Q_PROPERTY(QString Expire30SecondMenuLabel READ Expire30SecondMenuLabel)
    Q_PROPERTY(QString Expire5MinuteMenuLabel READ Expire5MinuteMenuLabel)
    Q_PROPERTY(QString Expire1HourMenuLabel READ Expire1HourMenuLabel)
    Q_PROPERTY(QString Expire8HourMenuLabel READ Expire8HourMenuLabel)
    Q_PROPERTY(QString Expire1DayMenuLabel READ Expire1DayMenuLabel)
    Q_PROPERTY(QString Expire1WeekMenuLabel READ Expire1WeekMenuLabel)
    Q_PROPERTY(QString Expire4WeekMenuLabel READ Expire4WeekMenuLabel)
    Q_PROPERTY(QString ExpireTimerMenuLabel READ ExpireTimerMenuLabel)
    Q_PROPERTY(QString ChatSettingsExpireValue READ ChatSettingsExpireValue)
    Q_PROPERTY(bool IsSelectedConversationMessageRequest READ IsSelectedConversationMessageRequest)
    Q_PROPERTY(bool HasMessageRequestPeerUsername READ HasMessageRequestPeerUsername)
    Q_PROPERTY(QString MessageRequestPeerUsername READ MessageRequestPeerUsername)
    Q_PROPERTY(bool HasBlockedConversations READ HasBlockedConversations)
    Q_PROPERTY(bool HasEmptyBlockedList READ HasEmptyBlockedList)

public:
    // In-chat search: while the text is not blank the timeline holds its hits.
    bool HasChatSearch() const;
    bool HasChatSearchHits() const { return HasChatSearch() && !ChatSearchQuery().trimmed().isEmpty(); }
    bool CanStepChatSearch() const { return HasChatSearchHits() && !m_messages->isEmpty(); }
    QString ChatSearchHitLabel() const;
    bool CanJumpToQuoteSelection() const;
    void ToggleChatSearch();
    bool OpenChatSearch();
    bool CloseChatSearchFromMenu();
    // Closing always ends on the newest page of the chat.
    void CloseChatSearchCore();
    bool TryStepChatSearch(bool towardNewer);
    // Navigation from messages (JumpToQuotedMessage and OpenChatFromMentionAsync, the rows'
    // requests, are declared with the timeline): the quoted message only among the loaded rows, a
    // call link's peek (and join).
    bool JumpToQuotedSelectionFromMenu();
    void JumpToQuotedMessageCore(ViewModels::MessageItemViewModel *row);
    QCoro::Task<void> PeekOpenedCallLinkAsync(QString url);

    // The chat menu, the header features and the chat settings panel.
    QUELVAN_VM_FIELD(bool, IsMuteDurationMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsExpireDurationMenuOpen, false)
    QUELVAN_VM_FIELD(bool, IsCustomExpireEntryOpen, false)
    QUELVAN_VM_FIELD(bool, IsChatSettingsExpireOpen, false)
    QUELVAN_VM_FIELD(bool, IsChatNicknameEditorOpen, false)
    QUELVAN_VM_FIELD(QString, ChatNickname, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, ChatNote, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, ChatPeerAbout, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, ChatPeerUsername, QStringLiteral(""))
    bool IsChatHeaderSubmenuOpen() const { return IsMuteDurationMenuOpen() || IsExpireDurationMenuOpen(); }
    bool HasChatPeerAbout() const { return !ChatPeerAbout().trimmed().isEmpty(); }
    bool HasChatPeerUsername() const { return !ChatPeerUsername().trimmed().isEmpty(); }
    QString ChatPeerNumber() const;
    bool HasChatPeerNumber() const { return !ChatPeerNumber().trimmed().isEmpty(); }
    QString PinChatMenuLabel() const;
    QString ArchiveChatMenuLabel() const;
    QString MuteChatMenuLabel() const;
    QString ChatSettingsMuteLabel() const;
    bool IsSelectedConversationMuted() const;
    QString DontNotifyMentionsMenuLabel() const;
    QString BlockChatMenuLabel() const;
    QString HideChatMenuLabel() const;
    QString ArchivedListLabel() const;
    QString ChatSettingsTitle() const;
    bool CanEditContactNickname() const;
    bool CanHideConversation() const { return CanEditContactNickname(); }
    void ToggleChatMenu();
    bool OpenChatMenu();
    // A null feature reads "该功能".
    void ChatHeaderStub(const QString &feature);
    void OpenChatSettings();
    bool TryOpenChatSettings();
    bool CloseChatSettingsFromMenu();
    QCoro::Task<void> LoadChatNicknameAsync();
    QCoro::Task<bool> LoadChatNicknameFromMenuAsync();
    QCoro::Task<void> SaveContactNicknameAsync();
    QCoro::Task<void> SaveContactNicknameFromMenuAsync();
    QCoro::Task<bool> CopyChatPeerAboutFromMenuAsync();
    QCoro::Task<bool> CopyContactNicknameFromMenuAsync();
    QCoro::Task<bool> CopyContactNoteFromMenuAsync();
    bool TryCopyChatPeerNumber();
    bool TryCopyChatPeerAbout();
    bool TryCopyChatPeerUsername();
    bool TryCopyConversationPhone();
    // What the header features open elsewhere: the media gallery, message selection and a
    // direct call. The safety number's opener is virtual for the same reason.
    virtual QCoro::Task<void> OpenMediaGalleryAsync();
    virtual void EnterMessageSelection();
    virtual QCoro::Task<void> StartDirectCallAsync(bool video);

    // The disappearing-message timer of the chat, or of new chats while the default picker is open.
    QUELVAN_VM_FIELD(QString, CustomExpireText, QStringLiteral(""))
    static QString ExpireChoiceLabel(int seconds, const QString &text, int selectedSeconds);
    QString ExpireOffMenuLabel() const { return expireChoice(0, QStringLiteral("关")); }
    QString Expire30SecondMenuLabel() const { return expireChoice(30, QStringLiteral("30 秒")); }
    QString Expire5MinuteMenuLabel() const { return expireChoice(300, QStringLiteral("5 分钟")); }
    QString Expire1HourMenuLabel() const { return expireChoice(3600, QStringLiteral("1 小时")); }
    QString Expire8HourMenuLabel() const { return expireChoice(28800, QStringLiteral("8 小时")); }
    QString Expire1DayMenuLabel() const { return expireChoice(86400, QStringLiteral("1 天")); }
    QString Expire1WeekMenuLabel() const { return expireChoice(604800, QStringLiteral("1 周")); }
    QString Expire4WeekMenuLabel() const { return expireChoice(2419200, QStringLiteral("4 周")); }
    QString ExpireTimerMenuLabel() const;
    QString ChatSettingsExpireValue() const;
    bool IsDefaultExpirePicker() const { return m_expirePickerForDefault; }
    void OpenDefaultExpirePicker();
    bool CloseExpirePickerFromMenu();
    void ShowExpireDurations();
    void ShowCustomExpireEntry();
    QCoro::Task<void> ApplyCustomExpireAsync();
    QCoro::Task<void> SetExpireTimerAsync(QString secondsText);
    QCoro::Task<void> SetExpireOffFromMenuAsync();
    QCoro::Task<void> SetExpire30SecondsFromMenuAsync();
    QCoro::Task<void> SetExpire5MinutesFromMenuAsync();
    QCoro::Task<void> SetExpire1HourFromMenuAsync();
    QCoro::Task<void> SetExpire1DayFromMenuAsync();
    QCoro::Task<void> SetExpire1WeekFromMenuAsync();

    // Chat actions on the selected chat. Mutes are stored as an end time in Unix ms (0: none).
    QCoro::Task<void> MuteForAsync(qint64 durationMs);
    QCoro::Task<void> MuteForOneHourAsync();
    QCoro::Task<void> MuteForEightHoursAsync();
    QCoro::Task<void> MuteForOneDayAsync();
    QCoro::Task<void> MuteForOneWeekAsync();
    QCoro::Task<void> MuteForeverAsync();
    QCoro::Task<void> ToggleMuteChatAsync();
    bool TryMuteSelectedConversation();
    void ShowMuteDurations();
    QCoro::Task<void> TogglePinChatAsync();
    QCoro::Task<void> ToggleArchiveChatAsync();
    QCoro::Task<void> ToggleDontNotifyMentionsAsync();
    bool TryArchiveSelectedConversation();
    bool TryToggleDontNotifyMentions();
    QCoro::Task<void> DeleteChatAsync();
    QCoro::Task<void> ClearChatMessagesAsync();
    QCoro::Task<bool> ClearChatMessagesFromMenuAsync();
    void ToggleArchivedList();
    bool OpenArchivedChats();
    bool CloseArchivedChatsFromMenu();

    // Message requests and the blocked list of the privacy settings.
    bool IsSelectedConversationMessageRequest() const;
    bool HasMessageRequestPeerUsername() const;
    QString MessageRequestPeerUsername() const;
    const QList<ConversationRow> &BlockedConversations() const { return m_blockedConversations; }
    bool HasBlockedConversations() const { return !m_allBlockedConversations.isEmpty(); }
    bool HasEmptyBlockedList() const { return m_allBlockedConversations.isEmpty(); }
    QCoro::Task<void> AcceptMessageRequestAsync();
    QCoro::Task<void> BlockMessageRequestAsync();
    QCoro::Task<bool> AcceptMessageRequestFromMenuAsync();
    QCoro::Task<bool> BlockMessageRequestFromMenuAsync();
    QCoro::Task<void> UnblockConversationAsync(ConversationRow conv);
    QCoro::Task<bool> RefreshBlockedConversationsFromMenuAsync();

private:
    void initializeChatManagementCommands();
    QString expireChoice(int seconds, const QString &text) const;
    // The timeline emptied by a delete, a clear or a block (the dropped rows retired first).
    void emptyTimeline();
    // A chat action's common end: the facade call, the list reloaded keeping `prefer`, the outcome.
    QCoro::Task<void> runChatActionAsync(std::function<QCoro::Task<void>()> call, std::optional<QString> prefer,
                                         QString failurePrefix, QString done);
    QList<ConversationRow> m_allBlockedConversations;
    QList<ConversationRow> m_blockedConversations;

    // ---- Stories: list, viewer, composer and list editor, replies, viewers and details (stories/) ----
    // Rows are rebuilt as new collections on every reload; a story is known by author and timestamp.
    Q_PROPERTY(QString StoriesFilter READ StoriesFilter WRITE setStoriesFilter)
    Q_PROPERTY(bool CanUseStories READ CanUseStories)
    Q_PROPERTY(bool ShowStoriesDisabled READ StoriesDisabled)
    Q_PROPERTY(bool HasEmptyStoriesFilter READ HasEmptyStoriesFilter)
    Q_PROPERTY(bool HasStories READ HasStories)
    Q_PROPERTY(bool HasNoStories READ HasNoStories)
    Q_PROPERTY(bool HasFilteredStories READ HasFilteredStories)
    Q_PROPERTY(bool HasNoFilteredStories READ HasNoFilteredStories)
    Q_PROPERTY(QObject *SelectedStory READ SelectedStoryObject)
    Q_PROPERTY(bool HasSelectedStory READ HasSelectedStory)
    Q_PROPERTY(bool ShowStoryViewerEmpty READ ShowStoryViewerEmpty)
    Q_PROPERTY(QString StoryViewerText READ StoryViewerText)
    Q_PROPERTY(bool HasStoryViewerText READ HasStoryViewerText)
    Q_PROPERTY(QString StoryViewerBackground READ StoryViewerBackground)
    Q_PROPERTY(QString StoryViewerForeground READ StoryViewerForeground)
    Q_PROPERTY(QString StoryViewerTextChip READ StoryViewerTextChip)
    Q_PROPERTY(QString StoryViewerFontFamily READ StoryViewerFontFamily)
    Q_PROPERTY(bool StoryViewerIsBold READ StoryViewerIsBold)
    Q_PROPERTY(QString StoryViewerPreviewUrl READ StoryViewerPreviewUrl)
    Q_PROPERTY(QString StoryViewerPreviewTitle READ StoryViewerPreviewTitle)
    Q_PROPERTY(QString StoryViewerPreviewDescription READ StoryViewerPreviewDescription)
    Q_PROPERTY(QImage StoryViewerPreviewImage READ StoryViewerPreviewImage)
    Q_PROPERTY(bool HasStoryViewerPreview READ HasStoryViewerPreview)
    Q_PROPERTY(bool HasStoryViewerPreviewDescription READ HasStoryViewerPreviewDescription)
    Q_PROPERTY(bool HasStoryViewerPreviewImage READ HasStoryViewerPreviewImage)
    Q_PROPERTY(bool HasStoryViewerCanvas READ HasStoryViewerCanvas)
    Q_PROPERTY(QString StoryCaptionDisplay READ StoryCaptionDisplay)
    Q_PROPERTY(bool HasStoryCaption READ HasStoryCaption)
    Q_PROPERTY(bool HasStoryCaptionReadMore READ HasStoryCaptionReadMore)
    Q_PROPERTY(bool HasStoryPlayback READ HasStoryPlayback)
    Q_PROPERTY(double StoryPlaybackProgress READ StoryPlaybackProgress)
    Q_PROPERTY(QString StoryPlaybackFillWidth READ StoryPlaybackFillWidth)
    Q_PROPERTY(bool IsStoryPlaybackPaused READ IsStoryPlaybackPaused)
    Q_PROPERTY(QString StoryPlaybackPauseLabel READ StoryPlaybackPauseLabel)
    Q_PROPERTY(bool CanHideSelectedStory READ CanHideSelectedStory)
    Q_PROPERTY(bool CanOpenStoryChat READ CanOpenStoryChat)
    Q_PROPERTY(bool HasSelectedOutgoingStory READ HasSelectedOutgoingStory)
    Q_PROPERTY(bool CanDeleteStory READ CanDeleteStory)
    Q_PROPERTY(bool CanShowStoryDetails READ CanShowStoryDetails)
    Q_PROPERTY(bool IsDeletingStory READ IsDeletingStory)
    Q_PROPERTY(bool IsStoryComposerOpen READ IsStoryComposerOpen)
    Q_PROPERTY(bool IsStoryListEditorOpen READ IsStoryListEditorOpen)
    Q_PROPERTY(QString StoryComposerText READ StoryComposerText WRITE setStoryComposerText)
    Q_PROPERTY(QString StoryComposerTextStyleLabel READ StoryComposerTextStyleLabel)
    Q_PROPERTY(QString StoryComposerFontFamily READ StoryComposerFontFamily)
    Q_PROPERTY(bool StoryComposerIsBold READ StoryComposerIsBold)
    Q_PROPERTY(QString StoryComposerBackgroundLabel READ StoryComposerBackgroundLabel)
    Q_PROPERTY(QString StoryComposerBackgroundBrush READ StoryComposerBackgroundBrush)
    Q_PROPERTY(QString StoryComposerTextBackgroundLabel READ StoryComposerTextBackgroundLabel)
    Q_PROPERTY(QString StoryComposerTextForegroundBrush READ StoryComposerTextForegroundBrush)
    Q_PROPERTY(bool IsPublishingStory READ IsPublishingStory)
    Q_PROPERTY(bool NeedsFirstStoryPrivacy READ NeedsFirstStoryPrivacy)
    Q_PROPERTY(QString StoryComposerPrivacyHint READ StoryComposerPrivacyHint)
    Q_PROPERTY(QString StoryListName READ StoryListName WRITE setStoryListName)
    Q_PROPERTY(QString StoryListMembersText READ StoryListMembersText WRITE setStoryListMembersText)
    Q_PROPERTY(bool StoryListAllowsReplies READ StoryListAllowsReplies WRITE setStoryListAllowsReplies)
    Q_PROPERTY(bool StoryListIsBlockList READ StoryListIsBlockList WRITE setStoryListIsBlockList)
    Q_PROPERTY(bool IsSavingStoryList READ IsSavingStoryList)
    Q_PROPERTY(bool CanSaveStoryList READ CanSaveStoryList)
    Q_PROPERTY(bool CanDeleteStoryList READ CanDeleteStoryList)
    Q_PROPERTY(bool CanEditStoryListName READ CanEditStoryListName)
    Q_PROPERTY(bool ShowStoryListBlockList READ ShowStoryListBlockList)
    Q_PROPERTY(QString StoryListEditorTitle READ StoryListEditorTitle)
    Q_PROPERTY(QString StoryReplyText READ StoryReplyText WRITE setStoryReplyText)
    Q_PROPERTY(bool CanReplyToStory READ CanReplyToStory)
    Q_PROPERTY(bool CanReactToStory READ CanReactToStory)
    Q_PROPERTY(bool ShowStoryRepliesPanel READ ShowStoryRepliesPanel)
    Q_PROPERTY(bool HasStoryReplies READ HasStoryReplies)
    Q_PROPERTY(QString StoryRepliesSummary READ StoryRepliesSummary)
    Q_PROPERTY(bool CanDeleteStoryReply READ CanDeleteStoryReply)
    Q_PROPERTY(bool HasStoryViewers READ HasStoryViewers)
    Q_PROPERTY(QString StoryViewersSummary READ StoryViewersSummary)
    Q_PROPERTY(QString StoryDetailsSender READ StoryDetailsSender)
    Q_PROPERTY(QString StoryDetailsSentAt READ StoryDetailsSentAt)
    Q_PROPERTY(QString StoryDetailsFileSize READ StoryDetailsFileSize)
    Q_PROPERTY(QString StoryDetailsRemaining READ StoryDetailsRemaining)
    Q_PROPERTY(bool HasStoryDetailsSendStates READ HasStoryDetailsSendStates)
    // What the stories tab and the details card bind beside the state above (stories/ views).
    Q_PROPERTY(bool HasStoryComposerPrivacyHint READ HasStoryComposerPrivacyHint)
    Q_PROPERTY(bool IsReplyingToStory READ IsReplyingToStory)
    Q_PROPERTY(bool IsReactingToStory READ IsReactingToStory)
    Q_PROPERTY(bool IsDeletingStoryReply READ IsDeletingStoryReply)
    Q_PROPERTY(bool HasStoryDetailsFileSize READ HasStoryDetailsFileSize)
    Q_PROPERTY(bool HasStoryDetailsRemaining READ HasStoryDetailsRemaining)
    Q_PROPERTY(QString StoryNotice READ StoryNotice)
    Q_PROPERTY(bool HasStoryNotice READ HasStoryNotice)
    Q_PROPERTY(bool MediaPlayerShowsStory READ MediaPlayerShowsStory)

public:
    using StoryRow = ViewModels::StoryRow;
    using StoryTarget = ViewModels::StoryTarget;
    // The playback clock: monotonic milliseconds (never the wall clock, which may jump).
    void SetMonotonicClock(MonotonicClock clock) { m_monotonic = std::move(clock); }

    // List, filter and selection.
    const QList<StoryRow> &Stories() const { return m_stories; }
    QList<StoryRow> FilteredStories() const;
    QUELVAN_VM_FIELD(QString, StoriesFilter, QStringLiteral(""))
    bool CanUseStories() const { return !StoriesDisabled(); }
    bool HasEmptyStoriesFilter() const { return StoriesFilter().trimmed().isEmpty(); }
    bool HasStories() const { return !StoriesDisabled() && !m_stories.isEmpty(); }
    bool HasNoStories() const { return !StoriesDisabled() && m_stories.isEmpty(); }
    bool HasFilteredStories() const { return !StoriesDisabled() && !FilteredStories().isEmpty(); }
    bool HasNoFilteredStories() const;
    ViewModels::StoryItemViewModel *SelectedStory() const { return m_selectedStory.get(); }
    QObject *SelectedStoryObject() const { return m_selectedStory.get(); }
    void SetSelectedStory(StoryRow row);
    bool HasSelectedStory() const { return m_selectedStory != nullptr; }
    // Viewer.
    bool StoryPanelsClosed() const { return !IsStoryComposerOpen() && !IsStoryListEditorOpen(); }
    bool ShowStoryViewerEmpty() const { return !HasSelectedStory() && StoryPanelsClosed(); }
    QUELVAN_VM_FIELD(QString, StoryViewerText, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryViewerBackground, QStringLiteral("#161616"))
    QUELVAN_VM_FIELD(QString, StoryViewerForeground, QStringLiteral("#FFFFFF"))
    QUELVAN_VM_FIELD(QString, StoryViewerTextChip, QStringLiteral("Transparent"))
    QUELVAN_VM_FIELD(QString, StoryViewerFontFamily, QStringLiteral("Microsoft YaHei UI"))
    QUELVAN_VM_FIELD(bool, StoryViewerIsBold, false)
    QUELVAN_VM_FIELD(QString, StoryViewerPreviewUrl, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryViewerPreviewTitle, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryViewerPreviewDescription, QStringLiteral(""))
    QUELVAN_VM_FIELD(QImage, StoryViewerPreviewImage, QImage())
    QUELVAN_VM_FIELD(QString, StoryCaptionFull, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsStoryCaptionExpanded, false)
    QUELVAN_VM_FIELD(double, StoryPlaybackProgress, 0.0)
    QUELVAN_VM_FIELD(bool, IsStoryPlaybackPaused, false)
    QUELVAN_VM_FIELD(bool, IsDeletingStory, false)
    bool HasStoryViewerText() const { return HasSelectedStory() && !StoryViewerText().isEmpty(); }
    bool HasStoryViewerPreview() const { return HasSelectedStory() && !StoryViewerPreviewUrl().trimmed().isEmpty(); }
    bool HasStoryViewerPreviewDescription() const { return !StoryViewerPreviewDescription().trimmed().isEmpty(); }
    bool HasStoryViewerPreviewImage() const { return !StoryViewerPreviewImage().isNull(); }
    bool HasStoryViewerCanvas() const { return HasStoryViewerText() || HasStoryViewerPreview(); }
    bool HasStoryPlayback() const { return HasSelectedStory() && StoryPanelsClosed(); }
    // The progress as a width: "37.5%", always with a point (a view's length is not localised).
    QString StoryPlaybackFillWidth() const;
    QString StoryPlaybackPauseLabel() const;
    bool HasStoryCaption() const { return !StoryCaptionFull().isEmpty(); }
    QString StoryCaptionDisplay() const;
    bool HasStoryCaptionReadMore() const;
    bool CanHideSelectedStory() const;
    bool CanOpenStoryChat() const { return CanHideSelectedStory(); }
    bool HasSelectedOutgoingStory() const;
    bool CanDeleteStory() const;
    bool CanShowStoryDetails() const { return HasSelectedStory() && StoryPanelsClosed(); }
    // Whether the playback ticker exists (one per view model, kept while stories play).
    bool HasStoryPlaybackTimer() const { return m_storyPlaybackTimer != nullptr; }
    qint64 StoryPlaybackDurationMs() const { return m_storyPlaybackDurationMs; }

    // Commands and operations of the list and the viewer.
    void ToggleStoryPlayback();
    void ExpandStoryCaption();
    void OpenStoryLinkPreview();
    QCoro::Task<void> HideSelectedStoryAsync();
    QCoro::Task<void> OpenStoryChatAsync();
    QCoro::Task<void> DeleteStoryAsync();
    QCoro::Task<void> OpenSelectedStoryAsync();
    void TickStoryPlayback();
    // Where an image or video story is shown; the in-app player of the timeline.
    virtual void OpenStoryMedia(const QString &path, bool isVideo, const QString &caption);
    // How long a story stays on screen (a video's length is not known here: the fixed time).
    virtual qint64 StoryDisplayDurationMs(const Core::Models::StoryView &view) const;

    // Composer and list editor.
    QUELVAN_VM_FIELD(bool, IsStoryComposerOpen, false)
    QUELVAN_VM_FIELD(bool, IsStoryListEditorOpen, false)
    QUELVAN_VM_FIELD(QString, StoryComposerText, QStringLiteral(""))
    QUELVAN_VM_FIELD(int, StoryComposerTextStyle, 1)
    QUELVAN_VM_FIELD(int, StoryComposerBackground, 0)
    QUELVAN_VM_FIELD(int, StoryComposerTextBackground, 0)
    QUELVAN_VM_FIELD(bool, IsPublishingStory, false)
    QUELVAN_VM_FIELD(QString, StoryListName, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryListMembersText, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, StoryListAllowsReplies, true)
    QUELVAN_VM_FIELD(bool, StoryListIsBlockList, false)
    QUELVAN_VM_FIELD(bool, IsSavingStoryList, false)
    bool NeedsFirstStoryPrivacy() const { return !HasSetMyStoriesPrivacy(); }
    bool HasStoryComposerPrivacyHint() const { return !HasSetMyStoriesPrivacy(); }
    QString StoryComposerPrivacyHint() const;
    QString StoryComposerTextStyleLabel() const;
    QString StoryComposerFontFamily() const;
    bool StoryComposerIsBold() const { return StoryComposerTextStyle() == 2; }
    QString StoryComposerBackgroundLabel() const;
    QString StoryComposerBackgroundBrush() const;
    QString StoryComposerTextBackgroundLabel() const;
    QString StoryComposerTextForegroundBrush() const;
    const QList<StoryTarget> &StoryComposerTargets() const { return m_storyComposerTargets; }
    const std::optional<StoryTarget> &SelectedStoryComposerTarget() const { return m_selectedComposerTarget; }
    void SetSelectedStoryComposerTarget(std::optional<StoryTarget> target);
    const QList<StoryTarget> &StoryListTargets() const { return m_storyListTargets; }
    const std::optional<StoryTarget> &SelectedStoryListTarget() const { return m_selectedListTarget; }
    void SetSelectedStoryListTarget(std::optional<StoryTarget> target);
    const QList<StoryTarget> &StoryListCandidates() const { return m_storyListCandidates; }
    void SetSelectedStoryListCandidate(std::optional<StoryTarget> candidate);
    std::optional<QString> SelectedStoryGroupConversationId() const;
    std::optional<QString> SelectedStoryDistributionListId() const;
    // Save and delete wait for a list that was read (a failed read would save defaults over it).
    bool CanSaveStoryList() const { return !IsSavingStoryList() && m_storyListLoaded; }
    bool CanDeleteStoryList() const;
    bool CanEditStoryListName() const;
    bool ShowStoryListBlockList() const;
    QString StoryListEditorTitle() const;
    QCoro::Task<void> ShowStoryComposerAsync();
    void CycleStoryTextStyle();
    void CycleStoryBackground();
    void CycleStoryTextBackground();
    QCoro::Task<void> PublishTextStoryAsync();
    QCoro::Task<void> PublishFileStoryAsync();
    QCoro::Task<void> ShowStoryListEditorAsync();
    void CancelStoryListEditor();
    QCoro::Task<void> SaveStoryListAsync();
    QCoro::Task<void> DeleteStoryListAsync();
    QCoro::Task<void> RefreshStoryComposerTargetsAsync();
    QCoro::Task<void> RefreshStoryListEditorAsync(std::optional<QString> selectId = std::nullopt);
    QCoro::Task<void> LoadSelectedStoryListAsync();
    QCoro::Task<void> OpenMyStoryPrivacyEditorAsync();

    // Replies, viewers and details.
    QUELVAN_VM_FIELD(QString, StoryReplyText, QStringLiteral(""))
    // What the stories tab says of a reply (one left unsent when the story moved on).
    QUELVAN_VM_FIELD(QString, StoryNotice, QStringLiteral(""))
    QUELVAN_VM_FIELD(bool, IsReplyingToStory, false)
    QUELVAN_VM_FIELD(bool, IsReactingToStory, false)
    QUELVAN_VM_FIELD(bool, IsDeletingStoryReply, false)
    QUELVAN_VM_FIELD(QString, StoryDetailsSender, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryDetailsSentAt, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryDetailsFileSize, QStringLiteral(""))
    QUELVAN_VM_FIELD(QString, StoryDetailsRemaining, QStringLiteral(""))
    const QList<ViewModels::StoryReplyViewModel> &StoryReplies() const { return m_storyReplies; }
    const std::optional<ViewModels::StoryReplyViewModel> &SelectedStoryReply() const { return m_selectedStoryReply; }
    void SetSelectedStoryReply(std::optional<ViewModels::StoryReplyViewModel> reply);
    const QList<ViewModels::StoryViewerViewModel> &StoryViewers() const { return m_storyViewers; }
    const QList<ViewModels::StorySendStateLineViewModel> &StoryDetailsSendStates() const { return m_storySendStates; }
    bool CanReplyToStory() const;
    bool CanReactToStory() const { return CanReplyToStory(); }
    bool ShowStoryRepliesPanel() const { return HasSelectedStory() && StoryPanelsClosed(); }
    bool HasStoryReplies() const { return !m_storyReplies.isEmpty(); }
    QString StoryRepliesSummary() const;
    bool CanDeleteStoryReply() const;
    bool HasStoryViewers() const { return !m_storyViewers.isEmpty(); }
    QString StoryViewersSummary() const;
    bool HasStoryDetailsSendStates() const { return !m_storySendStates.isEmpty(); }
    bool HasStoryDetailsFileSize() const { return !StoryDetailsFileSize().isEmpty(); }
    bool HasStoryNotice() const { return !StoryNotice().isEmpty(); }
    // Asked at every tick of the playback: whether a reply box has the keyboard or holds text (each
    // view element that shows one answers for its box); the story waits while one does.
    void AddStoryReplyWatch(std::function<bool()> beingWritten) { m_storyReplyWatches << std::move(beingWritten); }
    // A reply is being written: there is reply text, or a reply box has the keyboard or holds text.
    bool IsStoryReplyBeingWritten() const;
    // The in-app player shows the selected story's picture or video (and so carries its reply bar).
    QUELVAN_VM_FIELD(bool, MediaPlayerShowsStory, false)
    bool HasStoryDetailsRemaining() const { return !StoryDetailsRemaining().isEmpty(); }
    QCoro::Task<void> ReplyToStoryAsync();
    QCoro::Task<void> ReactToStoryAsync(QString emoji);
    QCoro::Task<void> DeleteStoryReplyAsync();
    void ShowStoryDetails();
    QCoro::Task<void> RefreshStoryViewersAsync();
    // A chat message's quote of the story it answers: its label and the story's picture, if any.
    using StoryReplyQuote = ViewModels::StoryReplyQuote;
    // None when the message answers no story.
    QCoro::Task<std::optional<StoryReplyQuote>> ResolveStoryReplyQuoteAsync(Core::Models::ChatMessage message);
    // Shows the story a chat message answers in the stories tab (nothing in multi-selection).
    QCoro::Task<void> OpenStoryFromReplyAsync(Core::Models::ChatMessage message, bool selectionMode = false);

private:
    void initializeStoryCommands();
    void raiseStoryLists();
    void onSelectedStoryChanged(bool sameStory);
    void resetStoryViewer();
    void clearStoryPreview();
    void clearStoryCaption();
    void applyStoryPreview(const Core::Models::StoryView &view);
    void startStoryPlayback(const Core::Models::StoryView &view);
    void advanceStoryPlayback();
    void resetStoryComposer();
    void closeStoryPanels();
    QString storyNameOf(const QString &serviceId, const QString &conversationId = QString()) const;
    ConversationRow storyConversationFor(const Core::Models::StoryItem &item) const;
    QString selectedStoryKey() const;
    qint64 monotonicMs() const;
    QCoro::Task<void> refreshStoryDetailsSendStatesFor(QString key);
    void clearStorySendStates();
    QCoro::Task<void> gatedMyStorySendAsync(bool &gated);
    QList<StoryTarget> customListTargets(const QList<Core::Models::StoryDistributionList> &lists) const;

    QList<StoryRow> m_stories;
    StoryRow m_selectedStory;
    int m_openStoryGen = 0;
    std::optional<QString> m_openedStoryKey;
    qint64 m_storyDetailsFileBytes = 0;
    std::unique_ptr<QTimer> m_storyPlaybackTimer;
    QList<std::function<bool()>> m_storyReplyWatches;
    // The notice tells of a reply left as the tab itself was left: the next entry keeps it.
    bool m_storyNoticeUnseen = false;
    qint64 m_storyPlaybackDurationMs = 0;
    qint64 m_storyPlaybackElapsedMs = 0;
    qint64 m_storyPlaybackLastTick = 0;
    MonotonicClock m_monotonic;
    QList<StoryTarget> m_storyComposerTargets;
    std::optional<StoryTarget> m_selectedComposerTarget;
    QList<StoryTarget> m_storyListTargets;
    std::optional<StoryTarget> m_selectedListTarget;
    QList<StoryTarget> m_storyListCandidates;
    bool m_resumeComposerAfterPrivacy = false;
    bool m_suppressComposerTargetGate = false;
    // Counts composer and list-editor openings and cancels: a call's success applies only to the
    // session it started in, so a cancelled publish neither closes nor empties a reopened composer.
    quint64 m_storyComposerSession = 0;
    quint64 m_storyListSession = 0;
    bool m_storyListLoaded = true;
    quint64 m_storyListLoadGen = 0;
    QList<ViewModels::StoryReplyViewModel> m_storyReplies;
    std::optional<ViewModels::StoryReplyViewModel> m_selectedStoryReply;
    QList<ViewModels::StoryViewerViewModel> m_storyViewers;
    QList<ViewModels::StorySendStateLineViewModel> m_storySendStates;

    // ---- New chats, contacts, groups and safety numbers (chats/) ----------------------------------
    Q_PROPERTY(QString NewGroupName READ NewGroupName WRITE setNewGroupName)
    Q_PROPERTY(QString NewGroupMembersText READ NewGroupMembersText WRITE setNewGroupMembersText)
    Q_PROPERTY(QString JoinGroupLinkQuery READ JoinGroupLinkQuery WRITE setJoinGroupLinkQuery)
    Q_PROPERTY(QString JoinGroupPreviewText READ JoinGroupPreviewText WRITE setJoinGroupPreviewText)
    Q_PROPERTY(bool HasJoinGroupPreview READ HasJoinGroupPreview)
    Q_PROPERTY(QString FindUsernameQuery READ FindUsernameQuery WRITE setFindUsernameQuery)
    Q_PROPERTY(QString FindPhoneQuery READ FindPhoneQuery WRITE setFindPhoneQuery)
    Q_PROPERTY(QObject *SelectedComposeContact READ SelectedComposeContactObject)
    Q_PROPERTY(QString ContactFilter READ ContactFilter WRITE setContactFilter)
    Q_PROPERTY(QString NewContactServiceId READ NewContactServiceId WRITE setNewContactServiceId)
    Q_PROPERTY(QString NewContactName READ NewContactName WRITE setNewContactName)
    Q_PROPERTY(QString GroupSettingsTitle READ GroupSettingsTitle WRITE setGroupSettingsTitle)
    Q_PROPERTY(QString GroupSettingsDescription READ GroupSettingsDescription WRITE setGroupSettingsDescription)
    Q_PROPERTY(bool GroupSettingsSelfIsAdmin READ GroupSettingsSelfIsAdmin WRITE setGroupSettingsSelfIsAdmin)
    Q_PROPERTY(bool GroupSettingsAttributesAdminsOnly READ GroupSettingsAttributesAdminsOnly WRITE
                   setGroupSettingsAttributesAdminsOnly)
    Q_PROPERTY(bool GroupSettingsAddMembersAdminsOnly READ GroupSettingsAddMembersAdminsOnly WRITE
                   setGroupSettingsAddMembersAdminsOnly)
    Q_PROPERTY(bool GroupSettingsInviteLinkEnabled READ GroupSettingsInviteLinkEnabled WRITE
                   setGroupSettingsInviteLinkEnabled)
    Q_PROPERTY(bool GroupSettingsInviteLinkRequireAdmin READ GroupSettingsInviteLinkRequireAdmin WRITE
                   setGroupSettingsInviteLinkRequireAdmin)
    Q_PROPERTY(QString GroupSettingsInviteLink READ GroupSettingsInviteLink WRITE setGroupSettingsInviteLink)
    Q_PROPERTY(bool GroupSettingsTerminated READ GroupSettingsTerminated WRITE setGroupSettingsTerminated)
    Q_PROPERTY(QString GroupSettingsChangeLog READ GroupSettingsChangeLog WRITE setGroupSettingsChangeLog)
    Q_PROPERTY(QString GroupSettingsChangeLogUsername READ GroupSettingsChangeLogUsername WRITE
                   setGroupSettingsChangeLogUsername)
    Q_PROPERTY(QString GroupSettingsMemberLabel READ GroupSettingsMemberLabel WRITE setGroupSettingsMemberLabel)
    Q_PROPERTY(QString GroupSettingsMemberFilter READ GroupSettingsMemberFilter WRITE setGroupSettingsMemberFilter)
    Q_PROPERTY(QString GroupSettingsAddText READ GroupSettingsAddText WRITE setGroupSettingsAddText)
    Q_PROPERTY(QString GroupSettingsAddContactFilter READ GroupSettingsAddContactFilter WRITE
                   setGroupSettingsAddContactFilter)
    Q_PROPERTY(QObject *SelectedGroupMember READ SelectedGroupMemberObject)
    Q_PROPERTY(bool GroupSettingsCanEditInfo READ GroupSettingsCanEditInfo)
    Q_PROPERTY(bool GroupSettingsCanAddMembers READ GroupSettingsCanAddMembers)
    Q_PROPERTY(bool GroupSettingsCanKick READ GroupSettingsCanKick)
    Q_PROPERTY(bool GroupSettingsCanToggleAdmin READ GroupSettingsCanToggleAdmin)
    Q_PROPERTY(bool GroupSettingsCanTerminate READ GroupSettingsCanTerminate)
    Q_PROPERTY(bool HasGroupSettingsChangeLogUsername READ HasGroupSettingsChangeLogUsername)
    Q_PROPERTY(bool HasGroupInviteLink READ HasGroupInviteLink)
    Q_PROPERTY(QString GroupSettingsAttributesAdminsOnlyMenuLabel READ GroupSettingsAttributesAdminsOnlyMenuLabel)
    Q_PROPERTY(QString GroupSettingsAddMembersAdminsOnlyMenuLabel READ GroupSettingsAddMembersAdminsOnlyMenuLabel)
    Q_PROPERTY(QString GroupSettingsInviteLinkMenuLabel READ GroupSettingsInviteLinkMenuLabel)
    Q_PROPERTY(QString GroupSettingsInviteLinkRequireAdminMenuLabel READ GroupSettingsInviteLinkRequireAdminMenuLabel)
    Q_PROPERTY(bool GroupSettingsCanMessageMember READ GroupSettingsCanMessageMember)
    Q_PROPERTY(bool GroupSettingsCanCopyMemberNumber READ GroupSettingsCanCopyMemberNumber)
    Q_PROPERTY(bool GroupSettingsCanCopyMemberUsername READ GroupSettingsCanCopyMemberUsername)
    Q_PROPERTY(QString GroupSettingsToggleAdminLabel READ GroupSettingsToggleAdminLabel)
    Q_PROPERTY(bool HasGroupMemberToAdd READ HasGroupMemberToAdd)
    Q_PROPERTY(bool CanSelectFirstGroupMember READ CanSelectFirstGroupMember)
    Q_PROPERTY(bool CanSelectSecondGroupMember READ CanSelectSecondGroupMember)
    Q_PROPERTY(bool CanSelectThirdGroupMember READ CanSelectThirdGroupMember)
    Q_PROPERTY(bool CanSelectFourthGroupMember READ CanSelectFourthGroupMember)
    Q_PROPERTY(bool CanSelectFifthGroupMember READ CanSelectFifthGroupMember)
    Q_PROPERTY(bool CanSelectSixthGroupMember READ CanSelectSixthGroupMember)
    Q_PROPERTY(bool CanSelectSeventhGroupMember READ CanSelectSeventhGroupMember)
    Q_PROPERTY(bool CanSelectEighthGroupMember READ CanSelectEighthGroupMember)
    Q_PROPERTY(bool CanSelectNinthGroupMember READ CanSelectNinthGroupMember)
    Q_PROPERTY(QString SafetyNumberText READ SafetyNumberText WRITE setSafetyNumberText)
    Q_PROPERTY(QImage SafetyNumberQrImage READ SafetyNumberQrImageValue)
    Q_PROPERTY(QString SafetyNumberPeerUsername READ SafetyNumberPeerUsername WRITE setSafetyNumberPeerUsername)
    Q_PROPERTY(bool IsPeerIdentityChanged READ IsPeerIdentityChanged WRITE setIsPeerIdentityChanged)
    Q_PROPERTY(bool IsPeerIdentityVerified READ IsPeerIdentityVerified WRITE setIsPeerIdentityVerified)
    Q_PROPERTY(bool CanShowSafetyNumber READ CanShowSafetyNumber)
    Q_PROPERTY(bool HasSafetyNumber READ HasSafetyNumber)
    Q_PROPERTY(bool HasSafetyNumberQr READ HasSafetyNumberQr)
    Q_PROPERTY(bool HasSafetyNumberPeerUsername READ HasSafetyNumberPeerUsername)
    Q_PROPERTY(bool ShowIdentityChangedBanner READ ShowIdentityChangedBanner)
    Q_PROPERTY(bool HasIdentityChangedPeerUsername READ HasIdentityChangedPeerUsername)
    Q_PROPERTY(QString IdentityChangedPeerUsername READ IdentityChangedPeerUsername)
    Q_PROPERTY(bool CanMarkIdentityVerified READ CanMarkIdentityVerified)
    Q_PROPERTY(QString SafetyNumberHint READ SafetyNumberHint)

public:
    // The new-chat panel.
    QUELVAN_VM_FIELD(QString, NewGroupName, QString())
    QUELVAN_VM_FIELD(QString, NewGroupMembersText, QString())
    QUELVAN_VM_FIELD(QString, JoinGroupLinkQuery, QString())
    QUELVAN_VM_FIELD(QString, JoinGroupPreviewText, QString())
    bool HasJoinGroupPreview() const { return !JoinGroupPreviewText().trimmed().isEmpty(); }
    void ToggleNewChat();
    bool OpenNewChat();
    bool OpenNewGroup();
    bool OpenJoinGroup();
    bool OpenNoteToSelf();
    void OpenCreateGroupStep();
    void OpenJoinGroupLinkStep();
    QCoro::Task<void> OpenNoteToSelfAsync();
    QCoro::Task<void> CreateGroupAsync();
    void TryPrefillJoinGroupLink(const std::optional<QString> &clipboardText);
    QCoro::Task<void> RefreshJoinGroupPreviewAsync(QString value);
    // Members typed into the new-group box: split, trimmed, each once (case ignored), in order.
    static QStringList SplitNewGroupMembers(const QString &text);

    // Starting a chat by phone number, username or contact.
    QUELVAN_VM_FIELD(QString, FindUsernameQuery, QString())
    QUELVAN_VM_FIELD(QString, FindPhoneQuery, QString())
    const ContactRow &SelectedComposeContact() const { return m_selectedComposeContact; }
    QObject *SelectedComposeContactObject() const { return m_selectedComposeContact.get(); }
    void setSelectedComposeContact(ContactRow value);
    bool OpenFindPhone();
    bool OpenFindUsername();
    void OpenFindUsernameStep();
    void OpenFindPhoneStep();
    void TryPrefillFindUsername(const std::optional<QString> &clipboardText);
    void TryPrefillFindPhone(const std::optional<QString> &clipboardText);
    QCoro::Task<void> StartChatByUsernameAsync();
    QCoro::Task<void> StartChatByPhoneAsync();
    QCoro::Task<void> StartChatWithContactAsync(ContactRow contact);
    void OnSelectedComposeContactChanged(const ContactRow &value);
    static std::optional<QString> NormalizeLookupPhone(const QString &raw);

    // Contacts. Contacts is the one list of the view model's lifetime (ContactRows above).
    const QList<ContactRow> &Contacts() const { return m_contactRows; }
    const QList<ContactRow> &FilteredContacts() const { return m_filteredContacts; }
    QUELVAN_VM_FIELD(QString, ContactFilter, QString())
    QUELVAN_VM_FIELD(QString, NewContactServiceId, QString())
    QUELVAN_VM_FIELD(QString, NewContactName, QString())
    QCoro::Task<bool> RefreshContactsFromMenuAsync();
    QCoro::Task<bool> SyncContactsFromMenuAsync();
    QCoro::Task<void> AddContactAsync();
    void ApplyContactFilter();
    std::optional<QString> LookupContactNumber(const std::optional<QString> &serviceId) const;
    // Where this instance's contact sync writes its status lines.
    QString SyncStatusPath() const;

    // The group settings panel, its members, invite link, leaving and ending.
    QUELVAN_VM_FIELD(QString, GroupSettingsTitle, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsDescription, QString())
    bool GroupSettingsSelfIsAdmin() const { return m_groupSettingsSelfIsAdmin; }
    void setGroupSettingsSelfIsAdmin(const bool &value);
    QUELVAN_VM_FIELD(bool, GroupSettingsAttributesAdminsOnly, false)
    QUELVAN_VM_FIELD(bool, GroupSettingsAddMembersAdminsOnly, false)
    QUELVAN_VM_FIELD(bool, GroupSettingsInviteLinkEnabled, false)
    QUELVAN_VM_FIELD(bool, GroupSettingsInviteLinkRequireAdmin, false)
    QUELVAN_VM_FIELD(QString, GroupSettingsInviteLink, QString())
    QUELVAN_VM_FIELD(bool, GroupSettingsTerminated, false)
    QUELVAN_VM_FIELD(QString, GroupSettingsChangeLog, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsChangeLogUsername, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsMemberLabel, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsMemberFilter, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsAddText, QString())
    QUELVAN_VM_FIELD(QString, GroupSettingsAddContactFilter, QString())
    const MemberRow &SelectedGroupMember() const { return m_selectedGroupMember; }
    QObject *SelectedGroupMemberObject() const { return m_selectedGroupMember.get(); }
    void setSelectedGroupMember(MemberRow value);
    const ContactRow &SelectedGroupAddContact() const { return m_selectedGroupAddContact; }
    void setSelectedGroupAddContact(ContactRow value);
    const QList<MemberRow> &GroupSettingsMembers() const { return m_groupSettingsMembers; }
    const QList<ContactRow> &FilteredGroupAddContacts() const { return m_filteredGroupAddContacts; }
    bool GroupSettingsCanEditInfo() const;
    bool GroupSettingsCanAddMembers() const;
    bool GroupSettingsCanKick() const;
    bool GroupSettingsCanToggleAdmin() const { return GroupSettingsCanKick(); }
    bool GroupSettingsCanTerminate() const { return GroupSettingsSelfIsAdmin() && !GroupSettingsTerminated(); }
    bool HasGroupSettingsChangeLogUsername() const { return !GroupSettingsChangeLogUsername().trimmed().isEmpty(); }
    bool HasGroupInviteLink() const { return !GroupSettingsInviteLink().trimmed().isEmpty(); }
    QString GroupSettingsAttributesAdminsOnlyMenuLabel() const;
    QString GroupSettingsAddMembersAdminsOnlyMenuLabel() const;
    QString GroupSettingsInviteLinkMenuLabel() const;
    QString GroupSettingsInviteLinkRequireAdminMenuLabel() const;
    bool GroupSettingsCanMessageMember() const;
    bool GroupSettingsCanCopyMemberNumber() const;
    bool GroupSettingsCanCopyMemberUsername() const;
    QString GroupSettingsToggleAdminLabel() const;
    bool HasGroupMemberToAdd() const;
    // The Nth visible member row (1 ... 9) can be selected.
    bool CanSelectGroupMember(int n) const;
    bool CanSelectFirstGroupMember() const { return CanSelectGroupMember(1); }
    bool CanSelectSecondGroupMember() const { return CanSelectGroupMember(2); }
    bool CanSelectThirdGroupMember() const { return CanSelectGroupMember(3); }
    bool CanSelectFourthGroupMember() const { return CanSelectGroupMember(4); }
    bool CanSelectFifthGroupMember() const { return CanSelectGroupMember(5); }
    bool CanSelectSixthGroupMember() const { return CanSelectGroupMember(6); }
    bool CanSelectSeventhGroupMember() const { return CanSelectGroupMember(7); }
    bool CanSelectEighthGroupMember() const { return CanSelectGroupMember(8); }
    bool CanSelectNinthGroupMember() const { return CanSelectGroupMember(9); }
    QCoro::Task<void> OpenGroupSettingsAsync();
    QCoro::Task<void> LoadGroupSettingsAsync(QString conversationId);
    QCoro::Task<void> LoadGroupSettingsFromMenuAsync();
    QCoro::Task<void> SaveGroupSettingsAsync();
    QCoro::Task<void> SaveGroupSettingsFromMenuAsync();
    bool CloseGroupSettingsFromMenu();
    QCoro::Task<bool> ToggleGroupAttributesAdminsOnlyFromMenuAsync();
    QCoro::Task<bool> ToggleGroupAddMembersAdminsOnlyFromMenuAsync();
    QCoro::Task<bool> CopyGroupTitleFromMenuAsync();
    QCoro::Task<bool> CopyGroupDescriptionFromMenuAsync();
    QCoro::Task<bool> CopyGroupChangeLogFromMenuAsync();
    QCoro::Task<bool> CopyGroupMemberLabelFromMenuAsync();
    bool TryCopyGroupSettingsChangeLogUsername();
    void ApplyGroupChangeLogUsername();
    void ApplyGroupMemberFilter();
    void ApplyGroupAddContactFilter();
    void TryPickGroupAddContact(const ContactRow &contact);
    void OnSelectedGroupAddContactChanged(const ContactRow &value);
    QCoro::Task<void> AddGroupMemberAsync();
    QCoro::Task<void> RemoveGroupMemberAsync();
    QCoro::Task<void> ToggleGroupMemberAdminAsync();
    QCoro::Task<void> SaveGroupMemberLabelAsync();
    QCoro::Task<void> MessageGroupMemberAsync();
    bool TryCopyGroupMemberNumber();
    bool TryCopyGroupMemberUsername();
    QCoro::Task<void> AddGroupMemberFromMenuAsync();
    QCoro::Task<void> RemoveGroupMemberFromMenuAsync();
    QCoro::Task<void> ToggleGroupMemberAdminFromMenuAsync();
    QCoro::Task<void> MessageGroupMemberFromMenuAsync();
    QCoro::Task<void> SaveGroupMemberLabelFromMenuAsync();
    bool CopyGroupMemberNumberFromMenu();
    // The Nth visible member row (1 ... 9) is selected; false without one or with the panel closed.
    bool SelectGroupMemberFromMenu(int n);
    bool SelectFirstGroupMemberFromMenu() { return SelectGroupMemberFromMenu(1); }
    bool SelectSecondGroupMemberFromMenu() { return SelectGroupMemberFromMenu(2); }
    bool SelectThirdGroupMemberFromMenu() { return SelectGroupMemberFromMenu(3); }
    bool SelectFourthGroupMemberFromMenu() { return SelectGroupMemberFromMenu(4); }
    bool SelectFifthGroupMemberFromMenu() { return SelectGroupMemberFromMenu(5); }
    bool SelectSixthGroupMemberFromMenu() { return SelectGroupMemberFromMenu(6); }
    bool SelectSeventhGroupMemberFromMenu() { return SelectGroupMemberFromMenu(7); }
    bool SelectEighthGroupMemberFromMenu() { return SelectGroupMemberFromMenu(8); }
    bool SelectNinthGroupMemberFromMenu() { return SelectGroupMemberFromMenu(9); }
    void TryAddNewGroupMember(const ContactRow &contact);
    QCoro::Task<void> SaveGroupInviteLinkAsync();
    QCoro::Task<void> ResetGroupInviteLinkAsync();
    void CopyGroupInviteLink();
    QCoro::Task<void> CopyChatGroupInviteLinkAsync();
    QCoro::Task<void> JoinGroupInviteLinkAsync();
    QCoro::Task<void> LeaveGroupAsync();
    QCoro::Task<void> TerminateGroupAsync();
    QCoro::Task<void> SaveGroupInviteLinkFromMenuAsync();
    QCoro::Task<bool> ResetGroupInviteLinkFromMenuAsync();
    QCoro::Task<bool> ToggleGroupInviteLinkFromMenuAsync();
    QCoro::Task<bool> ToggleGroupInviteLinkRequireAdminFromMenuAsync();
    QCoro::Task<bool> LeaveGroupFromMenuAsync();
    QCoro::Task<bool> TerminateGroupFromMenuAsync();

    // Safety numbers and identity trust. The QR image is the view model's: a replaced or cleared
    // image is released (and the release seam told) once.
    QUELVAN_VM_FIELD(QString, SafetyNumberText, QString())
    QUELVAN_VM_FIELD(QString, SafetyNumberPeerUsername, QString())
    QUELVAN_VM_FIELD(bool, IsPeerIdentityChanged, false)
    QUELVAN_VM_FIELD(bool, IsPeerIdentityVerified, false)
    const QrImage &SafetyNumberQrImage() const { return m_safetyNumberQrImage; }
    QImage SafetyNumberQrImageValue() const { return m_safetyNumberQrImage ? *m_safetyNumberQrImage : QImage(); }
    void SetQrImageReleased(std::function<void(const QImage &)> released) { m_qrImageReleased = std::move(released); }
    bool CanShowSafetyNumber() const;
    bool HasSafetyNumber() const { return IsSafetyNumberOpen() && !SafetyNumberText().trimmed().isEmpty(); }
    bool HasSafetyNumberQr() const { return m_safetyNumberQrImage != nullptr; }
    bool HasSafetyNumberPeerUsername() const { return !SafetyNumberPeerUsername().trimmed().isEmpty(); }
    bool ShowIdentityChangedBanner() const { return CanShowSafetyNumber() && IsPeerIdentityChanged(); }
    bool HasIdentityChangedPeerUsername() const;
    QString IdentityChangedPeerUsername() const;
    bool CanMarkIdentityVerified() const
    {
        return (HasSafetyNumber() || ShowIdentityChangedBanner()) && !IsPeerIdentityVerified();
    }
    QString SafetyNumberHint() const;
    virtual QCoro::Task<void> ShowSafetyNumberAsync();
    QCoro::Task<void> ShowGroupMemberSafetyNumberAsync();
    QCoro::Task<void> ShowGroupMemberSafetyNumberFromMenuAsync();
    QCoro::Task<void> ShowSafetyNumberForAsync(QString serviceId, std::optional<QString> rawUsername);
    void ApplySafetyNumberQr(const QByteArray &scannable);
    void ClearSafetyNumberQr();
    bool CloseSafetyNumberFromMenu();
    void CopySafetyNumber();
    QCoro::Task<bool> CopySafetyNumberFromMenuAsync();
    bool TryCopySafetyNumberPeerUsername();
    QCoro::Task<void> MarkIdentityVerifiedAsync();
    QCoro::Task<void> ApplyIdentityTrustAsync(QString serviceId);

private:
    void initializeContactAndGroupCommands();
    void openNewChatPanel();
    QString selectedIdOrServiceId() const;
    bool selectedIsGroup() const;
    QStringList groupMemberServiceIds() const;
    QCoro::Task<bool> adminMenuAsync(bool refreshAlways, QString refusal, bool (MainViewModel::*flip)(),
                                     QCoro::Task<void> (MainViewModel::*then)());
    QCoro::Task<bool> copyGroupValueAsync(std::function<QString(const Core::Models::GroupDetails &)> value,
                                          QString emptyText, QString failurePrefix);
    void releaseQrImage(QrImage image);
    bool flipAttributesAdminsOnly();
    bool flipAddMembersAdminsOnly();
    bool flipInviteLinkEnabled();
    bool flipInviteLinkRequireAdmin();

    QList<ContactRow> m_filteredContacts;
    quint64 m_contactsGeneration = 0;
    ContactRow m_selectedComposeContact;
    std::shared_ptr<std::stop_source> m_joinPreviewCts;
    QList<MemberRow> m_allGroupSettingsMembers;
    QList<MemberRow> m_groupSettingsMembers;
    QList<ContactRow> m_filteredGroupAddContacts;
    MemberRow m_selectedGroupMember;
    ContactRow m_selectedGroupAddContact;
    std::optional<QString> m_terminateArmedConversationId;
    std::optional<QString> m_safetyNumberServiceId;
    QrImage m_safetyNumberQrImage;
    std::function<void(const QImage &)> m_qrImageReleased;

public:

    // ---- Calls: the call session, the call history and call links (calls/) --------------------
    Q_PROPERTY(bool IsOutgoingCall READ IsOutgoingCall)
    Q_PROPERTY(bool IsCallConnected READ IsCallConnected)
    Q_PROPERTY(bool CanAcceptIncomingCall READ CanAcceptIncomingCall)
    Q_PROPERTY(QString CallOverlayTitle READ CallOverlayTitle)
    Q_PROPERTY(QString CallOverlaySubtitle READ CallOverlaySubtitle)
    Q_PROPERTY(QString CallOverlayTitleShown READ CallOverlayTitleShown)
    Q_PROPERTY(QString CallEndNotice READ CallEndNotice)
    Q_PROPERTY(bool HasCallEndNotice READ HasCallEndNotice)
    Q_PROPERTY(QString CallLiveNotice READ CallLiveNotice)
    Q_PROPERTY(bool ShowCallHangup READ ShowCallHangup)
    Q_PROPERTY(QString AcceptCallLabel READ AcceptCallLabel)
    Q_PROPERTY(QString DeclineCallLabel READ DeclineCallLabel)
    Q_PROPERTY(QString CallMuteLabel READ CallMuteLabel)
    Q_PROPERTY(bool CanMuteCall READ CanMuteCall)
    Q_PROPERTY(bool ShowCallVideo READ ShowCallVideo)
    Q_PROPERTY(double CallOverlayCardWidth READ CallOverlayCardWidth)
    Q_PROPERTY(bool CanToggleCallCamera READ CanToggleCallCamera)
    Q_PROPERTY(QString CallCameraLabel READ CallCameraLabel)
    Q_PROPERTY(bool CanShareCallScreen READ CanShareCallScreen)
    Q_PROPERTY(QString CallScreenShareLabel READ CallScreenShareLabel)
    Q_PROPERTY(bool CanRaiseCallHand READ CanRaiseCallHand)
    Q_PROPERTY(bool CanSendCallReaction READ CanSendCallReaction)
    Q_PROPERTY(QString CallHandLabel READ CallHandLabel)
    Q_PROPERTY(bool CanApproveCallLinkJoiner READ CanApproveCallLinkJoiner)
    Q_PROPERTY(QString CallLinkPendingJoinerLabel READ CallLinkPendingJoinerLabel)
    Q_PROPERTY(bool CanRemoveCallLinkParticipant READ CanRemoveCallLinkParticipant)
    Q_PROPERTY(QString CallLinkActivePeerLabel READ CallLinkActivePeerLabel)
    Q_PROPERTY(bool CanRemoteMuteCall READ CanRemoteMuteCall)
    Q_PROPERTY(QString CallRemoteMuteLabel READ CallRemoteMuteLabel)
    Q_PROPERTY(QImage RemoteCallVideo READ RemoteCallVideo)
    Q_PROPERTY(QImage LocalCallVideo READ LocalCallVideo)
    Q_PROPERTY(bool HasRemoteCallVideo READ HasRemoteCallVideo)
    Q_PROPERTY(bool HasLocalCallVideo READ HasLocalCallVideo)
    Q_PROPERTY(uint CallHeartbeatMutedDemux READ CallHeartbeatMutedDemux WRITE setCallHeartbeatMutedDemux)
    Q_PROPERTY(uint CallHeartbeatScreenDemux READ CallHeartbeatScreenDemux WRITE setCallHeartbeatScreenDemux)
    Q_PROPERTY(uint CallReactionDemux READ CallReactionDemux WRITE setCallReactionDemux)
    Q_PROPERTY(QString CallReactionValue READ CallReactionValue WRITE setCallReactionValue)
    Q_PROPERTY(bool CanEditCallLink READ CanEditCallLink WRITE setCanEditCallLink)
    Q_PROPERTY(QString CallLinkEditName READ CallLinkEditName WRITE setCallLinkEditName)
    Q_PROPERTY(bool CallLinkRequireAdminApproval READ CallLinkRequireAdminApproval WRITE
                   setCallLinkRequireAdminApproval)
    Q_PROPERTY(QString CallHistoryFilter READ CallHistoryFilter WRITE setCallHistoryFilter)
    Q_PROPERTY(bool IsMissedCallsFilterOn READ IsMissedCallsFilterOn WRITE setIsMissedCallsFilterOn)
    Q_PROPERTY(bool HasCallHistory READ HasCallHistory)
    Q_PROPERTY(bool HasNoCallHistory READ HasNoCallHistory)
    Q_PROPERTY(bool HasEmptyCallHistoryFilter READ HasEmptyCallHistoryFilter)
    Q_PROPERTY(bool HasFilteredCallHistory READ HasFilteredCallHistory)
    Q_PROPERTY(bool HasNoFilteredCallHistory READ HasNoFilteredCallHistory)
    Q_PROPERTY(QString CallsEmptyTitle READ CallsEmptyTitle)
    Q_PROPERTY(QString CallsEmptySubtitle READ CallsEmptySubtitle)
    Q_PROPERTY(bool HasSelectedCallHistory READ HasSelectedCallHistory)
    Q_PROPERTY(bool HasNoSelectedCallHistory READ HasNoSelectedCallHistory)
    Q_PROPERTY(QString SelectedCallDetailTitle READ SelectedCallDetailTitle)
    Q_PROPERTY(QString SelectedCallDetailSubtitle READ SelectedCallDetailSubtitle)
    Q_PROPERTY(bool CanPlaceDirectCall READ CanPlaceDirectCall)

public:
    // The call session (calls/MainViewModel.Calls.cpp). The overlay is open while a call in a
    // phase other than Idle exists.
    bool IsCallOverlayOpen() const;
    bool IsIncomingCall() const;
    bool IsOutgoingCall() const;
    bool IsCallConnected() const;
    bool CanAcceptIncomingCall() const;
    QString CallOverlayTitle() const;
    QString CallOverlaySubtitle() const;
    // Why the call that just ended could not go on (it could not connect, a group call failed): the
    // card stays on with it for CallEndNoticeMs, or until it is closed or another call comes. A call
    // failure while a call goes on is added to the card's subtitle until the call ends.
    static constexpr int CallEndNoticeMs = 10000;
    // The title as the card shows it: a long run without spaces (an account id) may break anywhere,
    // so the card wraps it instead of cutting it at both sides.
    QString CallOverlayTitleShown() const { return BreakableAnywhere(CallOverlayTitle()); }
    static QString BreakableAnywhere(const QString &text);
    QString CallEndNotice() const { return m_callEndNotice; }
    bool HasCallEndNotice() const { return !m_callEndNotice.isEmpty(); }
    QString CallLiveNotice() const { return m_callLiveNotice; }
    bool ShowCallHangup() const;
    void DismissCallEndNotice();
    QString AcceptCallLabel() const;
    QString DeclineCallLabel() const;
    QString CallMuteLabel() const;
    bool CanMuteCall() const;
    bool ShowCallVideo() const;
    double CallOverlayCardWidth() const;
    bool CanToggleCallCamera() const;
    QString CallCameraLabel() const;
    bool CanShareCallScreen() const;
    QString CallScreenShareLabel() const;
    bool CanRaiseCallHand() const;
    bool CanSendCallReaction() const;
    QString CallHandLabel() const;
    bool CanApproveCallLinkJoiner() const;
    QString CallLinkPendingJoinerLabel() const;
    bool CanRemoveCallLinkParticipant() const;
    QString CallLinkActivePeerLabel() const;
    bool CanRemoteMuteCall() const;
    QString CallRemoteMuteLabel() const;
    QImage RemoteCallVideo() const { return m_remoteCallVideo; }
    QImage LocalCallVideo() const { return m_localCallVideo; }
    bool HasRemoteCallVideo() const { return !m_remoteCallVideo.isNull(); }
    bool HasLocalCallVideo() const { return !m_localCallVideo.isNull(); }
    QUELVAN_VM_FIELD(uint, CallHeartbeatMutedDemux, 0)
    QUELVAN_VM_FIELD(uint, CallHeartbeatScreenDemux, 0)
    QUELVAN_VM_FIELD(uint, CallReactionDemux, 0)
    QUELVAN_VM_FIELD(QString, CallReactionValue, QString())

    // Who else is in the call: found, label and demux id.
    using CallPeer = ViewModels::CallPeer;
    static CallPeer FirstOtherCallPeer(const Core::Models::DirectCallSession &session);
    static CallPeer FirstOtherCallLinkPeer(const Core::Models::DirectCallSession &session);
    // "你" for the own demux id, the participant's label, else "#" and the id.
    static QString CallSpeakerLabel(const Core::Models::DirectCallSession &session, quint32 demuxId);
    static quint32 FirstRemoteForwarding(const Core::Models::DirectCallSession &session, const QList<quint32> &demuxIds);

    // The in-call commands; each checks its own precondition and shows a failure in StatusText.
    QCoro::Task<void> AcceptIncomingCallAsync();
    QCoro::Task<void> ToggleCallMuteAsync();
    QCoro::Task<void> ToggleCallCameraAsync();
    QCoro::Task<void> ToggleCallScreenShareAsync();
    QCoro::Task<void> ToggleCallHandAsync();
    QCoro::Task<void> SendCallReactionAsync(QString emoji);
    QCoro::Task<void> ApproveCallLinkJoinerAsync();
    QCoro::Task<void> DenyCallLinkJoinerAsync();
    QCoro::Task<void> RemoveCallLinkParticipantAsync();
    QCoro::Task<void> BlockCallLinkParticipantAsync();
    QCoro::Task<void> RemoteMuteCallParticipantAsync();
    // A participant asked us to mute: the microphone is muted through the facade first.
    QCoro::Task<void> ApplyRemoteMuteRequestAsync();
    void ClearCallReaction();
    // How a video picture is decoded: a pool thread by default (a test may decode in place).
    void SetPictureDecoder(DecodePictureFunction decode) { m_decodePicture = std::move(decode); }
    static QImage DecodeCallPicture(const QByteArray &jpeg);

    // The call history and call links (calls/MainViewModel.CallHistory.cpp).
    const QList<CallHistoryRow> &CallHistory() const { return m_callHistory; }
    QList<CallHistoryRow> FilteredCallHistory() const;
    bool HasCallHistory() const { return !m_callHistory.isEmpty(); }
    bool HasNoCallHistory() const { return m_callHistory.isEmpty(); }
    bool HasEmptyCallHistoryFilter() const { return CallHistoryFilter().trimmed().isEmpty(); }
    bool HasFilteredCallHistory() const { return !FilteredCallHistory().isEmpty(); }
    bool HasNoFilteredCallHistory() const { return FilteredCallHistory().isEmpty(); }
    QString CallsEmptyTitle() const;
    QString CallsEmptySubtitle() const;
    // CallsUnseenBadgeCount (declared with the view's members below) is the count of unseen calls
    // among the loaded entries.
    void setCallsUnseenBadgeCount(int value);
    QUELVAN_VM_FIELD(bool, CanEditCallLink, false)
    QUELVAN_VM_FIELD(QString, CallLinkEditName, QString())
    QUELVAN_VM_FIELD(bool, CallLinkRequireAdminApproval, true)
    QUELVAN_VM_FIELD(QString, CallHistoryFilter, QString())
    QUELVAN_VM_FIELD(bool, IsMissedCallsFilterOn, false)
    const CallHistoryRow &SelectedCallHistory() const { return m_selectedCallHistory; }
    void setSelectedCallHistory(const CallHistoryRow &row);
    bool HasSelectedCallHistory() const { return m_selectedCallHistory != nullptr; }
    bool HasNoSelectedCallHistory() const { return m_selectedCallHistory == nullptr; }
    QString SelectedCallDetailTitle() const;
    QString SelectedCallDetailSubtitle() const;
    bool CanPlaceDirectCall() const;
    void NotifyCallHistoryChanged();
    QCoro::Task<void> MarkCallsTabReadAsync();
    void ToggleCallsMenu();
    void ToggleMissedCallsFilter();
    QCoro::Task<void> StartNewCallAsync();
    QCoro::Task<void> CreateCallLinkAsync();
    QCoro::Task<void> SaveCallLinkAsync();
    QCoro::Task<void> DeleteCallLinkAsync();
    QCoro::Task<void> DeleteCallHistoryAsync();
    QCoro::Task<void> ClearCallHistoryAsync();
    QCoro::Task<void> StartCallFromHistoryAsync();

private:
    void initializeCallCommands();
    QCoro::Task<void> clearReactionLaterAsync(int generation);
    QCoro::Task<void> decodeCallVideoAsync(bool local);
    void setCallPicture(bool local, QImage image);
    QCoro::Task<void> loadCallLinkEditorAsync(CallHistoryRow row, int epoch);
    void resetCallSwitches();
    // Demux id -> (audio muted, sharing screen), in the order first seen.
    QList<std::tuple<quint32, bool, bool>> m_callHeartbeats;
    int m_callReactionGen = 0;
    std::shared_ptr<std::stop_source> m_callReactionCts;
    QImage m_remoteCallVideo;
    QImage m_localCallVideo;
    DecodePictureFunction m_decodePicture;
    // The newest picture of each slot waiting for its decode (remote 0, local 1), and whether a
    // decode of that slot runs now: a slot decodes one picture at a time and skips older ones.
    QByteArray m_pendingPicture[2];
    quint64 m_pendingPictureCall[2] = {0, 0};
    bool m_decodingPicture[2] = {false, false};
    QList<CallHistoryRow> m_callHistory;
    CallHistoryRow m_selectedCallHistory;
    int m_callHistoryGeneration = 0;
    int m_callsUnseenBadgeCount = 0;
    std::atomic_int m_callLinkEditorEpoch{0};

public:

    // ---- What the session asks of the conversation list, timeline, composer, calls and stories ----
    // Reload the conversation list, keeping or selecting the given id.
    virtual QCoro::Task<void> RefreshConversationsAsync(std::optional<QString> preferConversationId);
    QCoro::Task<void> RefreshConversationsAsync() { return RefreshConversationsAsync(std::nullopt); }
    virtual QCoro::Task<void> RefreshContactsAsync();
    virtual QCoro::Task<void> SyncContactsAsync();
    virtual QCoro::Task<void> RefreshCallHistoryAsync();
    virtual QCoro::Task<void> RefreshBlockedConversationsAsync();
    // The selected conversation's messages.
    virtual QCoro::Task<void> LoadMessagesAsync(QObject *conversation);
    virtual QCoro::Task<void> PersistAndRefreshStoriesAsync();
    // The number of rows of the conversation list, and whether its filtered list has any.
    virtual int ConversationCount() const;
    virtual bool HasFilteredConversations() const;
    virtual void ApplyBlockedFilter();
    virtual void RecalcUnreadBadge();
    virtual void CopyTextToClipboard(const QString &text);
    virtual void StopStoryPlayback();
    virtual void CancelStoryComposer();
    virtual void CloseStoryListEditor();
    virtual void CancelVoiceRecording();
    virtual void CloseMediaPlayer();
    virtual void CloseStoryDetails();
    // Closes settings and the new-chat panel and shows the tab, with its status.
    virtual void ShowCallsTab();
    virtual void ShowStoriesTab();
    // Through the call commands; nothing without them.
    virtual QCoro::Task<void> DeclineIncomingCallAsync();
    virtual QCoro::Task<void> HangupCallAsync();
    // The message-processing overlay: re-style the shown rows, and stop it at shutdown.
    virtual void ApplyProcessingStyleAll();
    virtual void DisableMessageProcessing();
    // The layers' close operations: each clears its flag.
    virtual void ClearMentionPicker();
    virtual void CloseAttachMenu();
    virtual void CloseEmojiPicker();
    virtual void CloseExpirePicker();
    virtual void CloseChatMenu();
    virtual void CloseConversationListMenu();
    virtual void CloseMessageContextMenu();
    virtual void ClosePollComposer();
    virtual void CloseContactSharePicker();
    virtual void CloseForwardPicker();
    virtual void CloseMediaGallery();
    virtual void CloseGroupSettings();
    virtual void CloseChatSettings();
    virtual void CloseMessageDetails();
    virtual void CloseSafetyNumber();
    virtual void CloseChatSearch();
    virtual void CancelMessageSelection();
    // A step of the new-chat panel goes back to its home step; from there the panel closes.
    virtual void NewChatBack();
    virtual void CloseNewChat();
    virtual void CollapseComposer();
    virtual void CloseCallsMenu();
    // The timeline's shown rows, for the message-processing overlay.
    virtual std::vector<Host::ProcessedMessageRow *> ProcessingRows() const;

    // ---- Composer text and drafts (composer/MainViewModel.Composer.cpp) -------------------------
    // The conversation the composer writes to: none while no conversation is selected.
    using ComposeTarget = ViewModels::ComposeTarget;
    virtual std::optional<ComposeTarget> SelectedComposeTarget() const;
    QString ComposeText() const { return m_composeText; }
    void setComposeText(const QString &value);
    bool HasComposeText() const { return !m_composeText.trimmed().isEmpty(); }
    const QList<Core::Models::MessageTextStyle> &ComposeTextStyles() const { return m_composeStyles; }
    bool HasComposeTextStyles() const { return !m_composeStyles.isEmpty(); }
    // Toggles a style over a span of the compose text and schedules the draft save.
    bool TryApplyComposeStyle(Core::Models::MessageTextStyleKind kind, qint32 start, qint32 length);
    // Puts a stored draft into the composer without saving it again.
    void ApplyComposeDraft(const std::optional<QString> &draft, const QList<Core::Models::MessageTextStyle> &styles);
    // The pause after the last change before the draft is stored, and after the last key before
    // typing-stopped goes out.
    void SetComposerDelays(int draftMs, int typingStopMs)
    {
        m_draftDelayMs = draftMs;
        m_typingStopMs = typingStopMs;
    }

    // Sends the composer text (a new message, a reply or an edit) after the host has seen it.
    QCoro::Task<void> SendAsync();
    bool IsSending() const { return m_isSending; }
    // Empties the composer and the stored draft after the host decided that nothing is sent.
    QCoro::Task<void> ClearComposeAfterSendDecisionAsync(QString conversationId);

    // ---- Host interface (composer/MainViewModel.Host.cpp) -------------------------------------
    using MessageSendingHandler = ViewModels::MessageSendingHandler;
    Host::MessageProcessingOverlay &MessageProcessing() { return *m_messageProcessing; }
    bool IsMessageProcessingEnabled() const { return m_messageProcessing->IsEnabled(); }
    QString MessageProcessingForeground() const { return m_messageProcessing->Foreground(); }
    double MessageProcessingFontSize() const { return m_messageProcessing->FontSize(); }
    bool TryEnableMessageProcessing(Host::MessageProcessingOverlay::Processor processor);
    bool TryDisableMessageProcessing();
    bool TrySetMessageProcessingStyle(const std::optional<QString> &foreground, std::optional<double> fontSize);
    bool TryEnableMessageSending(MessageSendingHandler handler);
    bool TryDisableMessageSending();
    // The text to send after the host has seen it; none means nothing is sent.
    QCoro::Task<std::optional<QString>> ApplyMessageSendingAsync(QString body, QString conversationId,
                                                                 std::optional<QString> serviceId, bool isGroup,
                                                                 bool isEdit);

    // ---- Attachments, pickers and the other sends (composer/) -------------------------------------
    // The desktop services the composer uses; each left empty keeps the system's own.
    using ComposerPlatform = ViewModels::ComposerPlatform;
    void SetComposerPlatform(ComposerPlatform platform) { m_composerPlatform = std::move(platform); }
    // A conversation is selected that can be written to, and message selection is off.
    bool ShowChatComposer() const;
    bool CanFocusComposer() const { return ShowChatComposer() && !SettingsOpen() && !IsNewChatOpen(); }
    // The instance's private temporary folder (PrivateTempFolder) the composer's files live in.
    QString ComposerTempFolder() const;
    bool TryAttachFile();
    QCoro::Task<void> AttachDocumentAsync();
    QCoro::Task<void> AttachFileAsync() { return AttachDocumentAsync(); }
    QCoro::Task<void> AttachPhotosAsync();
    QCoro::Task<void> AttachViewOnceAsync();
    QCoro::Task<void> AttachLocalFileAsync(QString title, Desktop::FileFilter filter, bool viewOnce);
    QCoro::Task<void> SendPickedFileAsync(QString path, bool viewOnce);
    QCoro::Task<bool> SendDroppedFilesAsync(QStringList paths);
    QCoro::Task<void> PasteClipboardFilesFromMenuAsync();
    QCoro::Task<void> PasteClipboardImageAsync();
    QCoro::Task<void> PasteClipboardImageFromMenuAsync();
    QCoro::Task<void> SendGifAsync(GifPickItem item);
    QCoro::Task<void> SendStickerAsync(StickerPickItem item);
    QCoro::Task<void> SendSharedContactAsync(Core::Models::ContactInfo contact);
    QCoro::Task<void> SendPollAsync();
    QCoro::Task<void> SendPollFromMenuAsync();
    QCoro::Task<void> ToggleVoiceRecordAsync();
    bool TryToggleVoiceRecord();
    QCoro::Task<void> StopVoiceRecordAndSendAsync();
    QCoro::Task<void> SendCapturedVoiceAsync(QString path);
    bool CancelVoiceRecordingFromMenu();
    bool IsRecordingVoice() const { return m_isRecordingVoice; }
    QString VoiceRecordElapsedText() const { return m_voiceRecordElapsedText; }
    QString VoiceRecordPeaksCsv() const { return m_voiceRecordPeaksCsv; }
    QString VoiceRecordButtonLabel() const { return m_isRecordingVoice ? QStringLiteral("■") : QStringLiteral("🎤"); }
    QString VoiceRecordMenuLabel() const
    {
        return m_isRecordingVoice ? QStringLiteral("停止并发送") : QStringLiteral("录音");
    }
    bool HasVoiceRecordBanner() const { return m_isRecordingVoice; }
    bool HasVoiceRecordWaveform() const { return m_isRecordingVoice && !m_voiceRecordPeaksCsv.trimmed().isEmpty(); }
    // The poll composer.
    QString PollQuestion() const { return m_pollQuestion; }
    void setPollQuestion(const QString &value) { set(m_pollQuestion, value, "PollQuestion"); }
    QString PollOptionsText() const { return m_pollOptionsText; }
    void setPollOptionsText(const QString &value) { set(m_pollOptionsText, value, "PollOptionsText"); }
    bool PollAllowMultiple() const { return m_pollAllowMultiple; }
    void setPollAllowMultiple(bool value) { set(m_pollAllowMultiple, value, "PollAllowMultiple"); }
    void OpenPollComposer();
    // The emoji, sticker and GIF picker.
    int EmojiPickerTab() const { return m_emojiPickerTab; }
    bool IsEmojiTabSelected() const { return m_emojiPickerTab == 0; }
    bool IsStickerTabSelected() const { return m_emojiPickerTab == 1; }
    bool IsGifTabSelected() const { return m_emojiPickerTab == 2; }
    bool IsEmojiContentVisible() const { return IsEmojiTabSelected(); }
    bool IsStickerContentVisible() const { return IsStickerTabSelected(); }
    bool IsGifContentVisible() const { return IsGifTabSelected(); }
    bool IsEmojiStubVisible() const { return false; }
    QString EmojiStubText() const { return QString(); }
    bool IsEmojiSearching() const { return !EmojiSearchQuery().trimmed().isEmpty(); }
    QString EmojiSearchPlaceholder() const
    {
        return m_emojiPickerTab == 1 ? QStringLiteral("搜索贴纸")
               : m_emojiPickerTab == 2 ? QStringLiteral("搜索 GIF")
                                       : QStringLiteral("搜索表情符号");
    }
    void SelectEmojiPickerTab(int tab);
    bool ToggleEmojiPicker();
    bool OpenEmojiPicker();
    bool OpenStickerPicker();
    bool OpenGifPicker();
    void InsertEmoji(const QString &emoji);
    int SelectedEmojiCategoryIndex() const { return m_selectedEmojiCategoryIndex; }
    void SelectEmojiCategory(int index);
    QString EmojiCategoryTitle() const;
    QList<Rendering::Emoji::EmojiItem> VisibleEmojiItems() const;
    const QList<StickerPickItem> &StickerItems() const { return m_stickerItems; }
    QList<StickerPickItem> VisibleStickerItems() const;
    QList<StickerPackSection> VisibleStickerPacks() const;
    QString StickerEmptyText() const;
    const QList<GifPickItem> &GifItems() const { return m_gifItems; }
    QString GifStatusText() const { return m_gifStatusText; }
    QString GifEmptyText() const;
    QCoro::Task<void> LoadStickersAsync();
    QCoro::Task<void> MoveStickerPackAsync(QString packId, qint32 delta);
    QCoro::Task<void> LoadGifsAsync(std::stop_token ct);
    // The host's compose float, hint and text (composer/MainViewModel.Host.cpp).
    // A change still waiting for its typing pause is stored now (the instance closes).
    QCoro::Task<void> FlushPendingDraftAsync();
    bool TrySetComposeText(const QString &text);
    // While a send runs, the host's send waits behind it and goes with the composer's text then.
    bool TrySendCompose();
    bool TryFocusComposer();
    bool TrySetComposerHint(const QString &text);
    QString ComposerHint() const;
    bool TrySetComposeFloat(const QString &text, bool visible, bool refreshing);
    bool TrySetComposeFloatRefresh(bool refreshing);
    bool TryHideComposeFloat();
    void HideComposeFloat();
    void RequestComposeFloatRefresh();
    QString ComposeFloatText() const { return m_composeFloatText; }
    bool IsComposeFloatVisible() const { return m_isComposeFloatVisible; }
    bool IsComposeFloatRefreshing() const { return m_isComposeFloatRefreshing; }
    bool HasComposeFloat() const { return m_isComposeFloatVisible && ShowChatComposer(); }
    bool CanComposeFloatRefresh() const { return !m_isComposeFloatRefreshing; }
    QString ComposeFloatRefreshForeground() const
    {
        return m_isComposeFloatRefreshing ? QStringLiteral("#5A6A82") : QStringLiteral("#5B8DEF");
    }
    // The peer of the selected one-to-one conversation (not the own account), or none.
    std::optional<QString> CurrentFriendId() const;
    bool HasCurrentFriendId() const { return CurrentFriendId().has_value(); }
    // Called when the selection changes: raises CurrentFriendChanged when the peer changed.
    void RaiseCurrentFriendChangedIfNeeded();
    // The reply and edit targets and their banners, the composer's menus (composer/MainViewModel.Banners.cpp).
    // A timeline row as the composer needs it.
    using ComposeMessage = ViewModels::ComposeMessage;
    // The timeline's rows, oldest first.
    virtual QList<ComposeMessage> TimelineMessages() const;
    void ReplyToMessage(const ComposeMessage &message);
    void BeginEditMessage(const ComposeMessage &message);
    void ClearReply() { setReplyTargetId(QString()); }
    void ClearEdit() { setEditTargetId(QString()); }
    bool ClearReplyFromMenu();
    bool TryCopyReplyAuthorUsername();
    // Closes the menus; false without a composer to send from, else sends.
    QCoro::Task<bool> SendFromMenuAsync();
    bool ClearEditFromMenu();
    bool ReplySelectionFromMenu();
    bool EditSelectionFromMenu();
    bool TryEditLastOutgoingMessage();
    bool TryEditLastOutgoingFromMenu();
    bool HasReplyTarget() const { return !ReplyTargetId().isEmpty(); }
    bool HasEditTarget() const { return !EditTargetId().isEmpty(); }
    QString ReplyAuthorLabel() const;
    bool HasReplyAuthor() const { return !ReplyAuthorLabel().trimmed().isEmpty(); }
    QString ReplyBannerTitle() const;
    QString ReplyAuthorUsernameLine() const;
    bool HasReplyAuthorUsername() const { return !ReplyAuthorUsernameLine().trimmed().isEmpty(); }
    QString ReplyPreview() const;
    QString EditBannerTitle() const { return QStringLiteral("编辑消息"); }
    QString EditPreview() const;
    bool HasEditPreview() const { return !EditPreview().trimmed().isEmpty(); }
    bool HasComposerBanner() const { return HasReplyTarget() || HasEditTarget(); }
    QString ComposerBannerText() const { return HasEditTarget() ? EditPreview() : ReplyPreview(); }
    int ComposerBarHeight() const { return IsComposerExpanded() ? 168 : 48; }
    int ComposerInputHeight() const { return IsComposerExpanded() ? 152 : 32; }
    bool ShowComposeSendButton() const { return ShowChatComposer() && HasComposeText(); }
    bool ShowComposeMicButton() const { return ShowChatComposer() && (!HasComposeText() || m_isRecordingVoice); }
    bool ExpandComposer();
    bool CollapseComposerFromMenu();
    void ToggleAttachMenu();
    bool OpenAttachMenu();
    bool OpenPhotoAttach();
    bool OpenViewOnceAttach();
    bool OpenDocumentAttach();
    bool OpenPoll();
    bool OpenContactShare();
    bool ClosePollComposerFromMenu();
    // The mention picker of a group conversation (composer/MainViewModel.Composer.cpp).
    QCoro::Task<void> LoadMentionMembersAsync(QString conversationId);
    // The members are those of the selected group; the chat switch forgets them.
    void ResetMentionMembers();
    const QList<Core::Models::ContactInfo> &MentionCandidateMembers() const { return m_mentionCandidates; }
    bool HasMentionPicker() const { return !MentionCandidates().isEmpty(); }
    bool CanInsertMention(int index) const { return index >= 0 && index < MentionCandidates().size(); }
    void RefreshMentionPicker(const QString &text);
    void InsertMention(const Core::Models::ContactInfo &member);
    // The candidate at index 0 ... 7; false when there is none.
    bool InsertMentionFromMenu(int index);
    bool ClearMentionPickerFromMenu();
    // The contact-share picker and opening the chat of a shared contact (composer/MainViewModel.Attachments.cpp).
    // The contacts the picker offers, as the contact list filters them.
    virtual QList<Core::Models::ContactInfo> ShareContacts() const;
    // Opens (or creates) the one-to-one chat.
    virtual QCoro::Task<void> OpenDirectChatAsync(QString serviceId, QString number, QString displayName);
    void OpenContactSharePicker();
    bool CloseContactSharePickerFromMenu();
    bool CanShareContact(int index) const { return IsContactSharePickerOpen() && index >= 0 && index < 9 && index < ShareContacts().size(); }
    // The contact at index 0 ... 8 of the open picker is shared.
    bool ShareContactFromMenu(int index);
    const std::optional<Core::Models::ContactInfo> &SelectedShareContact() const { return m_selectedShareContact; }
    // A contact picked while the picker is open is shared at once.
    void setSelectedShareContact(const std::optional<Core::Models::ContactInfo> &contact);
    QCoro::Task<void> OpenSharedContactAsync(std::optional<Core::Models::SharedContactInfo> card);
    // The multi-account button of the host.
    bool IsMultiAccountButtonVisible() const { return m_isMultiAccountButtonVisible; }
    bool TrySetMultiAccountButtonVisible(bool visible);
    bool TryShowMultiAccountButton() { return TrySetMultiAccountButtonVisible(true); }
    bool TryHideMultiAccountButton() { return TrySetMultiAccountButtonVisible(false); }
    // The timeline's part of a send besides AppendMessage and ReplaceOrAppendMessage (above): the
    // timeline is reloaded when the sent message is not among its rows.
    virtual bool TimelineHasMessage(const QString &messageId) const;
    virtual void ScrollChatToLatest();
    // The conversation a send takes when none is selected (the last one, else the first of the
    // list), selected by the call; none when there is no conversation.
    virtual std::optional<ComposeTarget> SelectFallbackComposeTarget();

protected:
    // Stores and notifies as the class comment says; true when the value changed.
    template <typename T, typename U>
    bool set(T &field, U &&value, const char *name, std::initializer_list<const char *> dependents = {})
    {
        if (field == value)
            return false;
        announceChanging(name, dependents);
        field = std::forward<U>(value);
        announceChanged(name, dependents);
        return true;
    }
    void announceChanging(const char *name, std::initializer_list<const char *> dependents);
    void announceChanged(const char *name, std::initializer_list<const char *> dependents);
    void raise(std::initializer_list<const char *> names);

    const ClientPtr &client() const { return m_client; }
    const CallsPtr &calls() const { return m_calls; }

private:
    friend class AccountWorkspace;

    void initializeCommands();
    void InitializeOverlayRegistry();
    // Registers name + "Command" running fn; an asynchronous one shows its failure in StatusText.
    void addCommand(const QString &method, std::function<void(const QVariant &)> run);
    void addAsyncCommand(const QString &method, std::function<QCoro::Task<void>(const QVariant &)> run);
    QCoro::Task<void> runCommandAsync(QCoro::Task<void> task);
    QCoro::Task<void> initializeOnceAsync();
    // A change hook's save, started without waiting.
    void persistSoon(bool refresh);
    QCoro::Task<void> persistTrackedAsync(bool refresh);
    Core::Models::ClientSettings withPreferences(Core::Models::ClientSettings settings) const;
    void applyLoadedAccountPrefs(const Core::Models::ClientSettings &settings);
    void applyOwnProfile(const Core::Models::OwnProfile &profile, bool fromSave, const QString &sentName);
    void onIsDarkThemeChanged();
    void onRegisterCountryCodeChanged();
    void onRegisterNationalNumberChanged();
    void onSelectedCountryChanged();
    void setQrImage(QImage &field, QImage image, const char *name, const char *has);
    bool isNewChatStep(ViewModels::NewChatStep step) const;
    void closeMenus();
    QString buildSettingsSummary(const Core::Models::ClientSettings &settings) const;

    ClientPtr m_client;
    CallsPtr m_calls;
    ClockFunction m_now;
    PostFunction m_post;
    OpenUrlFunction m_openUrl;
    std::function<QString(const QString &, bool)> m_themeColours;
    QHash<QString, Corvanti::RelayCommand *> m_commands;
    int m_runningCommands = 0;
    // Tasks still running when the view model goes check this before they touch it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // Session.
    std::optional<QString> m_selfServiceId;
    std::unique_ptr<std::stop_source> m_eventsCts;
    bool m_initializeStarted = false;
    bool m_initializeDone = false;
    bool m_listening = false;
    ViewModels::NewChatStep m_newChatStep = ViewModels::NewChatStep::Home;

    // Registration and linking.
    std::optional<QString> m_provisioningUrl;
    QImage m_qrCodeImage;
    std::optional<Core::Util::CountryDialOption> m_selectedCountry;
    QList<Core::Util::CountryDialOption> m_countries;
    qint64 m_registerNextRequestAtUnixMs = 0;

    // Settings and profile.
    ViewModels::SettingsSection m_settingsSection = ViewModels::SettingsSection::Profile;
    QString m_dataDirectory;
    bool m_loadingSettings = false;
    bool m_expirePickerForDefault = false;
    int m_pickingReactionSlot = 0;
    int m_pendingPersists = 0;
    Corvanti::AsyncSemaphore m_settingsWrites{1, 1};
    QImage m_ownUsernameLinkQrImage;
    QImage m_ownPhoneShareQrImage;
    QImage m_ownAvatarImage;
    std::optional<QString> m_savedAvatarPath;
    std::optional<QString> m_pendingAvatarPath;
    QString m_ownSavedProfileName;
    bool m_removeAvatar = false;

    // Shell.
    ViewModels::MainNavTab m_mainNavTab = ViewModels::MainNavTab::Chats;
    QList<OverlayEntry> m_overlays;

    // Accounts.
    QPointer<ViewModels::AccountWorkspace> m_workspace;
    int m_blockAutoOpen = 0;

    // Composer.
    void onComposeTextChanged(const QString &previous);
    void persistDraftDebounced(const QString &value);
    // The change of the pause now running, stored unless the store holds it already or another
    // chat was opened since.
    QCoro::Task<void> storePendingDraftAsync();
    void notifyTyping(const QString &value);
    QCoro::Task<void> saveDraftSafeAsync(QString conversationId, std::optional<QString> draft,
                                         QList<Core::Models::MessageTextStyle> styles);
    QString m_composeText;
    QList<Core::Models::MessageTextStyle> m_composeStyles;
    QString m_composeTextForStyles;
    bool m_restoringComposeDraft = false;
    bool m_clearingComposeForSend = false;
    bool m_isSending = false;
    // A send the host asked for while another ran: it goes once that one went, to the same chat.
    bool m_sendQueued = false;
    QString m_queuedConversationId;
    QCoro::Task<void> sendComposeAsync(ComposeTarget target);
    // The send is over: the next one may start, and a queued one starts now.
    void finishSend();
    // What was last stored per conversation, so that an unchanged draft is not written again.
    QHash<QString, std::pair<std::optional<QString>, QList<Core::Models::MessageTextStyle>>> m_storedDrafts;
    std::optional<qint64> m_lastTypingSentMs;
    QTimer *m_draftTimer = nullptr;
    QTimer *m_typingStopTimer = nullptr;
    QString m_pendingDraft;
    QString m_typingTarget;
    int m_draftDelayMs = 400;
    int m_typingStopMs = 5000;
    // Attachments, pickers, voice and the host's float.
    void startComposerTimer(QTimer &timer, int ms);
    QCoro::Task<void> composerPauseAsync(int ms);
    // The timeline and the list after a send that went: none when the view model went meanwhile,
    // else what the status line adds to the success ("" or "（界面刷新失败：…）").
    QCoro::Task<std::optional<QString>> reloadAfterSendAsync(QPointer<QObject> conversation, QString conversationId);
    static QString RefreshFailureSuffix(const std::exception_ptr &failure);
    QCoro::Task<void> clearSentCaptionAsync(QString conversationId, QString caption);
    void closeVoiceRecorderQuietly();
    void onEmojiSearchQueryChanged();
    void initializeComposerCommands();
    bool openAttachEntry(QCoro::Task<void> (MainViewModel::*attach)());
    std::optional<ComposeMessage> m_replyTarget;
    QList<Core::Models::ContactInfo> m_groupMembers;
    std::optional<Core::Models::ContactInfo> m_selectedShareContact;
    QList<Core::Models::ContactInfo> m_mentionCandidates;
    std::optional<ComposeMessage> m_editTarget;
    bool m_isMultiAccountButtonVisible = false;
    void startGifSearch(bool debounced);
    void voiceTick();
    ComposerPlatform m_composerPlatform;
    std::unique_ptr<Desktop::VoiceRecorder> m_voiceRecorder;
    QTimer *m_voiceTicker = nullptr;
    qint64 m_voiceStartedMs = 0;
    bool m_isRecordingVoice = false;
    QString m_voiceRecordElapsedText;
    QString m_voiceRecordPeaksCsv;
    QString m_pollQuestion;
    QString m_pollOptionsText;
    bool m_pollAllowMultiple = false;
    int m_emojiPickerTab = 0;
    int m_selectedEmojiCategoryIndex = 0;
    QList<StickerPickItem> m_stickerItems;
    QList<GifPickItem> m_gifItems;
    QString m_gifStatusText;
    std::shared_ptr<std::stop_source> m_gifSearchCts;
    QString m_composeFloatText;
    bool m_isComposeFloatVisible = false;
    bool m_isComposeFloatRefreshing = false;
    std::optional<QString> m_composerHintOverride;
    std::optional<QString> m_lastRaisedFriendId;

    // Session: the event loop's seams and state.
    DelayFunction m_delay;
    PickFileFunction m_pickFile;
    std::optional<Core::Models::DirectCallSession> m_activeCall;
    QString m_callEndNotice;
    // What the card adds to its subtitle while the call goes on (a sound device that is missing).
    QString m_callLiveNotice;
    QString m_callEndNoticeTitle;
    // The call has just ended and nothing has happened to calls since: a call failure now is its end.
    bool m_callJustEnded = false;
    int m_callEndNoticeShown = 0;
    void setCallEndNotice(const QString &notice);
    void setCallLiveNotice(const QString &notice);
    std::shared_ptr<std::stop_source> m_peerTypingClearCts;
    QCoro::Task<void> clearTypingLaterAsync(QString conversationId, std::shared_ptr<std::stop_source> cts);
    bool sameCall(quint64 callId) const;
    void applyLoadedPreferences(const Core::Models::ClientSettings &settings);
    QCoro::Task<void> showInstancePrefsAsync();
    // The update of the settings the instance holds with this view's values; when it fails, the
    // interface preferences the instance may already hold in memory go back to what it held before
    // the failure is raised. One at a time, so that none reads another's unsaved values as held.
    QCoro::Task<void> updateSettingsOrRestoreAsync();

    // Timeline: the shown rows, rows an update dropped (kept until the next full load, as the
    // processing overlay may still point at them), the load and tick sources.
    MessageCollection m_messages = std::make_shared<const QList<MessageRow>>();
    QList<MessageRow> m_retiredMessages;
    MessageRow m_highlightedMessage;
    int m_chatScrollToEndVersion = 0;
    std::optional<QString> m_unreadDividerMessageId;
    std::shared_ptr<std::stop_source> m_messageLoadCts;
    bool m_windowActive = false;
    // The open chat's last message that arrived while the window was not active: (chat, message).
    std::optional<std::pair<QString, QString>> m_unreadArrival;
    void sendArrivalReadReceipt(const QString &conversationId, const QString &messageId);
    // The message that arrived in the open chat while it was not on screen is read once it is.
    void ReadArrivalOnceShown();
    std::shared_ptr<std::stop_source> m_expireTickCts;
    QList<ContactRow> m_contactRows;
    QStringList m_selectedMessageIds;
    QString m_messageDetailsText;
    std::optional<QString> m_detailsMessageId;
    bool m_groupSettingsSelfIsAdmin = false;
    QCoro::Task<void> loadMessagesAsync(QPointer<QObject> conversation);
    void publishMessages(QList<MessageRow> items);
    // Empties the list without notices (the caller raises them), dropping the rows' queued work.
    void clearTimeline();
    void retireMessages(const QList<MessageRow> &dropped);
    void releaseRetiredMessages();
    ComposeMessage composeMessageOf(const ViewModels::MessageItemViewModel &row) const;

    // Host interface.
    std::unique_ptr<Host::MessageProcessingOverlay> m_messageProcessing;
    MessageSendingHandler m_messageSendingHandler;

    // ---- What the desktop view reads besides the members above (views/) --------------------------
    Q_PROPERTY(bool IsMultiAccountButtonVisible READ IsMultiAccountButtonVisible)
    Q_PROPERTY(int CallsUnseenBadgeCount READ CallsUnseenBadgeCount)

public:
    // Unseen missed calls, the calls navigation badge.
    virtual int CallsUnseenBadgeCount() const;
    // Copies the typing line's username; false when the line is empty.
    bool TryCopyPeerTypingUsername();

signals:
    // The start-up of InitializeAsync has ended.
    void Initialized();
    // Raised synchronously before a composer text is sent or an edit saved; a handler may change
    // args->Body, set args->Cancel or register a replacement.
    void MessageSending(Quelvan::Controls::Host::MessageSendingEventArgs *args);
    // The host's compose float asks for a new text.
    void ComposeFloatRefreshClicked();
    // The peer of the selected conversation changed (none when there is no peer).
    void CurrentFriendChanged(const std::optional<QString> &friendId);
    // A user's action readied the composer (an edit or a reply begun, a mention or an emoji put in):
    // what the user types next belongs there.
    void ComposerTextPlaced();
};

} // namespace Quelvan::Controls::ViewModels
