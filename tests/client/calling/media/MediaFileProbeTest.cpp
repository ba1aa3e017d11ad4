// The media-file probe over files that sox and ffmpeg make here: playing time, waveform bars and
// the first video picture as a BMP poster, with the limits on what is read.

#include "BuildPaths.h"
#include "client/calling/media/MediaFoundationAudio.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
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
// Pictures stored exactly, quickly.
const QStringList LosslessVp9 = {"-c:v", "libvpx-vp9", "-lossless", "1", "-deadline", "realtime", "-cpu-used", "8"};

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
        // 4000 x 3000 x 3 bytes = 36 000 000, above the 32 MiB of one decoded picture.
        {"4000x3000 in 4:4:4 is above 32 MiB", 4000, 3000, "yuv444p", std::nullopt},
        {"3840x2160 in 4:4:4 is under 32 MiB", 3840, 2160, "yuv444p", QSize(150, 84)},
        {"4000x1560: 58.5 rounds to even", 4000, 1560, "yuv444p", QSize(150, 58)},
        {"100x50 is not enlarged", 100, 50, "yuv444p", QSize(100, 50)},
        {"an odd height of 4:2:0 rows", 150, 101, "yuv420p", QSize(150, 101)},
        {"4096 high", 100, 4096, "yuv420p", QSize(4, 150)},
        {"4097 wide", 4097, 100, "yuv444p", std::nullopt},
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
        const QString path = Video(QStringLiteral("v%1x%2%3.webm").arg(c.width).arg(c.height).arg(c.pixelFormat),
                                   source, LosslessVp9 + QStringList{"-pix_fmt", c.pixelFormat}, 1);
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
    const QString video = Video(QStringLiteral("pattern.webm"), QStringLiteral("testsrc2=s=641x363,format=bgr0"),
                                LosslessVp9 + QStringList{"-pix_fmt", "gbrp"}, 3);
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
    // Twelve pictures, each a key frame; the first ones blanked to zeros (same sizes) decode to
    // nothing, so each such read gives no picture. (MP4 keeps the pictures' bytes apart from its
    // own structure, which the blanking leaves whole.)
    const QString clip = Video(QStringLiteral("clip.mp4"), QStringLiteral("testsrc=s=64x48:r=25"),
                               {"-c:v", "libvpx-vp9", "-g", "1", "-deadline", "realtime", "-cpu-used", "8",
                                "-auto-alt-ref", "0", "-lag-in-frames", "0"},
                               12);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pos,size",
                                            "-of", "json", clip});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QJsonArray packets = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("packets").toArray();
    QList<std::pair<qsizetype, qsizetype>> pictures;
    for (const QJsonValue &packet : packets)
        pictures.append({packet["pos"].toString().toLongLong(), packet["size"].toString().toLongLong()});
    ASSERT_EQ(pictures.size(), 12);
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const int blanked : {7, 8}) {
        QByteArray changed = bytes;
        for (int i = 0; i < blanked; ++i) {
            ASSERT_GT(pictures[i].first, 0);
            ASSERT_LE(pictures[i].first + pictures[i].second, bytes.size());
            changed.replace(pictures[i].first, pictures[i].second, QByteArray(pictures[i].second, '\0'));
        }
        const QString path = Write(QStringLiteral("blanked%1.mp4").arg(blanked), changed);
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
        Video(QStringLiteral("clip.mp4"), QStringLiteral("color=c=red:s=64x48"), {"-c:v", "libx264"}, 25);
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
        Write(QStringLiteral("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.mp4\n#EXT-X-ENDLIST\n");
    const QString concat = Write(QStringLiteral("list.ffconcat"), "ffconcat version 1.0\nfile clip.mp4\n");
    for (const QString &path : {playlist, concat})
        EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path), std::nullopt) << path.toStdString();
    // Made-up bytes: nothing, and nothing thrown.
    const QString junk = Write(QStringLiteral("junk.mp4"), QByteArray(4096, '\x5a'));
    EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(junk), std::nullopt);
    EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(junk, 8), std::nullopt);
    EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(junk), std::nullopt);
}

TEST_F(MediaFiles, MediaOutsideTheClientsFormatsGiveNothing)
{
    // Only the containers and codecs the client sends and receives are opened. Beside each kind
    // that is refused, one the client uses, made the same way; "sound" is a duration and bars.
    struct Case {
        const char *name;
        const char *file;
        QStringList input, codec;
        bool sound, poster;
    };
    const QStringList picture = {"-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.2"};
    const QStringList tone = {"-f", "lavfi", "-i", "sine=f=440:d=1"};
    const Case cases[] = {
        {"FFV1 in Matroska", "ffv1.mkv", picture, {"-c:v", "ffv1"}, false, false},
        {"VP9 in Matroska", "vp9.mkv", picture, {"-c:v", "libvpx-vp9"}, false, true},
        {"Motion JPEG in AVI", "mjpeg.avi", picture, {"-c:v", "mjpeg"}, false, false},
        {"MPEG-2 video in MPEG-TS", "mpeg2.ts", picture, {"-c:v", "mpeg2video"}, false, false},
        {"H.264 in MPEG-TS", "h264.ts", picture, {"-c:v", "libx264"}, false, false},
        {"H.264 in MPEG-TS named .mp4", "h264ts.mp4", picture, {"-c:v", "libx264", "-f", "mpegts"}, false, false},
        {"H.264 in MP4", "h264.mp4", picture, {"-c:v", "libx264"}, false, true},
        {"HEVC in MP4", "hevc.mp4", picture, {"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1"},
         false, true},
        {"AV1 in WebM", "av1.webm", picture, {"-c:v", "libaom-av1", "-cpu-used", "8", "-row-mt", "0"}, false, true},
        {"MPEG-4 video in 3GP", "mpeg4.3gp", picture, {"-c:v", "mpeg4"}, false, true},
        {"Theora in Ogg", "theora.ogv", picture, {"-c:v", "libtheora"}, false, false},
        {"a PNG picture", "still.png", picture, {"-frames:v", "1", "-update", "1"}, false, false},
        {"a GIF", "moving.gif", picture, {}, false, true},
        {"AC-3 in Matroska", "ac3.mka", tone, {"-c:a", "ac3"}, false, false},
        {"Opus in Matroska", "opus.mka", tone, {"-c:a", "libopus"}, true, false},
        {"Microsoft ADPCM in WAV", "adpcm.wav", tone, {"-c:a", "adpcm_ms"}, false, false},
        {"PCM in WAV", "pcm.wav", tone, {"-c:a", "pcm_s16le"}, true, false},
        {"AAC in M4A", "aac.m4a", tone, {"-c:a", "aac"}, true, false},
        {"AAC in ADTS", "adts.aac", tone, {"-c:a", "aac"}, true, false},
        {"MP3", "tone.mp3", tone, {"-c:a", "libmp3lame"}, true, false},
        {"FLAC", "tone.flac", tone, {"-c:a", "flac"}, true, false},
        {"PCM in Sun AU", "pcm.au", tone, {"-c:a", "pcm_s16be"}, false, false},
        {"Theora with Vorbis in Ogg", "both.ogv", picture + tone, {"-c:v", "libtheora", "-c:a", "libvorbis"}, true,
         false},
    };
    for (const Case &c : cases) {
        const QString path = Path(QLatin1String(c.file));
        Run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + c.input + c.codec + QStringList{path});
        EXPECT_EQ(MediaFoundationAudio::TryGetDurationSeconds(path).has_value(), c.sound) << c.name;
        EXPECT_EQ(MediaFoundationAudio::TryGetPeaks(path, 8).has_value(), c.sound) << c.name;
        EXPECT_EQ(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path).has_value(), c.poster) << c.name;
    }
}

TEST_F(MediaFiles, BarsKeepTheirTimeWhenTheSoundChangesRateOrChannelsMidStream)
{
    // A second of quiet tone, then a second of loud tone of another rate or channel count in the
    // same stream: MP3 frames each carry their own, and an Ogg stream may be chained to another.
    // The bars are over time at the first part's rate and channels, the loud second half included.
    struct Case {
        const char *name;
        QStringList quiet, loud, encode;
        const char *extension;
    };
    const QStringList mp3 = {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"};
    const Case cases[] = {
        {"MP3 16 kHz, then 44.1 kHz", Mono16k, {"-r", "44100", "-c", "1", "-b", "16"}, mp3, "mp3"},
        {"MP3 16 kHz mono, then 44.1 kHz stereo", Mono16k, {"-r", "44100", "-c", "2", "-b", "16"}, mp3, "mp3"},
        {"chained Ogg Vorbis 16 kHz mono, then 48 kHz stereo", Mono16k, {"-r", "48000", "-c", "2", "-b", "16"},
         {"-c:a", "libvorbis"}, "ogg"},
    };
    int index = 0;
    for (const Case &c : cases) {
        QByteArray joined;
        for (const auto &[format, volume] : {std::pair{c.quiet, 0.2}, std::pair{c.loud, 0.8}}) {
            const QString part = QStringLiteral("part%1").arg(index++);
            const QString wav = Sine(part + QStringLiteral(".wav"), format, 1, volume);
            const QString encoded = Path(part + QLatin1Char('.') + QLatin1String(c.extension));
            Run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-i", wav} + c.encode + QStringList{encoded});
            QFile file(encoded);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            joined += file.readAll();
        }
        const QString path = Write(QStringLiteral("joined%1.%2").arg(index).arg(QLatin1String(c.extension)), joined);
        const auto peaks = MediaFoundationAudio::TryGetPeaks(path, 16);
        ASSERT_TRUE(peaks) << c.name;
        ASSERT_EQ(peaks->size(), 16) << c.name;
        // The bars at the ends and at the join are left out (coder delay and padding).
        for (int i = 1; i <= 6; ++i)
            EXPECT_NEAR(peaks->at(i), 0.2, 0.05) << c.name << " bar " << i;
        for (int i = 9; i <= 14; ++i)
            EXPECT_NEAR(peaks->at(i), 0.8, 0.08) << c.name << " bar " << i;
    }
}

TEST_F(MediaFiles, PostersOfAPortraitVideoANarrowOneAndAFoundFileAreTheirPicturesEveryTime)
{
    // The scaler stores whole blocks of pixels: a strip sized to its pixels broke the heap at the
    // first poster of a portrait phone video (1080 wide), left the right edge of a 100-wide video
    // unwritten, and ran past it for a fuzzed 8 x 32 picture.
    const QColor red(200, 20, 10);
    const QString portrait = Video(QStringLiteral("portrait.mp4"), QStringLiteral("color=c=0xc8140a:s=1080x1920"),
                                   {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 1);
    const QString narrow = Video(QStringLiteral("narrow.webm"), QStringLiteral("color=c=0xc8140a:s=100x60"),
                                 {"-c:v", "libvpx", "-pix_fmt", "yuv420p"}, 1);
    QFile kept(QStringLiteral(MEDIA_PROBE_REGRESSIONS "/vp8-8x32-webm"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString found = Write(QStringLiteral("found.webm"), kept.readAll().mid(1)); // past the fuzz mode byte
    // The found file's first picture as ffmpeg decodes it, at its own size.
    const QString raw = Path(QStringLiteral("found.bgra"));
    Run(QStringLiteral("ffmpeg"), {"-v", "quiet", "-y", "-i", found, "-map", "0:v:0", "-frames:v", "1", "-autoscale",
                                   "0", "-f", "rawvideo", "-pix_fmt", "bgra", raw});
    QFile rawFile(raw);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const QByteArray foundPixels = rawFile.readAll();
    ASSERT_EQ(foundPixels.size(), 8 * 32 * 4);
    struct Case {
        QString path;
        QSize poster;
        std::function<QColor(int, int)> colour;
    };
    const Case cases[] = {
        {portrait, QSize(84, 150), [&](int, int) { return red; }},
        {narrow, QSize(100, 60), [&](int, int) { return red; }},
        {found, QSize(8, 32),
         [&](int x, int y) {
             const char *pixel = foundPixels.constData() + (y * 8 + x) * 4;
             return QColor(uchar(pixel[2]), uchar(pixel[1]), uchar(pixel[0]));
         }},
    };
    for (const Case &c : cases) {
        const std::string name = QFileInfo(c.path).fileName().toStdString();
        const auto first = MediaFoundationAudio::TryGetFirstVideoFrameBmp(c.path);
        ASSERT_TRUE(first) << name;
        const QImage decoded = QImage::fromData(*first, "BMP");
        ASSERT_EQ(decoded.size(), c.poster) << name;
        int wrong = 0;
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = 0; x < decoded.width(); ++x) {
                const QColor actual = decoded.pixelColor(x, y);
                const QColor expected = c.colour(x, y);
                wrong += std::abs(actual.red() - expected.red()) > 3 || std::abs(actual.green() - expected.green()) > 3 ||
                         std::abs(actual.blue() - expected.blue()) > 3;
            }
        EXPECT_EQ(wrong, 0) << name << ": pixels not the picture's colour";
        // The same poster every time, however the heap lies.
        int differing = 0;
        for (int i = 1; i < 300; ++i)
            differing += MediaFoundationAudio::TryGetFirstVideoFrameBmp(c.path) != first;
        EXPECT_EQ(differing, 0) << name;
    }
}
