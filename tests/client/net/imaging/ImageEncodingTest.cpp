// Re-encoding of sent images, quote thumbnails and PNG bytes for the clipboard, on real files.

#include "client/net/imaging/JpegThumbnail.h"
#include "client/net/imaging/PngBytes.h"
#include "client/net/imaging/SentImageEncoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Quelvan::Net::Imaging;

namespace {

// Gives each test its own temporary directory, so tests can reuse file names, and the files go
// away with the fixture.
struct ImageFiles : ::testing::Test {
    QTemporaryDir dir;

    // An image of that size; noisy rows make a PNG large, flat ones keep it small.
    static QImage picture(int width, int height, int noisyRows = 0)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        // The fixed seed makes the same noise on each call, so file sizes and encoded bytes are
        // repeatable.
        QRandomGenerator random(7);
        // The bound keeps scanLine inside the image when more noisy rows are asked for than it
        // has.
        for (int y = 0; y < std::min(noisyRows, height); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        return image;
    }

    // Saves the image and returns its path; padTo is the wanted file size in bytes, and zero
    // leaves the file as saved.
    QString write(const QString &name, const QImage &image, const char *format, qint64 padTo = 0)
    {
        const QString path = dir.filePath(name);
        // The format is wrapped in a QByteArray to compare its text, since comparing two char
        // pointers would compare addresses. -1 selects the default quality.
        EXPECT_TRUE(image.save(path, format, format == QByteArray("jpeg") ? 95 : -1));
        // Bytes after the image's end are ignored by decoders; they give the file the size wanted.
        if (padTo > 0) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            // If the encoded image were already larger than padTo, the resize would cut it short
            // instead of padding it.
            EXPECT_LE(file.size(), padTo);
            EXPECT_TRUE(file.resize(padTo));
        }
        return path;
    }

    static qint64 fileSize(const QString &path) { return QFileInfo(path).size(); }

    // Returns the pixels as stored: QImageReader does not apply an EXIF orientation unless told
    // to, and the photo test depends on that. The format is detected from the content and is
    // optional for the caller.
    static QImage decode(const QByteArray &bytes, QByteArray *format = nullptr)
    {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (format)
            *format = reader.format();
        return reader.read();
    }
};

} // namespace

TEST_F(ImageFiles, ALargePngBecomesABoundedJpegNamedAfterTheSource)
{
    const QString path = write(QStringLiteral("holiday.photo.png"), picture(4000, 3000, 420), "png");
    // 420 noisy rows of 4000 pixels at three random bytes each are about 5,040,000 bytes that PNG
    // cannot compress. If this fails, the picture no longer tests a large file.
    ASSERT_GT(fileSize(path), 4'000'000);

    const auto normal =
        SentImageEncoder::TryEncode(path, QStringLiteral("image/png"), QStringLiteral("C:/x/holiday.photo.png"), false);
    ASSERT_TRUE(normal.has_value());
    QByteArray format;
    // The longer edge is brought to 1600: the factor is 1600 / 4000 = 0.4, and 3000 × 0.4 = 1200.
    EXPECT_EQ(decode(normal->Bytes, &format).size(), QSize(1600, 1200));
    EXPECT_EQ(format, "jpeg");
    // The folder is dropped and only the last extension is replaced, so the inner ".photo"
    // survives.
    EXPECT_EQ(normal->FileName, QStringLiteral("holiday.photo.jpg"));
    EXPECT_EQ(normal->ContentType, QStringLiteral("image/jpeg"));
    // The order of the fields matters to callers that unpack the result this way.
    const auto &[bytes, name, type] = *normal;
    EXPECT_EQ(bytes.size(), normal->Bytes.size());
    EXPECT_EQ(type, QStringLiteral("image/jpeg"));

    // High quality keeps 4000 × 3000 (within 4096) but re-encodes: the file is above 419430 bytes.
    const auto high =
        SentImageEncoder::TryEncode(path, QStringLiteral("IMAGE/PNG"), QStringLiteral("holiday.png"), true);
    // The type was passed as "IMAGE/PNG", so upper case must be accepted too.
    ASSERT_TRUE(high.has_value());
    EXPECT_EQ(decode(high->Bytes).size(), QSize(4000, 3000));
}

TEST_F(ImageFiles, ImagesThatMayStayAsTheyAreGiveNone)
{
    // A JPEG within the edge limit stays, whatever its size.
    const QString jpeg = write(QStringLiteral("big.jpg"), picture(1200, 900), "jpeg", 3'000'000);
    EXPECT_FALSE(SentImageEncoder::TryEncode(jpeg, QStringLiteral("image/jpeg"), QStringLiteral("big.jpg"), false));

    // The two PNGs have the same picture and differ only in file size: at 100,000 bytes it stays,
    // at 300,000 it is re-encoded at unchanged dimensions. The normal mode's threshold lies
    // between them.
    const QString smallPng = write(QStringLiteral("small.png"), picture(1200, 900), "png", 100'000);
    EXPECT_FALSE(SentImageEncoder::TryEncode(smallPng, QStringLiteral("image/png"), QStringLiteral("s.png"), false));
    const QString largerPng = write(QStringLiteral("larger.png"), picture(1200, 900), "png", 300'000);
    const auto reencoded = SentImageEncoder::TryEncode(largerPng, QStringLiteral("image/png"), {}, false);
    ASSERT_TRUE(reencoded.has_value());
    EXPECT_EQ(decode(reencoded->Bytes).size(), QSize(1200, 900));
    // An empty source name falls back to "image".
    EXPECT_EQ(reencoded->FileName, QStringLiteral("image.jpg"));

    // GIFs, SVGs and anything sent as a GIF are never scaled; nor are missing or unreadable files.
    for (const QString &type :
         {QStringLiteral("image/gif"), QStringLiteral("image/svg+xml"), QStringLiteral("video/mp4"), QString()})
        EXPECT_FALSE(SentImageEncoder::TryEncode(largerPng, type, QStringLiteral("a"), false)) << type.toStdString();
    EXPECT_FALSE(SentImageEncoder::TryEncode(dir.filePath(QStringLiteral("missing.png")), QStringLiteral("image/png"),
                                             QStringLiteral("a"), false));
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // As many bytes as the PNG that was re-encoded, so it is the unreadable content that gives no
    // result, not a small size.
    junk.write(QByteArray(300'000, 'j'));
    junk.close();
    EXPECT_FALSE(SentImageEncoder::TryEncode(junk.fileName(), QStringLiteral("image/png"), QStringLiteral("a"), false));
}

TEST_F(ImageFiles, TheJpegQualityFollowsTheSendingQuality)
{
    // Within both edge limits and above both size thresholds: re-encoded at its own size, so the
    // bytes are those of the picture itself at the quality of each mode.
    const QImage source = picture(1200, 900, 60);
    const QString path = write(QStringLiteral("q.png"), source, "png", 500'000);
    // Builds the expected bytes by the same steps, including the conversion to ARGB32, because the
    // results are compared byte for byte and not by appearance.
    const auto jpegAt = [&](int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(source.convertToFormat(QImage::Format_ARGB32).save(&buffer, "jpeg", quality));
        return bytes;
    };
    // Were both qualities to give equal bytes, the two checks below could not tell the modes
    // apart.
    ASSERT_NE(jpegAt(70), jpegAt(75));
    EXPECT_EQ(SentImageEncoder::TryEncode(path, QStringLiteral("image/png"), QStringLiteral("q"), false)->Bytes,
              jpegAt(70));
    EXPECT_EQ(SentImageEncoder::TryEncode(path, QStringLiteral("image/png"), QStringLiteral("q"), true)->Bytes,
              jpegAt(75));
}

TEST_F(ImageFiles, TheSourceLimitIsEightyMiB)
{
    // 80 × 1,048,576 bytes.
    const qint64 limit = 83886080;
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    // Opening for writing creates the file, and the temporary object closes it at the end of the
    // statement, leaving it with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_FALSE(SentImageEncoder::TryEncode(empty, QStringLiteral("image/png"), QStringLiteral("a"), false));
    // A wide picture that would be scaled, padded to the limit and past it.
    const QString atLimit = write(QStringLiteral("at.png"), picture(3200, 10), "png", limit);
    EXPECT_TRUE(SentImageEncoder::TryEncode(atLimit, QStringLiteral("image/png"), QStringLiteral("a"), false));
    const QString over = write(QStringLiteral("over.png"), picture(3200, 10), "png", limit + 1);
    EXPECT_FALSE(SentImageEncoder::TryEncode(over, QStringLiteral("image/png"), QStringLiteral("a"), false));
}

TEST_F(ImageFiles, EdgesRoundHalvesToEven)
{
    // 3200 × 5 scaled by one half is 1600 × 2.5: even rounding gives 2, rounding away from zero 3.
    const QString wide = write(QStringLiteral("wide.png"), picture(3200, 5), "png");
    const auto sent = SentImageEncoder::TryEncode(wide, QStringLiteral("image/png"), QStringLiteral("w.png"), false);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(decode(sent->Bytes).size(), QSize(1600, 2));

    // Thumbnails: 300 × 5 and 300 × 7 at one half give 2.5 and 3.5.
    for (const auto &[height, expected] : {std::pair{5, 2}, std::pair{7, 4}, std::pair{3, 2}}) {
        const QString path = write(QStringLiteral("t%1.png").arg(height), picture(300, height), "png");
        const auto thumbnail = JpegThumbnail::TryCreate(path);
        ASSERT_TRUE(thumbnail.has_value()) << height;
        EXPECT_EQ(decode(*thumbnail).size(), QSize(150, expected)) << height;
    }
}

TEST_F(ImageFiles, ThumbnailsAreAtMost150PixelsAndNeverEnlarged)
{
    const QString strip = write(QStringLiteral("strip.png"), picture(3000, 10), "png");
    const auto thin = JpegThumbnail::TryCreate(strip);
    ASSERT_TRUE(thin.has_value());
    QByteArray format;
    // The factor is 150 / 3000 = 0.05, so the height becomes 0.5, which rounds to the even 0; an
    // edge is therefore kept at one pixel or more.
    EXPECT_EQ(decode(*thin, &format).size(), QSize(150, 1));
    EXPECT_EQ(format, "jpeg");

    // Small enough to keep its size, so the thumbnail is the picture itself at quality 70.
    const QImage flat = picture(100, 50, 20);
    const auto kept70 = JpegThumbnail::TryCreate(write(QStringLiteral("flat.png"), flat, "png"));
    QByteArray at70;
    QBuffer buffer70(&at70);
    buffer70.open(QIODevice::WriteOnly);
    ASSERT_TRUE(flat.convertToFormat(QImage::Format_ARGB32).save(&buffer70, "jpeg", 70));
    // An empty optional never equals a value, so this also checks that a thumbnail was made.
    EXPECT_EQ(kept70, at70);

    const QString small = write(QStringLiteral("small.jpg"), picture(100, 50), "jpeg");
    const auto kept = JpegThumbnail::TryCreate(small);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(decode(*kept).size(), QSize(100, 50));

    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto fromBytes = JpegThumbnail::TryCreateFromBytes(bytes);
    ASSERT_TRUE(fromBytes.has_value());
    EXPECT_EQ(decode(*fromBytes).size(), QSize(100, 50));

    EXPECT_FALSE(JpegThumbnail::TryCreateFromBytes(QByteArray()));
    EXPECT_FALSE(JpegThumbnail::TryCreateFromBytes(QByteArray("not an image")));
    // Starts with a valid JPEG, and trailing bytes do not disturb decoding, so only the total size
    // can cause the refusal.
    EXPECT_FALSE(JpegThumbnail::TryCreateFromBytes(bytes + QByteArray(JpegThumbnail::MaxSourceBytes, '\0')));
    EXPECT_FALSE(JpegThumbnail::TryCreate(dir.filePath(QStringLiteral("none.jpg"))));
    EXPECT_FALSE(JpegThumbnail::TryCreate(QStringLiteral(" ")));
}

TEST_F(ImageFiles, APhotoIsSentTheWayItShows)
{
    // A camera JPEG: pixels stored 3000 wide and 2000 high, with the EXIF tag "rotate by 90°".
    QByteArray jpeg;
    {
        // The inner scope ends the buffer's use of the array before the EXIF bytes are inserted
        // into it.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The stored left half is red: shown, it is the top half.
        QImage stored = picture(3000, 2000);
        stored.fill(Qt::blue);
        for (int y = 0; y < 2000; ++y)
            for (int x = 0; x < 1500; ++x)
                stored.setPixel(x, y, qRgb(255, 0, 0));
        ASSERT_TRUE(stored.save(&buffer, "jpeg"));
    }
    // The segment length 0x0022 is 34: two bytes for the length itself, then 6 + 8 + 2 + 12 + 4.
    // Changing any part means changing this number as well.
    const QByteArray exif = QByteArray::fromHex("ffe10022"
                                                "457869660000"             // "Exif", two zeros
                                                "4d4d002a00000008"         // big-endian TIFF, IFD at 8
                                                "0001"                     // one entry
                                                "011200030000000100060000" // orientation = 6
                                                "00000000");
    // Offset 2 is directly after the JPEG start marker, which has to remain first.
    jpeg.insert(2, exif);
    const QString path = dir.filePath(QStringLiteral("portrait.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();
    QImageReader probe(path);
    // Confirms the prepared file: the reader reports the stored size and the rotation separately,
    // so the tag was understood and not yet applied.
    ASSERT_EQ(probe.size(), QSize(3000, 2000));
    ASSERT_EQ(probe.transformation(), QImageIOHandler::TransformationRotate90);

    const auto sent = SentImageEncoder::TryEncode(path, QStringLiteral("image/jpeg"), QStringLiteral("p.jpg"), false);
    ASSERT_TRUE(sent.has_value());
    // Samples the middle column near the top and bottom, away from the colour border, with margins
    // for JPEG loss. Without the rotation both points would have the same colour, and a turn the
    // other way would swap them.
    const auto redTopBlueBottom = [](const QImage &shown) {
        const QColor top = shown.pixelColor(shown.width() / 2, shown.height() / 10);
        const QColor bottom = shown.pixelColor(shown.width() / 2, shown.height() * 9 / 10);
        return top.red() > 200 && top.blue() < 60 && bottom.blue() > 200 && bottom.red() < 60;
    };
    const QImage shown = decode(sent->Bytes);
    // Shown upright the photo is 2000 × 3000, so the factor is 1600 / 3000 and the width 1066.67
    // rounds to 1067. Since decode ignores orientation tags, the pixels themselves must have been
    // turned.
    EXPECT_EQ(shown.size(), QSize(1067, 1600));
    EXPECT_TRUE(redTopBlueBottom(shown));
    const auto thumbnail = JpegThumbnail::TryCreate(path);
    ASSERT_TRUE(thumbnail.has_value());
    // 150 / 3000 = 0.05 gives 100 × 150, with the orientation applied here too.
    EXPECT_EQ(decode(*thumbnail).size(), QSize(100, 150));
    EXPECT_TRUE(redTopBlueBottom(decode(*thumbnail)));
}

TEST_F(ImageFiles, PngBytesKeepAPngAndReencodeOtherImages)
{
    const QString png = write(QStringLiteral("a.png"), picture(64, 32, 4), "png");
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PNG comes back byte for byte, without being decoded and encoded again.
    EXPECT_EQ(PngBytes::TryFromFile(png), file.readAll());

    const QString jpeg = write(QStringLiteral("a.jpg"), picture(64, 32), "jpeg");
    const auto converted = PngBytes::TryFromFile(jpeg);
    ASSERT_TRUE(converted.has_value());
    EXPECT_TRUE(PngBytes::IsPng(*converted));
    QByteArray format;
    EXPECT_EQ(decode(*converted, &format).size(), QSize(64, 32));
    EXPECT_EQ(format, "png");

    // Seven bytes are one short of the eight-byte PNG signature. The lengths are given explicitly
    // because a zero byte in the literal would otherwise end the array early.
    EXPECT_FALSE(PngBytes::IsPng(QByteArray("\x89PNG\r\n\x1a", 7)));
    EXPECT_TRUE(PngBytes::IsPng(QByteArray("\x89PNG\r\n\x1a\n\0", 9)));
    EXPECT_FALSE(PngBytes::TryFromFile(dir.filePath(QStringLiteral("none.png"))));
    // A readable JPEG that is one byte over the limit, so its size is the reason for the refusal.
    const QString tooLarge = write(QStringLiteral("large.jpg"), picture(16, 16), "jpeg", PngBytes::MaxSourceBytes + 1);
    EXPECT_FALSE(PngBytes::TryFromFile(tooLarge));
}
