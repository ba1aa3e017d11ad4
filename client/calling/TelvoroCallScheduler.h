#pragma once
// Where a group call's timers run: the join timer, the periodic sends and the delayed re-peek. The
// system's clock and threads unless the owner hands in another (tests drive a manual clock, so they
// never sleep).

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Core::Util {

class ITelvoroCallScheduler {
public:
    virtual ~ITelvoroCallScheduler() = default;
    // Calls work once, delay from now, on a thread of the scheduler's; never once the token is stopped.
    virtual void RunOnce(std::chrono::milliseconds delay, std::stop_token token, std::function<void()> work) = 0;
    // Calls work every period until the token is stopped: the first call comes one period from now,
    // or at once when firstNow is set.
    virtual void RunEvery(std::chrono::milliseconds period, std::stop_token token, std::function<void()> work,
                          bool firstNow = false) = 0;
};

// One thread per task, waiting on the steady clock; a stopped token wakes it at once.
class TelvoroThreadScheduler final : public ITelvoroCallScheduler {
public:
    void RunOnce(std::chrono::milliseconds delay, std::stop_token token, std::function<void()> work) override;
    void RunEvery(std::chrono::milliseconds period, std::stop_token token, std::function<void()> work,
                  bool firstNow = false) override;

    // The one the calls share when their owner names none.
    static std::shared_ptr<ITelvoroCallScheduler> Shared();
};

} // namespace Quelvan::Core::Util
