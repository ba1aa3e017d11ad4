#include "client/calling/TelvoroCallScheduler.h"

#include "client/calling/media/MediaThreads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Quelvan::Core::Util {

namespace {

// False once the token is stopped before the time has passed.
bool WaitUntil(std::chrono::steady_clock::time_point when, const std::stop_token &token)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, token, when, [] { return false; });
    return !token.stop_requested();
}

void Guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (...) {
        // a timer's work reports through its own events; nothing may end the thread with a throw
    }
}

} // namespace

void TelvoroThreadScheduler::RunOnce(std::chrono::milliseconds delay, std::stop_token token,
                                     std::function<void()> work)
{
    Core::Util::MediaThreads::Start([delay, token = std::move(token), work = std::move(work)] {
        if (WaitUntil(std::chrono::steady_clock::now() + delay, token))
            Guarded(work);
    });
}

void TelvoroThreadScheduler::RunEvery(std::chrono::milliseconds period, std::stop_token token,
                                      std::function<void()> work, bool firstNow)
{
    Core::Util::MediaThreads::Start([period, token = std::move(token), work = std::move(work), firstNow] {
        auto next = std::chrono::steady_clock::now() + (firstNow ? std::chrono::milliseconds(0) : period);
        while (WaitUntil(next, token)) {
            Guarded(work);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now - 4 * period)
                next = now; // after a long stall the clock is not chased
        }
    });
}

std::shared_ptr<ITelvoroCallScheduler> TelvoroThreadScheduler::Shared()
{
    static const auto shared = std::make_shared<TelvoroThreadScheduler>();
    return shared;
}

} // namespace Quelvan::Core::Util
