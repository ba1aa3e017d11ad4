// One 1280x720 call picture as the calling side sends it (a JPEG at Qt's default quality) decoded
// the way the view model decodes it on a pool thread, against copying the decoded image in the
// same run (what handing a ready picture on would cost at least). Pictures come at up to 10 a
// second per slot, so a decode has 100 ms.
#include "client/ui/viewmodels/MainViewModel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using Quelvan::Controls::ViewModels::MainViewModel;

namespace {

const QByteArray &picture()
{
    static const QByteArray jpeg = [] {
        // A camera-like picture: gradients and some edges, not a flat colour.
        QImage image(1280, 720, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 255) / 1280, (y * 255) / 720, ((x ^ y) * 7) & 0xFF);
        }
        QPainter painter(&image);
        painter.setPen(Qt::white);
        for (int i = 0; i < 40; ++i)
            painter.drawEllipse(QPoint(30 * i, 360 + (i % 7) * 30), 40, 25);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }();
    return jpeg;
}

void BM_DecodeCallPicture720p(benchmark::State &state)
{
    const QByteArray &jpeg = picture();
    for (auto _ : state) {
        QImage image = MainViewModel::DecodeCallPicture(jpeg);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["jpeg_bytes"] = double(jpeg.size());
}
BENCHMARK(BM_DecodeCallPicture720p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CopyDecodedPicture720p(benchmark::State &state)
{
    const QImage decoded = MainViewModel::DecodeCallPicture(picture());
    for (auto _ : state) {
        QImage copy = decoded.copy();
        benchmark::DoNotOptimize(copy.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyDecodedPicture720p)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
