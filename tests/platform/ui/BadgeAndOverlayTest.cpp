#include "platform/ui/BadgeIconHelper.h"
#include "platform/ui/OverlayIcon.h"

#include "tests/support/TaskWait.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Corvanti::Platform;

namespace {

bool allTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Count of pixels that are (nearly) white: the drawn text.
int whitePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                ++n;
        }
    return n;
}

} // namespace

TEST(BadgeIconHelper, RedDiscWithTransparentCorners)
{
    const QImage image = BadgeIconHelper::CreateBadgeIcon(7, 32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(image.pixel(16, 2), 0xFFFF0000u);
    EXPECT_GT(whitePixels(image), 5); // the digit is drawn
}

TEST(BadgeIconHelper, EmptyForNoCountAndCappedTextAbove99)
{
    for (const int count : {0, -3})
        EXPECT_TRUE(allTransparent(BadgeIconHelper::CreateBadgeIcon(count, 32))) << count;

    // "99+" for 100 and 1000 alike, and more ink than a single digit.
    const QImage hundred = BadgeIconHelper::CreateBadgeIcon(100, 32);
    EXPECT_EQ(hundred, BadgeIconHelper::CreateBadgeIcon(1000, 32));
    EXPECT_NE(hundred, BadgeIconHelper::CreateBadgeIcon(99, 32));
    EXPECT_GT(whitePixels(hundred), whitePixels(BadgeIconHelper::CreateBadgeIcon(7, 32)));
}

TEST(BadgeIconHelper, OddSizeKeepsTheDiscCentredOnTheFractionalCentre)
{
    // Size 31: radius 15 around (15.5, 15.5): symmetric left-right and top-bottom.
    const QImage image = BadgeIconHelper::CreateBadgeIcon(1000, 31);
    ASSERT_EQ(image.size(), QSize(31, 31));
    // Edge pixels are half covered on both sides (antialiasing may differ by a unit); a centre rounded
    // to 15 would cover one side far more than the other.
    EXPECT_NEAR(qAlpha(image.pixel(15, 0)), qAlpha(image.pixel(15, 30)), 3);
    EXPECT_NEAR(qAlpha(image.pixel(0, 15)), qAlpha(image.pixel(30, 15)), 3);
    EXPECT_GT(qAlpha(image.pixel(0, 15)), 60);
    EXPECT_LT(qAlpha(image.pixel(0, 15)), 200);
    EXPECT_EQ(image.pixel(15, 2), 0xFFFF0000u);
}

TEST(TaskbarOverlay, PaintsTheBadgeIntoTheWindowIconAndClearRestoresIt)
{
    TaskbarOverlay overlay;
    QWidget window;
    QPixmap base(64, 64);
    base.fill(Qt::blue);
    window.setWindowIcon(QIcon(base));

    // No native window yet: nothing happens.
    overlay.SetOverlayIcon(&window, BadgeIconHelper::CreateBadgeIcon(3, 32), QStringLiteral("3"));
    EXPECT_EQ(window.windowIcon().pixmap(64, 64).toImage().pixel(48, 48), QColor(Qt::blue).rgba());

    window.show();
    ASSERT_TRUE(window.windowHandle());
    overlay.SetOverlayIcon(&window, BadgeIconHelper::CreateBadgeIcon(3, 32), QStringLiteral("3"));
    const QImage badged = window.windowIcon().pixmap(64, 64).toImage();
    EXPECT_EQ(badged.pixel(4, 4), QColor(Qt::blue).rgba()); // the icon stays
    EXPECT_EQ(badged.pixel(48, 36), 0xFFFF0000u);           // the badge covers the lower right quarter
    EXPECT_EQ(window.property("overlayDescription").toString(), QStringLiteral("3"));

    // A second count replaces the first badge rather than stacking on it.
    overlay.SetOverlayIcon(&window, BadgeIconHelper::CreateBadgeIcon(0, 32), QString());
    EXPECT_EQ(window.windowIcon().pixmap(64, 64).toImage().pixel(48, 36), QColor(Qt::blue).rgba());

    overlay.SetOverlayIcon(&window, BadgeIconHelper::CreateBadgeIcon(5, 32), QStringLiteral("5"));
    overlay.Clear(&window);
    EXPECT_EQ(window.windowIcon().pixmap(64, 64).toImage().pixel(48, 36), QColor(Qt::blue).rgba());
    overlay.SetOverlayIcon(nullptr, QImage(), QString()); // never raises
}
