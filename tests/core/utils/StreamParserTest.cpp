/*
 * Checks the parser that extracts sections fenced by three backticks from text that arrives in
 * chunks. The parser object keeps its buffer between calls: a section is given out once its
 * closing fence is there, and BufferContent() still holds the full text afterwards. The plain
 * tests drain the generators with all(), while the asynchronous ones feed chunksOf() into
 * ParseAsync and run the coroutine to its end with waitFor.
 */
#include "core/utils/StreamParserUtil.h"

#include "common/Tasks.h"
#include "tests/support/TaskWait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Corvanti;
using namespace Corvanti::Core::Utils;
using namespace std::chrono_literals;

namespace {

// A generator's body runs only while it is iterated, so even a call expected to give nothing has
// to be drained. The sections are copied because a yielded reference does not outlast the next
// step.
QList<StreamSection> all(QCoro::Generator<StreamSection> gen)
{
    QList<StreamSection> out;
    for (auto &s : gen)
        out.append(s);
    return out;
}

// The list is taken by value so that it lives in the coroutine frame; a reference to the caller's
// temporary would dangle after the first suspension. With failAtEnd the error comes only after
// each chunk has been delivered.
QCoro::AsyncGenerator<QString> chunksOf(QStringList chunks, bool failAtEnd = false)
{
    for (const QString &p : chunks) {
        co_await delayAsync(1ms);
        co_yield QString(p);
    }
    if (failAtEnd)
        throw std::runtime_error("stream broke");
}

} // namespace

TEST(StreamParser, FencesSplitAcrossChunksYieldOneSectionOnceComplete)
{
    StreamParserUtil parser;
    // The opening fence is complete only with the second chunk and the closing one only with the
    // third, so the first two calls give nothing.
    EXPECT_TRUE(all(parser.Parse(QStringLiteral("``"))).isEmpty());
    EXPECT_TRUE(all(parser.Parse(QStringLiteral("`[L]C`"))).isEmpty());
    const auto sections = all(parser.Parse(QStringLiteral("``")));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0], (StreamSection{"L", "C"}));
    EXPECT_TRUE(all(parser.Parse(QString())).isEmpty()); // consumed: not produced again
    EXPECT_EQ(parser.BufferContent(), QStringLiteral("```[L]C```"));
}

TEST(StreamParser, SplitInnerCases)
{
    // A closed, non-empty bracket at the start is the label, and a full-width comma, spaces and
    // line breaks after it are dropped. Otherwise the first of several lines becomes the label, as
    // in "[unclosed\nrest". A single line has no label and is kept whole as content.
    struct Case {
        QString section;
        StreamSection expected;
    } cases[] = {
        {"[]xyz", {"", "[]xyz"}},
        {QStringLiteral("[L]，  \nT"), {"L", "T"}},
        {QStringLiteral("[翻译]\r\n你好"), {QStringLiteral("翻译"), QStringLiteral("你好")}},
        {"[L]\tT", {"L", "\tT"}}, // tabs are not stripped after the label
        {"  first line  \n second line ", {"first line", "second line"}},
        {"plain text", {"", "plain text"}},
        {"[unclosed text", {"", "[unclosed text"}},
        {"[unclosed\nrest", {"[unclosed", "rest"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamParserUtil::SplitInner(c.section), c.expected) << c.section.toStdString();
}

TEST(StreamParser, SeveralSectionsTextBetweenDroppedTrailingTextKept)
{
    StreamParserUtil parser;
    const auto sections =
        all(parser.Parse(QStringLiteral("intro ```[A]one``` between ```two lines\nsecond``` tail ```[C]")));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0], (StreamSection{"A", "one"}));
    EXPECT_EQ(sections[1], (StreamSection{"two lines", "second"}));
    // The open section completes with a later chunk.
    const auto later = all(parser.Parse(QStringLiteral("three```")));
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0], (StreamSection{"C", "three"}));
}

TEST(StreamParser, ASectionStaysUntilItsConsumerMovesPastIt)
{
    StreamParserUtil parser;
    {
        // The six backticks in the middle close section A and open section B. Leaving this block
        // destroys the generator while it is still suspended at A.
        auto gen = parser.Parse(QStringLiteral("```[A]x``````[B]y```"));
        auto it = gen.begin();
        ASSERT_NE(it, gen.end());
        EXPECT_EQ((*it).Label, "A");
        // the consumer stops here
    }
    // Rescans the buffer without adding text. A comes back because a section counts as consumed
    // only when the consumer asks for the next one.
    const auto again = all(parser.ProcessBuffer());
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0].Label, "A");
    EXPECT_EQ(again[1].Label, "B");
}

TEST(StreamParser, ToCharStreamPlaysAtTypingPace)
{
    auto collect = []() -> QCoro::Task<QStringList> {
        QStringList chars;
        QCORO_FOREACH(const QString &c, StreamParserUtil::ToCharStream(QStringLiteral("abc")))
        chars.append(c);
        co_return chars;
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Testing::waitFor(collect()), (QStringList{"a", "b", "c"}));
    // Three characters at 10 ms or more each. There is no upper limit because timers may fire
    // late.
    EXPECT_GE(clock.elapsed(), 30);

    auto emoji = []() -> QCoro::Task<QStringList> {
        QStringList chars;
        // The emoji takes two QChars, which must arrive together as one string and not as two
        // halves.
        QCORO_FOREACH(const QString &c, StreamParserUtil::ToCharStream(QStringLiteral("好😀")))
        chars.append(c);
        co_return chars;
    };
    EXPECT_EQ(Testing::waitFor(emoji()), (QStringList{QStringLiteral("好"), QStringLiteral("😀")}));
}

TEST(StreamParser, ParseAsyncYieldsLabelsWithCharStreamsAndPassesErrorsOn)
{
    StreamParserUtil parser;
    // The captured reference lives in the lambda object, not in the coroutine frame, so the lambda
    // is kept in a variable that outlives the wait.
    auto run = [&parser]() -> QCoro::Task<QStringList> {
        QStringList out;
        // Joined, the chunks read "```[A]hi``` ```[B]ok```". The empty chunk must not end the
        // stream, and the text of A is itself split between two chunks.
        QCORO_FOREACH(StreamCharSection & section, parser.ParseAsync(chunksOf({"```[A]h", "", "i``` ```[B]", "ok```"})))
        {
            QString text;
            QCORO_FOREACH(const QString &c, section.Content)
            text += c;
            out.append(section.Label + "=" + text);
        }
        co_return out;
    };
    EXPECT_EQ(Testing::waitFor(run()), (QStringList{"A=hi", "B=ok"}));
    EXPECT_EQ(parser.BufferContent(), QStringLiteral("```[A]hi``` ```[B]ok```"));

    StreamParserUtil failing;
    // The section is complete before the source fails, so the error has to travel through
    // ParseAsync, the loop and the task until waitFor throws it again.
    auto broken = [&failing]() -> QCoro::Task<int> {
        int n = 0;
        QCORO_FOREACH(StreamCharSection & section, failing.ParseAsync(chunksOf({"```x```"}, true)))
        {
            Q_UNUSED(section);
            ++n;
        }
        co_return n;
    };
    EXPECT_THROW(Testing::waitFor(broken()), std::runtime_error);
}
