/*
 * Covers the text side of searching: finding and stepping through hits, cutting a snippet around
 * one, filtering contacts, members and conversations, and preparing a full-text query. The helpers
 * are called directly with literal values and share no state. Queries are trimmed and, where
 * letters are compared, case is ignored. What a blank query means differs: the Matches filters
 * shown with one let everything through, while the highlighter, Contains and MatchesUsername find
 * nothing.
 */
#include "client/core/text/SearchMatching.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Range = ChatSearchHighlight::Range;
using K = Quelvan::Core::Models::MessageTextStyleKind;

namespace {

TEST(ChatSearchHighlightTest, FindRanges)
{
    // The number of ranges is capped at 64, however many hits the text holds.
    EXPECT_EQ(ChatSearchHighlight::FindRanges(QString(100, u'a'), QStringLiteral("a")).size(), 64);
    // The search resumes after each hit, so ranges do not overlap: hits at 0 and 2, with the fifth
    // "a" left over.
    EXPECT_EQ(ChatSearchHighlight::FindRanges(QStringLiteral("aaaaa"), QStringLiteral("aa")),
              (QList<Range>{{0, 2}, {2, 2}}));
    EXPECT_EQ(ChatSearchHighlight::FindRanges(QStringLiteral("Hello hello"), QStringLiteral(" HELLO ")),
              (QList<Range>{{0, 5}, {6, 5}}));
    EXPECT_TRUE(ChatSearchHighlight::FindRanges(QString(), QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(ChatSearchHighlight::FindRanges(QStringLiteral("abc"), QStringLiteral("  ")).isEmpty());
    const QList<Range> ranges{{2, 3}};
    // A range is start and length with the end excluded, so {2, 3} covers 2, 3 and 4.
    EXPECT_FALSE(ChatSearchHighlight::Covers(ranges, 1));
    EXPECT_TRUE(ChatSearchHighlight::Covers(ranges, 4));
    EXPECT_FALSE(ChatSearchHighlight::Covers(ranges, 5));
}

TEST(ChatSearchNavTest, StepsAndLabel)
{
    EXPECT_EQ(ChatSearchNav::NextIndex(-1, 4, false), 3);
    // An index outside the list lands on the last hit; plain wrapping, (7 + 1) % 4, would give 0
    // here.
    EXPECT_EQ(ChatSearchNav::NextIndex(7, 4, true), 3);
    EXPECT_EQ(ChatSearchNav::NextIndex(3, 4, true), 0);
    EXPECT_EQ(ChatSearchNav::NextIndex(0, 4, false), 3);
    EXPECT_EQ(ChatSearchNav::NextIndex(1, 4, false), 0);
    // With no hits there is no valid index, so callers must be ready for -1.
    EXPECT_EQ(ChatSearchNav::NextIndex(0, 0, true), -1);
    // The first number is printed as given; nothing is added to turn a zero-based index into a
    // position.
    EXPECT_EQ(ChatSearchNav::FormatLabel(0, 5), QStringLiteral("0 / 5"));
    EXPECT_EQ(ChatSearchNav::FormatLabel(2, 5), QStringLiteral("2 / 5"));
    EXPECT_EQ(ChatSearchNav::FormatLabel(2, 0), QStringLiteral("0"));
}

TEST(SearchSnippetTest, MaskAndSnippet)
{
    // Touching spoilers merge into one mask. A mask is three bullets whatever it hides, four
    // characters here and one or two in the next check, so it does not give away the length.
    EXPECT_EQ(SearchSnippet::MaskSpoilers(QStringLiteral("abcdefgh"), {{1, 2, K::Spoiler}, {3, 2, K::Spoiler}}),
              QStringLiteral("a•••fgh"));
    EXPECT_EQ(SearchSnippet::MaskSpoilers(QStringLiteral("abcdef"), {{4, 50, K::Spoiler}, {0, 1, K::Spoiler}}),
              QStringLiteral("•••bcd•••"));
    EXPECT_EQ(SearchSnippet::MaskSpoilers(QStringLiteral("abc"), {{0, 3, K::Bold}, {1, 0, K::Spoiler}}),
              QStringLiteral("abc"));
    EXPECT_EQ(SearchSnippet::MaskSpoilers(QString(), {{0, 1, K::Spoiler}}), QString(""));

    const QString hundred = QString(100, u'x');
    // Without a hit the snippet is the first 88 units, and the ellipsis appears only if something
    // was cut off.
    EXPECT_EQ(SearchSnippet::Format(hundred, QStringLiteral("nope"), {}), QString(88, u'x') + QStringLiteral("…"));
    EXPECT_EQ(SearchSnippet::Format(QString(88, u'x'), QStringLiteral("nope"), {}), QString(88, u'x'));

    QString text = QString(200, u'x');
    text.replace(10, 3, QStringLiteral("HIT"));
    // The window keeps 36 units on each side of the hit. Here the left side stops at the start of
    // the text, so the end is 10 + 3 + 36 = 49.
    EXPECT_EQ(SearchSnippet::Format(text, QStringLiteral("hit"), {}), text.left(49) + QStringLiteral("…"));
    text = QString(200, u'x');
    text.replace(100, 3, QStringLiteral("HIT"));
    // With room on both sides the window starts at 100 - 36 = 64 and is 36 + 3 + 36 = 75 long.
    EXPECT_EQ(SearchSnippet::Format(text, QStringLiteral("hit"), {}),
              QStringLiteral("…") + text.mid(64, 75) + QStringLiteral("…"));
    // Spoiler offsets refer to the raw text, so masking has to come before trimming. If the
    // leading space went first, offset 6 would point at the "e" and the "s" of "secret" would
    // show.
    EXPECT_EQ(SearchSnippet::Format(QStringLiteral(" a\r\nb secret "), QStringLiteral("b"), {{6, 6, K::Spoiler}}),
              QStringLiteral("a  b •••"));
    // A cut never splits a character outside the BMP.
    const QString emoji = QString(87, u'x') + QStringLiteral("\U0001F600") + QString(20, u'y');
    // The emoji fills units 87 and 88, so a cut at 88 would keep half of its surrogate pair; the
    // cut moves back to 87.
    EXPECT_EQ(SearchSnippet::Format(emoji, QStringLiteral("z"), {}), QString(87, u'x') + QStringLiteral("…"));
}

TEST(SearchFiltersTest, ContactsMembersAndPicker)
{
    EXPECT_TRUE(ContactSearch::Matches(QStringLiteral(" "), {}, {}, {}, {}));
    EXPECT_TRUE(ContactSearch::Matches(QStringLiteral(" ANN "), QStringLiteral("Joanne"), {}, {}, {}));
    EXPECT_TRUE(ContactSearch::Matches(QStringLiteral("555"), {}, QStringLiteral("+1555"), {}, {}));
    EXPECT_TRUE(ContactSearch::Matches(QStringLiteral("@bo"), QStringLiteral("X"), {}, {}, QStringLiteral("Bob.12")));
    EXPECT_TRUE(ContactSearch::Matches(QStringLiteral("bob.1"), QStringLiteral("X"), {}, {}, QStringLiteral("Bob.12")));
    // Leading "@" signs are dropped, and the rest may match anywhere in the username, not only at
    // its start.
    EXPECT_TRUE(
        ContactSearch::Matches(QStringLiteral("@@b.12"), QStringLiteral("X"), {}, {}, QStringLiteral("bob.12")));
    // The letters fit, yet "bo.12" is refused where "Bob.12" passed, so containing the query is
    // not enough for a username. A plain "bob" is refused in the same way below.
    EXPECT_FALSE(ContactSearch::Matches(QStringLiteral("@bo"), QStringLiteral("X"), {}, {}, QStringLiteral("bo.12")));
    EXPECT_FALSE(ContactSearch::Contains(QStringLiteral("  "), QStringLiteral(" ")));
    EXPECT_TRUE(ContactSearch::Contains(QStringLiteral("Ann"), QStringLiteral("NN")));

    // The fifth argument makes this word match a member whose texts do not contain it.
    EXPECT_TRUE(GroupMemberSearch::Matches(QStringLiteral("管理"), QStringLiteral("X"), {}, {}, true, {}));
    EXPECT_FALSE(GroupMemberSearch::Matches(QStringLiteral("管理"), QStringLiteral("X"), {}, {}, false, {}));
    EXPECT_TRUE(GroupMemberSearch::Matches(QStringLiteral("chef"), QStringLiteral("X"), {}, QStringLiteral("Head Chef"),
                                           false, {}));
    EXPECT_TRUE(GroupMemberSearch::MatchesUsername(QStringLiteral("bob"), QStringLiteral("@BOB")) == false);
    EXPECT_TRUE(GroupMemberSearch::MatchesUsername(QStringLiteral("bob.12"), QStringLiteral("@BOB")));
    EXPECT_FALSE(GroupMemberSearch::MatchesUsername(QStringLiteral("bob.12"), QStringLiteral(" ")));

    EXPECT_TRUE(ConversationPickSearch::Matches(QStringLiteral(""), QStringLiteral("T"), {}, {}, true));
    EXPECT_TRUE(ConversationPickSearch::Matches(QStringLiteral("tea"), QStringLiteral("Team"), {}, {}, true));
    // With the last argument true the username is not searched; the same query finds it when the
    // flag is false.
    EXPECT_FALSE(ConversationPickSearch::Matches(QStringLiteral("bob"), QStringLiteral("Team"), {},
                                                 QStringLiteral("bob.12"), true));
    EXPECT_TRUE(ConversationPickSearch::Matches(QStringLiteral("bob"), QStringLiteral("X"), {},
                                                QStringLiteral("bob.12"), false));
}

TEST(MessageFtsQueryTest, MinimumAndQuoting)
{
    EXPECT_FALSE(MessageFtsQuery::CanUseFts(QStringLiteral("ab")));
    EXPECT_FALSE(MessageFtsQuery::CanUseFts(QStringLiteral("   ")));
    // Length counts after trimming: four units here, but only two characters.
    EXPECT_FALSE(MessageFtsQuery::CanUseFts(QStringLiteral(" ab ")));
    EXPECT_TRUE(MessageFtsQuery::CanUseFts(QStringLiteral("abc")));
    EXPECT_TRUE(MessageFtsQuery::CanUseFts(QStringLiteral("你好吗")));
    // Two characters outside the BMP are four UTF-16 units but still only two characters.
    EXPECT_FALSE(MessageFtsQuery::CanUseFts(QStringLiteral("\U0001F600\U0001F601")));
    // An inner quote is removed, not doubled. In the next check OR and * stay inside the quotes,
    // where they are text to find and not operators.
    EXPECT_EQ(MessageFtsQuery::Quote(QStringLiteral(" a\"b c ")), QStringLiteral("\"ab c\""));
    EXPECT_EQ(MessageFtsQuery::Quote(QStringLiteral("x OR y*")), QStringLiteral("\"x OR y*\""));
}

} // namespace
