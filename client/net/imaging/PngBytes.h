#pragma once
// An image file as PNG bytes, for the clipboard.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Net::Imaging {

class PngBytes {
public:
    // The largest source file, and the largest PNG returned.
    static constexpr qint64 MaxSourceBytes = 26214400;

    // A PNG file's own bytes; any other image re-encoded as PNG. None for a missing, empty, too
    // large or unreadable file.
    static std::optional<QByteArray> TryFromFile(const QString &path);
    // More than 8 bytes starting 0x89 "PNG".
    static bool IsPng(const QByteArray &bytes);
    static std::optional<QByteArray> EncodeWindows(const QByteArray &raw);
};

} // namespace Quelvan::Net::Imaging
