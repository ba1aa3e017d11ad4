/*
 * Makes the test own the system tray selection of screen 0 without drawing a tray. The constructor
 * opens its own display connection, creates a window that is never mapped, takes the selection
 * with it and announces that; the query then asks the server who owns it. With no display the
 * connection stays null, and the query and the destructor stop at that.
 */
#include "tests/standin/test/DesktopTray.h"

#include <X11/Xlib.h>

namespace Corvanti::Testing {

struct DesktopTray::Connection {
    Display *display = nullptr;
    ::Window window = 0;
    Atom selection = 0;
};

DesktopTray::DesktopTray() : m_connection(new Connection)
{
    Connection &c = *m_connection;
    c.display = XOpenDisplay(nullptr);
    if (!c.display)
        return;
    const ::Window root = DefaultRootWindow(c.display);
    c.window = XCreateSimpleWindow(c.display, root, 0, 0, 1, 1, 0, 0, 0);
    c.selection = XInternAtom(c.display, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(c.display, c.selection, c.window, CurrentTime);
    // Clients that wait for a tray learn of it from this message on the root window.
    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root;
    manager.message_type = XInternAtom(c.display, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = CurrentTime;
    manager.data.l[1] = long(c.selection);
    manager.data.l[2] = long(c.window);
    XSendEvent(c.display, root, False, StructureNotifyMask, reinterpret_cast<XEvent *>(&manager));
    // Waits until the server has handled the requests above, so the selection is already taken
    // when the constructor returns.
    XSync(c.display, False);
}

DesktopTray::~DesktopTray()
{
    if (m_connection->display) {
        XDestroyWindow(m_connection->display, m_connection->window);
        XCloseDisplay(m_connection->display);
    }
    delete m_connection;
}

bool DesktopTray::HoldsTheTray() const
{
    const Connection &c = *m_connection;
    return c.display && XGetSelectionOwner(c.display, c.selection) == c.window;
}

} // namespace Corvanti::Testing
