#pragma once
// Keys pressed as a user presses them: through the X server's own test input (XTEST), so that they
// reach whatever window and widget hold the keyboard, as a keyboard's would, and never a widget the
// road picked.

#include <QString>

namespace Corvanti::Road {

// Presses and releases the key of each character (a line feed is Return), with Shift where the
// keyboard's layout needs it. False without a display that has XTEST, or for a character no key
// of the layout types.
bool realKeys(const QString &text);

} // namespace Corvanti::Road
