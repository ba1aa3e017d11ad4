/*
 * Plays wheel turns as button clicks over a short-lived X connection, after placing the pointer on
 * the target.
 */
#include "tests/support/RealWheel.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace Corvanti::Testing {

bool realWheel(QPoint global, int notches)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool usable = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (usable) {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        // Buttons 4 and 5 are the wheel's turns up and down.
        const unsigned int button = notches > 0 ? 5 : 4;
        // A button click carries no amount, so each notch is one press and release: -3 gives three
        // clicks of button 4, and 0 only moves the pointer.
        for (int i = 0; i < std::abs(notches); ++i) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
    return usable;
}

} // namespace Corvanti::Testing
