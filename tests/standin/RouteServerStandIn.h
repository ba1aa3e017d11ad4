#pragma once
// A stand-in route server on 127.0.0.1, next to the backend and AI-gateway stand-ins: the latency
// probe ("/api/TransRoute", answering with the route list), the realtime web socket
// ("/realtime?token=", for signed-in users of the backend stand-in), the streamed AI chat
// ("/api/OpenAi", relayed onto the AI gateway and streamed back as server-sent events) and the
// team's sub-account management ("/api/User/...", on the backend stand-in's accounts).

#include "tests/standin/BackendStandIn.h"
#include "tests/support/LocalHttpServer.h"

#include <QUrl>

#include <atomic>

class QWebSocketServer;

namespace Corvanti::Testing {

class RouteServerStandIn {
public:
    static constexpr const char *RouteName = "本地线路";

    RouteServerStandIn(BackendStandIn &backend, QUrl gateway);
    ~RouteServerStandIn();
    void start();
    QUrl url(const QString &path = QStringLiteral("/")) const { return m_server.url(path); }
    QString origin() const { return m_server.origin(); }
    LocalHttpServer &server() { return m_server; }

    // Realtime clients connected now.
    int RealtimeClients() const { return m_clients.load(); }

private:
    HttpResponse answer(const HttpRequest &request);
    HttpResponse chat(const HttpRequest &request, const QString &userId);
    HttpResponse subAccounts(const HttpRequest &request, const QString &userId);
    void takeWebSocket(QTcpSocket *socket);

    BackendStandIn &m_backend;
    QUrl m_gateway;
    LocalHttpServer m_server;
    QWebSocketServer *m_webSockets = nullptr; // lives on the server thread
    std::atomic<int> m_clients{0};
};

} // namespace Corvanti::Testing
