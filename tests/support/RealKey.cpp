/*
 * Turns a key symbol into the keyboard's key code and plays that key over a short-lived X
 * connection.
 */
#include "tests/support/RealKey.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Corvanti::Testing {

bool realKey(unsigned long keysym)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
    // A code of 0 means no key has the symbol.
    const bool usable = XTestQueryExtension(display, &event, &error, &major, &minor) && code != 0;
    if (usable) {
        // Only the key itself is pressed, without Shift or other modifiers.
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return usable;
}

} // namespace Corvanti::Testing
