/*
 * Produces PNG bytes from an image file. The file is read whole, and content that already starts
 * as PNG is returned untouched; anything else is decoded and written again in memory.
 */
#include "client/net/imaging/PngBytes.h"

#include "client/net/imaging/ImageScaling.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

namespace Quelvan::Net::Imaging {

std::optional<QByteArray> PngBytes::TryFromFile(const QString &path)
{
    try {
        if (!ImageScaling::SourceFileSize(path, MaxSourceBytes))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        if (IsPng(bytes))
            return bytes;
        return EncodeWindows(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

bool PngBytes::IsPng(const QByteArray &bytes)
{
    // The size test comes first so the indexing stays in range. Where char is signed, 0x89 would
    // read as -119, hence the cast.
    return bytes.size() > 8 && quint8(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

std::optional<QByteArray> PngBytes::EncodeWindows(const QByteArray &raw)
{
    QByteArray source = raw;
    QBuffer input(&source);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    // Turns the pixels by the source's orientation tag, so the PNG shows upright without it.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "png");
    if (!writer.write(image))
        return std::nullopt;
    output.close();
    // The source limit does not bound the output: a JPEG well below it can grow past it as PNG.
    if (png.isEmpty() || png.size() > MaxSourceBytes)
        return std::nullopt;
    return png;
}

} // namespace Quelvan::Net::Imaging
