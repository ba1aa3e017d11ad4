#include "client/ui/desktop/MfPlayHost.h"

#include "common/Logging.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <memory>
#include <utility>

namespace Quelvan::Controls::Desktop::MfPlayHost {
namespace {

// The picture fitted into the widget, centred on black (letterboxed).
void paintFitted(QWidget *widget, const QImage &picture)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), Qt::black);
    if (picture.isNull())
        return;
    const QSize fitted = picture.size().scaled(widget->size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((widget->width() - fitted.width()) / 2, (widget->height() - fitted.height()) / 2),
                            fitted),
                      picture);
}

// A video, drawn by this widget from the player's frames. The toolkit's own video widget draws
// through a native window that lies above everything of its window, and on some displays keeps the
// pipeline from getting past its first picture (black).
class VideoView : public QWidget {
public:
    explicit VideoView(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    // The sink is the player's, so that it lasts as long as the pipeline that feeds it.
    void Watch(QVideoSink *sink)
    {
        // Frames may come from the pipeline's thread: they are taken here, on the view's.
        // An empty frame (a stop, an error) leaves the last picture: a video that ended or broke off
        // stays on it.
        QObject::connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            m_frame = frame;
            update();
        });
    }
    bool HasShownAPicture() const { return m_frame.isValid(); }

protected:
    void paintEvent(QPaintEvent *) override { paintFitted(this, m_frame.isValid() ? m_frame.toImage() : QImage()); }

private:
    QVideoFrame m_frame;
};

// A GIF picture, played by the toolkit's own decoder: the media backend hands out all of a GIF's
// pictures at once, never ends it (so it does not loop), and now and then gets no further than
// loading it.
class GifView : public QWidget {
public:
    GifView(const QString &path, bool loop, QWidget *parent)
        : QWidget(parent), m_movie(*new QMovie(path, QByteArray(), this)), m_loop(loop)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_movie.setCacheMode(QMovie::CacheAll);
        QObject::connect(&m_movie, &QMovie::frameChanged, this, [this](int frame) {
            update();
            // Played once, it stays on its last picture.
            if (!m_loop && m_movie.frameCount() > 0 && frame == m_movie.frameCount() - 1)
                m_movie.setPaused(true);
        });
        // A picture that loops a given number of times only goes on looping (from the loop, not
        // inside the signal of its end).
        QObject::connect(&m_movie, &QMovie::finished, this, [this] {
            if (m_loop && !m_broken)
                QMetaObject::invokeMethod(
                    this, [this] { if (!m_broken) m_movie.start(); }, Qt::QueuedConnection);
        });
        // A picture that cannot be decoded once it plays is reported once; one that fails at its
        // start only does not start.
        QObject::connect(&m_movie, &QMovie::error, this, [this] {
            if (std::exchange(m_broken, true) || m_starting)
                return;
            if (auto failed = std::exchange(m_failed, nullptr))
                failed();
        });
    }
    bool Start(std::function<void()> failed)
    {
        if (!m_movie.isValid())
            return false;
        m_starting = true;
        m_movie.start();
        m_starting = false;
        if (m_broken || m_movie.state() != QMovie::Running)
            return false;
        m_failed = std::move(failed);
        return true;
    }
    QMovie &Movie() { return m_movie; }

    static bool IsGif(const QString &path)
    {
        return QMovie::supportedFormats().contains("gif") && QImageReader(path).format() == "gif";
    }

protected:
    void paintEvent(QPaintEvent *) override { paintFitted(this, m_movie.currentImage()); }

private:
    QMovie &m_movie; // a child, so that it goes with the view
    bool m_loop;
    bool m_starting = false;
    bool m_broken = false;
    std::function<void()> m_failed;
};

struct Host {
    // Children of the application object, so they go before Qt Multimedia does at exit.
    QPointer<QMediaPlayer> player;
    QPointer<QAudioOutput> audio;
    QPointer<QTimer> watcher;
    QPointer<VideoView> videoWindow;
    // A GIF picture plays here instead of in the player.
    QPointer<GifView> gif;
    bool loop = false;
};

Host &host()
{
    static Host h;
    return h;
}

// While a looping medium plays: one that reached its end starts again.
QTimer *ensureWatcher()
{
    Host &h = host();
    if (!h.watcher) {
        h.watcher = new QTimer(QCoreApplication::instance());
        h.watcher->setInterval(LoopPollMs);
        QObject::connect(h.watcher, &QTimer::timeout, h.watcher, [] {
            Host &state = host();
            if (!state.loop || !state.player) {
                state.watcher->stop();
                return;
            }
            if (state.loop && state.player->playbackState() == QMediaPlayer::StoppedState)
                state.player->play(); // the medium reached its end: from the start again
        });
    }
    return h.watcher;
}

// A player per medium, as a pipeline that played one medium is not always ready for the next.
bool TryStart(const QString &path, VideoView *videoWindow)
{
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile())
        return false;
    Host &h = host();
    h.player = new QMediaPlayer(QCoreApplication::instance());
    h.audio = new QAudioOutput(h.player);
    h.player->setAudioOutput(h.audio);
    if (videoWindow) {
        auto *sink = new QVideoSink(h.player);
        h.player->setVideoSink(sink);
        videoWindow->Watch(sink);
    }
    h.player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (h.player->error() != QMediaPlayer::NoError)
        return false;
    h.player->play();
    return h.player->error() == QMediaPlayer::NoError;
}

// The backend reads the file only after the start: a medium it then cannot decode (an error, or
// media it calls invalid) stops the host and is reported once, unless another medium came since.
void reportLaterFailure(std::function<void()> failed)
{
    QMediaPlayer *player = host().player.data();
    if (!player)
        return;
    auto reported = std::make_shared<bool>(false);
    auto fail = [player, reported, failed = std::move(failed)](const QString &why) {
        if (*reported || host().player != player)
            return;
        *reported = true;
        // A video whose pictures showed stays on its last one, as one that ended does: the backend
        // can break off a pipeline after it played (at its end, on a busy machine), and the file is
        // not one it cannot decode. Handing it to the system's player then would open it twice.
        Host &h = host();
        if (h.videoWindow && h.videoWindow->HasShownAPicture()) {
            Corvanti::Log::info(QStringLiteral("The player stopped a video it had shown: ") + why);
            h.loop = false;
            return;
        }
        // Said in the log: the user sees the medium leave the player for the system's own.
        Corvanti::Log::info(QStringLiteral("The player gave up a medium: ") + why);
        Stop();
        if (failed)
            failed();
    };
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [fail](QMediaPlayer::Error error, const QString &text) {
                         fail(QStringLiteral("error %1 (%2)").arg(int(error)).arg(text));
                     });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [fail](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail(QStringLiteral("the medium is invalid"));
    });
    QTimer::singleShot(LoadBoundMs, player, [player, fail] {
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia)
            fail(QStringLiteral("not loaded within %1 ms (status %2)").arg(LoadBoundMs).arg(int(status)));
    });
}

} // namespace

bool IsPlaying()
{
    return !host().player.isNull() || !host().gif.isNull();
}

bool TryPlayVideo(const QString &path, QWidget *parentWindow, int x, int y, int width, int height, bool loop,
                  std::function<void()> failed)
{
    Stop();
    if (!parentWindow || width < MinVideoEdge || height < MinVideoEdge)
        return false;
    Host &h = host();
    if (!path.trimmed().isEmpty() && QFileInfo(path).isFile() && GifView::IsGif(path)) {
        h.gif = new GifView(QFileInfo(path).absoluteFilePath(), loop, parentWindow);
        h.gif->setGeometry(x, y, width, height);
        h.gif->show();
        h.gif->raise();
        // A picture that turns out unreadable once decoded is reported as the player's are.
        QPointer<GifView> started = h.gif.data();
        const bool playing = h.gif->Start([started, failed = std::move(failed)] {
            if (!started || host().gif != started)
                return;
            Stop();
            if (failed)
                failed();
        });
        if (!playing)
            Stop();
        return playing;
    }
    h.videoWindow = new VideoView(parentWindow);
    h.videoWindow->setGeometry(x, y, width, height);
    h.videoWindow->show();
    h.videoWindow->raise();
    if (!TryStart(path, h.videoWindow)) {
        Stop();
        return false;
    }
    h.loop = loop;
    if (loop)
        ensureWatcher()->start();
    reportLaterFailure(std::move(failed));
    return true;
}

bool TryPlayAudio(const QString &path, std::function<void()> failed)
{
    Stop();
    if (!TryStart(path, nullptr)) {
        Stop();
        return false;
    }
    reportLaterFailure(std::move(failed));
    return true;
}

void MoveVideo(int x, int y, int width, int height)
{
    if (QWidget *video = VideoWidget(); video && width >= MinVideoEdge && height >= MinVideoEdge)
        video->setGeometry(x, y, width, height);
}

void Stop()
{
    Host &h = host();
    h.loop = false;
    if (h.watcher)
        h.watcher->stop();
    if (QMediaPlayer *player = h.player.data()) {
        h.player = nullptr;
        player->stop();
        player->setVideoOutput(static_cast<QObject *>(nullptr));
        player->deleteLater(); // Stop may run inside one of the player's own signals
    }
    delete h.videoWindow.data();
    if (GifView *gif = h.gif.data()) {
        // Stop may run inside the picture's own signals too.
        h.gif = nullptr;
        gif->hide();
        gif->Movie().stop();
        gif->deleteLater();
    }
}

bool TryTogglePause(bool &paused)
{
    paused = false;
    Host &h = host();
    if (GifView *gif = h.gif.data()) {
        QMovie &movie = gif->Movie();
        if (movie.state() == QMovie::Running) {
            movie.setPaused(true);
            paused = true;
        } else if (movie.state() == QMovie::Paused) {
            movie.setPaused(false);
        } else {
            movie.start();
        }
        return true;
    }
    if (!h.player)
        return false;
    switch (h.player->playbackState()) {
    case QMediaPlayer::PlayingState:
        h.player->pause();
        paused = true;
        return true;
    case QMediaPlayer::PausedState:
    case QMediaPlayer::StoppedState:
        h.player->play();
        return true;
    }
    return false;
}

QWidget *VideoWidget()
{
    Host &h = host();
    return h.videoWindow ? static_cast<QWidget *>(h.videoWindow.data()) : h.gif.data();
}

QMediaPlayer *Player()
{
    return host().player.data();
}

} // namespace Quelvan::Controls::Desktop::MfPlayHost
