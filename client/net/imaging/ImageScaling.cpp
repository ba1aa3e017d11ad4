#include "client/net/imaging/ImageScaling.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace Quelvan::Net::Imaging::ImageScaling {

std::optional<qint64> SourceFileSize(const QString &path, qint64 maxBytes)
{
    if (path.trimmed().isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > maxBytes)
        return std::nullopt;
    return info.size();
}

QImage DecodeFitted(QImageReader &reader, const Fit &fit)
{
    // A phone photo's pixels are stored sideways with an orientation tag; what is sent is the
    // picture as it shows, since the tag does not survive re-encoding.
    reader.setAutoTransform(true);
    reader.setQuality(100);
    const QSize stored = reader.size();
    if (stored.width() > 0 && stored.height() > 0) {
        const bool sideways = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize shown = sideways ? stored.transposed() : stored;
        const std::optional<QSize> target = fit(shown);
        if (!target || target->isEmpty())
            return {};
        if (*target != shown)
            reader.setScaledSize(sideways ? target->transposed() : *target);
        QImage image = reader.read();
        if (image.isNull())
            return {};
        if (image.size() != *target)
            image = image.scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    // The header did not tell the size: decode first, then fit.
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const std::optional<QSize> target = fit(image.size());
    if (!target || target->isEmpty())
        return {};
    if (image.size() != *target)
        image = image.scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

int ScaledEdge(int value, double scale)
{
    // std::nearbyint rounds in the default mode: to nearest, ties to even.
    return std::max(1, int(std::nearbyint(value * scale)));
}

std::optional<QByteArray> EncodeJpeg(const QImage &image, int quality)
{
    if (!QImageWriter::supportedImageFormats().contains("jpeg"))
        return std::nullopt;
    const QImage bitmap = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(bitmap))
        return std::nullopt;
    buffer.close();
    return bytes;
}

} // namespace Quelvan::Net::Imaging::ImageScaling
