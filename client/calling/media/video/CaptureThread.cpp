/*
 * Runs a function on a background thread and ends it through two flags under one mutex. Stop sets
 * the first flag and wakes a pausing body; the thread sets the second as its last step, which
 * wakes Stop in turn. One condition variable serves both directions, so each wait rechecks its own
 * flag.
 */
#include "client/calling/media/video/CaptureThread.h"

#include "client/calling/media/MediaThreads.h"
#include "common/Logging.h"

#include <pthread.h>

namespace Quelvan::Core::Util {

bool CaptureThread::Control::StopRequested() const
{
    std::lock_guard lock(m_shared->Mutex);
    return m_shared->Stop;
}

bool CaptureThread::Control::Pause(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_shared->Mutex);
    return !m_shared->Changed.wait_for(lock, duration, [this] { return m_shared->Stop; });
}

CaptureThread::CaptureThread(const char *name, std::function<void(const Control &)> body)
    : m_shared(std::make_shared<Control::Shared>())
{
    // The lambda copies the shared state rather than this, and keeps just the pointer to the name,
    // so that string must outlive the thread, as a literal does.
    m_thread = std::thread([shared = m_shared, name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name);
        try {
            body(Control(shared));
        } catch (const std::exception &e) {
            Corvanti::Log::warning(
                QStringLiteral("capture thread %1 ended: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
        }
        std::lock_guard lock(shared->Mutex);
        shared->Done = true;
        shared->Changed.notify_all();
    });
}

CaptureThread::~CaptureThread()
{
    Stop(std::chrono::milliseconds(1000));
}

void CaptureThread::Stop(std::chrono::milliseconds wait)
{
    if (!m_thread.joinable())
        return;
    bool done = false;
    {
        std::unique_lock lock(m_shared->Mutex);
        m_shared->Stop = true;
        m_shared->Changed.notify_all();
        done = m_shared->Changed.wait_for(lock, wait, [this] { return m_shared->Done; });
    }
    // Done is set as the thread's last step, so this join returns almost at once.
    if (done)
        m_thread.join();
    else
        // Still in its source: it ends after the next picture, on its own, and is joined at exit.
        MediaThreads::Adopt(std::move(m_thread), [shared = m_shared] {
            std::lock_guard lock(shared->Mutex);
            return shared->Done;
        });
}

} // namespace Quelvan::Core::Util
