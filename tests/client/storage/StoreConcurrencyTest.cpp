// The store is called at once from the UI thread, client worker threads that run event loops, and
// native callback threads that block until it answers. None of them may need its own event loop
// for the store to complete, and concurrent calls must neither deadlock nor corrupt.

#include "tests/client/storage/StorageTestSupport.h"

#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

class StoreConcurrencyTest : public StoreTest {
protected:
    // Thousands of single-statement commits: on a memory file system when there is one, so the
    // test measures the store's serialisation rather than the disk's flushes.
    QString dir() const override
    {
        return (memoryDir.isValid() ? memoryDir.path() : temp.path()) + QStringLiteral("/instance");
    }
    QTemporaryDir memoryDir{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/storage-test-XXXXXX")
                                                                      : QString()};
};

// A QThread running its own event loop, like a client instance's worker thread.
class LoopThread {
public:
    LoopThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~LoopThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void post(F f)
    {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

// What each caller writes and later expects to read back.
QString sessionAddress(int thread, int call)
{
    return QStringLiteral("peer-%1.%2").arg(thread).arg(call % 40 + 1);
}
QByteArray sessionRecord(int thread, int call)
{
    return QStringLiteral("session %1/%2").arg(thread).arg(call).toUtf8();
}
QByteArray distributionOf(int thread)
{
    return QByteArray(16, char('A' + thread));
}
QString senderAddress(int call)
{
    return QStringLiteral("sender.%1").arg(call % 10);
}
QByteArray senderRecord(int thread, int call)
{
    return QStringLiteral("sender key %1/%2").arg(thread).arg(call).toUtf8();
}

class Failures {
public:
    void add(const QString &what)
    {
        std::lock_guard lock(m_mutex);
        m_list << what;
    }
    QStringList list()
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }

private:
    std::mutex m_mutex;
    QStringList m_list;
};

} // namespace

TEST_F(StoreConcurrencyTest, EightThreadsOfMixedCallsAllCompleteWithEveryValuePresent)
{
    constexpr int ForeignThreads = 4;
    constexpr int LoopThreads = 4;
    constexpr int Calls = 500;
    Failures failures;
    std::atomic<int> finished = 0;

    // Call i: 0 saves a session, 1 reads back the session saved just before, 2 saves a sender key.
    auto expectLoaded = [&](int t, int i, const std::optional<QByteArray> &loaded) {
        if (loaded != sessionRecord(t, i - 1))
            failures.add(
                QStringLiteral("thread %1 call %2 read %3").arg(t).arg(i).arg(QString(loaded.value_or("<none>"))));
    };

    // Native callback threads: no event loop at all. They block in WaitForStore, or call the store
    // directly and find the task already complete when it returns.
    std::vector<std::thread> foreign;
    for (int t = 0; t < ForeignThreads; ++t) {
        foreign.emplace_back([&, t] {
            for (int i = 0; i < Calls; ++i) {
                try {
                    switch (i % 3) {
                    case 0: {
                        auto task = store->SaveSessionAsync(sessionAddress(t, i), sessionRecord(t, i));
                        if (!task.isReady())
                            failures.add(QStringLiteral("thread %1: a call waits for an event loop").arg(t));
                        WaitForStore([&] { return std::move(task); });
                        break;
                    }
                    case 1:
                        expectLoaded(t, i,
                                     WaitForStore([&] { return store->LoadSessionAsync(sessionAddress(t, i - 1)); }));
                        break;
                    default:
                        WaitForStore([&] {
                            return store->SaveSenderKeyAsync(senderAddress(i), distributionOf(t), senderRecord(t, i));
                        });
                    }
                } catch (const std::exception &e) {
                    failures.add(QString::fromUtf8(e.what()));
                }
            }
            ++finished;
        });
    }

    // Worker threads with event loops: they await the store, and every fourth call blocks in place
    // the way a native call made on such a thread waits in its store callback.
    std::vector<std::unique_ptr<LoopThread>> loops;
    for (int n = 0; n < LoopThreads; ++n) {
        const int t = ForeignThreads + n;
        loops.push_back(std::make_unique<LoopThread>());
        loops.back()->post([&, t] {
            [](SqliteMessageStore *s, int t, Failures *failures, std::atomic<int> *finished,
               std::function<void(int, int, const std::optional<QByteArray> &)> expect) -> QCoro::Task<void> {
                for (int i = 0; i < Calls; ++i) {
                    try {
                        const bool inPlace = i % 4 == 3;
                        switch (i % 3) {
                        case 0:
                            if (inPlace)
                                WaitForStore(
                                    [&] { return s->SaveSessionAsync(sessionAddress(t, i), sessionRecord(t, i)); });
                            else
                                co_await s->SaveSessionAsync(sessionAddress(t, i), sessionRecord(t, i));
                            break;
                        case 1:
                            if (inPlace)
                                expect(t, i,
                                       WaitForStore([&] { return s->LoadSessionAsync(sessionAddress(t, i - 1)); }));
                            else
                                expect(t, i, co_await s->LoadSessionAsync(sessionAddress(t, i - 1)));
                            break;
                        default:
                            co_await s->SaveSenderKeyAsync(senderAddress(i), distributionOf(t), senderRecord(t, i));
                        }
                    } catch (const std::exception &e) {
                        failures->add(QString::fromUtf8(e.what()));
                    }
                }
                ++*finished;
            }(store.get(), t, &failures, &finished, expectLoaded);
        });
    }

    const bool allDone = Corvanti::Testing::waitUntil([&] { return finished == ForeignThreads + LoopThreads; },
                                                      std::chrono::seconds(60));
    for (auto &thread : foreign)
        allDone ? thread.join() : thread.detach();
    ASSERT_TRUE(allDone) << "deadlock: " << finished << " of 8 callers finished";
    EXPECT_TRUE(failures.list().isEmpty()) << failures.list().join("\n").toStdString();
    loops.clear();

    // The last value each caller wrote is what the file holds, also after reopening it.
    sync(store->DisposeAsync());
    initialize(*store);
    int checked = 0;
    for (int t = 0; t < ForeignThreads + LoopThreads; ++t) {
        QMap<QString, QByteArray> sessions, senderKeys;
        for (int i = 0; i < Calls; ++i) {
            if (i % 3 == 0)
                sessions[sessionAddress(t, i)] = sessionRecord(t, i);
            else if (i % 3 == 2)
                senderKeys[senderAddress(i)] = senderRecord(t, i);
        }
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it, ++checked)
            EXPECT_EQ(sync(store->LoadSessionAsync(it.key())), it.value()) << it.key().toStdString();
        for (auto it = senderKeys.cbegin(); it != senderKeys.cend(); ++it, ++checked)
            EXPECT_EQ(sync(store->LoadSenderKeyAsync(it.key(), distributionOf(t))), it.value())
                << it.key().toStdString();
    }
    EXPECT_EQ(checked, 8 * (40 + 10));
}

TEST_F(StoreConcurrencyTest, BlockingWaitsNeedNoEventLoopAndCarryFailures)
{
    sync(store->SaveSessionAsync("peer.1", "one"));

    // On a thread whose event loop is running but blocked in a callback.
    LoopThread loop;
    std::atomic<bool> done = false;
    std::optional<QByteArray> loaded;
    loop.post([&] {
        loaded = WaitForStore([&] { return store->LoadSessionAsync("peer.1"); });
        done = true;
    });
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(loaded, QByteArray("one"));

    // On the UI thread itself, without returning to its loop.
    EXPECT_EQ(WaitForStore([&] { return store->LoadSessionAsync("peer.1"); }), QByteArray("one"));
    // A coroutine made of several store operations completes in place as a whole.
    auto twoSteps = [&]() -> QCoro::Task<std::optional<QByteArray>> {
        co_await store->SaveSessionAsync("peer.2", "two");
        co_return co_await store->LoadSessionAsync("peer.2");
    };
    EXPECT_EQ(WaitForStore(twoSteps), QByteArray("two"));

    // A failure reaches the blocked caller as the store raised it.
    SqliteMessageStore closed(temp.file(QStringLiteral("other")));
    QString error;
    std::thread([&] {
        error = errorOf([&] { WaitForStore([&] { return closed.LoadSessionAsync("peer.1"); }); });
    }).join();
    EXPECT_EQ(error, QStringLiteral("Message store not initialized"));
}
