#pragma once
// The program's one way out: the tray's exit, the sign-in window's close, SIGTERM, SIGINT and SIGHUP
// all start the same stop, once. The parts that hold something (client instances, windows with their
// web profiles, the relay) register a step of their rank; the stop runs the ranks in order (the steps
// of one rank together), then ends the UI loop with code 0. A stop still running after the bound
// ends the process with a log line naming what it waited for.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace Corvanti::Core {

class OrderlyStop {
public:
    // The order of the stop.
    enum class Rank {
        Clients = 0,  // client instances: pending work written, task groups awaited
        Windows = 1,  // every window, with its pages and their web profiles
        Profiles = 2, // the engine writes what the profiles held
        Network = 3,  // the relay
    };

    // SIGTERM, SIGINT and SIGHUP start the stop from now on (the handler only writes to a pipe).
    // First thing in main, and again once the engine has started (Chromium resets them at its
    // start); later calls only put back handlers someone replaced.
    static void InstallSignalHandlers();
    // Hands the signals that came and that come to the calling thread's event loop (the UI thread,
    // once the application object exists).
    static void WatchSignals();

    using Step = std::function<QCoro::Task<void>()>;
    // A step the stop runs; the returned id removes it (UI thread).
    static int AddStep(Rank rank, const QString &name, Step step);
    static void RemoveStep(int id);
    // Work already under way that the stop awaits with the steps of its rank (UI thread).
    static void Track(Rank rank, const QString &name, QCoro::Task<void> task);

    // Starts the stop on the UI thread's loop, once: later requests are logged and change nothing.
    static void Request(const QString &reason);
    static bool Requested();
    // Runs once every step has run (the UI loop's exit with code 0 unless replaced).
    static void SetFinish(std::function<void()> finish);

    // 10 s, or CORVANTI_STOP_BOUND_MS.
    static std::chrono::milliseconds Bound();
    // What the stop waits for now, comma separated (for its log line).
    static QString WaitingFor();
};

} // namespace Corvanti::Core
