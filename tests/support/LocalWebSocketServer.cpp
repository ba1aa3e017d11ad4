#include "tests/support/LocalWebSocketServer.h"
#include "tests/support/TaskWait.h"

#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>

namespace Corvanti::Testing {

struct LocalWebSocketServer::Impl : QObject {
    LocalWebSocketServer *owner;
    QWebSocketServer *server = nullptr;
    QList<QWebSocket *> clients;

    explicit Impl(LocalWebSocketServer *o) : owner(o) {}
    ~Impl() override
    {
        for (QWebSocket *c : clients)
            c->abort();
        qDeleteAll(clients);
        delete server;
    }

    quint16 listen(const std::optional<TestCertificate> &tls)
    {
        server = new QWebSocketServer(QStringLiteral("test"),
                                      tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode);
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
        }
        QObject::connect(server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = server->nextPendingConnection())
                adopt(socket);
        });
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return server->serverPort();
    }

    void adopt(QWebSocket *socket)
    {
        clients.append(socket);
        {
            std::lock_guard lock(owner->m_mutex);
            owner->m_clients++;
            owner->m_urls.append(socket->requestUrl());
        }
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, socket](const QString &t) { received(socket, {false, t.toUtf8()}); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                         [this, socket](const QByteArray &b) { received(socket, {true, b}); });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (clients.removeOne(socket)) {
                std::lock_guard lock(owner->m_mutex);
                owner->m_clients--;
                socket->deleteLater();
            }
        });
    }

    void received(QWebSocket *socket, const WebSocketMessage &m)
    {
        Handler handler;
        {
            std::lock_guard lock(owner->m_mutex);
            owner->m_messages.append(m);
            handler = owner->m_handler;
        }
        if (!handler)
            return;
        if (auto reply = handler(m)) {
            if (reply->binary)
                socket->sendBinaryMessage(reply->data);
            else
                socket->sendTextMessage(QString::fromUtf8(reply->data));
        }
    }
};

LocalWebSocketServer::LocalWebSocketServer()
{
    m_thread.setObjectName(QStringLiteral("LocalWebSocketServer"));
    m_thread.start();
}

LocalWebSocketServer::~LocalWebSocketServer()
{
    stop();
    m_thread.quit();
    m_thread.wait();
}

void LocalWebSocketServer::start(std::optional<TestCertificate> tls)
{
    if (m_impl)
        throw std::logic_error("server already started");
    m_impl = new Impl(this);
    m_impl->moveToThread(&m_thread);
    quint16 port = 0;
    QMetaObject::invokeMethod(m_impl, [this, &port, tls] { port = m_impl->listen(tls); },
                              Qt::BlockingQueuedConnection);
    if (port == 0)
        throw std::runtime_error("local web socket server could not listen");
    m_port = port;
    m_tls = tls.has_value();
}

void LocalWebSocketServer::stop()
{
    if (!m_impl)
        return;
    Impl *impl = std::exchange(m_impl, nullptr);
    QMetaObject::invokeMethod(impl, [impl] { delete impl; }, Qt::BlockingQueuedConnection);
}

QUrl LocalWebSocketServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("wss") : QStringLiteral("ws"))
                    .arg(m_port)
                    .arg(pathAndQuery));
}

void LocalWebSocketServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void LocalWebSocketServer::sendText(const QString &text)
{
    QMetaObject::invokeMethod(m_impl, [this, text] {
        for (QWebSocket *c : m_impl->clients)
            c->sendTextMessage(text);
    }, Qt::BlockingQueuedConnection);
}

void LocalWebSocketServer::sendBinary(const QByteArray &data)
{
    QMetaObject::invokeMethod(m_impl, [this, data] {
        for (QWebSocket *c : m_impl->clients)
            c->sendBinaryMessage(data);
    }, Qt::BlockingQueuedConnection);
}

void LocalWebSocketServer::closeClients()
{
    QMetaObject::invokeMethod(m_impl, [this] {
        for (QWebSocket *c : m_impl->clients)
            c->close();
    }, Qt::BlockingQueuedConnection);
}

int LocalWebSocketServer::clientCount() const
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

QList<WebSocketMessage> LocalWebSocketServer::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<QUrl> LocalWebSocketServer::requestUrls() const
{
    std::lock_guard lock(m_mutex);
    return m_urls;
}

bool LocalWebSocketServer::waitForClients(int count, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return clientCount() >= count; }, timeout);
}

bool LocalWebSocketServer::waitForMessages(int count, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return messages().size() >= count; }, timeout);
}

} // namespace Corvanti::Testing
