/*
 * Checks the message store's two text searches, one within a conversation and one over all
 * conversations, against rows each test inserts itself. Both helpers wait for the asynchronous
 * call and reduce its result to message ids, so one expectation covers the choice of hits and
 * their order. That order differs: a conversation search lists hits oldest first, the global one
 * newest first. The cases cover literal matching of the query, what the global search hides, and
 * the limits.
 */
#include "tests/client/storage/MessageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

class MessageSearchTest : public StoreTest {
protected:
    QStringList search(const QString &cid, const QString &q, qint32 limit = 50)
    {
        return idsOf(sync(store->SearchMessagesAsync(cid, q, limit)));
    }
    QStringList searchAll(const QString &q, qint32 limit = 50)
    {
        return idsOf(sync(store->SearchAllMessagesAsync(q, limit)));
    }
};

} // namespace

TEST_F(MessageSearchTest, WildcardsAndQuotesInAQueryMatchOnlyThemselves)
{
    ASSERT_FALSE(store->FtsReady()); // this engine has no FTS5: every search scans with LIKE
    int at = 0;
    // Bodies come in pairs that differ just where a pattern character stands. If % or _ kept its
    // LIKE meaning, "0%" would also find m1 and "a_b" would also find m3.
    for (const char *body : {"100% sure", "100x sure", "a_b", "axb", R"(C:\temp)", "C:xtemp", "it's", "Hello World"}) {
        add(message(QStringLiteral("m%1").arg(at), "c1", at + 1, QString::fromUtf8(body)));
        ++at;
    }
    ChatMessage noBody = message("nobody", "c1", 99, QString());
    add(noBody);

    struct Case {
        QString query;
        QStringList hits;
    };
    const Case cases[] = {
        {"0%", {"m0"}},          {"a_b", {"m2"}},
        {"_", {"m2"}},           {R"(:\t)", {"m4"}},
        {"'s", {"m6"}},          {"' OR 1=1 --", {}},
        {"hello world", {"m7"}},                                                         // ASCII letters in any case
        {"lo", {"m7"}},          {"", {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}}, // every message with a body
    };
    for (const Case &c : cases)
        EXPECT_EQ(search("c1", c.query), c.hits) << c.query.toStdString();
    EXPECT_EQ(searchAll("%"), (QStringList{"m0"}));
    EXPECT_EQ(store->BuildSearchSql(false, true, false).count("$q"), 1);
}

TEST_F(MessageSearchTest, GlobalSearchLeavesOutWhatIsNotShownAndClampsItsLimit)
{
    sync(store->UpsertConversationAsync(conversation("dm")));
    sync(store->UpsertConversationAsync(conversation("group", true)));
    sync(store->UpsertConversationAsync(conversation("blocked", false, true)));
    add(message("plain", "dm", 1, "needle"));
    ChatMessage viewOnce = message("viewonce", "dm", 2, "needle");
    viewOnce.IsViewOnce = true;
    add(viewOnce);
    add(message("blockedmsg", "blocked", 3, "needle"));
    ChatMessage deleted = message("deleted", "dm", 4, "needle");
    deleted.IsDeleted = true;
    add(deleted);
    ChatMessage groupReply = message("groupreply", "group", 5, "needle");
    groupReply.StoryContext = MessageStoryContext{"a", 1};
    add(groupReply);
    ChatMessage dmReply = message("dmreply", "dm", 6, "needle");
    dmReply.StoryContext = MessageStoryContext{"a", 1};
    add(dmReply);
    add(message("groupmsg", "group", 7, "needle"));
    // The reaction sits on a message that both searches find, which exposes a difference between
    // them: the global search returns it without reactions, the conversation search with one.
    sync(store->UpsertReactionAsync("plain", "x", "👍"));

    EXPECT_EQ(searchAll("needle"), (QStringList{"groupmsg", "dmreply", "plain"}));     // newest first
    EXPECT_TRUE(sync(store->SearchAllMessagesAsync("needle"))[2].Reactions.isEmpty()); // no parts
    EXPECT_EQ(search("dm", "needle"), (QStringList{"plain", "viewonce", "dmreply"}));  // oldest first
    EXPECT_EQ(sync(store->SearchMessagesAsync("dm", "needle"))[0].Reactions.size(), 1);
    EXPECT_EQ(search("blocked", "needle"), (QStringList{"blockedmsg"}));
    EXPECT_TRUE(search("group", "needle") == QStringList{"groupmsg"});

    // A limit of 0 or below is raised to 1, so one hit comes back instead of none.
    EXPECT_EQ(searchAll("needle", 0), (QStringList{"groupmsg"}));
    EXPECT_EQ(searchAll("needle", -4), (QStringList{"groupmsg"}));
    // A blank query finds nothing here, whereas an empty query within a conversation lists its
    // messages that have a body.
    EXPECT_TRUE(searchAll("   ").isEmpty());
    EXPECT_TRUE(searchAll(QString()).isEmpty());
}

TEST_F(MessageSearchTest, LimitsKeepTheNewestHits)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 250; ++i)
        messages << message(QStringLiteral("m%1").arg(i), "c1", i + 1, "hit");
    sync(store->AddMessagesAsync(messages));
    // The requested 500 is cut to 200, so the hits run from m249 down to m50 and the 50 oldest are
    // dropped.
    const QStringList all = searchAll("hit", 500);
    ASSERT_EQ(all.size(), 200);
    EXPECT_EQ(all.first(), "m249");
    EXPECT_EQ(all.last(), "m50");
    EXPECT_EQ(search("c1", "hit", 3), (QStringList{"m247", "m248", "m249"}));
}
