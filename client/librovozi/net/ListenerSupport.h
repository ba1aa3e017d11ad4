#pragma once
// What the chat and provisioning listeners share: events raised on librovozi's threads, and the
// context values through which the library's callbacks find their listener again.

#include "common/ListenerEvent.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quelvan::Net::Ffi {

using Corvanti::ListenerEvent;

// Each context value keeps its listener alive until it is released (when the library destroys the
// listener); a value that was released, or never handed out, resolves to nothing.
template <typename Listener>
class ListenerContexts {
public:
    static void *Add(std::shared_ptr<Listener> listener)
    {
        std::lock_guard lock(s_mutex);
        const quintptr key = s_next++;
        s_listeners.emplace(key, std::move(listener));
        return reinterpret_cast<void *>(key);
    }

    static std::shared_ptr<Listener> Resolve(void *ctx)
    {
        if (!ctx)
            return nullptr;
        std::lock_guard lock(s_mutex);
        const auto it = s_listeners.find(reinterpret_cast<quintptr>(ctx));
        return it == s_listeners.end() ? nullptr : it->second;
    }

    static void Release(void *ctx)
    {
        std::shared_ptr<Listener> released;
        {
            std::lock_guard lock(s_mutex);
            const auto it = s_listeners.find(reinterpret_cast<quintptr>(ctx));
            if (it == s_listeners.end())
                return;
            released = std::move(it->second);
            s_listeners.erase(it);
        }
        // The listener may go away here, outside the lock.
    }

private:
    static inline std::mutex s_mutex;
    static inline quintptr s_next = 1;
    static inline std::unordered_map<quintptr, std::shared_ptr<Listener>> s_listeners;
};

} // namespace Quelvan::Net::Ffi
