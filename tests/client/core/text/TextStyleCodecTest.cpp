/*
 * Checks the arithmetic that keeps style ranges on the right characters while text is edited,
 * trimmed, or converted between typed, wire and display forms. Styles are start, length and kind,
 * in UTF-16 units. Merge sets the normal form, which toggling also returns: empty ranges dropped,
 * touching or overlapping ones of a kind joined, sorted by kind and then by start. Remapping
 * relies on the index maps of MentionCodec, so the last test runs a styled mention through both
 * conversions.
 */
#include "client/core/text/TextStyleCodec.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::MessageMention;
using Quelvan::Core::Models::MessageTextStyle;
using K = Quelvan::Core::Models::MessageTextStyleKind;
using TextStyleCodec::Styles;

namespace {

// Writes each range as kind[start,end) so that a failed comparison is readable. Order matters: the
// same ranges in another order give a different string.
std::string show(const Styles &styles)
{
    std::string out;
    for (const MessageTextStyle &s : styles)
        out += std::to_string(int(s.Kind)) + "[" + std::to_string(s.Start) + "," + std::to_string(s.Start + s.Length) +
               ") ";
    return out;
}

// The preprocessor does not treat braces as grouping, so an expected list that contains commas
// needs parentheses around it, as in (Styles{...}).
#define EXPECT_STYLES(actual, expected) EXPECT_EQ(show(actual), show(expected))

TEST(TextStyleCodecTest, MergeNormalises)
{
    // In the last case 2147483600 + 1000 exceeds the int range. The end is held at 2147483647,
    // which leaves a length of 47; a wrapped end would be negative and lose the range.
    struct Case {
        const char *name;
        Styles input, expected;
    } cases[] = {
        {"touching join", {{0, 3, K::Bold}, {3, 2, K::Bold}}, {{0, 5, K::Bold}}},
        {"kinds stay apart, bold first", {{1, 3, K::Italic}, {0, 3, K::Bold}}, {{0, 3, K::Bold}, {1, 3, K::Italic}}},
        {"overlap and containment",
         {{5, 2, K::Spoiler}, {0, 10, K::Spoiler}, {8, 5, K::Spoiler}},
         {{0, 13, K::Spoiler}}},
        {"gap kept", {{4, 2, K::Bold}, {0, 3, K::Bold}}, {{0, 3, K::Bold}, {4, 2, K::Bold}}},
        {"empty and negative dropped", {{0, 0, K::Bold}, {-1, 4, K::Bold}, {2, -1, K::Bold}}, {}},
        {"huge end does not wrap",
         {{2147483600, 1000, K::Bold}, {0, 1, K::Bold}},
         {{0, 1, K::Bold}, {2147483600, 47, K::Bold}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STYLES(TextStyleCodec::Merge(c.input), c.expected);
        EXPECT_STYLES(TextStyleCodec::Normalize(c.input), c.expected);
    }
}

TEST(TextStyleCodecTest, ToggleRemovesOrApplies)
{
    const Styles bold10{{0, 10, K::Bold}};
    // The span 2 to 5 is bold throughout, so it is cut out and leaves 0 to 2 and 5 to 10. Toggling
    // it again fills the gap, and merging restores the single range.
    const Styles split = TextStyleCodec::Toggle(bold10, 2, 3, K::Bold);
    EXPECT_STYLES(split, (Styles{{0, 2, K::Bold}, {5, 5, K::Bold}}));
    EXPECT_STYLES(TextStyleCodec::Toggle(split, 2, 3, K::Bold), bold10);

    // Partly covered: applied, not removed.
    EXPECT_STYLES(TextStyleCodec::Toggle({{0, 3, K::Bold}}, 2, 3, K::Bold), (Styles{{0, 5, K::Bold}}));
    // Other kinds are untouched; removal keeps the parts outside the span of every range of the kind.
    EXPECT_STYLES(TextStyleCodec::Toggle({{0, 10, K::Bold}, {1, 2, K::Italic}, {8, 4, K::Bold}}, 0, 9, K::Bold),
                  (Styles{{9, 3, K::Bold}, {1, 2, K::Italic}}));
    EXPECT_STYLES(TextStyleCodec::Toggle(bold10, 0, 10, K::Bold), Styles{});
    // The result is ordered by kind before position: italic at 3 comes ahead of monospace at 0.
    EXPECT_STYLES(TextStyleCodec::Toggle({{3, 1, K::Italic}}, 0, 2, K::Monospace),
                  (Styles{{3, 1, K::Italic}, {0, 2, K::Monospace}}));
    // A span of no length or a negative start changes nothing but normalising.
    EXPECT_STYLES(TextStyleCodec::Toggle({{3, 2, K::Bold}, {0, 3, K::Bold}}, 1, 0, K::Bold), (Styles{{0, 5, K::Bold}}));
    EXPECT_STYLES(TextStyleCodec::Toggle(bold10, -1, 3, K::Bold), bold10);
}

TEST(TextStyleCodecTest, EditsMoveRanges)
{
    const QString text = QStringLiteral("hello world");
    const Styles bold{{0, 5, K::Bold}};
    struct Case {
        const char *name;
        QString newText;
        Styles expected;
    } cases[] = {
        {"typing right after the word", QStringLiteral("hellox world"), bold},
        {"typing the same letter after it", QStringLiteral("helloo world"), bold},
        {"typing inside", QStringLiteral("helXlo world"), {{0, 6, K::Bold}}},
        {"typing before", QStringLiteral("Xhello world"), {{1, 5, K::Bold}}},
        {"deleting the whole span", QStringLiteral(" world"), {}},
        {"deleting part", QStringLiteral("heo world"), {{0, 3, K::Bold}}},
        {"replacing across the end", QStringLiteral("helXYorld"), {{0, 3, K::Bold}}},
        {"unchanged", text, bold},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STYLES(TextStyleCodec::AdjustForEdit(bold, text, c.newText), c.expected);
    }
    EXPECT_STYLES(TextStyleCodec::AdjustForEdit({}, text, QStringLiteral("x")), Styles{});
    // An insertion at the very start of a range pushes it along and does not join it, so 0 to 5
    // becomes 2 to 7.
    EXPECT_STYLES(TextStyleCodec::AdjustForEdit(bold, QString(), QStringLiteral("ab")), (Styles{{2, 5, K::Bold}}));

    // These helpers take and return start and end, not start and length. Text inserted at the end
    // leaves the range alone, at the start moves it, and strictly inside makes it grow.
    EXPECT_EQ(TextStyleCodec::AfterInsert(2, 5, 5, 3), std::make_pair(2, 5));
    EXPECT_EQ(TextStyleCodec::AfterInsert(2, 5, 2, 3), std::make_pair(5, 8));
    EXPECT_EQ(TextStyleCodec::AfterInsert(2, 5, 3, 3), std::make_pair(2, 8));
    // Removing 0 to 4 takes two units of the range; the surviving four, old 4 to 8, move down to 0
    // to 4.
    EXPECT_EQ(TextStyleCodec::AfterDelete(2, 8, 0, 4), std::make_pair(0, 4));
    EXPECT_EQ(TextStyleCodec::AfterDelete(4, 8, 0, 2), std::make_pair(2, 6));
    EXPECT_EQ(TextStyleCodec::AfterDelete(2, 5, 3, 0), std::make_pair(2, 5));
    EXPECT_EQ(TextStyleCodec::CommonPrefix(u"abcd", u"abxd"), 2);
    EXPECT_EQ(TextStyleCodec::CommonSuffix(u"abcd", u"xcd"), 2);
}

TEST(TextStyleCodecTest, TrimClampAndCovers)
{
    EXPECT_STYLES(TextStyleCodec::ForTrimmed({{0, 7, K::Bold}}, QStringLiteral("  abc  "), QStringLiteral("abc")),
                  (Styles{{0, 3, K::Bold}}));
    // Two leading blanks are removed, so offsets drop by 2. Bold lay only on those blanks and
    // vanishes; italic 3 to 7 becomes 1 to 5 and is cut to the new length, 3.
    EXPECT_STYLES(TextStyleCodec::ForTrimmed({{0, 2, K::Bold}, {3, 4, K::Italic}}, QStringLiteral("  abc  "),
                                             QStringLiteral("abc")),
                  (Styles{{1, 2, K::Italic}}));
    EXPECT_STYLES(TextStyleCodec::ForTrimmed({{0, 3, K::Bold}}, QStringLiteral("   "), QString()), Styles{});
    // Nothing is trimmed here, but the result is still normalised.
    EXPECT_STYLES(
        TextStyleCodec::ForTrimmed({{0, 3, K::Bold}, {1, 1, K::Bold}}, QStringLiteral("abc"), QStringLiteral("abc")),
        (Styles{{0, 3, K::Bold}}));

    // A negative start is cut off at 0 here, whereas Merge drops such a range entirely: -2 to 2
    // keeps 0 to 2.
    EXPECT_STYLES(TextStyleCodec::Clamp({{-2, 4, K::Bold}, {3, 10, K::Italic}, {9, 2, K::Spoiler}}, 5),
                  (Styles{{0, 2, K::Bold}, {3, 2, K::Italic}}));
    EXPECT_STYLES(TextStyleCodec::Clamp({{0, 2, K::Bold}}, 0), Styles{});

    const Styles s{{2, 3, K::Bold}};
    EXPECT_FALSE(TextStyleCodec::Covers(s, 1, K::Bold));
    EXPECT_TRUE(TextStyleCodec::Covers(s, 2, K::Bold));
    EXPECT_TRUE(TextStyleCodec::Covers(s, 4, K::Bold));
    EXPECT_FALSE(TextStyleCodec::Covers(s, 5, K::Bold));
    EXPECT_FALSE(TextStyleCodec::Covers(s, 3, K::Italic));
    EXPECT_FALSE(TextStyleCodec::Covers(s, -1, K::Bold));
}

TEST(TextStyleCodecTest, RemapsBetweenBodyForms)
{
    const MentionCodec::MemberList members{{"a1", "Ann"}};
    const QString typed = QStringLiteral("hi @Ann!");
    // Bold over "An" (part of the typed mention) covers the whole placeholder; italic on "!".
    const Styles typedStyles{{4, 2, K::Bold}, {7, 1, K::Italic}};
    // In the typed map both ends of the bold range, 4 and 6, give 3, so it would be empty; it is
    // widened to one unit, the placeholder. Italic 7 to 8 maps to 4 to 5.
    const Styles wireStyles = TextStyleCodec::RemapTypedToWire(typedStyles, typed, members);
    EXPECT_STYLES(wireStyles, (Styles{{3, 1, K::Bold}, {4, 1, K::Italic}}));

    const auto [wire, mentions] = MentionCodec::Encode(typed, members);
    // This name is longer than the typed one, so the display offsets must come from the resolver:
    // the placeholder's range, 3 to 4 on the wire, becomes 3 to 11.
    const auto resolve = [](const QString &aci) { return aci == u"a1" ? QStringLiteral("Annabel") : QString(); };
    // On the display body "hi @Annabel!" the placeholder's style covers the whole shown name.
    EXPECT_STYLES(TextStyleCodec::RemapWireToDisplay(wireStyles, wire, mentions, resolve),
                  (Styles{{3, 8, K::Bold}, {11, 1, K::Italic}}));

    // A range whose ends map to one position still covers one unit, within the destination.
    EXPECT_STYLES(TextStyleCodec::RemapByIndexMap({{0, 1, K::Bold}}, {0, 0, 0}, 1), (Styles{{0, 1, K::Bold}}));
    // Both ends map to 2, which is already the end of the destination, so there is no unit left to
    // widen into and the range is dropped.
    EXPECT_STYLES(TextStyleCodec::RemapByIndexMap({{1, 1, K::Bold}}, {0, 2, 2}, 2), Styles{});
    // Ends outside the map are first brought to its limits, -5 to 0 and 95 to 2, so no lookup runs
    // past it. An empty map yields no styles.
    EXPECT_STYLES(TextStyleCodec::RemapByIndexMap({{-5, 100, K::Bold}}, {0, 1, 2}, 2), (Styles{{0, 2, K::Bold}}));
    EXPECT_STYLES(TextStyleCodec::RemapByIndexMap({{0, 1, K::Bold}}, {}, 3), Styles{});
}

} // namespace
