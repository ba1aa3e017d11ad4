#include "client/librovozi/managed/AddressLock.h"

#include <QCoreApplication>
#include <QThread>

namespace Quelvan::LibRovozi::Managed {

namespace {

// Whether a resumption posted to this thread's dispatcher will be delivered: the main thread (once
// its loop runs) and threads inside a loop; a pool thread has a dispatcher it never runs.
bool threadRunsEvents()
{
    if (!QAbstractEventDispatcher::instance())
        return false;
    QThread *current = QThread::currentThread();
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == current)
        return true;
    return current->loopLevel() > 0;
}

} // namespace

bool AddressLock::tryAcquire(const QString &address)
{
    std::lock_guard guard(m_mutex);
    return m_taken.try_emplace(address).second;
}

bool AddressLock::Awaiter::await_suspend(std::coroutine_handle<> awaiting)
{
    std::unique_lock guard(m_owner->m_mutex);
    auto [it, fresh] = m_owner->m_taken.try_emplace(m_address);
    if (fresh)
        return false;
    if (threadRunsEvents()) {
        it->second.waiters.push_back(Waiter{awaiting, QAbstractEventDispatcher::instance(), nullptr});
        return true;
    }
    // Blocks right here until the turn is handed over, so the semaphore can live on this stack.
    std::binary_semaphore handedOver(0);
    it->second.waiters.push_back(Waiter{{}, {}, &handedOver});
    guard.unlock();
    handedOver.acquire();
    return false;
}

void AddressLock::release(const QString &address)
{
    for (;;) {
        Waiter next;
        {
            std::lock_guard guard(m_mutex);
            auto it = m_taken.find(address);
            if (it == m_taken.end())
                return;
            if (it->second.waiters.empty()) {
                m_taken.erase(it);
                return;
            }
            next = it->second.waiters.front();
            it->second.waiters.pop_front();
        }
        // The turn passes to `next` as it stands: the address stays taken.
        if (next.blocked) {
            next.blocked->release();
            return;
        }
        if (next.home) {
            const std::coroutine_handle<> handle = next.handle;
            QMetaObject::invokeMethod(
                next.home.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            return;
        }
        // The waiter's thread is gone and cannot take its turn: the next one gets it.
    }
}

} // namespace Quelvan::LibRovozi::Managed
