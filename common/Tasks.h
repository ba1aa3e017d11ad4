#pragma once
// Asynchronous work: `...Async` methods return QCoro::Task<T>; cancellation is a std::stop_token.

#include "common/SerialWorker.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace Corvanti {

class OperationCanceled : public std::exception {
public:
    const char *what() const noexcept override { return "operation canceled"; }
};

inline void throwIfStopRequested(const std::stop_token &token)
{
    if (token.stop_requested())
        throw OperationCanceled();
}

// Runs blocking work on a pool (the process's shared one unless given) and lets the caller await
// it; exceptions travel back. The thread contract is the serial worker's (SerialWorker.h).
template <typename F>
auto runOnWorker(F &&work, QThreadPool *pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<std::decay_t<F> &>>
{
    return runOn(pool, std::decay_t<F>(std::forward<F>(work)));
}

// Awaitable delay that ends early (with OperationCanceled) when the token is stopped.
QCoro::Task<void> delayAsync(std::chrono::milliseconds delay, std::stop_token token = {});

// Starts a task without awaiting it. Whatever it throws goes no further and is logged as a
// warning, "<what>: <message>".
void fireAndForget(QCoro::Task<void> task, QString what);

template <typename T>
void fireAndForget(QCoro::Task<T> task, QString what)
{
    fireAndForget([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)),
                  std::move(what));
}

namespace WorkerDetail {

// One task started on the thread of a context object, its outcome handed back to the awaiting
// caller's thread the way WorkerCall hands back pool work.
template <typename T, typename F>
class ThreadCall {
public:
    ThreadCall(QObject *context, F start) : m_context(context), m_start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting)
    {
        if (ResumesFromEventLoop()) {
            QPointer<QAbstractEventDispatcher> home(QAbstractEventDispatcher::instance());
            m_done = [awaiting, home] {
                if (home)
                    QMetaObject::invokeMethod(
                        home.data(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
            };
            post();
            return true;
        }
        std::binary_semaphore finished(0);
        m_done = [&finished] { finished.release(); };
        post();
        finished.acquire();
        return false;
    }

    T await_resume() { return m_outcome.take(); }

private:
    // Ends the call exactly once: when the task has run, or when the context's thread dropped the
    // start unrun (its loop ended first), as cancelled.
    struct Start {
        explicit Start(ThreadCall *c) : call(c) {}
        Start(const Start &) = delete;
        Start &operator=(const Start &) = delete;
        ThreadCall *call;
        bool started = false;
        ~Start()
        {
            if (!started) {
                call->m_outcome.error = std::make_exception_ptr(OperationCanceled());
                call->m_done();
            }
        }
    };

    static QCoro::Task<void> run(std::shared_ptr<Start> start)
    {
        start->started = true;
        ThreadCall *call = start->call;
        try {
            QCoro::Task<T> task = call->m_start();
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else {
                T value = co_await std::move(task);
                call->m_outcome.value.emplace(std::move(value));
            }
        } catch (...) {
            call->m_outcome.error = std::current_exception();
        }
        // The caller may resume (and this call end) at once: nothing of it is touched afterwards.
        call->m_done();
    }

    void post()
    {
        auto start = std::make_shared<Start>(this);
        // A thread that has ended runs no more events: `start` ends the call as cancelled.
        QThread *target = m_context ? m_context->thread() : nullptr;
        if (!target || target->isFinished())
            return;
        QMetaObject::invokeMethod(
            m_context, [start]() mutable { run(std::exchange(start, nullptr)); }, Qt::QueuedConnection);
    }

    QObject *m_context;
    F m_start;
    std::function<void()> m_done;
    Outcome<T> m_outcome;
};

} // namespace WorkerDetail

// Starts the task that `start()` makes on the thread of `context`, from that thread's event loop,
// and lets the caller await its result or failure on its own thread (the thread contract of
// SerialWorker.h). On the context's own thread the task is simply awaited. When the context's
// thread has ended, or drops the start unrun (the context goes first), the caller gets
// OperationCanceled; the thread must not end while a task started there still runs. The caller
// stops the task through a token it hands to `start`.
template <typename F>
auto runOnThread(QObject *context, F start) -> QCoro::Task<typename std::invoke_result_t<F &>::value_type>
{
    using T = typename std::invoke_result_t<F &>::value_type;
    const bool here = context && context->thread() == QThread::currentThread();
    if constexpr (std::is_void_v<T>) {
        if (here) {
            QCoro::Task<void> task = start();
            co_await std::move(task);
        } else {
            WorkerDetail::ThreadCall<T, F> call(context, std::move(start));
            co_await call;
        }
    } else {
        if (here) {
            QCoro::Task<T> task = start();
            T value = co_await std::move(task);
            co_return value;
        }
        WorkerDetail::ThreadCall<T, F> call(context, std::move(start));
        T value = co_await call;
        co_return value;
    }
}

// Blocks the calling thread until the task is done, running a local event loop of that thread
// meanwhile (for its network replies and timers), and returns the task's result or rethrows its
// failure. For worker threads that must hand back a result; never for a thread whose own loop is
// running (the UI thread).
template <typename T>
T waitInLocalLoop(QCoro::Task<T> task)
{
    QEventLoop loop;
    WorkerDetail::Outcome<T> outcome;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, WorkerDetail::Outcome<T> &out, bool &finished,
                     QEventLoop &l) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                out.value.emplace(co_await std::move(t));
        } catch (...) {
            out.error = std::current_exception();
        }
        finished = true;
        l.quit();
    }(std::move(task), outcome, done, loop);
    if (!done)
        loop.exec();
    return outcome.take();
}

// A timer's next timeout, awaited as qCoro(timer, &QTimer::timeout) awaits it (connected when the
// wait begins, resumed from the timer's own loop, never when the timer went first), without handing
// on the signal's private argument: that arrives as a null reference, which the sanitizer build
// stops at.
class NextTimeout {
public:
    explicit NextTimeout(QTimer *timer) : m_timer(timer) {}
    bool await_ready() const noexcept { return m_timer.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        struct Wait {
            QMetaObject::Connection connection;
            bool resumed = false;
        };
        auto wait = std::make_shared<Wait>();
        wait->connection = QObject::connect(
            m_timer.data(), &QTimer::timeout, m_timer.data(),
            [wait, awaiting] {
                QObject::disconnect(wait->connection);
                if (!std::exchange(wait->resumed, true))
                    awaiting.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QTimer> m_timer;
};

} // namespace Corvanti
