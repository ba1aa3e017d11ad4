#pragma once
// The one media player of the process: videos drawn into a child widget placed over the owner's
// client area, audio files without a window. One medium at a time; starting one stops the other.
// A GIF picture file is played by the toolkit's own decoder in that widget, fitted into it as a
// video is. Failures answer false; the caller opens the file with the default application instead.
// UI thread only.

#include <QString>

#include <functional>

class QMediaPlayer;
class QWidget;

namespace Quelvan::Controls::Desktop::MfPlayHost {

// A video area of 15 pixels or less on a side is no area.
inline constexpr int MinVideoEdge = 16;
// The watcher looks this often whether a looping medium has ended.
inline constexpr int LoopPollMs = 250;
// A medium the backend has not loaded by then counts as one it cannot decode (a cut file can keep
// the backend loading for good).
inline constexpr int LoadBoundMs = 10000;

// True from a successful start until Stop, also while paused or after the end of a medium.
bool IsPlaying();
// The backend reads the file only after the start: one it then cannot decode (an error, or media it
// calls invalid) stops the host (which is playing no more) and calls failed, once, as the answer
// false would have. The same for videos and audio.
bool TryPlayVideo(const QString &path, QWidget *parentWindow, int x, int y, int width, int height, bool loop,
                  std::function<void()> failed = {});
bool TryPlayAudio(const QString &path, std::function<void()> failed = {});
void MoveVideo(int x, int y, int width, int height);
void Stop();
// Pauses a playing medium or resumes a paused or ended one; paused tells the new state.
bool TryTogglePause(bool &paused);

// The widget the video is drawn into and the player of the medium, none while idle (for the host's
// layout and for tests); a GIF picture has the widget and no player.
QWidget *VideoWidget();
QMediaPlayer *Player();

} // namespace Quelvan::Controls::Desktop::MfPlayHost
