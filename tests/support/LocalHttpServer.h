#pragma once
// A scriptable HTTP(S) server on 127.0.0.1 (or the address listenOn names) with a random port, running on its own
// thread. It records every request and answers with what the test scripted: status, headers, body, a delay, a stream of
// pieces written apart in time (server-sent events), or no answer at all.

#include "tests/support/LocalServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

#include <chrono>
#include <functional>
#include <mutex>

class QTcpSocket;

namespace Corvanti::Testing {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;
    QByteArray query; // without '?', still encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive, first match
    QString queryItem(const QString &name) const;    // decoded
    QList<QPair<QString, QString>> queryItems() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason; // default: the standard phrase
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before anything is written
    QList<QByteArray> pieces;           // streamed after the headers; the connection then closes
    std::chrono::milliseconds pieceInterval{0};
    bool noAnswer = false;   // read the request, never answer
    bool closeAfter = false; // close the connection after answering

    HttpResponse &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    static HttpResponse text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, const QByteArray &body);
    static HttpResponse eventStream(QList<QByteArray> pieces, std::chrono::milliseconds interval);
    static HttpResponse hang();
};

class LocalHttpServer : public LocalServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    LocalHttpServer();
    ~LocalHttpServer() override;

    // The handler runs on the server thread. Routes are tried first, then the handler, then 404.
    void setHandler(Handler handler);
    void route(const QByteArray &method, const QByteArray &path, HttpResponse response);
    // Takes over the connections that ask for a web-socket upgrade, with nothing read from them
    // yet (for QWebSocketServer::handleConnection); runs on the server thread.
    using UpgradeHandler = std::function<void(QTcpSocket *socket)>;
    void setUpgradeHandler(UpgradeHandler handler);

    QList<HttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    // Processes the caller's events while waiting; false on time-out.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Impl;

private:
    friend struct Impl;
    Listener *createListener() override;
    HttpResponse answer(const HttpRequest &request);
    void record(const HttpRequest &request);

    mutable std::mutex m_mutex;
    Handler m_handler;
    UpgradeHandler m_upgrade;
    QList<QPair<QPair<QByteArray, QByteArray>, HttpResponse>> m_routes;
    QList<HttpRequest> m_requests;
};

} // namespace Corvanti::Testing
