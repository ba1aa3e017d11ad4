#pragma once
// Unbounded channel: many writers on any thread, one reader that awaits on its own thread.

#include "common/Tasks.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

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

    // As read(), but a stop request (also one made before) ends the wait with OperationCanceled.
    // One reader at a time.
    QCoro::Task<std::optional<T>> readAsync(std::stop_token token) { return readCancellably(this, std::move(token)); }

private:
    // The state of one cancellable read; a named local of the reading coroutine, so it never moves.
    class CancellableRead {
    public:
        // What co_await sees: copies of it are harmless.
        struct Awaiter {
            CancellableRead *read;
            bool await_ready() { return read->await_ready(); }
            bool await_suspend(std::coroutine_handle<> h) { return read->await_suspend(h); }
            std::optional<T> await_resume() { return read->await_resume(); }
        };

        CancellableRead(Channel *channel, std::stop_token token) : m_channel(channel), m_token(std::move(token)) {}
        CancellableRead(const CancellableRead &) = delete;
        CancellableRead &operator=(const CancellableRead &) = delete;

        bool await_ready()
        {
            if (m_token.stop_requested()) {
                m_cancelled = true;
                return true;
            }
            std::lock_guard lock(m_channel->m_mutex);
            return !m_channel->m_items.empty() || m_channel->m_closed;
        }
        bool await_suspend(std::coroutine_handle<> h)
        {
            {
                std::lock_guard lock(m_channel->m_mutex);
                if (!m_channel->m_items.empty() || m_channel->m_closed)
                    return false;
                if (!m_channel->m_context)
                    m_channel->m_context = new QObject();
                if (m_channel->m_context->thread() != QThread::currentThread())
                    m_channel->m_context->moveToThread(QThread::currentThread());
                m_channel->m_waiter = h;
                m_handle = h;
            }
            // Runs at once when the stop came in between; the resumption is queued either way.
            if (m_token.stop_possible())
                m_onStop.emplace(m_token, OnStop{this});
            return true;
        }
        std::optional<T> await_resume()
        {
            m_onStop.reset();
            if (m_cancelled)
                throw OperationCanceled();
            return m_channel->tryRead();
        }

    private:
        struct OnStop {
            CancellableRead *read;
            void operator()() const noexcept { read->cancel(); }
        };

        void cancel() noexcept
        {
            QObject *context = nullptr;
            {
                std::lock_guard lock(m_channel->m_mutex);
                // A writer or close that came first has already taken the waiter and resumes it.
                if (m_channel->m_waiter != m_handle)
                    return;
                m_channel->m_waiter = {};
                m_cancelled = true;
                context = m_channel->m_context;
            }
            resume(m_handle, context);
        }

        Channel *m_channel;
        std::stop_token m_token;
        std::coroutine_handle<> m_handle;
        bool m_cancelled = false;
        std::optional<std::stop_callback<OnStop>> m_onStop;
    };

    static QCoro::Task<std::optional<T>> readCancellably(Channel *channel, std::stop_token token)
    {
        CancellableRead read(channel, std::move(token));
        std::optional<T> item = co_await typename CancellableRead::Awaiter{&read};
        co_return item;
    }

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
