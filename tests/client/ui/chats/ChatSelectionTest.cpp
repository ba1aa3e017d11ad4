// The one way a chat opens and closes: what the selection hook does in order, what a reload keeps,
// the hold of an account switch, drafts moving between chats, and the chat header's texts.

#include "tests/client/ui/chats/ChatsFixture.h"

using namespace Quelvan::Testing;

namespace {

// Loads three rows: a without a draft at index 0, b with one at index 1 and the group g at index
// 2. The tests jump by these indexes, so their order matters. Opening a starts with an empty
// compose box, opening b with its stored text.
struct TwoChats : ChatsFixture {
    TwoChats()
    {
        Conversation a = Chat(QStringLiteral("a"), QStringLiteral("Ann"));
        Conversation b = Chat(QStringLiteral("b"), QStringLiteral("Ben"));
        b.Draft = QStringLiteral("B's draft");
        Conversation g = Chat(QStringLiteral("g"), QStringLiteral("Team"));
        g.IsGroup = true;
        g.ServiceId.reset();
        Load({a, b, g});
    }
};

} // namespace

TEST(ChatSelection, OpeningRunsTheStepsInOrderAndAReloadReselectsWithoutSideEffects)
{
    TwoChats f;
    // Two open menus and a reply target, all belonging to the chat shown before. Opening another
    // chat has to drop them, or the reply would point to a message of the wrong chat.
    f.vm->setIsChatMenuOpen(true);
    f.vm->setIsAttachMenuOpen(true);
    f.vm->setReplyTargetId(QStringLiteral("m1"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_TRUE(f.vm->ReplyTargetId().isEmpty());
    // Compares the whole list, so an extra step, a missing one or another order fails: the calls
    // are marked read first, then the timeline loads.
    EXPECT_EQ(f.vm->Seams, (QStringList{"MarkConversationCallHistoryReadAsync(a)", "LoadMessagesAsync(a)"}));
    EXPECT_EQ(f.vm->SelectedComposeTarget()->Id, QStringLiteral("a"));

    // A reload while A is open: A's new row, and nothing else happens.
    f.vm->Seams.clear();
    f.client->ClearCalls();
    // Holding the old row keeps its address in use. Were it freed, the new row could be created at
    // the same address, and the comparison below would mean nothing.
    const auto oldRow = f.Row(QStringLiteral("a"));
    // The open chat moves from the first to the second place and its id changes case. The
    // selection therefore has to be found again by id, ignoring case, not by index or pointer.
    f.Load({Chat(QStringLiteral("b"), QStringLiteral("Ben")), Chat(QStringLiteral("A"), QStringLiteral("Ann again"))});
    // A reload restores the selection a second time in a later turn; that turn must be just as
    // quiet as the first.
    f.RunOneTurn();
    ASSERT_NE(f.vm->SelectedRow(), nullptr);
    EXPECT_EQ(f.vm->SelectedRow(), f.Row(QStringLiteral("A")).get());
    EXPECT_NE(f.vm->SelectedRow(), oldRow.get());
    EXPECT_TRUE(f.vm->Seams.isEmpty()) << f.vm->Seams.join(u',').toStdString();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SaveDraftAsync")), 0);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTypingAsync")), 0);
    EXPECT_EQ(f.vm->SelectedConversationTitle(), QStringLiteral("Ann again"));

    // A group starts its member load; closing the chat loads the empty timeline.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), [] {
                Conversation g = Chat(QStringLiteral("g"), QStringLiteral("Team"));
                g.IsGroup = true;
                return g;
            }()});
    f.vm->Seams.clear();
    // Index 1 is the group in the list just loaded, no longer Ben.
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ListConversationMembersAsync")), QStringList{"g"});
    f.vm->Seams.clear();
    ASSERT_TRUE(f.vm->TryCloseSelectedConversation());
    // Closing runs the timeline step for no chat and nothing else; the step for the call history
    // needs a chat.
    EXPECT_EQ(f.vm->Seams, QStringList{"LoadMessagesAsync(none)"});
}

TEST(ChatSelection, APreferredIdCountsOnlyWhileAChatStaysSelected)
{
    TwoChats f;
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("a"), QStringLiteral("Ann")),
                                              Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    // With nothing open, the preferred id must not open a chat by itself.
    Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(QStringLiteral("b")));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(QStringLiteral("b")));
    f.RunOneTurn();
    // Chat a was open before the reload and is open after it, although b was preferred.
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));

    // A chat closed while the list was loading stays closed.
    f.client->Hold(QStringLiteral("ListConversationsAsync"));
    auto reload = f.vm->RefreshConversationsAsync(std::nullopt);
    // Waits until the listing has really been asked for, so that the close below falls into the
    // middle of the reload and not before it.
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("ListConversationsAsync")) == 1; }));
    ASSERT_TRUE(f.vm->TryCloseSelectedConversation());
    f.client->Release(QStringLiteral("ListConversationsAsync"));
    Corvanti::Testing::waitFor(std::move(reload));
    f.RunOneTurn();
    // The chat that was open when the reload began must not come back: what counts is the
    // selection at the time the list arrives.
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
}

TEST(ChatSelection, WhileTheListIsHeldAReloadLeavesNothingSelected)
{
    TwoChats f;
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    // Closes the open chat and starts the hold. From here a reload cannot bring b back, not even
    // when it is named as the preferred id.
    f.vm->PrepareAccountSwitch();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(QStringLiteral("b")));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    // Every selection is undone at once while the hold lasts, turn by turn.
    f.Row(QStringLiteral("a"))->RequestListMenu();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(QStringLiteral("a")));
    f.RunOneTurn();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    // One turn after the reload the hold is still on; it takes the second turn below to end it.
    EXPECT_TRUE(f.vm->IsHoldingConversationList());
    // The jump returns true although its selection is undone at once, so during a hold the result
    // alone does not tell whether a chat is open.
    EXPECT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    f.RunOneTurn();
    EXPECT_FALSE(f.vm->IsHoldingConversationList());
    Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(std::nullopt));
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
}

// Back to the chats tab from the settings: a chat the user opens while the tab's list is still read
// stays open once the list is in (the tab's own reload opens none by itself).
TEST(ChatSelection, AChatOpenedWhileTheChatsTabReadsItsListStaysOpen)
{
    TwoChats f;
    // An open chat to start from, so that the tab can be seen closing it.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    f.vm->setSettingsOpen(true);
    f.client->Hold(QStringLiteral("ListConversationsAsync"));
    auto showing = f.vm->ShowChatsTabAsync();
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("ListConversationsAsync")) == 1; }));
    EXPECT_EQ(f.Selected(), QStringLiteral("none")) << "the tab opens with no chat";
    // Two turns let the hold of the list run out while the listing itself is still waiting. The
    // check after them matters: during the hold the jump below would be undone, and the test would
    // fail for another reason.
    f.RunOneTurn();
    f.RunOneTurn();
    ASSERT_FALSE(f.vm->IsHoldingConversationList());
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    ASSERT_EQ(f.Selected(), QStringLiteral("b"));
    f.client->Release(QStringLiteral("ListConversationsAsync"));
    Corvanti::Testing::waitFor(std::move(showing));
    // Turns posted when the list arrived run now; a late restore of the old, empty selection would
    // close b here.
    f.RunOneTurn();
    f.RunOneTurn();
    EXPECT_EQ(f.Selected(), QStringLiteral("b")) << "the chat the user opened was closed";
    EXPECT_FALSE(f.vm->SettingsOpen());

    // Nothing opened meanwhile: the tab still shows no chat.
    ASSERT_TRUE(f.vm->TryCloseSelectedConversation());
    f.vm->setSettingsOpen(true);
    Corvanti::Testing::waitFor(f.vm->ShowChatsTabAsync());
    f.RunOneTurn();
    f.RunOneTurn();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
}

TEST(ChatSelection, SwitchingKeepsThePreviousDraftAndShowsTheNextOnesExceptDuringItsSend)
{
    TwoChats f;
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    // The blanks around the text are not part of the draft: what is saved for a is "hello A".
    f.vm->setComposeText(QStringLiteral("  hello A  "));
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    // The switch does not wait for the save, so the call may arrive later.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.SavedDraftsFor(QStringLiteral("a")).isEmpty(); }));
    EXPECT_EQ(f.SavedDraftsFor(QStringLiteral("a")), QStringList{QStringLiteral("hello A")});
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("B's draft"));
    // The row gets the draft too. The return to a below takes its text from there, without a new
    // listing.
    EXPECT_EQ(f.Row(QStringLiteral("a"))->Draft, QStringLiteral("hello A"));
    bool stoppedTyping = false;
    for (const auto &call : f.client->Calls())
        stoppedTyping |= call.Name == QStringLiteral("SendTypingAsync") && call.Args == QStringList{"a", "false"};
    EXPECT_TRUE(stoppedTyping);

    // Back to A: its draft returns; B's unchanged draft is not written again.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("hello A"));
    // B's draft was shown and left unchanged, so there is nothing to save.
    EXPECT_TRUE(f.SavedDraftsFor(QStringLiteral("b")).isEmpty());

    // While A's send runs, leaving A does not overwrite the draft the send keeps.
    f.client->Hold(QStringLiteral("SendTextMessageAsync"));
    auto sending = f.vm->SendAsync();
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("SendTextMessageAsync")) == 1; }));
    // Taken once the send is waiting, so that drafts saved up to this point are not blamed on the
    // switch that follows.
    const QStringList beforeSwitch = f.SavedDraftsFor(QStringLiteral("a"));
    EXPECT_EQ(beforeSwitch.last(), QStringLiteral("hello A"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("B's draft"));
    // Gives an unwanted save the chance to arrive before the lists are compared; without it the
    // check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.SavedDraftsFor(QStringLiteral("a")), beforeSwitch);
    // Another chat left during A's send is kept as usual.
    f.vm->setComposeText(QStringLiteral("B's draft, longer"));
    // The send belongs to a alone, so leaving b for the group saves b's changed text as in any
    // other switch.
    ASSERT_TRUE(f.vm->TryJumpToConversation(2));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.SavedDraftsFor(QStringLiteral("b")).isEmpty(); }));
    EXPECT_EQ(f.SavedDraftsFor(QStringLiteral("b")), QStringList{QStringLiteral("B's draft, longer")});
    f.client->Release(QStringLiteral("SendTextMessageAsync"));
    // Lets the send finish while the fixture is still alive, as it works on the fixture's view
    // model and facade.
    Corvanti::Testing::waitFor(std::move(sending));
}

TEST(ChatSelection, OpeningAChatWithAStoredDraftTellsThePeerNothing)
{
    TwoChats f;
    // Collects the typing flags sent to one chat, in the order of the calls. The first argument is
    // the chat and the second "true" or "false".
    const auto typingTo = [&](const QString &id) {
        QStringList out;
        for (const auto &call : f.client->Calls())
            if (call.Name == QStringLiteral("SendTypingAsync") && call.Args.value(0) == id)
                out << call.Args.value(1);
        return out;
    };
    // B's draft shows, and B hears nothing; back to A (no draft), A hears nothing either.
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("B's draft"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_TRUE(f.vm->ComposeText().isEmpty());
    EXPECT_TRUE(typingTo(QStringLiteral("a")).isEmpty()) << typingTo(QStringLiteral("a")).join(u',').toStdString();
    // Leaving B stopped its typing (the hook's step for the chat left); it never started.
    EXPECT_EQ(typingTo(QStringLiteral("b")), QStringList{QStringLiteral("false")});
    // A key pressed after the draft returns is typing.
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    // The same setter the draft went through, now with a changed text. B hears "true" after the
    // earlier "false", so the view model has to tell a restored draft from typing.
    f.vm->setComposeText(QStringLiteral("B's draft!"));
    EXPECT_EQ(typingTo(QStringLiteral("b")), (QStringList{QStringLiteral("false"), QStringLiteral("true")}));
}

TEST(ChatSelection, ASendWithNothingOpenGoesNowhereAndKeepsTheText)
{
    ChatsFixture f;
    Conversation a = Chat(QStringLiteral("a"), QStringLiteral("Ann"));
    // A draft on the top row: if the send fell back to that row, the compose text would be in
    // danger as well.
    a.Draft = QStringLiteral("A's draft");
    Conversation b = Chat(QStringLiteral("b"), QStringLiteral("Ben"));
    f.Load({a, b});
    ASSERT_EQ(f.Visible(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Rows are listed, but none was picked: the top one is not a chat the user chose.
    f.vm->setComposeText(QStringLiteral("hello"));
    Corvanti::Testing::waitFor(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择或添加会话"));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("hello"));
    // Sending has no fallback target. The text stays in the box, so the user can pick a chat and
    // send it then.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTextMessageAsync")), 0);

    // A chat opened and closed again is not the last chat any more either.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    // Opening a put its draft into the box, so the text is set again below, with no chat open.
    ASSERT_TRUE(f.vm->TryCloseSelectedConversation());
    f.vm->setComposeText(QStringLiteral("hello"));
    Corvanti::Testing::waitFor(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择或添加会话"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTextMessageAsync")), 0);
}

TEST(ChatHeader, TitleInitialAndSubtitles)
{
    TwoChats f;
    EXPECT_EQ(f.vm->SelectedConversationTitle(), QStringLiteral("Rovozi"));
    EXPECT_EQ(f.vm->SelectedConversationInitial(), QStringLiteral("S"));
    EXPECT_FALSE(f.vm->HasSelectedConversation());
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QString());

    // Created before the jump, so that it hears the notices of the selection itself.
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    ASSERT_TRUE(f.vm->TryJumpToConversation(2));
    EXPECT_EQ(f.vm->SelectedConversationTitle(), QStringLiteral("Team"));
    EXPECT_EQ(f.vm->SelectedConversationInitial(), QStringLiteral("T"));
    EXPECT_TRUE(f.vm->IsSelectedConversationGroup());
    const QStringList changed = notices.changed();
    ASSERT_FALSE(changed.isEmpty());
    // Looks at the first notice for the selection and the three after it. Others may come before
    // or follow, but these four have to stand together in this order.
    EXPECT_EQ(changed.mid(changed.indexOf(QStringLiteral("SelectedConversation")), 4),
              (QStringList{"SelectedConversation", "HasSelectedConversation", "ShowChatThreadHeader",
                           "SelectedConversationTitle"}));

    // A group's typing line names the member when a name is known, else only says someone types.
    f.vm->Names.insert(QStringLiteral("aci-alice-0001"), QStringLiteral("Alice"));
    f.vm->setPeerTypingServiceId(QStringLiteral("aci-alice-0001"));
    // "G" against the row's "g": the typing chat is compared with the open one regardless of case.
    f.vm->setPeerTypingConversationId(QStringLiteral("G"));
    EXPECT_TRUE(f.vm->IsPeerTyping());
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QStringLiteral("Alice 正在输入…"));
    // No name is stored for this id, so the line must not show the raw id. The user's own id below
    // is treated the same way.
    f.vm->setPeerTypingServiceId(QStringLiteral("aci-bob-00002"));
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QStringLiteral("正在输入…"));
    f.vm->setPeerTypingServiceId(QStringLiteral("aci-self"));
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QStringLiteral("正在输入…"));
    EXPECT_EQ(f.vm->FormatQuoteAuthorName(QStringLiteral("aci-self")), QStringLiteral("你"));
    // The typing line is a passing state, so copying is refused with its own text rather than the
    // one for an empty subtitle.
    EXPECT_FALSE(f.vm->CopyConversationSubtitleFromMenu());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在输入，没有可复制的副标题"));

    // In a direct chat the line is always the same; typing elsewhere leaves the header alone.
    f.vm->Names.insert(QStringLiteral("a"), QStringLiteral("Ann"));
    // Without a service id the typing state rests on the conversation id alone. The name stored
    // for a must still not appear, since a direct chat has just one person who could be typing.
    f.vm->setPeerTypingServiceId(QString());
    f.vm->setPeerTypingConversationId(QStringLiteral("a"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QStringLiteral("正在输入…"));
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_FALSE(f.vm->IsPeerTyping());

    struct Bare {
        QString name, id;
        bool bare;
    };
    // A name is bare when it equals the id, ignoring case, or is exactly its first eight
    // characters: "aci-bob-" is, and "aci-bob-0" with nine is not. With an empty id even "Bob"
    // counts as bare, so a caller without an id cannot get a name accepted.
    for (const Bare &c :
         {Bare{QStringLiteral("aci-bob-"), QStringLiteral("aci-bob-00002"), true},
          Bare{QStringLiteral("ACI-BOB-00002"), QStringLiteral("aci-bob-00002"), true},
          Bare{QStringLiteral("Bob"), QString(), true}, Bare{QStringLiteral("Bob"), QStringLiteral("aci-bob"), false},
          Bare{QStringLiteral("aci-bob-0"), QStringLiteral("aci-bob-00002"), false}})
        EXPECT_EQ(MainViewModel::LooksLikeBareServiceId(c.name, c.id), c.bare) << c.name.toStdString();
}

TEST(ChatHeader, ADirectChatShowsTheTimerAndTheUsernameLine)
{
    ChatsFixture f;
    Conversation c = Chat(QStringLiteral("aci-peer"), QStringLiteral("Peer"));
    // 3600 seconds are shown as one hour. The timer comes first, then the username with an at sign
    // added, joined by a middle dot.
    c.ExpireTimerSeconds = 3600;
    c.Username = QStringLiteral("peer.77");
    Conversation g = Chat(QStringLiteral("g"), QStringLiteral("Team"));
    g.IsGroup = true;
    // Set on a group to show that its username stays out of the header. The subtitle is then
    // empty, and copying reports that there is none.
    g.Username = QStringLiteral("team.11");
    f.Load({c, g});
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QStringLiteral("限时消息 · 1 小时 · @peer.77"));
    ASSERT_TRUE(f.vm->CopyConversationSubtitleFromMenu());
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("CopyTextToClipboard")),
              QStringList{QStringLiteral("CopyTextToClipboard(限时消息 · 1 小时 · @peer.77)")});
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_EQ(f.vm->SelectedConversationSubtitle(), QString());
    EXPECT_FALSE(f.vm->CopyConversationSubtitleFromMenu());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有会话副标题"));
}

TEST(ChatToggles, HidingClosesTheChatAndBlockingReloadsTheBlockedList)
{
    ChatsFixture f;
    Conversation a = Chat(QStringLiteral("a"), QStringLiteral("Ann"));
    f.Load({a, Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    // Changes the test's own copy, which goes into the next listing. The row already loaded is
    // still not hidden, so the toggle sends "true".
    a.IsHidden = true;
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{a, Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    Corvanti::Testing::waitFor(f.vm->ToggleHideChatAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationHiddenAsync")), (QStringList{"a", "true"}));
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已从列表隐藏"));

    // The story toggle keeps the chat open and reloads the stories.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    f.vm->Seams.clear();
    f.vm->Command(QStringLiteral("ToggleHideStoryCommand"))->Execute();
    // Execute returns while the command may still be running; the calls, the recorded steps and
    // the status text are read after it has ended.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->RunningCommands() == 0; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationHideStoryAsync")), (QStringList{"b", "true"}));
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("RefreshStories")), QStringList{"RefreshStoriesAsync"});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已隐藏对方动态"));
    EXPECT_EQ(f.Selected(), QStringLiteral("b"));

    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    f.client->Fail(QStringLiteral("SetConversationBlockedAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("no")));
    // The wait does not throw: the toggle catches the failure and adds its message to the status
    // text, unlike RefreshConversationsAsync, which passes a failure on to its caller.
    Corvanti::Testing::waitFor(f.vm->ToggleBlockChatAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("屏蔽失败：no"));
}
