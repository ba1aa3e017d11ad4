#pragma once
// Asynchronous work: `...Async` methods return QCoro::Task<T>; cancellation is a std::stop_token.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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

// Runs blocking work on the thread pool and lets the caller await it; exceptions travel back.
template <typename F>
auto runOnWorker(F &&work, QThreadPool *pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<std::decay_t<F>>>
{
    using R = std::invoke_result_t<std::decay_t<F>>;
    // QtConcurrent only carries QException across threads, so every exception travels by pointer.
    auto error = std::make_shared<std::exception_ptr>();
    if constexpr (std::is_void_v<R>) {
        QFuture<void> future = QtConcurrent::run(pool, [w = std::forward<F>(work), error]() mutable {
            try {
                w();
            } catch (...) {
                *error = std::current_exception();
            }
        });
        co_await future;
        if (*error)
            std::rethrow_exception(*error);
    } else {
        QFuture<std::optional<R>> future = QtConcurrent::run(pool, [w = std::forward<F>(work), error]() mutable -> std::optional<R> {
            try {
                return w();
            } catch (...) {
                *error = std::current_exception();
                return std::nullopt;
            }
        });
        co_await future;
        if (*error)
            std::rethrow_exception(*error);
        co_return std::move(*future.takeResult());
    }
}

// Awaitable delay that ends early (with OperationCanceled) when the token is stopped.
QCoro::Task<void> delayAsync(std::chrono::milliseconds delay, std::stop_token token = {});

// Fire-and-forget start of a task whose failure must not escape.
template <typename T>
void startDetached(QCoro::Task<T> &&task)
{
    [](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }(std::move(task));
}

} // namespace Corvanti
