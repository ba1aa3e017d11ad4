/*
 * Checks how polls are created, received, voted on and counted. Sending refuses bad input with a
 * message, while receiving cuts long input to size and refuses only what cannot be a poll. Votes
 * are applied by returning a new poll, and a count per voter decides which vote is the latest. The
 * last test covers the numbers for display and the next selection after a click.
 */
#include "client/core/messages/PollMath.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::PollInfo;
using Quelvan::Core::Models::PollVoteInfo;

namespace {

// Turns the outcome into one comparable string: the error message, or a marker when no exception
// came. Exceptions of another type are not caught and fail the test.
QString sendError(const QString &question, const QStringList &options)
{
    try {
        PollMath::CreateForSend(question, false, options);
    } catch (const Corvanti::ArgumentException &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

QStringList options(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("o%1").arg(i));
    return list;
}

TEST(PollMathTest, CreateForSendValidates)
{
    // Exactly 100 characters pass and 101 do not.
    EXPECT_EQ(sendError(QString(100, u'q'), {"a", "b"}), QStringLiteral("<accepted>"));
    EXPECT_EQ(sendError(QString(101, u'q'), {"a", "b"}), QStringLiteral("问题最多 100 字"));
    EXPECT_EQ(sendError(QStringLiteral("   "), {"a", "b"}), QStringLiteral("请填写投票问题"));
    EXPECT_EQ(sendError(QStringLiteral("q"), options(11)), QStringLiteral("投票需要 2 到 10 个选项"));
    // Blank options are dropped before counting, so this list holds one option and not three.
    EXPECT_EQ(sendError(QStringLiteral("q"), {" a ", "", "  "}), QStringLiteral("投票需要 2 到 10 个选项"));
    EXPECT_EQ(sendError(QStringLiteral("q"), {"a", QString(101, u'x')}), QStringLiteral("每个选项最多 100 字"));
    EXPECT_EQ(sendError(QStringLiteral("q"), options(10)), QStringLiteral("<accepted>"));

    const PollInfo poll = PollMath::CreateForSend(QStringLiteral(" Lunch? "), true, {" a ", "", "b"});
    EXPECT_EQ(poll, (PollInfo{"Lunch?", true, {"a", "b"}, {}, false}));
    // CRLF, LF and a lone CR all end a line; blank lines vanish and the rest is trimmed.
    EXPECT_EQ(PollMath::SplitOptions(QStringLiteral(" a \r\n\r\n b\n \rc")), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(PollMath::SplitOptions(QStringLiteral(" \n ")).isEmpty());
}

TEST(PollMathTest, FromInboundCutsInsteadOfRefusing)
{
    // The inbound question may have 200 characters, twice the limit for sending. Of the 12 options
    // the first 10 are kept, and each option is cut at 100 characters.
    const auto poll = PollMath::FromInbound(QString(250, u'q'), false, options(12));
    ASSERT_TRUE(poll.has_value());
    EXPECT_EQ(poll->Question.size(), 200);
    EXPECT_EQ(poll->Options, options(10));
    const auto longOption = PollMath::FromInbound(QStringLiteral("q"), false, {QString(150, u'x'), " b "});
    ASSERT_TRUE(longOption.has_value());
    EXPECT_EQ(longOption->Options, (QStringList{QString(100, u'x'), "b"}));
    // Cutting cannot help when fewer than two options are left after dropping the blanks.
    EXPECT_FALSE(PollMath::FromInbound(QStringLiteral("q"), false, {"a", " ", ""}).has_value());
    EXPECT_FALSE(PollMath::FromInbound(QStringLiteral("  "), false, {"a", "b"}).has_value());
    EXPECT_EQ(PollMath::FormatPreview(QStringLiteral(" Q ")), QStringLiteral("[投票] Q"));
    EXPECT_EQ(PollMath::FormatPreview(QString()), QStringLiteral("[投票]"));
}

TEST(PollMathTest, VotesKeepTheLatestPerVoter)
{
    PollInfo poll{"q", false, {"a", "b", "c", "d"}, {}, false};
    poll = PollMath::ApplyVote(poll, QStringLiteral(" V1 "), {2, 0}, 3);
    EXPECT_EQ(poll.Votes, (QList<PollVoteInfo>{{"V1", {2}, 3}})); // single choice keeps the first
    // A vote counts only if its number is higher than the stored one: 3 against 3 and 2 against 3
    // change nothing, while 5 replaces the vote. The replacement also takes over the new spelling
    // of the id, "v1" for "V1".
    EXPECT_EQ(PollMath::ApplyVote(poll, QStringLiteral("v1"), {1}, 3), poll);
    EXPECT_EQ(PollMath::ApplyVote(poll, QStringLiteral("v1"), {1}, 2), poll);
    const PollInfo replaced = PollMath::ApplyVote(poll, QStringLiteral("v1"), {1}, 5);
    EXPECT_EQ(replaced.Votes, (QList<PollVoteInfo>{{"v1", {1}, 5}}));
    EXPECT_EQ(PollMath::ApplyVote(poll, QStringLiteral(" "), {1}, 9), poll);

    // Index 7 does not exist among four options, so the vote is stored with no choices. It is kept
    // for its count, but its voter is left out of the voter total.
    const PollInfo out = PollMath::ApplyVote(poll, QStringLiteral("v2"), {7}, 1);
    EXPECT_EQ(out.Votes.last(), (PollVoteInfo{"v2", {}, 1}));
    EXPECT_EQ(PollMath::VoterCount(out), 1);
    EXPECT_EQ(PollMath::Tally(out, 7), 0);

    // The repeated 2, the negative index and 3, one past the end, are dropped; the order of choice
    // stays.
    const PollInfo multi = PollMath::ApplyVote({"q", true, {"a", "b", "c"}, {}, false}, "v", {2, 0, 2, -1, 3}, 1);
    EXPECT_EQ(multi.Votes.first().OptionIndexes, (QList<qint32>{2, 0}));

    const PollInfo ended = PollMath::Terminate(poll);
    EXPECT_TRUE(ended.IsTerminated);
    // After the end the poll comes back unchanged, even for a new voter.
    EXPECT_EQ(PollMath::ApplyVote(ended, QStringLiteral("v3"), {1}, 1), ended);
}

TEST(PollMathTest, ViewNumbers)
{
    const PollInfo poll{"q",
                        true,
                        {"a", "b", "c"},
                        {{"x", {0, 1}, 1}, {"y", {1}, 4}, {"z", {0, 1}, 2}, {"w", {1}, 1}, {"e", {}, 2}},
                        false};
    // x and z chose the first option, and all but e chose the second. The first bar is therefore 2
    // of 4, or 0.5.
    EXPECT_EQ(PollMath::Tally(poll, 0), 2);
    EXPECT_EQ(PollMath::Tally(poll, 1), 4);
    EXPECT_DOUBLE_EQ(PollMath::Bar(poll, 0), 0.5);
    EXPECT_DOUBLE_EQ(PollMath::Bar(poll, 1), 1.0);
    EXPECT_DOUBLE_EQ(PollMath::Bar(poll, 2), 0.0);
    // Without votes the bar is 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(PollMath::Bar({"q", false, {"a", "b"}, {}, false}, 0), 0.0);
    EXPECT_EQ(PollMath::VoterCount(poll), 4);
    // The next number is the voter's own last one plus 1, here 4 + 1, with the id matched
    // regardless of case. Someone who has not voted starts at 1.
    EXPECT_EQ(PollMath::NextVoteCount(poll, QStringLiteral("Y")), 5);
    EXPECT_EQ(PollMath::NextVoteCount(poll, QStringLiteral("nobody")), 1);

    const PollInfo mine{"q", true, {"a", "b", "c", "d"}, {{"me", {1, 3}, 1}}, false};
    // A click toggles one option in a multiple-choice poll, and the result is sorted.
    EXPECT_EQ(PollMath::NextIndexes(mine, "me", 0), (QList<qint32>{0, 1, 3}));
    EXPECT_EQ(PollMath::NextIndexes(mine, "me", 3), (QList<qint32>{1}));
    // An index outside the options gives an empty selection, not the current one.
    EXPECT_EQ(PollMath::NextIndexes(mine, "me", 4), QList<qint32>{});
    const PollInfo single{"q", false, {"a", "b"}, {{"me", {1}, 1}}, false};
    // In a single-choice poll, clicking the chosen option clears it, and clicking another replaces
    // it.
    EXPECT_EQ(PollMath::NextIndexes(single, "ME", 1), QList<qint32>{});
    EXPECT_EQ(PollMath::NextIndexes(single, "me", 0), (QList<qint32>{0}));
    EXPECT_EQ(PollMath::NextIndexes(single, "other", 1), (QList<qint32>{1}));
}

} // namespace
