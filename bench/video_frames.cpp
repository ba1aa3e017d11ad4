// Call video per frame: the BGRA to NV12 conversion of camera-sized pictures, NV12 back to BGRA, and
// one H.264 encode plus decode of a 640x480 frame, each against a memcpy of the same bytes in the
// same run (the baseline). A frame arrives every 66 ms; a conversion should stay under 2 ms.
#include "client/calling/media/video/TelvoroH264Codec.h"

#include <QList>

#include <benchmark/benchmark.h>

#include <cstring>

using Quelvan::Core::Util::TelvoroH264Codec;

namespace {

QByteArray picture(int width, int height, int frame)
{
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    char *p = out.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            const bool square = (x - frame * 7) % width < 120 && (y - frame * 5) % height < 120;
            p[0] = char(square ? 220 : x * 255 / width);
            p[1] = char(square ? 40 : y * 255 / height);
            p[2] = char((x ^ y) & 0xff);
            p[3] = char(255);
        }
    return out;
}

void copyBytes(benchmark::State &state, qsizetype bytes)
{
    const QByteArray source(bytes, char(0x5a));
    for (auto _ : state) {
        QByteArray copy(bytes, Qt::Uninitialized);
        std::memcpy(copy.data(), source.constData(), size_t(bytes));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void BM_BgraToNv12(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const QByteArray bgra = picture(width, height, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(TelvoroH264Codec::BgraToNv12(bgra, width, height, width * 4));
}
BENCHMARK(BM_BgraToNv12)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The BGRA input of the conversion above, copied.
void BM_MemcpyBgra(benchmark::State &state)
{
    copyBytes(state, state.range(0) * state.range(1) * 4);
}
BENCHMARK(BM_MemcpyBgra)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Nv12ToBgra(benchmark::State &state)
{
    const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(picture(640, 480, 0), 640, 480, 2560);
    for (auto _ : state)
        benchmark::DoNotOptimize(TelvoroH264Codec::Nv12ToBgra(nv12, 640, 480));
}
BENCHMARK(BM_Nv12ToBgra)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The BGRA output of the conversion above, copied.
void BM_MemcpyNv12ToBgraOutput(benchmark::State &state)
{
    copyBytes(state, 640 * 480 * 4);
}
BENCHMARK(BM_MemcpyNv12ToBgraOutput)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One frame through the encoder and back through the decoder (a key frame every 31 frames, as in
// a call); the pictures move so the encoder has motion to code.
void BM_EncodeDecode640x480(benchmark::State &state)
{
    auto codec = TelvoroH264Codec::TryCreate();
    if (!codec || !codec->CanEncode() || !codec->CanDecode()) {
        state.SkipWithError("no H.264 codec");
        return;
    }
    QList<QByteArray> frames;
    for (int f = 0; f < 31; ++f)
        frames.append(TelvoroH264Codec::BgraToNv12(picture(640, 480, f), 640, 480, 2560));
    QByteArray bgra;
    int width = 0, height = 0, stride = 0;
    qsizetype n = 0;
    for (auto _ : state) {
        const QByteArray au = codec->EncodeNv12(frames[n++ % frames.size()], false);
        benchmark::DoNotOptimize(codec->TryDecode(au, bgra, width, height, stride));
    }
}
BENCHMARK(BM_EncodeDecode640x480)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The NV12 frame the encoder takes, copied.
void BM_MemcpyNv12(benchmark::State &state)
{
    copyBytes(state, TelvoroH264Codec::Nv12Size);
}
BENCHMARK(BM_MemcpyNv12)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
