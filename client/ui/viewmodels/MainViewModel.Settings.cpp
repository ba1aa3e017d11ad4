// The settings panel: the preferences with their hooks, the load and the saves through the
// facade's settings, the menu labels and theme colours, the preferred reactions, and the own
// profile with its username and link.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/config/ServiceHosts.h"
#include "client/core/identity/Usernames.h"
#include "client/core/input/KeyboardShortcuts.h"
#include "client/core/input/WindowsStartupCommand.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/ui/desktop/QrCodeBitmapFactory.h"
#include "client/ui/desktop/ShellOpen.h"
#include "client/ui/desktop/WindowHelpers.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;
namespace Reactions = Util::PreferredReactions;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// An address as the copied summary shows it: without the user name and password an address may
// carry ("https://user:secret@host"), whether or not the rest of it parses.
QString withoutCredentials(const QString &address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = address.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = address.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = end > start ? address.lastIndexOf(u'@', end - 1) : -1;
    if (at < start)
        return address;
    return address.left(start) + address.mid(at + 1);
}

QString initialOf(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace())
            continue;
        // A character beyond the basic plane is two code units: both belong to the initial.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        return text.mid(i, pair ? 2 : 1).toUpper();
    }
    return QStringLiteral("?");
}

// The twelve values the instance keeps in its preference file.
bool sameInterfacePreferences(const Models::ClientSettings &a, const Models::ClientSettings &b)
{
    return a.NotificationsEnabled == b.NotificationsEnabled && a.IsDarkTheme == b.IsDarkTheme &&
           a.ScreenSecurityEnabled == b.ScreenSecurityEnabled && a.NotificationPreview == b.NotificationPreview &&
           a.EnterSendsMessage == b.EnterSendsMessage && a.ZoomPercent == b.ZoomPercent &&
           a.AlwaysOnTop == b.AlwaysOnTop && a.CountMutedInBadge == b.CountMutedInBadge &&
           a.OpenAtLogin == b.OpenAtLogin && a.StartInTray == b.StartInTray &&
           a.NotificationSounds == b.NotificationSounds && a.HighQualitySentMedia == b.HighQualitySentMedia;
}

} // namespace

// ---- Preferences --------------------------------------------------------------------------------

void MainViewModel::persistSoon(bool refresh)
{
    // Values the settings load applies are not written back.
    if (m_loadingSettings)
        return;
    Corvanti::fireAndForget(persistTrackedAsync(refresh), QStringLiteral("PersistUiPrefsAsync"));
}

QCoro::Task<void> MainViewModel::persistTrackedAsync(bool refresh)
{
    ++m_pendingPersists;
    std::optional<QString> failure;
    try {
        auto persisting = PersistUiPrefsAsync(refresh);
        co_await std::move(persisting);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (failure) {
        auto showingPrefs = showInstancePrefsAsync();
        co_await std::move(showingPrefs);
        setStatusText(QStringLiteral("保存设置失败：") + *failure);
    }
    --m_pendingPersists;
}

QCoro::Task<void> MainViewModel::showInstancePrefsAsync()
{
    // What was not saved is not shown as if it were: the view goes back to what the instance holds.
    try {
        auto reading = client()->GetSettingsAsync();
        const Models::ClientSettings held = co_await std::move(reading);
        applyLoadedPreferences(held);
    } catch (const std::exception &e) {
        Corvanti::Log::warning(QStringLiteral("settings re-read: ") + RootMessage(e));
    }
}

void MainViewModel::setNotificationsEnabled(const bool &value)
{
    if (set(m_NotificationsEnabled, value, "NotificationsEnabled", {"NotificationsMenuLabel"}))
        persistSoon(false);
}

void MainViewModel::setNotificationSounds(const bool &value)
{
    if (set(m_NotificationSounds, value, "NotificationSounds") && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setHighQualitySentMedia(const bool &value)
{
    if (set(m_HighQualitySentMedia, value, "HighQualitySentMedia") && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setNotificationPreview(const int &value)
{
    if (set(m_NotificationPreview, value, "NotificationPreview",
            {"IsNotificationPreviewMessage", "IsNotificationPreviewName", "IsNotificationPreviewCount",
             "NotificationPreviewMenuLabel"}))
        persistSoon(false);
}

void MainViewModel::setScreenSecurityEnabled(const bool &value)
{
    if (!set(m_ScreenSecurityEnabled, value, "ScreenSecurityEnabled", {"ScreenSecurityMenuLabel"}))
        return;
    // The choice is kept, but where the desktop cannot keep windows out of capture it must not
    // look as if it protected anything.
    if (value && !m_loadingSettings && !Desktop::WindowCaptureGuard::IsSupported())
        setStatusText(QStringLiteral("此系统不支持屏幕安全，无法阻止截屏"));
    persistSoon(false);
}

void MainViewModel::setEnterSendsMessage(const bool &value)
{
    if (set(m_EnterSendsMessage, value, "EnterSendsMessage", {"EnterSendMenuLabel"}))
        persistSoon(false);
}

void MainViewModel::setReadReceiptsEnabled(const bool &value)
{
    if (set(m_ReadReceiptsEnabled, value, "ReadReceiptsEnabled", {"ReadReceiptsMenuLabel"}) && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setTypingIndicatorsEnabled(const bool &value)
{
    if (set(m_TypingIndicatorsEnabled, value, "TypingIndicatorsEnabled", {"TypingIndicatorsMenuLabel"}) &&
        !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setLinkPreviewsEnabled(const bool &value)
{
    if (set(m_LinkPreviewsEnabled, value, "LinkPreviewsEnabled", {"LinkPreviewsMenuLabel"}) && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setKeepMutedChatsArchived(const bool &value)
{
    if (set(m_KeepMutedChatsArchived, value, "KeepMutedChatsArchived", {"KeepMutedChatsArchivedMenuLabel"}) &&
        !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setSealedSenderIndicatorsEnabled(const bool &value)
{
    if (set(m_SealedSenderIndicatorsEnabled, value, "SealedSenderIndicatorsEnabled",
            {"SealedSenderIndicatorsMenuLabel"}) &&
        !m_loadingSettings)
        persistSoon(true);
}

void MainViewModel::setStoriesDisabled(const bool &value)
{
    if (!set(m_StoriesDisabled, value, "StoriesDisabled",
             {"StoriesDisabledMenuLabel", "CanUseStories", "HasStories", "HasNoStories", "ShowStoriesDisabled",
              "HasFilteredStories", "HasNoFilteredStories"}) ||
        m_loadingSettings)
        return;
    if (value) {
        CancelStoryComposer();
        CloseStoryListEditor();
    }
    Corvanti::fireAndForget(PersistAndRefreshStoriesAsync(), QStringLiteral("PersistAndRefreshStoriesAsync"));
}

void MainViewModel::setHasSetMyStoriesPrivacy(const bool &value)
{
    set(m_HasSetMyStoriesPrivacy, value, "HasSetMyStoriesPrivacy",
        {"NeedsFirstStoryPrivacy", "HasStoryComposerPrivacyHint", "StoryComposerPrivacyHint"});
}

void MainViewModel::setStoryViewReceiptsEnabled(const bool &value)
{
    if (set(m_StoryViewReceiptsEnabled, value, "StoryViewReceiptsEnabled", {"StoryViewReceiptsMenuLabel"}) &&
        !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setPreferredReactionEmoji(const QString &value)
{
    if (set(m_PreferredReactionEmoji, value, "PreferredReactionEmoji",
            {"PreferredReaction0", "PreferredReaction1", "PreferredReaction2", "PreferredReaction3",
             "PreferredReaction4", "PreferredReaction5"}) &&
        !m_loadingSettings)
        persistSoon(true);
}

void MainViewModel::setDefaultExpireTimerSeconds(const int &value)
{
    set(m_DefaultExpireTimerSeconds, value, "DefaultExpireTimerSeconds", {"DefaultExpireTimerLabel"});
}

void MainViewModel::setZoomPercent(const int &value)
{
    if (set(m_ZoomPercent, value, "ZoomPercent", {"ZoomMenuLabel"}) && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setAlwaysOnTop(const bool &value)
{
    if (set(m_AlwaysOnTop, value, "AlwaysOnTop") && !m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setCountMutedInBadge(const bool &value)
{
    if (!set(m_CountMutedInBadge, value, "CountMutedInBadge"))
        return;
    RecalcUnreadBadge();
    if (!m_loadingSettings)
        persistSoon(false);
}

void MainViewModel::setOpenAtLogin(const bool &value)
{
    if (!set(m_OpenAtLogin, value, "OpenAtLogin") || m_loadingSettings)
        return;
    Desktop::WindowsStartup::TrySet(value, StartInTray());
    persistSoon(false);
}

void MainViewModel::setStartInTray(const bool &value)
{
    if (!set(m_StartInTray, value, "StartInTray") || m_loadingSettings)
        return;
    if (OpenAtLogin())
        Desktop::WindowsStartup::TrySet(true, value);
    persistSoon(false);
}

void MainViewModel::setIsDarkTheme(const bool &value)
{
    if (set(m_IsDarkTheme, value, "IsDarkTheme",
            {"DarkThemeMenuLabel", "MobileWindow", "MobileInput", "MobileText", "MobileMuted", "MobileAccent",
             "MobileNavIndicator", "MobileSoft"}))
        onIsDarkThemeChanged();
}

void MainViewModel::onIsDarkThemeChanged()
{
    RaiseThemeColours();
    persistSoon(true);
}

void MainViewModel::TakeSharedTheme(bool dark, bool save)
{
    if (dark == IsDarkTheme()) {
        RaiseThemeColours();
        return;
    }
    const bool was = m_loadingSettings;
    m_loadingSettings = m_loadingSettings || !save;
    setIsDarkTheme(dark);
    m_loadingSettings = was;
}

void MainViewModel::RaiseThemeColours()
{
    raise({"ThemeWindow", "ThemeSurface", "ThemeListBg", "ThemeBorder", "ThemeText", "ThemeMuted", "ThemeInput",
           "ThemeMenu", "ThemeOverlay", "ThemeStatus", "ThemeIcon", "ThemeDanger", "ThemeAccent", "ThemeAccentMuted",
           "ThemeOnAccent", "ThemeAvatar", "ThemeMessageMeta", "MessageProcessingForeground"});
    ApplyProcessingStyleAll();
    raise({"IsChatsNavSelected", "IsCallsNavSelected", "IsStoriesNavSelected", "IsSettingsNavSelected"});
}

void MainViewModel::setSettingsOpen(const bool &value)
{
    set(m_SettingsOpen, value, "SettingsOpen",
        {"IsShowingSettings", "IsShowingChatMain", "ShowChatThreadChrome", "ShowChatThreadHeader", "IsShowingChatsTab",
         "IsShowingAllChats", "IsShowingPinnedChats", "IsShowingCallsTab", "IsShowingStoriesTab",
         "IsShowingNewChatPanel", "IsShowingConversationList", "IsShowingRelinkBanner", "IsSettingsNavSelected"});
}

void MainViewModel::SetSettingsSection(ViewModels::SettingsSection section)
{
    set(m_settingsSection, section, "SettingsSection",
        {"IsSettingsProfile", "IsSettingsGeneral", "IsSettingsAppearance", "IsSettingsChats", "IsSettingsNotifications",
         "IsSettingsPrivacy", "IsSettingsDataUsage", "SettingsSectionTitle"});
}

void MainViewModel::setSettingsSummary(const QString &value)
{
    set(m_SettingsSummary, value, "SettingsSummary");
}

QString MainViewModel::SettingsSectionTitle() const
{
    switch (m_settingsSection) {
    case ViewModels::SettingsSection::General:
        return QStringLiteral("通用");
    case ViewModels::SettingsSection::Appearance:
        return QStringLiteral("外观");
    case ViewModels::SettingsSection::Chats:
        return QStringLiteral("聊天");
    case ViewModels::SettingsSection::Notifications:
        return QStringLiteral("提醒");
    case ViewModels::SettingsSection::Privacy:
        return QStringLiteral("隐私");
    case ViewModels::SettingsSection::DataUsage:
        return QStringLiteral("数据使用量");
    default:
        return QStringLiteral("个人资料");
    }
}

bool MainViewModel::ShouldStartInTray() const
{
    return StartInTray() || Util::WindowsStartupCommand::HasStartInTray(QCoreApplication::arguments());
}

QString MainViewModel::PreferredReaction(int index) const
{
    const QStringList six = Reactions::Decode(PreferredReactionEmoji());
    return index >= 0 && index < six.size() ? six[index] : QString();
}

QString MainViewModel::NotificationsMenuLabel() const
{
    return NotificationsEnabled() ? QStringLiteral("关闭桌面通知") : QStringLiteral("打开桌面通知");
}
QString MainViewModel::ScreenSecurityMenuLabel() const
{
    return ScreenSecurityEnabled() ? QStringLiteral("允许截屏") : QStringLiteral("阻止截屏");
}
QString MainViewModel::EnterSendMenuLabel() const
{
    return EnterSendsMessage() ? QStringLiteral("Enter 换行") : QStringLiteral("Enter 发送");
}
QString MainViewModel::ReadReceiptsMenuLabel() const
{
    return ReadReceiptsEnabled() ? QStringLiteral("关闭已读回执") : QStringLiteral("发送已读回执");
}
QString MainViewModel::TypingIndicatorsMenuLabel() const
{
    return TypingIndicatorsEnabled() ? QStringLiteral("关闭输入状态") : QStringLiteral("发送输入状态");
}
QString MainViewModel::LinkPreviewsMenuLabel() const
{
    return LinkPreviewsEnabled() ? QStringLiteral("关闭链接预览") : QStringLiteral("生成链接预览");
}
QString MainViewModel::KeepMutedChatsArchivedMenuLabel() const
{
    return KeepMutedChatsArchived() ? QStringLiteral("关闭静音归档保持归档") : QStringLiteral("静音归档保持归档");
}
QString MainViewModel::SealedSenderIndicatorsMenuLabel() const
{
    return SealedSenderIndicatorsEnabled() ? QStringLiteral("隐藏密送标记") : QStringLiteral("显示密送标记");
}
QString MainViewModel::StoriesDisabledMenuLabel() const
{
    return StoriesDisabled() ? QStringLiteral("开启动态") : QStringLiteral("关闭动态");
}
QString MainViewModel::StoryViewReceiptsMenuLabel() const
{
    return StoryViewReceiptsEnabled() ? QStringLiteral("关闭动态已读回执") : QStringLiteral("发送动态已读回执");
}
QString MainViewModel::DarkThemeMenuLabel() const
{
    return IsDarkTheme() ? QStringLiteral("浅色主题") : QStringLiteral("深色主题");
}
QString MainViewModel::NavRailMenuLabel() const
{
    return IsNavRailVisible() ? QStringLiteral("收起侧栏") : QStringLiteral("展开侧栏");
}
QString MainViewModel::NotificationPreviewMenuLabel() const
{
    return QStringLiteral("通知内容 · ") + FormatNotificationPreview(NotificationPreview());
}
QString MainViewModel::DefaultExpireTimerLabel() const
{
    return QStringLiteral("新聊天默认限时 · ") + FormatExpireTimer(DefaultExpireTimerSeconds());
}
QString MainViewModel::ZoomMenuLabel() const
{
    return QStringLiteral("缩放 ") + QString::number(ZoomPercent()) + u'%';
}

void MainViewModel::setIsNotificationPreviewMessage(bool on)
{
    if (on)
        setNotificationPreview(0);
    else
        RaisePropertyChanged(QStringLiteral("IsNotificationPreviewMessage"));
}
void MainViewModel::setIsNotificationPreviewName(bool on)
{
    if (on)
        setNotificationPreview(1);
    else
        RaisePropertyChanged(QStringLiteral("IsNotificationPreviewName"));
}
void MainViewModel::setIsNotificationPreviewCount(bool on)
{
    if (on)
        setNotificationPreview(2);
    else
        RaisePropertyChanged(QStringLiteral("IsNotificationPreviewCount"));
}

QString MainViewModel::ThemeColour(const QString &name) const
{
    return m_themeColours ? m_themeColours(name, IsDarkTheme()) : QString();
}

QString MainViewModel::MobileWindow() const
{
    return IsDarkTheme() ? QStringLiteral("#131916") : QStringLiteral("#F8FAF8");
}
QString MainViewModel::MobileInput() const
{
    return IsDarkTheme() ? QStringLiteral("#25322A") : QStringLiteral("#EDF2EE");
}
QString MainViewModel::MobileText() const
{
    return IsDarkTheme() ? QStringLiteral("#EDF5EF") : QStringLiteral("#17271E");
}
QString MainViewModel::MobileMuted() const
{
    return IsDarkTheme() ? QStringLiteral("#A4B6A9") : QStringLiteral("#64736A");
}
QString MainViewModel::MobileAccent() const
{
    return IsDarkTheme() ? QStringLiteral("#3DDC84") : QStringLiteral("#087A42");
}
QString MainViewModel::MobileNavIndicator() const
{
    return IsDarkTheme() ? QStringLiteral("#2A5037") : QStringLiteral("#D7EFDF");
}
QString MainViewModel::MobileSoft() const
{
    return IsDarkTheme() ? QStringLiteral("#23382A") : QStringLiteral("#EEF7F0");
}

// ---- The panel ----------------------------------------------------------------------------------

void MainViewModel::closeMenus()
{
    CloseChatMenu();
    CloseConversationListMenu();
}

void MainViewModel::ToggleSettings()
{
    setSettingsOpen(!SettingsOpen());
    if (SettingsOpen()) {
        CloseAccountPicker();
        setIsNewChatOpen(false);
        Corvanti::fireAndForget(runCommandAsync(RefreshSettingsAsync()), QStringLiteral("RefreshSettingsAsync"));
    } else if (!BlockedFilter().isEmpty()) {
        setBlockedFilter(QString());
        ApplyBlockedFilter();
    }
}

bool MainViewModel::OpenSettings()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    if (SettingsOpen())
        return true;
    setSettingsOpen(true);
    setIsNewChatOpen(false);
    Corvanti::fireAndForget(runCommandAsync(RefreshSettingsAsync()), QStringLiteral("RefreshSettingsAsync"));
    return true;
}

void MainViewModel::SelectSettingsSection(ViewModels::SettingsSection section)
{
    SetSettingsSection(section);
    if (section != ViewModels::SettingsSection::Privacy && !BlockedFilter().isEmpty()) {
        setBlockedFilter(QString());
        ApplyBlockedFilter();
    }
}

Models::ClientSettings MainViewModel::withPreferences(Models::ClientSettings s) const
{
    s.NotificationsEnabled = NotificationsEnabled();
    s.IsDarkTheme = IsDarkTheme();
    s.ScreenSecurityEnabled = ScreenSecurityEnabled();
    s.NotificationPreview = Models::NotificationPreview(NotificationPreview());
    s.EnterSendsMessage = EnterSendsMessage();
    s.ZoomPercent = Util::UiZoom::Clamp(ZoomPercent());
    s.AlwaysOnTop = AlwaysOnTop();
    s.CountMutedInBadge = CountMutedInBadge();
    s.OpenAtLogin = OpenAtLogin();
    s.StartInTray = StartInTray();
    s.NotificationSounds = NotificationSounds();
    s.HighQualitySentMedia = HighQualitySentMedia();
    s.ReadReceiptsEnabled = ReadReceiptsEnabled();
    s.TypingIndicatorsEnabled = TypingIndicatorsEnabled();
    s.LinkPreviewsEnabled = LinkPreviewsEnabled();
    s.UniversalExpireTimerSeconds = DefaultExpireTimerSeconds();
    s.KeepMutedChatsArchived = KeepMutedChatsArchived();
    s.SealedSenderIndicatorsEnabled = SealedSenderIndicatorsEnabled();
    s.StoriesDisabled = StoriesDisabled();
    s.StoryViewReceiptsEnabled = StoryViewReceiptsEnabled();
    s.PreferredReactionEmoji = Reactions::Normalize(Reactions::Decode(PreferredReactionEmoji())).join(u'\n');
    return s;
}

QCoro::Task<void> MainViewModel::updateSettingsOrRestoreAsync()
{
    auto waiting = m_settingsWrites.WaitAsync();
    co_await std::move(waiting);
    std::exception_ptr failed;
    Models::ClientSettings current;
    bool read = false;
    try {
        auto reading = client()->GetSettingsAsync();
        current = co_await std::move(reading);
        read = true;
        auto saving = client()->UpdateSettingsAsync(withPreferences(current));
        co_await std::move(saving);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) {
        m_settingsWrites.Release();
        co_return;
    }
    bool skipRestore = !read;
    try {
        std::rethrow_exception(failed);
    } catch (const Corvanti::OperationCanceled &) {
        skipRestore = true;
    } catch (...) {
    }
    // The instance takes the interface preferences into memory before it writes them: a failed
    // write would leave in effect, and shown after the re-read, what the file does not hold.
    if (!skipRestore) {
        try {
            auto reading = client()->GetSettingsAsync();
            const Models::ClientSettings held = co_await std::move(reading);
            if (!sameInterfacePreferences(held, current)) {
                // Its own write fails as the first did; what counts is the memory it puts back.
                auto restoring = client()->UpdateSettingsAsync(current);
                co_await std::move(restoring);
            }
        } catch (const std::exception &) {
        }
    }
    m_settingsWrites.Release();
    std::rethrow_exception(failed);
}

QCoro::Task<void> MainViewModel::PersistUiPrefsAsync(bool refreshTheme)
{
    auto saving = updateSettingsOrRestoreAsync();
    co_await std::move(saving);
    if (refreshTheme && IsRegistered()) {
        auto refreshing = RefreshConversationsAsync(SelectedConversationId());
        co_await std::move(refreshing);
        if (SelectedConversation()) {
            auto loadingMessages = LoadMessagesAsync(SelectedConversation());
            co_await std::move(loadingMessages);
        }
    }
}

QCoro::Task<void> MainViewModel::SaveSettingsAsync()
{
    std::optional<QString> failure;
    try {
        auto saving = updateSettingsOrRestoreAsync();
        co_await std::move(saving);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (failure) {
        auto showingPrefs = showInstancePrefsAsync();
        co_await std::move(showingPrefs);
        setStatusText(QStringLiteral("保存设置失败：") + *failure);
        co_return;
    }
    auto refreshingSettings = RefreshSettingsAsync();
    co_await std::move(refreshingSettings);
    setStatusText(QStringLiteral("设置已保存"));
}

void MainViewModel::applyLoadedAccountPrefs(const Models::ClientSettings &s)
{
    setReadReceiptsEnabled(s.ReadReceiptsEnabled);
    setTypingIndicatorsEnabled(s.TypingIndicatorsEnabled);
    setLinkPreviewsEnabled(s.LinkPreviewsEnabled);
    setDefaultExpireTimerSeconds(s.UniversalExpireTimerSeconds);
    setKeepMutedChatsArchived(s.KeepMutedChatsArchived);
    setSealedSenderIndicatorsEnabled(s.SealedSenderIndicatorsEnabled);
    setStoriesDisabled(s.StoriesDisabled);
    setStoryViewReceiptsEnabled(s.StoryViewReceiptsEnabled);
    setHasSetMyStoriesPrivacy(s.HasSetMyStoriesPrivacy);
    setPreferredReactionEmoji(s.PreferredReactionEmoji);
}

QCoro::Task<void> MainViewModel::RefreshSettingsAsync()
{
    auto reading = client()->GetSettingsAsync();
    const Models::ClientSettings s = co_await std::move(reading);
    applyLoadedPreferences(s);
    // The entry is shared by every account: a load renews it when this account wants it and never
    // removes it (only turning the option off does).
    if (OpenAtLogin())
        Desktop::WindowsStartup::TrySet(true, StartInTray());
    setServerUrlDisplay(s.ApiBaseUrl);
    // No name is the profile's default, a self-hosted server: never the official one on a guess.
    setServerProfileDisplay(s.ServerProfile.trimmed().isEmpty()
                                ? Core::RovoziServerProfileName(Core::RovoziServerProfile{})
                                : s.ServerProfile);
    if (s.ChallengeUrl && !s.ChallengeUrl->trimmed().isEmpty())
        setRegisterChallengeUrl(*s.ChallengeUrl);
    m_defaultCaptchaPage = s.ChallengeUrl && IsAcceptableCaptchaPage(*s.ChallengeUrl)
                               ? s.ChallengeUrl->trimmed()
                           : s.ServerProfile.compare(QLatin1String("staging"), Qt::CaseInsensitive) == 0
                               ? QString(Core::ServiceHosts::Staging.ChallengeUrl)
                               : QString(Core::ServiceHosts::Official.ChallengeUrl);
    setSettingsSummary(buildSettingsSummary(s));
    auto refreshingBlocked = RefreshBlockedConversationsAsync();
    co_await std::move(refreshingBlocked);
    auto loadingProfile = LoadOwnProfileIntoSettingsAsync();
    co_await std::move(loadingProfile);
    auto again = client()->GetSettingsAsync();
    const Models::ClientSettings after = co_await std::move(again);
    m_loadingSettings = true;
    try {
        applyLoadedAccountPrefs(after);
    } catch (...) {
        m_loadingSettings = false;
        throw;
    }
    m_loadingSettings = false;
}

void MainViewModel::applyLoadedPreferences(const Models::ClientSettings &s)
{
    // Loaded values are applied without writing them back, the theme and notices included.
    m_loadingSettings = true;
    try {
        setNotificationsEnabled(s.NotificationsEnabled);
        m_dataDirectory = s.DataDirectory;
        setIsDarkTheme(s.IsDarkTheme);
        setScreenSecurityEnabled(s.ScreenSecurityEnabled);
        setNotificationPreview(int(s.NotificationPreview));
        setEnterSendsMessage(s.EnterSendsMessage);
        setNotificationSounds(s.NotificationSounds);
        setHighQualitySentMedia(s.HighQualitySentMedia);
        setZoomPercent(Util::UiZoom::Clamp(s.ZoomPercent));
        setAlwaysOnTop(s.AlwaysOnTop);
        setCountMutedInBadge(s.CountMutedInBadge);
        setOpenAtLogin(s.OpenAtLogin);
        setStartInTray(s.StartInTray);
        applyLoadedAccountPrefs(s);
    } catch (...) {
        m_loadingSettings = false;
        throw;
    }
    m_loadingSettings = false;
}

QString MainViewModel::buildSettingsSummary(const Models::ClientSettings &s) const
{
    QStringList lines;
    lines << QStringLiteral("配置档: ") + s.ServerProfile;
    lines << QStringLiteral("服务器: ") + withoutCredentials(s.ApiBaseUrl);
    lines << QStringLiteral("CDN: ") + (s.CdnUrl ? withoutCredentials(*s.CdnUrl) : QStringLiteral("(same as API)"));
    lines << QStringLiteral("Storage: ") + (s.StorageUrl ? withoutCredentials(*s.StorageUrl) : QStringLiteral("(unset)"));
    lines << QStringLiteral("Captcha: ") +
                 (s.ChallengeUrl ? withoutCredentials(*s.ChallengeUrl) : QStringLiteral("(unset)"));
    lines << QStringLiteral("数据目录: ") + s.DataDirectory;
    lines << QStringLiteral("设备名: ") + s.DeviceName;
    lines << QStringLiteral("TLS 不安全模式: ") + boolText(s.AllowInsecureTls);
    lines << QStringLiteral("PQ 密钥: ") + boolText(s.EnablePqKeys);
    lines << QStringLiteral("librovozi 原生库: ") +
                 (s.UsesNativeLibRovozi ? QStringLiteral("已加载") : QStringLiteral("未加载（托管回退）"));
    lines << QStringLiteral("通知: ") + boolText(s.NotificationsEnabled) + QStringLiteral("（") +
                 FormatNotificationPreview(int(s.NotificationPreview)) + QStringLiteral("）");
    lines << QStringLiteral("通知声音: ") + boolText(s.NotificationSounds);
    lines << QStringLiteral("发送照片画质: ") + (s.HighQualitySentMedia ? QStringLiteral("高") : QStringLiteral("标准"));
    lines << QStringLiteral("已读回执: ") + boolText(s.ReadReceiptsEnabled);
    lines << QStringLiteral("关闭动态: ") + boolText(s.StoriesDisabled);
    lines << QStringLiteral("动态已读回执: ") + boolText(s.StoryViewReceiptsEnabled);
    lines << QStringLiteral("输入状态: ") + boolText(s.TypingIndicatorsEnabled);
    lines << QStringLiteral("链接预览: ") + boolText(s.LinkPreviewsEnabled);
    lines << QStringLiteral("新聊天默认限时: ") + FormatExpireTimer(s.UniversalExpireTimerSeconds);
    lines << QStringLiteral("静音归档保持归档: ") + boolText(s.KeepMutedChatsArchived);
    lines << QStringLiteral("密送标记: ") + boolText(s.SealedSenderIndicatorsEnabled);
    lines << QStringLiteral("常用反应: ") + Reactions::Decode(s.PreferredReactionEmoji).join(u' ');
    lines << QStringLiteral("深色主题: ") + boolText(s.IsDarkTheme);
    lines << QStringLiteral("Enter 发送: ") + boolText(s.EnterSendsMessage);
    lines << QStringLiteral("缩放: ") + QString::number(Util::UiZoom::Clamp(s.ZoomPercent)) + u'%';
    lines << QStringLiteral("窗口置顶: ") + boolText(s.AlwaysOnTop);
    lines << QStringLiteral("徽章计入静音: ") + boolText(s.CountMutedInBadge);
    lines << QStringLiteral("开机启动: ") + boolText(s.OpenAtLogin);
    lines << QStringLiteral("启动进托盘: ") + boolText(s.StartInTray);
    lines << QStringLiteral("屏幕安全: ") + boolText(s.ScreenSecurityEnabled);
    lines << QStringLiteral("librovozi FFI: ") + boolText(s.UsesNativeLibRovozi);
    return lines.join(u'\n');
}

QCoro::Task<bool> MainViewModel::RefreshSettingsFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto refreshingSettings = RefreshSettingsAsync();
    co_await std::move(refreshingSettings);
    co_return true;
}

QCoro::Task<bool> MainViewModel::SaveSettingsFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto savingSettings = SaveSettingsAsync();
    co_await std::move(savingSettings);
    co_return true;
}

#define QUELVAN_MENU_TOGGLE(Method, Property)                                                                          \
    bool MainViewModel::Method()                                                                                       \
    {                                                                                                                  \
        closeMenus();                                                                                                  \
        if (!IsRegistered())                                                                                           \
            return false;                                                                                              \
        set##Property(!Property());                                                                                    \
        return true;                                                                                                   \
    }
QUELVAN_MENU_TOGGLE(TryToggleDarkThemeFromMenu, IsDarkTheme)
QUELVAN_MENU_TOGGLE(TryToggleEnterSendFromMenu, EnterSendsMessage)
QUELVAN_MENU_TOGGLE(TryToggleScreenSecurityFromMenu, ScreenSecurityEnabled)
QUELVAN_MENU_TOGGLE(TryToggleReadReceiptsFromMenu, ReadReceiptsEnabled)
QUELVAN_MENU_TOGGLE(TryToggleTypingIndicatorsFromMenu, TypingIndicatorsEnabled)
QUELVAN_MENU_TOGGLE(TryToggleLinkPreviewsFromMenu, LinkPreviewsEnabled)
QUELVAN_MENU_TOGGLE(TryToggleKeepMutedChatsArchivedFromMenu, KeepMutedChatsArchived)
QUELVAN_MENU_TOGGLE(TryToggleSealedSenderIndicatorsFromMenu, SealedSenderIndicatorsEnabled)
QUELVAN_MENU_TOGGLE(TryToggleStoriesDisabledFromMenu, StoriesDisabled)
QUELVAN_MENU_TOGGLE(TryToggleStoryViewReceiptsFromMenu, StoryViewReceiptsEnabled)
QUELVAN_MENU_TOGGLE(TryToggleNotificationsFromMenu, NotificationsEnabled)
#undef QUELVAN_MENU_TOGGLE

bool MainViewModel::TryCycleNotificationPreviewFromMenu()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    const int mode = NotificationPreview();
    setNotificationPreview(mode >= 0 && mode < 2 ? mode + 1 : 0);
    return true;
}

bool MainViewModel::OpenDefaultExpireFromMenu()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    if (IsExpirePickerOpen())
        return true;
    m_expirePickerForDefault = true;
    setIsExpirePickerOpen(true);
    return true;
}

// ---- Preferred reactions ------------------------------------------------------------------------

void MainViewModel::BeginPickPreferredReaction(int index)
{
    m_pickingReactionSlot = qBound(0, index, Reactions::Count - 1);
    setStatusText(QStringLiteral("点下面的表情，替换第 ") + QString::number(m_pickingReactionSlot + 1) +
                  QStringLiteral(" 个常用反应"));
}

void MainViewModel::ApplyPreferredReaction(const QString &emoji)
{
    if (emoji.trimmed().isEmpty())
        return;
    QStringList six = Reactions::Decode(PreferredReactionEmoji());
    if (m_pickingReactionSlot < six.size())
        six[m_pickingReactionSlot] = emoji.trimmed();
    setPreferredReactionEmoji(Reactions::Normalize(six).join(u'\n'));
    setStatusText(QStringLiteral("已更新常用反应"));
}

void MainViewModel::ResetPreferredReactions()
{
    setPreferredReactionEmoji(Reactions::Defaults().join(u'\n'));
    setStatusText(QStringLiteral("已恢复默认常用反应"));
}

bool MainViewModel::ResetPreferredReactionsFromMenu()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    ResetPreferredReactions();
    return true;
}

// ---- Own profile --------------------------------------------------------------------------------

void MainViewModel::setOwnProfileName(const QString &value)
{
    set(m_OwnProfileName, value, "OwnProfileName");
}
void MainViewModel::setOwnProfileAbout(const QString &value)
{
    set(m_OwnProfileAbout, value, "OwnProfileAbout");
}
void MainViewModel::setOwnProfileAboutEmoji(const QString &value)
{
    set(m_OwnProfileAboutEmoji, value, "OwnProfileAboutEmoji");
}
void MainViewModel::setOwnPhoneNumber(const QString &value)
{
    if (set(m_OwnPhoneNumber, value, "OwnPhoneNumber",
            {"HasOwnPhoneNumber", "HasOwnPhoneShareUrl", "CurrentUser", "OwnDisplayName", "OwnAvatarInitial"}))
        RefreshOwnPhoneShareQr();
}
void MainViewModel::setOwnSharePhoneNumber(const bool &value)
{
    set(m_OwnSharePhoneNumber, value, "OwnSharePhoneNumber");
}
void MainViewModel::setOwnDiscoverableByPhoneNumber(const bool &value)
{
    set(m_OwnDiscoverableByPhoneNumber, value, "OwnDiscoverableByPhoneNumber");
}
void MainViewModel::setOwnUsernameCurrent(const QString &value)
{
    set(m_OwnUsernameCurrent, value, "OwnUsernameCurrent",
        {"HasOwnUsername", "HasNoOwnUsername", "OwnUsernameLabel", "CurrentUser"});
}
void MainViewModel::setOwnUsernameInput(const QString &value)
{
    set(m_OwnUsernameInput, value, "OwnUsernameInput");
}

bool MainViewModel::HasOwnPhoneShareUrl() const
{
    return Util::PhoneLookupText::TryShareUrl(OwnPhoneNumber()).has_value();
}

QString MainViewModel::OwnUsernameLabel() const
{
    QString name = OwnUsernameCurrent().trimmed();
    if (name.isEmpty())
        return QStringLiteral("未设置");
    while (name.startsWith(u'@'))
        name.remove(0, 1);
    return u'@' + name;
}

QString MainViewModel::OwnDisplayName() const
{
    if (!OwnSavedProfileName().trimmed().isEmpty())
        return OwnSavedProfileName().trimmed();
    if (!OwnPhoneNumber().trimmed().isEmpty())
        return OwnPhoneNumber().trimmed();
    return IsRegistered() ? QStringLiteral("已登录") : QStringLiteral("未登录");
}

QString MainViewModel::OwnAvatarInitial() const
{
    const QString name = OwnDisplayName().trimmed();
    return name.isEmpty() ? QStringLiteral("?") : initialOf(name);
}

void MainViewModel::setQrImage(QImage &field, QImage image, const char *name, const char *has)
{
    announceChanging(name, {has});
    field = std::move(image);
    announceChanged(name, {has});
}

void MainViewModel::ApplyOwnUsernameLinkQr(const QString &url)
{
    QImage image;
    if (const auto png = Desktop::QrCodeBitmapFactory::TryCreatePng(url, 4, 2))
        image = Desktop::QrCodeBitmapFactory::ImageFromPng(*png);
    setQrImage(m_ownUsernameLinkQrImage, image, "OwnUsernameLinkQrImage", "HasOwnUsernameLinkQr");
}

void MainViewModel::ApplyOwnPhoneShareQr(const QString &url)
{
    QImage image;
    if (const auto png = Desktop::QrCodeBitmapFactory::TryCreatePng(url, 4, 2))
        image = Desktop::QrCodeBitmapFactory::ImageFromPng(*png);
    setQrImage(m_ownPhoneShareQrImage, image, "OwnPhoneShareQrImage", "HasOwnPhoneShareQr");
}

void MainViewModel::ClearOwnUsernameLinkQr()
{
    if (!m_ownUsernameLinkQrImage.isNull())
        setQrImage(m_ownUsernameLinkQrImage, QImage(), "OwnUsernameLinkQrImage", "HasOwnUsernameLinkQr");
}

void MainViewModel::ClearOwnPhoneShareQr()
{
    if (!m_ownPhoneShareQrImage.isNull())
        setQrImage(m_ownPhoneShareQrImage, QImage(), "OwnPhoneShareQrImage", "HasOwnPhoneShareQr");
}

void MainViewModel::RefreshOwnPhoneShareQr()
{
    if (const auto url = Util::PhoneLookupText::TryShareUrl(OwnPhoneNumber()))
        ApplyOwnPhoneShareQr(*url);
    else
        ClearOwnPhoneShareQr();
}

void MainViewModel::CopyOwnPhoneShareLink()
{
    if (!IsRegistered())
        return;
    if (const auto url = Util::PhoneLookupText::TryShareUrl(OwnPhoneNumber())) {
        CopyTextToClipboard(*url);
        ApplyOwnPhoneShareQr(*url);
        setStatusText(QStringLiteral("已复制手机号分享链接"));
    } else {
        ClearOwnPhoneShareQr();
        setStatusText(QStringLiteral("没有可分享的手机号链接"));
    }
}

bool MainViewModel::TryCopyOwnPhoneNumber()
{
    if (OwnPhoneNumber().trimmed().isEmpty())
        return false;
    CopyTextToClipboard(OwnPhoneNumber().trimmed());
    return true;
}

bool MainViewModel::CopyOwnPhoneFromMenu()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    return TryCopyOwnPhoneNumber();
}

bool MainViewModel::TryCopyOwnUsername()
{
    const auto full = Util::UsernameNickname::TryNormalizeFull(OwnUsernameCurrent());
    if (!full)
        return false;
    CopyTextToClipboard(u'@' + *full);
    return true;
}

QImage MainViewModel::TryLoadImageFile(const QString &path)
{
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path))
        return QImage();
    QImageReader reader(path);
    return reader.read();
}

QCoro::Task<void> MainViewModel::PickOwnAvatarAsync()
{
    try {
        // Lets the menu or button that asked close before the dialog takes the input.
        auto pausing = m_delay(80, std::stop_token());
        co_await std::move(pausing);
        const std::optional<QString> path =
            m_pickFile(QStringLiteral("选择头像"), {{QStringLiteral("图片"), QStringLiteral("*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp")},
                                                   {QStringLiteral("所有文件"), QStringLiteral("*.*")}});
        if (!path || path->trimmed().isEmpty() || !QFileInfo::exists(*path))
            co_return;
        m_pendingAvatarPath = *path;
        m_removeAvatar = false;
        setQrImage(m_ownAvatarImage, TryLoadImageFile(*path), "OwnAvatarImage", "HasOwnAvatar");
        RaisePropertyChanged(QStringLiteral("OwnAvatarInitial"));
        setStatusText(QStringLiteral("已选择头像：") + QFileInfo(*path).fileName() +
                      QStringLiteral("（点「保存资料」后同步）"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("打开文件对话框失败：") + RootMessage(e));
    }
}

QCoro::Task<bool> MainViewModel::PickOwnAvatarFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto picking = PickOwnAvatarAsync();
    co_await std::move(picking);
    co_return true;
}

void MainViewModel::RemoveOwnAvatar()
{
    m_pendingAvatarPath.reset();
    m_removeAvatar = true;
    if (!m_ownAvatarImage.isNull())
        setQrImage(m_ownAvatarImage, QImage(), "OwnAvatarImage", "HasOwnAvatar");
    RaisePropertyChanged(QStringLiteral("OwnAvatarInitial"));
    setStatusText(QStringLiteral("将清除头像（点「保存资料」后同步）"));
}

bool MainViewModel::RemoveOwnAvatarFromMenu()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    RemoveOwnAvatar();
    return true;
}

void MainViewModel::applyOwnProfile(const Models::OwnProfile &p, bool fromSave, const QString &sentName)
{
    const QString name = fromSave && p.Name.trimmed().isEmpty() ? sentName : p.Name;
    setOwnProfileName(name);
    set(m_ownSavedProfileName, name, "OwnSavedProfileName", {"OwnAvatarInitial", "CurrentUser", "OwnDisplayName"});
    setOwnProfileAbout(p.About);
    setOwnProfileAboutEmoji(p.AboutEmoji.value_or(QString()));
    setOwnSharePhoneNumber(p.SharePhoneNumber);
    setOwnDiscoverableByPhoneNumber(p.DiscoverableByPhoneNumber);
    if (!fromSave) {
        setOwnUsernameCurrent(p.Username.value_or(QString()).trimmed());
        if (OwnUsernameInput().trimmed().isEmpty())
            setOwnUsernameInput(Util::UsernameNickname::TryNormalizeNickname(OwnUsernameCurrent()).value_or(QString()));
    } else if (p.Username && !p.Username->trimmed().isEmpty()) {
        setOwnUsernameCurrent(p.Username->trimmed());
    }
    m_savedAvatarPath = p.AvatarPath;
    m_pendingAvatarPath.reset();
    m_removeAvatar = false;
    setQrImage(m_ownAvatarImage, TryLoadImageFile(p.AvatarPath.value_or(QString())), "OwnAvatarImage", "HasOwnAvatar");
    RaisePropertyChanged(QStringLiteral("OwnAvatarInitial"));
}

QCoro::Task<void> MainViewModel::LoadOwnProfileIntoSettingsAsync()
{
    if (!IsRegistered())
        co_return;
    auto reading = client()->GetOwnProfileAsync();
    const Models::OwnProfile profile = co_await std::move(reading);
    applyOwnProfile(profile, false, QString());
    try {
        auto status = client()->GetAccountStatusAsync();
        const Models::AccountStatus account = co_await std::move(status);
        setOwnPhoneNumber(account.Number.value_or(QString()).trimmed());
    } catch (const std::exception &) {
    }
    try {
        auto refreshingLinkQr = RefreshOwnUsernameLinkQrAsync();
        co_await std::move(refreshingLinkQr);
    } catch (const std::exception &) {
        ClearOwnUsernameLinkQr();
    }
}

QCoro::Task<bool> MainViewModel::LoadOwnProfileFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto loadingProfile = LoadOwnProfileIntoSettingsAsync();
    co_await std::move(loadingProfile);
    co_return true;
}

QCoro::Task<void> MainViewModel::SaveOwnProfileAsync()
{
    if (!IsRegistered()) {
        setStatusText(QStringLiteral("尚未关联账号"));
        co_return;
    }
    const QString name = OwnProfileName().trimmed();
    if (name.isEmpty()) {
        setStatusText(QStringLiteral("显示名不能为空"));
        co_return;
    }
    setStatusText(QStringLiteral("正在保存资料…"));
    try {
        auto saving = client()->UpdateOwnProfileAsync(
            name, OwnProfileAbout(), m_removeAvatar ? std::nullopt : m_pendingAvatarPath, m_removeAvatar,
            OwnSharePhoneNumber(), OwnDiscoverableByPhoneNumber(), OwnProfileAboutEmoji());
        const Models::OwnProfile saved = co_await std::move(saving);
        applyOwnProfile(saved, true, name);
        setStatusText(QStringLiteral("资料已保存。号码可见性和「谁能用号码找到我」会同步到手机。"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("保存资料失败：") + RootMessage(e));
    }
}

QCoro::Task<bool> MainViewModel::SaveOwnProfileFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto savingProfile = SaveOwnProfileAsync();
    co_await std::move(savingProfile);
    co_return true;
}

QCoro::Task<void> MainViewModel::SaveOwnUsernameAsync()
{
    if (!IsRegistered())
        co_return;
    const QString nickname = OwnUsernameInput().trimmed();
    if (nickname.isEmpty()) {
        setStatusText(QStringLiteral("请输入用户名昵称（3–32 个字母、数字或下划线）"));
        co_return;
    }
    setStatusText(QStringLiteral("正在设置用户名…"));
    try {
        auto setting = client()->SetOwnUsernameAsync(nickname);
        const QString username = co_await std::move(setting);
        setOwnUsernameCurrent(username);
        setOwnUsernameInput(Util::UsernameNickname::TryNormalizeNickname(username).value_or(nickname));
        auto refreshingLinkQr = RefreshOwnUsernameLinkQrAsync();
        co_await std::move(refreshingLinkQr);
        setStatusText(QStringLiteral("用户名已设为 @") + username);
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("设置用户名失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::DeleteOwnUsernameAsync()
{
    if (!IsRegistered())
        co_return;
    try {
        setStatusText(QStringLiteral("正在删除用户名…"));
        auto deleting = client()->DeleteOwnUsernameAsync();
        co_await std::move(deleting);
        setOwnUsernameCurrent(QString());
        ClearOwnUsernameLinkQr();
        setStatusText(QStringLiteral("已删除 Rovozi 用户名"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("删除用户名失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::CopyOwnUsernameLinkAsync()
{
    if (!IsRegistered() || OwnUsernameCurrent().trimmed().isEmpty())
        co_return;
    try {
        setStatusText(QStringLiteral("正在准备用户名链接…"));
        auto reading = client()->GetOwnUsernameLinkAsync();
        const QString link = co_await std::move(reading);
        CopyTextToClipboard(link);
        ApplyOwnUsernameLinkQr(link);
        setStatusText(QStringLiteral("已复制用户名链接"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("无法复制用户名链接：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::ResetOwnUsernameLinkAsync()
{
    if (!IsRegistered() || OwnUsernameCurrent().trimmed().isEmpty())
        co_return;
    try {
        setStatusText(QStringLiteral("正在重置用户名链接…"));
        auto resetting = client()->ResetOwnUsernameLinkAsync();
        const QString link = co_await std::move(resetting);
        ApplyOwnUsernameLinkQr(link);
        setStatusText(QStringLiteral("已重置用户名链接，以前分享的链接会失效"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("无法重置用户名链接：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::RefreshOwnUsernameLinkQrAsync()
{
    try {
        if (IsRegistered() && !OwnUsernameCurrent().trimmed().isEmpty()) {
            auto reading = client()->GetOwnUsernameLinkAsync();
            const QString link = co_await std::move(reading);
            ApplyOwnUsernameLinkQr(link);
        } else {
            ClearOwnUsernameLinkQr();
        }
    } catch (const std::exception &) {
        ClearOwnUsernameLinkQr();
    }
}

QCoro::Task<bool> MainViewModel::CopyOwnAboutFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    if (OwnProfileAbout().trimmed().isEmpty()) {
        auto loadingProfile = LoadOwnProfileIntoSettingsAsync();
        co_await std::move(loadingProfile);
    }
    const QString text = OwnProfileAbout().trimmed();
    if (text.isEmpty()) {
        setStatusText(QStringLiteral("没有本机简介"));
        co_return false;
    }
    CopyTextToClipboard(text);
    co_return true;
}

QCoro::Task<bool> MainViewModel::CopyOwnNameFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    if (OwnSavedProfileName().trimmed().isEmpty()) {
        auto loadingProfile = LoadOwnProfileIntoSettingsAsync();
        co_await std::move(loadingProfile);
    }
    const QString text = OwnSavedProfileName().trimmed();
    if (text.isEmpty()) {
        setStatusText(QStringLiteral("没有本机显示名"));
        co_return false;
    }
    CopyTextToClipboard(text);
    co_return true;
}

} // namespace Quelvan::Controls::ViewModels
