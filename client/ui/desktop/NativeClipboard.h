#pragma once
// The system clipboard and dropped files through Qt's MIME data: text, file lists ("text/uri-list"),
// PNG images ("image/png") and bitmaps ("image/bmp", with or without a file header). Nothing here
// raises for clipboard trouble; only writing a saved image file can.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace Quelvan::Controls::Desktop {

// Images read from or written to the clipboard are at most 25 MiB.
inline constexpr qsizetype MaxClipboardImageBytes = 0x1900000;

namespace NativeClipboardText {
std::optional<QString> TryGet();
} // namespace NativeClipboardText

namespace NativeClipboardFiles {
// The local files on the clipboard (copied in a file manager), blank names left out.
QStringList TryGetPaths();
} // namespace NativeClipboardFiles

namespace NativeFileDrop {
// The local files of a drop (or of the clipboard's data), in order, blank names left out.
QStringList PathsFromHandle(const QMimeData *drop);
} // namespace NativeFileDrop

namespace NativeClipboardImage {
// Whether the clipboard holds an image and whether it holds text; false when there is no clipboard.
bool TryPeek(bool &hasImage, bool &hasText);
// Writes the clipboard's image into folder (created when missing) as "clipboard-<32 hex>.png" or
// ".bmp"; none when there is none. Raises StorageException when the file cannot be written.
std::optional<QString> TrySave(const QString &folder);
// Puts the bytes on the clipboard as its one "image/png" format; false, and the clipboard as it
// was, for fewer than 8 bytes or more than 25 MiB.
bool TryCopyPng(const QByteArray &pngBytes);
// A device-independent bitmap (information header, palette or bit masks, pixels) with the 14-byte
// BMP file header in front. None for a DIB of at most 40 bytes, a header size below 40 or beyond
// the DIB, or pixels that would start beyond its end.
std::optional<QByteArray> TryWrapDib(QByteArrayView dib);
} // namespace NativeClipboardImage

} // namespace Quelvan::Controls::Desktop
