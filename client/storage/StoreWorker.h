#pragma once
// How a store operation reaches the store's one worker thread and how its caller gets the result.
//
// The work is queued at once (so operations run in call order), runs on the worker, and its caller
// resumes on its own thread:
// - a thread that runs an event loop (the UI thread, a client worker thread) suspends and resumes
//   from its loop, like any awaited Qt operation;
// - any other thread (a native library's callback thread, a pool thread) is blocked until the work
//   is done and goes on at once: the task it holds is already complete, so no event loop of that
//   thread is ever needed;
// - inside WaitForStore, every thread blocks in place the same way.
// Coroutines are only ever resumed on the thread that awaited, never on the worker.

#include "common/Tasks.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Quelvan::Storage {

namespace StoreWorkerDetail {

// Whether the calling thread is inside WaitForStore (it then must not be resumed from its loop).
bool WaitingInPlace();
void EnterWaitInPlace();
void LeaveWaitInPlace();
// The worker pool whose work the calling thread is running right now, if any.
const QThreadPool *RunningPool();
void SetRunningPool(const QThreadPool *pool);
// Whether a resumption posted to this thread's event dispatcher will be delivered.
bool ThreadRunsEvents();

template <typename R>
struct Outcome {
    std::exception_ptr error;
    std::optional<R> value;
    R take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

template <typename F>
class WorkerCall {
public:
    using Result = std::invoke_result_t<F &>;

    WorkerCall(QThreadPool *pool, F work) : m_pool(pool), m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting)
    {
        if (RunningPool() == m_pool) {
            // Called from inside an operation already on the worker: it runs under that turn.
            run();
            return false;
        }
        if (WaitingInPlace() || !ThreadRunsEvents()) {
            std::binary_semaphore done(0);
            m_pool->start([this, &done] {
                runOnWorker();
                done.release();
            });
            done.acquire();
            return false;
        }
        QPointer<QAbstractEventDispatcher> home(QAbstractEventDispatcher::instance());
        m_pool->start([this, awaiting, home] {
            runOnWorker();
            // `this` lives in the awaiting frame: not touched after this point.
            if (home)
                QMetaObject::invokeMethod(home.data(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
        return true;
    }

    Result await_resume() { return m_outcome.take(); }

private:
    void run()
    {
        try {
            if constexpr (std::is_void_v<Result>)
                m_work();
            else
                m_outcome.value.emplace(m_work());
        } catch (...) {
            m_outcome.error = std::current_exception();
        }
    }

    void runOnWorker()
    {
        SetRunningPool(m_pool);
        run();
        SetRunningPool(nullptr);
    }

    QThreadPool *m_pool;
    F m_work;
    Outcome<Result> m_outcome;
};

} // namespace StoreWorkerDetail

// Runs `work` on `pool` (the store's single worker); its failure travels back to the caller.
template <typename F>
auto RunOnStoreWorker(QThreadPool *pool, F work) -> QCoro::Task<std::invoke_result_t<F &>>
{
    if constexpr (std::is_void_v<std::invoke_result_t<F &>>)
        co_await StoreWorkerDetail::WorkerCall<F>(pool, std::move(work));
    else
        co_return co_await StoreWorkerDetail::WorkerCall<F>(pool, std::move(work));
}

// Blocks the calling thread until the store operations that `start` begins are done and returns
// the result of the task it returns, without running this thread's event loop: for callers that
// must wait in place, such as the protocol library's store callbacks on the thread of a native call.
// Only for tasks made of store operations; one that awaits anything else fails with a logic error.
template <typename Start>
auto WaitForStore(Start &&start)
{
    auto task = [&] {
        StoreWorkerDetail::EnterWaitInPlace();
        try {
            auto t = std::forward<Start>(start)();
            StoreWorkerDetail::LeaveWaitInPlace();
            return t;
        } catch (...) {
            StoreWorkerDetail::LeaveWaitInPlace();
            throw;
        }
    }();
    using T = typename decltype(task)::value_type;
    // Every store operation of the task has completed in place, so this runs to its end at once.
    StoreWorkerDetail::Outcome<T> outcome;
    bool done = false;
    [](decltype(task) t, StoreWorkerDetail::Outcome<T> &out, bool &finished) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                out.value.emplace(co_await std::move(t));
        } catch (...) {
            out.error = std::current_exception();
        }
        finished = true;
    }(std::move(task), outcome, done);
    if (!done)
        throw std::logic_error("WaitForStore: the task awaits something other than store operations");
    return outcome.take();
}

} // namespace Quelvan::Storage
