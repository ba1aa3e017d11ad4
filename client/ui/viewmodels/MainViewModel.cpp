// The session of the view model: construction, commands, the status line and the account state,
// start-up, the event loop and shutdown.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/desktop/OsNotifier.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;
using Models::SidecarEvent;

namespace {

// Computed properties that depend on IsRegistered, directly or through another property.
// setIsRegistered walks the list twice, once before and once after the change. A new property that
// reads IsRegistered belongs here, or its view keeps the old state after linking or signing out.
const char *const RegisteredDependents[] = {
    "IsShowingInstallScreen",     "IsShowingChat",         "IsLoggedIn",
    "CurrentUserId",              "HasCurrentUser",        "CurrentUser",
    "IsShowingChatsTab",          "IsShowingCallsTab",     "IsShowingStoriesTab",
    "IsShowingChatMain",          "ShowChatThreadChrome",  "ShowChatThreadHeader",
    "IsShowingConversationList",  "IsShowingNewChatPanel", "IsShowingQrCard",
    "IsShowingLinkMode",          "IsShowingRegisterMode", "IsShowingRelinkBanner",
    "IsShowingRegisterLockStep",  "IsShowingRegisterIdentityFields",
    "OwnPresenceLabel",           "OwnDisplayName",        "OwnAvatarInitial",
    "IsShowingSettings"};

// Missing, empty and whitespace-only text all count as blank, so callers may dereference the
// optional once this is false.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Used for service ids and conversation ids, where a difference of case alone does not make a
// different id.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A wait on this thread's event loop that a stop ends early.
QCoro::Task<void> timerDelay(int ms, std::stop_token ct)
{
    // A token stopped beforehand ends the wait at once, without a turn of the event loop.
    if (ct.stop_requested())
        co_return;
    // Timer, callback and waiter live in the coroutine frame and go in reverse order: the stop
    // callback is withdrawn before the timer it refers to is destroyed.
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the bounds are meant as stated.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    // The stop may come from any thread: the timer is restarted on its own.
    std::stop_callback wake(ct, [&timer] {
        // The early end looks like an ordinary timeout and throws nothing. Whoever waits must
        // therefore ask its token whether the time ran out or a stop came, as
        // clearTypingLaterAsync does. The timer is the context of the queued call, so Qt drops the
        // call if the timer is gone by then.
        QMetaObject::invokeMethod(&timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    Corvanti::NextTimeout fired(&timer);
    co_await fired;
}

} // namespace

// The client is required, while calls may be null; CanEstablishCalls and CanJoinGroupCalls then
// answer false. Clock, delay, file picker and posting are held as function members with their
// defaults set here, and the other methods go through them.
MainViewModel::MainViewModel(ClientPtr client, CallsPtr calls, QObject *parent)
    : ObservableObject(parent), m_client(std::move(client)), m_calls(std::move(calls))
{
    // Tests the member, because the parameter has been moved from. A throw here means that the
    // destructor does not run.
    if (!m_client)
        throw Corvanti::ArgumentNullException(QStringLiteral("client"));
    m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_delay = timerDelay;
    m_pickFile = [](const QString &title, const QList<std::pair<QString, QString>> &filter) {
        return Desktop::NativeFilePicker::PickOpenFile(title, filter);
    };
    // Runs the step later on this object's thread, even when called from that same thread. Qt
    // drops steps still queued when this object is destroyed.
    m_post = [this](std::function<void()> step) { QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection); };
    m_countries = Util::CountryDialCodes::All();
    m_selectedCountry = Util::CountryDialCodes::Default();
    // Written straight to the field: nothing can be connected to the signals yet, so no change
    // needs announcing.
    m_RegisterCountryCode = m_selectedCountry->DialCode;
    m_messageProcessing = std::make_unique<Host::MessageProcessingOverlay>(
        Host::MessageProcessingOverlay::PostToUi(), Host::MessageProcessingOverlay::YieldFrame(), [this] {
            // Read on a pool thread; the id is set once the account is known.
            QString id = CurrentUserId();
            // An empty id is passed on as no id at all, so the overlay never takes the empty
            // string for an account.
            return id.isEmpty() ? std::optional<QString>() : std::optional<QString>(id);
        });
    initializeCommands();
    InitializeOverlayRegistry();
}

// The order matters: first the alive mark goes, then the waits are stopped, then the overlay ends.
// A coroutine woken by a stop has to find the mark expired already.
MainViewModel::~MainViewModel()
{
    // Tasks that resume while this ends (the overlay's end below keeps the UI loop turning) find
    // the view model gone and touch nothing.
    m_alive.reset();
    // A stop request only wakes the waiting coroutine; it does not end it. The event loop and the
    // typing timer look at their weak reference to m_alive when they resume, and leave.
    if (m_eventsCts)
        m_eventsCts->request_stop();
    if (m_peerTypingClearCts)
        m_peerTypingClearCts->request_stop();
    if (m_callReactionCts)
        m_callReactionCts->request_stop();
    // Its workers read the own id through this object.
    m_messageProcessing.reset();
}

// Goes through m_now, by default milliseconds since the Unix epoch.
qint64 MainViewModel::NowMs() const
{
    return m_now();
}

// Must be sent while the field still holds the old value; announceChanged follows with the same
// names once it is written. The property itself comes first, then its dependents in the order
// given.
void MainViewModel::announceChanging(const char *name, std::initializer_list<const char *> dependents)
{
    emit PropertyChanging(QString::fromLatin1(name));
    for (const char *d : dependents)
        emit PropertyChanging(QString::fromLatin1(d));
}

void MainViewModel::announceChanged(const char *name, std::initializer_list<const char *> dependents)
{
    emit PropertyChanged(QString::fromLatin1(name));
    for (const char *d : dependents)
        emit PropertyChanged(QString::fromLatin1(d));
}

// For computed properties whose source was written directly to a field, as ApplyAccount does with
// m_selfServiceId. No list of dependents is followed: each name has to be given.
void MainViewModel::raise(std::initializer_list<const char *> names)
{
    for (const char *n : names)
        RaisePropertyChanged(QString::fromLatin1(n));
}

// ---- Commands -----------------------------------------------------------------------------------

Corvanti::RelayCommand *MainViewModel::Command(const QString &name) const
{
    // Names end in "Command" and have lost the "Async" of their method: ReconnectMessagingAsync is
    // found as "ReconnectMessagingCommand". An unknown name gives null.
    return m_commands.value(name);
}

// Registering a name twice leaves the later command in the table.
void MainViewModel::addCommand(const QString &method, std::function<void(const QVariant &)> run)
{
    m_commands.insert(method + QStringLiteral("Command"), new Corvanti::RelayCommand(std::move(run), {}, this));
}

void MainViewModel::addAsyncCommand(const QString &method, std::function<QCoro::Task<void>(const QVariant &)> run)
{
    // Only a trailing "Async" is cut, which is five letters: "RelinkDeviceAsync" becomes
    // "RelinkDevice", while a name without it stays whole.
    const QString name = method.endsWith(QLatin1String("Async")) ? method.chopped(5) : method;
    m_commands.insert(name + QStringLiteral("Command"),
                      new Corvanti::RelayCommand(
                          [this, run = std::move(run), name](const QVariant &p) {
                              // The task begins inside the trigger itself and nobody waits for it;
                              // runCommandAsync is the place where its failure is caught, and the
                              // name only labels it.
                              Corvanti::fireAndForget(runCommandAsync(run(p)), name);
                          },
                          {}, this));
}

// The common wrapper of commands started without a waiter. It counts the running ones, keeps quiet
// about a cancellation, which is a wanted end, and shows the message of a failure on the status
// line instead of passing it on.
QCoro::Task<void> MainViewModel::runCommandAsync(QCoro::Task<void> task)
{
    ++m_runningCommands;
    try {
        // The task was already started by the caller, since QCoro tasks run at once up to their
        // first suspension; this waits for the rest and brings its exception here.
        co_await std::move(task);
    } catch (const Corvanti::OperationCanceled &) {
    } catch (const std::exception &e) {
        setStatusText(RootMessage(e));
    }
    --m_runningCommands;
}

// Fills the command table once, from the constructor. The names are plain strings that nothing
// checks against the methods, so a renamed method needs its string changed by hand where the views
// look it up.
void MainViewModel::initializeCommands()
{
    // For methods without a parameter; whatever the view passes is ignored.
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    // The result of a menu method matters to its direct caller only, so the command drops it. The
    // inner lambda captures nothing and takes the task as a parameter: a parameter lives in the
    // coroutine frame, while captures would die with the temporary lambda.
    const auto asyncBool = [this](const char *name, QCoro::Task<bool> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) -> QCoro::Task<void> {
            return [](QCoro::Task<bool> t) -> QCoro::Task<void> { co_await std::move(t); }((this->*method)());
        });
    };
    // For work that is finished when the call returns. The results of methods such as
    // CycleNavSection are dropped by the lambdas passed in.
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    // Session.
    async("InitializeAsync", &MainViewModel::InitializeAsync);
    async("ReconnectMessagingAsync", &MainViewModel::ReconnectMessagingAsync);
    async("ShutdownAsync", &MainViewModel::ShutdownAsync);
    // Registered by hand because the method takes an argument, which the pointer type of the
    // helper does not allow. The command passes no conversation id.
    addAsyncCommand(QStringLiteral("RefreshConversationsAsync"),
                    [this](const QVariant &) { return RefreshConversationsAsync(std::nullopt); });
    // Registration and linking.
    async("StartProvisioningAsync", &MainViewModel::StartProvisioningAsync);
    async("SwitchToLinkModeAsync", &MainViewModel::SwitchToLinkModeAsync);
    async("SwitchToRegisterModeAsync", &MainViewModel::SwitchToRegisterModeAsync);
    async("StartPhoneRegistrationAsync", &MainViewModel::StartPhoneRegistrationAsync);
    async("SendSmsRegistrationAsync", &MainViewModel::SendSmsRegistrationAsync);
    async("CallRegistrationAsync", &MainViewModel::CallRegistrationAsync);
    async("SubmitRegistrationCaptchaAsync", &MainViewModel::SubmitRegistrationCaptchaAsync);
    async("RequestRegistrationCodeAsync", &MainViewModel::RequestRegistrationCodeAsync);
    async("CompletePhoneRegistrationAsync", &MainViewModel::CompletePhoneRegistrationAsync);
    async("UnlockRegistrationLockAsync", &MainViewModel::UnlockRegistrationLockAsync);
    async("DismissRegistrationLockAsync", &MainViewModel::DismissRegistrationLockAsync);
    async("RelinkDeviceAsync", &MainViewModel::RelinkDeviceAsync);
    plain("ToggleCountryPicker", [this] { ToggleCountryPicker(); });
    plain("CloseCountryPicker", [this] { CloseCountryPicker(); });
    plain("OpenCaptchaPage", [this] { OpenCaptchaPage(); });
    // Settings and profile.
    plain("ToggleSettings", [this] { ToggleSettings(); });
    plain("OpenSettings", [this] { OpenSettings(); });
    // The section arrives as a number. A missing or non-numeric parameter converts to 0 and so
    // chooses the section with that value.
    addCommand(QStringLiteral("SelectSettingsSection"),
               [this](const QVariant &p) { SelectSettingsSection(ViewModels::SettingsSection(p.toInt())); });
    async("RefreshSettingsAsync", &MainViewModel::RefreshSettingsAsync);
    async("SaveSettingsAsync", &MainViewModel::SaveSettingsAsync);
    asyncBool("RefreshSettingsFromMenuAsync", &MainViewModel::RefreshSettingsFromMenuAsync);
    asyncBool("SaveSettingsFromMenuAsync", &MainViewModel::SaveSettingsFromMenuAsync);
    async("LoadOwnProfileIntoSettingsAsync", &MainViewModel::LoadOwnProfileIntoSettingsAsync);
    asyncBool("LoadOwnProfileFromMenuAsync", &MainViewModel::LoadOwnProfileFromMenuAsync);
    async("SaveOwnProfileAsync", &MainViewModel::SaveOwnProfileAsync);
    asyncBool("SaveOwnProfileFromMenuAsync", &MainViewModel::SaveOwnProfileFromMenuAsync);
    async("PickOwnAvatarAsync", &MainViewModel::PickOwnAvatarAsync);
    asyncBool("PickOwnAvatarFromMenuAsync", &MainViewModel::PickOwnAvatarFromMenuAsync);
    async("SaveOwnUsernameAsync", &MainViewModel::SaveOwnUsernameAsync);
    async("DeleteOwnUsernameAsync", &MainViewModel::DeleteOwnUsernameAsync);
    async("CopyOwnUsernameLinkAsync", &MainViewModel::CopyOwnUsernameLinkAsync);
    async("ResetOwnUsernameLinkAsync", &MainViewModel::ResetOwnUsernameLinkAsync);
    asyncBool("CopyOwnAboutFromMenuAsync", &MainViewModel::CopyOwnAboutFromMenuAsync);
    asyncBool("CopyOwnNameFromMenuAsync", &MainViewModel::CopyOwnNameFromMenuAsync);
    plain("RemoveOwnAvatar", [this] { RemoveOwnAvatar(); });
    plain("CopyOwnPhoneShareLink", [this] { CopyOwnPhoneShareLink(); });
    plain("TryCopyOwnPhoneNumber", [this] { TryCopyOwnPhoneNumber(); });
    plain("TryCopyOwnUsername", [this] { TryCopyOwnUsername(); });
    addCommand(QStringLiteral("BeginPickPreferredReaction"), [this](const QVariant &p) { BeginPickPreferredReaction(p.toInt()); });
    addCommand(QStringLiteral("ApplyPreferredReaction"), [this](const QVariant &p) { ApplyPreferredReaction(p.toString()); });
    plain("ResetPreferredReactions", [this] { ResetPreferredReactions(); });
    plain("OpenDefaultExpireFromMenu", [this] { OpenDefaultExpireFromMenu(); });
    plain("TryToggleDarkThemeFromMenu", [this] { TryToggleDarkThemeFromMenu(); });
    plain("TryCycleNotificationPreviewFromMenu", [this] { TryCycleNotificationPreviewFromMenu(); });
    // Shell.
    plain("TryDismissOverlay", [this] { TryDismissOverlay(); });
    plain("CycleNavSection", [this] { CycleNavSection(); });
    async("ShowChatsTabAsync", &MainViewModel::ShowChatsTabAsync);
    plain("ShowCallsTab", [this] { ShowCallsTab(); });
    plain("ShowStoriesTab", [this] { ShowStoriesTab(); });
    plain("ToggleNavRail", [this] { ToggleNavRail(); });
    plain("OpenShortcutGuide", [this] { OpenShortcutGuide(); });
    plain("CloseShortcutGuide", [this] { CloseShortcutGuide(); });
    // A command triggered without a parameter passes 0, which resets the zoom to its default.
    addCommand(QStringLiteral("TryZoom"), [this](const QVariant &p) { TryZoom(p.toInt()); });
    plain("CopyDebugInfo", [this] { CopyDebugInfo(); });
    plain("OpenDataDirectory", [this] { OpenDataDirectory(); });
    // Accounts.
    plain("OpenAccountList", [this] { OpenAccountList(); });
    plain("ToggleAccountRail", [this] { ToggleAccountRail(); });
    async("AddAccountAsync", &MainViewModel::AddAccountAsync);
    plain("ToggleAccountPicker", [this] { ToggleAccountPicker(); });
    plain("CloseAccountPicker", [this] { CloseAccountPicker(); });
    // The remaining groups are registered by their own functions, into the same table, so names
    // must be unique across all of them.
    initializeComposerCommands();
    initializeChatCommands();
    initializeMessageActionCommands();
    initializeContactAndGroupCommands();
    initializeChatManagementCommands();
    initializeStoryCommands();
    initializeCallCommands();
}

// ---- Session state ------------------------------------------------------------------------------

void MainViewModel::setStatusText(const QString &value)
{
    set(m_StatusText, value, "StatusText", {"ShowChatStatusBar"});
}

// Written out instead of using set because the dependents sit in an array shared by both passes.
// An unchanged value returns before any signal, so a repeated account status does not refresh the
// whole window.
void MainViewModel::setIsRegistered(const bool &value)
{
    if (m_IsRegistered == value)
        return;
    for (const char *d : {"IsRegistered"})
        emit PropertyChanging(QString::fromLatin1(d));
    // The field is still old here, so a listener that reads a dependent property on this signal
    // gets the value about to go.
    for (const char *d : RegisteredDependents)
        emit PropertyChanging(QString::fromLatin1(d));
    // Must stand between the two passes: every Changed signal below makes its readers compute from
    // the new value.
    m_IsRegistered = value;
    emit PropertyChanged(QStringLiteral("IsRegistered"));
    for (const char *d : RegisteredDependents)
        emit PropertyChanged(QString::fromLatin1(d));
}

void MainViewModel::setDeviceName(const QString &value)
{
    set(m_DeviceName, value, "DeviceName");
}

void MainViewModel::setIsMessageLinkDown(const bool &value)
{
    set(m_IsMessageLinkDown, value, "IsMessageLinkDown", {"OwnPresenceLabel", "IsShowingOfflineBanner"});
}

// The flag and the text of the refusal are set apart, and the banner hint is announced by both
// setters, so it is right whichever comes last.
void MainViewModel::setIsMessageLinkRefused(const bool &value)
{
    set(m_IsMessageLinkRefused, value, "IsMessageLinkRefused", {"OfflineBannerHint"});
}

void MainViewModel::setMessageLinkRefusal(const QString &value)
{
    set(m_MessageLinkRefusal, value, "MessageLinkRefusal", {"OfflineBannerHint"});
}

void MainViewModel::setServerUrlDisplay(const QString &value)
{
    set(m_ServerUrlDisplay, value, "ServerUrlDisplay");
}

void MainViewModel::setServerProfileDisplay(const QString &value)
{
    set(m_ServerProfileDisplay, value, "ServerProfileDisplay");
}

// The step properties are named too, because isNewChatStep tests the open flag as well as the
// step: closing the panel turns the current one false.
void MainViewModel::setIsNewChatOpen(const bool &value)
{
    set(m_IsNewChatOpen, value, "IsNewChatOpen",
        {"IsShowingNewChatPanel", "IsShowingConversationList", "IsShowingRelinkBanner", "IsNewChatHome",
         "IsNewChatCreateGroup", "IsNewChatFindUsername", "IsNewChatFindPhone", "IsNewChatJoinLink"});
}

// Moves between the pages of the panel without opening or closing it. Every page property is
// announced, since one turns false as another turns true.
void MainViewModel::SetNewChatStep(ViewModels::NewChatStep step)
{
    set(m_newChatStep, step, "NewChatStep",
        {"IsNewChatHome", "IsNewChatCreateGroup", "IsNewChatFindUsername", "IsNewChatFindPhone", "IsNewChatJoinLink",
         "NewChatTitle"});
}

void MainViewModel::setUnreadBadgeCount(const int &value)
{
    set(m_UnreadBadgeCount, value, "UnreadBadgeCount");
}

// The list is filtered again only when the text really changed.
void MainViewModel::setBlockedFilter(const QString &value)
{
    if (set(m_BlockedFilter, value, "BlockedFilter"))
        ApplyBlockedFilter();
}

// The settings cover the tabs without changing m_mainNavTab, so closing them brings back the tab
// that was there. The three tab properties compare the same field and exclude each other; without
// an account, or with the settings open, all three are false.
bool MainViewModel::IsShowingChatsTab() const
{
    return IsRegistered() && !SettingsOpen() && m_mainNavTab == ViewModels::MainNavTab::Chats;
}

bool MainViewModel::IsShowingCallsTab() const
{
    return IsRegistered() && !SettingsOpen() && m_mainNavTab == ViewModels::MainNavTab::Calls;
}

bool MainViewModel::IsShowingStoriesTab() const
{
    return IsRegistered() && !SettingsOpen() && m_mainNavTab == ViewModels::MainNavTab::Stories;
}

// The chat settings and the media gallery take the place of the thread, so either of them hides
// its chrome.
bool MainViewModel::ShowChatThreadChrome() const
{
    return IsShowingChatsTab() && !IsChatSettingsOpen() && !IsMediaGalleryOpen();
}

// The chrome may stand without a chat, but the header needs a selected one to describe.
bool MainViewModel::ShowChatThreadHeader() const
{
    return ShowChatThreadChrome() && SelectedConversation() != nullptr;
}

// The new chat panel and the relink banner each replace the list.
bool MainViewModel::IsShowingConversationList() const
{
    return IsShowingChatsTab() && !IsNewChatOpen() && !IsShowingRelinkBanner();
}

bool MainViewModel::ShowChatStatusBar() const
{
    // With the chat settings open the bar stays hidden even for a failure.
    if (IsChatSettingsOpen())
        return false;
    // The refusals worded "无法…" are failures too; without them a refused action showed nothing.
    const QString &s = StatusText();
    // Whether a status is worth the bar is judged by its wording. "连接失败：…" contains "失败" and
    // shows; "服务器可达：…" contains none of the four words and stays hidden. A new failure text
    // without one of them will not appear here.
    return s.contains(QStringLiteral("失败")) || s.contains(QStringLiteral("错误")) ||
           s.contains(QStringLiteral("不可达")) || s.contains(QStringLiteral("无法"));
}

QString MainViewModel::MobileInboxTitle() const
{
    return ShowPinnedChats() ? QStringLiteral("常用") : QStringLiteral("消息");
}

QString MainViewModel::MobileInboxSubtitle() const
{
    return ShowPinnedChats() ? QStringLiteral("把重要的人留在手边") : QStringLiteral("所有对话，一个地方。");
}

// Online needs both an account and a link that is not down, so an unregistered client reads as
// offline.
QString MainViewModel::OwnPresenceLabel() const
{
    return IsRegistered() && !IsMessageLinkDown() ? QStringLiteral("在线") : QStringLiteral("离线");
}

QString MainViewModel::CurrentUserId() const
{
    // The stored id may outlive the registration, so the flag is asked first. An empty string
    // means that nobody is signed in.
    if (!IsRegistered() || blank(m_selfServiceId))
        return QString();
    return m_selfServiceId->trimmed();
}

// Without a calls object the answer is false, not a failure.
bool MainViewModel::CanEstablishCalls() const
{
    return m_calls && m_calls->CanEstablishCalls();
}

bool MainViewModel::CanJoinGroupCalls() const
{
    return m_calls && m_calls->CanJoinGroupCalls();
}

// ---- Account status -----------------------------------------------------------------------------

void MainViewModel::ApplyAccount(const Models::AccountStatus &account)
{
    // Announces CurrentUserId before the new id is stored; the raise after the next line repeats
    // it, so that readers end with the new id.
    setIsRegistered(account.IsRegistered);
    m_selfServiceId = account.ServiceId;
    raise({"CanEditContactNickname", "CanShowSafetyNumber", "CanHideConversation", "CanHideStory", "CurrentUserId",
           "HasCurrentUser", "CurrentUser"});
    // An account that is not registered, or has a blank number, clears the number shown instead of
    // leaving the last one.
    setOwnPhoneNumber(account.IsRegistered && !blank(account.Number) ? account.Number->trimmed() : QString());
    if (account.IsRegistered) {
        // The workspace is optional; without one the view model serves a single account on its
        // own.
        if (m_workspace)
            m_workspace->MarkRegistered(this);
        // Reached with a registered account only: linking and registering are over, so their busy
        // marks and the QR code go.
        setIsLinkInProgress(false);
        setIsRegisterBusy(false);
        ClearQr();
        const QString serviceId = account.ServiceId.value_or(QString());
        // A device number above 1 is a linked device, and its text prefers the device name.
        // Otherwise the phone number comes first, then the device name, then the service id.
        // Device 2 named "Desk" reads "已关联：Desk".
        if (account.DeviceId > 1)
            setStatusText(QStringLiteral("已关联：") + (!blank(account.DeviceName) ? *account.DeviceName : serviceId));
        else
            setStatusText(QStringLiteral("已注册：") +
                          (!blank(account.Number)       ? *account.Number
                           : !blank(account.DeviceName) ? *account.DeviceName
                                                        : serviceId));
    } else if (!IsRegisterMode()) {
        // Shown in link mode only, so that it does not write over the messages of a registration
        // in progress.
        setStatusText(QStringLiteral("未注册 — 请扫描二维码关联设备，或切换到「注册账户」"));
    }
}

// ---- Start-up -----------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::InitializeAsync()
{
    // However many callers there are, start-up runs once; later ones skip to the wait below.
    if (!m_initializeStarted) {
        m_initializeStarted = true;
        Corvanti::fireAndForget(initializeOnceAsync(), QStringLiteral("InitializeAsync"));
    }
    // The signal comes once, so a caller arriving after it must not wait. The same test covers a
    // start-up that ended before the call above returned.
    if (!m_initializeDone) {
        auto done = qCoro(this, &MainViewModel::Initialized);
        co_await done;
    }
}

QCoro::Task<void> MainViewModel::initializeOnceAsync()
{
    try {
        auto initializing = InitializeCoreAsync();
        co_await std::move(initializing);
    } catch (const std::exception &e) {
        // A last net around start-up, which reports its own failures: whatever happens inside, the
        // waiting callers below are released.
        setStatusText(QStringLiteral("连接失败：") + RootMessage(e));
    }
    // Set before the signal and after a failure too. A handler that calls InitializeAsync again
    // then returns at once.
    m_initializeDone = true;
    emit Initialized();
}

// The order is the logic: connect, read the account, fill the lists, read the settings, check the
// server, start listening, and only then the slower loads or linking. A failure not caught in a
// smaller block ends the sequence and is shown as a failed connection.
QCoro::Task<void> MainViewModel::InitializeCoreAsync()
{
    try {
        auto connecting = m_client->ConnectAsync();
        co_await std::move(connecting);
        auto reading = m_client->GetAccountStatusAsync();
        const Models::AccountStatus status = co_await std::move(reading);
        ApplyAccount(status);
        // Without an account there are no conversations to read.
        if (status.IsRegistered) {
            auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
            co_await std::move(refreshingConversations);
        }
        // A failure here is reported and start-up goes on, unlike the steps in the outer block.
        try {
            auto refreshingSettings = RefreshSettingsAsync();
            co_await std::move(refreshingSettings);
        } catch (const std::exception &e) {
            setStatusText(QStringLiteral("设置读取失败：") + RootMessage(e));
        }

        // The check is bounded to 5 s; the bound ends with the check, whatever it answers.
        std::stop_source healthStop;
        // Two stops with opposite directions: healthStop lets the bound cancel the check,
        // boundStop lets the finished check cancel the bound.
        std::stop_source boundStop;
        // The lambda captures nothing and takes its state by value, so everything it needs lives
        // in its own coroutine frame while it runs beside the check.
        Corvanti::fireAndForget(
            [](DelayFunction delay, std::stop_source health, std::stop_token bound) -> QCoro::Task<void> {
                auto waiting = delay(5000, bound);
                co_await std::move(waiting);
                // The delay ends the same way after 5 s and after a stop, so the token tells them
                // apart. If the server answers after 800 ms, the bound is stopped and the check's
                // own token stays untouched; if 5 s pass, the check is told to stop.
                if (!bound.stop_requested())
                    health.request_stop();
            }(m_delay, healthStop, boundStop.get_token()),
            QStringLiteral("HealthBound"));
        bool reachable = false;
        try {
            auto checking = m_client->HealthAsync(healthStop.get_token());
            reachable = co_await std::move(checking);
        } catch (...) {
            // A failed check ends the bound as well, then goes on to the outer handler as a failed
            // connection.
            boundStop.request_stop();
            throw;
        }
        boundStop.request_stop();
        // An unreachable server is announced only without an account; a registered client gets no
        // message here.
        if (reachable)
            setStatusText(QStringLiteral("服务器可达：") + ServerUrlDisplay());
        else if (!status.IsRegistered)
            setStatusText(QStringLiteral("无法连接服务器：") + ServerUrlDisplay() +
                          QStringLiteral("。自建服务器：设置环境变量 ROVOZI_SERVER_URL 指向它；官方服务：设置 "
                                         "ROVOZI_SERVER_PROFILE=official。然后重启。"));

        auto settingsRead = m_client->GetSettingsAsync();
        const Models::ClientSettings settings = co_await std::move(settingsRead);
        // The profile name is compared without regard to case.
        const bool official = settings.ServerProfile.compare(QLatin1String("official"), Qt::CaseInsensitive) == 0;
        if (official && !settings.UsesNativeLibRovozi)
            setStatusText(QStringLiteral("官方服务器需要 librovozi FFI。请把 librovozi_ffi.so 放在程序目录，或用环境变量 "
                                         "ROVOZI_FFI_PATH 指向它，然后重启。"));

        // Made before the loop starts, so that shutdown and the destructor always have a source to
        // stop it with.
        m_eventsCts = std::make_unique<std::stop_source>();
        // Runs beside the rest of start-up, so changes that arrive during the loads below are
        // already heard.
        Corvanti::fireAndForget(ListenEventsAsync(m_eventsCts->get_token()), QStringLiteral("ListenEventsAsync"));

        // Loaded one after the other, with the contact sync last, once the stored contacts have
        // been read.
        if (status.IsRegistered) {
            auto refreshingCallHistory = RefreshCallHistoryAsync();
            co_await std::move(refreshingCallHistory);
            auto refreshingContacts = RefreshContactsAsync();
            co_await std::move(refreshingContacts);
            auto syncingContacts = SyncContactsAsync();
            co_await std::move(syncingContacts);
        } else if (!IsRegisterMode() && (reachable || official)) {
            // In link mode a new link is begun when the server answered. For the official profile
            // a failed check does not hold it back.
            auto provisioning = StartProvisioningAsync();
            co_await std::move(provisioning);
        }
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("连接失败：") + RootMessage(e));
    }
}

// ---- Event loop ---------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ListenEventsAsync(std::stop_token ct)
{
    m_listening = true;
    // The stream belongs to the client: both outlive a view model destroyed while the loop waits.
    const ClientPtr client = m_client;
    // The weak reference tells, after a wait, whether this view model still exists; its members
    // must not be touched once it has expired.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto stream = client->SubscribeEventsAsync(ct);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // Tested after each wait for an event, because the stop or the destruction may have
            // come in the meantime.
            if (ct.stop_requested() || alive.expired())
                break;
            // Handed over by value, so the event lives in the handler's own frame for as long as
            // it waits.
            SidecarEvent event = *it;
            // One event that fails costs only itself: its message is shown and the loop takes the
            // next. A cancellation means that the session is ending, so the loop ends too.
            try {
                auto handling = HandleEventAsync(std::move(event));
                // Events are handled strictly one after another, in the order of the stream. A
                // slow handler holds up all that follow.
                co_await std::move(handling);
            } catch (const Corvanti::OperationCanceled &) {
                break;
            } catch (const std::exception &e) {
                setStatusText(QStringLiteral("事件处理失败：") + RootMessage(e));
            }
            // The handler may have waited long enough for the view model to go; tested before the
            // stream is asked for more.
            if (ct.stop_requested() || alive.expired())
                break;
            co_await ++it;
        }
    } catch (const Corvanti::OperationCanceled &) {
    } catch (const std::exception &e) {
        // The stream itself ended with a failure: the loop ends without a message.
        Corvanti::Log::warning(QStringLiteral("event stream ended: ") + RootMessage(e));
    }
    // The flag is a member, so it is cleared only while there is still an object to hold it.
    if (!alive.expired())
        m_listening = false;
}

// Each event has one type and takes one branch; a type not listed is ignored. The event is a
// parameter and stays in this frame, so the references into it remain good across the awaits.
QCoro::Task<void> MainViewModel::HandleEventAsync(SidecarEvent event)
{
    // Taken once, before the first wait: the branches compare with the chat that was open when the
    // event came.
    const std::optional<QString> selected = SelectedConversationId();
    // Shared by new and changed messages. It refreshes the replies of the story in view if the
    // message touches them, and the story list only while that tab is shown.
    const auto storyFollowUps = [this](const Models::ChatMessage &message) -> QCoro::Task<void> {
        if (StoryReplyTouchesSelected(message)) {
            auto refreshingStoryReplies = RefreshStoryRepliesAsync();
            co_await std::move(refreshingStoryReplies);
        }
        if (message.StoryContext && IsShowingStoriesTab()) {
            auto refreshingStories = RefreshStoriesAsync();
            co_await std::move(refreshingStories);
        }
    };
    if (const auto *received = event.As<SidecarEvent::MessageReceived>()) {
        // A message for the open chat goes straight into the thread and may be marked read. With
        // no chat open the list is refreshed with the message's conversation instead.
        if (selected && received->Message.ConversationId == *selected) {
            AppendMessage(received->Message);
            MarkArrivedMessageRead(received->Message);
            auto refreshingTrust = RefreshSelectedIdentityTrustAsync();
            co_await std::move(refreshingTrust);
        } else if (!selected) {
            auto refreshing = RefreshConversationsAsync(received->Message.ConversationId);
            co_await std::move(refreshing);
        }
        auto following = storyFollowUps(received->Message);
        co_await std::move(following);
    } else if (const auto *updated = event.As<SidecarEvent::MessageUpdated>()) {
        // Changes to messages of other chats are not applied here, since only the open thread is
        // held in view.
        if (selected && updated->Message.ConversationId == *selected)
            ReplaceOrAppendMessage(updated->Message);
        auto following = storyFollowUps(updated->Message);
        co_await std::move(following);
    } else if (const auto *notice = event.As<SidecarEvent::DesktopNotification>()) {
        // The status line shows what the notice would: a preview setting hides the text on screen too.
        const std::pair<QString, QString> redacted = Util::NotificationPrivacy::Redact(
            Models::NotificationPreview(NotificationPreview()), notice->Title, notice->Body);
        // References into the redacted pair, which lives to the end of the branch. Everything
        // below uses these and not the raw notice, so the preview setting holds for the status
        // line and the system notice alike.
        const QString &title = redacted.first;
        const QString &body = redacted.second;
        setStatusText(title + QStringLiteral(": ") + body);
        // With notifications on, a notice about the open chat is held back unless the notifier is
        // set to show it anyway. With chat A open, a message in B is shown and one in A is not.
        if (NotificationsEnabled() && (Desktop::OsNotifier::NotifyEvenIfConversationOpen() || !selected ||
                                       !sameText(*selected, notice->ConversationId))) {
            // Stays empty when there is no workspace or it knows no session for this view model.
            QString instanceName;
            if (m_workspace)
                if (const auto session = m_workspace->FindSession(this))
                    instanceName = session->InstanceName();
            Desktop::OsNotifier::Show(title, body, notice->ConversationId, NotificationSounds(), OwnDisplayName(),
                                      instanceName, CurrentUserId());
        }
    } else if (const auto *status = event.As<SidecarEvent::MessageStatusChanged>()) {
        // Delivery and read marks are applied only to the thread in view.
        if (selected && status->ConversationId == *selected)
            ApplyMessageStatus(status->MessageId, status->Status);
    } else if (const auto *typing = event.As<SidecarEvent::TypingChanged>()) {
        const QString sender = typing->SenderServiceId.value_or(QString());
        // Typing on the own other devices is not shown.
        const bool own = !sender.trimmed().isEmpty() && m_selfServiceId && sameText(sender, *m_selfServiceId);
        if (!own && typing->IsTyping) {
            // An unnamed typist is stored as an empty id, so that the id of an earlier one does
            // not remain.
            setPeerTypingServiceId(sender.trimmed().isEmpty() ? QString() : sender);
            setPeerTypingConversationId(typing->ConversationId);
            // Each sign of typing starts the time anew. Typing reported at 0 s and again at 4 s is
            // cleared at 10 s, not at 6 s, because the first wait is stopped here and finds its
            // token set.
            if (m_peerTypingClearCts)
                m_peerTypingClearCts->request_stop();
            m_peerTypingClearCts = std::make_shared<std::stop_source>();
            Corvanti::fireAndForget(clearTypingLaterAsync(typing->ConversationId, m_peerTypingClearCts),
                                    QStringLiteral("TypingClear"));
        } else if (!own && sameText(PeerTypingConversationId(), typing->ConversationId)) {
            // A stop clears the display only if it concerns the chat now shown as typing.
            setPeerTypingConversationId(QString());
            setPeerTypingServiceId(QString());
        }
    } else if (const auto *conversation = event.As<SidecarEvent::ConversationUpdated>()) {
        auto refreshing = RefreshConversationsAsync(conversation->Conversation.Id);
        co_await std::move(refreshing);
    } else if (const auto *changed = event.As<SidecarEvent::AccountStatusChanged>()) {
        ApplyAccount(changed->Status);
        if (changed->Status.IsRegistered) {
            auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
            co_await std::move(refreshingConversations);
            auto refreshingContacts = RefreshContactsAsync();
            co_await std::move(refreshingContacts);
            // Contacts are synced from here only when the account still has no conversations after
            // the reload.
            if (ConversationCount() == 0) {
                auto syncingContacts = SyncContactsAsync();
                co_await std::move(syncingContacts);
            }
        }
    } else if (const auto *provisioning = event.As<SidecarEvent::ProvisioningUpdated>()) {
        HandleProvisioningProgress(provisioning->Progress);
    } else if (const auto *registration = event.As<SidecarEvent::RegistrationUpdated>()) {
        ApplyRegistrationStatus(registration->Status);
    } else if (const auto *error = event.As<SidecarEvent::Error>()) {
        // A notice of this code never reaches the status line; if no call can carry it, it is
        // dropped.
        if (error->Code == Models::SidecarErrorCode::CallNotice) {
            // A note of the call, no failure, on its card only: the card of the call going on
            // carries it, and it goes with the call; how the call that just ended here ended, the
            // card stays on a moment to say.
            if (m_activeCall && m_activeCall->Phase != Models::DirectCallPhase::Idle) {
                setCallLiveNotice(error->Message);
            } else if (m_callJustEnded && !IsCallOverlayOpen()) {
                // The mark is used up here, so an ended call takes one closing message and a later
                // one cannot replace it.
                m_callJustEnded = false;
                setCallEndNotice(error->Message);
            }
        } else {
            // The failure the call that just ended here ended with: its card says it.
            if (error->Code == Models::SidecarErrorCode::Calls && m_callJustEnded && !IsCallOverlayOpen()) {
                // Used up as with a notice, so the first message after the end is the one the card
                // keeps.
                m_callJustEnded = false;
                setCallEndNotice(error->Message);
            } else if (error->Code == Models::SidecarErrorCode::Calls && m_activeCall &&
                       m_activeCall->Phase != Models::DirectCallPhase::Idle) {
                // A failure of the call going on, said on its card.
                setCallLiveNotice(error->Message);
            }
            // Failures of calls come through here as well: besides the card they appear on the
            // status line with their code.
            if (error->Code == QLatin1String("NOTIFICATION")) {
                setStatusText(error->Message);
                // The end of a sync is recognised by its wording: "同步" together with "联系人" or "群".
                // A text such as "联系人同步完成" reloads both lists; a rewording without these words
                // would not.
                if (error->Message.contains(QStringLiteral("同步")) &&
                    (error->Message.contains(QStringLiteral("联系人")) || error->Message.contains(QStringLiteral("群")))) {
                    auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
                    co_await std::move(refreshingConversations);
                    auto refreshingContacts = RefreshContactsAsync();
                    co_await std::move(refreshingContacts);
                }
            } else {
                if (error->Code == Models::SidecarErrorCode::AuthRefused) {
                    // The reason is stored before the flag, so the banner already has its text
                    // when it learns of the refusal. A blank message falls back to the error code.
                    setMessageLinkRefusal(error->Message.trimmed().isEmpty() ? error->Code : error->Message.trimmed());
                    setIsMessageLinkRefused(true);
                }
                setStatusText(QStringLiteral("错误 [") + error->Code + QStringLiteral("]：") + error->Message);
                // An error outside the notification code also ends the busy state of a link in
                // progress, so the user can start again.
                setIsLinkInProgress(false);
            }
        }
    } else if (const auto *link = event.As<SidecarEvent::MessageLinkChanged>()) {
        // A link that stands again disproves the earlier refusal, so both the flag and its reason
        // go.
        if (link->Connected) {
            setIsMessageLinkRefused(false);
            setMessageLinkRefusal(QString());
        }
        // Without an account a missing link is normal and raises no offline banner.
        setIsMessageLinkDown(IsRegistered() && !link->Connected);
    } else if (const auto *call = event.As<SidecarEvent::CallSessionChanged>()) {
        SetActiveCall(call->Session);
        if (call->Session) {
            // A participant marked as leaving is kept until the session no longer lists that demux
            // id; 0 means that nobody is leaving.
            if (CallLeavingDemux() != 0 && !JoinerHasDemux(*call->Session, CallLeavingDemux()))
                setCallLeavingDemux(0);
        } else {
            // With no session left, the switches of the last call must not carry over into the
            // next.
            resetCallSwitches();
        }
        if (!call->Session)
            Corvanti::fireAndForget(RefreshCallHistoryAsync(), QStringLiteral("RefreshCallHistoryAsync"));
        else if (call->Session->Phase == Models::DirectCallPhase::IncomingRinging)
            setStatusText(QStringLiteral("来电"));
    } else if (event.Is<SidecarEvent::CallHistoryChanged>()) {
        auto refreshingCallHistory = RefreshCallHistoryAsync();
        co_await std::move(refreshingCallHistory);
    } else if (const auto *frame = event.As<SidecarEvent::CallVideoFrame>()) {
        ApplyCallVideoFrame(*frame);
    } else if (const auto *hands = event.As<SidecarEvent::CallRaisedHands>()) {
        // Events of a call can arrive after another has begun; sameCall keeps those of the old one
        // from changing the new card.
        if (sameCall(hands->CallId)) {
            setRaisedHandCount(hands->Count);
            setIsCallHandRaised(hands->LocalRaised);
        }
    } else if (const auto *speaker = event.As<SidecarEvent::CallSpeaker>()) {
        if (sameCall(speaker->CallId))
            setCallSpeakerDemux(speaker->DemuxId);
    } else if (const auto *forwarding = event.As<SidecarEvent::CallForwardingVideo>()) {
        if (sameCall(forwarding->CallId)) {
            // In a group call where no remote participant forwards video any longer, the remote
            // pictures are cleared too, or the last frame would stand still on the card.
            setCallForwardingVideo(forwarding->DemuxIds);
            if (m_activeCall && m_activeCall->IsGroup && RemoteForwardingCount(*m_activeCall, forwarding->DemuxIds) == 0)
                ClearRemoteCallVideo();
        }
    } else if (const auto *muted = event.As<SidecarEvent::CallRemoteMuted>()) {
        if (sameCall(muted->CallId)) {
            auto muting = ApplyRemoteMuteRequestAsync();
            co_await std::move(muting);
        }
    } else if (const auto *heartbeat = event.As<SidecarEvent::CallHeartbeat>()) {
        if (sameCall(heartbeat->CallId))
            ApplyCallHeartbeat(heartbeat->DemuxId, heartbeat->AudioMuted, heartbeat->SharingScreen);
    } else if (const auto *leaving = event.As<SidecarEvent::CallLeaving>()) {
        if (sameCall(leaving->CallId))
            ApplyCallLeaving(leaving->DemuxId);
    } else if (const auto *reaction = event.As<SidecarEvent::CallReaction>()) {
        if (sameCall(reaction->CallId))
            ApplyCallReaction(reaction->DemuxId, reaction->Value);
    } else if (event.Is<SidecarEvent::StoriesChanged>()) {
        auto refreshingStories = RefreshStoriesAsync();
        co_await std::move(refreshingStories);
        // The send states are shown in the details only, so they are read only while those are
        // open.
        if (IsStoryDetailsOpen()) {
            auto refreshingSendStates = RefreshStorySendStatesAsync();
            co_await std::move(refreshingSendStates);
        }
    }
}

bool MainViewModel::sameCall(quint64 callId) const
{
    // Strict only when the active call has an id. With active call 7 an event for 7 passes and one
    // for 5 is dropped; with no active call, or an id of 0, every event passes.
    return !m_activeCall || m_activeCall->CallId == 0 || m_activeCall->CallId == callId;
}

// Takes the source as a shared pointer of its own, because the member is replaced by the next sign
// of typing while this one still waits.
QCoro::Task<void> MainViewModel::clearTypingLaterAsync(QString conversationId, std::shared_ptr<std::stop_source> cts)
{
    const std::weak_ptr<int> alive = m_alive;
    const std::stop_token ct = cts->get_token();
    // Six seconds without a new sign of typing count as its end, in case no stop ever arrives.
    auto waiting = m_delay(6000, ct);
    co_await std::move(waiting);
    // Either a newer wait has taken over or the view model is gone; both must be ruled out before
    // a member is read.
    if (ct.stop_requested() || alive.expired())
        co_return;
    // Typing shown for another chat by now is left alone.
    if (sameText(PeerTypingConversationId(), conversationId)) {
        setPeerTypingConversationId(QString());
        setPeerTypingServiceId(QString());
    }
}

void MainViewModel::setPeerTypingConversationId(const QString &value)
{
    set(m_PeerTypingConversationId, value, "PeerTypingConversationId",
        {"SelectedConversationSubtitle", "HasConversationSubtitle", "IsPeerTyping", "PeerTypingUsernameLine",
         "HasPeerTypingUsername"});
}

void MainViewModel::setPeerTypingServiceId(const QString &value)
{
    set(m_PeerTypingServiceId, value, "PeerTypingServiceId",
        {"SelectedConversationSubtitle", "HasConversationSubtitle", "PeerTypingUsernameLine", "HasPeerTypingUsername"});
}

// The call setters are with the rest of the call state (calls/MainViewModel.Calls.cpp).

// ---- Reconnect and shutdown ---------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ReconnectMessagingAsync()
{
    // Without an account there is no message link to restore.
    if (!IsRegistered())
        co_return;
    setStatusText(QStringLiteral("正在重连…"));
    try {
        auto reconnecting = m_client->ReconnectMessagingAsync();
        co_await std::move(reconnecting);
    } catch (const std::exception &e) {
        // The cause replaces the text about reconnecting, and the command itself ends normally.
        setStatusText(RootMessage(e));
    }
}

// Ends the session in dependent order: the typed draft is saved, the listeners and media are
// stopped, and the client goes last because the saving still needs it. A failure is logged instead
// of shown, as the window is closing.
QCoro::Task<void> MainViewModel::ShutdownAsync()
{
    // The client outlives this view model for as long as its disposal runs.
    const ClientPtr client = m_client;
    try {
        // What was typed just before the close is kept, as a pause would have kept it.
        auto flushing = FlushPendingDraftAsync();
        // Waited for before anything is taken apart, since the draft is written through parts that
        // are shut down below.
        co_await std::move(flushing);
        DisableMessageProcessing();
        m_messageSendingHandler = nullptr;
        // The loop reads from the client, so it is told to stop before the client is disposed of.
        if (m_eventsCts) {
            m_eventsCts->request_stop();
            m_eventsCts.reset();
        }
        ClearQr();
        CancelVoiceRecording();
        CloseMediaPlayer();
        StopStoryPlayback();
        if (m_peerTypingClearCts) {
            // Wakes the pending typing wait, which then sees the stop and leaves the display as it
            // is.
            m_peerTypingClearCts->request_stop();
            m_peerTypingClearCts.reset();
        }
        // A draft typed within the last pause is written before the client goes.
        if (m_draftTimer && m_draftTimer->isActive()) {
            // Stopped first, so the timer cannot fire during the await and write the same draft a
            // second time.
            m_draftTimer->stop();
            if (client) {
                auto saving = storePendingDraftAsync();
                co_await std::move(saving);
            }
        }
        if (client) {
            // Waited for, so that the caller knows on return that the disposal has run.
            auto disposing = client->DisposeAsync();
            co_await std::move(disposing);
        }
    } catch (const std::exception &e) {
        Corvanti::Log::warning(QStringLiteral("shutdown: ") + RootMessage(e));
    }
}

// Gives the phone number, or the service id if that is blank. The fixed text is the answer when
// both are blank or the status cannot be read, so the caller never sees a failure.
QCoro::Task<QString> MainViewModel::RegisteredNumberAsync()
{
    QString number = QStringLiteral("已注册");
    try {
        auto reading = m_client->GetAccountStatusAsync();
        const Models::AccountStatus status = co_await std::move(reading);
        if (!blank(status.Number))
            number = *status.Number;
        else if (!blank(status.ServiceId))
            number = *status.ServiceId;
    } catch (const std::exception &) {
    }
    co_return number;
}

// ---- Texts --------------------------------------------------------------------------------------

QString MainViewModel::RootMessage(const std::exception &ex)
{
    const QString outer = Corvanti::describeException(ex);
    QString inner = outer;
    // The innermost of the chain std::throw_with_nested builds; held keeps it alive.
    std::exception_ptr held;
    const std::exception *at = &ex;
    // Goes one level inward per round, and the limit of 64 keeps a very long chain from holding up
    // the message.
    for (int depth = 0; depth < 64; ++depth) {
        // std::throw_with_nested derives its exception from std::nested_exception as well, so this
        // cast finds the next level. A null result, or an empty pointer inside, marks the
        // innermost one.
        const auto *nested = dynamic_cast<const std::nested_exception *>(at);
        if (!nested || !nested->nested_ptr())
            break;
        held = nested->nested_ptr();
        try {
            // Rethrowing is the only way to look into an exception_ptr; the handler catches it at
            // once.
            std::rethrow_exception(held);
        } catch (const std::exception &e) {
            inner = Corvanti::describeException(e);
            at = &e;
        } catch (...) {
            // Something other than a std::exception has no text to read, so the last readable
            // level stands as the cause.
            break;
        }
    }
    if (inner == outer)
        return outer;
    // Only the two ends of the chain are told. "open failed" around "no such file" reads "open
    // failed（no such file）"; levels between them are left out, and equal texts are not repeated.
    return outer + QStringLiteral("（") + inner + QStringLiteral("）");
}

QString MainViewModel::RootMessage(const std::exception_ptr &failure)
{
    try {
        // An empty pointer is not rethrown, as that would be undefined; it falls through to the
        // general description, as does an exception of a foreign type.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return RootMessage(e);
    } catch (...) {
    }
    return Corvanti::describeException(failure);
}

QString MainViewModel::ReadSyncLogHint(const QString &logPath)
{
    QFile file(logPath);
    // An empty path, a missing file and an unreadable one all give an empty hint, so the caller
    // has one case to handle.
    if (logPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    // A read that broke off gives no hint at all, not part of one.
    if (in.status() != QTextStream::Ok || lines.isEmpty())
        return QString();
    // The last eight lines at most. Of 20 lines mid starts at 12; with 5 the difference would be
    // -3, and qMax makes it 0, so all five are taken.
    return lines.mid(qMax(0, lines.size() - 8)).join(u'\n');
}

QString MainViewModel::FormatExpireTimer(int seconds)
{
    // Zero and negative times both mean that the timer is off.
    if (seconds <= 0)
        return QStringLiteral("关闭");
    struct Unit {
        int Seconds;
        const char16_t *Name;
    };
    // The largest unit the time reaches, in whole units (90 s reads "1 分钟").
    static const Unit units[] = {{604800, u" 周"}, {86400, u" 天"}, {3600, u" 小时"}, {60, u" 分钟"}};
    // The table must stay sorted from large to small, because the first unit reached wins. 86400 s
    // reads "1 天" and eight days read "1 周", the remainder being dropped. Below 60 s no unit
    // matches, and the seconds are given as they are.
    for (const Unit &u : units)
        if (seconds >= u.Seconds)
            return QString::number(seconds / u.Seconds) + QString::fromUtf16(u.Name);
    return QString::number(seconds) + QStringLiteral(" 秒");
}

QString MainViewModel::FormatNotificationPreview(int mode)
{
    // Mode 0 and every unknown value read as name and content.
    switch (mode) {
    case 1:
        return QStringLiteral("仅姓名");
    case 2:
        return QStringLiteral("仅提示");
    default:
        return QStringLiteral("姓名和内容");
    }
}

} // namespace Quelvan::Controls::ViewModels
