#pragma once
// A window manager (openbox) on the test process's own display, for the tests that read what a
// window manager draws: a window's title is drawn by it, in its own font beside its own buttons,
// so only a grab of its frame says whether the title is whole.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

namespace Corvanti::Testing {

class WindowManager {
public:
    // Starts openbox with its default look (its own configuration folder, empty: the system's
    // defaults apply) and waits until it frames a window. Running() says whether it does.
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool Running() const { return m_running; }
    // Why it does not run, when it does not.
    QString Failure() const { return m_failure; }

private:
    bool managing() const;

    QTemporaryDir m_home;
    QProcess m_process;
    bool m_running = false;
    QString m_failure;
};

// The title the window manager is given for the window (its _NET_WM_NAME, as the toolkit sets it:
// the window's title and the program's name), or the window's own title without an X display.
QString WindowManagerTitle(const QWidget *window);

// Whether a window manager frames the window (its frame is larger than the window).
bool Framed(const QWidget *window);

// What the window manager draws of the window's title bar, read from the screen once it is
// painted and the window is active.
QImage TitleBar(QWidget *window);

// The title as the window manager draws it for the shown, framed window, held against the same
// title in a frame wide enough for it: a fault when the window's frame cuts it (an ellipsis, a
// button over it). Empty when whole or when no window manager frames the window.
QStringList TitleBarFaults(QWidget *window);

} // namespace Corvanti::Testing
