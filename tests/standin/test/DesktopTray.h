#pragma once
// A tray on the test's X display, as a desktop has one: it holds the tray selection, so that the
// program's × hides its window (without a tray it only minimises it). It embeds no icon.

namespace Corvanti::Testing {

class DesktopTray {
public:
    DesktopTray();
    ~DesktopTray();
    DesktopTray(const DesktopTray &) = delete;
    DesktopTray &operator=(const DesktopTray &) = delete;

    // False without a display, or when another tray holds the selection.
    bool HoldsTheTray() const;

private:
    struct Connection;
    Connection *m_connection;
};

} // namespace Corvanti::Testing
