/*
 * Shrinks an image to a small JPEG held in memory. The file path and the in-memory bytes each get
 * a size check and a readable device, then go through the same encoder. Exceptions thrown on the
 * way become an empty result in both entry points, so callers have one failure case to handle.
 */
#include "client/net/imaging/JpegThumbnail.h"

#include "client/net/imaging/ImageScaling.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace Quelvan::Net::Imaging {

std::optional<QByteArray> JpegThumbnail::TryCreate(const QString &path)
{
    try {
        if (!ImageScaling::SourceFileSize(path, MaxSourceBytes))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return EncodeWindows(&file);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> JpegThumbnail::TryCreateFromBytes(const QByteArray &imageBytes)
{
    if (imageBytes.isEmpty() || imageBytes.size() > MaxSourceBytes)
        return std::nullopt;
    try {
        QByteArray copy = imageBytes;
        QBuffer buffer(&copy);
        if (!buffer.open(QIODevice::ReadOnly))
            return std::nullopt;
        return EncodeWindows(&buffer);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> JpegThumbnail::EncodeWindows(QIODevice *stream)
{
    if (!stream)
        return std::nullopt;
    QImageReader reader(stream);
    const QImage image = ImageScaling::DecodeFitted(reader, [](QSize shown) -> std::optional<QSize> {
        // The cap at 1.0 keeps small pictures at their own size. 3000×2000 gives 0.05 and so
        // 150×100; with 3000×10 the short edge comes to 0.5, rounds to 0 and is raised to 1.
        const double scale = std::min(1.0, double(MaxEdge) / std::max(shown.width(), shown.height()));
        return QSize(ImageScaling::ScaledEdge(shown.width(), scale), ImageScaling::ScaledEdge(shown.height(), scale));
    });
    if (image.isNull())
        return std::nullopt;
    std::optional<QByteArray> jpeg = ImageScaling::EncodeJpeg(image, JpegQuality);
    // A JPEG above the limit is dropped, not tried again at a lower quality.
    if (!jpeg || jpeg->isEmpty() || jpeg->size() > MaxBytes)
        return std::nullopt;
    return jpeg;
}

} // namespace Quelvan::Net::Imaging
