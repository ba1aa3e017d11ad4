// The settings panel: the load and the saves through the facade's settings, the summary, the
// preferred reactions, the theme switch and the own profile.

#include "tests/client/ui/SessionFixture.h"

#include "client/core/input/WindowsStartupCommand.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/ui/desktop/WindowHelpers.h"
#include "common/Errors.h"

#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using namespace Quelvan::Core::Models;
using Corvanti::Testing::NoticeRecorder;
using Corvanti::Testing::waitUntil;

// Zoom is kept within 75 to 200 on both paths. A loaded 50 becomes 75 and a loaded 500 becomes
// 200, while 300 given to the setter is saved as 200.
TEST(Settings, ZoomIsClampedBothWays)
{
    SessionFixture f;
    f.Register();
    f.client->Settings.ZoomPercent = 50;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    EXPECT_EQ(f.vm->ZoomPercent(), 75);
    EXPECT_TRUE(f.client->SavedSettings.isEmpty()) << "a load writes nothing back";
    f.vm->setZoomPercent(300);
    // The setter only starts its save, so the saved list is read once the saves have settled.
    f.SettleSaves();
    ASSERT_FALSE(f.client->SavedSettings.isEmpty());
    EXPECT_EQ(f.client->SavedSettings.last().ZoomPercent, 200);
    f.client->Settings.ZoomPercent = 500;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    EXPECT_EQ(f.vm->ZoomPercent(), 200);
    // The line breaks on both sides pin the whole line, so extra text around the percentage would
    // fail too.
    EXPECT_TRUE(f.vm->SettingsSummary().contains(QStringLiteral("\n缩放: 200%\n")));
}

TEST(Settings, LoadingDoesNotSaveEvenTheAlwaysSavedOnes)
{
    SessionFixture f;
    f.client->Settings.IsDarkTheme = true;
    f.client->Settings.NotificationsEnabled = false;
    f.client->Settings.ScreenSecurityEnabled = true;
    // Two spaces count as no profile for the display, which falls back to SelfHosted. The summary
    // prints the raw value, hence the three spaces after the colon further down.
    f.client->Settings.ServerProfile = QStringLiteral("  ");
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    // Waiting here gives a save wrongly started by the load time to show up before the list is
    // checked for being empty.
    f.SettleSaves();
    EXPECT_TRUE(f.vm->IsDarkTheme());
    EXPECT_FALSE(f.vm->NotificationsEnabled());
    EXPECT_TRUE(f.client->SavedSettings.isEmpty());
    EXPECT_EQ(f.vm->ServerProfileDisplay(), QStringLiteral("SelfHosted"));
    EXPECT_TRUE(f.vm->SettingsSummary().startsWith(QStringLiteral("配置档:   \n")));
}

// The slot is clamped to 0 to 5, so 9 picks slot 5 and -3 picks slot 0. The status text counts
// from one and therefore names the 6th and the 1st.
TEST(Settings, PreferredReactionSlot)
{
    SessionFixture f;
    f.vm->BeginPickPreferredReaction(9);
    EXPECT_EQ(f.vm->PickingPreferredReactionSlot(), 5);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("点下面的表情，替换第 6 个常用反应"));
    // The emoji is trimmed and goes into the slot chosen by the last begin call. Slot 0 is checked
    // to show that the other end of the row keeps its default.
    f.vm->ApplyPreferredReaction(QStringLiteral(" 🎉 "));
    EXPECT_EQ(f.vm->PreferredReaction5(), QStringLiteral("🎉"));
    EXPECT_EQ(f.vm->PreferredReaction0(), Quelvan::Core::Util::PreferredReactions::Defaults()[0]);
    f.vm->BeginPickPreferredReaction(-3);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("点下面的表情，替换第 1 个常用反应"));
}

// The summary is pinned line by line, including its order. Values not set here come from the
// record the fixture's client starts with, so a changed default or a new line has to be carried
// into the expected list.
TEST(Settings, SummaryLines)
{
    SessionFixture f;
    ClientSettings &s = f.client->Settings;
    s.ServerProfile = QStringLiteral("SelfHosted");
    s.ApiBaseUrl = QStringLiteral("https://chat.example");
    s.StorageUrl = QStringLiteral("https://storage.example");
    s.DataDirectory = QStringLiteral("/data/q");
    s.DeviceName = QStringLiteral("Desk");
    s.NotificationPreview = NotificationPreview::Name;
    // Seconds are shown in the largest fitting unit here: 3600 reads as one hour in the summary.
    s.UniversalExpireTimerSeconds = 3600;
    s.HighQualitySentMedia = true;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    // Comparing lists rather than one long text makes a failure point at the line that differs.
    const QStringList lines = f.vm->SettingsSummary().split(u'\n');
    const QStringList expected = {
        "配置档: SelfHosted",       "服务器: https://chat.example",
        "CDN: (same as API)",       "Storage: https://storage.example",
        "Captcha: (unset)",         "数据目录: /data/q",
        "设备名: Desk",             "TLS 不安全模式: False",
        "PQ 密钥: False",           "librovozi 原生库: 未加载（托管回退）",
        "通知: False（仅姓名）",    "通知声音: True",
        "发送照片画质: 高",         "已读回执: False",
        "关闭动态: False",          "动态已读回执: True",
        "输入状态: True",           "链接预览: True",
        "新聊天默认限时: 1 小时",   "静音归档保持归档: False",
        "密送标记: False",          "常用反应: " + Quelvan::Core::Util::PreferredReactions::Defaults().join(u' '),
        "深色主题: False",          "Enter 发送: True",
        "缩放: 100%",               "窗口置顶: False",
        "徽章计入静音: False",      "开机启动: False",
        "启动进托盘: False",        "屏幕安全: False",
        "librovozi FFI: False"};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(f.vm->SettingsSummary().endsWith(u'\n'));
}

TEST(Settings, ThemeToggleRaisesTheColoursAndSavesWithARefresh)
{
    SessionFixture f;
    f.Register();
    // A bare object with an Id property is enough as a selection. That id comes back in the
    // refresh recorded below.
    QObject selected;
    selected.setProperty("Id", QStringLiteral("conv-1"));
    f.vm->setSelectedConversation(&selected);
    // Opening the chat loads its messages; what follows is the toggle's own work.
    f.vm->Seams.clear();
    // The recorder starts after registration and selection, so the counts below hold only what the
    // two toggles raise.
    NoticeRecorder notices(f.vm.get());
    f.vm->setIsDarkTheme(true);
    f.SettleSaves();
    const QStringList colours = {"ThemeWindow",  "ThemeSurface",     "ThemeListBg",   "ThemeBorder",   "ThemeText",
                                 "ThemeMuted",   "ThemeInput",       "ThemeMenu",     "ThemeOverlay",  "ThemeStatus",
                                 "ThemeIcon",    "ThemeDanger",      "ThemeAccent",   "ThemeAccentMuted",
                                 "ThemeOnAccent", "ThemeAvatar",     "ThemeMessageMeta", "MessageProcessingForeground"};
    const QStringList changed = notices.changed();
    // The colours must come as one unbroken run in this order. Where the run begins is left open,
    // so other notices may come before or after it.
    const qsizetype start = changed.indexOf(QStringLiteral("ThemeWindow"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(changed.mid(start, colours.size()), colours);
    // The filter drops unrelated entries but keeps the order: messages are restyled first, then
    // the list is refreshed with the open chat's id kept, then its messages are loaded.
    EXPECT_EQ(f.vm->Seams.filter(QRegularExpression("ApplyProcessingStyleAll|Refresh|LoadMessages")),
              QStringList({"ApplyProcessingStyleAll", "RefreshConversationsAsync(conv-1)", "LoadMessagesAsync"}));
    ASSERT_EQ(f.client->SavedSettings.size(), 1);
    EXPECT_TRUE(f.client->SavedSettings[0].IsDarkTheme);
    EXPECT_EQ(f.vm->MobileWindow(), QStringLiteral("#131916"));
    // Twice: the colours again and a second save with its reload.
    f.vm->setIsDarkTheme(false);
    f.SettleSaves();
    // The recorder was not reset, so 2 means one round of colours for each toggle.
    EXPECT_EQ(notices.count(QStringLiteral("ThemeWindow")), 2);
    EXPECT_EQ(f.client->SavedSettings.size(), 2);
    EXPECT_EQ(f.vm->Seams.count(QStringLiteral("RefreshConversationsAsync(conv-1)")), 2);
    // The selected object is declared after the fixture and so is destroyed before it. The
    // selection is dropped first, so that the view model does not go down still pointing at it.
    f.vm->setSelectedConversation(nullptr);
}

// Without an account the save from the menu answers false and sends nothing, yet it still closes
// the chat menu. Once registered, the same call succeeds and reports it in the status line.
TEST(Settings, MenuVariantsNeedARegisteredAccount)
{
    SessionFixture f;
    f.vm->setIsChatMenuOpen(true);
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->SaveSettingsFromMenuAsync()));
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_TRUE(f.client->SavedSettings.isEmpty());
    f.Register();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f.vm->TryCycleNotificationPreviewFromMenu());
    EXPECT_EQ(f.vm->NotificationPreview(), 0);
    EXPECT_TRUE(Corvanti::Testing::waitFor(f.vm->SaveSettingsFromMenuAsync()));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("设置已保存"));
}

// The name shown falls back in steps: no account, then an account without a profile name, then the
// loaded name. The initial is taken from whichever text is shown, so the fallback texts have
// initials too.
TEST(OwnProfile, DisplayNameAndInitial)
{
    SessionFixture f;
    EXPECT_EQ(f.vm->OwnDisplayName(), QStringLiteral("未登录"));
    EXPECT_EQ(f.vm->OwnAvatarInitial(), QStringLiteral("未"));
    // The account has a service id but no name. The generic text is expected, so the id must not
    // leak into the display name.
    f.vm->ApplyAccount(AccountStatus{true, QStringLiteral("aci"), std::nullopt, 2, std::nullopt, std::nullopt});
    EXPECT_EQ(f.vm->OwnDisplayName(), QStringLiteral("已登录"));
    EXPECT_EQ(f.vm->OwnAvatarInitial(), QStringLiteral("已"));
    // The answer is scripted before each load, so one fixture can go through several names.
    const auto load = [&](const QString &name) {
        f.client->AnswerValue(QStringLiteral("GetOwnProfileAsync"),
                              OwnProfile{name, QString(), std::nullopt, false, true, std::nullopt, std::nullopt});
        Corvanti::Testing::waitFor(f.vm->LoadOwnProfileIntoSettingsAsync());
    };
    // The name is trimmed before use, and the initial is put in upper case: " bob " gives "bob"
    // and "B".
    load(QStringLiteral(" bob "));
    EXPECT_EQ(f.vm->OwnDisplayName(), QStringLiteral("bob"));
    EXPECT_EQ(f.vm->OwnAvatarInitial(), QStringLiteral("B"));
    // A name that begins with a character beyond the basic plane keeps the whole character.
    load(QStringLiteral("🐱 Cat"));
    EXPECT_EQ(f.vm->OwnAvatarInitial(), QStringLiteral("🐱"));
    // The loaded profiles carry no username, so there is nothing to copy and the call answers
    // false.
    EXPECT_FALSE(f.vm->TryCopyOwnUsername());
}

// Two names are kept apart: the text in the edit box and the name last loaded or saved. The
// display name, the initial and the current user follow the second, so typing alone must not
// rename the account.
TEST(OwnProfile, ANameIsTheAccountsOnlyOnceSaved)
{
    SessionFixture f;
    f.Register();
    f.client->AnswerValue(
        QStringLiteral("GetOwnProfileAsync"),
        OwnProfile{QStringLiteral("Alice"), QString(), std::nullopt, false, true, std::nullopt, std::nullopt});
    Corvanti::Testing::waitFor(f.vm->LoadOwnProfileIntoSettingsAsync());
    QStringList raised;
    // Connected after the load, so the list holds only what typing and saving raise.
    QObject::connect(f.vm.get(), &Corvanti::ObservableObject::PropertyChanged, f.vm.get(),
                     [&](const QString &name) { raised << name; });

    // Typed, and the save refused: the box keeps the text, the account is still called as before.
    f.vm->setOwnProfileName(QStringLiteral("Alicia"));
    f.client->Fail(QStringLiteral("UpdateOwnProfileAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("改资料需要 librovozi FFI")));
    Corvanti::Testing::waitFor(f.vm->SaveOwnProfileAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("保存资料失败：改资料需要 librovozi FFI"));
    EXPECT_EQ(f.vm->OwnProfileName(), QStringLiteral("Alicia"));
    // The three places that show the account's name are checked together, and the label tells
    // which one failed.
    for (const auto &[shown, value] :
         {std::pair{"OwnSavedProfileName", f.vm->OwnSavedProfileName()},
          std::pair{"OwnDisplayName", f.vm->OwnDisplayName()},
          std::pair{"ProfileName", f.vm->TryGetCurrentUser()->ProfileName.value_or(QString())}})
        EXPECT_EQ(value, QStringLiteral("Alice")) << shown;
    // Neither typing nor the refused save may announce a new display name, as its value has not
    // changed.
    EXPECT_FALSE(raised.contains(QStringLiteral("OwnDisplayName")));

    // Saved: now it is.
    f.client->AnswerValue(
        QStringLiteral("UpdateOwnProfileAsync"),
        OwnProfile{QStringLiteral("Alicia"), QString(), std::nullopt, false, true, std::nullopt, std::nullopt});
    Corvanti::Testing::waitFor(f.vm->SaveOwnProfileAsync());
    EXPECT_EQ(f.vm->OwnDisplayName(), QStringLiteral("Alicia"));
    EXPECT_EQ(f.vm->OwnAvatarInitial(), QStringLiteral("A"));
    EXPECT_TRUE(raised.contains(QStringLiteral("OwnDisplayName")));
}

// A load fills the edit fields from the profile and fetches the username link as well. A save
// checks the name before it reaches the facade.
TEST(OwnProfile, LoadFillsTheFieldsAndSaveRefusesABlankName)
{
    SessionFixture f;
    f.Register();
    f.client->AnswerValue(QStringLiteral("GetOwnProfileAsync"),
                          OwnProfile{QStringLiteral("Alice"), QStringLiteral("hi"), std::nullopt, true, false,
                                     QStringLiteral("alice.42"), QStringLiteral("🙂")});
    f.client->AnswerValue(QStringLiteral("GetOwnUsernameLinkAsync"), QStringLiteral("https://rovozi.me/#eu/abc"));
    Corvanti::Testing::waitFor(f.vm->LoadOwnProfileIntoSettingsAsync());
    EXPECT_EQ(f.vm->OwnProfileName(), QStringLiteral("Alice"));
    // The edit box gets only the part before the dot, while the label keeps the whole username:
    // "alice.42" gives "alice" and "@alice.42".
    EXPECT_EQ(f.vm->OwnUsernameInput(), QStringLiteral("alice"));
    EXPECT_EQ(f.vm->OwnUsernameLabel(), QStringLiteral("@alice.42"));
    EXPECT_TRUE(f.vm->HasOwnUsernameLinkQr());
    // Only spaces, so nothing is left after trimming. The save stops with a message, and the call
    // count of 0 shows that the facade was not asked.
    f.vm->setOwnProfileName(QStringLiteral("   "));
    Corvanti::Testing::waitFor(f.vm->SaveOwnProfileAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("显示名不能为空"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpdateOwnProfileAsync")), 0);
}

TEST(Settings, StartAtLoginIsSharedAndOnlyTurningItOffRemovesIt)
{
    Corvanti::Testing::TempDataDir temp;
    // The entry is looked for under the temporary config home, which has to be set up before
    // anything is applied.
    const QString entry = QDir(temp.configHome()).filePath(QStringLiteral("autostart/quelvan.desktop"));
    // This plays the part of an earlier choice by another account. The entry is one file for all
    // accounts, while the option is stored in each account's settings.
    ASSERT_TRUE(Quelvan::Core::Util::StartAtLogin::Apply(QCoreApplication::applicationFilePath(), true, false));
    ASSERT_TRUE(QFileInfo::exists(entry));
    // Another account with the option off loads its settings: the entry stays.
    SessionFixture f;
    f.client->Settings.OpenAtLogin = false;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    // If a load applied the stored false, opening this account would switch off the start that the
    // other one asked for.
    EXPECT_TRUE(QFileInfo::exists(entry));
    // This account turns it on with the tray switch, then off.
    f.vm->setStartInTray(true);
    f.vm->setOpenAtLogin(true);
    // The entry is read without settling the saves: the setter writes it straight away, and only
    // the stored settings follow later.
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("--start-in-tray"));
    // Turning the option off by hand removes the shared entry, even though it existed before this
    // account touched it.
    f.vm->setOpenAtLogin(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    f.SettleSaves();
    EXPECT_FALSE(f.client->Settings.OpenAtLogin);
    // Turning off the start at login leaves the tray choice as it was.
    EXPECT_TRUE(f.client->Settings.StartInTray);
}

// Opening needs an account, but the refused call still closes the chat menu. A successful one also
// closes the new chat panel and leaves the chats tab.
TEST(Settings, OpeningThePanel)
{
    SessionFixture f;
    f.vm->setIsChatMenuOpen(true);
    EXPECT_FALSE(f.vm->OpenSettings()) << "not registered";
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    f.Register();
    f.vm->setIsNewChatOpen(true);
    f.vm->setIsAccountPickerOpen(true);
    EXPECT_TRUE(f.vm->OpenSettings());
    EXPECT_TRUE(f.vm->IsShowingSettings());
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_FALSE(f.vm->IsShowingChatsTab());
    // Opening only starts the load, so the test waits for the call to reach the client.
    EXPECT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("GetSettingsAsync")) > 0; }));
    f.vm->setBlockedFilter(QStringLiteral("bob"));
    // The panel is open, so the toggle closes it. Closing also clears the blocked list's filter,
    // and the next opening starts unfiltered.
    f.vm->ToggleSettings();
    EXPECT_FALSE(f.vm->SettingsOpen());
    EXPECT_EQ(f.vm->BlockedFilter(), QString());
    // A section can be chosen while the panel is closed. The title and the section flags follow
    // the choice.
    f.vm->SelectSettingsSection(Quelvan::Controls::ViewModels::SettingsSection::Privacy);
    EXPECT_EQ(f.vm->SettingsSectionTitle(), QStringLiteral("隐私"));
    EXPECT_TRUE(f.vm->IsSettingsPrivacy());
}

// The settings are as empty as they can be here. The load still has to give usable values and a
// full summary without writing its corrections back.
TEST(Settings, ALoadOfTheBareRecord)
{
    SessionFixture f;
    ClientSettings &s = f.client->Settings;
    s.ZoomPercent = 50;
    // The two missing addresses read differently in the summary: no CDN means the API's address is
    // used, no storage address is simply unset.
    s.CdnUrl.reset();
    s.StorageUrl.reset();
    s.ServerProfile = QString();
    s.AllowInsecureTls = true;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    f.SettleSaves();
    EXPECT_EQ(f.vm->ZoomPercent(), 75);
    EXPECT_EQ(f.vm->ServerProfileDisplay(), QStringLiteral("SelfHosted"));
    const QStringList lines = f.vm->SettingsSummary().split(u'\n');
    // The number of lines is asserted first, as the indexed reads below go up to 24 and would run
    // past a shorter list.
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[0], QStringLiteral("配置档: "));
    EXPECT_EQ(lines[2], QStringLiteral("CDN: (same as API)"));
    EXPECT_EQ(lines[3], QStringLiteral("Storage: (unset)"));
    EXPECT_EQ(lines[7], QStringLiteral("TLS 不安全模式: True"));
    // The line after the TLS one stays False, which shows that the two switches are not mixed up.
    EXPECT_EQ(lines[8], QStringLiteral("PQ 密钥: False"));
    EXPECT_EQ(lines[24], QStringLiteral("缩放: 75%"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpdateSettingsAsync")), 0) << "a load writes nothing back";
}

TEST(Settings, SavesWriteTheSixReactionsAndNeedAnAccountFromTheMenu)
{
    SessionFixture f;
    f.vm->setIsChatMenuOpen(true);
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->SaveSettingsFromMenuAsync()));
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpdateSettingsAsync")), 0);

    f.Register();
    // The view model still holds no reactions at this point, so what the save writes can only come
    // from the defaults.
    ASSERT_TRUE(f.vm->PreferredReactionEmoji().isEmpty());
    EXPECT_TRUE(Corvanti::Testing::waitFor(f.vm->SaveSettingsFromMenuAsync()));
    ASSERT_EQ(f.client->SavedSettings.size(), 1);
    // An empty choice is saved as the full default set, one emoji per line. The summary joins the
    // same set with spaces.
    EXPECT_EQ(f.client->SavedSettings[0].PreferredReactionEmoji,
              Quelvan::Core::Util::PreferredReactions::Defaults().join(u'\n'));
    // Six matches the slots 0 to 5 that can be picked.
    EXPECT_EQ(Quelvan::Core::Util::PreferredReactions::Defaults().size(), 6);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("设置已保存"));
}

// A change shows at once and is saved afterwards. When the write fails, the status line gives the
// reason and the view model goes back to what the client still holds, so the panel does not show a
// value that was not stored.
TEST(Settings, AWriteThatFailsShowsWhatTheInstanceStillHolds)
{
    SessionFixture f;
    f.Register();
    // Loaded first, so that the view model and the client agree on the values to go back to.
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    f.client->Fail(QStringLiteral("UpdateSettingsAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("无法写入 ui-prefs.json")));
    // A change's own save.
    f.vm->setAlwaysOnTop(true);
    f.SettleSaves();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("保存设置失败：无法写入 ui-prefs.json"));
    EXPECT_FALSE(f.vm->AlwaysOnTop());
    // The panel's save, of a value no change hook saves.
    f.vm->setDefaultExpireTimerSeconds(3600);
    f.SettleSaves();
    // The client also records writes that fail. The list is emptied so that it holds only what the
    // panel's save sends.
    f.client->SavedSettings.clear();
    Corvanti::Testing::waitFor(f.vm->SaveSettingsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("保存设置失败：无法写入 ui-prefs.json"));
    ASSERT_EQ(f.client->SavedSettings.size(), 1);
    EXPECT_EQ(f.client->SavedSettings[0].UniversalExpireTimerSeconds, 3600);
    // The 3600 was sent but not stored, so the timer is back at 0.
    EXPECT_EQ(f.vm->DefaultExpireTimerSeconds(), 0);
    // Putting the old value back passes through the view model again. Settling here would bring
    // out a save started by that.
    f.SettleSaves();
    EXPECT_EQ(f.client->SavedSettings.size(), 1) << "going back saves nothing";
}

TEST(Settings, OverlappingFailedWritesLeaveWhatIsStored)
{
    SessionFixture f;
    f.Register();
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    // The starting value is remembered because the test flips whatever it finds and expects
    // exactly that back.
    const bool sounds = f.vm->NotificationSounds();
    ASSERT_FALSE(f.vm->AlwaysOnTop());
    // As the instance does: the values are taken into memory, then the write fails.
    QObject::connect(f.client.get(), &ScriptedCalls::Called, f.client.get(), [&f](const QString &name) {
        if (name == QLatin1String("UpdateSettingsAsync"))
            f.client->Settings = f.client->SavedSettings.last();
    });
    f.client->Fail(QStringLiteral("UpdateSettingsAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("无法写入 ui-prefs.json")));
    // The second switch is flipped while the first one's write is still under way.
    f.client->Hold(QStringLiteral("UpdateSettingsAsync"));
    f.vm->setAlwaysOnTop(true);
    // The first write must have reached the client before the next flip, or the two changes would
    // not overlap.
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("UpdateSettingsAsync")) == 1; }));
    f.vm->setNotificationSounds(!sounds);
    // Lets the second change do what it can while the first write is still held.
    QCoreApplication::processEvents();
    f.client->Release(QStringLiteral("UpdateSettingsAsync"));
    f.SettleSaves();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("保存设置失败：无法写入 ui-prefs.json"));
    // By the time of the second change, memory already holds AlwaysOnTop as true from the first
    // write. Going back to that state would keep an unsaved value, so both switches must return to
    // the values loaded at the start.
    EXPECT_FALSE(f.client->Settings.AlwaysOnTop) << "the first one's unsaved value is not kept in effect";
    EXPECT_EQ(f.client->Settings.NotificationSounds, sounds);
    EXPECT_FALSE(f.vm->AlwaysOnTop());
    EXPECT_EQ(f.vm->NotificationSounds(), sounds);
}

TEST(Settings, ScreenSecurityIsKeptButSaysWhereItCannotProtect)
{
    SessionFixture f;
    f.Register();
    // The message below belongs to systems without capture protection, so the test stops here on
    // one that has it.
    ASSERT_FALSE(Quelvan::Controls::Desktop::WindowCaptureGuard::IsSupported());
    f.vm->setScreenSecurityEnabled(true);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("此系统不支持屏幕安全，无法阻止截屏"));
    f.SettleSaves();
    EXPECT_TRUE(f.client->Settings.ScreenSecurityEnabled) << "the choice is kept";
    // A load of the stored choice says nothing.
    f.vm->setStatusText(QString());
    // Switched off first, so the load below really turns the value from false to true. The status
    // stays empty throughout, so switching off says nothing either.
    f.vm->setScreenSecurityEnabled(false);
    f.SettleSaves();
    f.client->Settings.ScreenSecurityEnabled = true;
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    EXPECT_TRUE(f.vm->ScreenSecurityEnabled());
    EXPECT_EQ(f.vm->StatusText(), QString());
}

TEST(OwnProfile, AvatarPickRemoveAndSave)
{
    SessionFixture f;
    f.Register();
    QTemporaryDir dir;
    const QString picked = dir.filePath(QStringLiteral("me.png"));
    // A real image is written, so the pick has an existing file that can be decoded.
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::red);
    ASSERT_TRUE(face.save(picked, "PNG"));
    // The picker captures this variable by reference. Assigning to it later changes what the next
    // pick returns.
    QString offered = picked;
    QStringList titles;
    f.vm->SetPickFile([&](const QString &title, const QList<std::pair<QString, QString>> &filter) {
        titles << title + u'|' + filter.value(0).second;
        return std::optional<QString>(offered);
    });
    // The dialog opens after a short pause on the clock.
    const auto pick = [&] {
        // The pick is started before the clock moves, because the pause only counts from the
        // moment it is requested. Waiting without the advance would leave it pending.
        auto picking = f.vm->PickOwnAvatarAsync();
        f.clock.Advance(80);
        Corvanti::Testing::waitFor(std::move(picking));
    };
    pick();
    EXPECT_EQ(titles, QStringList({"选择头像|*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp"}));
    EXPECT_TRUE(f.clock.Requested.contains(80));
    EXPECT_TRUE(f.vm->HasOwnAvatar());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已选择头像：me.png（点「保存资料」后同步）"));
    // A file gone before the check changes nothing.
    offered = dir.filePath(QStringLiteral("gone.png"));
    f.vm->setStatusText(QString());
    pick();
    // The empty status shows that the vanished file was passed over without a message.
    EXPECT_EQ(f.vm->StatusText(), QString());

    // Removing, then saving, sends no path and the remove flag.
    f.vm->setOwnProfileName(QStringLiteral(" Alice "));
    f.vm->RemoveOwnAvatar();
    EXPECT_FALSE(f.vm->HasOwnAvatar());
    // The answer carries an empty name on purpose, to see what the edit box falls back to.
    f.client->AnswerValue(QStringLiteral("UpdateOwnProfileAsync"),
                          OwnProfile{QString(), QString(), std::nullopt, false, true, std::nullopt, std::nullopt});
    Corvanti::Testing::waitFor(f.vm->SaveOwnProfileAsync());
    const QStringList sent = f.client->LastArgs(QStringLiteral("UpdateOwnProfileAsync"));
    // Seven arguments are expected before any is read by index. Of those checked, 0 is the trimmed
    // name, 2 the picture's path and 3 the remove flag.
    ASSERT_EQ(sent.size(), 7);
    EXPECT_EQ(sent[0], QStringLiteral("Alice"));
    EXPECT_EQ(sent[2], QStringLiteral("none"));
    EXPECT_EQ(sent[3], QStringLiteral("true"));
    EXPECT_EQ(f.vm->OwnProfileName(), QStringLiteral("Alice")) << "the name sent when the answer has none";
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("资料已保存。号码可见性和「谁能用号码找到我」会同步到手机。"));
    // A pick after a removal sends the picked file and no remove flag.
    offered = picked;
    // Removing first sets the flag again, so the pick after it has something to clear.
    f.vm->RemoveOwnAvatar();
    pick();
    Corvanti::Testing::waitFor(f.vm->SaveOwnProfileAsync());
    const QStringList again = f.client->LastArgs(QStringLiteral("UpdateOwnProfileAsync"));
    EXPECT_EQ(again.value(2), picked);
    EXPECT_EQ(again.value(3), QStringLiteral("false"));
}

// The text for the number falls back from the number to the service id and then to a plain
// "registered". The client's status is changed between calls without a reload, so each call must
// ask for it anew.
TEST(OwnProfile, NumberAndUsernameLinkTexts)
{
    SessionFixture f;
    f.Register(2);
    // A linked device that knows no number names the account by its service id.
    f.client->Status = AccountStatus{true, QStringLiteral("aci-linked"), std::nullopt, 2, QStringLiteral("Desk"), std::nullopt};
    EXPECT_EQ(Corvanti::Testing::waitFor(f.vm->RegisteredNumberAsync()), QStringLiteral("aci-linked"));
    f.client->Status.ServiceId.reset();
    EXPECT_EQ(Corvanti::Testing::waitFor(f.vm->RegisteredNumberAsync()), QStringLiteral("已注册"));
    // The service id is still missing here, so this shows the number winning over the generic
    // text.
    f.client->Status.Number = QStringLiteral("+15550000001");
    EXPECT_EQ(Corvanti::Testing::waitFor(f.vm->RegisteredNumberAsync()), QStringLiteral("+15550000001"));

    // The facade's own reason reaches the status line.
    f.vm->setOwnUsernameCurrent(QStringLiteral("alice.42"));
    f.client->Fail(QStringLiteral("GetOwnUsernameLinkAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("还没有 Rovozi 用户名。")));
    Corvanti::Testing::waitFor(f.vm->CopyOwnUsernameLinkAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法复制用户名链接：还没有 Rovozi 用户名。"));
    // Without a username, nothing is asked.
    f.vm->setOwnUsernameCurrent(QString());
    Corvanti::Testing::waitFor(f.vm->CopyOwnUsernameLinkAsync());
    Corvanti::Testing::waitFor(f.vm->ResetOwnUsernameLinkAsync());
    // The single call is the refused one above. Neither the second copy nor the reset got as far
    // as the facade.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetOwnUsernameLinkAsync")), 1);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ResetOwnUsernameLinkAsync")), 0);
}
