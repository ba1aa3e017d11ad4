#include "client/client/lifecycle/TaskGroup.h"

#include "common/Channel.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <atomic>

namespace Quelvan::Client {

struct TaskGroup::Shared {
    std::atomic<int> running{0};
    // Written each time the last running task ends.
    Corvanti::Channel<bool> idle;
};

TaskGroup::TaskGroup() : m_shared(std::make_shared<Shared>()) {}

TaskGroup::~TaskGroup()
{
    m_stop.request_stop();
}

int TaskGroup::Running() const
{
    return m_shared->running;
}

void TaskGroup::Start(QCoro::Task<void> task, QString what)
{
    ++m_shared->running;
    Corvanti::fireAndForget(run(m_shared, std::move(task), std::move(what)), QStringLiteral("task group"));
}

QCoro::Task<void> TaskGroup::run(std::shared_ptr<Shared> shared, QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const Corvanti::OperationCanceled &) {
    } catch (const std::exception &e) {
        Corvanti::Log::warning(QStringLiteral("%1: %2").arg(what, Corvanti::describeException(e)));
    }
    if (--shared->running == 0)
        shared->idle.write(true);
}

QCoro::Task<void> TaskGroup::StopAndWaitAsync()
{
    m_stop.request_stop();
    const std::shared_ptr<Shared> shared = m_shared;
    while (shared->running > 0)
        co_await shared->idle.read();
    // Marks left by earlier idle moments are of no use any more.
    while (shared->idle.tryRead()) {
    }
}

TaskGroup::Tracked::Tracked(TaskGroup &group) : m_shared(group.m_shared)
{
    ++m_shared->running;
}

TaskGroup::Tracked::~Tracked()
{
    if (--m_shared->running == 0)
        m_shared->idle.write(true);
}

LinkedStop::LinkedStop(std::stop_token a, std::stop_token b)
    : m_a(std::move(a), Forward{m_source}), m_b(std::move(b), Forward{m_source})
{}

} // namespace Quelvan::Client
