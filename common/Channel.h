#pragma once
// Unbounded channel: many writers on any thread, one reader that awaits on its own thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace Corvanti {

template <typename T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    ~Channel() { delete m_context; }

    // Returns false once the channel is closed; the item is then dropped.
    bool write(T item)
    {
        std::coroutine_handle<> wake;
        QObject *context = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
            m_items.push_back(std::move(item));
            wake = std::exchange(m_waiter, {});
            context = m_context;
        }
        resume(wake, context);
        return true;
    }

    // After close, the reader drains what is queued and then reads nullopt.
    void close()
    {
        std::coroutine_handle<> wake;
        QObject *context = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            wake = std::exchange(m_waiter, {});
            context = m_context;
        }
        resume(wake, context);
    }

    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    std::optional<T> tryRead()
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    struct ReadAwaiter {
        Channel *channel;
        bool await_ready()
        {
            std::lock_guard lock(channel->m_mutex);
            return !channel->m_items.empty() || channel->m_closed;
        }
        bool await_suspend(std::coroutine_handle<> h)
        {
            std::lock_guard lock(channel->m_mutex);
            if (!channel->m_items.empty() || channel->m_closed)
                return false;
            if (!channel->m_context)
                channel->m_context = new QObject();
            // The reader resumes on the thread it awaited on.
            if (channel->m_context->thread() != QThread::currentThread())
                channel->m_context->moveToThread(QThread::currentThread());
            channel->m_waiter = h;
            return true;
        }
        std::optional<T> await_resume() { return channel->tryRead(); }
    };

    // co_await channel.read(): the next item, or nullopt when closed and drained. One reader at a time.
    ReadAwaiter read() { return ReadAwaiter{this}; }

private:
    static void resume(std::coroutine_handle<> h, QObject *context)
    {
        if (!h)
            return;
        QMetaObject::invokeMethod(
            context, [h] { h.resume(); }, Qt::QueuedConnection);
    }

    mutable std::mutex m_mutex;
    std::deque<T> m_items;
    std::coroutine_handle<> m_waiter;
    QObject *m_context = nullptr;
    bool m_closed = false;
};

} // namespace Corvanti
