#pragma once
// QR codes as black-on-white grayscale PNG images: the module matrix from libqrencode at level M,
// the PNG written here (one IDAT of raw deflate at the fastest level between a zlib header and the
// Adler-32), so the bytes are the same on every machine.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <optional>

namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory {

// scale: pixels per module; border: the quiet zone in modules. None for a blank text, empty bytes,
// data too long for a version-40 code, or a scale below 1 or border below 0.
std::optional<QByteArray> TryCreatePng(const QString &text, int scale, int border);
std::optional<QByteArray> TryCreatePng(const QByteArray &bytes, int scale, int border);
// A null image when the bytes are no PNG.
QImage ImageFromPng(const QByteArray &pngBytes);

// The PNG of 8-bit grayscale scanlines (each a filter byte 0 and width pixels).
QByteArray EncodeGrayscalePng(int width, int height, QByteArrayView scanlines);
quint32 Adler32(QByteArrayView data);

namespace Crc32 {
quint32 Update(quint32 crc, QByteArrayView data);
quint32 Finalize(quint32 crc);
} // namespace Crc32

} // namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory
