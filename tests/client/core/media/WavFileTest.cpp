/*
 * Checks WAV writing, duration and peak reading, and the texts and meter bars built from them.
 * Small helpers assemble RIFF files byte by byte, so the reader is tested on layouts the writer
 * does not produce. A chunk wraps a body, the RIFF wrapper goes around the joined chunks, and
 * damaged layouts are made by splicing in raw bytes. Disk cases use a temporary folder and a stub
 * decoder to show which route a path takes.
 */
#include "client/core/media/WavFile.h"
#include "common/Errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quelvan::Core::Util;

namespace {

// Masking keeps the low 16 bits, so negative samples come out in two's complement: -32768 gives
// the bytes 00 80.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// Takes an unsigned value so that sizes with the top bit set, such as 0xFFFFFFF0, shift without
// sign extension.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray samples(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += le16(v);
    return b;
}

// The size field holds the body length without the pad byte. "INFOabc" declares 7 but takes 8
// bytes in the file. Exactly four characters of the id are used, so "fmt " needs its trailing
// space.
QByteArray chunk(const char *id, const QByteArray &body, bool pad = true)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (pad && body.size() % 2 == 1)
        c += '\0';
    return c;
}

// Byte rate and block size are derived from the other values: 4 Hz, one channel and 16 bits give 8
// bytes per second and 2 per frame. A nonzero extra counts the 2-byte length field itself, so it
// must be at least 2; 4 means a length of 2 and two filler bytes.
QByteArray fmtBody(int tag, int channels, int rate, int bits, int extra = 0)
{
    QByteArray b = le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                   le16(channels * bits / 8) + le16(bits);
    if (extra > 0)
        b += le16(extra - 2) + QByteArray(extra - 2, 'x');
    return b;
}

// The RIFF size covers "WAVE" and the chunks but not the 8 bytes before it, hence the 4.
QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

TEST(WavFile, WrittenHeaderAndOneSecond)
{
    // 16000 bytes are 8000 frames of 2 bytes, one second at 8000 Hz. With the 44-byte header the
    // file is 16044 bytes long.
    const QByteArray pcm(16000, '\0');
    const QByteArray wav = WavFile::WritePcm16Mono(pcm, 8000);
    ASSERT_EQ(wav.size(), 16044);
    // 36 is the header length without its first 8 bytes, and the second 16000 is the byte rate,
    // 8000 frames of 2 bytes.
    const QByteArray header = "RIFF" + le32(36 + 16000) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
                              le32(16000) + le16(2) + le16(16) + "data" + le32(16000);
    // Compared as hex so that a mismatch can be read byte by byte.
    EXPECT_EQ(wav.left(44).toHex(), header.toHex());
    EXPECT_EQ(wav.mid(44), pcm);

    const auto seconds = WavFile::TryGetDurationSeconds(wav);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_EQ(*seconds, 1.0);
    const auto peaks = WavFile::TryGetPeaks(wav, 32);
    ASSERT_TRUE(peaks.has_value());
    EXPECT_EQ(peaks->size(), 32);
    for (float p : *peaks)
        EXPECT_EQ(p, 0.0f); // silence

    // A zero rate must throw and name the argument. FAIL ends the test if the call returns
    // normally.
    try {
        WavFile::WritePcm16Mono(pcm, 0);
        FAIL() << "no error for a sample rate of 0";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.paramName(), "sampleRate");
    }
}

TEST(WavFile, ChunkLayouts)
{
    // Eight frames at 4 Hz: 2 seconds; the loudest of the first half is full-scale negative.
    const QByteArray pcm = samples({100, -32768, 0, 0, 16384, 0, 0, 32767});
    struct Case {
        const char *name;
        QByteArray wav;
        std::optional<double> seconds;
        // Whether peaks are expected; a format can have a duration and still give no peaks.
        bool peaks;
    };
    // The rates are chosen so that each measurable case plays 8 bytes per second: 4 Hz at 16 bits,
    // 8 Hz at 8 bits, 2 Hz at 32 bits. The same 16 bytes therefore last 2 seconds in each of them.
    const Case cases[] = {
        {"plain", riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("data", pcm)), 2.0, true},
        {"LIST before data", riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("LIST", "INFOabcd") + chunk("data", pcm)),
         2.0, true},
        // The odd-sized chunk is followed by its pad byte.
        {"odd LIST padded", riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("LIST", "INFOabc") + chunk("data", pcm)),
         2.0, true},
        {"longer fmt", riff(chunk("fmt ", fmtBody(1, 1, 4, 16, 4)) + chunk("data", pcm)), 2.0, true},
        {"LIST before fmt", riff(chunk("LIST", "INFOxy") + chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("data", pcm)),
         2.0, true},
        {"8-bit", riff(chunk("fmt ", fmtBody(1, 1, 8, 8)) + chunk("data", pcm)), 2.0, false},
        {"IEEE float", riff(chunk("fmt ", fmtBody(3, 1, 2, 32)) + chunk("data", pcm)), 2.0, false},
        // Declared 1000 bytes, 16 present: measured only as far as the bytes go.
        {"data past the end", riff(chunk("fmt ", fmtBody(1, 1, 4, 16))) + "data" + le32(1000) + pcm, 2.0, true},
        {"no data chunk", riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("LIST", QByteArray(30, 'z'))), std::nullopt,
         false},
        // A size with the top bit set is a huge unsigned size, not a negative one: the walk just ends.
        {"huge chunk size",
         riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + "LIST" + le32(0xFFFFFFF0u) + QByteArray(20, 'q')), std::nullopt,
         false},
        {"not RIFF", "RIFX" + riff(chunk("fmt ", fmtBody(1, 1, 4, 16)) + chunk("data", pcm)).mid(4), std::nullopt,
         false},
        {"too short", QByteArray("RIFF1234WAVE"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WavFile::TryGetDurationSeconds(c.wav), c.seconds);
        const auto peaks = WavFile::TryGetPeaks(c.wav, 4);
        // Must be an ASSERT: the dereference below needs a value whenever peaks are expected.
        ASSERT_EQ(peaks.has_value(), c.peaks);
        if (c.peaks) {
            // Eight frames in four bars make two frames per bar. -32768 / 32767 would be just over
            // 1 and is held to 1; the third bar takes 16384 and the last one 32767.
            EXPECT_EQ(*peaks, (QList<float>{1.0f, 0.0f, 16384 / 32767.0f, 1.0f}));
        }
    }
}

TEST(WavFile, BarCounts)
{
    // 20 bytes are 10 frames and 2000 bytes are 1000 frames.
    const QByteArray ten = WavFile::WritePcm16Mono(QByteArray(20, '\x01'), 8000);
    const QByteArray long_ = WavFile::WritePcm16Mono(QByteArray(2000, '\x01'), 8000);
    // The requested count is held between 4 and 64, so 200 becomes 64 and 2 becomes 4. There is
    // also no more than one bar per frame, so 32 bars over 10 frames become 10.
    EXPECT_EQ(WavFile::TryGetPeaks(long_, 200)->size(), 64);
    EXPECT_EQ(WavFile::TryGetPeaks(long_, 2)->size(), 4);
    EXPECT_EQ(WavFile::TryGetPeaks(ten, 32)->size(), 10);
    // One byte is not a whole 16-bit sample, so there is nothing to measure.
    EXPECT_FALSE(WavFile::TryGetPeaks(WavFile::WritePcm16Mono(QByteArray(1, '\x01'), 8000), 32).has_value());

    // Stereo: the louder channel of each frame counts.
    const QByteArray stereo =
        riff(chunk("fmt ", fmtBody(1, 2, 4, 16)) + chunk("data", samples({0, -16384, 8192, 0, 0, 0, 0, 0})));
    EXPECT_EQ(*WavFile::TryGetPeaks(stereo, 4), (QList<float>{16384 / 32767.0f, 8192 / 32767.0f, 0, 0}));
    // 16 bytes at 4 Hz with 4-byte frames last one second.
    EXPECT_EQ(*WavFile::TryGetDurationSeconds(stereo), 1.0);
}

TEST(WavFile, FilesOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WavFile::WritePcm16Mono(samples({0, 32767, 0, 0}), 2));
    // Closing flushes the buffered bytes, which must be on disk before the file is read back by
    // its path.
    f.close();
    EXPECT_EQ(WavFile::TryGetDurationSeconds(path), 2.0);
    EXPECT_EQ(WavFile::TryGetPeaks(path, 4)->size(), 4);
    EXPECT_FALSE(WavFile::TryGetDurationSeconds(dir.filePath("missing.wav")).has_value());
    EXPECT_FALSE(WavFile::TryGetPeaks(dir.path(), 4).has_value()); // a folder

    // Answers with fixed values for any path. Its 7.5 seconds differ from the 2.0 of the WAV file,
    // so the duration shows which route was taken.
    struct Decoder : IAudioFileDecoder {
        std::optional<double> TryGetDurationSeconds(const QString &) const override { return 7.5; }
        std::optional<QList<float>> TryGetPeaks(const QString &, int) const override
        {
            return QList<float>{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -2,
                                0.5f};
        }
    } decoder;
    // WAV files are read directly; other files go to the decoder, whose numbers are held to 0..1.
    EXPECT_EQ(AudioWaveform::TryGetDurationSeconds(path, &decoder), 2.0);
    EXPECT_EQ(AudioWaveform::TryGetPeaks(path, 4, &decoder)->size(), 4);
    // This file is never created, so the answers below can only come from the stub. NaN and -2
    // become 0, and infinity becomes 1.
    const QString other = dir.filePath("note.ogg");
    EXPECT_EQ(AudioWaveform::TryGetDurationSeconds(other, &decoder), 7.5);
    EXPECT_EQ(*AudioWaveform::TryGetPeaks(other, 4, &decoder), (QList<float>{0, 1, 0, 0.5f}));
    // Without a decoder a file of another type has no peaks, and a blank path has none even with
    // one.
    EXPECT_FALSE(AudioWaveform::TryGetPeaks(other, 4).has_value());
    EXPECT_FALSE(AudioWaveform::TryGetPeaks("  ", 4, &decoder).has_value());
}

TEST(WavFile, Texts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round to the even second: 59.5 becomes 60 and carries into the minute, 58.5 becomes
    // 58. Minutes run on past an hour, and negative or non-finite input reads as zero.
    const std::pair<double, const char *> durations[] = {
        {-3, "0:00"},   {nan, "0:00"},   {std::numeric_limits<double>::infinity(), "0:00"},
        {0.4, "0:00"},  {59.5, "1:00"},  {58.5, "0:58"},
        {75.4, "1:15"}, {3600, "60:00"}, {5, "0:05"},
    };
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(WavFile::FormatDuration(seconds), text) << seconds;

    // Up to three decimals without trailing zeros, so 1.0 is written as 1.
    EXPECT_EQ(WavFile::FormatPeaksCsv({0.5f, 1.0f, 0.1234f}), "0.5,1,0.123");
    EXPECT_EQ(WavFile::FormatPeaksCsv({}), "");
    // 0.0005 rounds up to 0.001, NaN is written as 0 and 3 is held to 1.
    EXPECT_EQ(WavFile::FormatPeaksCsv({0.0f, 0.0005f, std::numeric_limits<float>::quiet_NaN(), 3.0f}), "0,0.001,0,1");
}

TEST(LiveVoicePeaks, MeterBars)
{
    EXPECT_EQ(LiveVoicePeaks::PeakOfPcm16Mono({}), 0.0f);
    // The appended byte is half a sample, and the peak still comes out as 1 from -32768.
    EXPECT_EQ(LiveVoicePeaks::PeakOfPcm16Mono(samples({10, -32768}) + '\x7f'), 1.0f);
    EXPECT_EQ(LiveVoicePeaks::PeakOfPcm16Mono(samples({-16384, 100})), 16384 / 32767.0f);

    QList<float> bars{0.1f, 0.2f, 0.3f};
    // A push drops the oldest bar and appends the new one, held to 1, so the list keeps its
    // length. It follows that an empty list stays empty.
    LiveVoicePeaks::PushPeak(bars, 1.5f);
    EXPECT_EQ(bars, (QList<float>{0.2f, 0.3f, 1.0f}));
    QList<float> one{0.4f};
    LiveVoicePeaks::PushPeak(one, 0.7f);
    EXPECT_EQ(one, (QList<float>{0.7f}));
    QList<float> none;
    LiveVoicePeaks::PushPeak(none, 0.7f);
    EXPECT_TRUE(none.isEmpty());
}
