// The message commands between two facades: each kind of message A sends reaches B and changes
// B's store as it changed A's, and B's first reply answers the message request A's first message
// opened.

#include "tests/client/endtoend/TwoFacades.h"

#include <QDateTime>

using Quelvan::Core::Models::ChatMessage;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class MessageCommandsBetweenTwoClients : public TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(QStringLiteral("+15550000041"), QStringLiteral("+15550000042"));
        Connect();
    }
    // B's copy of A's message sent at `sentAt`.
    std::optional<ChatMessage> OnB(qint64 sentAt)
    {
        for (const auto &m : Testing::waitFor(b->store->GetMessagesAsync(aciA, 100)))
            if (m.SentAtMs == sentAt && !m.IsOutgoing)
                return m;
        return std::nullopt;
    }
    bool Until(const std::function<bool()> &condition) { return service.WaitFor(condition, std::chrono::seconds(20)); }
};

} // namespace

TEST_F(MessageCommandsBetweenTwoClients, EveryKindOfMessageChangesBothStoresAlike)
{
    auto &A = *a->client;
    auto &B = *b->client;
    const ChatMessage first = Testing::waitFor(A.SendTextMessageAsync(aciB, aciB, QStringLiteral("hello B")));
    // B stores the message before its conversation: the receipt has ended once both are there.
    ASSERT_TRUE(Until([&] {
        return OnB(first.SentAtMs).has_value() && Testing::waitFor(b->store->GetConversationAsync(aciA)).has_value();
    }));
    EXPECT_TRUE(Testing::waitFor(b->store->GetConversationAsync(aciA))->IsMessageRequest);
    EXPECT_FALSE(Testing::waitFor(b->store->GetContactAsync(aciA)));

    // B's reply accepts the request and keeps A as a contact.
    const ChatMessage reply = Testing::waitFor(B.SendTextMessageAsync(aciA, aciA, QStringLiteral("hi A")));
    EXPECT_FALSE(Testing::waitFor(b->store->GetConversationAsync(aciA))->IsMessageRequest);
    EXPECT_TRUE(Testing::waitFor(b->store->GetContactAsync(aciA)));
    std::optional<ChatMessage> replyOnA;
    ASSERT_TRUE(Until([&] {
        for (const auto &m : Testing::waitFor(a->store->GetMessagesAsync(aciB, 100)))
            if (m.SentAtMs == reply.SentAtMs && !m.IsOutgoing)
                replyOnA = m;
        return replyOnA.has_value();
    }));

    // A quoted text with a bold word and a link.
    const QList<Quelvan::Core::Models::MessageTextStyle> bold{
        {0, 3, Quelvan::Core::Models::MessageTextStyleKind::Bold}};
    const ChatMessage text = Testing::waitFor(
        A.SendTextMessageAsync(aciB, aciB, QStringLiteral("see https://example.invalid/page"), {}, replyOnA->Id, bold));
    ASSERT_TRUE(Until([&] { return OnB(text.SentAtMs).has_value(); }));
    const ChatMessage textOnB = *OnB(text.SentAtMs);
    EXPECT_EQ(textOnB.Body, text.Body);
    EXPECT_EQ(textOnB.TextStyles, text.TextStyles);
    ASSERT_TRUE(textOnB.Quote);
    EXPECT_EQ(textOnB.Quote->SentAtMs, reply.SentAtMs);
    EXPECT_EQ(text.Quote->SentAtMs, reply.SentAtMs);

    // Its edit.
    Testing::waitFor(A.EditMessageAsync(aciB, text.Id, QStringLiteral("see https://example.invalid/other")));
    ASSERT_TRUE(Until([&] { return OnB(text.SentAtMs)->Body == QStringLiteral("see https://example.invalid/other"); }));
    EXPECT_TRUE(OnB(text.SentAtMs)->EditedAtMs);
    EXPECT_EQ(Testing::waitFor(a->store->GetMessageAsync(text.Id))->Body, OnB(text.SentAtMs)->Body);

    // A reaction to B's reply.
    Testing::waitFor(A.SendReactionAsync(aciB, replyOnA->Id, QStringLiteral("👍")));
    ASSERT_TRUE(Until([&] { return !Testing::waitFor(b->store->GetMessageAsync(reply.Id))->Reactions.isEmpty(); }));
    const auto reacted = Testing::waitFor(b->store->GetMessageAsync(reply.Id))->Reactions;
    EXPECT_EQ(reacted.first().Emoji, QStringLiteral("👍"));
    EXPECT_EQ(reacted.first().AuthorServiceId.toLower(), aciA.toLower());
    EXPECT_EQ(Testing::waitFor(a->store->GetMessageAsync(replyOnA->Id))->Reactions.size(), 1);

    // A poll, a vote and its end.
    const ChatMessage poll = Testing::waitFor(A.SendPollCreateAsync(
        aciB, aciB, QStringLiteral("Lunch?"), {QStringLiteral("Pizza"), QStringLiteral("Soup")}, false));
    ASSERT_TRUE(Until([&] { return OnB(poll.SentAtMs) && OnB(poll.SentAtMs)->Poll; }));
    Testing::waitFor(A.SendPollVoteAsync(aciB, poll.Id, {1}));
    ASSERT_TRUE(Until([&] { return !OnB(poll.SentAtMs)->Poll->Votes.isEmpty(); }));
    EXPECT_EQ(OnB(poll.SentAtMs)->Poll->Votes, Testing::waitFor(a->store->GetMessageAsync(poll.Id))->Poll->Votes);
    Testing::waitFor(A.SendPollTerminateAsync(aciB, poll.Id));
    ASSERT_TRUE(Until([&] { return OnB(poll.SentAtMs)->Poll->IsTerminated; }));
    EXPECT_TRUE(Testing::waitFor(a->store->GetMessageAsync(poll.Id))->Poll->IsTerminated);

    // A contact card.
    Testing::waitFor(A.UpsertContactAsync({QStringLiteral("cccccccc-0000-4000-8000-000000000003"),
                                           QStringLiteral("+4917012345"), QStringLiteral("Carol Jones"), std::nullopt}));
    const ChatMessage card =
        Testing::waitFor(A.SendContactMessageAsync(aciB, aciB, QStringLiteral("cccccccc-0000-4000-8000-000000000003")));
    ASSERT_TRUE(Until([&] { return OnB(card.SentAtMs) && OnB(card.SentAtMs)->SharedContact; }));
    EXPECT_EQ(OnB(card.SentAtMs)->SharedContact->DisplayName, card.SharedContact->DisplayName);
    EXPECT_EQ(OnB(card.SentAtMs)->SharedContact->Number, QStringLiteral("+4917012345"));

    // The edited text, deleted for everyone.
    Testing::waitFor(A.DeleteMessageAsync(aciB, text.Id));
    ASSERT_TRUE(Until([&] { return OnB(text.SentAtMs)->IsDeleted; }));
    EXPECT_TRUE(Testing::waitFor(a->store->GetMessageAsync(text.Id))->IsDeleted);
}
