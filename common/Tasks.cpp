#include "common/Tasks.h"

#include <QTimer>

#include <memory>

namespace Corvanti {

QCoro::Task<void> delayAsync(std::chrono::milliseconds delay, std::stop_token token)
{
    throwIfStopRequested(token);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(delay);
    QTimer *raw = timer.get();
    std::stop_callback onStop(token, [raw] {
        // Restarting with no interval fires the timeout at once on the timer's own thread.
        QMetaObject::invokeMethod(raw, [raw] {
            if (raw->isActive())
                raw->start(0);
        }, Qt::QueuedConnection);
    });
    raw->start();
    co_await qCoro(raw).waitForTimeout();
    throwIfStopRequested(token);
}

} // namespace Corvanti
