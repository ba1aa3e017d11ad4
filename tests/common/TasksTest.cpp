/*
 * Checks the helpers that carry coroutine work between threads: a function run on a worker, a
 * whole task run on the loop of another thread, and a thread without a loop waiting in one of its
 * own. Each outcome, value or exception, has to reach whoever waits with waitFor or
 * waitInLocalLoop. A context object picks the thread that runs a task, so its life and the state
 * of that thread's loop decide between running and cancelling. Threads are ended and joined before
 * their objects go out of scope. The closing test checks the lines of a log file.
 */
#include "common/Tasks.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "tests/support/TaskWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace std::chrono_literals;

TEST(Tasks, WorkerRunsOffTheCallingThreadAndCarriesResultsAndErrors)
{
    QThread *caller = QThread::currentThread();
    auto ok = [caller]() -> QCoro::Task<bool> {
        co_return co_await runOnWorker([caller] { return QThread::currentThread() != caller; });
    };
    EXPECT_TRUE(Testing::waitFor(ok()));

    auto failing = []() -> QCoro::Task<int> {
        co_return co_await runOnWorker([]() -> int { throw UserFacingException(QStringLiteral("坏了")); });
    };
    // Caught by hand, as EXPECT_THROW would not show whether the message survived the trip between
    // threads.
    try {
        Testing::waitFor(failing());
        FAIL() << "expected an exception";
    } catch (const UserFacingException &e) {
        EXPECT_EQ(e.message(), "坏了");
    }
}

TEST(Tasks, DelayEndsEarlyWhenStopped)
{
    std::stop_source source;
    // Fires in the loop that waitFor runs, so the stop comes while the delay is pending. The delay
    // is 5 s and the bound 2 s, so only an early end passes.
    QTimer::singleShot(20, [&] { source.request_stop(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(Testing::waitFor(delayAsync(5s, source.get_token())), OperationCanceled);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(Tasks, WaitForTimesOut)
{
    // The waiter's own limit has an exception type of its own, so running out of time is not taken
    // for a cancelled task.
    EXPECT_THROW(Testing::waitFor(delayAsync(5s), 50ms), Testing::TimeoutError);
}

TEST(Tasks, AThreadWithoutItsOwnLoopWaitsForATaskThatNeedsOne)
{
    // The task's timer runs in the waiting thread's local loop (a pool thread, with no loop running).
    int value = 0;
    QString failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        auto later = []() -> QCoro::Task<int> {
            co_await delayAsync(20ms);
            co_return 7;
        };
        value = waitInLocalLoop(later());
        auto failing = []() -> QCoro::Task<void> {
            co_await delayAsync(1ms);
            throw UserFacingException(QStringLiteral("坏了"));
        };
        try {
            waitInLocalLoop(failing());
        } catch (const UserFacingException &e) {
            failure = e.message();
        }
    }));
    worker->start();
    // Joined first, so that the writes to value and failure are finished when they are read here.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(failure, QStringLiteral("坏了"));
}

TEST(Tasks, ATaskRunsOnAnotherThreadsLoopAndItsOutcomeComesBackToTheCaller)
{
    QThread loopThread;
    loopThread.start();
    // No parent: Qt refuses to move an object with a parent to another thread.
    auto *context = new QObject();
    context->moveToThread(&loopThread);
    QThread *caller = QThread::currentThread();

    // The task's own timer and its thread are the loop thread's; the caller goes on on its own.
    QThread *ranOn = nullptr;
    auto asking = [&]() -> QCoro::Task<int> {
        int value = co_await runOnThread(context, [&]() -> QCoro::Task<int> {
            ranOn = QThread::currentThread();
            co_await delayAsync(5ms);
            co_return 42;
        });
        EXPECT_EQ(QThread::currentThread(), caller);
        co_return value;
    };
    EXPECT_EQ(Testing::waitFor(asking()), 42);
    EXPECT_EQ(ranOn, &loopThread);

    auto failing = runOnThread(context, []() -> QCoro::Task<void> {
        co_await delayAsync(1ms);
        throw UserFacingException(QStringLiteral("坏了"));
    });
    EXPECT_THROW(Testing::waitFor(std::move(failing)), UserFacingException);

    // A thread without a running loop of its own is blocked until the result is there.
    int blockedValue = 0;
    std::unique_ptr<QThread> plain(QThread::create([&] {
        blockedValue = waitInLocalLoop(runOnThread(context, []() -> QCoro::Task<int> { co_return 7; }));
    }));
    plain->start();
    ASSERT_TRUE(plain->wait(10000));
    EXPECT_EQ(blockedValue, 7);

    // A start the loop thread never runs ends as cancelled instead of leaving the caller waiting.
    loopThread.quit();
    ASSERT_TRUE(loopThread.wait(10000));
    bool ran = false;
    auto dropped = runOnThread(context, [&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // Allowed from this thread because the object's own thread has ended.
    delete context;
    EXPECT_THROW(Testing::waitFor(std::move(dropped)), OperationCanceled);
    EXPECT_FALSE(ran);
}

TEST(Tasks, ATaskForTheCallersOwnThreadRunsInPlace)
{
    QObject here;
    QThread *ranOn = nullptr;
    auto asking = runOnThread(&here, [&]() -> QCoro::Task<int> {
        ranOn = QThread::currentThread();
        co_return 5;
    });
    // Done before any event of this thread's loop has run: nothing was posted.
    EXPECT_TRUE(asking.isReady());
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_EQ(Testing::waitFor(std::move(asking)), 5);
}

TEST(Tasks, ATaskForAThreadWhoseLoopHasEndedIsCancelledAtOnce)
{
    QThread loopThread;
    loopThread.start();
    QObject context;
    context.moveToThread(&loopThread);
    loopThread.quit();
    ASSERT_TRUE(loopThread.wait(10000));

    // The context still lives, so nothing would ever drop the start: the caller must not wait for it.
    bool ran = false;
    auto dropped = runOnThread(&context, [&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // The limit tells the outcomes apart: a start left pending would end in TimeoutError after 2
    // s, not in OperationCanceled.
    EXPECT_THROW(Testing::waitFor(std::move(dropped), 2s), OperationCanceled);
    EXPECT_FALSE(ran);
}

TEST(Tasks, ACallerStopsItsTaskOnAnotherThreadThroughTheTokenItHandsOver)
{
    QThread loopThread;
    loopThread.start();
    auto *context = new QObject();
    context->moveToThread(&loopThread);
    std::stop_source caller;
    // Atomic because the loop thread writes it and this thread reads it.
    std::atomic<QThread *> ranOn{nullptr};
    auto waiting = runOnThread(context, [&, token = caller.get_token()]() -> QCoro::Task<void> {
        ranOn = QThread::currentThread();
        co_await delayAsync(30s, token);
    });
    QTimer::singleShot(20ms, [&] { caller.request_stop(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(Testing::waitFor(std::move(waiting)), OperationCanceled);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(ranOn.load(), &loopThread);
    // The loop still runs, so the object has to be deleted on its own thread. The blocking call
    // returns once that is done, and it must come before quit, or no loop would be left to run it
    // and the wait would not end.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    loopThread.quit();
    ASSERT_TRUE(loopThread.wait(10000));
}

TEST(Logging, FileSinkLinesStartWithTimestamp)
{
    QTemporaryDir dir;
    // A new temporary directory has no logs folder, so the sink has to create it for the file to
    // open below.
    const QString path = dir.filePath("logs/client.log");
    const int id = Log::addSink(std::make_shared<Log::FileSink>(path));
    Log::info(QStringLiteral("收到消息: hi"));
    Log::removeSink(id);
    Log::info(QStringLiteral("not in the file"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The pattern spans the whole text: one stamped line and nothing after it, so the line logged
    // after removeSink would break the match.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} 收到消息: hi\n$").match(text).hasMatch())
        << text.toStdString();
}
