/*
 * Checks how a text is cut into runs of plain text and single emoji. A table of chosen inputs
 * fixes the exact segments, ten thousand random texts check the rules that hold for whatever comes
 * in, and the last test asks the code point predicates directly. Each segment carries its kind and
 * its exact characters, so the segments put together give the input back.
 */
#include "client/ui/rendering/emoji/EmojiSegmenter.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <random>

using namespace Quelvan::Controls::Rendering::Emoji;

namespace {

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

// An expected run of plain text, which may span many characters.
EmojiSegment T(const char16_t *value)
{
    return {EmojiSegmentKind::Text, text(value)};
}

// An expected emoji: one whole cluster with its joiners, selectors and modifiers, so two emoji
// side by side need two of these.
EmojiSegment E(const char16_t *value)
{
    return {EmojiSegmentKind::Emoji, text(value)};
}

// Prints code points in hex, because joiners, selectors and unpaired surrogates cannot be read in
// a failure message: the text run "hi" comes out as "T[68 69 ] ".
std::string describe(const QList<EmojiSegment> &segments)
{
    std::string out;
    for (const EmojiSegment &s : segments) {
        out += s.Kind == EmojiSegmentKind::Emoji ? "E[" : "T[";
        for (char32_t cp : s.Value.toUcs4())
            out += QString::number(quint32(cp), 16).toStdString() + ' ';
        out += "] ";
    }
    return out;
}

} // namespace

TEST(EmojiSegmenterTest, CutsTextIntoRunsAndSingleEmoji)
{
    // Several cases come in pairs that show where the line runs. U+203C is an emoji with its
    // selector and text without it, and there it shares one run with the U+2049 behind it. The
    // nine symbols that stay text do so with or without a selector, and end up in one run, not in
    // nine.
    const struct {
        const char *Name;
        QString Input;
        QList<EmojiSegment> Expected;
    } cases[] = {
        {"empty", QString(), {}},
        {"text and two emoji", text(u"hi😀😀 there"), {T(u"hi"), E(u"😀"), E(u"😀"), T(u" there")}},
        {"family",
         text(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"),
         {E(u"\U0001F468\u200D\U0001F469\u200D\U0001F467")}},
        {"skin tone", text(u"a\U0001F44D\U0001F3FDb"), {T(u"a"), E(u"\U0001F44D\U0001F3FD"), T(u"b")}},
        {"tag flag",
         text(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"),
         {E(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")}},
        {"two flags", text(u"🇨🇳🇺🇸"), {E(u"🇨🇳"), E(u"🇺🇸")}},
        {"lone regional indicator", text(u"x\U0001F1E8"), {T(u"x"), E(u"\U0001F1E8")}},
        {"keycaps", text(u"1\uFE0F\u20E3#\uFE0F\u20E3 1"), {E(u"1\uFE0F\u20E3"), E(u"#\uFE0F\u20E3"), T(u" 1")}},
        {"restored sequences",
         text(u"\U0001F43B\u200D\u2744\uFE0F\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F\U0001F3F3\uFE0F\u200D\U0001F308"
              u"\U0001F3F4\u200D\u2620\uFE0F"),
         {E(u"\U0001F43B\u200D\u2744\uFE0F"), E(u"\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F"),
          E(u"\U0001F3F3\uFE0F\u200D\U0001F308"), E(u"\U0001F3F4\u200D\u2620\uFE0F")}},
        {"double exclamation with selector", text(u"\u203C\uFE0F"), {E(u"\u203C\uFE0F")}},
        {"double exclamation alone", text(u"\u203C\u2049"), {T(u"\u203C\u2049")}},
        {"question exclamation with selector", text(u"\u2049\uFE0F"), {E(u"\u2049\uFE0F")}},
        {"symbols that stay text",
         text(u"\u00A9\uFE0F\u00AE\uFE0F\u2122\uFE0F\u2194\uFE0F\u25B6\uFE0F\u2139\uFE0F\U0001F170\uFE0F\U0001F197"
              u"\U0001F201"),
         {T(u"\u00A9\uFE0F\u00AE\uFE0F\u2122\uFE0F\u2194\uFE0F\u25B6\uFE0F\u2139\uFE0F\U0001F170\uFE0F\U0001F197"
            u"\U0001F201")}},
        {"by their ranges", text(u"\u2318\u2605"), {E(u"\u2318"), E(u"\u2605")}},
        {"joiner alone", text(u"a\u200Db"), {T(u"a\u200Db")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<EmojiSegment> got = EmojiSegmenter::Split(c.Input);
        EXPECT_EQ(got, c.Expected) << describe(got);
    }
}

TEST(EmojiSegmenterTest, RandomTextsJoinBackAndNeverHoldTwoTextRunsInARow)
{
    // Pieces that make clusters of every kind, with unpaired surrogates among them.
    const QList<QString> pieces = {
        text(u"a"),
        text(u" "),
        text(u"中"),
        text(u"\u0301"),
        text(u"\u200D"),
        text(u"\uFE0F"),
        text(u"\uFE0E"),
        text(u"\u20E3"),
        text(u"1"),
        text(u"#"),
        text(u"😀"),
        text(u"\U0001F3FD"),
        text(u"\U0001F1E8"),
        text(u"\U0001F1F3"),
        text(u"\U000E0067"),
        text(u"\U000E007F"),
        text(u"\u2764"),
        text(u"\u203C"),
        text(u"\u00A9"),
        text(u"\r\n"),
        QString(QChar(0xD83D)),
        QString(QChar(0xDE00)),
        QString(QChar(0xDBFF)),
        QString(QChar(0xDC00)),
    };
    // The fixed seed makes a failing round repeatable with the same standard library. Another
    // library may draw other texts, as the standard leaves the algorithm of
    // uniform_int_distribution open.
    std::mt19937 random(94);
    std::uniform_int_distribution<int> length(1, 24);
    // Both ends of the distribution are included, hence the size less one.
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1);
    for (int round = 0; round < 10'000; ++round) {
        QString input;
        for (int n = length(random); n > 0; --n)
            input += pieces[pick(random)];
        // Neighbouring pieces can join into something new: U+1F1E8 before U+1F1F3 makes a flag,
        // and the lone surrogates D83D and DE00 in that order make 😀.
        const QList<EmojiSegment> segments = EmojiSegmenter::Split(input);
        QString joined;
        for (int i = 0; i < segments.size(); ++i) {
            const EmojiSegment &s = segments[i];
            joined += s.Value;
            ASSERT_FALSE(s.Value.isEmpty()) << round;
            if (i > 0) {
                // Emoji may follow one another, but two text runs side by side should have been
                // one.
                ASSERT_FALSE(s.Kind == EmojiSegmentKind::Text && segments[i - 1].Kind == EmojiSegmentKind::Text)
                    << round << describe(segments);
            }
            if (s.Kind == EmojiSegmentKind::Emoji) {
                // Starts at position 0, so the next boundary is the end of the value only when the
                // emoji is a single grapheme cluster.
                QTextBoundaryFinder one(QTextBoundaryFinder::Grapheme, s.Value);
                ASSERT_EQ(one.toNextBoundary(), s.Value.size()) << round << describe(segments);
            }
        }
        // Nothing may be lost, doubled or replaced, not even an unpaired surrogate.
        ASSERT_EQ(joined, input) << round;
    }
}

TEST(EmojiSegmenterTest, CodePointTests)
{
    EXPECT_FALSE(EmojiSegmenter::LooksLikeEmoji(QString()));
    EXPECT_TRUE(EmojiSegmenter::IsEmojiCodepoint(0x3030));
    EXPECT_TRUE(EmojiSegmenter::IsEmojiCodepoint(0x1FAFF));
    EXPECT_FALSE(EmojiSegmenter::IsEmojiCodepoint(0x1F1E6)); // regional indicators are caught apart
    EXPECT_FALSE(EmojiSegmenter::IsEmojiCodepoint(0x1F0D0));
    EXPECT_FALSE(EmojiSegmenter::IsEmojiCodepoint(0x1F2FF));
    int likely = 0;
    // Walks every value up to U+10FFFF, surrogates included, so a symbol added to or dropped from
    // the likely ones changes the count of 11.
    for (char32_t cp = 0; cp < 0x110000; ++cp)
        likely += EmojiSegmenter::IsSymbolLikelyEmoji(cp) ? 1 : 0;
    EXPECT_EQ(likely, 11);
    // An unpaired surrogate reads as U+FFFD.
    EXPECT_EQ(CodePoints(QString(QChar(0xD83D)) + u'a'), (QList<char32_t>{0xFFFD, u'a'}));
}
