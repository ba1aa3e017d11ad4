#pragma once
// The still shown for a video before it plays: the file itself when it is a picture, else its first
// frame, kept beside the video as "<path>.poster.bmp" so that it is decoded once.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Controls::Desktop::VideoPoster {

// A complete BMP file of the video's first frame, or none when the file has no decodable video.
using FrameSource = std::function<std::optional<QByteArray>(const QString &videoPath)>;

// The decoder of first frames: the media-file probe of the calling side unless another is given
// (none: only pictures and kept posters load).
void UseFrameSource(FrameSource source);
// Back to the media-file probe.
void UseDefaultFrameSource();

QString PosterPath(const QString &videoPath);
std::optional<QImage> TryLoad(const QString &videoPath);

} // namespace Quelvan::Controls::Desktop::VideoPoster
