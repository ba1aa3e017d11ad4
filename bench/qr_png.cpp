// The largest QR image the client makes (a version-40 code at scale 8 with a quiet zone of 2:
// 1448 × 1448 pixels) against deflating the same scanlines raw at the fastest level (the baseline):
// what the module matrix, the scanlines, the checksums and the chunks cost on top of compression.
#include "client/ui/desktop/QrCodeBitmapFactory.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

namespace QrCodeBitmapFactory = Quelvan::Controls::Desktop::QrCodeBitmapFactory;

namespace {

// 2331 bytes fill a version-40 code at level M in byte mode.
QByteArray payload()
{
    QByteArray bytes(2331, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + (i * 7919) % 26);
    return bytes;
}

// The scanlines of the same picture, read back from one PNG.
const QByteArray &scanlines()
{
    static const QByteArray lines = [] {
        const QImage image = QrCodeBitmapFactory::ImageFromPng(*QrCodeBitmapFactory::TryCreatePng(payload(), 8, 2))
                                 .convertToFormat(QImage::Format_Grayscale8);
        QByteArray out;
        for (int y = 0; y < image.height(); ++y) {
            out.append('\0');
            out.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width());
        }
        return out;
    }();
    return lines;
}

void BM_TryCreatePngVersion40(benchmark::State &state)
{
    const QByteArray bytes = payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(QrCodeBitmapFactory::TryCreatePng(bytes, 8, 2));
}
BENCHMARK(BM_TryCreatePngVersion40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDeflateSameScanlines(benchmark::State &state)
{
    const QByteArray &input = scanlines();
    QByteArray out(qsizetype(compressBound(uLong(input.size()))) + 64, Qt::Uninitialized);
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        z.avail_in = uInt(input.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
        deflateEnd(&z);
    }
}
BENCHMARK(BM_RawDeflateSameScanlines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
