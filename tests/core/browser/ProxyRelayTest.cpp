#include "core/browser/ProxyRelay.h"

#include "common/http/Client.h"
#include "core/browser/MyWebBrowser.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalProxyServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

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

namespace Corvanti::Testing {
namespace {

// Real profiles behind the relay: each account's page load leaves through its own upstream.
TEST(ProxyRelayEngineTest, EachProfileAnswersWithItsOwnAccountAndLeavesThroughItsProxy)
{
    allowEngineAsRoot();
    TempDataDir temp;
    auto store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    auto proxies = std::make_shared<Core::Service::SystemProxyService>(store);
    auto &ioc = Core::Utils::IocUtil::Instance();
    ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(proxies);
    ioc.RegisterServices();
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QStringLiteral("user-1");

    LocalHttpServer target;
    target.route("GET", "/ip", HttpResponse::text(200, "<html><body>198.51.100.1</body></html>", "text/html"));
    target.start();
    LocalProxyServer upstreamA, upstreamB;
    upstreamA.requireCredentials("alice", "secret-a");
    upstreamB.requireCredentials("bob", "secret-b");
    for (LocalProxyServer *up : {&upstreamA, &upstreamB}) {
        up->forwardAllTo(target.port());
        up->start();
    }
    const auto row = [](const QString &app, const LocalProxyServer &up, const QString &user, const QString &password) {
        Core::Models::SystemProxyModel r;
        r.AppID = app;
        r.UserId = QStringLiteral("user-1");
        r.UseProxy = true;
        r.ProxyProtocol = QStringLiteral("HTTP");
        r.Host = QStringLiteral("127.0.0.1");
        r.Port = up.port();
        r.UserName = user;
        r.Password = password;
        return r;
    };
    proxies->AddSystemProxy(
        row(QStringLiteral("1700000000101"), upstreamA, QStringLiteral("alice"), QStringLiteral("secret-a")));
    proxies->AddSystemProxy(
        row(QStringLiteral("1700000000102"), upstreamB, QStringLiteral("bob"), QStringLiteral("secret-b")));
    ASSERT_TRUE(ProxyRelay::UseForEngine());

    // Loopback addresses never go through a proxy in the engine, so the page names another host.
    const QUrl page(QStringLiteral("http://relay-check.test/ip"));
    for (const char *id : {"1700000000101", "1700000000102"}) {
        Core::MyWebBrowser browser;
        browser.setID(QString::fromLatin1(id));
        browser.OnCreateWebBrowserLite();
        ASSERT_TRUE(loadAndWait(&browser, page)) << id;
        EXPECT_TRUE(waitForScript(browser.page(), QStringLiteral("document.body ? document.body.innerText : ''"),
                                  QStringLiteral("198.51.100.1")))
            << id;
    }
    EXPECT_TRUE(upstreamA.sawCredentials("alice", "secret-a"));
    EXPECT_TRUE(upstreamB.sawCredentials("bob", "secret-b"));
    EXPECT_FALSE(upstreamA.sawCredentials("bob", "secret-b"));
    EXPECT_FALSE(upstreamB.sawCredentials("alice", "secret-a"));
    for (const ProxyRequest &r : upstreamA.requests())
        EXPECT_EQ(r.target, "relay-check.test:80");
}

} // namespace
} // namespace Corvanti::Testing
