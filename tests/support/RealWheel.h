#pragma once
// Wheel turns made by the X server's own test input (XTEST): they reach the program as a user's
// wheel does, through the window system under the pointer, and pass from a widget that leaves them
// to its parents, which a wheel event sent straight to a widget never does.

#include <QPoint>

namespace Corvanti::Testing {

// Moves the pointer to `global` (screen coordinates) and turns the wheel by `notches` (positive:
// down, towards the end of a list). False without a display that has XTEST.
bool realWheel(QPoint global, int notches);

} // namespace Corvanti::Testing
