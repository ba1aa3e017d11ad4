#pragma once
// Keys pressed by the X server's own test input (XTEST): they reach whatever window holds the
// keyboard, as a user's key does, never a widget a test picked.

namespace Corvanti::Testing {

// Presses and releases the key of the X key symbol (XK_Escape, XK_Return...). False without a
// display that has XTEST, or when no key of the keyboard's layout gives the symbol.
bool realKey(unsigned long keysym);

} // namespace Corvanti::Testing
