// The media player overlay and the placement of its video: the rectangle rule, a video started only
// when the player opens or its path changes with a fake player behind the host's interface, one
// failure reported once over many layout passes (also one that comes once the player reads the file),
// the header's navigation and pause button and a press on the backdrop over the real view model, and
// the small clip and an unreadable file played by the desktop helpers' player in a shown window.

#include "BuildPaths.h"
#include "client/ui/overlays/media/MediaPlayerOverlay.h"

#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/media/VideoHostPlacement.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/views/RovoziAppView.h"

#include "tests/client/ui/timeline/TimelineFixture.h"
#include "tests/support/Screenshots.h"

#include <QImage>
#include <QMediaPlayer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using namespace Controls::Overlays;
using Corvanti::Testing::waitUntil;

const QString Clip = QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/clip.mp4");

TEST(VideoHostPlacement, TheRectangleLeavesTheHeaderAStripAndTheReserveAndKeepsItsMinimums)
{
    const struct {
        QSize area;
        int reserve;
        std::optional<QRect> place;
    } cases[] = {
        {{1000, 700}, 0, QRect(100, 56, 800, 620)},
        {{150, 700}, 0, QRect(16, 56, 118, 620)},
        {{1000, 100}, 0, QRect(100, 56, 800, 32)},
        {{40, 60}, 0, QRect(16, 56, 32, 32)},
        {{0, 700}, 0, std::nullopt},
        {{1000, 0}, 0, std::nullopt},
        // A reply bar's height (64, and 96 at 150 %) stays free below the strip.
        {{1000, 700}, 64, QRect(100, 56, 800, 556)},
        {{1000, 700}, 96, QRect(100, 56, 800, 524)},
        {{1000, 150}, 64, QRect(100, 56, 800, 32)},
        {{1000, 700}, -5, QRect(100, 56, 800, 620)},
        {{0, 700}, 64, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoHostPlacement::VideoRect(c.area, c.reserve), c.place)
            << c.area.width() << "x" << c.area.height() << " less " << c.reserve;
}

// Inside a window the rectangle lies in the player's area (the client's view, offset by the
// workstation's bars), its header's 56 and strip's 24 grown with the view's zoom.
TEST(VideoHostPlacement, InsideTheWindowTheRectangleLiesInThePlayersAreaAtItsZoom)
{
    const struct {
        QRect area;
        float scale;
        int reserve;
        std::optional<QRect> place;
    } cases[] = {
        {{300, 40, 1000, 700}, 1.0f, 0, QRect(400, 96, 800, 620)},
        {{300, 40, 1000, 700}, 1.5f, 0, QRect(400, 124, 800, 580)},
        {{300, 40, 1000, 700}, 1.5f, 96, QRect(400, 124, 800, 484)},
        {{0, 0, 1000, 700}, 0.75f, 0, QRect(100, 42, 800, 640)},
        {{300, 40, 1000, 100}, 2.0f, 0, QRect(400, 152, 800, 32)},
        {{300, 40, 0, 700}, 1.0f, 0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoHostPlacement::VideoRect(c.area, c.scale, c.reserve), c.place)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height() << " at " << c.scale;
}

// What the placement asked of its player.
struct FakePlayer : IVideoPlayer {
    QStringList started;
    QList<QRect> startedAt, moves;
    QStringList outside;
    bool startWorks = true, outsideWorks = false, playing = false;
    std::function<void()> failLater;
    bool IsPlaying() const override { return playing; }
    bool TryPlay(const QString &path, QWidget *, const QRect &area, bool, std::function<void()> failed) override
    {
        started << path;
        startedAt << area;
        playing = startWorks;
        failLater = std::move(failed);
        return startWorks;
    }
    // The started medium turned out unreadable: the player stops and says so.
    void FailNow()
    {
        playing = false;
        if (auto failed = std::exchange(failLater, nullptr))
            failed();
    }
    void Move(const QRect &area) override { moves << area; }
    bool TryOpenOutside(const QString &path) override
    {
        outside << path;
        return outsideWorks;
    }
};

// The host side as the workstation page has it: the placement over a player, the owner window.
struct PlacingHost : Controls::Host::IRovoziAppHost {
    FakePlayer *player = new FakePlayer;
    VideoHostPlacement placement{std::unique_ptr<IVideoPlayer>(player)};
    QWidget *owner = nullptr;
    int reports = 0;
    void RequestQuit() override {}
    void ApplyScreenSecurity(bool) override {}
    void ApplyAlwaysOnTop(bool) override {}
    void ApplyUnreadBadge(int) override {}
    void PreparePopup(QWidget *) override {}
    void SyncVideoHost(bool open, bool video, const QString &path, bool loop, int bottomReserve,
                       const std::function<void(const QString &)> &reportError) override
    {
        placement.Sync(open, video, path, loop, bottomReserve, owner, [&, reportError](const QString &text) {
            ++reports;
            reportError(text);
        });
    }
    QStringList GetClipboardFilePaths() override { return {}; }
    std::optional<QString> GetClipboardText() override { return std::nullopt; }
    bool TryPeekClipboardImage(bool &, bool &) override { return false; }
};

// The account view over the timeline's view model, with the host's placement behind it; the view
// hands the player state to the host on its own triggers.
struct PlayerView : TimelineFixture {
    QTemporaryDir dir;
    std::unique_ptr<Controls::RovoziAppView> view;
    QWidget *overlay = nullptr;

    explicit PlayerView(Controls::Host::IRovoziAppHost *host)
    {
        LoadChats({ChatOf(QStringLiteral("A"))});
        Open(QStringLiteral("A"), {});
        view = std::make_unique<Controls::RovoziAppView>(vm.get(), host);
        view->resize(1000, 700);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        Drain();
        overlay = Find(QStringLiteral("mediaPlayerOverlay"));
    }
    QWidget &Window() const { return *view; }
    void Drain()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    ~PlayerView()
    {
        Controls::Desktop::MfPlayHost::Stop();
        view->DisposeView();
        view.reset();
    }

    template <typename T = QWidget>
    T *Find(const QString &name) const
    {
        T *found = view->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool Visible(const QString &name) const
    {
        const QWidget *w = Find(name);
        return w && w->isVisibleTo(view.get());
    }
    // Layout passes: the window grows and shrinks by a pixel.
    void LayoutPasses(int count)
    {
        for (int i = 0; i < count; ++i) {
            view->resize(view->width() + (i % 2 ? -1 : 1), view->height());
            Drain();
        }
    }
    QString Picture(const QString &name)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    void AddFile(const QString &id, const QString &path, const QString &type, qint64 at)
    {
        ChatMessage m = Msg(id, QStringLiteral("A"), true, at, QString());
        Core::Models::AttachmentInfo a;
        a.FileName = QFileInfo(path).fileName();
        a.ContentType = type;
        a.LocalPath = path;
        m.Attachments = {a};
        vm->AppendMessage(m);
        RunPosts();
    }
};

TEST(MediaPlayerVideo, AVideoStartsOnOpenOrANewPathAndLayoutPassesOnlyMoveIt)
{
    PlacingHost host;
    PlayerView v(&host);
    host.owner = &v.Window();
    const QString other = v.dir.filePath(QStringLiteral("other.mp4"));
    QFile::copy(Clip, other);

    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt);
    ASSERT_EQ(host.player->started, QStringList{Clip});
    EXPECT_EQ(host.player->startedAt.first(), VideoHostPlacement::VideoRect(v.Window().contentsRect().size()));
    v.LayoutPasses(4);
    EXPECT_EQ(host.player->started.size(), 1);
    ASSERT_GE(host.player->moves.size(), 4);
    EXPECT_EQ(host.player->moves.last(), VideoHostPlacement::VideoRect(v.Window().contentsRect().size()));

    // The video ended: later passes neither start nor move it.
    host.player->playing = false;
    const qsizetype moved = host.player->moves.size();
    v.LayoutPasses(3);
    EXPECT_EQ(host.player->started.size(), 1);
    EXPECT_EQ(host.player->moves.size(), moved);

    // Another item: its own start.
    v.vm->OpenMediaPlayer(other, false, true, QStringLiteral("视频"), std::nullopt);
    EXPECT_EQ(host.player->started, (QStringList{Clip, other}));
    // Closed and opened again: the same file starts anew.
    v.vm->CloseMediaPlayer();
    EXPECT_FALSE(host.placement.StartedPath().has_value());
    v.vm->OpenMediaPlayer(other, false, true, QStringLiteral("视频"), std::nullopt);
    EXPECT_EQ(host.player->started, (QStringList{Clip, other, other}));
    EXPECT_TRUE(host.player->outside.isEmpty());
}

TEST(MediaPlayerVideo, AVideoThatCannotPlayIsHandedOutOnceAndReportedOnce)
{
    PlacingHost host;
    PlayerView v(&host);
    host.owner = &v.Window();
    host.player->startWorks = false;
    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt);
    v.LayoutPasses(6);
    EXPECT_EQ(host.player->started.size(), 1);
    EXPECT_EQ(host.player->outside, QStringList{Clip});
    EXPECT_EQ(host.reports, 1);
    EXPECT_EQ(v.vm->StatusText(), QStringLiteral("无法播放视频"));

    // The default program took it: nothing to report.
    v.vm->CloseMediaPlayer();
    host.player->outsideWorks = true;
    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt);
    v.LayoutPasses(3);
    EXPECT_EQ(host.player->outside.size(), 2);
    EXPECT_EQ(host.reports, 1);

    // Started, then unreadable: handed out and reported once, not started again by later passes.
    v.vm->CloseMediaPlayer();
    host.player->startWorks = true;
    host.player->outsideWorks = false;
    v.vm->setStatusText(QString());
    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt);
    ASSERT_EQ(host.player->started.size(), 3);
    host.player->FailNow();
    v.LayoutPasses(4);
    EXPECT_EQ(host.player->started.size(), 3);
    EXPECT_EQ(host.player->outside.size(), 3);
    EXPECT_EQ(host.reports, 2);
    EXPECT_EQ(v.vm->StatusText(), QStringLiteral("无法播放视频"));
    // A failure that comes in after the player closed is not the next item's.
    v.vm->CloseMediaPlayer();
    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt);
    auto stale = host.player->failLater;
    v.vm->CloseMediaPlayer();
    ASSERT_TRUE(stale);
    stale();
    EXPECT_EQ(host.reports, 2);
}

TEST(MediaPlayerOverlayView, NavigationShowsOnlyForSeveralItemsWithThePosition)
{
    PlacingHost host;
    PlayerView v(&host);
    v.AddFile(QStringLiteral("p1"), v.Picture(QStringLiteral("p1.png")), QStringLiteral("image/png"),
              TimelineNow - 3000);
    v.vm->OpenInAppAttachment(v.Shown(QStringLiteral("p1")));
    ASSERT_TRUE(v.vm->IsMediaPlayerOpen());
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.Visible(QStringLiteral("mediaPlayerOverlay")));
    EXPECT_TRUE(v.Visible(QStringLiteral("mediaPlayerPicture")));
    EXPECT_FALSE(v.Visible(QStringLiteral("mediaPlayerNav")));
    EXPECT_FALSE(v.Visible(QStringLiteral("mediaPlayerPause")));
    EXPECT_EQ(v.Find<TextBlock>(QStringLiteral("mediaPlayerTitle"))->text(), QStringLiteral("图片"));
    // The picture: 90 % of the centre each way, scaled to fit and centred.
    auto *picture = v.Find<FitImage>(QStringLiteral("mediaPlayerPicture"));
    const QWidget *body = v.Find(QStringLiteral("mediaPlayerBody"));
    EXPECT_NEAR(picture->width(), body->width() * 0.9, 1.0);
    EXPECT_LE(std::abs(picture->PictureRect().width() * 6 - picture->PictureRect().height() * 8), 8);
    v.vm->CloseMediaPlayer();

    v.AddFile(QStringLiteral("p2"), v.Picture(QStringLiteral("p2.png")), QStringLiteral("image/png"),
              TimelineNow - 2000);
    v.AddFile(QStringLiteral("p3"), v.Picture(QStringLiteral("p3.png")), QStringLiteral("image/png"),
              TimelineNow - 1000);
    v.vm->OpenInAppAttachment(v.Shown(QStringLiteral("p1")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(v.Visible(QStringLiteral("mediaPlayerNav")));
    EXPECT_EQ(v.Find<TextBlock>(QStringLiteral("mediaPlayerPosition"))->text(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(v.Find(QStringLiteral("mediaPlayerOlder"))->isEnabled());
    EXPECT_TRUE(v.Find(QStringLiteral("mediaPlayerNewer"))->isEnabled());
    QTest::mouseClick(v.Find(QStringLiteral("mediaPlayerNewer")), Qt::LeftButton);
    EXPECT_EQ(v.Find<TextBlock>(QStringLiteral("mediaPlayerPosition"))->text(), QStringLiteral("2 / 3"));
    EXPECT_TRUE(v.Find(QStringLiteral("mediaPlayerOlder"))->isEnabled());
    Corvanti::Testing::saveShot(&v.Window(), QStringLiteral("media-player-picture"));

    // Pressed where the window shows it: the picture and the title keep the player open; the
    // dark backdrop around them, also beside the header's buttons, closes it through the overlay
    // registry.
    const auto pressAt = [&](QPoint at) { QTest::mouseClick(v.Window().windowHandle(), Qt::LeftButton, {}, at); };
    pressAt(picture->mapTo(&v.Window(), picture->PictureRect().center()));
    const QWidget *title = v.Find(QStringLiteral("mediaPlayerTitle"));
    pressAt(title->mapTo(&v.Window(), title->rect().center()));
    EXPECT_TRUE(v.vm->IsMediaPlayerOpen());
    pressAt(QPoint(5, v.Window().height() - 5));
    EXPECT_FALSE(v.vm->IsMediaPlayerOpen());
    EXPECT_FALSE(v.Visible(QStringLiteral("mediaPlayerOverlay")));
    v.vm->OpenInAppAttachment(v.Shown(QStringLiteral("p1")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(v.vm->IsMediaPlayerOpen());
    pressAt(QPoint(v.Window().width() / 2, 24));
    EXPECT_FALSE(v.vm->IsMediaPlayerOpen());
}

// The host of the workstation page as it places the video: the desktop helpers' player.
struct DesktopHost : PlacingHost {
    VideoHostPlacement desktop;
    void SyncVideoHost(bool open, bool video, const QString &path, bool loop, int bottomReserve,
                       const std::function<void(const QString &)> &reportError) override
    {
        desktop.Sync(open, video, path, loop, bottomReserve, owner, [&, reportError](const QString &text) {
            ++reports;
            reportError(text);
        });
    }
};

TEST(MediaPlayerOverlayView, TheClipPlaysAtTheRectangleAndThePauseButtonFlips)
{
    DesktopHost host;
    PlayerView v(&host);
    host.owner = &v.Window();
    // Looping, as a GIF plays: the clip is still playing when the pause button is pressed.
    v.vm->OpenMediaPlayer(Clip, false, true, QStringLiteral("视频"), std::nullopt, {}, {}, true);
    ASSERT_TRUE(Controls::Desktop::MfPlayHost::IsPlaying());
    QWidget *video = Controls::Desktop::MfPlayHost::VideoWidget();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->parentWidget(), &v.Window());
    EXPECT_EQ(video->geometry(), QRect(100, 56, 800, 620));
    auto *player = Controls::Desktop::MfPlayHost::Player();
    ASSERT_NE(player, nullptr);

    // The window grows: the video follows; no second start.
    v.Window().resize(1200, 800);
    ASSERT_TRUE(waitUntil([&] { return video->geometry() == QRect(120, 56, 960, 720); }));
    EXPECT_EQ(Controls::Desktop::MfPlayHost::VideoWidget(), video);

    auto *pause = v.Find<ContentButton>(QStringLiteral("mediaPlayerPause"));
    ASSERT_TRUE(v.Visible(QStringLiteral("mediaPlayerPause")));
    EXPECT_FALSE(v.Visible(QStringLiteral("mediaPlayerNav")));
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), QStringLiteral("继续"));
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // The video is a native child the window's own grab leaves out: the screen's picture of it.
    if (const QString shots = qEnvironmentVariable("SHELL_TEST_SHOTS"); !shots.isEmpty())
        v.Window().screen()->grabWindow(v.Window().winId()).save(shots + QStringLiteral("/media-player-video.png"));
    EXPECT_EQ(host.reports, 0);

    QTest::mouseClick(v.Find(QStringLiteral("mediaPlayerClose")), Qt::LeftButton);
    EXPECT_FALSE(v.vm->IsMediaPlayerOpen());
    EXPECT_FALSE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_EQ(Controls::Desktop::MfPlayHost::VideoWidget(), nullptr);
}

TEST(MediaPlayerOverlayView, AVideoThePlayerCannotReadIsReportedOnceItFails)
{
    DesktopHost host;
    PlayerView v(&host);
    host.owner = &v.Window();
    // Named as a video with no medium inside: the player starts it and fails once it reads it.
    const QString junk = v.dir.filePath(QStringLiteral("broken.mp4"));
    QByteArray bytes(8192, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 151 + 7) & 0xFF);
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    v.vm->OpenMediaPlayer(junk, false, true, QStringLiteral("视频"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return host.reports > 0; }));
    EXPECT_EQ(v.vm->StatusText(), QStringLiteral("无法播放视频"));
    EXPECT_FALSE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_EQ(Controls::Desktop::MfPlayHost::VideoWidget(), nullptr);
    v.LayoutPasses(4);
    EXPECT_EQ(host.reports, 1);
    EXPECT_FALSE(Controls::Desktop::MfPlayHost::IsPlaying());
}

} // namespace
} // namespace Quelvan::Testing
