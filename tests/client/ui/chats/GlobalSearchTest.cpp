// The global message search behind the search box: one search after the pause, newer keystrokes
// and late answers dropped, the hit rows, failures, and opening a hit.

#include "tests/client/ui/chats/ChatsFixture.h"

#include "common/Errors.h"

using namespace Quelvan::Testing;

namespace {

// Types into the search box of the real view model and follows the text to the hit rows. Setting
// the conversation filter starts a held pause, stopping that pause's Release lets the search reach
// the fake client, and waitUntil then waits for the hits to land. Found builds the rows the fake
// answers with, and Searches reads back what it was asked. The chats are loaded before any typing,
// because hit titles and username lines come from the listed conversations.
ChatMessage Found(const QString &id, const QString &conversation, const QString &body, qint64 sentAt = 0)
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = conversation;
    m.Body = body;
    m.SentAtMs = sentAt;
    return m;
}

// Joins each call's arguments with a space, so a search for abc with 40 as its second argument
// reads "abc 40". An empty list means the client was never asked.
QStringList Searches(const FakeSidecarClient &client)
{
    QStringList out;
    for (const auto &call : client.Calls())
        if (call.Name == QStringLiteral("SearchAllMessagesAsync"))
            out << call.Args.join(u' ');
    return out;
}

} // namespace

TEST(GlobalSearch, ThreeQuickKeysRunOneSearchForTheWholeText)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"),
                          QList<ChatMessage>{Found(QStringLiteral("m1"), QStringLiteral("a"), QStringLiteral("abc!"))});
    for (const char *text : {"a", "ab", "abc"})
        f.vm->setConversationFilter(QString::fromLatin1(text));
    // Each filter change asks for its pause at once, so all three are recorded before any event
    // has been processed.
    ASSERT_EQ(f.pauses.size(), 3u);
    for (const auto &pause : f.pauses)
        EXPECT_EQ(pause->Ms, 280);
    // Cancelled is set only by the view model's own stop token, not by the test's Release, so it
    // shows that a newer key ended these two pauses.
    EXPECT_TRUE(f.pauses[0]->Cancelled);
    EXPECT_TRUE(f.pauses[1]->Cancelled);
    EXPECT_FALSE(f.pauses[2]->Cancelled);
    // The two stopped pauses have already ended early. Giving their coroutines a turn here proves
    // that a stopped pause does not go on to search.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Searches(*f.client).isEmpty());
    // The pause ends: one search, and its hits.
    for (const auto &pause : f.pauses)
        pause->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->HasGlobalSearchHits(); }));
    // All three pauses were released, yet only the last text was searched. A search for "a" or
    // "ab" would add a second entry.
    EXPECT_EQ(Searches(*f.client), QStringList{QStringLiteral("abc 40")});
    // The hit lies in chat "a" and is asked for as "A", so the match has to ignore case.
    EXPECT_TRUE(f.vm->HasMessageMatch(QStringLiteral("A")));
}

TEST(GlobalSearch, ALateAnswerIsNeverAppliedToANewerQuery)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    // Held calls stay waiting in the fake until Release, which lets two searches be under way at
    // the same time.
    f.client->Hold(QStringLiteral("SearchAllMessagesAsync"));
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"),
                          QList<ChatMessage>{Found(QStringLiteral("m1"), QStringLiteral("a"), QStringLiteral("old"))});
    f.vm->setConversationFilter(QStringLiteral("ol"));
    // Pauses are appended in typing order, so back() is the one started by the latest filter
    // change.
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("SearchAllMessagesAsync")) == 1; }));
    // A newer text is typed while the first search is in the store.
    f.vm->setConversationFilter(QStringLiteral("old"));
    f.pauses.back()->Release.request_stop();
    // A count of two shows that the first search is still unanswered when the second arrives,
    // which is the overlap this test needs.
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("SearchAllMessagesAsync")) == 2; }));
    // Both answer the same rows; only the second may land, and it lands once.
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    f.client->Release(QStringLiteral("SearchAllMessagesAsync"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->HasGlobalSearchHits(); }));
    // One more round of events gives the outdated answer its chance to land, so the count below
    // would catch a second notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.count(QStringLiteral("GlobalSearchHits")), 1);
    // The body "old" would match both "ol" and "old", so the rows alone cannot tell the searches
    // apart. The query stored in the hit can.
    EXPECT_EQ(f.vm->GlobalSearchHits()[0]->Query(), QStringLiteral("old"));
}

TEST(GlobalSearch, HitRowsClearingAndFailures)
{
    ChatsFixture f;
    Conversation direct = Chat(QStringLiteral("aci-d"), QStringLiteral("Dora"));
    direct.Username = QStringLiteral("dora.55");
    // The title already is the username with its @, so a username line would only repeat it and is
    // expected to be empty.
    Conversation sameName = Chat(QStringLiteral("aci-u"), QStringLiteral("@uma.12"));
    sameName.Username = QStringLiteral("uma.12");
    Conversation group = Chat(QStringLiteral("g"), QStringLiteral("Team"));
    // The group has a username too, but a group hit shows no username line.
    group.IsGroup = true;
    group.Username = QStringLiteral("team.10");
    f.Load({direct, sameName, group});
    // The first hit names its chat as ACI-D while the list has aci-d, and must still find Dora.
    // The last one belongs to no listed chat and falls back to the general title.
    f.client->AnswerValue(
        QStringLiteral("SearchAllMessagesAsync"),
        QList<ChatMessage>{
            Found(QStringLiteral("m1"), QStringLiteral("ACI-D"), QStringLiteral("plan b"), f.now - 30'000),
            Found(QStringLiteral("m2"), QStringLiteral("aci-u"), QStringLiteral("plan c")),
            Found(QStringLiteral("m3"), QStringLiteral("g"), QStringLiteral("plan d")),
            Found(QStringLiteral("m4"), QStringLiteral("elsewhere"), QStringLiteral("plan e"))});
    f.vm->setConversationFilter(QStringLiteral(" plan "));
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->GlobalSearchHits().size() == 4; }));
    struct Expected {
        QString title, usernameLine;
    };
    const Expected expected[] = {{QStringLiteral("Dora"), QStringLiteral("@dora.55")},
                                 {QStringLiteral("@uma.12"), QString()},
                                 {QStringLiteral("Team"), QString()},
                                 {QStringLiteral("聊天"), QString()}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.vm->GlobalSearchHits()[i]->ConversationTitle(), expected[i].title) << i;
        EXPECT_EQ(f.vm->GlobalSearchHits()[i]->UsernameLine(), expected[i].usernameLine) << i;
        // CopyUsername is a callable that is set only when there is a username line, so testing it
        // for emptiness tells whether the row offers copying.
        EXPECT_EQ(bool(f.vm->GlobalSearchHits()[i]->CopyUsername), !expected[i].usernameLine.isEmpty()) << i;
    }
    EXPECT_EQ(f.vm->GlobalSearchHits()[0]->Query(), QStringLiteral("plan"));
    // The message was sent 30,000 ms before the fixture's fixed clock, so the label does not
    // depend on when the test runs.
    EXPECT_EQ(f.vm->GlobalSearchHits()[0]->TimeLabel(), QStringLiteral("now"));
    // With four hits the valid indexes are 0 to 3. Opening index 4 must return false.
    EXPECT_TRUE(f.vm->CanOpenGlobalSearchHit(3));
    EXPECT_FALSE(f.vm->CanOpenGlobalSearchHit(4));
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->OpenGlobalSearchHitFromMenuAsync(4)));
    f.vm->GlobalSearchHits()[0]->CopyUsername();
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Copy")), QStringList{QStringLiteral("CopyTextToClipboard(@dora.55)")});

    // Clearing the box empties the hits and the message matches at once.
    f.vm->setConversationFilter(QString());
    // Nothing is awaited after the box is emptied and no pause is released, so the clearing has to
    // happen inside the setter.
    EXPECT_TRUE(f.vm->GlobalSearchHits().isEmpty());
    EXPECT_FALSE(f.vm->HasMessageMatch(QStringLiteral("aci-d")));
    EXPECT_EQ(f.Visible(), (QStringList{"aci-d", "aci-u", "g"}));

    // A failing search reports itself and shows no hits.
    f.vm->setConversationFilter(QStringLiteral("plan"));
    f.pauses.back()->Release.request_stop();
    // A successful search comes first, so that there are hits for the failing one to remove.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->HasGlobalSearchHits(); }));
    f.client->Fail(QStringLiteral("SearchAllMessagesAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    // The menu's refresh is awaited directly and no pause is released for it, so it has to search
    // without the typing delay.
    Corvanti::Testing::waitFor(f.vm->RefreshGlobalSearchFromMenuAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("搜索失败：数据库已关闭"));
    EXPECT_TRUE(f.vm->GlobalSearchHits().isEmpty());
    EXPECT_FALSE(f.vm->HasGlobalSearchHits());
}

TEST(GlobalSearch, OpeningAHitInAnArchivedChatNotYetListed)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    f.client->AnswerValue(
        QStringLiteral("SearchAllMessagesAsync"),
        QList<ChatMessage>{Found(QStringLiteral("m1"), QStringLiteral("z"), QStringLiteral("zebra"))});
    f.vm->setConversationFilter(QStringLiteral("zeb"));
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->HasGlobalSearchHits(); }));
    EXPECT_EQ(f.vm->GlobalSearchHits()[0]->ConversationTitle(), QStringLiteral("聊天"));
    // The chat is only in the next listing, archived.
    Conversation z = Chat(QStringLiteral("z"), QStringLiteral("Zed"));
    z.IsArchived = true;
    // The listing changes only after the hit is shown. Chat z can therefore be found only if
    // opening the hit reloads the conversations.
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("a"), QStringLiteral("Ann")), z});
    // Selecting the hit is all that starts the opening. The wait below covers the reload and the
    // change of chat.
    f.vm->setSelectedGlobalSearchHit(f.vm->GlobalSearchHits()[0].get());
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.Selected() == QStringLiteral("z"); }));
    EXPECT_TRUE(f.vm->ShowArchivedChats());
    EXPECT_TRUE(f.vm->IsChatSearchOpen());
    EXPECT_EQ(f.vm->ChatSearchQuery(), QStringLiteral("zeb"));
    // Opening the archived chat switches the list to archived chats, so Ann is no longer among the
    // visible rows.
    EXPECT_EQ(f.Visible(), QStringList{QStringLiteral("z")});
}
