#pragma once
// The threads of the calls that nobody waits for where they start (receive loops, timers, engine
// tasks, a capture thread still blocked in its source after its stop): each is kept here instead of
// being detached, so that the process joins them before it ends instead of leaving them running
// into its teardown. Finished ones are joined as new ones come. Safe from any thread.

#include <chrono>
#include <functional>
#include <thread>

namespace Quelvan::Core::Util::MediaThreads {

// Runs body on a thread of its own, joined later by JoinAll (or as the next threads start).
void Start(std::function<void()> body);
// Takes a running thread over; finished tells whether its work is done (it is then joined).
void Adopt(std::thread thread, std::function<bool()> finished);
// Joins every thread of this list, waiting at most `wait` in all for those still running; false
// when one is still running after that (it stays in the list). Called at the end of the process.
bool JoinAll(std::chrono::milliseconds wait);
// How many threads of this list have not been joined yet.
int Pending();

} // namespace Quelvan::Core::Util::MediaThreads
