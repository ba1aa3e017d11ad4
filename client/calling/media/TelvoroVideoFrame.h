#pragma once
// One uncompressed picture on its way from a capture source to the engines, and the event the
// capture threads raise with it.

#include <QByteArray>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Quelvan::Core::Util {

struct TelvoroVideoFrame {
    // 4 bytes a pixel, B, G, R, then A (or a byte without meaning), rows Stride bytes apart.
    QByteArray Bgra;
    qint32 Width = 0;
    qint32 Height = 0;
    // Negative for a bottom-up picture (the first row in Bgra is the bottom one). Consumers use the
    // larger of |Stride| and Width * 4 as the row pitch.
    qint32 Stride = 0;

    bool operator==(const TelvoroVideoFrame &) const = default;
};

// Handlers may be added and removed from any thread; Raise calls them on the raising thread (the
// capture thread), outside the lock, so they must be thread-safe and quick.
class TelvoroFrameEvent {
public:
    using Handler = std::function<void(const TelvoroVideoFrame &)>;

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

    void Raise(const TelvoroVideoFrame &frame) const
    {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &entry : m_handlers)
                handlers.push_back(entry.second);
        }
        for (const Handler &handler : handlers)
            handler(frame);
    }

private:
    mutable std::mutex m_mutex;
    int m_next = 1;
    std::vector<std::pair<int, Handler>> m_handlers;
};

} // namespace Quelvan::Core::Util
