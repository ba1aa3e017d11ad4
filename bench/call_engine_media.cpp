// The one-to-one call engine's media paths per frame, as the engine runs them: one 20 ms audio frame
// sent (Opus encode of 960 samples, RTP header, SRTP protect) and received (SRTP unprotect, RTP
// parse, Opus decode), each against bare libopus encoding and decoding the same frames with the
// same settings in the same run (the baselines); and one 640x480 camera frame sent (NV12
// conversion, H.264 encode, packetising at 1200 bytes, RTP headers, SRTP protect). Goals: audio
// within 1.25x of the bare codec and under 1 ms a frame (a frame comes every 20 ms); video under
// 15 ms a frame (a quarter of the 66 ms between frames).
#include "client/calling/TelvoroBuiltinEngine.h"
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/calling/media/audio/TelvoroOpusCodec.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"

#include <QList>

#include <benchmark/benchmark.h>

#include <opus.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Quelvan::Core::Util;

namespace {

constexpr int FrameSamples = 960;
constexpr int Frames = 250; // five seconds of speech-like sound, cycled
constexpr int ReceivePackets = 20000;

// A voice-like mix of tones that moves from frame to frame.
QList<QList<qint16>> SoundFrames()
{
    QList<QList<qint16>> frames;
    qint64 n = 0;
    for (int f = 0; f < Frames; ++f) {
        QList<qint16> frame(FrameSamples);
        for (int i = 0; i < FrameSamples; ++i, ++n) {
            const double t = double(n) / 48000;
            const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
            frame[i] = qint16(6000 * std::sin(2 * std::numbers::pi * pitch * t)
                              + 2500 * std::sin(2 * std::numbers::pi * 3.1 * pitch * t));
        }
        frames.append(frame);
    }
    return frames;
}

// A bare encoder set as the engine's codec reports its own.
OpusEncoder *BareEncoder(TelvoroOpusCodec &codec)
{
    const auto settings = codec.Settings();
    int error = 0;
    OpusEncoder *encoder = opus_encoder_create(48000, 1, settings.Application, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(settings.Bitrate));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(settings.Vbr ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(settings.InbandFec ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(settings.Dtx ? 1 : 0));
    if (settings.Complexity >= 0)
        opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(settings.Complexity));
    if (settings.PacketLossPercent >= 0)
        opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(settings.PacketLossPercent));
    return encoder;
}

const QByteArray Key(32, '\x11');
const QByteArray Salt(12, '\x22');

void BM_BareOpusEncode(benchmark::State &state)
{
    const auto frames = SoundFrames();
    TelvoroOpusCodec codec;
    OpusEncoder *encoder = BareEncoder(codec);
    unsigned char out[1275];
    int f = 0;
    for (auto _ : state) {
        const int n = opus_encode(encoder, frames[f].constData(), FrameSamples, out, sizeof out);
        QByteArray packet(reinterpret_cast<const char *>(out), n);
        benchmark::DoNotOptimize(packet.data());
        f = (f + 1) % Frames;
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_BareOpusEncode)->UseRealTime();

void BM_AudioSend(benchmark::State &state)
{
    const auto frames = SoundFrames();
    TelvoroOpusCodec codec;
    TelvoroSrtpContext srtp(Key, Salt);
    quint16 seq = 1;
    quint32 timestamp = 1;
    int f = 0;
    for (auto _ : state) {
        const QByteArray payload = codec.Encode(frames[f]);
        const QByteArray rtp = TelvoroRtp::Build(seq++, timestamp, 1002, 102, payload, false);
        timestamp += FrameSamples;
        const QByteArray datagram = srtp.ProtectRtp(rtp);
        benchmark::DoNotOptimize(datagram.data());
        f = (f + 1) % Frames;
    }
}
BENCHMARK(BM_AudioSend)->UseRealTime();

// The packets the receive benchmarks take: the bare ones decode the Opus payloads, the engine's
// path the protected datagrams (each once: the replay window refuses a second time).
struct Received {
    std::vector<QByteArray> Payloads;
    std::vector<QByteArray> Datagrams;
};

const Received &ReceivedPackets()
{
    static const Received received = [] {
        Received r;
        const auto frames = SoundFrames();
        TelvoroOpusCodec codec;
        TelvoroSrtpContext srtp(Key, Salt);
        quint32 timestamp = 1;
        for (int i = 0; i < ReceivePackets; ++i) {
            const QByteArray payload = codec.Encode(frames[i % Frames]);
            r.Payloads.push_back(payload);
            r.Datagrams.push_back(
                srtp.ProtectRtp(TelvoroRtp::Build(quint16(i + 1), timestamp, 1002, 102, payload, false)));
            timestamp += FrameSamples;
        }
        return r;
    }();
    return received;
}

void BM_BareOpusDecode(benchmark::State &state)
{
    const Received &received = ReceivedPackets();
    int error = 0;
    OpusDecoder *decoder = opus_decoder_create(48000, 1, &error);
    qint16 pcm[FrameSamples];
    size_t i = 0;
    for (auto _ : state) {
        const QByteArray &payload = received.Payloads[i++];
        const int n = opus_decode(decoder, reinterpret_cast<const unsigned char *>(payload.constData()),
                                  opus_int32(payload.size()), pcm, FrameSamples, 0);
        QList<qint16> out(pcm, pcm + qMax(n, 0));
        benchmark::DoNotOptimize(out.data());
    }
    opus_decoder_destroy(decoder);
}
BENCHMARK(BM_BareOpusDecode)->Iterations(ReceivePackets)->UseRealTime();

void BM_AudioReceive(benchmark::State &state)
{
    const Received &received = ReceivedPackets();
    TelvoroOpusCodec codec;
    TelvoroSrtpContext srtp(Key, Salt);
    size_t i = 0;
    for (auto _ : state) {
        QByteArray rtp;
        if (!srtp.TryUnprotectRtp(received.Datagrams[i++], rtp)) {
            state.SkipWithError("a packet did not unprotect");
            break;
        }
        quint8 payloadType = 0;
        quint32 ssrc = 0;
        bool marker = false;
        QByteArrayView payload;
        TelvoroRtp::TryGetPayload(rtp, payloadType, ssrc, marker, payload);
        const QList<qint16> pcm = codec.Decode(payload.toByteArray(), false);
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_AudioReceive)->Iterations(ReceivePackets)->UseRealTime();

QByteArray CameraPicture(int frame)
{
    QByteArray out(640 * 480 * 4, Qt::Uninitialized);
    char *p = out.data();
    const int sx = (frame * 7) % 560, sy = (frame * 5) % 400;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x, p += 4) {
            const bool square = x >= sx && x < sx + 80 && y >= sy && y < sy + 80;
            p[0] = char(square ? 240 : x * 255 / 640);
            p[1] = char(square ? 30 : y * 255 / 480);
            p[2] = char(square ? 60 : 128);
            p[3] = char(255);
        }
    return out;
}

void BM_VideoSend(benchmark::State &state)
{
    auto codec = TelvoroH264Codec::TryCreate();
    if (!codec || !codec->CanEncode()) {
        state.SkipWithError("no H.264 encoder");
        return;
    }
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 30; ++i)
        pictures.push_back(CameraPicture(i));
    TelvoroSrtpContext srtp(Key, Salt);
    quint16 seq = 1;
    quint32 timestamp = 1;
    size_t f = 0;
    qint64 packets = 0;
    for (auto _ : state) {
        const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(pictures[f], 640, 480, 2560);
        const QByteArray accessUnit = codec->EncodeNv12(nv12, false);
        for (const TelvoroH264Payload &part :
             TelvoroH264Assembler::Packetize(accessUnit, TelvoroBuiltinEngine::VideoMtu)) {
            const QByteArray datagram =
                srtp.ProtectRtp(TelvoroRtp::Build(seq++, timestamp, 1003, 103, part.Payload, part.Marker));
            benchmark::DoNotOptimize(datagram.data());
            ++packets;
        }
        timestamp += TelvoroBuiltinEngine::VideoTimestampStep;
        f = (f + 1) % pictures.size();
    }
    state.counters["packets"] = benchmark::Counter(double(packets), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VideoSend)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
