// Received poll votes and poll endings.

#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;

namespace {

const QString Stranger = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// Removing the four dashes turns the 36 characters into 32 hex digits, hence 16 bytes.
QByteArray AciBytes(const QString &aci)
{
    return QByteArray::fromHex(aci.toLatin1().replace('-', ""));
}

class PollTraffic : public ReceiveTest {
protected:
    // The author decides the direction: a poll by SelfAci is outgoing, any other is a received
    // one. Author and sentAt are what votes and endings refer to, and option index 0 is "yes", 1
    // is "no".
    void StorePoll(const QString &id, const QString &conversationId, const QString &author, qint64 sentAt)
    {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversationId;
        message.SenderServiceId = author;
        message.SentAtMs = sentAt;
        message.IsOutgoing = author == SelfAci;
        message.Status = Models::MessageStatus::Delivered;
        Models::PollInfo poll;
        poll.Question = QStringLiteral("Lunch?");
        poll.Options = {QStringLiteral("yes"), QStringLiteral("no")};
        message.Poll = poll;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    // Without a count the field stays unset, which the wire format keeps apart from an explicit 0.
    static rovoziservice::Content Vote(const QString &pollAuthor, quint64 target, QList<quint32> indexes,
                                       std::optional<quint32> count)
    {
        rovoziservice::Content content;
        auto *vote = content.mutable_datamessage()->mutable_pollvote();
        vote->set_targetauthoracibinary(AciBytes(pollAuthor).toStdString());
        vote->set_targetsenttimestamp(target);
        for (quint32 index : indexes)
            vote->add_optionindexes(index);
        if (count)
            vote->set_votecount(*count);
        return content;
    }
    static rovoziservice::Content End(quint64 target)
    {
        rovoziservice::Content content;
        content.mutable_datamessage()->mutable_pollterminate()->set_targetsenttimestamp(target);
        return content;
    }
    // Dereferences both the message and its poll without a check, so the id must come from
    // StorePoll.
    Models::PollInfo PollOf(const QString &id)
    {
        return *Corvanti::Testing::waitFor(store().GetMessageAsync(id))->Poll;
    }
};

} // namespace

TEST_F(PollTraffic, AVoteWithoutCountCountsAsZeroAndANewerOneReplacesIt)
{
    // The account's own poll lies in the chat with OtherAci, which makes that contact an allowed
    // voter.
    StorePoll(QStringLiteral("p1"), OtherAci, SelfAci, 100);
    Handle(Envelope(Vote(SelfAci, 100, {1}, std::nullopt), OtherAci));
    auto poll = PollOf(QStringLiteral("p1"));
    ASSERT_EQ(poll.Votes.size(), 1) << Log().toStdString();
    EXPECT_EQ(poll.Votes[0].AuthorServiceId, OtherAci);
    EXPECT_EQ(poll.Votes[0].OptionIndexes, QList<qint32>{1});
    EXPECT_EQ(poll.Votes[0].VoteCount, 0);
    // The missing count was stored as 0, so count 1 is the newer vote. It replaces the choice {1}
    // by {0}; the list stays at one entry because a voter has one vote per poll.
    Handle(Envelope(Vote(SelfAci, 100, {0}, 1), OtherAci));
    poll = PollOf(QStringLiteral("p1"));
    ASSERT_EQ(poll.Votes.size(), 1);
    EXPECT_EQ(poll.Votes[0].OptionIndexes, QList<qint32>{0});
    EXPECT_EQ(OfKind<SidecarEvent::MessageUpdated>(Events()).size(), 2);
}

TEST_F(PollTraffic, AVoteFromOutsideThePollsChatIsNotCounted)
{
    StorePoll(QStringLiteral("p1"), OtherAci, OtherAci, 100);
    // Author and timestamp both match the stored poll. The vote fails on the sender alone, who has
    // no part in the chat with OtherAci.
    Handle(Envelope(Vote(OtherAci, 100, {0}, 1), Stranger));
    EXPECT_TRUE(PollOf(QStringLiteral("p1")).Votes.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("poll-vote missed ts=100 from=") + Stranger)) << Log().toStdString();
}

TEST_F(PollTraffic, OnlyThePollsAuthorEndsItAndAnEndedPollTakesNoVotes)
{
    // The poll belongs to OtherAci. The first ending below is handed straight to the handler with
    // SelfAci as sender and must miss; the second comes from the author and takes effect.
    StorePoll(QStringLiteral("p1"), OtherAci, OtherAci, 100);
    // The account itself did not send this poll.
    instance->OnInstance(
        [&] { return handler().HandlePollTerminateAsync(OtherAci, End(100).datamessage().pollterminate(), SelfAci); });
    EXPECT_FALSE(PollOf(QStringLiteral("p1")).IsTerminated);
    EXPECT_TRUE(Log().contains(QStringLiteral("poll-terminate missed ts=100 conv=") + OtherAci));
    EXPECT_TRUE(OfKind<SidecarEvent::MessageUpdated>(Events()).isEmpty());

    Handle(Envelope(End(100), OtherAci));
    EXPECT_TRUE(PollOf(QStringLiteral("p1")).IsTerminated);
    // Discards the update raised by the ending, so that the count at the end covers the late vote
    // alone.
    Events();
    Handle(Envelope(Vote(OtherAci, 100, {0}, 1), OtherAci));
    EXPECT_TRUE(PollOf(QStringLiteral("p1")).Votes.isEmpty());
    // Written unchanged, and still announced.
    EXPECT_EQ(OfKind<SidecarEvent::MessageUpdated>(Events()).size(), 1);
}

TEST_F(PollTraffic, AReceivedVoteWithoutPollAuthorIsRefused)
{
    StoreConversation(OtherAci, false);
    StorePoll(QStringLiteral("p1"), OtherAci, SelfAci, 100);
    auto content = Vote(SelfAci, 100, {0}, 1);
    // The vote would otherwise match p1 in chat, author and timestamp. With the author cleared,
    // the handler must not fall back to the timestamp alone.
    content.mutable_datamessage()->mutable_pollvote()->clear_targetauthoracibinary();
    Handle(Envelope(content, OtherAci));
    EXPECT_TRUE(PollOf(QStringLiteral("p1")).Votes.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("poll-vote missed ts=100 from=") + OtherAci)) << Log().toStdString();
}
