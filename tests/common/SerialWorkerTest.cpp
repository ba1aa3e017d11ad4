#include "common/SerialWorker.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "tests/support/TaskWait.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Corvanti;
using namespace std::chrono_literals;

namespace {

// Appends to a shared list on the worker; the pause lets a later piece overtake if order were lost.
QCoro::Task<void> appendTwice(SerialWorker &worker, QStringList &seen, QMutex &lock, QString name)
{
    for (int step = 0; step < 2; ++step) {
        co_await worker.run([&seen, &lock, name, step] {
            if (step == 0)
                QThread::msleep(name == QLatin1String("a") ? 30 : 0);
            QMutexLocker hold(&lock);
            seen.append(name + QString::number(step));
        });
    }
}

} // namespace

TEST(SerialWorker, RunsWorkInCallOrderAcrossAwaits)
{
    SerialWorker worker;
    QStringList seen;
    QMutex lock;
    auto both = [&]() -> QCoro::Task<void> {
        auto a = appendTwice(worker, seen, lock, QStringLiteral("a"));
        auto b = appendTwice(worker, seen, lock, QStringLiteral("b"));
        co_await std::move(a);
        co_await std::move(b);
    };
    Testing::waitFor(both());
    // "a0" sleeps, yet "b0" (queued after it) waits its turn; each second step is queued only
    // when its coroutine resumed, after its first one ran.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], "a0");
    EXPECT_EQ(seen[1], "b0");
    EXPECT_GT(seen.indexOf("a1"), seen.indexOf("a0"));
    EXPECT_GT(seen.indexOf("b1"), seen.indexOf("b0"));
}

TEST(SerialWorker, CarriesResultsAndExceptionsBackToTheAwaitingCoroutine)
{
    SerialWorker worker;
    QThread *caller = QThread::currentThread();
    auto offThread = [&]() -> QCoro::Task<bool> {
        const bool elsewhere = co_await worker.run([caller] { return QThread::currentThread() != caller; });
        // Resumed on the awaiting thread, never on the worker.
        co_return elsewhere &&QThread::currentThread() == caller;
    };
    EXPECT_TRUE(Testing::waitFor(offThread()));

    auto failing = [&]() -> QCoro::Task<int> {
        co_return co_await worker.run([]() -> int { throw UserFacingException(QStringLiteral("坏了")); });
    };
    try {
        Testing::waitFor(failing());
        FAIL() << "expected an exception";
    } catch (const UserFacingException &e) {
        EXPECT_EQ(e.message(), "坏了");
    }
    EXPECT_THROW(worker.runAndWait([] { throw UserFacingException(QStringLiteral("x")); }), UserFacingException);
    EXPECT_EQ(worker.runAndWait([] { return 7; }), 7);
}

TEST(SerialWorker, ThreadWithoutEventLoopWaitsInPlace)
{
    SerialWorker worker;
    int result = 0;
    bool threw = false;
    std::thread foreign([&] {
        // No event loop here: the awaits complete in place, so the task is done when it returns.
        result = SerialWorker::WaitInPlace([&]() -> QCoro::Task<int> {
            const int a = co_await worker.run([] { return 20; });
            const int b = co_await worker.run([] { return 22; });
            co_return a + b;
        });
        try {
            SerialWorker::WaitInPlace([&] { return worker.run([] { throw std::runtime_error("no"); }); });
        } catch (const std::runtime_error &) {
            threw = true;
        }
    });
    foreign.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(threw);
}

// A thread working for a worker's blocked holder, with the holder's turn lent, runs its work for that
// worker at once and on itself, instead of queueing it behind the holder (which would never return).
TEST(SerialWorker, ALentTurnRunsWorkAtOnceOnTheBorrower)
{
    SerialWorker worker;
    std::thread borrower;
    std::thread::id ranOn;
    const void *heldAfterwards = &worker;
    std::promise<void> done;
    bool inTime = false;
    worker.runAndWait([&] {
        const LentWorkerTurn::Turn held = LentWorkerTurn::Held();
        std::future<void> finished = done.get_future();
        borrower = std::thread([&, held] {
            {
                const LentWorkerTurn turn(held);
                SerialWorker::WaitInPlace([&] { return worker.run([&] { ranOn = std::this_thread::get_id(); }); });
            }
            heldAfterwards = LentWorkerTurn::Held();
            done.set_value();
        });
        // Without the lent turn the borrower's work waits for this to return: give up after a while.
        inTime = finished.wait_for(10s) == std::future_status::ready;
    });
    const std::thread::id borrowerId = borrower.get_id();
    borrower.join();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(ranOn, borrowerId);
    EXPECT_EQ(heldAfterwards, nullptr) << "the turn goes back when the borrower is done";
    EXPECT_EQ(LentWorkerTurn::Held(), nullptr);
}

TEST(FireAndForget, LogsWhatTheTaskThrows)
{
    QStringList lines;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level level, const QString &line) {
        if (level == Log::Level::Warning)
            lines.append(line);
    }));
    fireAndForget(
        []() -> QCoro::Task<void> {
            co_await delayAsync(1ms);
            throw UserFacingException(QStringLiteral("连接失败"));
        }(),
        QStringLiteral("Ping"));
    fireAndForget([]() -> QCoro::Task<int> { co_return 1; }(), QStringLiteral("Quiet"));
    // The failure comes after the caller went on; wait for it through the event loop.
    Testing::waitFor(delayAsync(50ms));
    Log::removeSink(sink);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Ping: 连接失败"));
}
