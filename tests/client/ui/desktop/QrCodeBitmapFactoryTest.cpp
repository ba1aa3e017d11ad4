/*
 * Checks generated QR code pictures on three levels: the PNG's chunks and checksums, the pixels
 * against a known module pattern, and the text as an outside decoder reads it. chunksOf() splits
 * the file by hand and decodeQr() runs zbarimg, so these two do not depend on the factory's own
 * reader, while the pixel checks go through ImageFromPng(). The remaining cases cover input that
 * gives no code and the largest one that still does.
 */
#include "client/ui/desktop/QrCodeBitmapFactory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <utility>

#include <gtest/gtest.h>

namespace QrCodeBitmapFactory = Quelvan::Controls::Desktop::QrCodeBitmapFactory;

namespace {

struct Chunk {
    QByteArray type;
    QByteArray data;
    quint32 crc = 0;
};

QList<Chunk> chunksOf(const QByteArray &png)
{
    QList<Chunk> chunks;
    // The chunks begin after the 8-byte PNG signature.
    qsizetype at = 8;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so 12 bytes is the smallest,
    // as IEND is. An IHDR with 13 data bytes at offset 8 puts the next chunk at 33.
    while (at + 12 <= png.size()) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData() + at);
        const quint32 length = qFromBigEndian<quint32>(p);
        Chunk chunk;
        chunk.type = png.mid(at + 4, 4);
        chunk.data = png.mid(at + 8, length);
        chunk.crc = qFromBigEndian<quint32>(p + 8 + length);
        chunks.append(chunk);
        at += 12 + length;
    }
    return chunks;
}

// What a QR reader of its own makes of the picture (zbar, the one decoder of the client's tests).
QString decodeQr(const QByteArray &png)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    QFile file(path);
    // Failures come back as texts in angle brackets, so the caller's comparison fails and shows
    // the reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return QStringLiteral("<not written>");
    // Closing flushes the picture to disk before the other process opens it.
    file.close();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(60000))
        return QStringLiteral("<zbarimg did not finish>");
    // zbarimg ends the decoded text with a newline, which is not part of the code.
    return QString::fromUtf8(zbar.readAllStandardOutput()).chopped(1);
}

TEST(QrCodeBitmapFactoryTest, OneCharacterGivesAVersionOneCodeInAWhiteBorder)
{
    const std::optional<QByteArray> png = QrCodeBitmapFactory::TryCreatePng(QStringLiteral("A"), 4, 2);
    ASSERT_TRUE(png);
    const QImage image = QrCodeBitmapFactory::ImageFromPng(*png);
    ASSERT_FALSE(image.isNull());
    // 21 modules and 2 on each side, 4 pixels each.
    EXPECT_EQ(image.width(), 100);
    EXPECT_EQ(image.height(), 100);
    EXPECT_TRUE(image.isGrayscale());
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int value = qGray(gray.pixel(x, y));
            // The border is 2 modules of 4 pixels, so pixels 0 to 7 and 92 to 99 are outside in
            // both directions.
            const bool outer = x < 8 || y < 8 || x >= 92 || y >= 92;
            if (outer) {
                ASSERT_EQ(value, 255) << x << "," << y;
            }
            // Pure black or white only: smoothing at module edges would show up as a value in
            // between.
            ASSERT_TRUE(value == 0 || value == 255) << x << "," << y;
            dark += value == 0;
        }
    // The finder patterns alone are 3 × 33 modules of 16 pixels.
    EXPECT_GT(dark, 3 * 33 * 16);
}

// Decoders read a code without its quiet zone, mirrored or turned on its diagonal; the pixels
// themselves tell. "A" at level M with mask 0 (format bits 101010000010010 beside the finders).
TEST(QrCodeBitmapFactoryTest, EveryPixelIsItsModuleInsideTheQuietZone)
{
    // One string per row from the top, '#' for a dark module, so it is indexed row first.
    const char *const modules[21] = {
        "#######...##..#######", "#.....#.#...#.#.....#", "#.###.#...##..#.###.#", "#.###.#...###.#.###.#",
        "#.###.#.#...#.#.###.#", "#.....#...#.#.#.....#", "#######.#.#.#.#######", ".........#.##........",
        "#.#.#.#....#....#..#.", "...###.#.##...#...##.", "...#.###.##.#...#...#", ".#..#....##...#...##.",
        "##...####...#.#.#.###", "........##.#.#.#.#...", "#######..###.###.##..", "#.....#..#.###.###.#.",
        "#.###.#.##.#.###.##.#", "#.###.#...#...#...##.", "#.###.#.#.#.#...#...#", "#.....#...#...#...###",
        "#######.##..#.#.#.#.#",
    };
    // The sides come to 4 × 25 = 100, 3 × 21 = 63 and 1 × 31 = 31 pixels; the second pair covers a
    // code with no border at all.
    for (const auto &[scale, border] : {std::pair{4, 2}, std::pair{3, 0}, std::pair{1, 5}}) {
        const std::optional<QByteArray> png = QrCodeBitmapFactory::TryCreatePng(QStringLiteral("A"), scale, border);
        ASSERT_TRUE(png);
        const QImage gray = QrCodeBitmapFactory::ImageFromPng(*png).convertToFormat(QImage::Format_Grayscale8);
        const int side = scale * (21 + 2 * border);
        ASSERT_EQ(gray.size(), QSize(side, side)) << scale << "/" << border;
        // Mismatches are counted, so a shifted picture gives one failure per pair and not
        // thousands.
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The border is subtracted after the division, so outer pixels land below 0 or
                // above 20. At scale 4 and border 2, x = 8 is module 0, x = 91 is module 20 and x
                // = 92 is 21, already outside.
                const int mx = x / scale - border, my = y / scale - border;
                const bool dark = mx >= 0 && mx < 21 && my >= 0 && my < 21 && modules[my][mx] == '#';
                wrong += gray.constScanLine(y)[x] != (dark ? 0 : 255);
            }
        EXPECT_EQ(wrong, 0) << "scale " << scale << ", border " << border;
    }
}

TEST(QrCodeBitmapFactoryTest, FileIsAPngWithARawDeflateIdatAndTheKnownIendCrc)
{
    // When no picture is made the empty array fails the signature check below, and no empty
    // optional is read.
    const QByteArray png = QrCodeBitmapFactory::TryCreatePng(QStringLiteral("A"), 4, 2).value_or(QByteArray());
    ASSERT_TRUE(png.startsWith(QByteArray::fromHex("89504E470D0A1A0A")));
    const QList<Chunk> chunks = chunksOf(png);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height are both 0x64 = 100, then come bit depth 8 and colour type 0 (gray), with
    // compression, filter and interlace all zero.
    EXPECT_EQ(chunks[0].data.toHex(), QByteArray("00000064000000640800000000"));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // The two bytes of a zlib header open the stream, and its Adler-32 closes it.
    EXPECT_TRUE(chunks[1].data.startsWith(QByteArray::fromHex("789C"))) << chunks[1].data.left(2).toHex().constData();
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.isEmpty());
    // The CRC covers type and data but not the length, so for the empty IEND chunk it is the same
    // in every PNG.
    EXPECT_EQ(chunks[2].crc, 0xAE426082u);
    for (const Chunk &chunk : chunks)
        EXPECT_EQ(chunk.crc, QrCodeBitmapFactory::Crc32::Finalize(
                                 QrCodeBitmapFactory::Crc32::Update(0xFFFFFFFFu, chunk.type + chunk.data)))
            << chunk.type.constData();
    // The Adler-32 closing the stream is that of the 100 scanlines of 101 bytes.
    const QImage gray = QrCodeBitmapFactory::ImageFromPng(png).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(gray.size(), QSize(100, 100));
    QByteArray scanlines;
    for (int y = 0; y < 100; ++y) {
        // Each scanline starts with a filter byte, 0 meaning unfiltered, so the checksum runs over
        // 100 × 101 = 10100 bytes.
        scanlines.append('\0');
        scanlines.append(reinterpret_cast<const char *>(gray.constScanLine(y)), 100);
    }
    EXPECT_EQ(qFromBigEndian<quint32>(chunks[1].data.constData() + chunks[1].data.size() - 4),
              QrCodeBitmapFactory::Adler32(scanlines));
}

TEST(QrCodeBitmapFactoryTest, ChecksumsMatchTheirKnownValues)
{
    EXPECT_EQ(QrCodeBitmapFactory::Adler32("Wikipedia"), 0x11E60398u);
    // The low sum starts at 1 and the high one at 0, so no input leaves 1.
    EXPECT_EQ(QrCodeBitmapFactory::Adler32(QByteArray()), 1u);
    EXPECT_EQ(QrCodeBitmapFactory::Crc32::Finalize(QrCodeBitmapFactory::Crc32::Update(0xFFFFFFFFu, "123456789")),
              0xCBF43926u);
    // Long runs: the sums are reduced before they can overflow.
    const QByteArray ones(100000, char(0xFF));
    // A plain reference that reduces after each byte. Unreduced, the second sum over 100000 bytes
    // of 255 would pass 10^12, far beyond 32 bits.
    quint64 a = 1, b = 0;
    for (const char c : ones) {
        // The cast matters where char is signed: 0xFF would otherwise add -1 and not 255.
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(QrCodeBitmapFactory::Adler32(ones), quint32((b << 16) | a));
}

TEST(QrCodeBitmapFactoryTest, DecodersReadTheTextAndTheBytesBack)
{
    // The last text lies partly outside ASCII, so the encoding of the characters is tested as
    // well.
    const struct {
        QString text;
        int scale;
    } cases[] = {
        {QStringLiteral("A"), 4},
        {QStringLiteral("quelvan-link?uuid=Zm9vYmFy&pub_key=QUJDREVG"), 8},
        {QStringLiteral("群组 1234"), 4},
    };
    for (const auto &c : cases) {
        const std::optional<QByteArray> png = QrCodeBitmapFactory::TryCreatePng(c.text, c.scale, 2);
        ASSERT_TRUE(png) << c.text.toStdString();
        EXPECT_EQ(decodeQr(*png), c.text);
    }
    const std::optional<QByteArray> bytes = QrCodeBitmapFactory::TryCreatePng(QByteArray("0123456789 bytes"), 4, 2);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeQr(*bytes), QStringLiteral("0123456789 bytes"));
}

TEST(QrCodeBitmapFactoryTest, WhatNoCodeCanHoldGivesNone)
{
    EXPECT_FALSE(QrCodeBitmapFactory::TryCreatePng(QString(5000, u'x'), 4, 2));
    EXPECT_FALSE(QrCodeBitmapFactory::TryCreatePng(QByteArray(3000, 'x'), 4, 2));
    // Two spaces would fit a code, yet blank text is expected to give none, as are empty bytes and
    // a scale of 0.
    EXPECT_FALSE(QrCodeBitmapFactory::TryCreatePng(QStringLiteral("  "), 4, 2));
    EXPECT_FALSE(QrCodeBitmapFactory::TryCreatePng(QByteArray(), 4, 2));
    EXPECT_FALSE(QrCodeBitmapFactory::TryCreatePng(QStringLiteral("A"), 0, 2));
    EXPECT_TRUE(QrCodeBitmapFactory::ImageFromPng(QByteArray("not a png")).isNull());
    // The largest code still fits: version 40 (177 modules) at scale 8 is 1448 pixels wide.
    const std::optional<QByteArray> largest = QrCodeBitmapFactory::TryCreatePng(QByteArray(2331, 'x'), 8, 2);
    ASSERT_TRUE(largest);
    EXPECT_EQ(QrCodeBitmapFactory::ImageFromPng(*largest).width(), 1448);
}

} // namespace
