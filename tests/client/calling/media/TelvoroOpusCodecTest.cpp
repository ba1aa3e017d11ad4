// The call's Opus codec over the real libopus: its settings as the encoder reports them, the frame
// shape, concealment and disposal.
#include "client/calling/media/audio/TelvoroOpusCodec.h"

#include "common/Errors.h"

#include <opus.h>

#include <gtest/gtest.h>

#include <cmath>

using Quelvan::Core::Util::TelvoroOpusCodec;

namespace {

// The phase is taken from i + offset, so calls whose offsets step by the frame length join into
// one unbroken wave. At 1000 Hz a period is 48 samples, so a 960-sample frame holds 20 of them.
// The amplitude of 12000 stays well inside qint16.
QList<qint16> sine(int samples, double hz, int offset = 0)
{
    QList<qint16> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = qint16(12000 * std::sin(2 * M_PI * hz * (i + offset) / 48000.0));
    return out;
}

// Samples are widened to int before abs, so -32768 yields 32768 instead of overflowing. An empty
// list gives 0.
int peak(const QList<qint16> &pcm)
{
    int p = 0;
    for (qint16 s : pcm)
        p = std::max(p, std::abs(int(s)));
    return p;
}

TEST(TelvoroOpusCodec, EncoderRunsAtConstantFortyKilobitsWithInbandFecForVoice)
{
    TelvoroOpusCodec codec;
    const auto settings = codec.Settings();
    EXPECT_EQ(settings.Bitrate, 40000);
    EXPECT_FALSE(settings.Vbr);
    EXPECT_TRUE(settings.InbandFec);
    EXPECT_EQ(settings.Application, OPUS_APPLICATION_VOIP);
    // The rest as the library leaves a voice encoder of its own.
    int error = OPUS_OK;
    // The reference encoder uses the same rate, channel count and application, so the comparisons
    // below follow whatever defaults the linked libopus has instead of fixing numbers here.
    OpusEncoder *plain = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    ASSERT_EQ(error, OPUS_OK);
    opus_int32 dtx = -1, complexity = -1, loss = -1;
    opus_encoder_ctl(plain, OPUS_GET_DTX(&dtx));
    opus_encoder_ctl(plain, OPUS_GET_COMPLEXITY(&complexity));
    opus_encoder_ctl(plain, OPUS_GET_PACKET_LOSS_PERC(&loss));
    opus_encoder_destroy(plain);
    EXPECT_EQ(settings.Dtx, dtx != 0);
    EXPECT_EQ(settings.Complexity, complexity);
    EXPECT_EQ(settings.PacketLossPercent, loss);
}

TEST(TelvoroOpusCodec, SilencePacketDecodesToOneQuietFrame)
{
    TelvoroOpusCodec codec;
    const QList<qint16> pcm = codec.Decode(QByteArray("\xF8\xFF\xFE", 3), false);
    ASSERT_EQ(pcm.size(), 960);
    EXPECT_LT(peak(pcm), 64);
}

TEST(TelvoroOpusCodec, ShortFrameIsPaddedWithZeros)
{
    // An encoder carries state from one frame to the next, so each input gets a fresh codec;
    // otherwise equal samples could still give different packets.
    TelvoroOpusCodec first, second;
    const QList<qint16> part = sine(500, 440);
    QList<qint16> padded = part;
    // Keeps the 500 tone samples and appends 460 zeros.
    padded.resize(960, 0);
    const QByteArray a = first.Encode(part);
    const QByteArray b = second.Encode(padded);
    // Two empty packets would also compare equal, so one is first shown to hold data.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    // A longer frame is cut after 960 samples.
    TelvoroOpusCodec third, fourth;
    EXPECT_EQ(third.Encode(sine(1500, 440)), fourth.Encode(sine(960, 440)));
}

TEST(TelvoroOpusCodec, EncodedVoiceDecodesAndLossIsConcealed)
{
    TelvoroOpusCodec codec;
    QList<qint16> decoded;
    // All ten frames pass through one codec, so encoder and decoder history builds up as in a
    // call. The offset f * 960 keeps the tone continuous across frames, and only the last decoded
    // frame is kept.
    for (int f = 0; f < 10; ++f)
        decoded = codec.Decode(codec.Encode(sine(960, 1000, f * 960)), false);
    ASSERT_EQ(decoded.size(), 960);
    // Opus is lossy, so the check asks for a third of the 12000 amplitude, not for equal samples.
    EXPECT_GT(peak(decoded), 4000);
    // A lost packet: the decoder conceals one frame, carrying the tone on rather than going silent.
    const QList<qint16> concealed = codec.Decode({}, false);
    ASSERT_EQ(concealed.size(), 960);
    EXPECT_GT(peak(concealed), 1000);
    EXPECT_THROW(codec.Decode(QByteArray("\xFF\xFF\xFF\xFF\xFF", 5), false), Corvanti::InvalidOperationException);
}

TEST(TelvoroOpusCodec, EveryCallAfterDisposeFails)
{
    TelvoroOpusCodec codec;
    // With no packet decoded yet, concealment still returns a full frame. The same call must throw
    // once the codec is disposed.
    EXPECT_EQ(codec.Decode({}, false).size(), 960);
    codec.Dispose();
    // A second Dispose has to pass quietly; an exception here would fail the test.
    codec.Dispose();
    EXPECT_THROW(codec.Encode(sine(960, 440)), Corvanti::ObjectDisposedException);
    EXPECT_THROW(codec.Decode({}, false), Corvanti::ObjectDisposedException);
    EXPECT_THROW(codec.Decode(QByteArray("\xF8\xFF\xFE", 3), true), Corvanti::ObjectDisposedException);
}

} // namespace
