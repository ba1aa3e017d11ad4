#pragma once
// Settings that act on the desktop rather than on the client: keeping the window out of screen
// capture, keeping it on top, and starting at login. None of them raises.

#include <QString>

class QWidget;

namespace Quelvan::Controls::Desktop {

namespace WindowCaptureGuard {
// Whether this desktop can keep a window out of capture at all (for the settings to say so).
bool IsSupported();
// True when the system accepted the change; false without a window and on X11.
bool TrySetExcludeFromCapture(QWidget *window, bool exclude);
} // namespace WindowCaptureGuard

namespace WindowTopMost {
// Keeps the window's top-level window above the others or lets it go, without activating it.
void TrySet(QWidget *window, bool topMost);
} // namespace WindowTopMost

namespace WindowsStartup {
// The autostart entry for this program's own executable, with the tray switch when asked, or none.
void TrySet(bool enabled, bool startInTray);
// The same for the given executable path: a path that is not a program's own executable (blank,
// relative, the shared runtime launcher) writes no entry and removes none.
void TrySet(const QString &executablePath, bool enabled, bool startInTray);
} // namespace WindowsStartup

} // namespace Quelvan::Controls::Desktop
