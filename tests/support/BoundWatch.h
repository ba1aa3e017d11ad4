#pragma once

namespace Corvanti::Testing {

// ctest stops a test at its bound without a word of where it was. With CORVANTI_TEST_BOUND_S set
// (the build sets it to the bound), the process prints every thread's stack shortly before the
// bound, through gdb where the machine has it, so that a hang seen once in a loaded run can be
// read afterwards. Call it after the process's own set-up, from the main thread.
void WatchTheBound();

} // namespace Corvanti::Testing
