#pragma once
// Every test process gets an X server of its own, so that no two processes share the pointer, the
// keyboard focus, the active window or the clipboard. The test mains call this first, before any
// thread starts; the server is started with the process and stopped with it (also when the process
// dies without running its exit code: the server gets the parent's death as a signal).

namespace Corvanti::Testing {

// Starts Xvfb on a free display and points DISPLAY at it; listing the tests needs no display and
// runs off screen. Without Xvfb on the machine, widgets run off screen (said on stderr). A server
// that does not come up within its bound ends the process with the reason.
void StartPrivateDisplay(int argc, char **argv);

// The display number the process's own server serves, or -1 when it runs without one.
int PrivateDisplayNumber();

} // namespace Corvanti::Testing
