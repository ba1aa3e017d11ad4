/*
 * Drives coroutines from plain test code. waitFor wraps the task in a runner that records its
 * result or exception in a shared State and quits a nested event loop, which a timer also quits;
 * afterwards the State decides between value, exception and TimeoutError. waitUntil polls a
 * condition between rounds of event processing.
 */
#pragma once
// Waiting for asynchronous work in tests: runs the event loop until done or a time-out. Never sleeps.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Corvanti::Testing {

class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("timed out waiting for a task") {}
};

template <typename T>
T waitFor(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    struct State {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    // Parameters are kept in the coroutine's frame, so the State stays alive as long as the runner
    // does, also after a time-out.
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
            } else {
                s->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    auto keep = runner(std::move(task), state);
    // A task that never suspends is done already; its quit() came before exec() and would not stop
    // the loop.
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        timer.start(timeout);
        state->loop.exec();
    }
    if (!state->done)
        throw TimeoutError();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Processes events until the condition holds; false on time-out.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that holds at once gives true even with
    // a zero time-out.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace Corvanti::Testing
