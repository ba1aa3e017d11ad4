// The story rows' texts and the summaries, quotes and reply links of the replies half.

#include "tests/client/ui/stories/StoriesFixture.h"

#include "client/ui/viewmodels/stories/StoryRows.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using namespace Controls::ViewModels;
using Core::Models::ChatMessage;
using Core::Models::StoryViewer;
using Corvanti::Testing::waitUntil;

// The initial is the first grapheme after leading blanks, in upper case: "  bo" gives "B". A blank
// title gives "?" and a digit stays as it is. The thumbs-up with its skin tone is two code points
// in four UTF-16 units, so taking one QChar or one code point would break it.
TEST(StoryRows, InitialsTakeTheFirstWholeGrapheme)
{
    PinnedTimeAndLocale pinned("UTC", QLocale(QLocale::French, QLocale::France));
    const struct {
        QString title;
        QString initial;
    } cases[] = {
        {QStringLiteral("émile"), QStringLiteral("É")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")}, // decomposed: the mark stays with its letter
        {QStringLiteral("   "), QStringLiteral("?")},
        {QStringLiteral("1abc"), QStringLiteral("1")},
        {QStringLiteral("  bo"), QStringLiteral("B")},
        {QStringLiteral("👍🏽 ok"), QStringLiteral("👍🏽")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoryRowTexts::Initial(c.title), c.initial) << c.title.toStdString();
}

// A reply's text is its title, a full-width colon and the body. The cut counts graphemes rather
// than UTF-16 units, and the ellipsis appears just when something was dropped.
TEST(StoryRows, ReplyTextCutsAtFortyGraphemes)
{
    PinnedTimeAndLocale pinned("UTC", QLocale(QLocale::English, QLocale::UnitedStates));
    const QString forty = QString(40, u'a');
    StoryReplyViewModel reply{QStringLiteral("m1"), QStringLiteral("c1"), QStringLiteral("aci-bo"), QStringLiteral("Bo"),
                              forty + u'b', 0, false};
    // The body is 41 letters here, so the "b" gives way to the ellipsis. With exactly forty, the
    // next check gets the body whole and unmarked.
    EXPECT_EQ(reply.ToString(), QStringLiteral("Bo：") + forty + QStringLiteral("…"));
    reply.Body = forty;
    EXPECT_EQ(reply.ToString(), QStringLiteral("Bo：") + forty);
    // 41 emoji of two units each: cut by graphemes, never inside one.
    QString emoji;
    for (int i = 0; i < 41; ++i)
        emoji += QStringLiteral("😀");
    reply.Body = emoji;
    // Forty emoji of two units each make the 80 units kept out of 82. A limit of forty units would
    // have left twenty emoji.
    EXPECT_EQ(reply.ToString(), QStringLiteral("Bo：") + emoji.left(80) + QStringLiteral("…"));
    // With no title the sender's id takes its place, and with no body the time of sending is shown
    // after a dot instead of the colon.
    reply.Title.clear();
    reply.Body.clear();
    reply.SentAtMs = 1'773'818'700'000; // 07:25 UTC
    EXPECT_EQ(reply.ToString(), QStringLiteral("aci-bo · 7:25 AM"));
}

TEST(StoryRows, ListTimeAndThumbnail)
{
    // The zone decides which calendar day a moment falls on, so the expected texts below hold only
    // under this pin.
    PinnedTimeAndLocale pinned("Asia/Shanghai", QLocale(QLocale::Chinese, QLocale::China));
    const qint64 now = 1'773'818'400'000; // 2026-03-18 15:20 in Shanghai
    // Six and a quarter hours before 15:20 is 09:05 on the same day, so the clock time is shown.
    EXPECT_EQ(StoryRowTexts::ListTime(now - 6 * 3'600'000 - 15 * 60'000, now), QStringLiteral("09:05"));
    // A full day back is 15:20 on 17 March, the previous calendar day, which is shown as a word.
    EXPECT_EQ(StoryRowTexts::ListTime(now - 24 * 3'600'000, now), QStringLiteral("昨天"));
    // Fifteen days back is 3 March, shown as month and day without leading zeros.
    EXPECT_EQ(StoryRowTexts::ListTime(now - 15LL * 24 * 3'600'000, now), QStringLiteral("3/3"));
    // A zero timestamp counts as no time and gives an empty text, not a date in 1970.
    EXPECT_EQ(StoryRowTexts::ListTime(0, now), QString());
    Core::Models::StoryItem own = Story(QStringLiteral("aci-self"), now, {}, true);
    StoryItemViewModel row(own, QStringLiteral("我的动态"), false, std::nullopt, now);
    EXPECT_FALSE(row.CanReply()); // an own story even when replies are allowed
    EXPECT_FALSE(row.HasThumbnail());
}

TEST(StoryReplies, SummariesQuotesAndTheReplyLink)
{
    StoriesFixture f;
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("mine")));
    f.Refresh({Story(QStringLiteral("aci-self"), f.now - 60'000, {}, true)});
    // With nothing loaded the summaries are phrases of their own, not counts of zero.
    EXPECT_EQ(f.vm->StoryViewersSummary(), QStringLiteral("还没有人看过"));
    EXPECT_EQ(f.vm->StoryRepliesSummary(), QStringLiteral("还没有回复"));

    QList<StoryViewer> viewers;
    for (int i = 0; i < 3; ++i)
        viewers << StoryViewer{QStringLiteral("aci-v%1").arg(i), f.now};
    QList<ChatMessage> replies;
    for (int i = 0; i < 12; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("r%1").arg(i);
        m.ConversationId = QStringLiteral("aci-v0");
        m.SenderServiceId = QStringLiteral("aci-v0");
        m.Body = QStringLiteral("nice");
        replies << m;
    }
    // Both answers must be in place before the story is selected, since selecting it leads to the
    // lists being asked for. They arrive later, hence the wait on both sizes.
    f.client->AnswerValue(QStringLiteral("ListStoryViewersAsync"), viewers);
    f.client->AnswerValue(QStringLiteral("ListStoryRepliesAsync"), replies);
    f.Select(0);
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewers().size() == 3 && f.vm->StoryReplies().size() == 12; }));
    EXPECT_EQ(f.vm->StoryViewersSummary(), QStringLiteral("3 人看过"));
    // All twelve replies come from one sender, so the summary counts messages and not people.
    EXPECT_EQ(f.vm->StoryRepliesSummary(), QStringLiteral("12 条回复"));

    // A reply to a story that is gone.
    ChatMessage reply;
    reply.Id = QStringLiteral("q1");
    reply.ConversationId = QStringLiteral("aci-bo");
    reply.Body = QStringLiteral("wow");
    // The list holds just the own story, so this author and timestamp match nothing in it. The
    // quote still exists, with a label saying that the story expired and no thumbnail.
    reply.StoryContext = Core::Models::MessageStoryContext{QStringLiteral("aci-bo"), 1234};
    const auto quote = Corvanti::Testing::waitFor(f.vm->ResolveStoryReplyQuoteAsync(reply));
    ASSERT_TRUE(quote.has_value());
    EXPECT_EQ(quote->Label, QStringLiteral("动态已过期"));
    EXPECT_FALSE(quote->ThumbnailPath.has_value());
    Corvanti::Testing::waitFor(f.vm->OpenStoryFromReplyAsync(reply));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("这条动态已过期或不存在"));
    EXPECT_TRUE(f.vm->IsShowingStoriesTab());

    // A message that answers no story has no quote; one in multi-selection opens nothing.
    ChatMessage plain;
    plain.Id = QStringLiteral("p1");
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->ResolveStoryReplyQuoteAsync(plain)).has_value());
    // The placeholder would be overwritten by any status text, so finding it unchanged shows that
    // the call stopped early. The second argument is the multi-selection flag.
    f.vm->setStatusText(QStringLiteral("-"));
    Corvanti::Testing::waitFor(f.vm->OpenStoryFromReplyAsync(reply, true));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("-"));
}

} // namespace
} // namespace Quelvan::Testing
