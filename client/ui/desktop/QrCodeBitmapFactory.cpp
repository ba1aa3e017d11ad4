#include "client/ui/desktop/QrCodeBitmapFactory.h"

#include <QBuffer>
#include <QImageReader>

#include <qrencode.h>
#include <zlib.h>

#include <array>
#include <memory>

namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory {

namespace {

struct QrFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

const std::array<quint32, 256> &crcTable()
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

quint32 crcUpdate(quint32 crc, const QByteArray &data)
{
    const auto &table = crcTable();
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 adler32(const QByteArray &data)
{
    quint32 a = 1, b = 0;
    for (const char ch : data) {
        a = (a + quint8(ch)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void writeBe32(QByteArray &target, quint32 value)
{
    target.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void writeChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    writeBe32(out, quint32(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    out += typed;
    writeBe32(out, crcUpdate(0xFFFFFFFFu, typed) ^ 0xFFFFFFFFu);
}

// Raw DEFLATE at the fastest level, framed as zlib by hand (0x78 0x9C ... Adler-32).
std::optional<QByteArray> deflateRaw(const QByteArray &data)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(qsizetype(deflateBound(&z, uLong(data.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    const auto written = qsizetype(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<QByteArray> encodeGrayscalePng(int width, int height, const QByteArray &scanlines)
{
    const auto compressed = deflateRaw(scanlines);
    if (!compressed)
        return std::nullopt;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    writeBe32(header, quint32(width));
    writeBe32(header, quint32(height));
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    writeChunk(png, "IHDR", header);
    QByteArray idat("\x78\x9C", 2);
    idat += *compressed;
    writeBe32(idat, adler32(scanlines));
    writeChunk(png, "IDAT", idat);
    writeChunk(png, "IEND", {});
    return png;
}

std::optional<QByteArray> toPng(const QRcode &code, int scale, int border)
{
    if (scale <= 0 || border < 0)
        return std::nullopt;
    const int n = code.width;
    const int side = scale * (n + 2 * border);
    QByteArray scanlines;
    scanlines.reserve(qsizetype(side) * (side + 1));
    for (int y = 0; y < side; ++y) {
        scanlines.append(char(0));
        const int my = y / scale - border;
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale - border;
            const bool dark = mx >= 0 && my >= 0 && mx < n && my < n && (code.data[my * n + mx] & 1);
            scanlines.append(dark ? char(0) : char(255));
        }
    }
    return encodeGrayscalePng(side, side, scanlines);
}

} // namespace

std::optional<QByteArray> TryCreatePng(const QString &text, int scale, int border)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    QrPtr code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code)
        return std::nullopt;
    return toPng(*code, scale, border);
}

std::optional<QByteArray> TryCreatePng(const QByteArray &bytes, int scale, int border)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QrPtr code(QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                 QR_ECLEVEL_M));
    if (!code)
        return std::nullopt;
    return toPng(*code, scale, border);
}

QImage ImageFromPng(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

} // namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory
