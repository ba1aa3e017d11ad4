// The calls' threads that nobody waits for where they start are joined before the process ends:
// those still running are waited for a bounded time, then joined once they are done.

#include "client/calling/media/video/CaptureThread.h"
#include "client/calling/media/MediaThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
namespace MediaThreads = Quelvan::Core::Util::MediaThreads;
using Quelvan::Core::Util::CaptureThread;

namespace {

// A gate the threads of a test wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void Wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST(MediaThreads, ThreadsStartedAndLeftBehindAreJoinedAtTheEnd)
{
    ASSERT_TRUE(MediaThreads::JoinAll(5s));
    Gate gate;
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        MediaThreads::Start([&] {
            gate.Wait();
            ++ran;
        });
    // A capture thread still blocked in its source when its stop gives up waiting.
    auto capture = std::make_unique<CaptureThread>("test-capture", [&](const CaptureThread::Control &) {
        gate.Wait();
        ++ran;
    });
    capture->Stop(20ms);
    capture.reset();
    EXPECT_EQ(MediaThreads::Pending(), 4);

    // While they run, the end waits its bound and says so.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(MediaThreads::JoinAll(100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_EQ(MediaThreads::Pending(), 4);

    gate.Open();
    EXPECT_TRUE(MediaThreads::JoinAll(5s));
    EXPECT_EQ(ran.load(), 4);
    EXPECT_EQ(MediaThreads::Pending(), 0);
}

TEST(MediaThreads, FinishedThreadsAreJoinedAsNewOnesStart)
{
    ASSERT_TRUE(MediaThreads::JoinAll(5s));
    std::atomic<bool> first{false};
    MediaThreads::Start([&] { first = true; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!first && std::chrono::steady_clock::now() < deadline) // the first thread's work
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(first);
    std::this_thread::sleep_for(20ms); // its thread returns after its work
    Gate gate;
    MediaThreads::Start([&] { gate.Wait(); });
    // The list holds the running one only: the finished one was joined on the way.
    EXPECT_EQ(MediaThreads::Pending(), 1);
    gate.Open();
    EXPECT_TRUE(MediaThreads::JoinAll(5s));
}
