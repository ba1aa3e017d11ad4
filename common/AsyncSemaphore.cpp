/*
 * Keeps a permit count and a queue of waiters under one mutex. A wait takes a permit if one is
 * free and otherwise queues its Waiter; Release gives the permit straight to the first in the
 * queue, or raises the count when nobody waits. So the count is above zero only while the queue is
 * empty. Whoever removes a Waiter from the queue, Release or a stop request, is the one that
 * resumes it, so it is resumed once.
 */
#include "common/AsyncSemaphore.h"

#include "common/CoroutineResumer.h"
#include "common/Errors.h"
#include "common/SerialWorker.h"
#include "common/Tasks.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <optional>
#include <semaphore>

namespace Corvanti {

struct AsyncSemaphore::Waiter : CoroutineResumer {
    bool cancelled = false;
};

// The state of one wait; a named local of the waiting coroutine, so it never moves.
class SemaphoreWait {
public:
    SemaphoreWait(AsyncSemaphore *semaphore, std::stop_token ct) : m_semaphore(semaphore), m_ct(std::move(ct)) {}
    SemaphoreWait(const SemaphoreWait &) = delete;
    SemaphoreWait &operator=(const SemaphoreWait &) = delete;

    // What co_await sees: copies of it are harmless.
    struct Awaiter {
        SemaphoreWait *wait;
        bool await_ready() { return wait->await_ready(); }
        bool await_suspend(std::coroutine_handle<> awaiting) { return wait->await_suspend(awaiting); }
        void await_resume() { wait->await_resume(); }
    };

    bool await_ready()
    {
        // Tested before the count, so a wait that is already stopped leaves a free permit alone.
        if (m_ct.stop_requested()) {
            m_waiter.cancelled = true;
            return true;
        }
        std::lock_guard lock(m_semaphore->m_mutex);
        if (m_semaphore->m_count == 0)
            return false;
        --m_semaphore->m_count;
        return true;
    }

    bool await_suspend(std::coroutine_handle<> awaiting)
    {
        const bool inPlace = !WorkerDetail::ResumesFromEventLoop();
        // The resumer must be complete before it is queued: Release on another thread may use it
        // as soon as the lock is dropped.
        m_waiter.handle = awaiting;
        m_waiter.home = inPlace ? nullptr : QAbstractEventDispatcher::instance();
        m_waiter.wake = inPlace ? &m_wake : nullptr;
        {
            std::lock_guard lock(m_semaphore->m_mutex);
            // A permit may have been released since await_ready looked; without this second look
            // the coroutine would sleep beside it.
            if (m_semaphore->m_count > 0) {
                --m_semaphore->m_count;
                return false;
            }
            m_semaphore->m_waiters.push_back(&m_waiter);
        }
        // Done outside the lock, because a stop already requested runs cancel() right here, and
        // cancel() takes the same mutex.
        if (m_ct.stop_possible())
            m_onStop.emplace(m_ct, OnStop{this});
        if (!inPlace)
            return true;
        // Blocks this thread instead of suspending. A wake-up that came earlier is kept by m_wake,
        // so it is not lost.
        m_wake.acquire();
        return false;
    }

    void await_resume()
    {
        // Waits for a callback still running on another thread, so cancel() is finished with this
        // object before the coroutine goes on and destroys it.
        m_onStop.reset();
        if (m_waiter.cancelled)
            throw OperationCanceled();
    }

private:
    struct OnStop {
        SemaphoreWait *wait;
        void operator()() const noexcept { wait->cancel(); }
    };

    void cancel() noexcept
    {
        {
            std::lock_guard lock(m_semaphore->m_mutex);
            auto &waiters = m_semaphore->m_waiters;
            const auto it = std::find(waiters.begin(), waiters.end(), &m_waiter);
            // Not listed: a permit was handed over first, and the waiter is being resumed with it.
            if (it == waiters.end())
                return;
            waiters.erase(it);
            m_waiter.cancelled = true;
        }
        m_waiter.Resume();
    }

    AsyncSemaphore *m_semaphore;
    std::stop_token m_ct;
    AsyncSemaphore::Waiter m_waiter;
    std::binary_semaphore m_wake{0};
    std::optional<std::stop_callback<OnStop>> m_onStop;
};

namespace {

QCoro::Task<void> waitFor(AsyncSemaphore *semaphore, std::stop_token ct)
{
    SemaphoreWait wait(semaphore, std::move(ct));
    co_await SemaphoreWait::Awaiter{&wait};
}

} // namespace

AsyncSemaphore::AsyncSemaphore(int initialCount, int maxCount) : m_count(initialCount), m_max(maxCount)
{
    if (initialCount < 0 || maxCount <= 0 || initialCount > maxCount)
        throw ArgumentException(QStringLiteral("The semaphore's counts are out of range."), QStringLiteral("maxCount"));
}

QCoro::Task<void> AsyncSemaphore::WaitAsync(std::stop_token ct)
{
    return waitFor(this, std::move(ct));
}

void AsyncSemaphore::Release()
{
    Waiter *next = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_waiters.empty()) {
            // The count stays as it is: with count 0 and two waiters, two releases leave it at 0
            // and a third makes it 1.
            next = m_waiters.front();
            m_waiters.pop_front();
        } else if (m_count >= m_max) {
            throw InvalidOperationException(QStringLiteral("The semaphore was released more often than it was taken."));
        } else {
            ++m_count;
        }
    }
    if (next)
        next->Resume();
}

int AsyncSemaphore::CurrentCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace Corvanti
