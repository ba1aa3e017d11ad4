// Real profiles behind the relay, with origins, upstream proxies and a STUN listener on an address
// of this machine other than loopback (the engine sends loopback addresses past any proxy).
#include "core/browser/ProxyRelay.h"

#include "client/net/websocket/PlatformClientWebSocketTransport.h"
#include "core/browser/MyWebBrowser.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalProxyServer.h"
#include "tests/support/LocalWebSocketServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace Corvanti::Testing {
namespace {

using Core::ProxyRelay;

constexpr const char *User = "user-1";

Core::Models::SystemProxyModel proxyRow(const QString &app, const LocalProxyServer &up, const QString &user,
                                        const QString &password)
{
    Core::Models::SystemProxyModel r;
    r.AppID = app;
    r.UserId = QString::fromLatin1(User);
    r.UseProxy = true;
    r.ProxyProtocol = QStringLiteral("HTTP");
    r.Host = up.address().toString();
    r.Port = up.port();
    r.UserName = user;
    r.Password = password;
    return r;
}

QByteArray basic(const char *user, const char *password)
{
    return "Basic " + (QByteArray(user) + ':' + password).toBase64();
}

// The store of proxy rows the relay reads, and the relay as the engine's proxy.
class ProxyRelayEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QHostAddress> found = machineAddress();
        if (!found)
            GTEST_SKIP() << "this machine has no address but loopback, which the engine never sends through a "
                            "proxy: nothing here can show where a page's traffic goes";
        address = *found;
        allowEngineAsRoot();
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(proxies);
        ioc.RegisterServices();
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QString::fromLatin1(User);
        ASSERT_TRUE(ProxyRelay::UseForEngine());
    }

    template <typename Server>
    void startHere(Server &server)
    {
        server.listenOn(address);
        server.start();
    }

    // Loads the address in the account's page and returns the page's text.
    std::string load(Core::MyWebBrowser &browser, const QUrl &url)
    {
        EXPECT_TRUE(loadAndWait(&browser, url)) << url.toString().toStdString();
        return evaluate(browser.page(), QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .toStdString();
    }

    QHostAddress address;
    TempDataDir temp;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Core::Service::SystemProxyService> proxies =
        std::make_shared<Core::Service::SystemProxyService>(store);
};

std::unique_ptr<Core::MyWebBrowser> accountPage(const char *id)
{
    auto browser = std::make_unique<Core::MyWebBrowser>();
    browser->setID(QString::fromLatin1(id));
    browser->OnCreateWebBrowserLite();
    return browser;
}

// An account with its own proxy leaves only through it; one without goes straight to the origin,
// or through the global proxy once the settings centre switches one on.
TEST_F(ProxyRelayEngineTest, EachAccountLeavesThroughItsOwnTheGlobalOrNoProxy)
{
    LocalHttpServer origin;
    origin.setHandler([](const HttpRequest &r) {
        // No icon to fetch: each load is one request, so the counts below tell the routes apart.
        return HttpResponse::text(
                   200, "<html><head><link rel=icon href='data:,'></head><body>seen " + r.query + "</body></html>",
                   "text/html")
            .header("Cache-Control", "no-store");
    });
    startHere(origin);
    LocalProxyServer own, global;
    own.requireCredentials("alice", "secret-a");
    global.requireCredentials("gina", "secret-g");
    startHere(own);
    startHere(global);
    const QByteArray originAuthority = address.toString().toLatin1() + ':' + QByteArray::number(origin.port());
    own.allowOnly(originAuthority);
    global.allowOnly(originAuthority);
    proxies->AddSystemProxy(
        proxyRow(QStringLiteral("1700000000201"), own, QStringLiteral("alice"), QStringLiteral("secret-a")));

    auto proxied = accountPage("1700000000201");
    auto plain = accountPage("1700000000202");
    const auto url = [&](const char *query) { return origin.url(QStringLiteral("/page?") + QLatin1String(query)); };

    EXPECT_EQ(load(*proxied, url("1")), "seen 1");
    EXPECT_TRUE(own.sawCredentials("alice", "secret-a"));
    EXPECT_TRUE(global.requests().isEmpty());
    const int ownAfterFirst = int(own.requests().size());
    const int originAfterFirst = origin.requestCount();

    // No proxy of its own and no global one: straight to the origin.
    EXPECT_EQ(load(*plain, url("2")), "seen 2");
    EXPECT_GT(origin.requestCount(), originAfterFirst);
    EXPECT_EQ(own.requests().size(), ownAfterFirst);
    EXPECT_TRUE(global.requests().isEmpty());

    // The global proxy switched on: the account without its own goes through it, the other not.
    proxies->AddSystemProxy(
        proxyRow(QStringLiteral("globel"), global, QStringLiteral("gina"), QStringLiteral("secret-g")));
    ProxyRelay::RouteAccount(QStringLiteral("globel"));
    EXPECT_EQ(load(*plain, url("3")), "seen 3");
    EXPECT_TRUE(global.sawCredentials("gina", "secret-g"));
    EXPECT_EQ(own.requests().size(), ownAfterFirst);
    const int globalAfter = int(global.requests().size());
    EXPECT_EQ(load(*proxied, url("4")), "seen 4");
    EXPECT_GT(own.requests().size(), ownAfterFirst);
    EXPECT_EQ(global.requests().size(), globalAfter);

    for (const LocalProxyServer *up : {&own, &global})
        for (const ProxyRequest &r : up->requests()) {
            EXPECT_EQ(r.method, "CONNECT");
            EXPECT_EQ(r.target, originAuthority);
            EXPECT_TRUE(r.proxyAuthorization == basic("alice", "secret-a") ||
                        r.proxyAuthorization == basic("gina", "secret-g") || r.proxyAuthorization.isEmpty());
        }
    EXPECT_FALSE(own.sawCredentials("gina", "secret-g"));
    EXPECT_FALSE(global.sawCredentials("alice", "secret-a"));
    // No page request reached the origin in proxy form or with the relay's credentials.
    for (const HttpRequest &r : origin.requests()) {
        EXPECT_TRUE(r.target.startsWith('/')) << r.target.toStdString();
        EXPECT_TRUE(r.header("Proxy-Authorization").isEmpty());
        EXPECT_TRUE(r.header("Proxy-Connection").isEmpty());
    }
}

// With the relay as the engine's proxy, the process's own sockets still go where they are sent:
// the Rovozi client's web socket, a Qt web socket, a plain TCP socket and a listening server.
TEST_F(ProxyRelayEngineTest, TheProcessOwnSocketsStillConnect)
{
    LocalHttpServer origin;
    origin.route("GET", "/ip", HttpResponse::text(200, "<html><body>198.51.100.7</body></html>", "text/html"));
    startHere(origin);
    auto page = accountPage("1700000000203");
    ASSERT_EQ(load(*page, origin.url(QStringLiteral("/ip"))), "198.51.100.7");
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);

    QTcpServer listening;
    EXPECT_TRUE(listening.listen(QHostAddress::Any, 0)) << listening.errorString().toStdString();
    QTcpSocket plain;
    plain.connectToHost(address, origin.port());
    EXPECT_TRUE(plain.waitForConnected(10000)) << plain.errorString().toStdString();

    LocalWebSocketServer sockets;
    startHere(sockets);
    QWebSocket qt;
    qt.open(sockets.url(QStringLiteral("/qt")));
    EXPECT_TRUE(waitUntil([&] { return qt.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10)))
        << qt.errorString().toStdString();

    Quelvan::Net::WebSocket::PlatformClientWebSocketTransport rovozi;
    try {
        Testing::waitFor(rovozi.ConnectAsync(sockets.url(QStringLiteral("/v1/websocket/")), {}),
                         std::chrono::seconds(20));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "the client's web socket did not connect: " << e.what();
    }
    ASSERT_EQ(rovozi.State(), Quelvan::Net::WebSocket::WebSocketState::Open);
    Testing::waitFor(
        rovozi.SendAsync("hello from the client", Quelvan::Net::WebSocket::WebSocketMessageType::Text, true, {}));
    ASSERT_TRUE(sockets.waitForMessages(1, std::chrono::seconds(10)));
    EXPECT_EQ(sockets.messages().constFirst().data, "hello from the client");
    EXPECT_EQ(sockets.clientCount(), 2);
    Testing::waitFor(rovozi.DisposeAsync());
}

// A proxied account's page that gathers ICE candidates against a STUN server sends it nothing:
// WebRTC may not leave around the proxy by UDP.
TEST_F(ProxyRelayEngineTest, NoStunPacketLeavesAProxiedPage)
{
    QUdpSocket stun;
    ASSERT_TRUE(stun.bind(address, 0)) << stun.errorString().toStdString();
    int packets = 0;
    QObject::connect(&stun, &QUdpSocket::readyRead, &stun, [&] {
        while (stun.hasPendingDatagrams()) {
            stun.receiveDatagram();
            ++packets;
        }
    });
    const QByteArray stunUrl = "stun:" + address.toString().toLatin1() + ':' + QByteArray::number(stun.localPort());
    LocalHttpServer origin;
    origin.route("GET", "/call",
                 HttpResponse::text(200,
                                    "<html><body>call<script>\n"
                                    "window.gathering = 'new';\n"
                                    "const pc = new RTCPeerConnection({iceServers: [{urls: '" +
                                        stunUrl +
                                        "'}]});\n"
                                        "pc.onicegatheringstatechange = () => { window.gathering = "
                                        "pc.iceGatheringState; };\n"
                                        "pc.createDataChannel('probe');\n"
                                        "pc.createOffer().then(o => pc.setLocalDescription(o))\n"
                                        "  .then(() => { window.offered = true; })\n"
                                        "  .catch(e => { window.gathering = 'failed: ' + e; });\n"
                                        "</script></body></html>",
                                    "text/html"));
    startHere(origin);
    LocalProxyServer own;
    own.requireCredentials("alice", "secret-a");
    startHere(own);
    proxies->AddSystemProxy(
        proxyRow(QStringLiteral("1700000000204"), own, QStringLiteral("alice"), QStringLiteral("secret-a")));

    auto page = accountPage("1700000000204");
    ASSERT_EQ(load(*page, origin.url(QStringLiteral("/call"))), "call");
    EXPECT_TRUE(own.sawCredentials("alice", "secret-a"));
    EXPECT_TRUE(waitForScript(page->page(), QStringLiteral("String(window.offered)"), QStringLiteral("true")));
    // Gathering ends on its own once every allowed way was tried; then a little longer for late packets.
    waitForScript(page->page(), QStringLiteral("window.gathering"), QStringLiteral("complete"),
                  QWebEngineScript::MainWorld, std::chrono::seconds(15));
    waitUntil([&] { return packets > 0; }, std::chrono::seconds(2));
    EXPECT_EQ(packets, 0) << "the page sent UDP to the STUN server outside the account's proxy";
}

// Each account's page load leaves through its own upstream.
TEST(ProxyRelayLoopbackTest, EachProfileAnswersWithItsOwnAccountAndLeavesThroughItsProxy)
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
