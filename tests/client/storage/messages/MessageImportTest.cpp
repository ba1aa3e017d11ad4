/*
 * Checks that importing a batch of messages replaces known ones, reports just the ids that are
 * new, and takes effect as a whole or not at all.
 */
#include "tests/client/storage/MessageTestSupport.h"

#include "common/Errors.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

using MessageImportTest = StoreTest;

ChatMessage reacted(const QString &id, const QString &emoji)
{
    // Sent at 1000, unlike the stored message's 500, so a replacement can be recognized by its
    // time.
    ChatMessage m = message(id, "c1", 1000);
    m.Reactions = {MessageReaction{emoji, "alice", false}, MessageReaction{emoji, "bob", false}};
    return m;
}

} // namespace

TEST_F(MessageImportTest, ImportWritesMessagesWithReactionsAndNamesTheOnesNewToTheStore)
{
    add(message("old", "c1", 500));
    const QSet<QString> inserted = sync(store->ImportMessagesAsync({reacted("old", "👍"), reacted("new", "❤")}));
    EXPECT_EQ(inserted, QSet<QString>{"new"});
    const auto back = get("new");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Reactions.size(), 2);
    EXPECT_EQ(back->Reactions[0].Emoji, QStringLiteral("❤"));
    EXPECT_EQ(get("old")->SentAtMs, 1000); // replaced

    // Again: nothing is new, and one reaction per author stays.
    EXPECT_TRUE(sync(store->ImportMessagesAsync({reacted("new", "🎉")})).isEmpty());
    // Two and not four: the second import's reactions of alice and bob took the place of their
    // earlier ones.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_reactions WHERE message_id='new';"), 2);
    EXPECT_EQ(get("new")->Reactions[0].Emoji, QStringLiteral("🎉"));
}

TEST_F(MessageImportTest, AFailingMessageLeavesNoneOfItsBatchBehind)
{
    // The message without an id comes second, so the batch fails when a valid message stands
    // before it.
    ChatMessage broken = message(QString(), "c1", 2000);
    EXPECT_THROW(sync(store->ImportMessagesAsync({reacted("first", "👍"), broken})), Corvanti::ArgumentException);
    EXPECT_FALSE(get("first"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_reactions;"), 0);
}
