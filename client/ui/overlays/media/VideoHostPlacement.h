#pragma once
// The host's side of the media player's video: where the video lies over the main window (inside
// the player's area, below its header, clear of a strip at the bottom) and when a video starts. A video starts only
// when the player opens or its path changes; every later call (each layout pass of the view) only
// moves it, so a video that ended is not started again and one that failed (at its start or once the
// player reads it) is handed to the default program and reported once. What was started is
// forgotten when the player closes. UI thread only.

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace Quelvan::Controls::Overlays {

// The player behind the placement.
class IVideoPlayer {
public:
    virtual ~IVideoPlayer() = default;
    // A medium was started and not stopped (also while paused or after its end).
    virtual bool IsPlaying() const = 0;
    // Starts the file in a child of owner at area, stopping whatever played. A medium that fails
    // only once it is read (a file the player cannot decode) is stopped and failed runs, once.
    virtual bool TryPlay(const QString &path, QWidget *owner, const QRect &area, bool loop,
                         std::function<void()> failed) = 0;
    virtual void Move(const QRect &area) = 0;
    // Opens the file with the default program where that is safe; false when it did not.
    virtual bool TryOpenOutside(const QString &path) = 0;
};

// The desktop helpers' one media player and their safe open.
std::unique_ptr<IVideoPlayer> DesktopVideoPlayer();

class VideoHostPlacement {
public:
    static constexpr int Top = 56;         // the player's header stays uncovered
    static constexpr int BottomStrip = 24; // and a strip below the video
    static constexpr int MinSideMargin = 16;
    static constexpr int MinEdge = 32;

    // The video's rectangle in a client area: side margin max(16, width / 10), width at least 32,
    // height max(32, height - 80 - bottomReserve), top 56. None for an area without a positive width
    // and height. bottomReserve keeps what the player shows at its bottom (a story's reply bar) clear.
    static std::optional<QRect> VideoRect(const QSize &clientArea, int bottomReserve = 0);
    // The same inside the player's area of a window (the account view the player covers, where it
    // lies in the window), with the header's 56 and the strip's 24 at the view's zoom.
    static std::optional<QRect> VideoRect(const QRect &playerArea, float scale, int bottomReserve = 0);

    explicit VideoHostPlacement(std::unique_ptr<IVideoPlayer> player = DesktopVideoPlayer());

    // Places (or starts) the open video over owner's client area, or over the player's area in it
    // when one is given (at that zoom); reportError hears "无法播放视频" when neither the player nor
    // the default program could show it.
    void Sync(bool playerOpen, bool isVideo, const QString &path, bool loop, int bottomReserve, QWidget *owner,
              const std::function<void(const QString &)> &reportError,
              const std::optional<QRect> &playerArea = std::nullopt, float scale = 1.0f);

    // The path whose start was tried since the player opened, if any.
    const std::optional<QString> &StartedPath() const { return m_started; }
    IVideoPlayer &Player() const { return *m_player; }

private:
    void handOut(const QString &path, const std::function<void(const QString &)> &reportError);

    std::unique_ptr<IVideoPlayer> m_player;
    std::optional<QString> m_started;
    // Counts starts and closes, so that a late failure of an item no longer shown is dropped.
    quint64 m_generation = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace Quelvan::Controls::Overlays
