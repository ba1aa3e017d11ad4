// The program's stop as a signal starts it: in a process of its own (this binary again, one test
// run alone), since the handlers and the stop belong to the whole process.
#include "common/Tasks.h"
#include "core/startup/OrderlyStop.h"

#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

using Corvanti::Core::OrderlyStop;
using Corvanti::Testing::waitUntil;
using Rank = OrderlyStop::Rank;
using namespace std::chrono_literals;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await Corvanti::NextTimeout(&timer);
}

QCoro::Task<void> note(QStringList *order, QString before, int ms, QString after)
{
    if (!before.isEmpty())
        *order << before;
    if (ms > 0)
        co_await pause(ms);
    *order << after;
}

// A part that never ends: a timer nobody starts.
QCoro::Task<void> never()
{
    QTimer idle;
    co_await Corvanti::NextTimeout(&idle);
}

// Ends when the timer fires, with a line in the order.
QCoro::Task<void> endsWith(QTimer *timer, QStringList *order, QString line)
{
    co_await Corvanti::NextTimeout(timer);
    *order << line;
}

} // namespace

// The child: steps of every rank, one slow client, work under way, then the loop until the stop ends it.
TEST(OrderlyStopChild, DISABLED_Run)
{
    OrderlyStop::InstallSignalHandlers();
    OrderlyStop::WatchSignals();
    QStringList order;
    OrderlyStop::AddStep(Rank::Network, QStringLiteral("the relay"),
                         [&order] { return note(&order, {}, 0, QStringLiteral("relay")); });
    OrderlyStop::AddStep(Rank::Windows, QStringLiteral("the windows"),
                         [&order] { return note(&order, {}, 0, QStringLiteral("windows")); });
    OrderlyStop::AddStep(Rank::Clients, QStringLiteral("client one"), [&order] {
        return note(&order, QStringLiteral("client one starts"), 400, QStringLiteral("client one done"));
    });
    OrderlyStop::AddStep(Rank::Profiles, QStringLiteral("the web profiles"),
                         [&order] { return note(&order, {}, 0, QStringLiteral("profiles")); });
    const int removed = OrderlyStop::AddStep(Rank::Clients, QStringLiteral("a page that went"),
                                             [&order] { return note(&order, {}, 0, QStringLiteral("gone page")); });
    OrderlyStop::RemoveStep(removed);
    if (qgetenv("CORVANTI_CHILD_HANG") == "1")
        OrderlyStop::AddStep(Rank::Clients, QStringLiteral("a page that never unloads"), [] { return never(); });
    // A client disposing on its own (its window closed) before the stop began.
    OrderlyStop::Track(Rank::Clients, QStringLiteral("client two"),
                       note(&order, {}, 700, QStringLiteral("client two done")));
    QEventLoop loop;
    OrderlyStop::SetFinish([&] {
        order << QStringLiteral("finish");
        loop.quit();
    });
    say(QStringLiteral("ready"));
    loop.exec();
    say(QStringLiteral("order: ") + order.join(QStringLiteral(", ")));
}

// The child: three clients whose disposals all end on one timer, in one turn of the loop.
TEST(OrderlyStopChild, DISABLED_Together)
{
    OrderlyStop::InstallSignalHandlers();
    OrderlyStop::WatchSignals();
    QStringList order;
    QTimer together;
    together.setSingleShot(true);
    for (int i = 1; i <= 3; ++i)
        OrderlyStop::AddStep(Rank::Clients, QStringLiteral("client %1").arg(i), [&order, &together, i] {
            if (!together.isActive())
                together.start(200);
            return endsWith(&together, &order, QStringLiteral("client %1").arg(i));
        });
    OrderlyStop::AddStep(Rank::Windows, QStringLiteral("the windows"),
                         [&order] { return note(&order, {}, 0, QStringLiteral("windows")); });
    QEventLoop loop;
    OrderlyStop::SetFinish([&] {
        order << QStringLiteral("finish");
        loop.quit();
    });
    say(QStringLiteral("ready"));
    loop.exec();
    say(QStringLiteral("order: ") + order.join(QStringLiteral(", ")));
}

namespace {

struct Child {
    explicit Child(bool hang, int boundMs = 0, const char *child = "Run")
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANTI_CHILD_HANG"), hang ? QStringLiteral("1") : QStringLiteral("0"));
        // The stop's lines read below are debug lines.
        env.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
        if (boundMs > 0)
            env.insert(QStringLiteral("CORVANTI_STOP_BOUND_MS"), QString::number(boundMs));
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=OrderlyStopChild.DISABLED_") + QLatin1String(child),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool ready() { return waitUntil([&] { return out.contains("ready\n"); }, 30s); }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    bool ended(std::chrono::milliseconds within)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, within);
    }
    QProcess process;
    QByteArray out;
    QByteArray err;
};

} // namespace

class OrderlyStopBySignal : public ::testing::TestWithParam<int> {};

TEST_P(OrderlyStopBySignal, RunsEveryStepOnceRankByRankAndASecondSignalDoesNotCutItShort)
{
    Child child(false);
    ASSERT_TRUE(child.ready()) << child.err.constData();
    child.signal(GetParam());
    // While the slow client is still disposing.
    ASSERT_TRUE(waitUntil([&] { return child.out.contains("stopping ("); }, 10s)) << child.out.constData();
    // One at a time: a signal sent while the same one is still pending is merged into it.
    child.signal(GetParam());
    ASSERT_TRUE(waitUntil([&] { return child.out.contains("the stop goes on"); }, 10s)) << child.out.constData();
    child.signal(SIGTERM);
    ASSERT_TRUE(child.ended(20s));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.err.constData();
    EXPECT_EQ(child.process.exitCode(), 0) << child.err.constData();
    // The clients first (the one disposing on its own awaited with them), each later rank after.
    QString order;
    for (const QString &line : QString::fromUtf8(child.out).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("order: ")))
            order = line.mid(7);
    QStringList steps = order.split(QStringLiteral(", "));
    ASSERT_EQ(steps.size(), 7) << order.toStdString();
    EXPECT_EQ(steps.first(), QStringLiteral("client one starts"));
    std::sort(steps.begin() + 1, steps.begin() + 3);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("client one starts"), QStringLiteral("client one done"),
                                  QStringLiteral("client two done"), QStringLiteral("windows"), QStringLiteral("profiles"),
                                  QStringLiteral("relay"), QStringLiteral("finish")}))
        << order.toStdString();
    EXPECT_EQ(child.out.count("stopping ("), 1) << child.out.constData();
    EXPECT_EQ(child.out.count("while the stop runs: the stop goes on"), 2) << child.out.constData();
}

INSTANTIATE_TEST_SUITE_P(EachStopSignal, OrderlyStopBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

// Work of one rank that ends all at once wakes the stop once: it goes on to the next rank and
// finishes, exactly once.
TEST(OrderlyStop, ClientsThatEndInOneTurnWakeTheStopOnce)
{
    Child child(false, 0, "Together");
    ASSERT_TRUE(child.ready()) << child.err.constData();
    child.signal(SIGTERM);
    ASSERT_TRUE(child.ended(20s)) << child.out.constData();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << child.err.constData();
    EXPECT_EQ(child.process.exitCode(), 0) << child.err.constData();
    QString order;
    for (const QString &line : QString::fromUtf8(child.out).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("order: ")))
            order = line.mid(7);
    EXPECT_EQ(order, QStringLiteral("client 1, client 2, client 3, windows, finish")) << child.out.constData();
    EXPECT_EQ(child.out.count("stopped in order"), 1) << child.out.constData();
}

TEST(OrderlyStop, AStopThatHangsEndsTheProcessAtTheBoundNamingWhatItWaitedFor)
{
    Child child(true, 1500);
    ASSERT_TRUE(child.ready()) << child.err.constData();
    QElapsedTimer clock;
    clock.start();
    child.signal(SIGTERM);
    ASSERT_TRUE(child.ended(10s));
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 4000);
    EXPECT_EQ(child.process.exitCode(), 1);
    EXPECT_TRUE(child.err.contains("The stop did not end within 1500 ms; it still waited for a page that never unloads.\n"))
        << child.err.constData();
    // The rest of the stop never ran.
    EXPECT_FALSE(child.out.contains("order:")) << child.out.constData();
}
