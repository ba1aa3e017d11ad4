#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <semaphore>

namespace Corvanti {

// A suspended coroutine and how to wake it on its own thread: posted to that thread's event loop,
// or released when the thread waits in place.
struct CoroutineResumer {
    std::coroutine_handle<> handle;
    QPointer<QAbstractEventDispatcher> home; // posted to when the thread runs an event loop
    std::binary_semaphore *wake = nullptr;   // released when the thread waits in place

    void Resume() const
    {
        if (wake) {
            wake->release();
            return;
        }
        if (home)
            QMetaObject::invokeMethod(
                home.data(), [h = handle] { h.resume(); }, Qt::QueuedConnection);
    }
};

} // namespace Corvanti
