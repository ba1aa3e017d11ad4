#include "common/SerialWorker.h"

#include <QCoreApplication>
#include <QThread>

namespace Corvanti::WorkerDetail {

namespace {
thread_local int t_waitInPlace = 0;
thread_local const QThreadPool *t_runningPool = nullptr;
} // namespace

bool WaitingInPlace()
{
    return t_waitInPlace > 0;
}
void EnterWaitInPlace()
{
    ++t_waitInPlace;
}
void LeaveWaitInPlace()
{
    --t_waitInPlace;
}

const QThreadPool *RunningPool()
{
    return t_runningPool;
}
void SetRunningPool(const QThreadPool *pool)
{
    t_runningPool = pool;
}

bool ThreadRunsEvents()
{
    // A foreign thread has no dispatcher; a pool thread has one but never runs it. The main thread
    // counts even before its loop starts: whatever it awaits is delivered once the loop runs.
    if (!QAbstractEventDispatcher::instance())
        return false;
    QThread *current = QThread::currentThread();
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == current)
        return true;
    return current->loopLevel() > 0;
}

} // namespace Corvanti::WorkerDetail
