/*
 * Accepts web-socket clients on the server thread, records their URLs and messages, and sends back
 * whatever the test's handler returns. The socket list belongs to the server thread and needs no
 * lock; methods that send or close are run over there. The counter, URLs, messages and handler are
 * shared with the test's thread under the mutex, and the wait methods poll them.
 */
#include "tests/support/LocalWebSocketServer.h"
#include "tests/support/TaskWait.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

namespace Corvanti::Testing {

struct LocalWebSocketServer::Impl : LocalServer::Listener {
    LocalWebSocketServer *owner;
    QWebSocketServer *server = nullptr;
    QList<QWebSocket *> clients;

    explicit Impl(LocalWebSocketServer *o) : owner(o) {}
    ~Impl() override
    {
        for (QWebSocket *c : clients)
            c->abort();
        // Goes before the server: sockets from nextPendingConnection() are its children, so
        // deleting the server first would leave this list pointing at deleted objects.
        qDeleteAll(clients);
        delete server;
    }

    quint16 listen(const std::optional<TestCertificate> &tls) override
    {
        server = new QWebSocketServer(QStringLiteral("test"),
                                      tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode);
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            // The peer here is the client, which is not asked for a certificate.
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
        }
        QObject::connect(server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = server->nextPendingConnection())
                adopt(socket);
        });
        server->setProxy(QNetworkProxy::NoProxy); // a stand-in, whatever proxy the process under test sets
        if (!server->listen(address, port))
            return 0;
        // The port actually bound, which differs from the requested one when that was 0.
        return server->serverPort();
    }

    void adopt(QWebSocket *socket)
    {
        clients.append(socket);
        {
            // Count and URL change under one lock, so a test that sees the new client also finds
            // its URL.
            std::lock_guard lock(owner->m_mutex);
            owner->m_clients++;
            owner->m_urls.append(socket->requestUrl());
        }
        // Text is stored as UTF-8 bytes, with the flag telling it apart from binary messages.
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &t) {
            received(socket, {false, t.toUtf8()});
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &b) {
            received(socket, {true, b});
        });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // Succeeds once per socket, so the count drops only once for each client. The URL
            // stays recorded.
            if (clients.removeOne(socket)) {
                std::lock_guard lock(owner->m_mutex);
                owner->m_clients--;
                // Deferred because this runs inside a signal of that very socket.
                socket->deleteLater();
            }
        });
    }

    // Records the message, then answers only the client that sent it. The handler is copied and
    // called without the lock, so it may use methods such as messages() that take the mutex; an
    // empty result sends nothing.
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
    : LocalServer(QStringLiteral("LocalWebSocketServer"), QStringLiteral("ws"), QStringLiteral("wss"))
{}

LocalWebSocketServer::~LocalWebSocketServer()
{
    stop();
}

LocalServer::Listener *LocalWebSocketServer::createListener()
{
    return new Impl(this);
}

// The cast holds because createListener() makes nothing but Impl. The result is null while the
// server is not started.
LocalWebSocketServer::Impl *LocalWebSocketServer::impl() const
{
    return static_cast<Impl *>(listener());
}

void LocalWebSocketServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Sends to all clients connected at that moment and returns once the messages are handed to their
// sockets, not when they have arrived. Needs a started server and must not be called from the
// handler, which already runs on the server thread.
void LocalWebSocketServer::sendText(const QString &text)
{
    runOnServerThread([this, text] {
        for (QWebSocket *c : impl()->clients)
            c->sendTextMessage(text);
    });
}

void LocalWebSocketServer::sendBinary(const QByteArray &data)
{
    runOnServerThread([this, data] {
        for (QWebSocket *c : impl()->clients)
            c->sendBinaryMessage(data);
    });
}

void LocalWebSocketServer::closeClients()
{
    runOnServerThread([this] {
        for (QWebSocket *c : impl()->clients)
            c->close();
    });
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

// Counts clients connected now, not those ever seen: if two connect and one leaves, waiting for 2
// goes on.
bool LocalWebSocketServer::waitForClients(int count, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return clientCount() >= count; }, timeout);
}

// More messages than asked for also satisfy the wait.
bool LocalWebSocketServer::waitForMessages(int count, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return messages().size() >= count; }, timeout);
}

} // namespace Corvanti::Testing
