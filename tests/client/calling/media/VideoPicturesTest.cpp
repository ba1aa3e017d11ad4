// The capture side's picture rules: stretching a screen to 640x480, and the preview pictures
// (JPEG, or BMP) with their shrunk sizes.

#include "client/calling/media/video/TelvoroScreenIo.h"
#include "client/calling/media/video/TelvoroVideoIo.h"

#include <QImage>
#include <QtEndian>

#include <climits>

#include <gtest/gtest.h>

using Quelvan::Core::Util::TelvoroScreenIo;
using Quelvan::Core::Util::TelvoroVideoIo;

namespace {

// Every pixel names its own place: B = column & 0xff, G = column >> 8, R = row & 0xff, A = row >> 8.
QByteArray placeCoded(int width, int height)
{
    // Both dimensions must stay at or below 65536, since a coordinate has two bytes. Column 1917
    // is 0x77D, stored as B 0x7D and G 0x07.
    QByteArray bgra(qsizetype(width) * height * 4, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char *pixel = bgra.data() + (qsizetype(y) * width + x) * 4;
            pixel[0] = char(x & 0xff);
            pixel[1] = char(x >> 8);
            pixel[2] = char(y & 0xff);
            pixel[3] = char(y >> 8);
        }
    return bgra;
}

// Rebuilds the full column from blue and green. It works on scaled pictures too, because scaling
// copies those two bytes unchanged.
int columnAt(const QByteArray &bgra, int width, int x, int y)
{
    const uchar *pixel = reinterpret_cast<const uchar *>(bgra.constData()) + (qsizetype(y) * width + x) * 4;
    return pixel[0] | pixel[1] << 8;
}

// Gives only the low eight bits of the source row. The high bits were in alpha, which ScaleBgra
// overwrites with 255, so row 1077 reads back as 53.
int rowLowAt(const QByteArray &bgra, int width, int x, int y)
{
    return uchar(bgra[(qsizetype(y) * width + x) * 4 + 2]);
}

// The offsets used on BMP headers, such as 2 and 10, are not multiples of four. qFromLittleEndian
// reads from an unaligned address and gives the same value on any byte order.
quint32 field32(const QByteArray &file, int offset)
{
    return qFromLittleEndian<quint32>(file.constData() + offset);
}

} // namespace

TEST(ScaleBgra, AScreenIsStretchedByNearestNeighbourWithOpaqueAlpha)
{
    // In this source, alpha holds the row's high byte, 0 to 4, so an alpha of 255 in the result
    // can only have been written by the scaler.
    const QByteArray screen = placeCoded(1920, 1080);
    const QByteArray frame = TelvoroScreenIo::ScaleBgra(screen, 1920, 1080, 1920 * 4, 640, 480);
    ASSERT_EQ(frame.size(), 640 * 480 * 4);
    // 1920 / 640 is exactly 3, so output column 639 comes from source column 1917.
    for (int x : {0, 1, 2, 100, 639})
        EXPECT_EQ(columnAt(frame, 640, x, 0), 3 * x) << x;
    // 1080 / 480 is 2.25 and the source row is rounded down: row 1 gives 2.25 and reads 2, row 3
    // gives 6.75 and reads 6, row 4 gives exactly 9.
    const int rows[] = {0, 2, 4, 6, 9};
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(rowLowAt(frame, 640, 7, y), rows[y]) << y;
    // 479 * 2.25 is 1077.75, which rounds down to 1077, still inside the 1080 source rows.
    EXPECT_EQ(rowLowAt(frame, 640, 0, 479), 1077 & 0xff);
    for (qsizetype i = 3; i < frame.size(); i += 4)
        ASSERT_EQ(uchar(frame[i]), 255) << i;
}

TEST(ScaleBgra, ANegativeStrideTurnsABottomUpPictureRightWayUp)
{
    // Stored bottom-up: the buffer's first row is the picture's bottom row (row 3).
    const int width = 4, height = 4;
    const QByteArray topDown = placeCoded(width, height);
    QByteArray bottomUp;
    for (int y = height - 1; y >= 0; --y)
        bottomUp += topDown.mid(qsizetype(y) * width * 4, width * 4);
    // The stride is -16 bytes. The sign alone says that the picture's top row is the last 16 bytes
    // of the buffer; the pointer passed is still the buffer's start.
    const QByteArray frame = TelvoroScreenIo::ScaleBgra(bottomUp, width, height, -width * 4, width, height);
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(rowLowAt(frame, width, 1, y), y);
}

TEST(ScaleBgra, EdgeCases)
{
    struct Case {
        const char *name;
        QByteArray src;
        int srcW, srcH, stride, dstW, dstH;
        QByteArray expected;
    };
    // The explicit length keeps the zero byte at the end; without it QByteArray would stop at the
    // first zero. The same holds for the other literals with zeros in them.
    const QByteArray pixel("\x01\x02\x03\x00", 4);
    const Case cases[] = {
        {"no output", pixel, 1, 1, 4, 0, 3, QByteArray()},
        {"no source width: zeros", pixel, 0, 1, 4, 1, 1, QByteArray(4, '\0')},
        {"one pixel to two", pixel, 1, 1, 4, 2, 1, QByteArray("\x01\x02\x03\xff\x01\x02\x03\xff", 8)},
        // The second source pixel's bytes are missing: its output pixel stays all zero.
        {"short input", pixel + "\x05\x06", 2, 1, 8, 2, 1, QByteArray("\x01\x02\x03\xff\0\0\0\0", 8)},
        // A stride shorter than the row: the pitch is the row's own width.
        {"short stride", pixel + QByteArray("\x05\x06\x07\x00", 4), 1, 2, 1, 1, 2,
         QByteArray("\x01\x02\x03\xff\x05\x06\x07\xff", 8)},
        // Sizes whose row offsets pass any 64-bit product lie beyond the input.
        {"enormous sizes", pixel, INT_MAX, INT_MAX, INT_MIN, 1, 1, QByteArray(4, '\0')},
    };
    // An output without area is an empty array, while an output with area keeps its full size and
    // has zeros where no source pixel could be read.
    for (const Case &c : cases)
        EXPECT_EQ(TelvoroScreenIo::ScaleBgra(c.src, c.srcW, c.srcH, c.stride, c.dstW, c.dstH), c.expected) << c.name;
}

TEST(PreviewPictures, ABmpOfOnePixelIs58Bytes)
{
    // 58 is a 14-byte file header, a 40-byte info header and one row: three colour bytes padded to
    // four.
    const std::optional<QByteArray> bmp = TelvoroVideoIo::ToBmp(QByteArray("\x0a\x14\x1e\x00", 4), 1, 1, 4, 320);
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->size(), 58);
    EXPECT_EQ(bmp->left(2), QByteArray("BM"));
    // By offset, the fields are file size (2), start of the pixels (10), info header size (14),
    // width (18), height (22), bits per pixel (28) and pixel data size (34).
    EXPECT_EQ(field32(*bmp, 2), 58u);
    EXPECT_EQ(field32(*bmp, 10), 54u);
    EXPECT_EQ(field32(*bmp, 14), 40u);
    EXPECT_EQ(field32(*bmp, 18), 1u);
    EXPECT_EQ(field32(*bmp, 22), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(bmp->constData() + 28), 24);
    EXPECT_EQ(field32(*bmp, 34), 4u);
    EXPECT_EQ(bmp->mid(54), QByteArray("\x0a\x14\x1e\x00", 4));
}

TEST(PreviewPictures, BmpRowsArePaddedAndStoredBottomUp)
{
    // 3 x 2: top row red, bottom row blue.
    QByteArray bgra;
    for (int i = 0; i < 3; ++i)
        bgra += QByteArray("\x00\x00\xff\xff", 4);
    for (int i = 0; i < 3; ++i)
        bgra += QByteArray("\xff\x00\x00\xff", 4);
    const std::optional<QByteArray> bmp = TelvoroVideoIo::ToBmp(bgra, 3, 2, 12, 320);
    ASSERT_TRUE(bmp);
    // Three pixels take 9 bytes, padded to 12 because BMP rows end on a multiple of four; two rows
    // make 24.
    ASSERT_EQ(bmp->size(), 54 + 2 * 12);
    EXPECT_EQ(field32(*bmp, 34), 24u);
    EXPECT_EQ(bmp->mid(54, 12), QByteArray("\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00\x00\x00", 12)); // blue first
    EXPECT_EQ(bmp->mid(66, 12), QByteArray("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", 12));
    // Qt's own decoder checks the same bytes independently: red must be back on top and blue at
    // the bottom.
    const QImage decoded = QImage::fromData(*bmp, "BMP");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(decoded.pixelColor(2, 1), QColor(0, 0, 255));

    // Bottom-up source (negative stride): the same picture.
    const QByteArray flipped = bgra.mid(12) + bgra.left(12);
    EXPECT_EQ(TelvoroVideoIo::ToBmp(flipped, 3, 2, -12, 320), bmp);
    EXPECT_EQ(TelvoroVideoIo::ToBmp(bgra, 0, 2, 12, 320), std::nullopt);
    // The longer edge is cut to 1, so the result is a single pixel. Its source lies beyond the 24
    // input bytes and comes out black, not as a failure.
    const std::optional<QByteArray> enormous = TelvoroVideoIo::ToBmp(bgra, INT_MAX, INT_MAX, INT_MIN, 1);
    ASSERT_TRUE(enormous);
    EXPECT_EQ(enormous->mid(54), QByteArray(4, '\0'));
}

TEST(PreviewPictures, JpegsAreShrunkToTheLongerEdgeAndNeverEnlarged)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    // The longer edge sets the scale: 1280x720 is cut by 4 to 320x180, and 100x400 by 1.25 to
    // 80x320. 200x100 already fits in 320 and keeps its size.
    for (const Case c :
         {Case{640, 480, 320, 240}, Case{1280, 720, 320, 180}, Case{200, 100, 200, 100}, Case{100, 400, 80, 320}}) {
        QByteArray bgra(qsizetype(c.width) * c.height * 4, '\0');
        // Alpha stays 0 here, and the colour must still come through, as JPEG has no alpha
        // channel.
        for (qsizetype i = 0; i < bgra.size(); i += 4) {
            bgra[i] = char(10);
            bgra[i + 1] = char(200);
            bgra[i + 2] = char(30);
        }
        const std::optional<QByteArray> jpeg = TelvoroVideoIo::ToJpeg(bgra, c.width, c.height, c.width * 4, 320);
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xff\xd8")) << c.width;
        const QImage decoded = QImage::fromData(*jpeg, "JPEG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), QSize(c.outWidth, c.outHeight)) << c.width << "x" << c.height;
        // JPEG is lossy, so the colour is compared with a tolerance of 8. The picture is one flat
        // colour, so any inner pixel would do.
        const QColor centre = decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
        EXPECT_NEAR(centre.red(), 30, 8);
        EXPECT_NEAR(centre.green(), 200, 8);
        EXPECT_NEAR(centre.blue(), 10, 8);
    }
    // One pixel high or wide: the BMP.
    const std::optional<QByteArray> single = TelvoroVideoIo::ToJpeg(QByteArray(4, '\x40'), 1, 1, 4, 320);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 58);
    EXPECT_TRUE(single->startsWith("BM"));
    EXPECT_EQ(TelvoroVideoIo::ToJpeg(QByteArray(), 0, 0, 0, 320), std::nullopt);
}

TEST(PreviewPictures, HalvesRoundToEvenAndNoSideIsBelowOne)
{
    struct Case {
        int width, height, maxEdge, outWidth, outHeight;
    };
    const Case cases[] = {
        {4000, 3000, 150, 150, 112}, // 112.5
        {4000, 1560, 150, 150, 58},  // 58.5
        {4000, 200, 150, 150, 8},    // 7.5
        {1000, 1, 320, 320, 1},      // 0.32
        {320, 240, 320, 320, 240},
    };
    // The first three cases scale by 150 / 4000 = 0.0375. Rounding halves up would give 113 and 59
    // where 112 and 58 are expected; 7.5 goes to 8 either way. In the fourth case 0.32 rounds to 0
    // and is raised to 1.
    for (const Case &c : cases)
        EXPECT_EQ(TelvoroVideoIo::OutputSize(c.width, c.height, c.maxEdge), std::make_pair(c.outWidth, c.outHeight))
            << c.width << "x" << c.height;
}
