// Received reactions on messages and on stories.

#include "client/core/stories/wire/StoryReplyWire.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;

namespace {

const QString Stranger = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

class Reactions : public ReceiveTest {
protected:
    // The sender sets the direction, as SelfAci makes the message outgoing. Sender and sentAt
    // together are what a reaction names as its target.
    void StoreMessage(const QString &id, const QString &conversationId, const QString &sender, qint64 sentAt)
    {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversationId;
        message.SenderServiceId = sender;
        message.Body = QStringLiteral("text");
        message.SentAtMs = sentAt;
        message.IsOutgoing = sender == SelfAci;
        message.Status = Models::MessageStatus::Delivered;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    // A sentAt of 0 leaves the data message without a timestamp, which suffices for reactions on
    // chat messages. The story tests pass one, because there the reaction becomes a message with a
    // time of its own.
    static rovoziservice::Content React(const QString &emoji, const QString &targetAuthor, quint64 target,
                                        quint64 sentAt = 0, bool remove = false)
    {
        rovoziservice::Content content;
        if (sentAt != 0)
            content.mutable_datamessage()->set_timestamp(sentAt);
        auto *reaction = content.mutable_datamessage()->mutable_reaction();
        reaction->set_emoji(emoji.toStdString());
        reaction->set_remove(remove);
        reaction->set_targetauthoraci(targetAuthor.toStdString());
        reaction->set_targetsenttimestamp(target);
        return content;
    }
    // Dereferences the lookup without a check, so the id must have been stored before.
    QList<Models::MessageReaction> ReactionsOf(const QString &id)
    {
        return Corvanti::Testing::waitFor(store().GetMessageAsync(id))->Reactions;
    }
};

} // namespace

TEST_F(Reactions, ASecondReactionReplacesTheFirstAndARemoveDeletesIt)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("m1"), OtherAci, SelfAci, 100);
    // Both reactions come from the same author, and an author holds one reaction per message: the
    // heart takes the place of the thumb instead of joining it.
    Handle(Envelope(React(QStringLiteral("👍"), SelfAci, 100), OtherAci));
    Handle(Envelope(React(QStringLiteral("❤"), SelfAci, 100), OtherAci));
    const auto reactions = ReactionsOf(QStringLiteral("m1"));
    ASSERT_EQ(reactions.size(), 1);
    EXPECT_EQ(reactions[0].Emoji, QStringLiteral("❤"));
    EXPECT_EQ(reactions[0].AuthorServiceId, OtherAci);
    Handle(Envelope(React(QStringLiteral("❤"), SelfAci, 100, 0, true), OtherAci));
    EXPECT_TRUE(ReactionsOf(QStringLiteral("m1")).isEmpty());

    // Adding, replacing and removing each raise one update. Every event carries the message as it
    // stood at that step, so the second still shows one reaction and the third none.
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(Events());
    ASSERT_EQ(updated.size(), 3);
    EXPECT_EQ(updated[1].Message.Reactions.size(), 1);
    EXPECT_TRUE(updated[2].Message.Reactions.isEmpty());
}

TEST_F(Reactions, AReactionReachesOnlyTheSendersChatsAndTheNamedAuthorsMessage)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("theirs"), OtherAci, OtherAci, 100);
    // A stranger names a message of a chat it is not part of.
    Handle(Envelope(React(QStringLiteral("💩"), OtherAci, 100), Stranger));
    EXPECT_TRUE(ReactionsOf(QStringLiteral("theirs")).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("reaction missed ts=100 from=") + Stranger)) << Log().toStdString();
    // In its own chat, a message of another author than the one named is no target.
    StoreMessage(QStringLiteral("own"), Stranger, Stranger, 200);
    // Chat and timestamp fit the message "own", but its author is Stranger while the reaction
    // names SelfAci. That mismatch alone must stop it.
    Handle(Envelope(React(QStringLiteral("💩"), SelfAci, 200), Stranger));
    EXPECT_TRUE(ReactionsOf(QStringLiteral("own")).isEmpty());
    EXPECT_TRUE(OfKind<SidecarEvent::MessageUpdated>(Events()).isEmpty());
}

TEST_F(Reactions, StoryReactionsKeepOneReplyPerReactorUntilRemoved)
{
    // A reaction names a story by author and timestamp, here SelfAci and 5000. No chat message has
    // that pair, so the handler has to look among the stories.
    Models::StoryItem story;
    story.AuthorServiceId = SelfAci;
    story.TimestampMs = 5000;
    story.IsOutgoing = true;
    story.ConversationId = SelfAci;
    story.AllowsReplies = true;
    Corvanti::Testing::waitFor(store().UpsertStoryAsync(story));

    // On a story, a reaction is not attached to the target but stored as a message of its own: the
    // emoji is the body, 9000 the sending time, and the story context ties it to the story.
    Handle(Envelope(React(QStringLiteral("😀"), SelfAci, 5000, 9000), OtherAci));
    auto events = Events();
    const auto received = OfKind<SidecarEvent::MessageReceived>(events);
    ASSERT_EQ(received.size(), 1) << Log().toStdString();
    const Models::ChatMessage reply = received[0].Message;
    EXPECT_EQ(reply.Body, QStringLiteral("😀"));
    EXPECT_EQ(reply.SentAtMs, 9000);
    ASSERT_TRUE(reply.StoryContext);

    // A later reaction with an older time changes the emoji, not the time.
    Handle(Envelope(React(QStringLiteral("😢"), SelfAci, 5000, 8000), OtherAci));
    // The lookup by the first reply's id shows that the row was changed in place. That is also why
    // the events hold an update and no newly received message.
    auto changed = Corvanti::Testing::waitFor(store().GetMessageAsync(reply.Id));
    EXPECT_EQ(changed->Body, QStringLiteral("😢"));
    EXPECT_EQ(changed->SentAtMs, 9000);
    events = Events();
    EXPECT_TRUE(OfKind<SidecarEvent::MessageReceived>(events).isEmpty());
    EXPECT_EQ(OfKind<SidecarEvent::MessageUpdated>(events).size(), 1);

    // Removing keeps the row, marked as deleted and with an empty body, so the lookup by id still
    // finds it.
    Handle(Envelope(React(QStringLiteral("😢"), SelfAci, 5000, 9500, true), OtherAci));
    changed = Corvanti::Testing::waitFor(store().GetMessageAsync(reply.Id));
    EXPECT_TRUE(changed->IsDeleted);
    EXPECT_TRUE(changed->Body.isEmpty());

    // Drops the events of the removal, so that the next read covers the new reaction alone.
    Events();
    // The deleted row is not brought back to life: a reaction after the removal arrives as a new
    // message with another id.
    Handle(Envelope(React(QStringLiteral("🎉"), SelfAci, 5000, 9600), OtherAci));
    const auto again = OfKind<SidecarEvent::MessageReceived>(Events());
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again[0].Message.Id, reply.Id);
    EXPECT_EQ(again[0].Message.Body, QStringLiteral("🎉"));
}

TEST_F(Reactions, AReceivedReactionWithoutTargetAuthorIsRefused)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("m1"), OtherAci, SelfAci, 100);
    // The sender's chat and timestamp 100 both point at m1, yet an empty author must not act as a
    // wildcard.
    Handle(Envelope(React(QStringLiteral("👍"), QString(), 100), OtherAci));
    EXPECT_TRUE(ReactionsOf(QStringLiteral("m1")).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("reaction missed ts=100 from=") + OtherAci)) << Log().toStdString();
    EXPECT_TRUE(OfKind<SidecarEvent::MessageUpdated>(Events()).isEmpty());
}

TEST_F(Reactions, AStoryReactionLeavesTheReactorsOneWordReplyAlone)
{
    Models::StoryItem story;
    story.AuthorServiceId = SelfAci;
    story.TimestampMs = 5000;
    story.IsOutgoing = true;
    story.ConversationId = SelfAci;
    story.AllowsReplies = true;
    Corvanti::Testing::waitFor(store().UpsertStoryAsync(story));
    // A typed reply to the same story by the same contact. It shares author, chat and story
    // context with a reaction row and differs in its body, so the handler must tell a word from an
    // emoji before it overwrites or deletes anything.
    Models::ChatMessage word;
    word.Id = QStringLiteral("reply-nice");
    word.ConversationId = OtherAci;
    word.SenderServiceId = OtherAci;
    word.Body = QStringLiteral("nice");
    word.SentAtMs = 6000;
    word.Status = Models::MessageStatus::Delivered;
    word.StoryContext = Quelvan::Core::Util::StoryReplyWire::Create(story);
    Corvanti::Testing::waitFor(store().AddMessageAsync(word));

    Handle(Envelope(React(QStringLiteral("😀"), SelfAci, 5000, 9000), OtherAci));
    const auto received = OfKind<SidecarEvent::MessageReceived>(Events());
    // The reaction must arrive as a second message. Had the handler taken "nice" for an earlier
    // reaction, there would be an update and no received message.
    ASSERT_EQ(received.size(), 1) << Log().toStdString();
    EXPECT_NE(received[0].Message.Id, word.Id);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetMessageAsync(word.Id))->Body, QStringLiteral("nice"));

    // Taking the reaction back removes the reaction, not the reply.
    Handle(Envelope(React(QStringLiteral("😀"), SelfAci, 5000, 9500, true), OtherAci));
    const auto kept = Corvanti::Testing::waitFor(store().GetMessageAsync(word.Id));
    EXPECT_FALSE(kept->IsDeleted);
    EXPECT_EQ(kept->Body, QStringLiteral("nice"));
    // The reaction's own row is the one that gets deleted, which proves that the removal did find
    // a target and was not just ignored.
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetMessageAsync(received[0].Message.Id))->IsDeleted);
}

TEST_F(Reactions, AKeycapStoryReactionIsChangedAndTakenBackInItsOwnRow)
{
    Models::StoryItem story;
    story.AuthorServiceId = SelfAci;
    story.TimestampMs = 5000;
    story.IsOutgoing = true;
    story.ConversationId = SelfAci;
    story.AllowsReplies = true;
    Corvanti::Testing::waitFor(store().UpsertStoryAsync(story));

    // "1️⃣" holds a digit, yet it is an emoji: it is the reactor's reaction, not a word.
    Handle(Envelope(React(QString::fromUtf8("1️⃣"), SelfAci, 5000, 9000), OtherAci));
    const auto received = OfKind<SidecarEvent::MessageReceived>(Events());
    ASSERT_EQ(received.size(), 1) << Log().toStdString();
    // The base character of this emoji counts as a letter in Unicode, as that of the keycap counts
    // as a digit. A test for letters or digits would take either for a typed word and store a
    // second row instead of changing the first.
    Handle(Envelope(React(QString::fromUtf8("ℹ️"), SelfAci, 5000, 9100), OtherAci));
    const auto changed = Events();
    EXPECT_TRUE(OfKind<SidecarEvent::MessageReceived>(changed).isEmpty());
    EXPECT_EQ(OfKind<SidecarEvent::MessageUpdated>(changed).size(), 1);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetMessageAsync(received[0].Message.Id))->Body,
              QString::fromUtf8("ℹ️"));

    // For the removal, the stored body "ℹ️" must again be recognised as a reaction, or the row
    // would stay.
    Handle(Envelope(React(QString::fromUtf8("ℹ️"), SelfAci, 5000, 9500, true), OtherAci));
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetMessageAsync(received[0].Message.Id))->IsDeleted);
    // A deleted reaction remains in the store but no longer appears among the replies of the
    // story.
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().ListStoryRepliesAsync(SelfAci, 5000, 50)).isEmpty());
}
