// The media-file probe over files that sox and ffmpeg make here: playing time, waveform bars and
// the first video picture as a BMP poster, with the limits on what is read.

#include "client/calling/media/MediaFoundationAudio.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

using Quelvan::Core::Util::MediaFoundationAudio;
using Quelvan::Core::Util::MediaFoundationAudioDecoder;
namespace AudioWaveform = Quelvan::Core::Util::AudioWaveform;

namespace {

class MediaFiles : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // Runs a tool to completion; fails the test when it does not succeed.
    void Run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }

    // A video from the lavfi source given, a few pictures long.
    QString Video(const QString &name, const QString &source, const QStringList &codec, int frames = 2)
    {
        const QString path = Path(name);
        Run(QStringLiteral("ffmpeg"),
            QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", QString::number(frames)} +
                codec + QStringList{path});
        return path;
    }

    QString Sine(const QString &name, const QStringList &format, double seconds, double volume)
    {
        const QString path = Path(name);
        Run(QStringLiteral("sox"),
            QStringList{"-n"} + format +
                QStringList{path, "synth", QString::number(seconds), "sine", "440", "vol", QString::number(volume)});
        return path;
    }

    QString Write(const QString &name, const QByteArray &bytes)
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

const QStringList Mono16k = {"-r", "16000", "-c", "1", "-b", "16"};

QByteArray Pcm16(std::initializer_list<qint16> samples)
{
    QByteArray out;
    for (qint16 sample : samples) {
        char bytes[2];
        qToLittleEndian(sample, bytes);
        out.append(bytes, 2);
    }
    return out;
}

// The filters of the colour source pass through YUV: a step or two off.
void ExpectColourNear(const QColor &actual, const QColor &expected, const char *what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

QSize BmpSize(const QByteArray &bmp)
{
    return QSize(qFromLittleEndian<qint32>(bmp.constData() + 18), qFromLittleEndian<qint32>(bmp.constData() + 22));
}

} // namespace

TEST_F(MediaFiles, ASecondOfMonoAudioGivesItsDurationAndHeldBarCounts)
{
    const QString wav = Sine(QStringLiteral("tone.wav"), Mono16k, 1, 0.5);
    Run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", wav, Path(QStringLiteral("tone.mp3"))});
    Run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", wav, "-c:a", "aac", Path(QStringLiteral("tone.m4a"))});
    for (const QString &name : {QStringLiteral("tone.ogg"), QStringLiteral("tone.flac"), QStringLiteral("tone.mp3"),
                                QStringLiteral("tone.m4a")}) {
        const QString path = name.endsWith(QLatin1String(".mp3")) || name.endsWith(QLatin1String(".m4a"))
                                 ? Path(name)
                                 : Sine(name, Mono16k, 1, 0.5);
        const auto seconds = MediaFoundationAudio::TryGetDurationSeconds(path);
        ASSERT_TRUE(seconds) << name.toStdString();
        EXPECT_NEAR(*seconds, 1.0, 0.1) << name.toStdString();
        const auto many = MediaFoundationAudio::TryGetPeaks(path, 100);
        ASSERT_TRUE(many) << name.toStdString();
        EXPECT_EQ(many->size(), 64);
        // The tone at half scale fills every bar but the ones at the ends, where lossy coders
        // prime and fade.
        for (int i = 8; i < 56; ++i)
            EXPECT_NEAR(many->at(i), 0.5, 0.06) << name.toStdString() << " bar " << i;
        EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(path, 2)->size(), 4);
    }
    // Through the hook that the waveform service asks for files that are not WAV.
    const MediaFoundationAudioDecoder decoder;
    const QString ogg = Path(QStringLiteral("tone.ogg"));
    EXPECT_EQ(AudioWaveform::TryGetDurationSeconds(ogg), std::nullopt);
    EXPECT_NEAR(AudioWaveform::TryGetDurationSeconds(ogg, &decoder).value_or(0), 1.0, 0.1);
    EXPECT_EQ(AudioWaveform::TryGetPeaks(ogg, 32, &decoder).value_or(QList<float>()).size(), 32);
}

TEST_F(MediaFiles, AFullScaleNegativeSampleIsBarOneAndChannelsInterleave)
{
    const QString raw = Write(QStringLiteral("s.raw"), Pcm16({0, 100, -32768, 16384, 0, 0, -8192, 0}));
    const QString flac = Path(QStringLiteral("s.flac"));
    Run(QStringLiteral("sox"), {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "2", raw, flac});
    const auto peaks = MediaFoundationAudio::TryGetPeaks(flac, 4);
    ASSERT_TRUE(peaks);
    EXPECT_EQ(*peaks, (QList<float>{100 / 32767.0f, 1.0f, 0.0f, 8192 / 32767.0f}));
}

TEST(PeaksFromPcm16, BarsFollowTheirStretches)
{
    struct Case {
        const char *name;
        QByteArray pcm;
        int channels, bars;
        std::optional<QList<float>> expected;
    };
    const Case cases[] = {
        {"3 frames, 32 bars asked", Pcm16({1000, -2000, 32767}), 1, 32,
         QList<float>{1000 / 32767.0f, 2000 / 32767.0f, 1.0f}},
        {"-32768 counts as 32767", Pcm16({-32768, 0, 0, 0}), 1, 4, QList<float>{1.0f, 0, 0, 0}},
        {"no channels count as one", Pcm16({0, 0, 0, 3}), 0, 4, QList<float>{0, 0, 0, 3 / 32767.0f}},
        {"a rest byte is ignored", Pcm16({0, 0, 0, 0}) + "\x7f", 1, 4, QList<float>{0, 0, 0, 0}},
        {"stretches split by integer division", Pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 1, 4,
         QList<float>{2 / 32767.0f, 5 / 32767.0f, 7 / 32767.0f, 10 / 32767.0f}},
        {"no whole frame", Pcm16({5}), 2, 4, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaFoundationAudio::PeaksFromPcm16(c.pcm, c.channels, c.bars), c.expected) << c.name;
}

TEST_F(MediaFiles, PeaksReadNoMoreThan20MiBOfPcm)
{
    // 225 s quiet then 5 s loud at 48 kHz mono: 20 MiB of PCM end at 218.45 s, before the loud part.
    const QStringList format = {"-r", "48000", "-c", "1", "-b", "16"};
    const QString quiet = Sine(QStringLiteral("quiet.wav"), format, 225, 0.1);
    const QString loud = Sine(QStringLiteral("loud.wav"), format, 5, 0.9);
    const QString joined = Path(QStringLiteral("joined.flac"));
    Run(QStringLiteral("sox"), {quiet, loud, joined});
    const auto peaks = MediaFoundationAudio::TryGetPeaks(joined, 64);
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->size(), 64);
    for (float peak : *peaks)
        EXPECT_LT(peak, 0.2f);
    EXPECT_NEAR(MediaFoundationAudio::TryGetDurationSeconds(joined).value_or(0), 230.0, 0.1);
}

TEST_F(MediaFiles, ThePosterIsTheFirstPictureShrunkTo150)
{
    struct Case {
        const char *name;
        int width, height;
        const char *pixelFormat;
        std::optional<QSize> poster;
    };
    const Case cases[] = {
        {"4000x3000: 112.5 rounds to even", 4000, 3000, "yuv420p", QSize(150, 112)},
        // 4000 x 3000 x 4 bytes = 48 000 000, above the 32 MiB of one decoded picture.
        {"4000x3000 in 32-bit pixels is above 32 MiB", 4000, 3000, "bgr0", std::nullopt},
        {"3840x2160 in 32-bit pixels is under 32 MiB", 3840, 2160, "bgr0", QSize(150, 84)},
        {"4000x1560: 58.5 rounds to even", 4000, 1560, "bgr0", QSize(150, 58)},
        {"100x50 is not enlarged", 100, 50, "bgr0", QSize(100, 50)},
        {"an odd height of 4:2:0 rows", 150, 101, "yuv420p", QSize(150, 101)},
        {"4096 high", 100, 4096, "yuv420p", QSize(4, 150)},
        {"4097 wide", 4097, 100, "bgr0", std::nullopt},
    };
    for (const Case &c : cases) {
        // Top half (B=10, G=20, R=200), bottom half blue.
        // (The colour source makes even sizes only: the picture is scaled to its odd size.)
        const QString source = QStringLiteral("color=c=0xc8140a:s=%1x%2,format=bgr0,scale=%3:%4:flags=neighbor,"
                                              "drawbox=x=0:y=%5:w=%3:h=%4:color=blue:t=fill")
                                   .arg(c.width / 2 * 2)
                                   .arg(c.height / 2 * 2)
                                   .arg(c.width)
                                   .arg(c.height)
                                   .arg(c.height / 2);
        const QString path = Video(QStringLiteral("v%1x%2%3.mkv").arg(c.width).arg(c.height).arg(c.pixelFormat), source,
                                   {"-c:v", "ffv1", "-pix_fmt", c.pixelFormat}, 1);
        const std::optional<QByteArray> bmp = MediaFoundationAudio::TryGetFirstVideoFrameBmp(path);
        ASSERT_EQ(bmp.has_value(), c.poster.has_value()) << c.name;
        if (!bmp)
            continue;
        EXPECT_EQ(BmpSize(*bmp), *c.poster) << c.name;
        const int rowSize = (c.poster->width() * 3 + 3) / 4 * 4;
        EXPECT_EQ(bmp->size(), 54 + rowSize * c.poster->height()) << c.name;
        for (int row = 0; row < c.poster->height(); ++row)
            EXPECT_EQ(bmp->mid(54 + row * rowSize + c.poster->width() * 3, rowSize - c.poster->width() * 3).count('\0'),
                      rowSize - c.poster->width() * 3)
                << c.name;
        const QImage decoded = QImage::fromData(*bmp, "BMP");
        ASSERT_FALSE(decoded.isNull()) << c.name;
        ExpectColourNear(decoded.pixelColor(decoded.width() / 2, 0), QColor(200, 20, 10), c.name);
        ExpectColourNear(decoded.pixelColor(decoded.width() / 2, decoded.height() - 1), QColor(0, 0, 255), c.name);
    }
}

TEST_F(MediaFiles, ThePosterPicksThePixelsOfTheFirstPictureAsTheBmpRuleDoes)
{
    // A busy picture, stored losslessly; the raw pixels of its first picture are the reference.
    const QString video = Video(QStringLiteral("pattern.mkv"), QStringLiteral("testsrc2=s=641x363,format=bgr0"),
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, 3);
    const QString raw = Path(QStringLiteral("pattern.bgra"));
    Run(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", raw});
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pixels = file.readAll();
    ASSERT_EQ(pixels.size(), 641 * 363 * 4);
    const auto poster = MediaFoundationAudio::TryGetFirstVideoFrameBmp(video);
    ASSERT_TRUE(poster);
    EXPECT_EQ(BmpSize(*poster), QSize(150, 85));
    EXPECT_EQ(*poster, MediaFoundationAudio::ToScaledBmp(pixels, 641, 363, 641 * 4).value());
    // Stored bottom-up, the same pixels give the same poster.
    QByteArray bottomUp;
    for (int row = 362; row >= 0; --row)
        bottomUp += pixels.mid(qsizetype(row) * 641 * 4, 641 * 4);
    EXPECT_EQ(MediaFoundationAudio::ToScaledBmp(bottomUp, 641, 363, -641 * 4), poster);
}

TEST_F(MediaFiles, CommonVideoFilesGiveAPosterAndTheirSoundTrackADuration)
{
    const QString mp4 = Video(QStringLiteral("clip.mp4"), QStringLiteral("testsrc=s=320x240:d=1"),
                              {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const auto bmp = MediaFoundationAudio::TryGetFirstVideoFrameBmp(mp4);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(BmpSize(*bmp), QSize(150, 112));
    EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(mp4), std::nullopt) << "no sound track";

    const QString withSound = Path(QStringLiteral("sound.webm"));
    Run(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=160x120:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2",
         "-c:v", "libvpx", "-c:a", "libopus", "-shortest", withSound});
    EXPECT_NEAR(MediaFoundationAudio::TryGetDurationSeconds(withSound).value_or(0), 2.0, 0.1);
    EXPECT_TRUE(MediaFoundationAudio::TryGetFirstVideoFrameBmp(withSound));
    EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(withSound, 16).value_or(QList<float>()).size(), 16);
    EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(Sine(QStringLiteral("a.ogg"), Mono16k, 1, 0.5)),
              std::nullopt)
        << "no picture in a sound file";
}

TEST_F(MediaFiles, ThePosterComesFromTheFirstEightReadsOfTheVideo)
{
    // Twelve JPEG pictures; the first ones blanked to zeros (same sizes) decode to nothing, so
    // each such read gives no picture.
    const QString clip =
        Video(QStringLiteral("clip.avi"), QStringLiteral("testsrc=s=64x48:r=25"), {"-c:v", "mjpeg"}, 12);
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QList<std::pair<qsizetype, qsizetype>> pictures;
    for (qsizetype at = bytes.indexOf("\xff\xd8\xff"); at >= 0; at = bytes.indexOf("\xff\xd8\xff", at + 1))
        pictures.append({at, bytes.indexOf("\xff\xd9", at) + 2});
    ASSERT_EQ(pictures.size(), 12);
    for (const int blanked : {7, 8}) {
        QByteArray changed = bytes;
        for (int i = 0; i < blanked; ++i)
            changed.replace(pictures[i].first, pictures[i].second - pictures[i].first,
                            QByteArray(pictures[i].second - pictures[i].first, '\0'));
        const QString path = Write(QStringLiteral("blanked%1.avi").arg(blanked), changed);
        // The eighth read still gives the poster; a first picture in the ninth is not looked for.
        EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path).has_value(), blanked < 8) << blanked;
    }
}

TEST_F(MediaFiles, APathToSomethingOtherThanAFileIsNeverOpened)
{
    // Opening a pipe with no writer would wait for one: the probe must not get that far.
    const QString pipe = Path(QStringLiteral("pipe.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    auto probed = std::async(std::launch::async, [&] { return MediaFoundationAudio::TryGetDurationSeconds(pipe); });
    const bool answered = probed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered) {
        // Let the stuck open through so the test can end.
        QFile writer(pipe);
        EXPECT_TRUE(writer.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(answered) << "the probe opened the pipe";
    EXPECT_EQ(probed.get(), std::nullopt);
}

// A figure of this process's /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

TEST_F(MediaFiles, ASmallFileClaimingAHugePictureIsNotDecodedAtFullSize)
{
    // 8192 x 8192 in 4:4:4 is 192 MiB decoded, from a file of a few hundred kB.
    const QString huge = Video(QStringLiteral("huge.mp4"), QStringLiteral("color=c=red:s=8192x8192"),
                               {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}, 1);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow and quarantine count in the resident size";
#endif
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    clearRefs.close();
    const qint64 before = StatusKb("VmRSS");
    EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(huge), std::nullopt);
    EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(huge), std::nullopt);
    const qint64 peak = StatusKb("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 64 * 1024) << "kB above the resident size before";
}

TEST_F(MediaFiles, OnlyExistingFilesReachTheDemuxerAndNothingElseIsOpened)
{
    const QString clip =
        Video(QStringLiteral("clip.ts"), QStringLiteral("color=c=red:s=64x48"), {"-c:v", "mpeg2video"}, 25);
    ASSERT_TRUE(MediaFoundationAudio::TryGetFirstVideoFrameBmp(clip));
    const QString tone = Sine(QStringLiteral("tone.wav"), Mono16k, 1, 0.5);
    ASSERT_TRUE(MediaFoundationAudio::TryGetPeaks(tone, 8));
    // Names the framework would read itself (its protocols), but no existing file: nothing.
    for (const QString &path : {QString(), QStringLiteral("  "), Path(QStringLiteral("missing.ogg")), m_dir.path(),
                                QStringLiteral("file:") + tone, QStringLiteral("subfile,,start,0,end,0,,:") + tone}) {
        EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(path), std::nullopt) << path.toStdString();
        EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(path, 8), std::nullopt) << path.toStdString();
        EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path), std::nullopt) << path.toStdString();
    }
    // A playlist and a concatenation list naming that clip: the probe reads no other file.
    const QString playlist =
        Write(QStringLiteral("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.ts\n#EXT-X-ENDLIST\n");
    const QString concat = Write(QStringLiteral("list.ffconcat"), "ffconcat version 1.0\nfile clip.ts\n");
    for (const QString &path : {playlist, concat})
        EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path), std::nullopt) << path.toStdString();
    // Made-up bytes: nothing, and nothing thrown.
    const QString junk = Write(QStringLiteral("junk.mp4"), QByteArray(4096, '\x5a'));
    EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(junk), std::nullopt);
    EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(junk, 8), std::nullopt);
    EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(junk), std::nullopt);
}
