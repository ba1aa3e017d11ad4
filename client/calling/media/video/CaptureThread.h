#pragma once
// The background thread of one capture object. Stopping waits a bounded time for the thread to
// end; a thread still blocked in its source after that finishes on its own later, so everything it
// touches is held by the state it shares with its owner, never by the owner itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Quelvan::Core::Util {

class CaptureThread {
public:
    // What the body sees of its thread: whether it should stop, and a pause that a stop cuts short.
    class Control {
    public:
        bool StopRequested() const;
        // False when the stop came during the pause (or before it).
        bool Pause(std::chrono::milliseconds duration) const;

    private:
        friend class CaptureThread;
        struct Shared {
            std::mutex Mutex;
            std::condition_variable Changed;
            bool Stop = false;
            bool Done = false;
        };
        explicit Control(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
    };

    CaptureThread(const char *name, std::function<void(const Control &)> body);
    ~CaptureThread();
    CaptureThread(const CaptureThread &) = delete;
    CaptureThread &operator=(const CaptureThread &) = delete;

    // Asks the body to stop and waits at most `wait` for it; later calls do nothing.
    void Stop(std::chrono::milliseconds wait);

private:
    std::shared_ptr<Control::Shared> m_shared;
    std::thread m_thread;
};

} // namespace Quelvan::Core::Util
