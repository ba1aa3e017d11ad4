#pragma once
// Asynchronous work: `...Async` methods return QCoro::Task<T>; cancellation is a std::stop_token.

#include "common/SerialWorker.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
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

} // namespace Corvanti
