#include "client/ui/desktop/MfPlayHost.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include <memory>

namespace Quelvan::Controls::Desktop::MfPlayHost {
namespace {

struct Host {
    // Children of the application object, so they go before Qt Multimedia does at exit.
    QPointer<QMediaPlayer> player;
    QPointer<QAudioOutput> audio;
    QPointer<QTimer> watcher;
    QPointer<QVideoWidget> videoWindow;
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
bool TryStart(const QString &path, QVideoWidget *videoWindow)
{
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile())
        return false;
    Host &h = host();
    h.player = new QMediaPlayer(QCoreApplication::instance());
    h.audio = new QAudioOutput(h.player);
    h.player->setAudioOutput(h.audio);
    if (videoWindow)
        h.player->setVideoOutput(videoWindow);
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
    auto fail = [player, reported, failed = std::move(failed)] {
        if (*reported || host().player != player)
            return;
        *reported = true;
        Stop();
        if (failed)
            failed();
    };
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, fail);
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [fail](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail();
    });
    QTimer::singleShot(LoadBoundMs, player, [player, fail] {
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia)
            fail();
    });
}

} // namespace

bool IsPlaying()
{
    return !host().player.isNull();
}

bool TryPlayVideo(const QString &path, QWidget *parentWindow, int x, int y, int width, int height, bool loop,
                  std::function<void()> failed)
{
    Stop();
    if (!parentWindow || width < MinVideoEdge || height < MinVideoEdge)
        return false;
    Host &h = host();
    h.videoWindow = new QVideoWidget(parentWindow);
    h.videoWindow->setGeometry(x, y, width, height);
    h.videoWindow->show();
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
    Host &h = host();
    if (h.videoWindow && width >= MinVideoEdge && height >= MinVideoEdge)
        h.videoWindow->setGeometry(x, y, width, height);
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
}

bool TryTogglePause(bool &paused)
{
    paused = false;
    Host &h = host();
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
    return host().videoWindow.data();
}

QMediaPlayer *Player()
{
    return host().player.data();
}

} // namespace Quelvan::Controls::Desktop::MfPlayHost
