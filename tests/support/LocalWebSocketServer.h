#pragma once
// A WebSocket server on 127.0.0.1 (or the address listenOn names) with a random port, on its own thread. It records
// what clients send, can push text or binary frames to every client, and can close them.

#include "tests/support/LocalServer.h"

#include <QByteArray>
#include <QList>
#include <QString>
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

class LocalWebSocketServer : public LocalServer {
public:
    // Runs on the server thread for every message; what it returns (if anything) is sent back.
    using Handler = std::function<std::optional<WebSocketMessage>(const WebSocketMessage &)>;

    LocalWebSocketServer();
    ~LocalWebSocketServer() override;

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
    Listener *createListener() override;
    Impl *impl() const;

    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<WebSocketMessage> m_messages;
    QList<QUrl> m_urls;
    int m_clients = 0;
};

} // namespace Corvanti::Testing
