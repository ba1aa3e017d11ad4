#pragma once
// A counting semaphore for coroutines. A waiter that finds no permit is suspended and resumes on its
// own thread when a permit is released to it (from that thread's event loop, or in place on a
// thread without one, as SerialWorker.h describes); a stop request ends its wait as cancelled.

#include <QCoro/QCoroTask>

#include <list>
#include <mutex>
#include <stop_token>

namespace Corvanti {

class AsyncSemaphore {
public:
    AsyncSemaphore(int initialCount, int maxCount);
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    // Takes a permit, waiting without a time limit; raises OperationCanceled when `ct` fires first
    // (also when it had fired already), and then holds no permit.
    QCoro::Task<void> WaitAsync(std::stop_token ct = {});

    // Hands a permit to the longest waiter, or keeps it; InvalidOperationException past the maximum.
    void Release();

    int CurrentCount() const;

    struct Waiter; // of one suspended WaitAsync

private:
    friend class SemaphoreWait;
    mutable std::mutex m_mutex;
    int m_count;
    int m_max;
    std::list<Waiter *> m_waiters;
};

} // namespace Corvanti
