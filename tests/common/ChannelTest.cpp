#include "common/Channel.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Corvanti;

TEST(Channel, ManyWritersReachOneReaderInPerWriterOrder)
{
    constexpr int writers = 8;
    constexpr int perWriter = 10000;
    Channel<std::pair<int, int>> channel;

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&channel, w] {
            for (int i = 0; i < perWriter; ++i)
                channel.write({w, i});
        });
    std::thread closer([&] {
        for (auto &t : threads)
            t.join();
        channel.close();
    });

    auto reader = [](Channel<std::pair<int, int>> &ch) -> QCoro::Task<std::vector<int>> {
        std::vector<int> next(writers, 0);
        int total = 0;
        while (auto item = co_await ch.read()) {
            const auto [w, i] = *item;
            if (next[w] != i)
                throw std::runtime_error("out of order");
            ++next[w];
            ++total;
        }
        next.push_back(total);
        co_return next;
    };
    const auto counts = Testing::waitFor(reader(channel), std::chrono::seconds(60));
    closer.join();
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(counts[w], perWriter);
    EXPECT_EQ(counts.back(), writers * perWriter);
}

TEST(Channel, ClosedChannelDrainsThenEndsAndRefusesWrites)
{
    Channel<int> channel;
    channel.write(1);
    channel.write(2);
    channel.close();
    EXPECT_FALSE(channel.write(3));
    auto reader = [](Channel<int> &ch) -> QCoro::Task<QList<int>> {
        QList<int> got;
        while (auto v = co_await ch.read())
            got << *v;
        co_return got;
    };
    EXPECT_EQ(Testing::waitFor(reader(channel)), (QList<int>{1, 2}));
}

TEST(Channel, ReaderWaitsForALaterWrite)
{
    Channel<QString> channel;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        channel.write(QStringLiteral("x"));
    });
    auto reader = [](Channel<QString> &ch) -> QCoro::Task<QString> {
        co_return (co_await ch.read()).value_or(QString());
    };
    EXPECT_EQ(Testing::waitFor(reader(channel)), "x");
    later.join();
}

TEST(Channel, CancellableReadsEndOnAStopAndLoseNothing)
{
    Channel<int> channel;
    // Stopped before: cancelled even with an item waiting, which stays for the next read.
    channel.write(1);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(Testing::waitFor(channel.readAsync(stopped.get_token())), OperationCanceled);
    EXPECT_EQ(Testing::waitFor(channel.readAsync({})), std::optional<int>(1));

    // Stopped while waiting: the wait ends, and a later item goes to the next reader.
    std::stop_source stop;
    auto waiting = channel.readAsync(stop.get_token());
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_THROW(Testing::waitFor(std::move(waiting)), OperationCanceled);
    stopper.join();
    channel.write(2);
    std::stop_source unused;
    EXPECT_EQ(Testing::waitFor(channel.readAsync(unused.get_token())), std::optional<int>(2));

    // A write that comes first wins over a stop that comes after it.
    std::stop_source late;
    auto reading = channel.readAsync(late.get_token());
    channel.write(3);
    late.request_stop();
    EXPECT_EQ(Testing::waitFor(std::move(reading)), std::optional<int>(3));

    channel.close();
    EXPECT_EQ(Testing::waitFor(channel.readAsync(std::stop_source().get_token())), std::nullopt);
}
