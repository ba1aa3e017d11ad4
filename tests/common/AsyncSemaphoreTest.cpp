#include "common/AsyncSemaphore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Corvanti;

TEST(AsyncSemaphore, WaitersTakeReleasedPermitsInTheOrderTheyCame)
{
    AsyncSemaphore gate(1, 1);
    Testing::waitFor(gate.WaitAsync());
    EXPECT_EQ(gate.CurrentCount(), 0);

    std::vector<int> order;
    auto waiter = [](AsyncSemaphore &g, std::vector<int> &log, int id) -> QCoro::Task<void> {
        co_await g.WaitAsync();
        log.push_back(id);
    };
    auto first = waiter(gate, order, 1);
    auto second = waiter(gate, order, 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.empty());
    gate.Release();
    Testing::waitFor(std::move(first));
    EXPECT_EQ(order, (std::vector<int>{1}));
    gate.Release();
    Testing::waitFor(std::move(second));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    gate.Release();
    EXPECT_EQ(gate.CurrentCount(), 1);
    EXPECT_THROW(gate.Release(), InvalidOperationException);
}

TEST(AsyncSemaphore, ACancelledWaitHoldsNoPermit)
{
    AsyncSemaphore gate(0, 1);
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(Testing::waitFor(gate.WaitAsync(before.get_token())), OperationCanceled);

    std::stop_source stop;
    auto waiting = gate.WaitAsync(stop.get_token());
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_THROW(Testing::waitFor(std::move(waiting)), OperationCanceled);
    stopper.join();
    // The permit released now is there for the next waiter, not lost to the cancelled one.
    gate.Release();
    EXPECT_EQ(gate.CurrentCount(), 1);
    Testing::waitFor(gate.WaitAsync());
    EXPECT_EQ(gate.CurrentCount(), 0);
}

TEST(AsyncSemaphore, ThreadsWithoutAnEventLoopWaitInPlace)
{
    AsyncSemaphore gate(1, 1);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto waiting = gate.WaitAsync();
                [](QCoro::Task<void> task) -> QCoro::Task<void> { co_await std::move(task); }(std::move(waiting));
                const int now = ++inside;
                most = std::max(most.load(), now);
                --inside;
                gate.Release();
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(gate.CurrentCount(), 1);
}
