#pragma once
// An event raised on a worker thread of its own (a library's runtime thread, a capture thread).

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Corvanti {

// Handlers may be added and removed from any thread; Raise calls them on the raising thread, outside
// the event's lock, so they must be thread-safe and quick.
template <typename... Args>
class ListenerEvent {
public:
    using Handler = std::function<void(const Args &...)>;

    int Add(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        const int id = m_next++;
        m_handlers.emplace_back(id, std::move(handler));
        return id;
    }

    void Remove(int id)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_handlers, [id](const auto &entry) { return entry.first == id; });
    }

    // An event without handlers does nothing.
    void Raise(const Args &...args) const
    {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &entry : m_handlers)
                handlers.push_back(entry.second);
        }
        for (const Handler &handler : handlers)
            handler(args...);
    }

private:
    mutable std::mutex m_mutex;
    int m_next = 1;
    std::vector<std::pair<int, Handler>> m_handlers;
};

} // namespace Corvanti
