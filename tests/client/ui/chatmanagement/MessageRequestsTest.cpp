// The bar of a message request (accept or block) and the blocked list of the privacy settings.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"

#include "common/Errors.h"

using namespace Quelvan::Testing;

namespace {

// Drives the message-request bar and the blocked list of MainViewModel against a client whose
// answers the tests set. Request and Blocked build the chats, Load and Open put them into the view
// model, and Ids turns the resulting rows into something comparable. An Answer callback changes
// the fixture's chat before the call completes, so the reload that follows finds the new state.
// Calls set to Fail check that the selection or the list stays as it was. The blocked list is held
// by the view model and narrowed by its filter without another read.
Conversation Request(const QString &id)
{
    Conversation c = ChatRecord(id);
    c.IsMessageRequest = true;
    c.Username = QStringLiteral("stranger.01");
    c.Title = QStringLiteral("Stranger");
    return c;
}

// The username is written only when one is given; otherwise the value that ChatRecord set stays.
Conversation Blocked(const QString &id, const QString &title, bool group = false, const QString &username = {})
{
    Conversation c = ChatRecord(id, title);
    c.IsBlocked = true;
    c.IsGroup = group;
    if (!username.isEmpty())
        c.Username = username;
    return c;
}

// Keeps the order of the rows, so a comparison checks their order as well as which ones are
// present.
QStringList Ids(const QList<MainViewModel::ConversationRow> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row->Id();
    return out;
}

} // namespace

TEST(MessageRequests, AcceptingClearsTheRequestAndReloadsTheMessagesOnce)
{
    ManagementFixture f;
    f.Load({Request(QStringLiteral("r"))});
    f.Open(QStringLiteral("r"), {Message(QStringLiteral("m1"), QStringLiteral("r"), ManagementNow - 5000)});
    EXPECT_TRUE(f.vm->IsSelectedConversationMessageRequest());
    EXPECT_TRUE(f.vm->HasMessageRequestPeerUsername());
    // The stored name is stranger.01; the view model adds the @ for display.
    EXPECT_EQ(f.vm->MessageRequestPeerUsername(), QStringLiteral("@stranger.01"));
    // The composer is hidden while the chat is a request and must return once it is accepted.
    EXPECT_FALSE(f.vm->ShowChatComposer());

    // Without this change the reloaded chat would still be a request and the checks after
    // acceptance would fail.
    f.client->Answer(QStringLiteral("SetConversationMessageRequestAsync"), [&f] {
        f.chats[0].IsMessageRequest = false;
        return std::any();
    });
    // Taken after Open, so messages read while opening the chat are not counted and the difference
    // belongs to accepting alone.
    const int reads = f.client->CallCount(QStringLiteral("GetMessagesAsync"));
    f.vm->Command(QStringLiteral("AcceptMessageRequestCommand"))->Execute();
    // The command is not awaited: the status text marks its end, and RunPosts then runs the posted
    // work before the state is read.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已接受消息请求"); }));
    f.RunPosts();
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMessageRequestAsync")), (QStringList{"r", "false"}));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetMessagesAsync")), reads + 1);
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("r")});
    // Accepting keeps the chat selected, whereas blocking a request deselects it.
    EXPECT_EQ(f.Selected(), QStringLiteral("r"));
    EXPECT_FALSE(f.vm->IsSelectedConversationMessageRequest());
    EXPECT_FALSE(f.vm->HasMessageRequestPeerUsername());
    EXPECT_TRUE(f.vm->ShowChatComposer());

    // Not a request any more: nothing happens.
    f.Run(f.vm->AcceptMessageRequestAsync());
    // The count stays at 1 because the second accept returns before it reaches the client; the
    // menu form reports the same case by returning false.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetConversationMessageRequestAsync")), 1);
    EXPECT_FALSE(f.Run(f.vm->AcceptMessageRequestFromMenuAsync()));
}

TEST(MessageRequests, BlockingARequestClosesItAndListsItAsBlocked)
{
    ManagementFixture f;
    // The second chat is there for the failing block at the end, when the request is no longer
    // open.
    f.Load({Request(QStringLiteral("r")), ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("r"), {Message(QStringLiteral("m1"), QStringLiteral("r"), ManagementNow - 5000)});
    ASSERT_EQ(f.Shown(), QStringList{QStringLiteral("m1")});
    EXPECT_TRUE(f.vm->HasEmptyBlockedList());
    f.client->Answer(QStringLiteral("SetConversationBlockedAsync"), [&f] {
        f.chats[0].IsBlocked = true;
        return std::any();
    });
    // Taken after loading, so only the reads caused by the block are counted.
    const int lists = f.client->CallCount(QStringLiteral("ListConversationsAsync"));
    EXPECT_TRUE(f.Run(f.vm->BlockMessageRequestFromMenuAsync()));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationBlockedAsync")), (QStringList{"r", "true"}));
    // With no chat selected the fixture reports none, and the shown messages are emptied as well.
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_TRUE(f.Shown().isEmpty());
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("none")});
    // The chat list and the blocked list are each read again.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ListConversationsAsync")), lists + 2);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ListConversationsAsync")), QStringList{QStringLiteral("2000")});
    EXPECT_EQ(Ids(f.vm->BlockedConversations()), QStringList{QStringLiteral("r")});
    EXPECT_TRUE(f.vm->HasBlockedConversations());
    EXPECT_FALSE(f.vm->HasEmptyBlockedList());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已屏蔽该联系人"));

    f.client->Fail(QStringLiteral("SetConversationBlockedAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    // Chat a is not a request, yet the block is still attempted, as the failure text shows; unlike
    // accepting, blocking does not stop at that check. The failure leaves the chat open.
    f.Open(QStringLiteral("a"));
    f.Run(f.vm->BlockMessageRequestAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("屏蔽失败：数据库已关闭"));
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
}

TEST(MessageRequests, TheBlockedFilterMatchesTitleOrServiceIdInAnyCaseAndUsernamesOnlyOfDirectChats)
{
    ManagementFixture f;
    // Both usernames start with wonder.4, so only the group flag can keep the second chat out of a
    // username match. The third chat shares the name Alice but is not blocked, so it must never
    // appear.
    f.Load({Blocked(QStringLiteral("aci-ALPHA-1"), QStringLiteral("Alice Smith"), false, QStringLiteral("wonder.42")),
            Blocked(QStringLiteral("group-beta"), QStringLiteral("Book Club"), true, QStringLiteral("wonder.43")),
            ChatRecord(QStringLiteral("aci-free"), QStringLiteral("Alice Free"))});
    f.Run(f.vm->RefreshBlockedConversationsAsync());
    ASSERT_EQ(Ids(f.vm->BlockedConversations()), (QStringList{"aci-ALPHA-1", "group-beta"}));
    // The filter is trimmed, ignores case and may start with @: "  BOOK " finds Book Club, and
    // @wonder finds wonder.42. GROUP-B appears in no title and matches through the id.
    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("alice"), {"aci-ALPHA-1"}},
        {QStringLiteral("  BOOK "), {"group-beta"}},
        {QStringLiteral("alpha-1"), {"aci-ALPHA-1"}},
        {QStringLiteral("GROUP-B"), {"group-beta"}},
        {QStringLiteral("@wonder"), {"aci-ALPHA-1"}},
        {QStringLiteral("wonder.4"), {"aci-ALPHA-1"}},
        {QStringLiteral("nobody"), {}},
        {QStringLiteral(""), {"aci-ALPHA-1", "group-beta"}},
    };
    for (const auto &[filter, expected] : cases) {
        // Each filter replaces the one before, so the empty one at the end must bring back both
        // rows after nobody left none.
        f.vm->setBlockedFilter(filter);
        EXPECT_EQ(Ids(f.vm->BlockedConversations()), expected) << filter.toStdString();
    }
    // Filtering never asks the facade.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ListConversationsAsync")), 2);
}

TEST(MessageRequests, UnblockingFromTheListReloadsBothLists)
{
    ManagementFixture f;
    f.Load({Blocked(QStringLiteral("b1"), QStringLiteral("Bo")), Blocked(QStringLiteral("b2"), QStringLiteral("Cy"))});
    f.Run(f.vm->RefreshBlockedConversationsAsync());
    ASSERT_EQ(f.vm->BlockedConversations().size(), 2);
    // Only the first chat, Bo, is released, so b2 has to remain in the reloaded list.
    f.client->Answer(QStringLiteral("SetConversationBlockedAsync"), [&f] {
        f.chats[0].IsBlocked = false;
        return std::any();
    });
    // The row's own action, started without being awaited.
    auto started = f.vm->BlockedConversations().first()->UnblockFromSettings();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已取消屏蔽 Bo"); }));
    f.RunPosts();
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationBlockedAsync")), (QStringList{"b1", "false"}));
    EXPECT_EQ(Ids(f.vm->BlockedConversations()), QStringList{QStringLiteral("b2")});
    // No chat was opened in this test, so the one recorded reload is for none.
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("none")});

    f.client->Fail(QStringLiteral("SetConversationBlockedAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    // The failure ends up in the status text instead of being thrown, and the row stays listed.
    f.Run(f.vm->UnblockConversationAsync(f.vm->BlockedConversations().first()));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("取消屏蔽失败：数据库已关闭"));
    EXPECT_EQ(Ids(f.vm->BlockedConversations()), QStringList{QStringLiteral("b2")});

    // A failing list leaves the previous one.
    f.client->Fail(QStringLiteral("ListConversationsAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    // The refresh passes the exception on to its caller, unlike the unblock above, so the caller
    // has to handle it.
    EXPECT_THROW(f.Run(f.vm->RefreshBlockedConversationsAsync()), Corvanti::InvalidOperationException);
    EXPECT_EQ(Ids(f.vm->BlockedConversations()), QStringList{QStringLiteral("b2")});
}
