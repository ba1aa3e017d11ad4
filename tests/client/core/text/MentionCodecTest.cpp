/*
 * Pins down how a message with mentions moves between three forms: the typed text (@Ann), the wire
 * body, where one placeholder unit stands for each mention, and the display body, where names are
 * shown again. Encoding goes from typed to wire, formatting from wire to display. Each step also
 * has an index map that turns offsets in one form into offsets in the next, and the tables check
 * text and map together so that the two cannot drift apart. The last test covers the lower-level
 * rules on which names match and what is shown for a mention without a name.
 */
#include "client/core/text/MentionCodec.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::MessageMention;

namespace {

// A single QChar, so each placeholder takes exactly one wire offset; the mention lengths of 1 and
// the maps below count on that.
const QString P = QString(QChar(MentionCodec::Placeholder));

MentionCodec::NameResolver names(std::initializer_list<std::pair<QString, QString>> table)
{
    QHash<QString, QString> map;
    for (const auto &[aci, name] : table)
        map.insert(aci, name);
    // The table is captured by value because the local hash is gone once this returns. An unknown
    // ACI yields an empty string, which is how the codec learns that there is no name.
    return [map](const QString &aci) { return map.value(aci); };
}

TEST(MentionCodecTest, EncodeCore)
{
    // For "@Anna" the shorter Ann is ruled out anyway, since a letter follows it. The case that
    // shows length beating list order is "name with a space": Ann is listed first and would be
    // complete before the space, yet Ann Lee wins.
    const MentionCodec::MemberList annAndAnna{{"a1", "Ann"}, {"a2", "Anna"}};
    struct Case {
        const char *name;
        QString typed;
        MentionCodec::MemberList members;
        QString wire;
        QList<MessageMention> mentions;
        // One entry per UTF-16 unit of the typed text plus one for its end, so an empty text still
        // gives {0}. In "hi @Ann!" offsets 3 to 6 lie in the mention and give 3, the placeholder;
        // "!" at 7 gives 4 and the end, 8, gives 5.
        MentionCodec::IndexMap map;
    } cases[] = {
        {"empty", QString(), {{"a1", "Ann"}}, QString(), {}, {0}},
        {"one mention",
         QStringLiteral("hi @Ann!"),
         {{"a1", "Ann"}},
         QStringLiteral("hi ") + P + u'!',
         {{3, 1, "a1"}},
         {0, 1, 2, 3, 3, 3, 3, 4, 5}},
        {"case is lost", QStringLiteral("@ann"), {{"a1", "Ann"}}, P, {{0, 1, "a1"}}, {0, 0, 0, 0, 1}},
        {"after a letter",
         QStringLiteral("mail@Ann"),
         {{"a1", "Ann"}},
         QStringLiteral("mail@Ann"),
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"longest name wins", QStringLiteral("@Anna"), annAndAnna, P, {{0, 1, "a2"}}, {0, 0, 0, 0, 0, 1}},
        {"shorter name before a comma",
         QStringLiteral("@Ann,"),
         annAndAnna,
         P + u',',
         {{0, 1, "a1"}},
         {0, 0, 0, 0, 1, 2}},
        {"no name ends inside a word",
         QStringLiteral("@Annie"),
         annAndAnna,
         QStringLiteral("@Annie"),
         {},
         {0, 1, 2, 3, 4, 5, 6}},
        {"name with a space",
         QStringLiteral("@Ann Lee x"),
         {{"a1", "Ann"}, {"a3", "Ann Lee"}},
         P + QStringLiteral(" x"),
         {{0, 1, "a3"}},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"blank name or ACI never match",
         QStringLiteral("@Bob @ x"),
         {{"  ", "Bob"}, {"b2", " "}},
         QStringLiteral("@Bob @ x"),
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"trimmed member",
         QStringLiteral("\t@Bo"),
         {{" b1 ", " Bo "}},
         QStringLiteral("\t") + P,
         {{1, 1, "b1"}},
         {0, 1, 1, 1, 2}},
        {"no members", QStringLiteral("@Ann"), {}, QStringLiteral("@Ann"), {}, {0, 1, 2, 3, 4}},
        {"two mentions",
         QStringLiteral("@Ann @Anna"),
         annAndAnna,
         P + u' ' + P,
         {{0, 1, "a1"}, {2, 1, "a2"}},
         {0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 3}},
        {"digit continues a name",
         QStringLiteral("@Ann1"),
         {{"a1", "Ann"}},
         QStringLiteral("@Ann1"),
         {},
         {0, 1, 2, 3, 4, 5}},
        {"emoji does not continue",
         QStringLiteral("@Ann\U0001F600"),
         {{"a1", "Ann"}},
         P + QStringLiteral("\U0001F600"),
         {{0, 1, "a1"}},
         {0, 0, 0, 0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = MentionCodec::EncodeCore(c.typed, c.members);
        EXPECT_EQ(encoded.Wire, c.wire);
        EXPECT_EQ(encoded.Mentions, c.mentions);
        EXPECT_EQ(encoded.TypedToWire, c.map);
        // The two narrower entry points must agree with EncodeCore on every case.
        const auto [wire, mentions] = MentionCodec::Encode(c.typed, c.members);
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(mentions, c.mentions);
        EXPECT_EQ(MentionCodec::TypedToWireMap(c.typed, c.members), c.map);
    }
}

TEST(MentionCodecTest, FormatForDisplayAndMap)
{
    const auto resolve = names({{"a1", "Ann"}, {"b1", "Bob"}, {"c1", "@Cy"}});
    const QString unnamed = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    struct Case {
        const char *name;
        QString wire;
        QList<MessageMention> mentions;
        QString display;
        // Indexed by wire offset, with a final entry for the end. A placeholder that no usable
        // mention covers is shown as "@提及", three units, so "a", placeholder, "b" maps to 0, 1, 4,
        // 5.
        MentionCodec::IndexMap map;
    } cases[] = {
        {"no mentions", QStringLiteral("a") + P + u'b', {}, QStringLiteral("a@提及b"), {0, 1, 4, 5}},
        {"named", P + u'x', {{0, 1, "b1"}}, QStringLiteral("@Bobx"), {0, 4, 5}},
        {"unnamed ACI", QStringLiteral("hi ") + P, {{3, 1, unnamed}}, QStringLiteral("hi @0f1e2d3c"), {0, 1, 2, 3, 12}},
        {"name with @ kept", P, {{0, 1, "c1"}}, QStringLiteral("@Cy"), {0, 3}},
        {"out of range and empty skipped",
         P + u' ' + P,
         {{2, 1, "a1"}, {5, 1, "b1"}, {0, 0, "b1"}, {-1, 1, "b1"}},
         QStringLiteral("@提及 @Ann"),
         {0, 3, 4, 8}},
        {"unsorted list", P + P, {{1, 1, "b1"}, {0, 1, "a1"}}, QStringLiteral("@Ann@Bob"), {0, 4, 8}},
        {"empty body", QString(), {{0, 1, "a1"}}, QString(), {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MentionCodec::FormatForDisplay(c.wire, c.mentions, resolve), c.display);
        const auto map = MentionCodec::WireToDisplayMap(c.wire, c.mentions, resolve);
        EXPECT_EQ(map, c.map);
        // Ties the map to the text: its last entry must be the length of what FormatForDisplay
        // produced.
        EXPECT_EQ(map.last(), c.display.size());
    }
}

TEST(MentionCodecTest, OverlappingMentionsStopTheMapInStartOrder)
{
    const auto resolve = names({{"a1", "Ann"}, {"b1", "Bob"}});
    // The second mention starts inside the first: it and every later mention count as plain text.
    const QString wire = QStringLiteral("ab") + P;
    const QList<MessageMention> mentions{{0, 2, "a1"}, {1, 1, "b1"}, {2, 1, "b1"}};
    // The first mention replaces "ab" with "@Ann", so offset 2 maps to 4. The placeholder there
    // has lost its mention and takes the three units of "@提及", ending at 7; "@Bob" would have
    // ended at 8.
    EXPECT_EQ(MentionCodec::WireToDisplayMap(wire, mentions, resolve), (MentionCodec::IndexMap{0, 0, 4, 7}));
}

TEST(MentionCodecTest, MentionNamesAndMembers)
{
    const auto none = names({});
    EXPECT_EQ(MentionCodec::FormatMentionName(QStringLiteral("abcdefghij"), none), QStringLiteral("@abcdefgh"));
    EXPECT_EQ(MentionCodec::FormatMentionName(QStringLiteral("abc"), none), QStringLiteral("@abc"));
    // The cut to eight characters includes an "@" that is already there, and no second one is
    // added, so seven letters remain here against eight in the first check.
    EXPECT_EQ(MentionCodec::FormatMentionName(QStringLiteral("@abcdefghij"), none), QStringLiteral("@abcdefg"));
    EXPECT_EQ(MentionCodec::FormatMentionName(QString(), none), QStringLiteral("@"));
    // A blank name counts as no name, and the ACI is used instead.
    EXPECT_EQ(MentionCodec::FormatMentionName(QStringLiteral("x"), names({{"x", "  "}})), QStringLiteral("@x"));

    const MentionCodec::MemberList ranked{{"a2", "Anna"}, {"a1", "Ann"}};
    // The text passed in starts after the "@". A hyphen or underscore right after the name blocks
    // the match just as a letter does, while a full stop ends the name.
    EXPECT_EQ(MentionCodec::FindMember(u"ANN-x", ranked), std::nullopt);
    EXPECT_EQ(MentionCodec::FindMember(u"ann_", ranked), std::nullopt);
    EXPECT_EQ(MentionCodec::FindMember(u"ann.", ranked), (MentionCodec::Member{"a1", "Ann"}));
    EXPECT_EQ(MentionCodec::FindMember(u"An", ranked), std::nullopt);
    EXPECT_TRUE(MentionCodec::IsNameContinue(u'\u4E2D'));  // Lo
    EXPECT_TRUE(MentionCodec::IsNameContinue(u'\u0663'));  // Nd in another script
    EXPECT_TRUE(MentionCodec::IsNameContinue(u'\u02B0'));  // Lm
    EXPECT_FALSE(MentionCodec::IsNameContinue(u'\u2167')); // Nl, not a decimal digit
    EXPECT_FALSE(MentionCodec::IsNameContinue(u'.'));
}

} // namespace
