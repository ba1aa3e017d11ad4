#include "common/Tasks.h"

#include "common/Logging.h"

#include <QTimer>

#include <memory>

namespace Corvanti {

QCoro::Task<void> delayAsync(std::chrono::milliseconds delay, std::stop_token token)
{
    throwIfStopRequested(token);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may end up to 5 % early; a pause the caller asked for is waited out whole.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(delay);
    QTimer *raw = timer.get();
    std::stop_callback onStop(token, [raw] {
        // Restarting with no interval fires the timeout at once on the timer's own thread.
        QMetaObject::invokeMethod(
            raw,
            [raw] {
                if (raw->isActive())
                    raw->start(0);
            },
            Qt::QueuedConnection);
    });
    raw->start();
    co_await qCoro(raw).waitForTimeout();
    throwIfStopRequested(token);
}

void fireAndForget(QCoro::Task<void> task, QString what)
{
    [](QCoro::Task<void> t, QString w) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await std::move(t);
            co_return;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("an unknown failure");
        }
        Log::warning(w.isEmpty() ? failure : QStringLiteral("%1: %2").arg(w, failure));
    }(std::move(task), std::move(what));
}

} // namespace Corvanti
