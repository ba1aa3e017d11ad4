/*
 * Keeps one video lying over the player's area and starts it at most once per path. Sync is called
 * again and again with the current state. It forgets the video when the player is closed, moves it
 * when the path is the one already started, and otherwise starts it in the rectangle that
 * VideoRect works out. A failed start, at once or later, goes through handOut to the default
 * program and only then to the error callback.
 */
#include "client/ui/overlays/media/VideoHostPlacement.h"

#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/desktop/ShellOpen.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Quelvan::Controls::Overlays {

namespace {

class DesktopPlayer : public IVideoPlayer {
public:
    bool IsPlaying() const override { return Desktop::MfPlayHost::IsPlaying(); }
    bool TryPlay(const QString &path, QWidget *owner, const QRect &area, bool loop,
                 std::function<void()> failed) override
    {
        // The player reads the file after its start: one it cannot decode is reported later.
        return Desktop::MfPlayHost::TryPlayVideo(path, owner, area.x(), area.y(), area.width(), area.height(), loop,
                                                 std::move(failed));
    }
    void Move(const QRect &area) override
    {
        Desktop::MfPlayHost::MoveVideo(area.x(), area.y(), area.width(), area.height());
    }
    bool TryOpenOutside(const QString &path) override { return Desktop::ShellOpen::TryOpenFile(path); }
};

} // namespace

std::unique_ptr<IVideoPlayer> DesktopVideoPlayer()
{
    return std::make_unique<DesktopPlayer>();
}

std::optional<QRect> VideoHostPlacement::VideoRect(const QSize &clientArea, int bottomReserve)
{
    return VideoRect(QRect(QPoint(0, 0), clientArea), 1.0f, bottomReserve);
}

std::optional<QRect> VideoHostPlacement::VideoRect(const QRect &playerArea, float scale, int bottomReserve)
{
    const int width = playerArea.width();
    const int height = playerArea.height();
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const float zoom = scale > 0 ? scale : 1.0f;
    const int top = int(std::lround(Top * zoom));
    const int strip = int(std::lround(BottomStrip * zoom));
    // An 800 by 600 area at zoom 1 with no reserve gives margin 80 and the rectangle 80, 56, 640
    // by 520. At width 40 the margin is 16, and the remaining 8 is raised to 32.
    const int margin = std::max(MinSideMargin, width / 10);
    return QRect(playerArea.x() + margin, playerArea.y() + top, std::max(MinEdge, width - 2 * margin),
                 std::max(MinEdge, height - top - strip - std::max(0, bottomReserve)));
}

VideoHostPlacement::VideoHostPlacement(std::unique_ptr<IVideoPlayer> player) : m_player(std::move(player)) {}

void VideoHostPlacement::Sync(bool playerOpen, bool isVideo, const QString &path, bool loop, int bottomReserve,
                              QWidget *owner, const std::function<void(const QString &)> &reportError,
                              const std::optional<QRect> &playerArea, float scale)
{
    if (!playerOpen || !isVideo) {
        m_started.reset();
        ++m_generation;
        return;
    }
    // This leaves m_started as it was, so a file that is not there yet gets its start on a later
    // call.
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile() || !owner)
        return;
    const auto area = playerArea ? VideoRect(*playerArea, scale, bottomReserve)
                                 : VideoRect(owner->contentsRect().size(), bottomReserve);
    if (!area)
        return;
    if (m_started == path) {
        // Started before: a playing video follows the window; an ended or failed one stays as it is.
        if (m_player->IsPlaying())
            m_player->Move(*area);
        return;
    }
    // Noted before the start is tried: a path that fails at once then counts as started, and the
    // next layout pass does not try it again.
    m_started = path;
    const quint64 generation = ++m_generation;
    const std::weak_ptr<int> alive = m_alive;
    // The callback can outlive this object, so the weak pointer is tested first; only then may
    // m_generation be read through this.
    const auto failedLater = [this, alive, generation, path, reportError] {
        if (!alive.expired() && generation == m_generation)
            handOut(path, reportError);
    };
    if (!m_player->TryPlay(path, owner, *area, loop, failedLater))
        handOut(path, reportError);
}

void VideoHostPlacement::handOut(const QString &path, const std::function<void(const QString &)> &reportError)
{
    if (!m_player->TryOpenOutside(path) && reportError)
        reportError(QStringLiteral("无法播放视频"));
}

} // namespace Quelvan::Controls::Overlays
