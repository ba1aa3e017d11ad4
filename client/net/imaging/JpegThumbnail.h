#pragma once
// The small JPEG that goes with a quoted image: its longer edge at most 150 pixels.

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace Quelvan::Net::Imaging {

class JpegThumbnail {
public:
    static constexpr int MaxEdge = 150;
    static constexpr qsizetype MaxBytes = 204800;
    static constexpr qint64 MaxSourceBytes = 8388608;
    static constexpr int JpegQuality = 70;

    // None for a missing file, one of 0 bytes or above MaxSourceBytes, or one that cannot be read.
    static std::optional<QByteArray> TryCreate(const QString &path);
    // None for no bytes, or above MaxSourceBytes.
    static std::optional<QByteArray> TryCreateFromBytes(const QByteArray &imageBytes);
    // Never enlarged; none unless the JPEG has 1 to MaxBytes bytes.
    static std::optional<QByteArray> EncodeWindows(QIODevice *stream);
};

} // namespace Quelvan::Net::Imaging
