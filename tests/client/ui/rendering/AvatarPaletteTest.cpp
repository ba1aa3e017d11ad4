// Needs nothing beyond the palette, so that it also builds alone under the sanitizers.
#include "client/ui/rendering/AvatarPalette.h"
#include "client/ui/rendering/AppTheme.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Quelvan::Controls::Rendering;

namespace {

// The wrap of 32-bit arithmetic, computed in 64 bits and cut, independent of the palette's own.
int referenceIndex(const QString &key)
{
    std::uint64_t hash = 17;
    for (const QChar c : key)
        hash = (hash * 31 + c.unicode()) & 0xFFFFFFFFu;
    return int((hash & 0x7FFFFFFFu) % 8);
}

struct ThemeReset {
    ~ThemeReset() { AppTheme::SetIsDark(false); }
};

} // namespace

TEST(AvatarPaletteTest, PicksThePairOfTheKeysHashInTheThemeInForce)
{
    ThemeReset reset;
    const QString longKey = QStringLiteral("Rovozi conversation with a very long nam");
    ASSERT_EQ(longKey.size(), 40);
    struct Case {
        QString Key;
        int Index;
        AvatarColours Light;
        AvatarColours Dark;
    };
    const Case cases[] = {
        {QString(), 7, {"#E8ECF1", "#475569"}, {"#33404F", "#CBD5E1"}},
        {QStringLiteral(""), 7, {"#E8ECF1", "#475569"}, {"#33404F", "#CBD5E1"}},
        // 17 × 31 + 65 = 592
        {QStringLiteral("A"), 0, {"#FCE1EE", "#B5286E"}, {"#5C2140", "#FFB8D9"}},
        {QStringLiteral("Bob"), 4, {"#EDE3FF", "#6B3FD6"}, {"#3D2A6B", "#D3BFFF"}},
        // The hash passes 2^32 many times over (4053474554 at the end, sign bit set).
        {longKey, 2, {"#DFF5E1", "#237A3B"}, {"#1F4A2B", "#A8E6B4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Key.isNull() ? QStringLiteral("<null>").toStdString() : c.Key.toStdString());
        EXPECT_EQ(AvatarPalette::IndexOf(c.Key), c.Index);
        AppTheme::SetIsDark(false);
        EXPECT_EQ(AvatarPalette::Pick(c.Key), c.Light);
        EXPECT_EQ(AvatarPalette::BackgroundFor(c.Key), c.Light.Background);
        EXPECT_EQ(AvatarPalette::ForegroundFor(c.Key), c.Light.Foreground);
        AppTheme::SetIsDark(true);
        EXPECT_EQ(AvatarPalette::Pick(c.Key), c.Dark);
    }
    EXPECT_EQ(AvatarPalette::IndexOf(longKey), referenceIndex(longKey));
}

TEST(AvatarPaletteTest, EveryKeyGetsAnIndexWithinTheTable)
{
    // Keys of every length up to 200 over the whole UTF-16 range, against the 64-bit reference.
    QString key;
    for (int i = 0; i < 200; ++i) {
        key += QChar(char16_t(0xFFFF - i * 331));
        const int index = AvatarPalette::IndexOf(key);
        ASSERT_EQ(index, referenceIndex(key)) << i;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 8);
    }
}

TEST(AvatarPaletteTest, ConvertersTakeTextAndCountAnythingElseAsNoKey)
{
    ThemeReset reset;
    AppTheme::SetIsDark(false);
    const AvatarBackgroundConverter background;
    const AvatarForegroundConverter foreground;
    EXPECT_EQ(background.Convert(QStringLiteral("A")).toString(), QStringLiteral("#FCE1EE"));
    EXPECT_EQ(foreground.Convert(QStringLiteral("A")).toString(), QStringLiteral("#B5286E"));
    EXPECT_EQ(background.Convert(QVariant(65)).toString(), QStringLiteral("#E8ECF1"));
    EXPECT_EQ(foreground.Convert(QVariant()).toString(), QStringLiteral("#475569"));
}
