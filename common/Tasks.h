#pragma once
// Asynchronous work: `...Async` methods return QCoro::Task<T>; cancellation is a std::stop_token.

#include "common/SerialWorker.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <exception>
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

} // namespace Corvanti
