#include "client/ui/desktop/VideoPoster.h"

#include "client/calling/media/MediaFoundationAudio.h"
#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace Quelvan::Controls::Desktop::VideoPoster {
namespace {

// A BMP's file header and information header.
constexpr qsizetype MinBmpBytes = 54;

FrameSource &frameSource()
{
    static FrameSource source = &Core::Util::MediaFoundationAudio::TryGetFirstVideoFrameBmp;
    return source;
}

std::optional<QImage> readImage(const QString &path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

void UseFrameSource(FrameSource source)
{
    frameSource() = std::move(source);
}

void UseDefaultFrameSource()
{
    frameSource() = &Core::Util::MediaFoundationAudio::TryGetFirstVideoFrameBmp;
}

QString PosterPath(const QString &videoPath)
{
    return videoPath + QStringLiteral(".poster.bmp");
}

std::optional<QImage> TryLoad(const QString &videoPath)
{
    if (videoPath.trimmed().isEmpty() || !QFileInfo(videoPath).isFile())
        return std::nullopt;
    if (std::optional<QImage> picture = readImage(videoPath))
        return picture;
    const QString posterPath = PosterPath(videoPath);
    if (QFileInfo(posterPath).isFile())
        if (std::optional<QImage> poster = readImage(posterPath))
            return poster;
    const FrameSource &source = frameSource();
    if (!source)
        return std::nullopt;
    const std::optional<QByteArray> frame = source(videoPath);
    if (!frame || frame->size() < MinBmpBytes)
        return std::nullopt;
    // Written whole or not at all, so that a later call never reads half a poster. A folder that
    // cannot be written to only means the frame is decoded again next time.
    QSaveFile file(posterPath);
    if (file.open(QIODevice::WriteOnly) && file.write(*frame) == frame->size() && file.commit())
        Corvanti::Platform::PrivateFiles::Tighten(posterPath);
    QImage image = QImage::fromData(*frame, "BMP");
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace Quelvan::Controls::Desktop::VideoPoster
