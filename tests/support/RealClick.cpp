/*
 * Opens its own connection to the X server for each click, so the events reach the program from
 * outside.
 */
#include "tests/support/RealClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Corvanti::Testing {

bool realClick(QPoint global, unsigned int button)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool usable = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (usable) {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        // Xlib buffers requests; this sends them and waits until the server has processed them.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return usable;
}

} // namespace Corvanti::Testing
