/*
 * Runs small HTTP and WebSocket servers, talks to them with Qt's own network clients and checks
 * both ends: what the client received and what the server recorded. Each server gets its routes or
 * handler first, is started, and only then hands out a URL. Replies and socket signals arrive
 * through the event loop, so waitUntil has to see a condition hold before a result is read. The
 * last test checks that a scoped object redirects data folders by environment variables and puts
 * the old value back.
 */
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalWebSocketServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace Corvanti::Testing;
using namespace std::chrono_literals;

TEST(LocalHttpServer, RecordsRequestsAndAnswersScriptedResponses)
{
    LocalHttpServer server;
    server.route("POST", "/api/x", HttpResponse::json(201, R"({"ok":true})").header("X-Test", "1"));
    server.start();

    QNetworkAccessManager nam;
    // The query holds the UTF-8 bytes of one character in percent form: %E4%B8%AD must come back
    // from queryItem as 中, while the recorded path must end before the question mark.
    QNetworkRequest req(server.url("/api/x?name=like.*li*&a=%E4%B8%AD"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("Authorization", "Bearer T");
    QNetworkReply *reply = nam.post(req, QByteArray(R"({"k":1})"));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->rawHeader("X-Test"), "1");
    EXPECT_EQ(reply->readAll(), R"({"ok":true})");
    reply->deleteLater();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/x");
    EXPECT_EQ(requests[0].queryItem("name"), "like.*li*");
    EXPECT_EQ(requests[0].queryItem("a"), "中");
    // Sent as Authorization and looked up in lower case: HTTP header names carry no case, so the
    // lookup must not depend on it.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer T");
    EXPECT_EQ(requests[0].body, R"({"k":1})");
}

TEST(LocalHttpServer, EventStreamArrivesPieceByPiece)
{
    LocalHttpServer server;
    server.route("GET", "/sse", HttpResponse::eventStream({"data: A\n\n", "data: B\n\n", "data: C\n\n"}, 100ms));
    server.start();

    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/sse")));
    QByteArray firstPiece;
    // Starts as true so that the check below fails unless the handler ran and saw the reply still
    // open.
    bool finishedAtFirstPiece = true;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        if (firstPiece.isEmpty()) {
            firstPiece = reply->readAll();
            finishedAtFirstPiece = reply->isFinished();
        }
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return !firstPiece.isEmpty(); }));
    const qint64 firstAt = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(firstPiece, "data: A\n\n");
    EXPECT_FALSE(finishedAtFirstPiece);
    // Two pauses of 100 ms follow the first piece, about 200 ms in all; 150 leaves room for timer
    // slack and still fails if the pieces came together.
    EXPECT_GE(clock.elapsed() - firstAt, 150);
    reply->deleteLater();
}

TEST(LocalHttpServer, DelayAndNoAnswer)
{
    LocalHttpServer server;
    HttpResponse slow = HttpResponse::text(200, "late");
    slow.delay = 300ms;
    server.route("GET", "/slow", slow);
    server.route("GET", "/hang", HttpResponse::hang());
    server.start();
    QNetworkAccessManager nam;
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/slow")));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_EQ(reply->readAll(), "late");

    QNetworkRequest hangReq(server.url("/hang"));
    // The route never answers, so the client's own limit of 300 ms is what finishes this reply,
    // with an error. The server still counts the request.
    hangReq.setTransferTimeout(300);
    QNetworkReply *hung = nam.get(hangReq);
    ASSERT_TRUE(waitUntil([&] { return hung->isFinished(); }));
    EXPECT_NE(hung->error(), QNetworkReply::NoError);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(LocalHttpServer, TlsSucceedsOnlyWhenTheCertificateIsTrusted)
{
    const TestCertificate cert = TestCertificate::create();
    LocalHttpServer server;
    server.route("GET", "/", HttpResponse::text(200, "secure"));
    server.start(cert);
    QNetworkAccessManager nam;

    QNetworkRequest trusted(server.url("/"));
    // A copy of the default configuration: the extra authority counts for this request alone, so
    // the plain request below still finds the certificate unknown.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(cert.certificate);
    trusted.setSslConfiguration(config);
    QNetworkReply *ok = nam.get(trusted);
    ASSERT_TRUE(waitUntil([&] { return ok->isFinished(); }));
    EXPECT_EQ(ok->error(), QNetworkReply::NoError) << ok->errorString().toStdString();
    EXPECT_EQ(ok->readAll(), "secure");

    // a fresh manager, so no trusted connection is reused
    QNetworkAccessManager other;
    QNetworkReply *refused = other.get(QNetworkRequest(server.url("/")));
    ASSERT_TRUE(waitUntil([&] { return refused->isFinished(); }));
    EXPECT_EQ(refused->error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(cert.sha1().size(), 20);
}

TEST(LocalWebSocketServer, EchoesPushesAndCloses)
{
    LocalWebSocketServer server;
    server.setHandler([](const WebSocketMessage &m) -> std::optional<WebSocketMessage> {
        // The false flag makes this a text message, which is why the client gets it through
        // textMessageReceived.
        return WebSocketMessage{false, "echo:" + m.data};
    });
    server.start();
    QWebSocket client;
    QStringList got;
    bool closed = false;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &t) { got << t; });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { closed = true; });
    client.open(server.url("/ws?token=x"));
    ASSERT_TRUE(server.waitForClients(1));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.sendTextMessage("hi");
    // The echo has to be in before the server pushes, or the order checked below would be left to
    // chance.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    server.sendText("push");
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QStringList{"echo:hi", "push"}));
    EXPECT_EQ(server.requestUrls().value(0).query(), "token=x");
    server.closeClients();
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

TEST(TempDataDir, PointsDataFoldersInsideAndRestores)
{
    // Read before the scope opens; the inner braces destroy dir, and that must put this value
    // back.
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    {
        TempDataDir dir;
        EXPECT_TRUE(qEnvironmentVariable("XDG_DATA_HOME").startsWith(dir.path()));
        EXPECT_TRUE(qEnvironmentVariable("ROVOZI_DATA_DIR").startsWith(dir.path()));
    }
    EXPECT_EQ(qgetenv("XDG_DATA_HOME"), before);
}
