#include "core/browser/ProxyRelay.h"

#include "common/http/Client.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalProxyServer.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TaskWait.h"

#include <QAuthenticator>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace Corvanti::Testing {
namespace {

using Core::ProxyRelay;
using Core::RelayCredentials;
using Core::UpstreamProxy;

// What a profile does: it answers the relay's challenge with its own credentials.
Http::Response fetchThrough(const ProxyRelay &relay, const std::optional<RelayCredentials> &credentials,
                            const QUrl &url)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), relay.Port()));
    QObject::connect(&network, &QNetworkAccessManager::proxyAuthenticationRequired, &network,
                     [credentials, tried = std::make_shared<bool>(false)](const QNetworkProxy &, QAuthenticator *a) {
                         if (!credentials || *tried)
                             return;
                         *tried = true;
                         a->setUser(credentials->user);
                         a->setPassword(credentials->password);
                     });
    Http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    return Testing::waitFor(Http::SendAsync(&network, std::move(request)));
}

UpstreamProxy httpUpstream(const LocalProxyServer &proxy, const QString &user, const QString &password)
{
    return UpstreamProxy::FromFields(true, QStringLiteral("HTTP"), QStringLiteral("127.0.0.1"), proxy.port(), user,
                                     password);
}

TEST(ProxyRelayTest, EachAccountLeavesThroughItsOwnUpstreamWithItsOwnCredentials)
{
    LocalHttpServer target;
    target.route("GET", "/ip", HttpResponse::text(200, "198.51.100.1"));
    target.start();
    LocalProxyServer upstreamA, upstreamB;
    upstreamA.requireCredentials("alice", "secret-a");
    upstreamB.requireCredentials("bob", "secret-b");
    upstreamA.start();
    upstreamB.start();

    ProxyRelay relay;
    ASSERT_TRUE(relay.Listen());
    relay.SetUpstream(QStringLiteral("A"),
                      httpUpstream(upstreamA, QStringLiteral("alice"), QStringLiteral("secret-a")));
    relay.SetUpstream(QStringLiteral("B"), httpUpstream(upstreamB, QStringLiteral("bob"), QStringLiteral("secret-b")));
    const RelayCredentials a = relay.CredentialsFor(QStringLiteral("A"));
    const RelayCredentials b = relay.CredentialsFor(QStringLiteral("B"));
    const RelayCredentials c = relay.CredentialsFor(QStringLiteral("C")); // no upstream: direct
    EXPECT_EQ(relay.CredentialsFor(QStringLiteral("A")).password, a.password);
    EXPECT_NE(a.password, b.password);

    const QUrl url = target.url(QStringLiteral("/ip"));
    for (const auto &[creds, name] : {std::pair{a, "A"}, std::pair{b, "B"}, std::pair{c, "C"}}) {
        const Http::Response response = fetchThrough(relay, creds, url);
        EXPECT_EQ(response.status, 200) << name << " " << response.error.toStdString();
        EXPECT_EQ(response.body, "198.51.100.1") << name;
    }

    const QByteArray targetAuthority = "127.0.0.1:" + QByteArray::number(target.port());
    ASSERT_FALSE(upstreamA.requests().isEmpty());
    ASSERT_FALSE(upstreamB.requests().isEmpty());
    for (const ProxyRequest &r : upstreamA.requests()) {
        EXPECT_EQ(r.method, "CONNECT");
        EXPECT_EQ(r.target, targetAuthority);
    }
    EXPECT_TRUE(upstreamA.sawCredentials("alice", "secret-a"));
    EXPECT_TRUE(upstreamB.sawCredentials("bob", "secret-b"));
    EXPECT_FALSE(upstreamA.sawCredentials("bob", "secret-b"));
    EXPECT_FALSE(upstreamB.sawCredentials("alice", "secret-a"));
    // Only A's and B's own requests reached them, and no relay credentials left this machine's relay.
    for (const LocalProxyServer *up : {&upstreamA, &upstreamB})
        for (const RelayCredentials &relayCreds : {a, b, c})
            EXPECT_FALSE(up->sawCredentials(relayCreds.user.toUtf8(), relayCreds.password.toUtf8()));
    EXPECT_EQ(target.requestCount(), 3);
}

TEST(ProxyRelayTest, WithoutRelayCredentialsNothingIsForwarded)
{
    LocalHttpServer target;
    target.route("GET", "/ip", HttpResponse::text(200, "198.51.100.1"));
    target.start();
    LocalProxyServer upstream;
    upstream.start();
    ProxyRelay relay;
    ASSERT_TRUE(relay.Listen());
    relay.SetUpstream(QStringLiteral("A"), httpUpstream(upstream, {}, {}));
    relay.CredentialsFor(QStringLiteral("A"));

    const Http::Response none = fetchThrough(relay, std::nullopt, target.url(QStringLiteral("/ip")));
    EXPECT_NE(none.status, 200);
    const Http::Response wrong = fetchThrough(
        relay, RelayCredentials{QStringLiteral("acct-x"), QStringLiteral("guess")}, target.url(QStringLiteral("/ip")));
    EXPECT_NE(wrong.status, 200);
    EXPECT_TRUE(upstream.requests().isEmpty());
    EXPECT_EQ(target.requestCount(), 0);
}

// The first line of what the relay answers a raw client.
QByteArray answerTo(quint16 port, const QByteArray &sent)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QByteArray reply;
    QDeadlineTimer deadline(10000);
    bool written = false;
    while (!deadline.hasExpired() && !reply.contains("\r\n")) {
        if (!written && client.state() == QAbstractSocket::ConnectedState) {
            client.write(sent);
            written = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reply += client.readAll();
    }
    return reply.left(reply.indexOf("\r\n"));
}

TEST(ProxyRelayTest, OversizedHeadsAreRefused)
{
    // An upstream that answers its CONNECT with a head that never ends.
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&endless, &QTcpServer::pendingConnectionAvailable, &endless, [&endless] {
        while (QTcpSocket *s = endless.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nX: " + QByteArray(100 * 1024, 'a'));
            });
    });
    ProxyRelay relay;
    ASSERT_TRUE(relay.Listen());
    relay.SetUpstream(QStringLiteral("A"),
                      UpstreamProxy::FromFields(true, QStringLiteral("HTTP"), QStringLiteral("127.0.0.1"),
                                                endless.serverPort(), {}, {}));
    const RelayCredentials a = relay.CredentialsFor(QStringLiteral("A"));
    const QByteArray authorization =
        "Proxy-Authorization: Basic " + (a.user.toUtf8() + ':' + a.password.toUtf8()).toBase64() + "\r\n";

    const QByteArray padding = "X-Padding: " + QByteArray(70 * 1024, 'a') + "\r\n";
    EXPECT_EQ(answerTo(relay.Port(), "CONNECT example.test:443 HTTP/1.1\r\n" + padding),
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(answerTo(relay.Port(), "CONNECT example.test:443 HTTP/1.1\r\n" + authorization + padding + "\r\n"),
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(answerTo(relay.Port(), "CONNECT example.test:443 HTTP/1.1\r\n" + authorization + "\r\n"),
              "HTTP/1.1 502 Bad Gateway");
}

// A SOCKS5 proxy with user and password on the test's thread: it records the credentials and the
// targets it was given and carries the tunnel.
class Socks5StandIn : public QObject {
public:
    Socks5StandIn()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                adopt(s);
        });
    }
    quint16 port() const { return server.serverPort(); }
    QList<QByteArray> credentials, targets;

private:
    void adopt(QTcpSocket *client)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto step = std::make_shared<int>(0);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client, buffer, step] {
            if (*step == 3)
                return;
            *buffer += client->readAll();
            const QByteArray &b = *buffer;
            if (*step == 0 && b.size() >= 2 && b.size() >= 2 + quint8(b.at(1))) {
                const bool offersPassword = b.mid(2, quint8(b.at(1))).contains('\x02');
                buffer->remove(0, 2 + quint8(b.at(1)));
                client->write(QByteArray("\x05", 1) + (offersPassword ? '\x02' : '\xff'));
                *step = 1;
            }
            if (*step == 1 && b.size() >= 2 && b.size() >= 3 + quint8(b.at(1)) &&
                b.size() >= 3 + quint8(b.at(1)) + quint8(b.at(2 + quint8(b.at(1))))) {
                const int u = quint8(b.at(1));
                const int pw = quint8(b.at(2 + u));
                credentials << b.mid(2, u) + ':' + b.mid(3 + u, pw);
                buffer->remove(0, 3 + u + pw);
                client->write(QByteArray("\x01\x00", 2));
                *step = 2;
            }
            if (*step == 2 && b.size() >= 5 && b.at(3) == '\x03' && b.size() >= 7 + quint8(b.at(4))) {
                const int n = quint8(b.at(4));
                const QByteArray host = b.mid(5, n);
                const quint16 port = quint16((quint8(b.at(5 + n)) << 8) | quint8(b.at(6 + n)));
                targets << host + ':' + QByteArray::number(port);
                buffer->remove(0, 7 + n);
                *step = 3;
                auto *upstream = new QTcpSocket(client);
                connect(upstream, &QTcpSocket::connected, client, [client, upstream, buffer] {
                    client->write(QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
                    upstream->write(*buffer);
                    connect(client, &QTcpSocket::readyRead, upstream,
                            [client, upstream] { upstream->write(client->readAll()); });
                });
                connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                upstream->connectToHost(QString::fromLatin1(host), port);
            }
        });
    }
    QTcpServer server;
};

TEST(ProxyRelayTest, ASocks5UpstreamGetsItsAccountsCredentialsAndTarget)
{
    LocalHttpServer target;
    target.route("GET", "/ip", HttpResponse::text(200, "198.51.100.2"));
    target.start();
    Socks5StandIn socks;
    LocalProxyServer http;
    http.requireCredentials("alice", "secret-a");
    http.start();
    ProxyRelay relay;
    ASSERT_TRUE(relay.Listen());
    relay.SetUpstream(QStringLiteral("S"),
                      UpstreamProxy::FromFields(true, QStringLiteral("SOCKS5"), QStringLiteral("127.0.0.1"),
                                                socks.port(), QStringLiteral("carol"), QStringLiteral("secret-c")));
    relay.SetUpstream(QStringLiteral("A"), httpUpstream(http, QStringLiteral("alice"), QStringLiteral("secret-a")));

    for (const char *id : {"S", "A"}) {
        const Http::Response response =
            fetchThrough(relay, relay.CredentialsFor(QString::fromLatin1(id)), target.url(QStringLiteral("/ip")));
        EXPECT_EQ(response.status, 200) << id << " " << response.error.toStdString();
        EXPECT_EQ(response.body, "198.51.100.2") << id;
    }
    EXPECT_EQ(socks.credentials, QList<QByteArray>{"carol:secret-c"});
    EXPECT_EQ(socks.targets, QList<QByteArray>{"127.0.0.1:" + QByteArray::number(target.port())});
    EXPECT_FALSE(http.sawCredentials("carol", "secret-c"));
    EXPECT_TRUE(http.sawCredentials("alice", "secret-a"));
}

QByteArray authorizationLine(const RelayCredentials &c)
{
    return "Proxy-Authorization: Basic " + (c.user.toUtf8() + ':' + c.password.toUtf8()).toBase64() + "\r\n";
}

// Reads one response off a raw connection: its head and the body its length gives; empty when
// none came.
QByteArray readResponse(QTcpSocket &socket, QByteArray &buffer)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buffer.left(end).toLower();
            const qsizetype at = head.indexOf("\r\ncontent-length:");
            const qint64 length =
                at < 0 ? 0 : head.mid(at + 17, head.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
            if (buffer.size() >= end + 4 + length) {
                const QByteArray response = buffer.left(end + 4 + length);
                buffer.remove(0, end + 4 + length);
                return response;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20); // the relay runs on this thread
        buffer += socket.readAll();
    }
    return {};
}

// Twenty requests on one kept-alive client connection, alternating between two origins, the last
// four pipelined, some with bodies: each reaches its own origin in origin form, without anything
// of the proxy or of the client's connection, and each answer comes back in order.
TEST(ProxyRelayTest, AKeptAliveConnectionCarriesEachRequestToItsOwnOrigin)
{
    const std::optional<QHostAddress> address = machineAddress();
    if (!address)
        GTEST_SKIP() << "this machine has no address but loopback: the origins cannot stand apart from the relay";
    for (const bool throughUpstream : {false, true}) {
        SCOPED_TRACE(throughUpstream ? "through an HTTP upstream" : "direct");
        LocalHttpServer origins[2];
        for (LocalHttpServer &origin : origins) {
            origin.listenOn(*address);
            origin.setHandler(
                [](const HttpRequest &r) { return HttpResponse::text(200, r.method + ' ' + r.target + ' ' + r.body); });
            origin.start();
        }
        LocalProxyServer upstream;
        upstream.listenOn(*address);
        upstream.requireCredentials("alice", "secret-a");
        upstream.start();
        ProxyRelay relay;
        ASSERT_TRUE(relay.Listen());
        if (throughUpstream)
            relay.SetUpstream(QStringLiteral("A"),
                              UpstreamProxy::FromFields(true, QStringLiteral("HTTP"), address->toString(),
                                                        upstream.port(), QStringLiteral("alice"),
                                                        QStringLiteral("secret-a")));
        const RelayCredentials a = relay.CredentialsFor(QStringLiteral("A"));

        const auto request = [&](int i) {
            const LocalHttpServer &origin = origins[i % 2];
            const QByteArray authority = address->toString().toLatin1() + ':' + QByteArray::number(origin.port());
            const QByteArray target = "/r" + QByteArray::number(i) + "?n=" + QByteArray::number(i);
            QByteArray head = (i % 5 == 3   ? "POST"
                               : i % 7 == 5 ? "PUT"
                                            : "GET") +
                              QByteArray(" http://") + authority + target + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                              authorizationLine(a) +
                              "Proxy-Connection: keep-alive\r\nConnection: keep-alive, X-Hop\r\nKeep-Alive: 300\r\n"
                              "X-Hop: secret\r\nTE: trailers\r\nX-Kept: " +
                              QByteArray::number(i) + "\r\n";
            if (i % 5 == 3)
                return std::pair{head + "Content-Length: 9\r\n\r\nbody-" + QByteArray::number(1000 + i).right(4),
                                 "POST " + target + " body-" + QByteArray::number(1000 + i).right(4)};
            if (i % 7 == 5)
                return std::pair{head + "Transfer-Encoding: chunked\r\n\r\n4\r\nput-\r\n2\r\n" +
                                     QByteArray::number(10 + i) + "\r\n0\r\n\r\n",
                                 "PUT " + target + " put-" + QByteArray::number(10 + i)};
            return std::pair{head + "\r\n", "GET " + target + ' '};
        };

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, relay.Port());
        ASSERT_TRUE(client.waitForConnected(10000));
        QByteArray buffer;
        const auto expectAnswer = [&](int i) {
            const QByteArray response = readResponse(client, buffer);
            EXPECT_TRUE(response.startsWith("HTTP/1.1 200 ")) << i << ": " << response.toStdString();
            EXPECT_TRUE(response.endsWith("\r\n\r\n" + request(i).second)) << i << ": " << response.toStdString();
            EXPECT_FALSE(response.toLower().contains("connection: close")) << i;
        };
        for (int i = 0; i < 16; ++i) {
            client.write(request(i).first);
            expectAnswer(i);
        }
        QByteArray pipelined;
        for (int i = 16; i < 20; ++i)
            pipelined += request(i).first;
        client.write(pipelined);
        for (int i = 16; i < 20; ++i)
            expectAnswer(i);
        EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);

        for (int o = 0; o < 2; ++o) {
            const QList<HttpRequest> seen = origins[o].requests();
            EXPECT_EQ(seen.size(), 10);
            const QByteArray authority = address->toString().toLatin1() + ':' + QByteArray::number(origins[o].port());
            for (int k = 0; k < qMin(seen.size(), 10); ++k) {
                const HttpRequest &r = seen.at(k);
                const int i = 2 * k + o;
                EXPECT_EQ(r.target, "/r" + QByteArray::number(i) + "?n=" + QByteArray::number(i));
                EXPECT_EQ(r.header("Host"), authority);
                EXPECT_EQ(r.header("X-Kept"), QByteArray::number(i));
                EXPECT_EQ(r.header("Connection"), "close");
                for (const char *hop : {"Proxy-Authorization", "Proxy-Connection", "Keep-Alive", "X-Hop", "TE"})
                    EXPECT_TRUE(r.header(hop).isEmpty()) << hop << " reached the origin in request " << i;
                for (const auto &[name, value] : r.headers)
                    EXPECT_FALSE(value.contains(a.password.toUtf8())) << name.toStdString();
            }
        }
        if (throughUpstream) {
            EXPECT_EQ(upstream.requests().size(), 20);
            for (const ProxyRequest &r : upstream.requests()) {
                EXPECT_EQ(r.method, "CONNECT");
                EXPECT_EQ(r.proxyAuthorization, "Basic " + QByteArray("alice:secret-a").toBase64());
            }
        } else {
            EXPECT_TRUE(upstream.requests().isEmpty());
        }
    }
}

// Requests whose framing two parsers could read differently, and answers of that kind, go nowhere.
TEST(ProxyRelayTest, AmbiguousRequestsAndAnswersAreRefused)
{
    LocalHttpServer origin;
    origin.setHandler([](const HttpRequest &r) {
        if (r.path == "/double-length")
            return HttpResponse::text(200, "x").header("Content-Length", "7");
        return HttpResponse::text(200, "fine");
    });
    origin.start();
    ProxyRelay relay;
    ASSERT_TRUE(relay.Listen());
    const QByteArray auth = authorizationLine(relay.CredentialsFor(QStringLiteral("A")));
    const QByteArray at = "http://127.0.0.1:" + QByteArray::number(origin.port());
    const struct {
        const char *name;
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"length and chunks",
         "POST " + at + "/ HTTP/1.1\r\n" + auth + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"two lengths", "POST " + at + "/ HTTP/1.1\r\n" + auth + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request"},
        {"a coding without chunks", "POST " + at + "/ HTTP/1.1\r\n" + auth + "Transfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a folded line", "GET " + at + "/ HTTP/1.1\r\n" + auth + "X-A: 1\r\n folded\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"space before the colon", "GET " + at + "/ HTTP/1.1\r\n" + auth + "Transfer-Encoding : chunked\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a bad chunk size", "POST " + at + "/ HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a chunk too large to count",
         "POST " + at + "/ HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"origin form", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"https in absolute form", "GET https://127.0.0.1/ HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"an answer with two lengths", "GET " + at + "/double-length HTTP/1.1\r\n" + auth + "\r\n",
         "HTTP/1.1 502 Bad Gateway"},
        {"a good one", "GET " + at + "/ HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 200 OK"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answerTo(relay.Port(), c.sent), c.answer) << c.name;
    EXPECT_EQ(origin.requestCount(), 2); // the good one and the one whose answer was refused
}

TEST(ProxyRelayTest, UpstreamFromStoredFields)
{
    EXPECT_EQ(UpstreamProxy::FromFields(false, QStringLiteral("HTTP"), QStringLiteral("h"), 1, {}, {}).kind,
              UpstreamProxy::Kind::Direct);
    EXPECT_EQ(UpstreamProxy::FromFields(true, QStringLiteral("https"), QStringLiteral("h"), 8080, {}, {}).kind,
              UpstreamProxy::Kind::Http);
    EXPECT_EQ(UpstreamProxy::FromFields(true, QStringLiteral("SOCKS5"), QStringLiteral("h"), 1080, {}, {}).kind,
              UpstreamProxy::Kind::Socks5);
    EXPECT_EQ(UpstreamProxy::FromFields(true, QStringLiteral("HTTP"), QString(), 8080, {}, {}).kind,
              UpstreamProxy::Kind::Direct);
    EXPECT_EQ(UpstreamProxy::FromFields(true, QStringLiteral("HTTP"), QStringLiteral("h"), 0, {}, {}).kind,
              UpstreamProxy::Kind::Direct);
}

} // namespace
} // namespace Corvanti::Testing
