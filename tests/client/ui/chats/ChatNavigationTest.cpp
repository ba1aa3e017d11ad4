// Stepping through the visible chats by keyboard and menu, the jumps to the first nine rows, and
// opening a chat from a notification.

#include "tests/client/ui/chats/ChatsFixture.h"

using namespace Quelvan::Testing;
using Quelvan::Controls::ViewModels::MainNavTab;

namespace {

// Three visible rows at the indexes 0, 1 and 2, loaded by the constructor. Ben, in the middle, is
// the one unread chat, so a step over unread chats has a single possible target.
struct ThreeChats : ChatsFixture {
    ThreeChats()
    {
        Conversation b = Chat(QStringLiteral("b"), QStringLiteral("Ben"));
        b.UnreadCount = 2;
        Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), b, Chat(QStringLiteral("c"), QStringLiteral("Cid"))});
    }
};

} // namespace

TEST(ChatNavigation, StepsWrapAroundTheVisibleList)
{
    struct Step {
        const char *from;
        int delta;
        bool unreadOnly;
        bool result;
        const char *to;
    };
    // With nothing selected, a step forward enters at the first row and a step back at the last. A
    // delta of 0 is refused and leaves the selection alone. Steps over unread chats pass the read
    // rows, and from b itself they go all the way round to b, which still counts as success.
    const Step steps[] = {
        {"none", +1, false, true, "a"}, {"none", -1, false, true, "c"}, {"c", +1, false, true, "a"},
        {"a", -1, false, true, "c"},    {"a", +2, false, true, "c"},    {"b", 0, false, false, "b"},
        {"none", +1, true, true, "b"},  {"c", +1, true, true, "b"},     {"b", +1, true, true, "b"},
        {"a", -1, true, true, "b"},
    };
    ThreeChats f;
    for (const Step &s : steps) {
        // Selected directly before each step, so the cases do not depend on each other's results.
        // Opening b leaves its unread count in place here; the unread cases after the first
        // opening of b rely on that.
        f.vm->setSelectedConversation(
            QString::fromLatin1(s.from) == QStringLiteral("none") ? nullptr : f.Row(QString::fromLatin1(s.from)).get());
        EXPECT_EQ(f.vm->SelectAdjacentConversation(s.delta, s.unreadOnly), s.result) << s.from << s.delta;
        EXPECT_EQ(f.Selected(), QString::fromLatin1(s.to)) << s.from << s.delta;
    }
    // Not while settings, the new-chat panel or another tab is shown.
    f.vm->setSettingsOpen(true);
    EXPECT_FALSE(f.vm->SelectAdjacentConversation(1));
    // Closed again before the tab changes, so that the next refusal can come from the tab alone.
    f.vm->setSettingsOpen(false);
    f.vm->SetMainNavTab(MainNavTab::Calls);
    EXPECT_FALSE(f.vm->TryJumpToConversation(0));
    f.vm->SetMainNavTab(MainNavTab::Chats);

    // No unread chat: the menu form says so.
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    // Opened to show that the menu form closes its menu even when it finds nothing to go to.
    f.vm->setIsChatMenuOpen(true);
    EXPECT_FALSE(f.vm->SelectNextUnreadConversationFromMenu());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有下一条未读"));
}

// The two forms differ in what they report. TryJumpToConversation returns true for an index
// without a row, while the menu forms return false and leave a text in the status line.
TEST(ChatNavigation, JumpsBeyondTheListAndTheMenuForms)
{
    ThreeChats f;
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    // Drops the steps recorded while b was opened; whatever is recorded from here on would come
    // from the jumps outside the list.
    f.vm->Seams.clear();
    // Neither 12 nor -1 has a row. Both calls return true, yet the selection stays on b and no
    // opening step runs, so the result does not say that a chat was opened.
    EXPECT_TRUE(f.vm->TryJumpToConversation(12));
    EXPECT_TRUE(f.vm->TryJumpToConversation(-1));
    EXPECT_EQ(f.Selected(), QStringLiteral("b"));
    EXPECT_TRUE(f.vm->Seams.isEmpty());

    f.vm->setIsConversationListMenuOpen(true);
    EXPECT_FALSE(f.vm->JumpToNinthConversationFromMenu());
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("列表里没有第九个会话"));
    // The index counts from zero and the text from one: index 3 is missed as the fourth chat, and
    // index 2 is the last one that exists.
    EXPECT_FALSE(f.vm->JumpToConversationFromMenu(3));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("列表里没有第四个会话"));
    EXPECT_TRUE(f.vm->JumpToConversationFromMenu(2));
    EXPECT_EQ(f.Selected(), QStringLiteral("c"));
    // Long enough but refused: no text.
    f.vm->setStatusText(QString());
    f.vm->setSettingsOpen(true);
    // Row 1 exists, so a text about a missing chat would be untrue. Only the open settings refuse
    // the jump, and the status line stays as it was cleared above.
    EXPECT_FALSE(f.vm->JumpToConversationFromMenu(1));
    EXPECT_EQ(f.vm->StatusText(), QString());
    EXPECT_FALSE(f.vm->JumpToConversationFromMenu(0));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("列表里没有会话"));
    f.vm->setSettingsOpen(false);

    // Cid is still the selected chat: the refused jumps above did not move the selection.
    EXPECT_TRUE(f.vm->CopyConversationTitleFromMenu());
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Copy")), QStringList{QStringLiteral("CopyTextToClipboard(Cid)")});
    EXPECT_TRUE(f.vm->TryMarkSelectedUnread());
    // The call returns before the command has finished; the recorded step can be relied on once no
    // command is running.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->RunningCommands() == 0; }));
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("MarkChatUnread")), QStringList{QStringLiteral("MarkChatUnreadAsync")});
    EXPECT_TRUE(f.vm->TryCloseSelectedConversation());
    // Nothing is open any more, so the second close reports false, and copying the title has
    // nothing to work with.
    EXPECT_FALSE(f.vm->TryCloseSelectedConversation());
    EXPECT_FALSE(f.vm->CopyConversationTitleFromMenu());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有会话名"));
}

TEST(ChatNavigation, ANotificationOpensItsChatInTheArchivedListAfterAReload)
{
    ThreeChats f;
    // Three things that stand between the user and the chat list. Opening from a notification has
    // to clear them all.
    f.vm->setSettingsOpen(true);
    f.vm->setIsNewChatOpen(true);
    f.vm->SetMainNavTab(MainNavTab::Stories);
    Conversation z = Chat(QStringLiteral("z"), QStringLiteral("Zed"));
    z.IsArchived = true;
    // Zed is not among the loaded rows and is known to this next listing alone, so the chat can be
    // opened only after a reload.
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("a"), QStringLiteral("Ann")), z});
    // The id comes in upper case and still has to find the row "z".
    Corvanti::Testing::waitFor(f.vm->OpenConversationFromNotificationAsync(QStringLiteral("Z")));
    EXPECT_FALSE(f.vm->SettingsOpen());
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_EQ(f.vm->CurrentNavTab(), MainNavTab::Chats);
    // An archived chat is not listed in the normal list, so the view has to change to the archived
    // one for the selected row to be visible.
    EXPECT_TRUE(f.vm->ShowArchivedChats());
    EXPECT_EQ(f.Selected(), QStringLiteral("z"));
    EXPECT_EQ(f.Visible(), QStringList{QStringLiteral("z")});

    // Back to a chat of the normal list: the archived list is left.
    Corvanti::Testing::waitFor(f.vm->OpenConversationFromNotificationAsync(QStringLiteral("a")));
    EXPECT_FALSE(f.vm->ShowArchivedChats());
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));

    // An id no listing knows changes the tab and nothing else.
    f.vm->SetMainNavTab(MainNavTab::Calls);
    // Remembered so that the check below counts this one attempt: an unknown id costs exactly one
    // listing and is then given up, with chat a left open.
    const int listings = f.client->CallCount(QStringLiteral("ListConversationsAsync"));
    Corvanti::Testing::waitFor(f.vm->OpenConversationFromNotificationAsync(QStringLiteral("nobody")));
    EXPECT_EQ(f.vm->CurrentNavTab(), MainNavTab::Chats);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ListConversationsAsync")), listings + 1);
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
    // A hidden chat opens anyway and is unhidden by the selection.
    Conversation h = Chat(QStringLiteral("h"), QStringLiteral("Hal"));
    // Hidden rows are not listed without a search, so the chat has to be found among all rows and
    // not among the visible ones.
    h.IsHidden = true;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), h});
    Corvanti::Testing::waitFor(f.vm->OpenConversationFromNotificationAsync(QStringLiteral("h")));
    EXPECT_EQ(f.Selected(), QStringLiteral("h"));
    // Opening runs the unhide step with the chat's id. The fixture records the call, so the check
    // is that it was made once and for this chat.
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Unhide")),
              QStringList{QStringLiteral("UnhideConversationIfNeededAsync(h)")});
}
