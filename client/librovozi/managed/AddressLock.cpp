#include "client/librovozi/managed/AddressLock.h"

#include "common/SerialWorker.h"

#include <QAbstractEventDispatcher>

namespace Quelvan::LibRovozi::Managed {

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
    if (Corvanti::WorkerDetail::ResumesFromEventLoop()) {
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
