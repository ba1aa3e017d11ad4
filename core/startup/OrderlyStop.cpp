#include "core/startup/OrderlyStop.h"

#include "common/Logging.h"
#include "common/Tasks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace Corvanti::Core {

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};

// Async-signal-safe: one byte naming the signal into the pipe, nothing else.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    if (g_pipe[1] >= 0)
        (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}


struct Registered {
    OrderlyStop::Rank rank;
    QString name;
    OrderlyStop::Step step;
};

struct Pending {
    int id;
    OrderlyStop::Rank rank;
    QString name;
};

struct State {
    std::map<int, Registered> steps;
    QList<Pending> pending;
    int nextId = 1;
    bool requested = false;
    std::function<void()> finish;
    // The stop while it waits for tracked work to end; resumed once per wait.
    std::coroutine_handle<> waiter;
};

State &state()
{
    static State s;
    return s;
}

// Read by the watchdog thread.
std::mutex g_waitingMutex;
std::string g_waiting;
std::atomic_bool g_requested{false};

void setWaiting(const QString &text)
{
    std::lock_guard lock(g_waitingMutex);
    g_waiting = text.toStdString();
}

void publishPending()
{
    QStringList names;
    for (const Pending &p : state().pending)
        names << p.name;
    setWaiting(names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(", ")));
}

// Suspends the stop until a piece of tracked work ends. Several pieces may end in one turn: the
// first takes the handle, so the stop is resumed once, from the event loop, never from inside the
// piece that ended.
struct UntilWorkEnds {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state().waiter = h; }
    void await_resume() const noexcept {}
};

void wakeStop()
{
    State &s = state();
    if (!s.waiter)
        return;
    const std::coroutine_handle<> h = std::exchange(s.waiter, {});
    QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

// Ends the process once the bound has passed, whatever the stop is doing then.
void startWatchdog()
{
    const auto bound = OrderlyStop::Bound();
    std::thread([bound] {
        std::this_thread::sleep_for(bound);
        std::string waiting;
        {
            std::lock_guard lock(g_waitingMutex);
            waiting = g_waiting;
        }
        // For the user of the console, as a sentence (the logger's lock may be held by the stuck stop).
        const std::string line = "The stop did not end within " + std::to_string(bound.count()) +
                                 " ms; it still waited for " + waiting + ".\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(1);
    }).detach();
}

bool anyPending(OrderlyStop::Rank rank)
{
    for (const Pending &p : state().pending)
        if (p.rank == rank)
            return true;
    return false;
}

QCoro::Task<void> runStop()
{
    State &s = state();
    for (OrderlyStop::Rank rank : {OrderlyStop::Rank::Clients, OrderlyStop::Rank::Windows,
                                   OrderlyStop::Rank::Profiles, OrderlyStop::Rank::Network}) {
        // Steps may add or remove steps as they run: each is taken out before it is called.
        QList<Registered> due;
        for (auto it = s.steps.begin(); it != s.steps.end();) {
            if (it->second.rank == rank) {
                due.append(std::move(it->second));
                it = s.steps.erase(it);
            } else {
                ++it;
            }
        }
        for (Registered &step : due) {
            try {
                OrderlyStop::Track(rank, step.name, step.step());
            } catch (const std::exception &e) {
                Log::tellUser(QStringLiteral("Stopping %1 failed: %2.").arg(step.name, QString::fromUtf8(e.what())));
            }
        }
        publishPending();
        while (anyPending(rank))
            co_await UntilWorkEnds{};
    }
    // Work tracked after its rank had passed (a page that went with its window) is awaited too.
    publishPending();
    while (!s.pending.isEmpty())
        co_await UntilWorkEnds{};
    setWaiting(QStringLiteral("the end of the UI loop and the engine's shut-down"));
    Log::info(QStringLiteral("stopped in order"));
    if (s.finish)
        s.finish();
    else
        QCoreApplication::exit(0);
}

QCoro::Task<void> tracked(int id, QString name, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::tellUser(QStringLiteral("Stopping %1 failed: %2.").arg(name, QString::fromUtf8(e.what())));
    } catch (...) {
        Log::tellUser(QStringLiteral("Stopping %1 failed.").arg(name));
    }
    State &s = state();
    s.pending.removeIf([id](const Pending &p) { return p.id == id; });
    if (g_requested)
        publishPending();
    wakeStop();
}

} // namespace

void OrderlyStop::InstallSignalHandlers()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        Log::warning(QStringLiteral("no pipe for the stop signals: they end the program at once"));
        return;
    }
    for (int signal : StopSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == &onSignal)
            continue;
        struct sigaction action {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void OrderlyStop::WatchSignals()
{
    InstallSignalHandlers();
    if (g_pipe[0] < 0)
        return;
    static QPointer<QSocketNotifier> watcher;
    if (watcher)
        return;
    watcher = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(watcher, &QSocketNotifier::activated, [] {
        char bytes[16];
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                Request(signalName(int(static_cast<unsigned char>(bytes[i]))));
    });
}

int OrderlyStop::AddStep(Rank rank, const QString &name, Step step)
{
    State &s = state();
    const int id = s.nextId++;
    s.steps.emplace(id, Registered{rank, name, std::move(step)});
    return id;
}

void OrderlyStop::RemoveStep(int id)
{
    state().steps.erase(id);
}

void OrderlyStop::Track(Rank rank, const QString &name, QCoro::Task<void> task)
{
    State &s = state();
    const int id = s.nextId++;
    s.pending.append({id, rank, name});
    fireAndForget(tracked(id, name, std::move(task)), name);
}

void OrderlyStop::Request(const QString &reason)
{
    State &s = state();
    if (s.requested) {
        Log::info(QStringLiteral("%1 while the stop runs: the stop goes on").arg(reason));
        return;
    }
    s.requested = true;
    g_requested = true;
    Log::info(QStringLiteral("stopping (%1)").arg(reason));
    setWaiting(QStringLiteral("the start of the stop"));
    startWatchdog();
    QTimer::singleShot(0, QCoreApplication::instance(), [] { fireAndForget(runStop(), QStringLiteral("stop")); });
}

bool OrderlyStop::Requested()
{
    return state().requested;
}

void OrderlyStop::SetFinish(std::function<void()> finish)
{
    state().finish = std::move(finish);
}

std::chrono::milliseconds OrderlyStop::Bound()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("CORVANTI_STOP_BOUND_MS", &ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 10000);
}

QString OrderlyStop::WaitingFor()
{
    std::lock_guard lock(g_waitingMutex);
    return QString::fromStdString(g_waiting);
}

} // namespace Corvanti::Core

