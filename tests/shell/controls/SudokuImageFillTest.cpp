#include "BuildPaths.h"
#include "shell/controls/SudokuImageFill.h"

#include "shell/controls/Images.h"
#include "tests/support/TaskWait.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Corvanti::Controls::ResourceImages;
using Corvanti::Controls::SudokuImageFill;

namespace {

constexpr int Size = 60, Strip = 19;
const QColor Palette[9] = {{230, 25, 75},  {60, 180, 75},  {255, 225, 25}, {0, 130, 200}, {245, 130, 48},
                           {145, 30, 180}, {70, 240, 240}, {240, 50, 230}, {128, 128, 0}};

int region(int v)
{
    return v < Strip ? 0 : (v >= Size - Strip ? 2 : 1);
}

// Each of the nine regions has its own colour; a checkerboard shows how a piece was stretched.
QImage fixture(bool checkered)
{
    QImage image(Size, Size, QImage::Format_RGB32);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            QColor c = Palette[region(y) * 3 + region(x)];
            if (checkered && (x + y) % 2)
                c = QColor(c.red() * 3 / 5, c.green() * 3 / 5, c.blue() * 3 / 5);
            image.setPixelColor(x, y, c);
        }
    return image;
}

// Paints the fill's brush over a rectangle of a transparent canvas.
QImage paint(const SudokuImageFill &fill, QSize canvas, const QRectF &target)
{
    QImage out(canvas, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.fillRect(target, fill.CreateBrush(target));
    return out;
}

} // namespace

TEST(SudokuImageFillTest, NinePiecesMatchTheReference)
{
    SudokuImageFill fill;
    fill.SetImage(fixture(true));
    const QImage canvas = paint(fill, {100, 120}, QRectF(5, 7, 82, 104));
    const QImage reference(QStringLiteral(SHELL_TEST_DATA "/nine_slice_82x104.png"));
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(canvas.copy(5, 7, 82, 104).convertToFormat(QImage::Format_RGB32),
              reference.convertToFormat(QImage::Format_RGB32));
    // The brush lies on the rectangle: nothing is painted outside it.
    EXPECT_EQ(canvas.pixelColor(4, 50).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(50, 6).alpha(), 0);
}

TEST(SudokuImageFillTest, NarrowTargetDrawsCornersAndSideEdgesInTableOrder)
{
    // Narrower than left + right: the corners overlap and no top, bottom or centre piece is drawn;
    // 50 is taller than top + bottom, so the left and right edges are drawn.
    SudokuImageFill fill;
    fill.SetImage(fixture(false));
    const QImage out = paint(fill, {10, 50}, QRectF(0, 0, 10, 50));
    QSet<QRgb> seen;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 10; ++x)
            seen.insert(out.pixel(x, y));
    const QColor topRight = Palette[2], rightEdge = Palette[5], bottomRight = Palette[8];
    // Later pieces cover earlier ones: top-right over top-left, right edge over left edge.
    EXPECT_EQ(out.pixelColor(0, 0), topRight);
    EXPECT_EQ(out.pixelColor(0, 25), rightEdge);
    EXPECT_EQ(out.pixelColor(0, 49), bottomRight);
    EXPECT_EQ(seen, (QSet<QRgb>{topRight.rgba(), rightEdge.rgba(), bottomRight.rgba()}));
}

TEST(SudokuImageFillTest, NothingToPaintGivesATransparentBrush)
{
    SudokuImageFill fill;
    EXPECT_EQ(fill.CreateBrush(QRectF(0, 0, 100, 100)).color().alpha(), 0); // before the image is there
    fill.SetImage(fixture(false));
    for (QRectF r : {QRectF(0, 0, 0.5, 100), QRectF(0, 0, 100, 0.9)}) {
        const QBrush brush = fill.CreateBrush(r);
        EXPECT_EQ(brush.style(), Qt::SolidPattern);
        EXPECT_EQ(brush.color(), QColor(0, 0, 0, 0));
    }
}

TEST(SudokuImageFillTest, LoadsItsImageAndShowsTheErrorImageWhenTheLoadFails)
{
    const QString good = QDir::temp().filePath(QStringLiteral("shell-nine-slice-fixture.png"));
    ASSERT_TRUE(fixture(true).save(good));
    SudokuImageFill loaded(good);
    QSignalSpy loadedSpy(&loaded, &SudokuImageFill::ImageChanged);
    SudokuImageFill failed(QStringLiteral("res://Corvanti/Resources/no-such-image.png"));
    QSignalSpy failedSpy(&failed, &SudokuImageFill::ImageChanged);
    ASSERT_TRUE(loadedSpy.wait(5000) || loadedSpy.count() == 1);
    ASSERT_TRUE(failedSpy.count() == 1 || failedSpy.wait(5000));
    EXPECT_EQ(loaded.Image().convertToFormat(QImage::Format_RGB32), fixture(true));
    ASSERT_FALSE(ResourceImages::ErrorImage().isNull());
    EXPECT_EQ(failed.Image(), ResourceImages::ErrorImage());
    QFile::remove(good);
}
