#pragma once
// Keeping a window out of screenshots and screen capture. X11 lets every client read every window,
// so nothing here can do it: the settings say so instead of pretending.

#include <QtGlobal>

namespace Corvanti::Platform::Desktop::CaptureExclusion {

bool IsSupported();
// True when the system accepted the change; false here, and nothing changes.
bool TrySet(quintptr windowId, bool exclude);

} // namespace Corvanti::Platform::Desktop::CaptureExclusion
