// How streamed pieces of an answer become the bubble's text and code sections.
#include "shell/assistant/ChatAnswer.h"

#include <gtest/gtest.h>

using Corvanti::View::AnswerBubble;
using Corvanti::View::AnswerLines;
using Corvanti::View::AnswerSection;
using Kind = Corvanti::View::AnswerSection::Kind;

namespace {

struct Rendered {
    QList<AnswerSection> sections;
    bool codeOpen;
};

// Feeds the pieces in order, then ends the answer.
Rendered render(const QStringList &pieces)
{
    AnswerLines lines;
    AnswerBubble bubble;
    for (const QString &piece : pieces)
        for (const QString &line : lines.Feed(piece))
            bubble.ApplyLine(line);
    for (const QString &line : lines.Finish())
        bubble.ApplyLine(line);
    EXPECT_EQ(lines.Whole(), pieces.join(QString()));
    return {bubble.Sections(), bubble.HasOpenCode()};
}

AnswerSection text(const char *t)
{
    return {Kind::Text, QString(), QString::fromUtf8(t), false};
}

AnswerSection code(const char *label, const char *t, bool lineFeed)
{
    return {Kind::Code, QString::fromUtf8(label), QString::fromUtf8(t), lineFeed};
}

} // namespace

TEST(ChatAnswer, PieceSequencesRenderAsTextAndCodeSections)
{
    const struct {
        const char *name;
        QStringList pieces;
        QList<AnswerSection> sections;
        bool codeOpen;
    } cases[] = {
        {"greeting, labelled fence, code, bare fence",
         {"Hello!\n", "```demo\n", "int x = 1;\n", "```"},
         {text("Hello!"), code("demo", "int x = 1;", true)},
         false},
        {"the same in one piece",
         {"Hello!\n```demo\nint x = 1;\n```"},
         {text("Hello!"), code("demo", "int x = 1;", true)},
         false},
        {"cut inside the fence and the label",
         {"Hi\n``", "`de", "mo\nx\n", "``", "`"},
         {text("Hi"), code("demo", "x", true)},
         false},
        {"a labelled second fence closes without its label",
         {"```demo\n", "a\n", "```other\n", "after\n"},
         {code("demo", "a", false), text("after")},
         false},
        {"lines of a section follow each other directly",
         {"one\ntwo\n", "```\n", "a\nb\n"},
         {text("onetwo"), code("", "ab", true)},
         true},
        {"text after a closed section opens a new one",
         {"```c\nx\n```\n", "tail"},
         {code("c", "x", false), text("tail")},
         false},
    };
    for (const auto &c : cases) {
        const Rendered r = render(c.pieces);
        EXPECT_EQ(r.sections, c.sections) << c.name;
        EXPECT_EQ(r.codeOpen, c.codeOpen) << c.name;
    }
}

TEST(ChatAnswer, BackquotesAndUnfinishedFenceLinesAreHeldUntilTheNextPiece)
{
    AnswerLines lines;
    EXPECT_EQ(lines.Feed(QStringLiteral("Hi\n")), (QStringList{QStringLiteral("Hi"), QString()}));
    // Two backquotes may be the start of a fence.
    EXPECT_TRUE(lines.Feed(QStringLiteral("``")).isEmpty());
    // Once something is held, a piece without a line feed waits too.
    EXPECT_TRUE(lines.Feed(QStringLiteral("`demo")).isEmpty());
    EXPECT_EQ(lines.Feed(QStringLiteral("\n")), (QStringList{QString(), QStringLiteral("```demo"), QString()}));
    // A fence whose line has not ended is held: its label may still be coming.
    EXPECT_TRUE(lines.Feed(QStringLiteral("x\n```py")).isEmpty());
    EXPECT_EQ(lines.Feed(QStringLiteral("thon\n")),
              (QStringList{QStringLiteral("x"), QString(), QStringLiteral("```python"), QString()}));
    // A plain piece without a line feed goes straight through when nothing is held.
    EXPECT_EQ(lines.Feed(QStringLiteral("word")), QStringList{QStringLiteral("word")});
    // So does a piece of exactly three characters ending in backquotes, unless it is a fence.
    EXPECT_EQ(lines.Feed(QStringLiteral("a``")), QStringList{QStringLiteral("a``")});
    // The end applies the held rest, cut into lines like any other text.
    EXPECT_TRUE(lines.Feed(QStringLiteral("\nend``")).isEmpty());
    EXPECT_EQ(lines.Finish(), (QStringList{QString(), QStringLiteral("end``")}));
    EXPECT_TRUE(lines.Finish().isEmpty());
}
