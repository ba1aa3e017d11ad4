// The disappearing-message timer: its texts, the eight choices, the custom entry, the default for
// new chats and a chat's timer through the facade.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"

#include "common/Errors.h"

#include <QLocale>

using namespace Quelvan::Testing;

namespace {

// Drives the disappearing-message timer of MainViewModel through ManagementFixture. Load supplies
// the chats, Open selects one, and Answer or Fail sets how a client call ends. Answer callbacks
// change the fixture's own chats, so labels read after a successful call show the changed record.
// One setter, SetExpireTimerAsync, serves both the open chat and the default for new chats, and
// the picker that is open decides which. PinnedLocale replaces the process-wide default QLocale
// for one scope and restores it on destruction, so a test's locale does not leak into the next.
class PinnedLocale {
public:
    // The member initialiser runs before the body, so m_previous holds the old default before
    // setDefault replaces it.
    explicit PinnedLocale(const QLocale &locale) : m_previous(QLocale()) { QLocale::setDefault(locale); }
    ~PinnedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// The seconds go in unchecked, so a test can use 0 for a timer that is off or a value that matches
// no menu choice.
Conversation TimedChat(const QString &id, int seconds)
{
    Conversation c = ChatRecord(id);
    c.ExpireTimerSeconds = seconds;
    return c;
}

} // namespace

TEST(ChatTimer, FormatsTheLargestUnitReachedInWholeUnits)
{
    // The remainder is dropped, never rounded: 7199 is one second short of two hours and gives 1
    // hour, 100000 / 86400 gives 1 day, and 604799 is one second short of a week and gives 6 days.
    // Zero and negative values both read as off.
    const QList<std::pair<int, QString>> cases{
        {-5, QStringLiteral("关闭")},     {0, QStringLiteral("关闭")},       {30, QStringLiteral("30 秒")},
        {59, QStringLiteral("59 秒")},    {90, QStringLiteral("1 分钟")},    {120, QStringLiteral("2 分钟")},
        {3600, QStringLiteral("1 小时")}, {7199, QStringLiteral("1 小时")},  {100000, QStringLiteral("1 天")},
        {604799, QStringLiteral("6 天")}, {2419200, QStringLiteral("4 周")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(MainViewModel::FormatExpireTimer(seconds), text) << seconds;
}

TEST(ChatTimer, TheChoiceOfTheChatsTimerCarriesTheCheckMark)
{
    ManagementFixture f;
    // 2419200 is 4 * 7 * 86400 and equals the four-week choice, while 120 falls between the
    // 30-second and 5-minute choices.
    f.Load({TimedChat(QStringLiteral("a"), 2419200), TimedChat(QStringLiteral("b"), 120)});
    // Nothing selected: "关" is the current choice.
    EXPECT_EQ(f.vm->ExpireOffMenuLabel(), QStringLiteral("✓  关"));
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息"));
    f.Open(QStringLiteral("a"));
    EXPECT_EQ(f.vm->Expire4WeekMenuLabel(), QStringLiteral("✓  4 周"));
    // Four spaces stand where the check mark would be, so unmarked labels differ from the marked
    // one only in their prefix.
    EXPECT_EQ(f.vm->Expire1DayMenuLabel(), QStringLiteral("    1 天"));
    EXPECT_EQ(f.vm->ExpireOffMenuLabel(), QStringLiteral("    关"));
    EXPECT_EQ(f.vm->ChatSettingsExpireValue(), QStringLiteral("4 周"));
    // The menu label appends the formatted timer only when one is set; with the timer off it is
    // the bare title, as checked above.
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 4 周"));
    // A timer set elsewhere that matches no choice marks none.
    f.Open(QStringLiteral("b"));
    // All eight choices are checked, including off: a running timer that matches nothing must not
    // fall back to marking off.
    for (const QString &label :
         {f.vm->ExpireOffMenuLabel(), f.vm->Expire30SecondMenuLabel(), f.vm->Expire5MinuteMenuLabel(),
          f.vm->Expire1HourMenuLabel(), f.vm->Expire8HourMenuLabel(), f.vm->Expire1DayMenuLabel(),
          f.vm->Expire1WeekMenuLabel(), f.vm->Expire4WeekMenuLabel()})
        EXPECT_TRUE(label.startsWith(QStringLiteral("    "))) << label.toStdString();
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 2 分钟"));
}

TEST(ChatTimer, ACustomEntryIsTrimmedAndReadAsWholeSeconds)
{
    // Declared before the fixture, so it is destroyed after it and the view model lives entirely
    // under the pinned locale.
    PinnedLocale locale(QLocale(QLocale::Chinese, QLocale::China));
    ManagementFixture f;
    f.Load({TimedChat(QStringLiteral("a"), 0)});
    f.Open(QStringLiteral("a"));
    // The menu, the timer choices and the entry field are opened in turn, so the later checks can
    // tell whether each stayed open or was closed.
    f.vm->setIsChatMenuOpen(true);
    f.vm->ShowExpireDurations();
    f.vm->ShowCustomExpireEntry();
    // Fractions are refused rather than cut to whole seconds, and a negative entry is refused
    // here, although SetExpireTimerAsync itself takes a negative value as off.
    for (const QString &bad :
         {QStringLiteral("abc"), QStringLiteral("-5"), QStringLiteral(""), QStringLiteral("1.5")}) {
        // Cleared on each round, so the prompt checked below comes from this entry and not from
        // the one before.
        f.vm->setStatusText(QString());
        f.vm->setCustomExpireText(bad);
        f.Run(f.vm->ApplyCustomExpireAsync());
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入秒数")) << bad.toStdString();
        // Left open for another try.
        EXPECT_TRUE(f.vm->IsCustomExpireEntryOpen() && f.vm->IsExpireDurationMenuOpen() && f.vm->IsChatMenuOpen());
    }
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetExpireTimerAsync")), 0);

    f.client->Answer(QStringLiteral("SetExpireTimerAsync"), [&f] {
        f.chats[0].ExpireTimerSeconds = 90;
        return std::any();
    });
    // The surrounding spaces are dropped and the exact 90 is sent; only the displayed text
    // shortens it, 90 / 60 giving 1 minute.
    f.vm->setCustomExpireText(QStringLiteral(" 90 "));
    f.Run(f.vm->ApplyCustomExpireAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetExpireTimerAsync")), (QStringList{"a", "90"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已设置限时消息：1 分钟"));
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 1 分钟"));
    // An accepted number closes the whole menu, the field and the timer choices with it.
    EXPECT_FALSE(f.vm->IsCustomExpireEntryOpen());
    EXPECT_FALSE(f.vm->IsExpireDurationMenuOpen());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
}

TEST(ChatTimer, TurningAChatsTimerOffThroughItsCommand)
{
    ManagementFixture f;
    f.Load({TimedChat(QStringLiteral("a"), 3600)});
    f.Open(QStringLiteral("a"));
    f.vm->ChatHeaderStub(QStringLiteral("限时消息"));
    ASSERT_TRUE(f.vm->IsExpirePickerOpen());
    // The same picker serves the chat and the default; opened from the chat header it must target
    // the chat.
    EXPECT_FALSE(f.vm->IsDefaultExpirePicker());
    f.client->Answer(QStringLiteral("SetExpireTimerAsync"), [&f] {
        f.chats[0].ExpireTimerSeconds = 0;
        return std::any();
    });
    f.vm->Command(QStringLiteral("SetExpireTimerCommand"))->Execute(QStringLiteral("0"));
    // The command is executed without being awaited, so the test polls for the final status text
    // and then runs the posted work before it reads the picker and the labels.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已关闭限时消息"); }));
    f.RunPosts();
    EXPECT_FALSE(f.vm->IsExpirePickerOpen());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetExpireTimerAsync")), (QStringList{"a", "0"}));
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息"));
    EXPECT_EQ(f.vm->ExpireOffMenuLabel(), QStringLiteral("✓  关"));
}

TEST(ChatTimer, TheDefaultPickerSavesTheDefaultForNewChatsOnce)
{
    ManagementFixture f;
    // The chat has 300 seconds, different from the 28800 saved below.
    f.Load({TimedChat(QStringLiteral("a"), 300)});
    f.Open(QStringLiteral("a"));
    f.vm->OpenDefaultExpirePicker();
    ASSERT_TRUE(f.vm->IsDefaultExpirePicker());
    // Counted just before the change, so earlier saves do not matter and exactly one more is
    // required.
    const int saves = f.client->CallCount(QStringLiteral("UpdateSettingsAsync"));
    // With the default picker open the value goes to the settings instead of the chat; 28800 /
    // 3600 gives the 8 hours of the status text.
    f.Run(f.vm->SetExpireTimerAsync(QStringLiteral("28800")));
    EXPECT_EQ(f.vm->DefaultExpireTimerSeconds(), 28800);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpdateSettingsAsync")), saves + 1);
    ASSERT_FALSE(f.client->SavedSettings.isEmpty());
    EXPECT_EQ(f.client->SavedSettings.last().UniversalExpireTimerSeconds, 28800);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("新聊天默认限时：8 小时"));
    // The open chat's timer is untouched, and the picker is back to the chat's.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetExpireTimerAsync")), 0);
    EXPECT_FALSE(f.vm->IsExpirePickerOpen());
    EXPECT_FALSE(f.vm->IsDefaultExpirePicker());

    // The previous choice closed the picker and returned it to the chat, so it has to be reopened
    // for the next value to reach the default. The -3 is stored as 0, not as a negative timer.
    f.vm->OpenDefaultExpirePicker();
    f.Run(f.vm->SetExpireTimerAsync(QStringLiteral("-3")));
    EXPECT_EQ(f.vm->DefaultExpireTimerSeconds(), 0);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("新聊天默认不限时"));
}

TEST(ChatTimer, AFailedSetKeepsTheOldTimerAndShowsWhy)
{
    ManagementFixture f;
    f.Load({TimedChat(QStringLiteral("a"), 3600)});
    f.Open(QStringLiteral("a"));
    // The exception's message is appended to the failure prefix in the status text. The chat keeps
    // 3600 seconds and no reload takes place.
    f.client->Fail(QStringLiteral("SetExpireTimerAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("Group commands are not available")));
    f.Run(f.vm->SetExpireTimerAsync(QStringLiteral("60")));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("设置限时消息失败：Group commands are not available"));
    EXPECT_TRUE(f.vm->Reloads.isEmpty());
    EXPECT_EQ(f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 1 小时"));
}

TEST(ChatTimer, TheMenuFormsActOnlyWhileThePickerIsOpen)
{
    ManagementFixture f;
    f.Load({TimedChat(QStringLiteral("a"), 0)});
    f.Open(QStringLiteral("a"));
    f.vm->setIsChatMenuOpen(true);
    // Only the chat menu is open here, not the picker, so the call closes the menu and sends
    // nothing.
    f.Run(f.vm->SetExpire1DayFromMenuAsync());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetExpireTimerAsync")), 0);
    f.vm->ChatHeaderStub(QStringLiteral("限时消息"));
    // The same call with the picker open sends 24 * 3600 = 86400 seconds.
    f.Run(f.vm->SetExpire1DayFromMenuAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetExpireTimerAsync")), (QStringList{"a", "86400"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已设置限时消息：1 天"));
}

TEST(ChatTimer, TheDurationAndMuteSubMenusExcludeEachOther)
{
    ManagementFixture f;
    f.vm->ShowMuteDurations();
    // The entry field is opened on top of the mute choices, so the next call has two things to
    // close.
    f.vm->ShowCustomExpireEntry();
    EXPECT_TRUE(f.vm->IsChatHeaderSubmenuOpen());
    f.vm->ShowExpireDurations();
    EXPECT_TRUE(f.vm->IsExpireDurationMenuOpen());
    EXPECT_FALSE(f.vm->IsMuteDurationMenuOpen());
    EXPECT_FALSE(f.vm->IsCustomExpireEntryOpen());
    f.vm->ShowMuteDurations();
    EXPECT_FALSE(f.vm->IsExpireDurationMenuOpen());
    EXPECT_TRUE(f.vm->IsMuteDurationMenuOpen());
    // The mute choices are still open at this point; closing the chat menu must close its submenus
    // too.
    f.vm->CloseChatMenu();
    EXPECT_FALSE(f.vm->IsChatHeaderSubmenuOpen());
}
