// Image bytes a peer sends (attachments, sticker images) into the code that decodes them: the
// thumbnail of a quoted image, the PNG copy for the clipboard, and the re-encoding of an image
// forwarded on. Whatever the bytes, each answers with its result or none.
#include "client/net/imaging/JpegThumbnail.h"
#include "client/net/imaging/PngBytes.h"
#include "client/net/imaging/SentImageEncoder.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

namespace Imaging = Quelvan::Net::Imaging;

namespace {

// Runs received image bytes through one of three decoders, chosen by the first byte modulo 3. No
// result is an accepted answer, but a result that is given must keep its limits, or check names
// the broken rule and aborts. The re-encoder takes a path, so its branch first writes the bytes to
// a scratch file that later runs overwrite. The seeds pair each generated picture with several
// mode bytes, so every decoder sees every format that could be written.
const QString &scratchFile()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("received"));
    return path;
}

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "images: %s\n", what);
        std::abort();
    }
}

// Returns an empty array when the write fails, for example when Qt has no plugin for the format;
// ImagesSeeds skips such entries. A quality of -1 leaves the choice to the format's writer.
QByteArray encoded(const QImage &image, const char *format, int quality = -1,
                   QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(turn);
    return writer.write(image) ? out : QByteArray();
}

} // namespace

void RunImages(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray bytes = in.rest();
    switch (mode % 3) {
    case 0:
        if (const auto jpeg = Imaging::JpegThumbnail::TryCreateFromBytes(bytes)) {
            check(!jpeg->isEmpty() && jpeg->size() <= Imaging::JpegThumbnail::MaxBytes, "thumbnail out of bounds");
            const QImage thumbnail = QImage::fromData(*jpeg, "JPEG");
            check(!thumbnail.isNull(), "thumbnail does not decode");
            check(qMax(thumbnail.width(), thumbnail.height()) <= Imaging::JpegThumbnail::MaxEdge,
                  "thumbnail larger than its edge");
        }
        break;
    case 1:
        if (const auto png = Imaging::PngBytes::EncodeWindows(bytes))
            check(Imaging::PngBytes::IsPng(*png), "clipboard copy is not a PNG");
        break;
    default: {
        QFile file(scratchFile());
        // A short write ends the run, so the encoder is not handed a partly written file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return;
        // Closing flushes QFile's buffer; the encoder opens the file by path and could otherwise
        // miss its tail.
        file.close();
        static const char *types[] = {"image/jpeg", "image/png", "image/webp", "image/gif"};
        // The mode byte also sets the options: bits 2 and 3 the declared type, bit 7 the high
        // setting. Byte 0x86 is 134, which leaves 2 modulo 3, and gives image/png with high on.
        // The declared type need not match the bytes.
        const bool high = mode & 0x80;
        if (const auto result = Imaging::SentImageEncoder::TryEncode(
                scratchFile(), QString::fromLatin1(types[(mode >> 2) & 3]), QStringLiteral("received.bin"), high))
            check(result->ContentType == QLatin1String("image/jpeg") && !result->Bytes.isEmpty(),
                  "re-encoded image without bytes");
        break;
    }
    }
}

QList<QByteArray> ImagesSeeds()
{
    QImage picture(64, 40, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the picture is converted and encoded.
        QPainter painter(&picture);
        painter.fillRect(4, 4, 40, 20, QColor(200, 40, 40, 200));
        painter.fillRect(20, 16, 40, 20, QColor(40, 40, 200));
    }
    QImage large(900, 300, QImage::Format_RGB32);
    // Saved below with a 90 degree turn, which is stored as metadata: the pixels stay 900 by 300
    // and a reader that applies the turn sees 300 by 900.
    large.fill(QColor(10, 120, 60));
    QList<QByteArray> images;
    images << encoded(picture, "png") << encoded(picture.convertToFormat(QImage::Format_RGB32), "jpeg", 80)
           << encoded(large, "jpeg", 60, QImageIOHandler::TransformationRotate90) << encoded(picture, "bmp")
           << encoded(picture, "webp", 70) << encoded(picture.convertToFormat(QImage::Format_Indexed8), "png");
    QList<QByteArray> seeds;
    for (const QByteArray &image : std::as_const(images)) {
        if (image.isEmpty())
            continue; // no writer for the format here
        for (char mode : {char(0), char(1), char(2), char(0x80 | 2 | (1 << 2))})
            seeds << QByteArray(1, mode) + image;
    }
    return seeds;
}

} // namespace Corvanti::Fuzz
