/*
 * Encodes text or bytes as a QR code and draws it as a grayscale PNG built by hand. Both
 * TryCreatePng overloads get a module matrix from libqrencode and pass it to ToPng, which paints
 * scanlines; EncodeGrayscalePng then compresses these and wraps them in chunks with their
 * checksums. Failures travel back as none, or as an empty array from the encoder. ImageFromPng
 * goes the other way, from PNG bytes to a QImage.
 */
#include "client/ui/desktop/QrCodeBitmapFactory.h"

#include <QBuffer>
#include <QImageReader>

#include <qrencode.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>

namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory {
namespace {

struct QrFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

// Beyond this a side would not fit a 32-bit PNG dimension, let alone memory.
constexpr qint64 MaxSide = 16384;

// The CRC-32 remainder of each byte value for the reflected polynomial, built once on first use;
// Update then needs one lookup per byte instead of eight shifts.
const std::array<quint32, 256> &CreateTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void WriteBe32(QByteArray &target, quint32 value)
{
    target.append(char(value >> 24));
    target.append(char(value >> 16));
    target.append(char(value >> 8));
    target.append(char(value));
}

// The length counts the data alone, but the CRC covers type and data. The view is taken after both
// appends because an append may move the buffer.
void WriteChunk(QByteArray &stream, const char (&type)[5], QByteArrayView data)
{
    WriteBe32(stream, quint32(data.size()));
    const qsizetype typeAt = stream.size();
    stream.append(type, 4);
    stream.append(data);
    const QByteArrayView covered(stream.constData() + typeAt, 4 + data.size());
    WriteBe32(stream, Crc32::Finalize(Crc32::Update(0xFFFFFFFFu, covered)));
}

std::optional<QByteArray> RawDeflateFastest(QByteArrayView input)
{
    z_stream z{};
    // Negative window bits ask zlib for raw deflate without its header and checksum, which
    // EncodeGrayscalePng adds itself.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Room for deflateBound bytes lets a single deflate call with Z_FINISH complete, so there is
    // no output loop.
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    const qsizetype written = qsizetype(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.truncate(written);
    return out;
}

std::optional<QByteArray> ToPng(const QRcode &matrix, int scale, int border)
{
    if (scale < 1 || border < 0)
        return std::nullopt;
    const int n = matrix.width;
    // The border counts on both sides: 21 modules at scale 4 and border 4 give 4 * (21 + 8) = 116
    // pixels, and rows of 117 bytes with the filter byte.
    const qint64 side = qint64(scale) * (qint64(n) + 2 * qint64(border));
    if (n <= 0 || side > MaxSide)
        return std::nullopt;
    const int s = int(side);
    const qsizetype rowBytes = qsizetype(s) + 1;
    // Everything starts white, so the quiet zone needs no drawing and only dark modules are
    // painted below.
    QByteArray scanlines(rowBytes * s, char(255));
    for (int y = 0; y < s; ++y) {
        char *row = scanlines.data() + qsizetype(y) * rowBytes;
        row[0] = 0;
        // With scale 4 and border 4, y = 16 gives module row 0 and y = 99 row 20; rows above and
        // below lie in the border.
        const int my = y / scale - border;
        if (my < 0 || my >= n)
            continue;
        // The pixel rows of one module row are alike: the first is drawn, the others copied.
        if (y % scale != 0) {
            memcpy(row, row - rowBytes, size_t(rowBytes));
            continue;
        }
        // libqrencode keeps the colour in the lowest bit of a module, and the other bits describe
        // its role, so they are masked off.
        for (int mx = 0; mx < n; ++mx)
            if (matrix.data[qsizetype(my) * n + mx] & 1)
                memset(row + 1 + qsizetype(border + mx) * scale, 0, size_t(scale));
    }
    QByteArray png = EncodeGrayscalePng(s, s, scanlines);
    if (png.isEmpty())
        return std::nullopt;
    return png;
}

} // namespace

// Can be called repeatedly for data in pieces: start with 0xFFFFFFFF, pass each result on, and
// call Finalize once at the end.
quint32 Crc32::Update(quint32 crc, QByteArrayView data)
{
    const std::array<quint32, 256> &table = CreateTable();
    for (const char c : data)
        crc = table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 Crc32::Finalize(quint32 crc)
{
    return crc ^ 0xFFFFFFFFu;
}

// Empty data gives 1. The single byte 97 makes both sums 98, so the result is 0x00620062.
quint32 Adler32(QByteArrayView data)
{
    constexpr quint32 Mod = 65521;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulo.
    quint32 a = 1, b = 0;
    const auto *p = reinterpret_cast<const quint8 *>(data.data());
    qsizetype left = data.size();
    while (left > 0) {
        const qsizetype run = std::min<qsizetype>(left, 5552);
        for (qsizetype i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= Mod;
        b %= Mod;
        p += run;
        left -= run;
    }
    return (b << 16) | a;
}

// The caller must supply exactly height rows of width + 1 bytes, since the size is not compared
// with the dimensions.
QByteArray EncodeGrayscalePng(int width, int height, QByteArrayView scanlines)
{
    const std::optional<QByteArray> deflated = RawDeflateFastest(scanlines);
    if (!deflated)
        return {};
    QByteArray png;
    png.reserve(deflated->size() + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    WriteBe32(header, quint32(width));
    WriteBe32(header, quint32(height));
    header.append("\x08\x00\x00\x00\x00", 5); // depth 8, grayscale, deflate, no filter, no interlace
    WriteChunk(png, "IHDR", header);
    QByteArray idat;
    idat.reserve(deflated->size() + 6);
    // The two-byte zlib header announces deflate with a 32 KiB window, matching the 15 window bits
    // used above. The Adler-32 after the data is taken over the uncompressed scanlines, as zlib
    // requires.
    idat.append("\x78\x9C", 2);
    idat.append(*deflated);
    WriteBe32(idat, Adler32(scanlines));
    WriteChunk(png, "IDAT", idat);
    WriteChunk(png, "IEND", {});
    return png;
}

std::optional<QByteArray> TryCreatePng(const QString &text, int scale, int border)
{
    // Trimming serves the test only; the text is encoded with its outer blanks.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    // Numeric, alphanumeric and byte segments as the text allows; Kanji mode would read the bytes as
    // Shift JIS, which UTF-8 text is not.
    const QrPtr code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code)
        return std::nullopt;
    return ToPng(*code, scale, border);
}

// The length is passed along, so zero bytes are encoded like others. Version 0 lets the library
// choose the smallest code that fits.
std::optional<QByteArray> TryCreatePng(const QByteArray &bytes, int scale, int border)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const QrPtr code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code)
        return std::nullopt;
    return ToPng(*code, scale, border);
}

QImage ImageFromPng(const QByteArray &pngBytes)
{
    QBuffer buffer;
    buffer.setData(pngBytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    return reader.read();
}

} // namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory
