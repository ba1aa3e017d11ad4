#pragma once
// The work one client instance runs without awaiting it. Every such task is started here with the
// group's token; Stop asks them all to end, and StopAndWaitAsync resumes once the last has ended,
// so nothing the instance started outlives the stores and clients it uses.
//
// Lives on the instance's thread: StopAndWaitAsync is awaited there; tasks may be started and
// counted from any thread.

#include <QCoro/QCoroTask>
#include <QString>

#include <coroutine>
#include <memory>
#include <stop_token>

namespace Quelvan::Client {

class TaskGroup {
    struct Shared;

public:
    TaskGroup();
    ~TaskGroup();
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    // Stopped once the group stops.
    std::stop_token Token() const { return m_stop.get_token(); }
    bool Stopping() const { return m_stop.stop_requested(); }
    int Running() const;

    // Runs the task to its end; what it throws is logged as "<what>: <message>". After the group
    // has stopped the task is still awaited (it sees a stopped token).
    void Start(QCoro::Task<void> task, QString what);
    void Stop() { m_stop.request_stop(); }
    QCoro::Task<void> StopAndWaitAsync();

    // Counts as one running task while it lives: work awaited by someone else (a command) that
    // StopAndWaitAsync must still wait for.
    class Tracked {
    public:
        explicit Tracked(TaskGroup &group);
        ~Tracked();
        Tracked(const Tracked &) = delete;
        Tracked &operator=(const Tracked &) = delete;

    private:
        std::shared_ptr<Shared> m_shared;
    };

private:
    static QCoro::Task<void> run(std::shared_ptr<Shared> shared, QCoro::Task<void> task, QString what);

    std::stop_source m_stop;
    std::shared_ptr<Shared> m_shared;
};

// A stop source that also stops when either of two tokens stops; it must outlive its token's users.
class LinkedStop {
public:
    LinkedStop(std::stop_token a, std::stop_token b);
    LinkedStop(const LinkedStop &) = delete;
    LinkedStop &operator=(const LinkedStop &) = delete;

    std::stop_token Token() const { return m_source.get_token(); }
    void Stop() { m_source.request_stop(); }

private:
    struct Forward {
        std::stop_source source;
        void operator()() const noexcept { std::stop_source(source).request_stop(); }
    };
    std::stop_source m_source;
    std::stop_callback<Forward> m_a;
    std::stop_callback<Forward> m_b;
};

} // namespace Quelvan::Client
