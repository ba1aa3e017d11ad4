/*
 * Sends keyboard and mouse input through XTEST over a short-lived display connection that each
 * call opens and closes itself. Plain and Control-held typing share one key loop, which reports
 * failure as false. Mixed text is split: non-ASCII characters go straight to the focused Qt widget
 * as input method commits, while ASCII is collected and pressed last, through the X server.
 */
#include "tests/standin/road/RoadKeys.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace Corvanti::Road {

namespace {

bool pressKeys(const QString &text, bool control)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    bool typed = XTestQueryExtension(display, &event, &error, &major, &minor);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    if (typed && control)
        XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    for (const QChar c : text) {
        if (!typed)
            break;
        // Latin-1 keysyms equal their character codes, so "A" is simply 0x41; only the line feed
        // needs mapping.
        const KeySym sym = c == QLatin1Char('\n') ? XK_Return : KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(display, sym);
        // Stops at the first character that can't be typed; the keys before it have already been
        // sent.
        if (!code || c.unicode() >= 0x80) {
            typed = false;
            break;
        }
        // For "A", level 0 gives "a" and level 1 gives "A", so Shift is held; for "a", level 0
        // already matches.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym && XkbKeycodeToKeysym(display, code, 0, 1) == sym;
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    // Also reached after an early stop, as Control left down would change whatever is typed next.
    if (control)
        XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return typed;
}

} // namespace

bool realKeys(const QString &text)
{
    return pressKeys(text, false);
}

bool realControlKeys(const QString &text)
{
    return pressKeys(text, true);
}

bool realClick(const QPoint &global, unsigned int button)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool can = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (can) {
        // Button events carry no position, so the pointer has to move first.
        XTestFakeMotionEvent(display, DefaultScreen(display), global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return can;
}

QString keysAtFocus(const QString &text)
{
    // "éa" commits "é" and then presses "a"; "aé" is refused before "a" is pressed.
    QString ascii;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        // Keys reach the program later than a commit does: no key may still be on its way.
        if (!ascii.isEmpty())
            return QStringLiteral("keys still on their way before \"%1\"").arg(text.mid(i));
        // Looked up for each character, since a commit may move the focus.
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("no widget has the keyboard");
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(focus, &commit);
    }
    if (!ascii.isEmpty() && !realKeys(ascii))
        return QStringLiteral("the X server took no keys");
    return {};
}

} // namespace Corvanti::Road
