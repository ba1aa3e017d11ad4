/*
 * Accepts client connections on the server thread, collects bytes until a request head is
 * complete, and records the request before deciding on an answer. A request that passes the
 * credential and target checks gets an upstream socket, and from then on the two sockets copy
 * bytes to each other until one side closes. The settings and the request list are shared between
 * the test's thread and the server thread, so both sides take the same mutex to use them. Settings
 * are read once per request, so a change applies from the next request on and leaves open tunnels
 * alone.
 */
#include "tests/support/LocalProxyServer.h"
#include "tests/support/RequestHead.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace Corvanti::Testing {

struct LocalProxyServer::Impl : LocalServer::Listener {
    LocalProxyServer *owner;
    std::unique_ptr<QTcpServer> server;

    explicit Impl(LocalProxyServer *o) : owner(o) {}

    quint16 listen(const std::optional<TestCertificate> &) override
    {
        // Made here and not in the constructor because this runs on the server thread, while the
        // constructor runs on the caller's; a socket object belongs to the thread that creates it.
        server = std::make_unique<QTcpServer>();
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                adopt(socket);
        });
        server->setProxy(QNetworkProxy::NoProxy); // a stand-in, whatever proxy the process under test sets
        if (!server->listen(address, port))
            return 0;
        return server->serverPort();
    }

    void adopt(QTcpSocket *client)
    {
        // Shared by the readyRead calls of one connection, so a head that arrives in several
        // segments is put together before it is read; the lambda keeps it alive as long as the
        // socket.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
            // Once this property is set, the relay or the final answer owns the bytes. Reading
            // here would take them away from the relay.
            if (client->property("tunnel").toBool())
                return;
            buffer->append(client->readAll());
            const std::optional<RequestHead> head = readRequestHead(*buffer);
            if (!head)
                return;
            handle(client, *buffer, *head);
        });
    }

    // Answers one complete request, or opens the upstream connection for it. The order matters:
    // the request is recorded first, so refused ones count too, then credentials are checked
    // (407), then the allowed target (403).
    void handle(QTcpSocket *client, QByteArray &buffer, const RequestHead &head)
    {
        ProxyRequest r;
        r.method = head.method;
        r.target = head.target;
        QList<QByteArray> kept;
        for (const QByteArray &line : head.headerLines) {
            // Header names are case-insensitive, so they are compared in lower case. The two proxy
            // headers concern this hop only and are not passed on.
            const QByteArray name = RequestHead::name(line).toLower();
            if (name == "proxy-authorization")
                r.proxyAuthorization = RequestHead::value(line);
            else if (name != "proxy-connection")
                kept << line;
        }
        // Bytes behind the head, copied before the buffer is cleared: with 150 bytes received and
        // bodyStart at 120, the last 30 are kept. Clearing lets a retry after a 407 on the same
        // connection be parsed from its own first byte.
        QByteArray rest = buffer.mid(head.bodyStart);
        buffer.clear();
        std::optional<QByteArray> expected, allowed;
        quint16 forwardPort = 0;
        {
            // Copies the settings under the lock and releases it before any socket work.
            std::lock_guard lock(owner->m_mutex);
            owner->m_requests.append(r);
            expected = owner->m_expected;
            allowed = owner->m_allowed;
            forwardPort = owner->m_forwardPort;
        }
        if (expected && r.proxyAuthorization != *expected) {
            client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"stand-in\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // With a target set, a plain request is refused even if it names the same host; only
        // CONNECT passes.
        if (allowed && (r.method != "CONNECT" || r.target != *allowed)) {
            client->setProperty("tunnel", true);
            client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        QString host;
        quint16 port = 80;
        QByteArray forward;
        if (r.method == "CONNECT") {
            // The port follows the last colon: "example.org:443" gives host "example.org" and port
            // 443.
            const int colon = r.target.lastIndexOf(':');
            host = QString::fromLatin1(r.target.left(colon));
            port = quint16(r.target.mid(colon + 1).toUInt());
        } else {
            const QUrl url(QString::fromLatin1(r.target));
            host = url.host();
            port = quint16(url.port(80));
            forward = r.method + ' ' + url.path(QUrl::FullyEncoded).toLatin1();
            if (url.hasQuery())
                forward += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            forward += " HTTP/1.1\r\n";
            for (const QByteArray &line : kept)
                if (!line.toLower().startsWith("connection:"))
                    forward += line + "\r\n";
            // Replaces the client's own Connection header. The relay no longer parses requests, so
            // the connection must serve just this one; the target closing it is also what ends the
            // client's side.
            forward += "Connection: close\r\n\r\n" + rest;
        }
        // A child of the client socket, so it is deleted along with it.
        auto *upstream = new QTcpSocket(client);
        upstream->setProxy(QNetworkProxy::NoProxy);
        // Set before the connection is up: whatever the client sends meanwhile stays unread in its
        // socket until the connected handler collects it.
        client->setProperty("tunnel", true);
        const bool connectMethod = r.method == "CONNECT";
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, connectMethod, forward, rest] {
            if (connectMethod) {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    upstream->write(rest);
            } else {
                upstream->write(forward);
            }
            // Connected only now, after the request or the early tunnel bytes were written, so
            // that later client data cannot overtake them.
            QObject::connect(client, &QTcpSocket::readyRead, upstream,
                             [client, upstream] { upstream->write(client->readAll()); });
            // Data that came in while connecting has already had its readyRead, so it is fetched
            // here instead of waiting for a next signal that may not come.
            if (client->bytesAvailable())
                upstream->write(client->readAll());
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [client, upstream] { client->write(upstream->readAll()); });
        // disconnectFromHost() sends what is still waiting to be written before closing, so the
        // end of a response is not cut off.
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream, connectMethod] {
            if (upstream->state() != QAbstractSocket::ConnectedState && !upstream->property("ok").toBool()) {
                client->write(connectMethod ? "HTTP/1.1 502 Bad Gateway\r\n\r\n"
                                            : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        // Zero means no override. The host named by the client is still what the recorded request
        // shows.
        if (forwardPort)
            upstream->connectToHost(QStringLiteral("127.0.0.1"), forwardPort);
        else
            upstream->connectToHost(host, port);
    }
};

LocalProxyServer::LocalProxyServer()
    : LocalServer(QStringLiteral("LocalProxyServer"), QStringLiteral("http"), QStringLiteral("https"))
{}

LocalProxyServer::~LocalProxyServer()
{
    stop();
}

LocalServer::Listener *LocalProxyServer::createListener()
{
    return new Impl(this);
}

void LocalProxyServer::forwardAllTo(quint16 port)
{
    std::lock_guard lock(m_mutex);
    m_forwardPort = port;
}

void LocalProxyServer::allowOnly(const QByteArray &target)
{
    std::lock_guard lock(m_mutex);
    m_allowed = target;
}

void LocalProxyServer::requireCredentials(const QByteArray &user, const QByteArray &password)
{
    std::lock_guard lock(m_mutex);
    // Builds the complete header value once, to be compared byte for byte: "user" and "pass" give
    // "Basic dXNlcjpwYXNz".
    m_expected = "Basic " + (user + ':' + password).toBase64();
}

QList<ProxyRequest> LocalProxyServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Looks through the recorded requests, including those refused, up to the last clearRequests().
bool LocalProxyServer::sawCredentials(const QByteArray &user, const QByteArray &password) const
{
    const QByteArray value = "Basic " + (user + ':' + password).toBase64();
    std::lock_guard lock(m_mutex);
    for (const ProxyRequest &r : m_requests)
        if (r.proxyAuthorization == value)
            return true;
    return false;
}

// Polls the list and handles the calling thread's events between looks, so a client living on that
// thread can make progress. The lock is released before events run, because their handlers may
// call methods that take it.
bool LocalProxyServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_requests.size() >= count)
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A last look after the deadline, which also gives the answer when the timeout is zero and the
    // loop never runs.
    std::lock_guard lock(m_mutex);
    return m_requests.size() >= count;
}

void LocalProxyServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace Corvanti::Testing
