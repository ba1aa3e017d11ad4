/*
 * Runs a small HTTP/1.1 server for tests, with or without TLS, which records what it receives and
 * answers from fixed routes, a handler or 404. Its listener collects the bytes of each connection,
 * cuts complete requests out of them, and passes each one through record() and answer() before it
 * writes the response. A connection that asks for a web socket is handed over unread when an
 * upgrade handler is set. Tests set routes and read requests from their own thread while the
 * listener works on the server thread, so this shared state is reached under m_mutex.
 */
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RequestHead.h"
#include "tests/support/TaskWait.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace Corvanti::Testing {

// The first header of that name wins, in any letter case. A missing header and an empty one both
// give an empty result.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Splits first and decodes afterwards, so an encoded separator stays in its value: "a=1%262" gives
// a and "1&2". A plus sign becomes a space before the percent decoding, which keeps "%2B" a real
// plus. Only the first equals sign divides, and a part without one gets an empty value.
QList<QPair<QString, QString>> HttpRequest::queryItems() const
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray &part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        QByteArray k = eq < 0 ? part : part.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        k.replace('+', ' ');
        v.replace('+', ' ');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    return out;
}

QString HttpRequest::queryItem(const QString &name) const
{
    for (const auto &[k, v] : queryItems())
        if (k == name)
            return v;
    return {};
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json; charset=utf-8");
}

// A list with at least one piece is what makes respond() stream. The pieces are written as they
// are, so the caller supplies the event framing, blank lines included. With an empty list an
// ordinary response with an empty body goes out.
HttpResponse HttpResponse::eventStream(QList<QByteArray> pieces, std::chrono::milliseconds interval)
{
    HttpResponse r;
    r.header("Content-Type", "text/event-stream");
    r.header("Cache-Control", "no-cache");
    r.pieces = std::move(pieces);
    r.pieceInterval = interval;
    return r;
}

// The request is still recorded, but nothing is written and the connection stays open, which lets
// a test exercise a client's timeout.
HttpResponse HttpResponse::hang()
{
    HttpResponse r;
    r.noAnswer = true;
    return r;
}

namespace {
QByteArray standardReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line complete for codes not listed: 418 goes out as "418 Status".
        return "Status";
    }
}
} // namespace

// Lives on the server thread.
struct LocalHttpServer::Impl : LocalServer::Listener {
    LocalHttpServer *owner;
    std::unique_ptr<QTcpServer> server;

    explicit Impl(LocalHttpServer *o) : owner(o) {}

    quint16 listen(const std::optional<TestCertificate> &tls) override
    {
        if (tls) {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // With TLS a socket joins the pending queue only after its handshake, so the queue is read
        // on this signal. The loop empties it, as more than one connection may be waiting.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                adopt(socket);
        });
        server->setProxy(QNetworkProxy::NoProxy); // a stand-in, whatever proxy the process under test sets
        // A result of 0 means that listening failed. Otherwise the port really in use is returned,
        // also where the system chose it.
        if (!server->listen(address, port))
            return 0;
        return server->serverPort();
    }

    // The buffer belongs to one connection and lives as long as its read handler. It keeps a
    // partial request until more bytes come, and one read may complete several requests, which are
    // answered in turn.
    void adopt(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto closing = std::make_shared<QMetaObject::Connection>(
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater));
        // The handler needs its own connection handle to detach itself, but the handle exists only
        // once connect() returns, so a shared slot is captured and filled afterwards.
        auto reading = std::make_shared<QMetaObject::Connection>();
        *reading = QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, reading, closing] {
            // The buffer is empty at the start and again whenever the requests so far were taken
            // whole, so an upgrade is also noticed later on a connection that was kept open.
            if (buffer->isEmpty()) {
                UpgradeHandler handler;
                const Upgrade upgrade = checkUpgrade(socket, &handler);
                if (upgrade == Upgrade::Taken) {
                    // The web socket owns the connection from now on.
                    QObject::disconnect(*reading);
                    // Both handlers must be off before the socket is handed over: the read handler
                    // would swallow web-socket frames, and the other would delete a socket that
                    // now has a different owner.
                    QObject::disconnect(*closing);
                    handler(socket);
                }
                if (upgrade != Upgrade::No)
                    return;
            }
            buffer->append(socket->readAll());
            while (auto request = takeRequest(*buffer))
                respond(socket, *request);
        });
    }

    // A connection whose first request asks for a web-socket upgrade goes to the upgrade handler
    // unread. While the head of the first request is incomplete nothing is read either.
    enum class Upgrade { No, Wait, Taken };
    Upgrade checkUpgrade(QTcpSocket *socket, UpgradeHandler *handler)
    {
        {
            // The handler is copied under the lock and called by adopt() after its release.
            std::lock_guard lock(owner->m_mutex);
            *handler = owner->m_upgrade;
        }
        if (!*handler)
            return Upgrade::No;
        // Peeking leaves the bytes in the socket, because the web socket must read the handshake
        // itself. On Wait the next readyRead peeks again and sees a longer head.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        const std::optional<RequestHead> head = readRequestHead(peeked);
        if (!head)
            return Upgrade::Wait;
        for (const QByteArray &line : head->headerLines)
            if (RequestHead::name(line).compare("Upgrade", Qt::CaseInsensitive) == 0 &&
                RequestHead::value(line).compare("websocket", Qt::CaseInsensitive) == 0)
                return Upgrade::Taken;
        return Upgrade::No;
    }

    // Takes one whole request off the front of the buffer. As long as it is incomplete the buffer
    // stays unchanged, and the next call parses again from the start.
    static std::optional<HttpRequest> takeRequest(QByteArray &buffer)
    {
        const std::optional<RequestHead> head = readRequestHead(buffer);
        if (!head)
            return std::nullopt;
        HttpRequest r;
        r.method = head->method;
        r.target = head->target;
        const int q = r.target.indexOf('?');
        r.path = q < 0 ? r.target : r.target.left(q);
        r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
        for (const QByteArray &line : head->headerLines)
            r.headers.append({RequestHead::name(line), RequestHead::value(line)});
        const qsizetype bodyStart = head->bodyStart;
        if (r.header("Transfer-Encoding").toLower() == "chunked") {
            QByteArray body;
            qsizetype pos = bodyStart;
            // Each turn reads a hexadecimal size line, the data and its closing CR LF. For
            // "5\r\nhello\r\n0\r\n\r\n" counted from 0, the first size line ends at 1, the data
            // starts at 3 and pos moves to 10; the zero chunk then moves it to 15, past the final
            // blank line, so no framing is left in front of the next request.
            while (true) {
                const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return std::nullopt;
                bool ok = false;
                const qsizetype size = buffer.mid(pos, lineEnd - pos).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return std::nullopt;
                if (buffer.size() < lineEnd + 2 + size + 2)
                    return std::nullopt;
                body += buffer.mid(lineEnd + 2, size);
                pos = lineEnd + 2 + size + 2;
                if (size == 0)
                    break;
            }
            r.body = body;
            buffer.remove(0, pos);
            return r;
        }
        // Without a Content-Length header this is 0, so a plain GET is complete once its head is.
        const qsizetype length = r.header("Content-Length").toLongLong();
        if (buffer.size() < bodyStart + length)
            return std::nullopt;
        r.body = buffer.mid(bodyStart, length);
        buffer.remove(0, bodyStart + length);
        return r;
    }

    void respond(QTcpSocket *socket, const HttpRequest &request)
    {
        // Recorded before the answer is worked out, so a request counts even when its handler
        // throws or its response never goes out.
        owner->record(request);
        const HttpResponse response = owner->answer(request);
        if (response.noAnswer)
            return;
        // The answer may be sent after a delay, when the client has already gone. The guard turns
        // null once the socket is deleted, and the response is captured by value because it must
        // outlive this call.
        QPointer<QTcpSocket> guard(socket);
        auto send = [guard, response] {
            if (!guard)
                return;
            const bool streamed = !response.pieces.isEmpty();
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                              (response.reason.isEmpty() ? standardReason(response.status) : response.reason) + "\r\n";
            for (const auto &[k, v] : response.headers)
                head += k + ": " + v + "\r\n";
            // A stream carries no length, so closing the connection is what tells the client that
            // it has ended.
            if (streamed)
                head += "Connection: close\r\n\r\n";
            else
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n" +
                        (response.closeAfter ? "Connection: close\r\n" : "") + "\r\n" + response.body;
            guard->write(head);
            guard->flush();
            if (!streamed) {
                if (response.closeAfter)
                    guard->disconnectFromHost();
                return;
            }
            auto index = std::make_shared<int>(0);
            // The timer is a child of the socket, so it goes with it when the client leaves in
            // mid-stream.
            auto timer = new QTimer(guard);
            timer->setInterval(response.pieceInterval);
            auto writeNext = [guard, response, index, timer] {
                if (!guard)
                    return;
                // The close takes a tick of its own after the last piece: three pieces 100 ms
                // apart go out at about 0, 100 and 200 ms, and the connection closes at about 300.
                if (*index >= response.pieces.size()) {
                    timer->stop();
                    guard->disconnectFromHost();
                    return;
                }
                guard->write(response.pieces[(*index)++]);
                guard->flush();
            };
            QObject::connect(timer, &QTimer::timeout, guard, writeNext);
            writeNext();
            timer->start();
        };
        // With the socket as context, Qt drops the delayed call if the socket is deleted first.
        if (response.delay.count() > 0)
            QTimer::singleShot(response.delay, socket, send);
        else
            send();
    }
};

LocalHttpServer::LocalHttpServer()
    : LocalServer(QStringLiteral("LocalHttpServer"), QStringLiteral("http"), QStringLiteral("https"))
{}

LocalHttpServer::~LocalHttpServer()
{
    // Stops here, while this object is still whole, because the listener calls back into it
    // through its owner pointer.
    stop();
}

LocalServer::Listener *LocalHttpServer::createListener()
{
    return new Impl(this);
}

void LocalHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void LocalHttpServer::setUpgradeHandler(UpgradeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_upgrade = std::move(handler);
}

void LocalHttpServer::route(const QByteArray &method, const QByteArray &path, HttpResponse response)
{
    std::lock_guard lock(m_mutex);
    // Routes are added, not replaced, and answer() takes the first match, so a second route for
    // the same method and path has no effect. The query is not part of the key.
    m_routes.append({{method, path}, std::move(response)});
}

HttpResponse LocalHttpServer::answer(const HttpRequest &request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[key, response] : m_routes)
            if (key.first == request.method && key.second == request.path)
                return response;
        // Only the copy is made under the lock. The handler then runs without it, so it may call
        // requests() or route(), which take the same mutex, and a slow one does not hold up the
        // test thread.
        handler = m_handler;
    }
    // A handler that throws answers 500 with its message: an exception must not leave the server
    // thread's event handler, where Qt ends the process.
    if (handler) {
        try {
            return handler(request);
        } catch (const std::exception &e) {
            return HttpResponse::text(500, e.what());
        } catch (...) {
            return HttpResponse::text(500, "handler failed");
        }
    }
    return HttpResponse::text(404, "not found");
}

void LocalHttpServer::record(const HttpRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
}

QList<HttpRequest> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, which the caller can walk through while new requests are being recorded.
    return m_requests;
}

int LocalHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void LocalHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

bool LocalHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    // Requests recorded before the call count too, so a test that wants only new ones clears the
    // list first. More than count also satisfies it.
    return waitUntil([&] { return requestCount() >= count; }, timeout);
}

} // namespace Corvanti::Testing
