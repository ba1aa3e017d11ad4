#pragma once
// Running work off the caller's thread and handing its result (or its exception) back: the one
// dispatcher of the programs. runOnWorker (Tasks.h) uses it with a pool of many threads; a
// SerialWorker is a pool of one thread, so its work runs one piece after the other.
//
// The work is queued at once (so the work given to one serial worker runs in call order), runs on
// the worker, and its caller resumes on its own thread:
// - a thread that runs an event loop (the UI thread, a client worker thread) suspends and resumes
//   from its loop, like any awaited Qt operation;
// - any other thread (a native library's callback thread, a pool thread) is blocked until the work
//   is done and goes on at once: the task it holds is already complete, so no event loop of that
//   thread is ever needed;
// - inside SerialWorker::WaitInPlace, every thread blocks in place the same way;
// - work given from inside work already running on the same pool runs at once, under that turn.
// Coroutines are only ever resumed on the thread that awaited, never on the worker.

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Corvanti {

namespace WorkerDetail {

// Whether the calling thread is inside WaitInPlace (it then must not be resumed from its loop).
bool WaitingInPlace();
void EnterWaitInPlace();
void LeaveWaitInPlace();
// The worker pool whose work the calling thread is running right now, if any.
const QThreadPool *RunningPool();
void SetRunningPool(const QThreadPool *pool);
// Whether a resumption posted to this thread's event dispatcher will be delivered.
bool ThreadRunsEvents();

// Whether a coroutine that waits on this thread resumes from the thread's event loop; otherwise
// the thread blocks in place (no running loop, or inside SerialWorker::WaitInPlace).
inline bool ResumesFromEventLoop()
{
    return !WaitingInPlace() && ThreadRunsEvents();
}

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
            // Called from inside work already on this pool: it runs under that turn.
            run();
            return false;
        }
        if (!ResumesFromEventLoop()) {
            runAndWait();
            return false;
        }
        QPointer<QAbstractEventDispatcher> home(QAbstractEventDispatcher::instance());
        m_pool->start([this, awaiting, home] {
            runOnPool();
            // `this` lives in the awaiting frame: not touched after this point.
            if (home)
                QMetaObject::invokeMethod(
                    home.data(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
        return true;
    }

    Result await_resume() { return m_outcome.take(); }

    // The whole call on the calling thread's behalf, blocking it until the work is done.
    Result call()
    {
        if (RunningPool() == m_pool)
            run();
        else
            runAndWait();
        return m_outcome.take();
    }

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

    void runOnPool()
    {
        SetRunningPool(m_pool);
        run();
        SetRunningPool(nullptr);
    }

    void runAndWait()
    {
        std::binary_semaphore done(0);
        m_pool->start([this, &done] {
            runOnPool();
            done.release();
        });
        done.acquire();
    }

    QThreadPool *m_pool;
    F m_work;
    Outcome<Result> m_outcome;
};

} // namespace WorkerDetail

// Runs `work` on `pool`; its result or its failure travels back to the awaiting caller.
template <typename F>
auto runOn(QThreadPool *pool, F work) -> QCoro::Task<std::invoke_result_t<F &>>
{
    if constexpr (std::is_void_v<std::invoke_result_t<F &>>)
        co_await WorkerDetail::WorkerCall<F>(pool, std::move(work));
    else
        co_return co_await WorkerDetail::WorkerCall<F>(pool, std::move(work));
}

// One thread that never expires: every piece of work after the one before, in call order. The
// destructor waits for the work queued.
class SerialWorker {
public:
    SerialWorker()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialWorker() { m_pool.waitForDone(); }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    template <typename F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F &>>
    {
        return runOn(&m_pool, std::move(work));
    }

    // Runs `work` in its turn and blocks the calling thread until it is done; for callers outside
    // any coroutine (a destructor, a synchronous setter).
    template <typename F>
    auto runAndWait(F work) -> std::invoke_result_t<F &>
    {
        return WorkerDetail::WorkerCall<F>(&m_pool, std::move(work)).call();
    }

    // Blocks the calling thread until the operations that `start` begins are done and returns the
    // result of the task it returns, without running this thread's event loop: for callers that
    // must wait in place, such as a native library's callbacks on the thread of a native call.
    // Only for tasks made of serial-worker operations; one that awaits anything else fails with a
    // logic error.
    template <typename Start>
    static auto WaitInPlace(Start &&start);

    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

// The turn of the worker whose work the calling thread runs, lent to a thread that works for it
// while it blocks on that thread (a native library's own callback thread during a native call):
// work that thread gives to the same worker then runs at once under the lent turn, instead of
// queueing behind its blocked holder for ever. Held() is taken on the holder's thread; a lent turn
// lives on the other thread only while the holder waits for it. A thread with a turn keeps its own.
class LentWorkerTurn {
public:
    using Turn = const QThreadPool *;
    static Turn Held() noexcept { return WorkerDetail::RunningPool(); }

    explicit LentWorkerTurn(Turn turn) noexcept : m_lent(turn && !WorkerDetail::RunningPool())
    {
        if (m_lent)
            WorkerDetail::SetRunningPool(turn);
    }
    ~LentWorkerTurn()
    {
        if (m_lent)
            WorkerDetail::SetRunningPool(nullptr);
    }
    LentWorkerTurn(const LentWorkerTurn &) = delete;
    LentWorkerTurn &operator=(const LentWorkerTurn &) = delete;

private:
    bool m_lent;
};

template <typename Start>
auto SerialWorker::WaitInPlace(Start &&start)
{
    auto task = [&] {
        WorkerDetail::EnterWaitInPlace();
        try {
            auto t = std::forward<Start>(start)();
            WorkerDetail::LeaveWaitInPlace();
            return t;
        } catch (...) {
            WorkerDetail::LeaveWaitInPlace();
            throw;
        }
    }();
    using T = typename decltype(task)::value_type;
    // Every operation of the task has completed in place, so this runs to its end at once.
    WorkerDetail::Outcome<T> outcome;
    bool done = false;
    [](decltype(task) t, WorkerDetail::Outcome<T> &out, bool &finished) -> QCoro::Task<void> {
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
        throw std::logic_error("WaitInPlace: the task awaits something other than serial-worker operations");
    return outcome.take();
}

} // namespace Corvanti
