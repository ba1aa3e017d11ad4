#pragma once
// What the preview pictures and the video poster share: the shrunk size, the row pitch of a BGRA
// buffer and the 24-bit BMP file.

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace Quelvan::Core::Util::VideoPictureBytes {

inline constexpr int BmpHeaderBytes = 54;

// scale = maxEdge / the longer edge, at most 1; each side rounded to the nearest integer (halves to
// even) and at least 1.
inline std::pair<qint32, qint32> ShrunkSize(qint32 width, qint32 height, qint32 maxEdge)
{
    const double scale = std::min(1.0, double(maxEdge) / double(std::max(width, height)));
    const auto side = [scale](qint32 length) { return qint32(std::max(1.0, std::nearbyint(double(length) * scale))); };
    return {side(width), side(height)};
}

// The larger of |stride| and width * 4.
inline qint64 Pitch(qint32 width, qint32 stride)
{
    return std::max<qint64>(std::abs(qint64(stride)), qint64(width) * 4);
}

// The byte offset pitch * row + columnBytes of a buffer of `size` bytes, or -1 when it lies beyond
// the buffer; no product overflows, whatever the sizes.
inline qint64 OffsetWithin(qint64 pitch, qint64 row, qint64 columnBytes, qint64 size)
{
    if (row < 0 || columnBytes < 0 || (row != 0 && pitch > size / row))
        return -1;
    const qint64 offset = pitch * row + columnBytes;
    return offset < size ? offset : -1;
}

// A bottom-up 24-bit BMP of width x height; the pixel at (row from the top, column) is the B, G, R
// at sourceOffset(row, column) in source, or three zero bytes when that lies outside it. None when
// the file would not fit its 32-bit size field.
template <typename SourceOffset>
std::optional<QByteArray> WriteBmp24(qint32 width, qint32 height, SourceOffset sourceOffset, const QByteArray &source)
{
    const qint64 rowSize = (qint64(width) * 3 + 3) / 4 * 4;
    const qint64 imageSize = rowSize * height;
    if (width <= 0 || height <= 0 || imageSize > std::numeric_limits<qint32>::max() - BmpHeaderBytes)
        return std::nullopt;
    QByteArray file(BmpHeaderBytes + imageSize, '\0');
    auto *out = reinterpret_cast<uchar *>(file.data());
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(BmpHeaderBytes + imageSize), out + 2);
    qToLittleEndian<quint32>(BmpHeaderBytes, out + 10);
    qToLittleEndian<quint32>(40, out + 14);
    qToLittleEndian<qint32>(width, out + 18);
    qToLittleEndian<qint32>(height, out + 22);
    qToLittleEndian<quint16>(1, out + 26);
    qToLittleEndian<quint16>(24, out + 28);
    qToLittleEndian<quint32>(quint32(imageSize), out + 34);
    const auto *in = reinterpret_cast<const uchar *>(source.constData());
    const qint64 size = source.size();
    for (qint32 fileRow = 0; fileRow < height; ++fileRow) {
        uchar *line = out + BmpHeaderBytes + rowSize * fileRow;
        const qint32 row = height - 1 - fileRow; // the file starts with the bottom row
        for (qint32 column = 0; column < width; ++column) {
            const qint64 offset = sourceOffset(row, column);
            if (offset < 0 || offset + 2 >= size)
                continue; // stays three zero bytes
            line[column * 3] = in[offset];
            line[column * 3 + 1] = in[offset + 1];
            line[column * 3 + 2] = in[offset + 2];
        }
    }
    return file;
}

} // namespace Quelvan::Core::Util::VideoPictureBytes
