#pragma once
// A WebSocket server on 127.0.0.1 with a random port, on its own thread. It records what clients
// send, can push text or binary frames to every client, and can close them.

#include "tests/support/TestCertificate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace Corvanti::Testing {

struct WebSocketMessage {
    bool binary = false;
    QByteArray data;
};

class LocalWebSocketServer {
public:
    // Runs on the server thread for every message; what it returns (if anything) is sent back.
    using Handler = std::function<std::optional<WebSocketMessage>(const WebSocketMessage &)>;

    LocalWebSocketServer();
    ~LocalWebSocketServer();
    LocalWebSocketServer(const LocalWebSocketServer &) = delete;
    LocalWebSocketServer &operator=(const LocalWebSocketServer &) = delete;

    void start(std::optional<TestCertificate> tls = std::nullopt);
    void stop();
    quint16 port() const { return m_port; }
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    void setHandler(Handler handler);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void closeClients();

    int clientCount() const;
    QList<WebSocketMessage> messages() const;
    QList<QUrl> requestUrls() const; // the address each client opened, query included
    bool waitForClients(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForMessages(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Impl;

private:
    friend struct Impl;
    QThread m_thread;
    Impl *m_impl = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<WebSocketMessage> m_messages;
    QList<QUrl> m_urls;
    int m_clients = 0;
};

} // namespace Corvanti::Testing
