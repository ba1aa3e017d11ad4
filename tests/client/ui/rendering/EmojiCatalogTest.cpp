/*
 * Pins the emoji catalogue down to exact numbers: the categories with their titles, icons and
 * sizes, the sequences held together by zero-width joiners, and the results of a search in their
 * order. The small helpers turn items into plain string lists, so that a whole category or search
 * result is compared in one step. Where a joiner or selector matters but cannot be seen in a
 * glyph, the comparison goes over code points in hex instead. The counts are literals, so an entry
 * added to or taken from the catalogue has to change them here too.
 */
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Rendering::Emoji;

namespace {

QStringList values(const QList<EmojiItem> &items)
{
    QStringList out;
    for (const EmojiItem &item : items)
        out.append(item.Value);
    return out;
}

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

// Cuts at each single space, so two spaces in a row in a literal would give an empty entry and
// fail the comparison.
QStringList split(const char16_t *spaced)
{
    return QString::fromUtf16(spaced).split(u' ');
}

// Goes by code point, not by UTF-16 unit, in upper-case hex without padding: the flag 🇨🇳 is four
// units and gives "1F1E8 1F1F3", and the digit 1 gives "31".
QString codePoints(const QString &text)
{
    QStringList hex;
    for (char32_t cp : text.toUcs4())
        hex.append(QString::number(quint32(cp), 16).toUpper());
    return hex.join(u' ');
}

} // namespace

TEST(EmojiCatalogTest, EightCategoriesOfTheirSizesInPickerOrder)
{
    const auto &categories = EmojiCatalog::Categories();
    ASSERT_EQ(categories.size(), 8);
    const QStringList titles = {text(u"笑脸和情感"), text(u"动物和自然"), text(u"食物和饮料"), text(u"活动"),
                                text(u"旅行和地点"), text(u"物品"),       text(u"符号"),       text(u"旗帜")};
    const QStringList icons = split(u"😀 🐻 🍜 ⚽ 🚗 💡 🔢 🏁");
    const int sizes[] = {171, 195, 123, 87, 127, 217, 279, 115};
    int total = 0;
    QSet<QString> distinct;
    for (int i = 0; i < 8; ++i) {
        const EmojiCategory &c = categories[i];
        EXPECT_EQ(c.Title, titles[i]);
        EXPECT_EQ(c.Icon, icons[i]);
        EXPECT_EQ(c.Items.size(), sizes[i]) << i;
        EXPECT_TRUE(values(c.Items).contains(c.Icon)) << i;
        for (const EmojiItem &item : c.Items) {
            EXPECT_FALSE(item.UsesTextLabel());
            distinct.insert(item.Value);
        }
        total += c.Items.size();
    }
    // The eight sizes add up to 1314, which is 18 more than the distinct glyphs: the 18 hearts at
    // the end of the first category (153 + 18 = 171) are counted again in the symbols.
    EXPECT_EQ(total, 1314);
    EXPECT_EQ(distinct.size(), 1296);
    const QStringList all = EmojiImageLoader::AllCatalogEmojis();
    EXPECT_EQ(all.size(), 1296);
    // Sorted by QString's own order, that is by UTF-16 units and not by category.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // The hearts close the first category and open the symbols.
    EXPECT_EQ(values(categories[0].Items).mid(153), values(categories[6].Items).mid(0, 18));
    EXPECT_EQ(categories[0], categories[0]);
    // Categories compare their entries by list identity.
    const EmojiCategory copy{categories[0].Title, categories[0].Icon,
                             QList<EmojiItem>(categories[0].Items.begin(), categories[0].Items.end())};
    // The copy holds equal texts and equal items, but its list was built from iterators and has
    // storage of its own. A comparison item by item would call the two equal.
    EXPECT_FALSE(categories[0] == copy);
    EXPECT_EQ(EmojiCatalog::EmojiFontFamily, QStringLiteral("Segoe UI Emoji"));
}

// The joined sequences keep their zero-width joiners: each is one emoji, not two or three.
TEST(EmojiCatalogTest, JoinedSequencesHoldTheirJoiners)
{
    const QStringList all = EmojiImageLoader::AllCatalogEmojis();
    const struct {
        const char *Name;
        const char *CodePoints;
        int Category;
    } joined[] = {
        {"polar bear", "1F43B 200D 2744 FE0F", 1},
        {"service dog", "1F415 200D 1F9BA", 1},
        {"black cat", "1F408 200D 2B1B", 1},
        {"eye in speech bubble", "1F441 FE0F 200D 1F5E8 FE0F", 6},
        {"eye in speech bubble, plain", "1F441 200D 1F5E8", 6},
        {"rainbow flag", "1F3F3 FE0F 200D 1F308", 7},
        {"transgender flag", "1F3F3 FE0F 200D 26A7 FE0F", 7},
        {"pirate flag", "1F3F4 200D 2620 FE0F", 7},
    };
    int withJoiner = 0;
    for (const QString &glyph : all)
        withJoiner += glyph.contains(QChar(0x200D)) ? 1 : 0;
    // Together with the loop below this is an exact match: the loop finds each listed sequence,
    // and the count leaves no room for one that is not listed.
    EXPECT_EQ(withJoiner, int(std::size(joined)));
    for (const auto &j : joined) {
        SCOPED_TRACE(j.Name);
        const auto &items = EmojiCatalog::Categories()[j.Category].Items;
        // Searched by code points, since two of the entries differ only by U+FE0F and look alike
        // as glyphs.
        const auto found = std::find_if(items.begin(), items.end(), [&](const EmojiItem &item) {
            return codePoints(item.Value) == QLatin1String(j.CodePoints);
        });
        EXPECT_NE(found, items.end());
    }
    // The flag of keyword row 13 is the same sequence.
    const QStringList flags = values(EmojiCatalog::Search(QStringLiteral("flag")));
    // An assertion that stops the test, because last() below needs a list that is not empty.
    ASSERT_EQ(flags.size(), 8);
    EXPECT_EQ(codePoints(flags.last()), QStringLiteral("1F3F3 FE0F 200D 1F308"));
}

TEST(EmojiCatalogTest, SearchTakesKeywordRowsThenEntriesEachOnce)
{
    const QStringList row1 = split(u"😀 😃 😄 😁 😆 😅 😂 🤣 😊");
    const QStringList row5 = split(u"👍 👌 ✌\uFE0F ✅");
    const struct {
        QString Query;
        QStringList Expected;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("  SMILE "), row1},
        {QStringLiteral("smile"), row1},
        {QStringLiteral("notebook"), row5},
        {text(u"好"), row5 + split(u"👎")},
        {text(u"不好"), row5 + split(u"👎")},
        {text(u"国"), split(u"🏁 🚩 🎌 🏴 🇨🇳 🇺🇸 🇯🇵 \U0001F3F3\uFE0F\u200D\U0001F308")},
        {QStringLiteral("1"), split(u"1\uFE0F\u20E3")},
        {QStringLiteral("#"), split(u"#\uFE0F\u20E3")},
        {QStringLiteral("x"), {}},
        // Typed without the selector, the heart of two categories comes once.
        {text(u"\u2764"), split(u"\u2764\uFE0F")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Query.toStdString());
        // Compares the whole list in order, so a glyph that is missing, repeated or out of place
        // fails the case.
        EXPECT_EQ(values(EmojiCatalog::Search(c.Query)), c.Expected);
    }

    // One letter that hits seven keyword rows: 9 + 9 + 6 + 5 + 4 + 3 + 8 = 44 glyphs, row after
    // row.
    const QStringList a = values(EmojiCatalog::Search(QStringLiteral("a")));
    const QStringList rows = row1 + split(u"😍 🥰 😘 ❤\uFE0F 💕 💗 💖 💘 💝") +
                             split(u"😢 😭 😞 😔 🥺 😿") + split(u"😠 😡 🤬 😤 👿") +
                             split(u"🐱 🐈 😺 😸") + split(u"🚗 🚕 🚙") +
                             split(u"🏁 🚩 🎌 🏴 🇨🇳 🇺🇸 🇯🇵 \U0001F3F3\uFE0F\u200D\U0001F308");
    EXPECT_EQ(a.size(), 44);
    EXPECT_EQ(a, rows);

    // One regional indicator finds every flag holding it, in catalog order.
    const QStringList c = values(EmojiCatalog::Search(text(u"\U0001F1E8")));
    EXPECT_EQ(c.first(), text(u"🇨🇳"));
    EXPECT_EQ(c.last(), text(u"🇸🇨"));
    for (const QString &flag : c)
        EXPECT_TRUE(flag.contains(text(u"\U0001F1E8")));
}
