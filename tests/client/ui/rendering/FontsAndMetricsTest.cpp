/*
 * Checks two things the client's rendering rests on: that font family names resolve to installed
 * fonts through Qt's substitution table, and that one zoom object rescales the widgets and layouts
 * registered with it. The zoom test registers unscaled sizes once, then changes only the
 * percentage and reads the results back from the widgets.
 */
#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include "client/ui/rendering/emoji/EmojiCatalog.h"

#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Rendering;

// The Windows family names resolve to the installed fonts from start-up on.
TEST(AppFontsTest, FamiliesResolveToInstalledFonts)
{
    const struct {
        QString Family;
        QString Installed;
    } cases[] = {
        {AppFonts::UiFontFamily, QStringLiteral("Noto Sans CJK SC")},
        {AppFonts::MonospaceFontFamily, QStringLiteral("DejaVu Sans Mono")},
        {AppFonts::EmojiFontFamily, QStringLiteral("Noto Color Emoji")},
        {Emoji::EmojiCatalog::EmojiFontFamily, QStringLiteral("Noto Color Emoji")},
    };
    // Checked before anything here installs them: the application's start did.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Family.toStdString());
        // QFontInfo reports the font actually matched, while QFont::family() would only return the
        // requested name, so these fonts must be installed where the test runs.
        EXPECT_EQ(QFontInfo(QFont(c.Family)).family(), c.Installed);
    }
    AppFonts::InstallSubstitutions();
    // Once only, whatever the number of calls.
    const QStringList substitutes = QFont::substitutes(AppFonts::UiFontFamily);
    ASSERT_EQ(substitutes.size(), 1);
    EXPECT_EQ(substitutes[0].compare(QStringLiteral("Noto Sans CJK SC"), Qt::CaseInsensitive), 0);
    // The constants keep the requested names; the replacement lives in Qt's table alone.
    EXPECT_EQ(AppFonts::UiFontFamily, QStringLiteral("Microsoft YaHei UI"));
    EXPECT_EQ(AppFonts::EmojiFontFamily, QStringLiteral("QuelvanEmoji"));
}

TEST(ZoomMetricsTest, AZoomChangeReappliesEverySizeInPlace)
{
    ZoomMetrics metrics;
    QWidget view;
    auto *layout = new QVBoxLayout(&view);
    auto *avatar = new QLabel;
    auto *title = new QLabel(QStringLiteral("title"));
    layout->addWidget(avatar);
    layout->addWidget(title);
    metrics.FixedSize(avatar, 32, 32);
    metrics.Margins(layout, 16, 10, 0, 4);
    metrics.Spacing(layout, 6);
    metrics.FontPixelSize(title, 13);
    metrics.FixedHeight(title, 52);
    int custom = 0;
    // The callback runs at once, giving 400 before any zoom change, and again after each change.
    metrics.Apply(title, [&](const ZoomMetrics &m) { custom = m.Px(400); });
    EXPECT_EQ(avatar->size(), QSize(32, 32));
    EXPECT_EQ(custom, 400);

    metrics.SetZoomPercent(150);
    EXPECT_EQ(metrics.Scale(), 1.5f);
    EXPECT_EQ(avatar->size(), QSize(48, 48));
    EXPECT_EQ(layout->contentsMargins(), QMargins(24, 15, 0, 6));
    EXPECT_EQ(layout->spacing(), 9);
    EXPECT_EQ(title->font().pixelSize(), 20); // 19.5 rounds up
    EXPECT_EQ(title->height(), 78);
    EXPECT_EQ(custom, 600);

    // Setting a size again replaces the earlier one; the bounds of the zoom hold.
    metrics.FixedSize(avatar, 40, 40);
    EXPECT_EQ(avatar->size(), QSize(60, 60));
    metrics.SetZoomPercent(500);
    EXPECT_EQ(metrics.ZoomPercent(), 200);
    // 500 is capped at 200, so 40 becomes 80; the replaced 32 would have given 64.
    EXPECT_EQ(avatar->size(), QSize(80, 80));

    // A widget that is gone is dropped.
    delete avatar;
    metrics.SetZoomPercent(100);
    // Sizes are worked out from the registered values, so returning to 100 gives exactly 52 and 13
    // with no rounding carried over from 19.5.
    EXPECT_EQ(title->height(), 52);
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_EQ(custom, 400);
    // Plain rounding would turn 0.2 into 0; a small positive size keeps one pixel, while zero
    // stays zero.
    EXPECT_EQ(metrics.Px(0.2f), 1);
    EXPECT_EQ(metrics.Px(0), 0);
}
