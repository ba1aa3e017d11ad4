/*
 * Decides whether a picture to be sent is worth re-encoding and, if so, yields a smaller JPEG with
 * a matching name and type. Cheap checks on content type and file size come before the file is
 * opened, and the final decision waits until the decoder knows the picture's dimensions. Declining
 * and failing look the same to the caller.
 */
#include "client/net/imaging/SentImageEncoder.h"

#include "client/core/messages/MessageTexts.h"
#include "client/net/imaging/ImageScaling.h"

#include <QFile>
#include <QImageReader>

namespace Quelvan::Net::Imaging {

namespace Quality = Core::Util::SentImageQuality;

std::optional<SentImageEncoder::Result> SentImageEncoder::TryEncode(const QString &path, const QString &contentType,
                                                                    const QString &fileName, bool highQuality)
{
    try {
        if (!Quality::ShouldScale(contentType, false, false))
            return std::nullopt;
        // The byte count is kept because the keep-original rule below weighs it together with the
        // dimensions.
        const std::optional<qint64> size = ImageScaling::SourceFileSize(path, Quality::MaxSourceBytes);
        if (!size)
            return std::nullopt;
        return EncodeWindows(path, contentType, fileName, *size, highQuality);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<SentImageEncoder::Result> SentImageEncoder::EncodeWindows(const QString &path, const QString &contentType,
                                                                        const QString &fileName, qint64 fileBytes,
                                                                        bool highQuality)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&file);
    const QImage image = ImageScaling::DecodeFitted(reader, [&](QSize shown) -> std::optional<QSize> {
        // Returning none here makes DecodeFitted give a null image, so a picture that should stay
        // as it is leaves through the isNull check below without being encoded.
        if (shown.width() <= 0 || shown.height() <= 0 ||
            Quality::ShouldKeepOriginal(contentType, shown.width(), shown.height(), fileBytes, highQuality))
            return std::nullopt;
        const auto [width, height] = Quality::Fit(shown.width(), shown.height(), Quality::MaxEdge(highQuality));
        return QSize(width, height);
    });
    if (image.isNull())
        return std::nullopt;
    std::optional<QByteArray> jpeg = ImageScaling::EncodeJpeg(image, Quality::JpegQuality(highQuality));
    if (!jpeg || jpeg->isEmpty())
        return std::nullopt;
    return Result{*jpeg, Quality::JpegFileName(fileName), QStringLiteral("image/jpeg")};
}

} // namespace Quelvan::Net::Imaging
