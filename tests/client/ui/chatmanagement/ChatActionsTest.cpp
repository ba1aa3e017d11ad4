// The actions on the open chat as a whole: mute, pin, archive, unread, mentions, unhide, delete
// and clear (this device only), and the archived list.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"

#include "common/Errors.h"

#include <QDateTime>

using namespace Quelvan::Testing;

namespace {

// Seven days in milliseconds: 7 * 86'400'000 = 604'800'000.
constexpr qint64 WeekMs = 604'800'000;

} // namespace

// Each command must send the facade an absolute end time, not a length: the fixture's
// ManagementNow plus the span. Eight hours, for instance, adds 8 * 3'600'000 = 28'800'000 ms to
// it.
TEST(ChatActions, MuteDurationsAreEndTimesFromTheClock)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    const QList<std::pair<QString, qint64>> cases{
        {QStringLiteral("MuteForOneHourCommand"), 3'600'000},
        {QStringLiteral("MuteForEightHoursCommand"), 8 * 3'600'000},
        {QStringLiteral("MuteForOneDayCommand"), 86'400'000},
        {QStringLiteral("MuteForOneWeekCommand"), WeekMs},
    };
    for (const auto &[command, span] : cases) {
        // Opened again on every pass, since each command closes it. Without this the closed-menu
        // check below would hold by itself from the second pass on.
        f.vm->setIsMuteDurationMenuOpen(true);
        // All passes share one fixture, so calls pile up. The count taken before Execute lets the
        // wait see this pass's call and not an earlier one.
        const int before = f.client->CallCount(QStringLiteral("SetConversationMutedUntilAsync"));
        f.vm->Command(command)->Execute();
        ASSERT_TRUE(Corvanti::Testing::waitUntil(
            [&] { return f.client->CallCount(QStringLiteral("SetConversationMutedUntilAsync")) > before; }));
        // Execute gives no task to wait on, and the call can show up while the command is still
        // running. The status text and the menu are only settled once no command is left running.
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->RunningCommands() == 0; }));
        EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")),
                  (QStringList{"a", QString::number(ManagementNow + span)}))
            << command.toStdString();
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已静音通知"));
        EXPECT_FALSE(f.vm->IsMuteDurationMenuOpen());
    }
}

TEST(ChatActions, TogglingMuteMutesForAHundredCalendarYearsOrUnmutes)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    ASSERT_FALSE(f.vm->IsSelectedConversationMuted());
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("静音通知"));
    // Counted on the calendar and in UTC, so the time zone and daylight saving of the machine
    // running the test cannot shift the expected end.
    const qint64 hundredYears =
        QDateTime::fromMSecsSinceEpoch(ManagementNow, Qt::UTC).addYears(100).toMSecsSinceEpoch();
    // The answer writes the end time it was given into the fixture's chats, which the reload reads
    // back. Without it the row would come back unmuted, the labels would not change and the second
    // toggle would mute again. It reads LastArgs, so it relies on a call being recorded before its
    // answer runs. It serves the unmute below as well, storing 0.
    f.client->Answer(QStringLiteral("SetConversationMutedUntilAsync"), [&f] {
        f.chats[0].MutedUntilMs = f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync"))[1].toLongLong();
        return std::any();
    });
    f.Run(f.vm->ToggleMuteChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")),
              (QStringList{"a", QString::number(hundredYears)}));
    // Not a fixed count of days: leap days between now and then count.
    EXPECT_NE(hundredYears, ManagementNow + 36500LL * 86'400'000);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已静音通知"));
    // Reloads holds one entry per reload, the id of the chat to keep selected; "none" stands for a
    // reload that keeps no chat.
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("a")});
    // The reloaded row is muted: the labels follow.
    EXPECT_TRUE(f.vm->IsSelectedConversationMuted());
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("取消静音"));
    EXPECT_EQ(f.vm->ChatSettingsMuteLabel(), QStringLiteral("取消静音"));

    // The same method now goes the other way, because the row is muted. An end time of 0 is how
    // unmuting is sent.
    f.Run(f.vm->ToggleMuteChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")), (QStringList{"a", "0"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消静音"));
    EXPECT_FALSE(f.vm->IsSelectedConversationMuted());
}

TEST(ChatActions, PinUnreadAndMentionsReloadKeepingTheChat)
{
    ManagementFixture f;
    Conversation group = ChatRecord(QStringLiteral("g"));
    group.IsGroup = true;
    f.Load({ChatRecord(QStringLiteral("a")), group});
    f.Open(QStringLiteral("a"));
    // The answer stores true whatever argument it gets, which is what the first toggle's label
    // needs. The unpin after it is checked by its argument and status text alone.
    f.client->Answer(QStringLiteral("SetConversationPinnedAsync"), [&f] {
        f.chats[0].IsPinned = true;
        return std::any();
    });
    EXPECT_EQ(f.vm->PinChatMenuLabel(), QStringLiteral("置顶聊天"));
    f.Run(f.vm->TogglePinChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationPinnedAsync")), (QStringList{"a", "true"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已置顶聊天"));
    EXPECT_EQ(f.vm->PinChatMenuLabel(), QStringLiteral("取消置顶"));
    f.Run(f.vm->TogglePinChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationPinnedAsync")), (QStringList{"a", "false"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消置顶"));

    f.Run(f.vm->MarkChatUnreadAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMarkedUnreadAsync")), (QStringList{"a", "true"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已标记为未读"));

    // Mentions are a group's: a one-to-one chat only closes the menu.
    f.vm->setIsChatMenuOpen(true);
    // The refusal shows in three ways: the menu closes, no facade call is made, and the Try form
    // returns false.
    f.Run(f.vm->ToggleDontNotifyMentionsAsync());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetConversationDontNotifyMentionsAsync")), 0);
    EXPECT_FALSE(f.vm->TryToggleDontNotifyMentions());
    f.Open(QStringLiteral("g"));
    // The Try form returns at once with whether it acted, and the work goes on after that. The
    // wait for the status text stands in for awaiting a task.
    EXPECT_TRUE(f.vm->TryToggleDontNotifyMentions());
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("该群静音时被 @ 也不通知"); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationDontNotifyMentionsAsync")), (QStringList{"g", "true"}));
    // One entry each for pin, unpin and mark unread, then one for the group's mentions. The
    // refused mentions toggle on "a" adds none. This is read as soon as the status text shows, so
    // the reload has to be recorded by then.
    EXPECT_EQ(f.vm->Reloads, (QStringList{"a", "a", "a", "g"}));
}

TEST(ChatActions, ArchivingReloadsWithoutAChatToKeepAndLeavesTheNormalList)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("b"))});
    f.Open(QStringLiteral("a"));
    // Taking the new state from the argument lets one answer serve both directions: "true" moves
    // the chat to the archived list, and "false" brings it back further down.
    f.client->Answer(QStringLiteral("SetConversationArchivedAsync"), [&f] {
        f.chats[0].IsArchived = f.client->LastArgs(QStringLiteral("SetConversationArchivedAsync"))[1] == "true";
        return std::any();
    });
    f.Run(f.vm->ToggleArchiveChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationArchivedAsync")), (QStringList{"a", "true"}));
    // An archived chat is no longer in the normal list, so there is no id to keep, unlike pinning
    // or muting, which reload with "a".
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("none")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已存档"));
    QStringList normal;
    for (const auto &row : f.vm->FilteredConversations())
        normal << row->Id();
    EXPECT_EQ(normal, QStringList{QStringLiteral("b")});

    // From the archived list it comes back, kept by its id.
    EXPECT_EQ(f.vm->ArchivedListLabel(), QStringLiteral("已归档"));
    EXPECT_TRUE(f.vm->OpenArchivedChats());
    EXPECT_EQ(f.vm->ArchivedListLabel(), QStringLiteral("返回聊天"));
    f.Open(QStringLiteral("a"));
    EXPECT_EQ(f.vm->ArchiveChatMenuLabel(), QStringLiteral("取消存档"));
    // Drops the "none" left by the archiving above, so that the list holds just the reload made by
    // bringing the chat back.
    f.vm->Reloads.clear();
    f.Run(f.vm->ToggleArchiveChatAsync());
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消存档"));
    // Bringing the chat back does not leave the archived list, so the first close has something to
    // do and returns true. The second finds it closed already and returns false.
    EXPECT_TRUE(f.vm->CloseArchivedChatsFromMenu());
    EXPECT_FALSE(f.vm->CloseArchivedChatsFromMenu());
}

TEST(ChatActions, DeletingClearsTheSelectionAndClearingKeepsIt)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("b"))});
    f.Open(QStringLiteral("a"), {Message(QStringLiteral("m1"), QStringLiteral("a"), ManagementNow - 5000)});
    ASSERT_EQ(f.Shown(), QStringList{QStringLiteral("m1")});
    f.vm->OpenChatSettings();
    ASSERT_TRUE(f.vm->IsChatSettingsOpen());
    // Clearing empties the messages on screen and closes the settings, but the chat stays selected
    // and the reload keeps its id.
    f.Run(f.vm->ClearChatMessagesAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ClearConversationMessagesAsync")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
    EXPECT_TRUE(f.Shown().isEmpty());
    EXPECT_FALSE(f.vm->IsChatSettingsOpen());
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已清空消息（仅本机，会话还在）"));

    f.Open(QStringLiteral("b"), {Message(QStringLiteral("m2"), QStringLiteral("b"), ManagementNow - 5000)});
    // "b" was loaded last, so removeLast drops the chat being deleted and the reload finds only
    // "a".
    f.client->Answer(QStringLiteral("DeleteConversationAsync"), [&f] {
        f.chats.removeLast();
        return std::any();
    });
    f.vm->Reloads.clear();
    // The chat closes before the list is read again.
    f.client->Hold(QStringLiteral("ListConversationsAsync"));
    // Started but not run to its end: with the list read on hold, f.Run here would wait for a task
    // that cannot finish. The checks look at the state in between, then Release must come before
    // Run.
    auto deleting = f.vm->DeleteChatAsync();
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("ListConversationsAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("DeleteConversationAsync")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_TRUE(f.Shown().isEmpty());
    f.client->Release(QStringLiteral("ListConversationsAsync"));
    f.Run(std::move(deleting));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("none")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已删除会话（仅本机）"));
}

// All the cases share one fixture and one open chat. That works only because a failed action
// leaves the chat as it was: had the failed delete closed it, the clear after it would have
// nothing to act on.
TEST(ChatActions, FailuresShowTheActionsPrefixAndLeaveTheChat)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"), {Message(QStringLiteral("m1"), QStringLiteral("a"), ManagementNow - 5000)});
    const Corvanti::InvalidOperationException down(QStringLiteral("数据库已关闭"));
    struct Case {
        QString Command;
        // A function rather than a ready task, because a QCoro task starts running when its
        // coroutine is called. The action must not start before Fail has been set for its facade
        // call.
        std::function<QCoro::Task<void>()> Run;
        QString Prefix;
    };
    const QList<Case> cases{
        {QStringLiteral("SetConversationMutedUntilAsync"), [&] { return f.vm->MuteForOneHourAsync(); }, "静音失败："},
        {QStringLiteral("SetConversationPinnedAsync"), [&] { return f.vm->TogglePinChatAsync(); }, "置顶失败："},
        {QStringLiteral("SetConversationArchivedAsync"), [&] { return f.vm->ToggleArchiveChatAsync(); }, "存档失败："},
        {QStringLiteral("SetConversationMarkedUnreadAsync"), [&] { return f.vm->MarkChatUnreadAsync(); },
         "标记未读失败："},
        {QStringLiteral("DeleteConversationAsync"), [&] { return f.vm->DeleteChatAsync(); }, "删除失败："},
        {QStringLiteral("ClearConversationMessagesAsync"), [&] { return f.vm->ClearChatMessagesAsync(); },
         "清空失败："},
    };
    for (const Case &c : cases) {
        f.client->Fail(c.Command, down);
        f.Run(c.Run());
        // The status is the action's own prefix followed by the exception's message, as in
        // "静音失败：数据库已关闭".
        EXPECT_EQ(f.vm->StatusText(), c.Prefix + QStringLiteral("数据库已关闭")) << c.Command.toStdString();
        EXPECT_EQ(f.Selected(), QStringLiteral("a"));
        EXPECT_EQ(f.Shown(), QStringList{QStringLiteral("m1")});
    }
    // None of the six failures may reach the reload.
    EXPECT_TRUE(f.vm->Reloads.isEmpty());
}

TEST(ChatActions, TheMenuAndKeyboardFormsRefuseWhereTheyCannotAct)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    // With no chat open there is nothing to act on, so the Try forms return false.
    EXPECT_FALSE(f.vm->TryMuteSelectedConversation());
    EXPECT_FALSE(f.vm->TryArchiveSelectedConversation());
    f.Open(QStringLiteral("a"));
    // Open settings block the actions even though a chat is selected. The menu form of clear has
    // to report false and also make no facade call.
    f.vm->setSettingsOpen(true);
    EXPECT_FALSE(f.Run(f.vm->ClearChatMessagesFromMenuAsync()));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ClearConversationMessagesAsync")), 0);
    EXPECT_FALSE(f.vm->TryMuteSelectedConversation());
    // The same call goes through once the settings are closed, which shows that they alone held it
    // back.
    f.vm->setSettingsOpen(false);
    EXPECT_TRUE(f.Run(f.vm->ClearChatMessagesFromMenuAsync()));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ClearConversationMessagesAsync")), 1);
}

// Opening a hidden chat asks the facade to unhide it in the background. A failure there must not
// disturb the user: the status text stays and no reload follows.
TEST(ChatActions, OpeningAHiddenChatShowsItAgainQuietly)
{
    ManagementFixture f;
    Conversation hidden = ChatRecord(QStringLiteral("h"));
    hidden.IsHidden = true;
    f.Load({hidden});
    f.client->Fail(QStringLiteral("SetConversationHiddenAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    // A known text to compare with, so that a failure message written over it would be noticed.
    f.vm->setStatusText(QStringLiteral("before"));
    f.Open(QStringLiteral("h"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->CallCount(QStringLiteral("SetConversationHiddenAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationHiddenAsync")), (QStringList{"h", "false"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));
    EXPECT_TRUE(f.vm->Reloads.isEmpty());

    // The failed call changed nothing, so the chat still counts as hidden and asking again has
    // work to do. This time it succeeds, and the reload keeps "h".
    f.client->ClearAnswer(QStringLiteral("SetConversationHiddenAsync"));
    f.Run(f.vm->UnhideConversationIfNeededAsync(QStringLiteral("h")));
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("h")});
}

TEST(ChatActions, AChatLeftWhileItsDeleteClearOrBlockRunsLeavesTheChatOpenedSince)
{
    struct Case {
        QString Command;
        // Takes the view model as an argument because each case builds its own fixture inside the
        // loop, after this list has been made.
        std::function<QCoro::Task<void>(MainViewModel &)> Run;
        QString Done;
    };
    const QList<Case> cases{
        {QStringLiteral("DeleteConversationAsync"), [](MainViewModel &vm) { return vm.DeleteChatAsync(); },
         QStringLiteral("已删除会话（仅本机）")},
        {QStringLiteral("ClearConversationMessagesAsync"),
         [](MainViewModel &vm) { return vm.ClearChatMessagesAsync(); },
         QStringLiteral("已清空消息（仅本机，会话还在）")},
        {QStringLiteral("SetConversationBlockedAsync"), [](MainViewModel &vm) { return vm.BlockMessageRequestAsync(); },
         QStringLiteral("已屏蔽该联系人")},
    };
    for (const Case &c : cases) {
        ManagementFixture f;
        f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("b"))});
        f.Open(QStringLiteral("a"), {Message(QStringLiteral("m1"), QStringLiteral("a"), ManagementNow - 5000)});
        // Holding the facade call keeps the action unfinished while the user moves on to "b". The
        // hold must be set before the action starts, and released before f.Run can finish it.
        f.client->Hold(c.Command);
        auto acting = c.Run(*f.vm);
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->Waiting(c.Command) == 1; }));
        // The user opens another chat before the facade is done with the first.
        f.Open(QStringLiteral("b"), {Message(QStringLiteral("m2"), QStringLiteral("b"), ManagementNow - 4000)});
        f.client->Release(c.Command);
        f.Run(std::move(acting));
        // The action stays with the chat it was started on and still reports its result, while the
        // selection and the messages shown belong to "b".
        EXPECT_EQ(f.client->LastArgs(c.Command).value(0), QStringLiteral("a")) << c.Command.toStdString();
        EXPECT_EQ(f.vm->StatusText(), c.Done) << c.Command.toStdString();
        EXPECT_EQ(f.Selected(), QStringLiteral("b")) << c.Command.toStdString();
        EXPECT_EQ(f.Shown(), QStringList{QStringLiteral("m2")}) << c.Command.toStdString();
    }
}

// The chat list's menu acts on the row it was opened on, never on the chat on screen, and opens none.
TEST(ChatActions, TheListMenusRowsActOnItsRowAndLeaveTheOpenChat)
{
    struct Case {
        QString Command;
        QString Facade;
        QStringList Args;
    };
    const QList<Case> cases{
        {QStringLiteral("MarkChatUnreadCommand"), QStringLiteral("SetConversationMarkedUnreadAsync"), {"b", "true"}},
        {QStringLiteral("TogglePinChatCommand"), QStringLiteral("SetConversationPinnedAsync"), {"b", "true"}},
        {QStringLiteral("ToggleArchiveChatCommand"), QStringLiteral("SetConversationArchivedAsync"), {"b", "true"}},
        {QStringLiteral("DeleteChatCommand"), QStringLiteral("DeleteConversationAsync"), {"b"}},
    };
    // Each of the four commands runs with and without an open chat, on a new fixture every time.
    // That is why the waits below can ask for exactly one call.
    for (const bool chatOpen : {true, false})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Command.toStdString() + (chatOpen ? " with a chat open" : " with none open"));
            ManagementFixture f;
            f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("b"))});
            if (chatOpen)
                f.Open(QStringLiteral("a"), {Message(QStringLiteral("m1"), QStringLiteral("a"), ManagementNow - 5000)});
            // Opening the row's menu must not select the row: the selection stays at "a", or at
            // "none" when no chat is open.
            f.Row(QStringLiteral("b"))->RequestListMenu();
            ASSERT_TRUE(f.vm->IsConversationListMenuOpen());
            EXPECT_EQ(f.Selected(), chatOpen ? QStringLiteral("a") : QStringLiteral("none"));
            f.vm->Command(c.Command)->Execute();
            ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->CallCount(c.Facade) == 1; }));
            ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->RunningCommands() == 0; }));
            EXPECT_EQ(f.client->LastArgs(c.Facade), c.Args);
            EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
            EXPECT_EQ(f.Selected(), chatOpen ? QStringLiteral("a") : QStringLiteral("none"));
            if (chatOpen)
                EXPECT_EQ(f.Shown(), QStringList{QStringLiteral("m1")});
        }
    // The mute row's label and its toggle speak of the row: Ben is muted, Ann is not.
    ManagementFixture f;
    Conversation muted = ChatRecord(QStringLiteral("b"));
    // Muted until a day after the fixture's clock, so the mute is still in force.
    muted.MutedUntilMs = ManagementNow + 86'400'000;
    f.Load({ChatRecord(QStringLiteral("a")), muted});
    f.Open(QStringLiteral("a"));
    f.Row(QStringLiteral("b"))->RequestListMenu();
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("取消静音"));
    f.vm->Command(QStringLiteral("ToggleMuteChatCommand"))->Execute();
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->CallCount(QStringLiteral("SetConversationMutedUntilAsync")) == 1; }));
    // The 0 proves that the row's state was used. Judged by "a", which is not muted, the toggle
    // would have sent an end time a hundred years ahead.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")), (QStringList{"b", "0"}));
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
    // The label speaks of the open chat "a" again. It is read as soon as the call has been seen,
    // so the menu's row must have been let go by then.
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("静音通知"));
}
