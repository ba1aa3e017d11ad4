#pragma once
// Pointer clicks made by the X server's own test input (XTEST): they reach whatever window lies under
// the pointer (an open pop-up takes them first), as a user's click does, never a widget a test picked.

#include <QPoint>

namespace Corvanti::Testing {

// Moves the pointer to `global` (screen coordinates), then presses and releases `button` (1 left,
// 3 right). False without a display that has XTEST.
bool realClick(QPoint global, unsigned int button = 1);

} // namespace Corvanti::Testing
