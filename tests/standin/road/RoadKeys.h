#pragma once
// Keys pressed as a user presses them: through the X server's own test input (XTEST), so that they
// reach whatever window and widget hold the keyboard, as a keyboard's would, and never a widget the
// road picked.

#include <QPoint>
#include <QString>

namespace Corvanti::Road {

// Presses and releases the key of each character (a line feed is Return), with Shift where the
// keyboard's layout needs it. False without a display that has XTEST, or for a character no key
// of the layout types.
bool realKeys(const QString &text);
// The same with Control held down over them (Ctrl+= for each "=").
bool realControlKeys(const QString &text);

// A press and release of a button (1 left, 3 right) at that point of the screen, through the X
// server, after the pointer is moved there: it reaches whatever window lies there, as a user's click
// would.
bool realClick(const QPoint &global, unsigned int button = 1);

// Typed where the keyboard is: plain keys (realKeys) for ASCII, the input method's committed text
// for the rest, to the widget holding the keyboard then. Empty when typed, else why not.
QString keysAtFocus(const QString &text);

} // namespace Corvanti::Road
