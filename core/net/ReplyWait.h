#pragma once
// Awaits the next activity of a network reply: more body bytes or its end. It resumes the waiting
// coroutine from the event loop, never from inside the reply's own signal, so the waiter may drop
// the reply at once.

#include <QMetaObject>
#include <QNetworkReply>

#include <coroutine>
#include <memory>

namespace Corvanti::Core::Net {

struct ReplyActivity {
    QNetworkReply *reply;

    bool await_ready() const { return reply->bytesAvailable() > 0 || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        struct Links {
            QMetaObject::Connection data, end;
            bool fired = false;
        };
        auto links = std::make_shared<Links>();
        QNetworkReply *r = reply;
        auto fire = [r, waiter, links] {
            if (std::exchange(links->fired, true))
                return;
            QObject::disconnect(links->data);
            QObject::disconnect(links->end);
            // Queued on the reply: a deleted reply takes the resumption with it.
            QMetaObject::invokeMethod(r, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        };
        links->data = QObject::connect(r, &QIODevice::readyRead, r, fire);
        links->end = QObject::connect(r, &QNetworkReply::finished, r, fire);
    }
    void await_resume() const {}
};

} // namespace Corvanti::Core::Net
