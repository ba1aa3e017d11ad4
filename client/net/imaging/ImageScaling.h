#pragma once
// What the image codecs for sending share: decoding with the picture's EXIF orientation applied,
// straight to the size it will be sent at, and the JPEG encoding of the result.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QImageReader;

namespace Quelvan::Net::Imaging::ImageScaling {

// The size of path when it names a regular file of 1 to maxBytes bytes; none otherwise (a blank path
// included).
std::optional<qint64> SourceFileSize(const QString &path, qint64 maxBytes);

// Gives the size to draw the picture at from the size it shows at, or none to give up.
using Fit = std::function<std::optional<QSize>(QSize shown)>;

// The picture scaled to fit(shown size) with smooth filtering; a null image when it cannot be
// read or fit gave none. Large JPEGs are decoded at a reduced scale, so the full picture is never
// held when a small one is wanted.
QImage DecodeFitted(QImageReader &reader, const Fit &fit);

// value × scale rounded to the nearest integer, halves to even, and at least 1.
int ScaledEdge(int value, double scale);

// The picture as a 32-bit ARGB bitmap encoded as JPEG at quality; none without a JPEG encoder or
// when encoding fails.
std::optional<QByteArray> EncodeJpeg(const QImage &image, int quality);

} // namespace Quelvan::Net::Imaging::ImageScaling
