/*
 * Checks the store's searches for messages: by sent time, by view-once sender, and by the story
 * they answer. Messages go in through the store, and a few rows are damaged or counted through the
 * raw connection beside it. The searches differ in how strict they are: conversation ids and
 * view-once senders must match in case, story authors need not. Opening a view-once message is
 * covered here as well, because it deletes media for good.
 */
#include "tests/client/storage/MessageTestSupport.h"

#include "client/core/stories/wire/StoryReplyWire.h"

#include <QFileInfo>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;
namespace StoryReplyWire = Quelvan::Core::Util::StoryReplyWire;

namespace {

class MessageLookupsTest : public StoreTest {
protected:
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
    ChatMessage reply(const QString &id, const QString &cid, qint64 sent, const QString &author, qint64 storyAt)
    {
        ChatMessage m = message(id, cid, sent);
        m.StoryContext = MessageStoryContext{author, storyAt};
        return m;
    }
};

} // namespace

TEST_F(MessageLookupsTest, MessagesAreFoundBySentTime)
{
    ChatMessage a = message("a", "c1", 100);
    ChatMessage b = message("b", "c1", 100);
    // Deleted and outgoing at once: the search by time must return it all the same, and so must
    // the one for outgoing messages.
    b.IsDeleted = true;
    b.IsOutgoing = true;
    ChatMessage c = message("c", "c2", 100);
    c.IsOutgoing = true;
    for (const auto &m : {a, b, c, message("d", "c1", 101)})
        add(m);
    sync(store->UpsertReactionAsync("a", "x", "👍"));

    const auto found = sync(store->FindMessagesByTimestampAsync("c1", 100));
    EXPECT_EQ(sorted(idsOf(found)), (QStringList{"a", "b"}));
    // The result's order is not relied on, so the message with the reaction is picked by its id.
    EXPECT_EQ((found[0].Id == "a" ? found[0] : found[1]).Reactions.size(), 1); // completed
    EXPECT_TRUE(sync(store->FindMessagesByTimestampAsync("c1", 99)).isEmpty());
    EXPECT_TRUE(sync(store->FindMessagesByTimestampAsync("C1", 100)).isEmpty());
    // This search takes no conversation, so it finds b in c1 and c in c2 but not a, which is
    // incoming.
    EXPECT_EQ(sorted(idsOf(sync(store->FindOutgoingMessagesByTimestampAsync(100)))), (QStringList{"b", "c"}));
}

TEST_F(MessageLookupsTest, ViewOnceMessagesAreFoundByExactSenderAndOpenedForGood)
{
    ChatMessage v = message("v", "c1", 100);
    v.IsViewOnce = true;
    v.Quote = MessageQuote{"q", 1, "text"};
    add(v);
    add(message("plain", "c1", 100)); // same sender and time, not view-once
    const QString f1 = mediaFile("attachments", "v1.jpg");
    const QString f2 = mediaFile("attachments", "v2.jpg");
    sync(store->SaveAttachmentMetaAsync(attachment("a1", "v", "image/jpeg", f1)));
    sync(store->SaveAttachmentMetaAsync(attachment("a2", "v", "image/jpeg", f2)));
    sync(store->SaveAttachmentMetaAsync(attachment("gone", "v", "image/jpeg", mediaFile("attachments", "gone.jpg"))));
    // Its attachment row stays while the file is gone, so opening the message meets a deletion
    // with nothing to delete.
    QFile::remove(QDir(dir()).filePath("attachments/gone.jpg")); // a file already gone is no failure

    EXPECT_EQ(sync(store->FindViewOnceAsync("peer", 100))->Id, "v");
    EXPECT_EQ(sync(store->FindViewOnceAsync("PEER", 100)), std::nullopt);
    EXPECT_EQ(sync(store->FindViewOnceAsync("peer", 101)), std::nullopt);

    const auto opened = sync(store->MarkViewOnceOpenedAsync("v"));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->IsViewOnceOpened);
    EXPECT_TRUE(opened->Attachments.isEmpty());
    EXPECT_EQ(opened->Quote, v.Quote);
    EXPECT_EQ(opened->Body, v.Body);
    EXPECT_FALSE(QFileInfo::exists(f1));
    EXPECT_FALSE(QFileInfo::exists(f2));
    // All three rows must go, including the one whose file was already missing.
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM attachments;"), 0);
    EXPECT_TRUE(sync(store->FindViewOnceAsync("peer", 100))->IsViewOnceOpened); // an opened one is found too
    EXPECT_EQ(sync(store->MarkViewOnceOpenedAsync("unknown")), std::nullopt);
}

TEST_F(MessageLookupsTest, OpeningAnOrdinaryMessageAsViewOnceLeavesItsMedia)
{
    add(message("plain", "c1", 100));
    const QString f = mediaFile("attachments", "keep.jpg");
    sync(store->SaveAttachmentMetaAsync(attachment("a1", "plain", "image/jpeg", f)));
    const auto result = sync(store->MarkViewOnceOpenedAsync("plain"));
    ASSERT_TRUE(result);
    // The message comes back unchanged instead of nullopt, which is kept for unknown ids. Without
    // this check on the flag, a wrong id would cost an ordinary message its attachments.
    EXPECT_FALSE(result->IsViewOnceOpened);
    EXPECT_EQ(result->Attachments.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(f));
}

TEST_F(MessageLookupsTest, StoryRepliesAreListedOldestFirstFromEveryConversation)
{
    add(reply("r3", "c2", 30, "author", 500));
    // Added before r1a, which has the same time, so an order by insertion would fail the test.
    add(reply("r1b", "c1", 10, "author", 500));
    add(reply("r1a", "c1", 10, "AUTHOR", 500)); // same time: by id
    add(reply("other-story", "c1", 20, "author", 501));
    ChatMessage deleted = reply("deleted", "c1", 5, "author", 500);
    deleted.IsDeleted = true;
    add(deleted);
    add(reply("broken", "c1", 6, "author", 500));
    // Broken JSON is written past the store. Its time of 6, like the deleted reply's 5, would put
    // it at the head of the list if it were not left out.
    auto st = raw->prepare("UPDATE messages SET story_json='{broken' WHERE id='broken';");
    st.run();

    EXPECT_EQ(idsOf(sync(store->ListStoryRepliesAsync("author", 500))), (QStringList{"r1a", "r1b", "r3"}));
    EXPECT_EQ(idsOf(sync(store->ListStoryRepliesAsync("Author", 500, 2))), (QStringList{"r1a", "r1b"}));
    // A limit of 0 still returns one reply, so it means neither none nor unlimited.
    EXPECT_EQ(idsOf(sync(store->ListStoryRepliesAsync("author", 500, 0))), (QStringList{"r1a"}));
    // Case is ignored but spaces are not trimmed. A blank author or a time of 0 matches no story.
    EXPECT_TRUE(sync(store->ListStoryRepliesAsync("author ", 500)).isEmpty());
    EXPECT_TRUE(sync(store->ListStoryRepliesAsync("  ", 500)).isEmpty());
    EXPECT_TRUE(sync(store->ListStoryRepliesAsync("author", 0)).isEmpty());
}

TEST_F(MessageLookupsTest, ReplyFlagsTellWhichStoriesHaveRepliesFromTheUser)
{
    add(reply("in", "c1", 1, "Alice", 100));  // an incoming reply
    add(reply("in2", "c1", 2, "alice", 100)); // same story, author in other case
    ChatMessage own = reply("own", "c1", 3, "bob", 200);
    own.IsOutgoing = true;
    add(own);
    ChatMessage linked = reply("linked", "c1", 4, "carol", 300); // sent by the user from another device
    linked.SenderServiceId = "SELF-ACI";
    add(linked);
    ChatMessage deleted = reply("deleted", "c1", 5, "dave", 400);
    deleted.IsDeleted = true;
    add(deleted);

    const auto flags = sync(store->ListStoryReplyFlagsAsync(QStringLiteral("self-aci")));
    // Five replies make three entries: the two to Alice's story share a key because its author is
    // compared without case, and the deleted one does not count.
    EXPECT_EQ(flags.size(), 3);
    // The first flag says that the story has a reply, the second that one of them is the user's.
    EXPECT_EQ(flags.value(StoryReplyWire::FlagsKey("ALICE", 100)), (StoryReplyFlags{true, false}));
    EXPECT_EQ(flags.value(StoryReplyWire::FlagsKey("bob", 200)), (StoryReplyFlags{true, true}));
    EXPECT_EQ(flags.value(StoryReplyWire::FlagsKey("carol", 300)), (StoryReplyFlags{true, true}));

    // Without the account's id just the outgoing mark is left to go by, so carol's story loses its
    // second flag while bob's keeps it.
    const auto withoutSelf = sync(store->ListStoryReplyFlagsAsync(std::nullopt));
    EXPECT_EQ(withoutSelf.value(StoryReplyWire::FlagsKey("carol", 300)), (StoryReplyFlags{true, false}));
    EXPECT_EQ(withoutSelf.value(StoryReplyWire::FlagsKey("bob", 200)), (StoryReplyFlags{true, true}));
}
