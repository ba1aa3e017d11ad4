/*
 * Checks that PcmResampler turns PCM of several device formats into 16-bit mono at the asked rate.
 * The helpers build raw input bytes from typed values and read the output back as numbers, so
 * failures show samples rather than bytes. A resampler keeps state between Push calls, so each
 * case gets a new one.
 */
#include "platform/audio/PcmResampler.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using Corvanti::Platform::PcmResampler;

namespace {

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

template <typename T>
QByteArray samples(const QList<T> &values)
{
    QByteArray bytes(values.size() * qsizetype(sizeof(T)), Qt::Uninitialized);
    memcpy(bytes.data(), values.constData(), size_t(bytes.size()));
    return bytes;
}

// Reads the output as little-endian whatever the host's byte order. A lone last byte is ignored.
QList<qint16> decoded(const QByteArray &pcm)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        out.append(qFromLittleEndian<qint16>(pcm.constData() + i));
    return out;
}

TEST(PcmResamplerTest, DeviceFormatsBecome16BitMonoAtTheAskedRate)
{
    // In the first case the output steps by half an input sample: positions 0, 0.5, 1 and 1.5 give
    // 0, 500, 1000 and 1500. The second takes frames 0 and 3 of seven: 0.5 and -0.5 average to 0,
    // and 0.5 * 32767 rounds to 16384. In both, the output that would fall on the last input frame
    // is not returned; at equal rates it is. The byte 0xFF gives 127 / 128 * 32767, about 32511.
    const struct {
        const char *name;
        QAudioFormat source;
        QByteArray input;
        QList<qint16> expected;
    } cases[] = {
        {"8 kHz to 16 kHz: halfway samples between", format(8000, 1, QAudioFormat::Int16),
         samples<qint16>({0, 1000, 2000}), {0, 500, 1000, 1500}},
        {"48 kHz stereo floats: channels averaged, every third frame",
         format(48000, 2, QAudioFormat::Float), samples<float>({0.5f, -0.5f, 1.0f, 1.0f, 0.f, 0.f, 0.5f, 0.5f, 0.f, 0.f, 0.f, 0.f, -1.f, -1.f}),
         {0, 16384}},
        {"unsigned bytes centre on 128", format(16000, 1, QAudioFormat::UInt8), QByteArray("\x80\xFF\x00", 3),
         {0, 32511, -32767}},
        {"32-bit extremes", format(16000, 1, QAudioFormat::Int32), samples<qint32>({2147483647, -2147483647 - 1}),
         {32767, -32767}},
        {"floats beyond full scale are held", format(16000, 1, QAudioFormat::Float), samples<float>({3.0f, -3.0f}),
         {32767, -32767}},
    };
    for (const auto &c : cases) {
        PcmResampler resampler(c.source, 16000);
        EXPECT_EQ(decoded(resampler.Push(c.input)), c.expected) << c.name;
    }
}

TEST(PcmResamplerTest, ChunksMayEndInsideASampleAndAddUpToTheRate)
{
    const QAudioFormat source = format(44100, 2, QAudioFormat::Int16);
    QList<qint16> second;
    for (int i = 0; i < 44100; ++i) {
        const qint16 v = qint16((i * 131) % 20000 - 10000);
        second.append(v);
        second.append(v);
    }
    const QByteArray input = samples<qint16>(second);
    PcmResampler whole(source, 16000);
    const QByteArray atOnce = whole.Push(input);
    PcmResampler pieces(source, 16000);
    QByteArray inPieces;
    // A stereo frame is 4 bytes and 777 is 194 * 4 + 1, so the first chunk ends inside a sample
    // and the resampler must carry the rest over to the next Push.
    for (qsizetype at = 0; at < input.size(); at += 777)
        inPieces += pieces.Push(input.mid(at, 777));
    EXPECT_EQ(inPieces, atOnce);
    // One second of input: 44100 frames in, 16000 samples of two bytes out, give or take one.
    EXPECT_NEAR(double(atOnce.size() / 2), 16000.0, 1.0);
}

TEST(PcmResamplerTest, UnreadableFormatsAreRefused)
{
    EXPECT_FALSE(PcmResampler::CanRead(format(0, 1, QAudioFormat::Int16)));
    EXPECT_FALSE(PcmResampler::CanRead(format(16000, 0, QAudioFormat::Int16)));
    EXPECT_FALSE(PcmResampler::CanRead(format(16000, 1, QAudioFormat::Unknown)));
    EXPECT_TRUE(PcmResampler::CanRead(format(48000, 2, QAudioFormat::Float)));
    PcmResampler none(format(16000, 1, QAudioFormat::Unknown), 16000);
    EXPECT_TRUE(none.Push(QByteArray(100, 'x')).isEmpty());
}

} // namespace
