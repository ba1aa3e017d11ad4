#include "core/net/WebSocketClient.h"
#include "tests/support/ClosedPort.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalWebSocketServer.h"
#include "tests/support/TaskWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Corvanti;
using Corvanti::Core::Net::ServerSettings;
using Corvanti::Core::Net::WebSocketClient;
using Corvanti::Testing::LocalWebSocketServer;
using Corvanti::Testing::TestCertificate;

namespace {

QString addressOf(const LocalWebSocketServer &server)
{
    return server.url(QStringLiteral("/realtime?token=abc")).toString();
}

QStringList received(const Testing::LogCapture &log)
{
    QStringList parts;
    for (const QString &line : log.matching(QStringLiteral("收到消息: ")))
        parts << line.mid(QStringLiteral("收到消息: ").size());
    return parts;
}

} // namespace

TEST(RealtimeAddress, OnlyTheSchemeChangesAndTheTokenIsAQueryValue)
{
    const struct {
        const char *route;
        const char *expected;
    } cases[] = {
        {"https://route.example", "wss://route.example/realtime?token=a%2Bb%26c%3D"},
        {"http://route.example:8080", "ws://route.example:8080/realtime?token=a%2Bb%26c%3D"},
        {"https://httpgw.example/https-api", "wss://httpgw.example/https-api/realtime?token=a%2Bb%26c%3D"},
        {"http://http.example/http", "ws://http.example/http/realtime?token=a%2Bb%26c%3D"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebSocketClient::RealtimeAddress(QString::fromLatin1(c.route), QStringLiteral("a+b&c=")),
                  QString::fromLatin1(c.expected))
            << c.route;
}

TEST(WebSocketClient, ConnectsReceivesInBufferSizedPartsSendsAndCloses)
{
    LocalWebSocketServer server;
    server.start();
    WebSocketClient client;
    QSignalSpy connected(&client, &WebSocketClient::Connected);
    QSignalSpy disconnected(&client, &WebSocketClient::Disconnected);
    Testing::LogCapture log;

    Testing::waitFor(client.ConnectAsync(addressOf(server)));
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.ConnectedUrl(), addressOf(server));
    EXPECT_EQ(log.matching(QStringLiteral("连接状态: ")), QStringList{QStringLiteral("连接状态: Open")});
    ASSERT_TRUE(server.waitForClients(1));

    // 5000 bytes arrive as one 4096-byte part and one of 904; a character is never cut in two.
    server.sendText(QString(5000, QLatin1Char('a')));
    ASSERT_TRUE(Testing::waitUntil([&] { return received(log).size() == 2; }));
    EXPECT_EQ(received(log)[0].toUtf8().size(), 4096);
    EXPECT_EQ(received(log)[1].toUtf8().size(), 904);
    const QString wide = QString(4095, QLatin1Char('b')) + QStringLiteral("中文");
    server.sendText(wide);
    ASSERT_TRUE(Testing::waitUntil([&] { return received(log).size() == 4; }));
    EXPECT_EQ(received(log)[2] + received(log)[3], wide);

    Testing::waitFor(client.SendMessageAsync(QStringLiteral("你好")));
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.messages().first().data, QStringLiteral("你好").toUtf8());
    EXPECT_FALSE(server.messages().first().binary);

    Testing::waitFor(client.CloseAsync());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("关闭状态: ")).size(), 1);

    // Closed: sending only writes a line, closing again does nothing.
    Testing::waitFor(client.SendMessageAsync(QStringLiteral("late")));
    EXPECT_EQ(log.matching(QStringLiteral("连接未就绪")).size(), 1);
    Testing::waitFor(client.CloseAsync());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(server.messages().size(), 1);
}

TEST(WebSocketClient, AServerSideCloseEndsTheLinkWithoutDisconnected)
{
    LocalWebSocketServer server;
    server.start();
    WebSocketClient client;
    QSignalSpy disconnected(&client, &WebSocketClient::Disconnected);
    Testing::waitFor(client.ConnectAsync(addressOf(server)));
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(server.waitForClients(1));
    server.closeClients();
    EXPECT_TRUE(Testing::waitUntil([&] { return !client.IsConnected(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected.count(), 0);

    // The next pass of the workspace simply connects again.
    QSignalSpy connected(&client, &WebSocketClient::Connected);
    Testing::waitFor(client.ConnectAsync(addressOf(server)));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(connected.count(), 1);
}

TEST(WebSocketClient, NeverConnectedAndRefusedConnects)
{
    WebSocketClient client;
    QSignalSpy connected(&client, &WebSocketClient::Connected);
    QSignalSpy disconnected(&client, &WebSocketClient::Disconnected);
    Testing::waitFor(client.CloseAsync());
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_FALSE(client.IsConnected());

    const Corvanti::Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString refused = QStringLiteral("ws://127.0.0.1:%1/realtime?token=x").arg(closed.port());
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(Testing::waitFor(client.ConnectAsync(refused)));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_FALSE(client.IsConnected());
}

TEST(WebSocketClient, SecureLinksUseThePinnedCheck)
{
    LocalWebSocketServer server;
    server.start(TestCertificate::shared());
    const QString address = addressOf(server);
    ASSERT_TRUE(address.startsWith(QLatin1String("wss://")));
    WebSocketClient client;
    QSignalSpy disconnected(&client, &WebSocketClient::Disconnected);
    {
        ServerSettings s;
        s.PinnedCertificateThumbprint = QString(40, QLatin1Char('A'));
        Testing::ScopedServerSettings other(s);
        Testing::waitFor(client.ConnectAsync(address));
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(disconnected.count(), 1);
    }
    ServerSettings s;
    s.PinnedCertificateThumbprint = Testing::spacedLowerThumbprint(TestCertificate::shared().sha1());
    Testing::ScopedServerSettings pinned(s);
    Testing::waitFor(client.ConnectAsync(address));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(disconnected.count(), 1);
}

TEST(WebSocketClient, AHandshakeThatNeverCompletesTimesOutOnceAndASecondConnectWaitsForNothing)
{
    Testing::LocalHttpServer silent;
    silent.start();
    silent.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::hang(); });
    const QString address = silent.url(QStringLiteral("/realtime?token=x"))
                                .toString()
                                .replace(QLatin1String("http://"), QLatin1String("ws://"));
    WebSocketClient client;
    QSignalSpy connected(&client, &WebSocketClient::Connected);
    QSignalSpy disconnected(&client, &WebSocketClient::Disconnected);

    QElapsedTimer clock;
    clock.start();
    auto first = client.ConnectAsync(address);
    ASSERT_TRUE(silent.waitForRequests(1));
    // A second connect while the first is running returns at once and opens nothing.
    Testing::waitFor(client.ConnectAsync(address), std::chrono::milliseconds(500));
    EXPECT_LT(clock.elapsed(), 9000);
    EXPECT_EQ(disconnected.count(), 0);

    EXPECT_NO_THROW(Testing::waitFor(std::move(first), std::chrono::seconds(15)));
    EXPECT_GE(clock.elapsed(), 9500);
    EXPECT_LT(clock.elapsed(), 12000);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(silent.requestCount(), 1);
}
