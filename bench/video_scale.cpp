// One screen frame stretched from 1920x1080 to the 640x480 a call sends, per frame, against a
// memcpy of the same bytes in the same run: the whole source frame (what a grab already costs to
// move) and the 640x480 output. The frame interval at 15 fps is 66 ms.
#include "client/calling/media/video/TelvoroScreenIo.h"

#include <benchmark/benchmark.h>

#include <cstring>

using Quelvan::Core::Util::TelvoroScreenIo;

namespace {

constexpr int SrcW = 1920, SrcH = 1080, DstW = 640, DstH = 480;

const QByteArray &screen()
{
    static const QByteArray frame = [] {
        QByteArray bytes(qsizetype(SrcW) * SrcH * 4, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 % 251);
        return bytes;
    }();
    return frame;
}

void BM_ScaleBgra1080pTo480p(benchmark::State &state)
{
    const QByteArray &src = screen();
    for (auto _ : state)
        benchmark::DoNotOptimize(TelvoroScreenIo::ScaleBgra(src, SrcW, SrcH, SrcW * 4, DstW, DstH));
}
BENCHMARK(BM_ScaleBgra1080pTo480p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpySourceFrame(benchmark::State &state)
{
    const QByteArray &src = screen();
    QByteArray dst(src.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constData(), size_t(src.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySourceFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyOutputFrame(benchmark::State &state)
{
    const QByteArray &src = screen();
    for (auto _ : state) {
        // A fresh output each time, as the scaling makes one.
        QByteArray dst(qsizetype(DstW) * DstH * 4, Qt::Uninitialized);
        std::memcpy(dst.data(), src.constData(), size_t(dst.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOutputFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
