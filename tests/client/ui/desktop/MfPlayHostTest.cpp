#include "BuildPaths.h"
#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/desktop/VideoPoster.h"
#include "tests/client/ui/desktop/AudioFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QMovie>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Desktop;
namespace AudioFiles = Quelvan::Testing::AudioFiles;

namespace {

// One second of 160 × 120 H.264 at 20 frames a second, made once with
// gst-launch-1.0 -e videotestsrc num-buffers=20 pattern=smpte ! video/x-raw,width=160,height=120,framerate=20/1
//   ! openh264enc ! h264parse ! mp4mux ! filesink location=clip.mp4
const QString Clip = QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/clip.mp4");
// tall.mp4 (1080 x 1920, two seconds) and tall.gif (270 x 480, one second), each magenta over yellow
// over cyan (a tenth of the height each end), made once with
// ffmpeg -f lavfi -i color=c=0xC8C800:s=1080x1920:r=10:d=2 -vf "drawbox=x=0:y=0:w=1080:h=192:color=0xD020D0:t=fill,
//   drawbox=x=0:y=1728:w=1080:h=192:color=0x00C8C8:t=fill" -c:v libx264 -preset veryslow -crf 28 -pix_fmt yuv420p
//   -movflags +faststart tall.mp4
// and the same at 270 x 480, r=5, d=1 (bands 48 high) with -loop 0 tall.gif.

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The first frame of a video as a BMP file, decoded by Qt Multimedia of its own (a player of the
// test's, not the host's): it stands in for the calling side's frame decoder.
struct FirstFrameDecoder {
    int calls = 0;
    std::optional<QByteArray> operator()(const QString &path)
    {
        ++calls;
        // Made first, gone last: the sink may still hand over a frame while the player stops.
        QImage first;
        QMediaPlayer player;
        QVideoSink sink;
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &frame) {
            if (first.isNull() && frame.isValid())
                first = frame.toImage();
        });
        player.setVideoSink(&sink);
        player.setSource(QUrl::fromLocalFile(path));
        player.play();
        waitUntil([&] { return !first.isNull() || player.error() != QMediaPlayer::NoError; });
        player.stop();
        if (first.isNull())
            return std::nullopt;
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        if (!first.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP"))
            return std::nullopt;
        return bmp;
    }
};

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

class MfPlayHostTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MfPlayHost::Stop();
        VideoPoster::UseDefaultFrameSource();
    }
};

TEST_F(MfPlayHostTest, VideoAreaOfFifteenPixelsPlaysNothingAndStopsWhatPlayed)
{
    QWidget owner;
    owner.resize(400, 300);
    ASSERT_TRUE(QFile::exists(Clip));
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, &owner, 10, 10, 160, 120, false));
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    ASSERT_TRUE(MfPlayHost::VideoWidget());
    EXPECT_EQ(MfPlayHost::VideoWidget()->parentWidget(), &owner);
    EXPECT_EQ(MfPlayHost::VideoWidget()->geometry(), QRect(10, 10, 160, 120));
    MfPlayHost::MoveVideo(20, 30, 0, 100); // no area: nothing moves
    EXPECT_EQ(MfPlayHost::VideoWidget()->geometry(), QRect(10, 10, 160, 120));
    MfPlayHost::MoveVideo(20, 30, 200, 100);
    EXPECT_EQ(MfPlayHost::VideoWidget()->geometry(), QRect(20, 30, 200, 100));

    EXPECT_FALSE(MfPlayHost::TryPlayVideo(Clip, &owner, 10, 10, 160, 15, false));
    EXPECT_FALSE(MfPlayHost::IsPlaying());
    EXPECT_FALSE(MfPlayHost::VideoWidget());
    EXPECT_TRUE(owner.findChildren<QWidget *>().isEmpty());
    EXPECT_FALSE(MfPlayHost::TryPlayVideo(Clip, nullptr, 10, 10, 160, 120, false));
    EXPECT_FALSE(MfPlayHost::TryPlayVideo(Clip + QStringLiteral(".missing"), &owner, 10, 10, 160, 120, false));
    EXPECT_FALSE(MfPlayHost::IsPlaying());
    EXPECT_FALSE(MfPlayHost::TryPlayAudio(QString()));
}

TEST_F(MfPlayHostTest, TogglePauseNeedsSomethingPlaying)
{
    bool paused = true;
    EXPECT_FALSE(MfPlayHost::TryTogglePause(paused));
    EXPECT_FALSE(paused);

    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, &owner, 0, 0, 160, 120, false));
    ASSERT_TRUE(MfPlayHost::TryTogglePause(paused));
    EXPECT_TRUE(paused);
    ASSERT_TRUE(MfPlayHost::TryTogglePause(paused));
    EXPECT_FALSE(paused);
    MfPlayHost::Stop();
    EXPECT_FALSE(MfPlayHost::TryTogglePause(paused));
    EXPECT_FALSE(paused);
}

// The owner stays hidden: the pipeline plays all the same, and no GL drawing on the test's X server
// (which now and then stalls a pipeline there) gets in the way.
TEST_F(MfPlayHostTest, LoopingVideoStartsAgainAfterItsEndAndAnOtherStaysEnded)
{
    QWidget owner;
    owner.resize(400, 300);
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, &owner, 0, 0, 160, 120, true));
    QMediaPlayer *player = MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; }))
        << "the clip did not reach its end: status " << int(player->mediaStatus()) << " "
        << player->errorString().toStdString();
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    // The watcher looks every 250 ms; a loaded machine may take longer, never seconds.
    EXPECT_LT(sinceEnd.elapsed(), 5000);
    EXPECT_TRUE(MfPlayHost::IsPlaying());

    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, &owner, 0, 0, 160, 120, false));
    player = MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    QTest::qWait(4 * MfPlayHost::LoopPollMs);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(player->mediaStatus(), QMediaPlayer::EndOfMedia);
    EXPECT_TRUE(MfPlayHost::IsPlaying());
}

// A tall video (1080 x 1920, two seconds) and a tall GIF (270 x 480, one second of five pictures),
// each in three bands (magenta, yellow, cyan), in a wide area, as drawn: the whole picture fitted
// into the area and centred in it on black, from the start and again after its loop ended three
// times; a pause and a resume are taken. Judged from the owner's grab: the host draws the pictures itself.
TEST_F(MfPlayHostTest, ATallVideoAndATallGifPlayWholeFittedIntoTheirAreaAndLoop)
{
    const struct {
        const char *name;
        double ratio;
    } media[] = {{"tall.mp4", 1080.0 / 1920.0}, {"tall.gif", 270.0 / 480.0}};
    QWidget owner;
    owner.resize(900, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QRect area(100, 56, 700, 500);
    // Where the picture's strong colours lie in the owner, and whether both end bands show.
    const auto drawn = [&](bool &whole) {
        const QImage shot = owner.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect box;
        int magenta = 0, cyan = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.hsvSaturation() < 120 || c.value() < 100)
                    continue;
                box |= QRect(x, y, 1, 1);
                magenta += std::abs(c.hsvHue() - 300) < 30;
                cyan += std::abs(c.hsvHue() - 190) < 30;
            }
        whole = magenta > 100 && cyan > 100;
        return box;
    };
    for (const auto &m : media) {
        SCOPED_TRACE(m.name);
        const QString path = QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/") + QString::fromLatin1(m.name);
        int failures = 0;
        ASSERT_TRUE(MfPlayHost::TryPlayVideo(path, &owner, area.x(), area.y(), area.width(), area.height(), true,
                                             [&] { ++failures; }));
        EXPECT_TRUE(MfPlayHost::IsPlaying());
        ASSERT_TRUE(MfPlayHost::VideoWidget());
        EXPECT_EQ(MfPlayHost::VideoWidget()->geometry(), area);
        const auto looksRight = [&] {
            bool whole = false;
            const QRect box = drawn(whole);
            return whole && std::abs(box.height() - area.height()) <= 1 &&
                   std::abs(double(box.width()) / box.height() - m.ratio) < 0.01 &&
                   std::abs(box.center().x() - area.center().x()) <= 1 && area.contains(box);
        };
        ASSERT_TRUE(waitUntil(looksRight)) << "not drawn whole, fitted and centred";
        // Black beside it, in the area.
        EXPECT_EQ(owner.grab().toImage().pixelColor(area.left() + 5, area.center().y()), QColor(Qt::black));
        bool paused = false;
        ASSERT_TRUE(MfPlayHost::TryTogglePause(paused));
        EXPECT_TRUE(paused);
        ASSERT_TRUE(MfPlayHost::TryTogglePause(paused));
        EXPECT_FALSE(paused);

        // The loop ends three times over; it still plays and shows the whole picture.
        int ends = 0;
        if (QMediaPlayer *player = MfPlayHost::Player())
            QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                             [&](QMediaPlayer::MediaStatus status) { ends += status == QMediaPlayer::EndOfMedia; });
        else if (auto *movie = MfPlayHost::VideoWidget()->findChild<QMovie *>())
            QObject::connect(movie, &QMovie::frameChanged, movie, [&, last = -1](int frame) mutable {
                ends += frame < last;
                last = frame;
            });
        ASSERT_TRUE(waitUntil([&] { return ends >= 3; }, 20000)) << ends;
        EXPECT_TRUE(MfPlayHost::IsPlaying());
        EXPECT_TRUE(waitUntil(looksRight)) << "not drawn whole after the loop ended";
        EXPECT_EQ(failures, 0);
        MfPlayHost::Stop();
        EXPECT_FALSE(MfPlayHost::IsPlaying());
        EXPECT_FALSE(MfPlayHost::VideoWidget());
    }

    // The first bytes of a GIF and nothing more: no start, nothing left behind.
    QTemporaryDir dir;
    const QString broken = WriteFile(dir, QStringLiteral("broken.gif"), QByteArray("GIF89a\x10\x00\x10\x00", 10));
    ASSERT_FALSE(broken.isEmpty());
    EXPECT_FALSE(MfPlayHost::TryPlayVideo(broken, &owner, area.x(), area.y(), area.width(), area.height(), true));
    EXPECT_FALSE(MfPlayHost::IsPlaying());
    EXPECT_FALSE(MfPlayHost::VideoWidget());
}

// The window goes before the host is told: what plays loses its picture, and the host stays usable.
TEST_F(MfPlayHostTest, OwnerClosedWhileAVideoPlaysLeavesTheHostStoppable)
{
    auto owner = std::make_unique<QWidget>();
    owner->resize(400, 300);
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, owner.get(), 0, 0, 160, 120, true));
    QMediaPlayer *player = MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return player->position() > 0 || player->mediaStatus() == QMediaPlayer::EndOfMedia; }))
        << "status " << int(player->mediaStatus()) << " " << player->errorString().toStdString();
    owner.reset();
    EXPECT_FALSE(MfPlayHost::VideoWidget());
    MfPlayHost::MoveVideo(0, 0, 200, 100);
    QTest::qWait(3 * MfPlayHost::LoopPollMs);
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    MfPlayHost::Stop();
    EXPECT_FALSE(MfPlayHost::IsPlaying());
    ASSERT_TRUE(MfPlayHost::TryPlayAudio(Clip));
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    EXPECT_FALSE(MfPlayHost::VideoWidget());
}

// The backend reads an audio file after its start: one it cannot decode then ends the playing and
// is reported once; a valid one plays on.
TEST_F(MfPlayHostTest, AnAudioFileTheBackendCannotDecodeStopsTheHostAndIsReported)
{
    QTemporaryDir dir;
    const QByteArray junk = AudioFiles::Garbage();
    const struct {
        const char *name;
        QByteArray bytes;
    } undecodable[] = {
        {"noise.ogg", junk},
        {"voice.wav", AudioFiles::BehindWavHeader(junk)},
    };
    for (const auto &c : undecodable) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir, QString::fromLatin1(c.name), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        int failures = 0;
        ASSERT_TRUE(MfPlayHost::TryPlayAudio(path, [&] { ++failures; }));
        const QPointer<QMediaPlayer> diag = MfPlayHost::Player();
        ASSERT_TRUE(waitUntil([&] { return failures > 0; }))
            << "no failure reported: status " << (diag ? int(diag->mediaStatus()) : -1);
        EXPECT_FALSE(MfPlayHost::IsPlaying());
        EXPECT_FALSE(MfPlayHost::Player());
        QTest::qWait(200); // a second error of the same medium is not reported again
        EXPECT_EQ(failures, 1);
    }

    const QString wav = WriteFile(dir, QStringLiteral("tone.wav"), AudioFiles::SmallWav());
    ASSERT_FALSE(wav.isEmpty());
    int failures = 0;
    ASSERT_TRUE(MfPlayHost::TryPlayAudio(wav, [&] { ++failures; }));
    const QPointer<QMediaPlayer> player = MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return !player || player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    ASSERT_TRUE(player) << "the valid file was given up";
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_GT(player->duration(), 0);
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    EXPECT_EQ(failures, 0);

    // A start stopped before the backend read the file reports nothing.
    const QString noise = WriteFile(dir, QStringLiteral("late.ogg"), junk);
    ASSERT_TRUE(MfPlayHost::TryPlayAudio(noise, [&] { ++failures; }));
    MfPlayHost::Stop();
    QTest::qWait(300);
    EXPECT_EQ(failures, 0);
}

// The same for a video: one the backend cannot decode ends the playing, takes its area away and is
// reported once; the valid clip plays on. The owner stays hidden, as above.
TEST_F(MfPlayHostTest, AVideoTheBackendCannotDecodeStopsTheHostAndIsReported)
{
    QTemporaryDir dir;
    QWidget owner;
    owner.resize(320, 240);
    const QByteArray junk = AudioFiles::Garbage();
    const struct {
        const char *name;
        QByteArray bytes;
    } undecodable[] = {
        {"noise.mp4", junk},
        {"cut.mp4", [] {
             QFile clip(Clip);
             return clip.open(QIODevice::ReadOnly) ? clip.read(64) + AudioFiles::Garbage() : QByteArray();
         }()},
    };
    for (const auto &c : undecodable) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir, QString::fromLatin1(c.name), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        int failures = 0;
        ASSERT_TRUE(MfPlayHost::TryPlayVideo(path, &owner, 0, 0, 160, 120, false, [&] { ++failures; }));
        const QPointer<QMediaPlayer> diag = MfPlayHost::Player();
        ASSERT_TRUE(waitUntil([&] { return failures > 0; }))
            << "no failure reported: status " << (diag ? int(diag->mediaStatus()) : -1);
        EXPECT_FALSE(MfPlayHost::IsPlaying());
        EXPECT_FALSE(MfPlayHost::VideoWidget());
        QTest::qWait(200);
        EXPECT_EQ(failures, 1);
    }

    int failures = 0;
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(Clip, &owner, 0, 0, 160, 120, false, [&] { ++failures; }));
    const QPointer<QMediaPlayer> player = MfPlayHost::Player();
    ASSERT_TRUE(waitUntil([&] { return !player || player->mediaStatus() == QMediaPlayer::EndOfMedia; }))
        << "the clip did not reach its end: status " << (player ? int(player->mediaStatus()) : -1);
    ASSERT_TRUE(player) << "the valid clip was given up";
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    EXPECT_EQ(failures, 0);
    MfPlayHost::Stop();
}

// The backend breaking a video off after its pictures showed (on a busy machine it does so at the
// end): the video stays on its last picture and keeps following its area, and nothing is handed out.
TEST_F(MfPlayHostTest, AVideoBrokenOffAfterItsPicturesShowedStaysOnItsLastOne)
{
    QWidget owner;
    owner.resize(600, 500);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const auto magentaShown = [&] {
        const QImage shot = owner.grab().toImage();
        int magenta = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                magenta += c.hsvSaturation() > 120 && c.value() > 100 && std::abs(c.hsvHue() - 300) < 30;
            }
        return magenta > 50;
    };
    int failures = 0;
    ASSERT_TRUE(MfPlayHost::TryPlayVideo(QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/tall.mp4"), &owner, 50, 40, 400, 400,
                                         true, [&] { ++failures; }));
    QMediaPlayer *player = MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil(magentaShown)) << "the video never showed";
    emit player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    player->stop(); // the backend's own stop after its error
    QTest::qWait(4 * MfPlayHost::LoopPollMs);
    EXPECT_EQ(failures, 0) << "a video already seen was handed out";
    EXPECT_TRUE(MfPlayHost::IsPlaying());
    ASSERT_TRUE(MfPlayHost::VideoWidget());
    EXPECT_TRUE(magentaShown()) << "the last picture went";
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState) << "a broken-off loop started again";
    MfPlayHost::MoveVideo(20, 30, 300, 300);
    EXPECT_EQ(MfPlayHost::VideoWidget()->geometry(), QRect(20, 30, 300, 300));
}

TEST_F(MfPlayHostTest, PosterOfAPictureIsThePictureItself)
{
    QTemporaryDir dir;
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("picture.mp4")); // named as a video, still a picture
    ASSERT_TRUE(picture.save(path, "PNG"));
    FirstFrameDecoder decoder;
    VideoPoster::UseFrameSource(std::ref(decoder));
    const std::optional<QImage> poster = VideoPoster::TryLoad(path);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), QSize(7, 5));
    EXPECT_EQ(poster->pixel(3, 2), QColor(Qt::blue).rgb());
    EXPECT_EQ(decoder.calls, 0);
    EXPECT_FALSE(QFile::exists(VideoPoster::PosterPath(path)));
    EXPECT_FALSE(VideoPoster::TryLoad(dir.filePath(QStringLiteral("missing.mp4"))));
    EXPECT_FALSE(VideoPoster::TryLoad(QString()));
}

TEST_F(MfPlayHostTest, PosterOfAVideoIsWrittenOnceAndReadAfterwards)
{
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(Clip, video));
    FirstFrameDecoder decoder;
    VideoPoster::UseFrameSource(std::ref(decoder));
    const std::optional<QImage> first = VideoPoster::TryLoad(video);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(160, 120));
    EXPECT_EQ(decoder.calls, 1);
    const QString posterPath = video + QStringLiteral(".poster.bmp");
    ASSERT_TRUE(QFile::exists(posterPath));
    EXPECT_GE(QFileInfo(posterPath).size(), 54);
    const QDateTime written = QFileInfo(posterPath).lastModified();
    QThread::msleep(20);

    const std::optional<QImage> second = VideoPoster::TryLoad(video);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), QSize(160, 120));
    EXPECT_EQ(decoder.calls, 1);
    EXPECT_EQ(QFileInfo(posterPath).lastModified(), written);

    // A source that gives less than a BMP's headers gives no poster and writes none.
    const QString other = dir.filePath(QStringLiteral("other.mp4"));
    ASSERT_TRUE(QFile::copy(Clip, other));
    VideoPoster::UseFrameSource([](const QString &) { return std::optional<QByteArray>(QByteArray(53, 'B')); });
    EXPECT_FALSE(VideoPoster::TryLoad(other));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral(".poster.bmp")));
}

// The program's own decoder of first frames, the calling side's media-file probe.
TEST_F(MfPlayHostTest, DefaultPosterComesFromTheMediaFileProbe)
{
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(Clip, video));
    const std::optional<QImage> poster = VideoPoster::TryLoad(video);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), QSize(150, 112)); // the longer edge held to 150
    EXPECT_GE(QFileInfo(video + QStringLiteral(".poster.bmp")).size(), 54);
}

} // namespace
