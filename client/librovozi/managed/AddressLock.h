#pragma once
// One turn at a time per session address, for coroutines on any thread. A waiter resumes on its own
// thread: from its event loop, or (a thread without a running loop, such as a native callback thread)
// by blocking in place until its turn comes. Turns are handed out in arrival order.

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore>

namespace Quelvan::LibRovozi::Managed {

class AddressLock {
public:
    // Ends the turn when it goes.
    class Turn {
    public:
        Turn(AddressLock *owner, QString address) : m_owner(owner), m_address(std::move(address)) {}
        Turn(Turn &&other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_address(std::move(other.m_address))
        {}
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_owner)
                m_owner->release(m_address);
        }

    private:
        AddressLock *m_owner;
        QString m_address;
    };

    class Awaiter {
    public:
        Awaiter(AddressLock *owner, QString address) : m_owner(owner), m_address(std::move(address)) {}
        bool await_ready() { return m_owner->tryAcquire(m_address); }
        bool await_suspend(std::coroutine_handle<> awaiting);
        Turn await_resume() { return Turn(m_owner, m_address); }

    private:
        AddressLock *m_owner;
        QString m_address;
    };

    AddressLock() = default;
    AddressLock(const AddressLock &) = delete;
    AddressLock &operator=(const AddressLock &) = delete;

    // co_await Acquire(address) gives the Turn.
    Awaiter Acquire(QString address) { return Awaiter(this, std::move(address)); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QAbstractEventDispatcher> home;
        std::binary_semaphore *blocked = nullptr;
    };
    struct Entry {
        std::deque<Waiter> waiters;
    };

    bool tryAcquire(const QString &address);
    void release(const QString &address);

    std::mutex m_mutex;
    // An address is taken while it has an entry.
    std::map<QString, Entry> m_taken;
};

} // namespace Quelvan::LibRovozi::Managed
