// The client's own web-socket chat connection against a server on 127.0.0.1 that writes and reads
// raw frames, so that frame boundaries and the bytes on the wire are the test's own.

#include "client/net/websocket/RovoziWebSocketConnection.h"
#include "client/net/websocket/RovoziTransport.h"
#include "common/Errors.h"
#include "tests/client/net/websocket/RawWebSocketServer.h"
#include "tests/support/TaskWait.h"

#include "WebSocketResources.pb.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::WebSocket;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::waitUntil;

using WebSocketTesting::RawWebSocketServer;

namespace {

// Both sides of a comparison go through this, so a mismatch prints readable bytes.
QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

QByteArray serialized(const rovoziservice::WebSocketMessage &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The server is declared first because the connection needs its port. Connecting is left to each
// test, since request headers can only be set before the handshake.
struct ConnectionTest : ::testing::Test {
    RawWebSocketServer server;
    std::unique_ptr<RovoziWebSocketConnection> connection = std::make_unique<RovoziWebSocketConnection>(server.url());

    void connect()
    {
        Testing::waitFor(connection->ConnectAsync());
        // The client's task and the server's flag are separate signs of the same handshake.
        // Waiting for the flag makes sure that the server can send frames straight away.
        ASSERT_TRUE(waitUntil([&] { return server.upgraded(); }));
        ASSERT_EQ(connection->State(), WebSocketState::Open);
    }
    // Disposing is awaited while the server member still exists, so a closing handshake has a
    // partner to answer it.
    void TearDown() override { Testing::waitFor(connection->DisposeAsync()); }
};

} // namespace

TEST_F(ConnectionTest, AMessageSplitOverFramesIsReturnedAsOneAndAnEmptyMessageAsNone)
{
    connect();
    rovoziservice::WebSocketMessage pushed;
    pushed.set_type(rovoziservice::WebSocketMessage::REQUEST);
    pushed.mutable_request()->set_verb("PUT");
    pushed.mutable_request()->set_path("/v1/envelope");
    pushed.mutable_request()->set_id(42);
    // The middle frame is larger than the receive buffer, so it takes more than one read.
    pushed.mutable_request()->set_body(std::string(300000, 'e'));
    // The slices below cover these bytes exactly once: the first 10, then size - 15, then the last
    // 5.
    const QByteArray bytes = serialized(pushed);
    // A ping between the frames is answered and does not break the message.
    server.send(0x2, false, bytes.first(10));
    // Opcode 9 is a ping. Control frames may stand between the parts of a split message, whose
    // later parts have opcode 0 and only the last of which is final.
    server.send(0x9, true, "p");
    server.send(0x0, false, bytes.mid(10, bytes.size() - 15));
    server.send(0x0, true, bytes.last(5));

    const auto received = Testing::waitFor(connection->ReceiveAsync());
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(serialized(*received), bytes);
    EXPECT_EQ(received->request().id(), 42u);
    // The pong is sent by the client while it receives, so it may reach the server after the
    // message has been returned. It has to carry the ping's own payload back.
    ASSERT_TRUE(waitUntil([&] { return !server.frames().isEmpty(); }));
    EXPECT_EQ(server.frames()[0].Opcode, 0xA);
    EXPECT_EQ(server.frames()[0].Payload, "p");

    // An empty message and a close both give no value. Callers tell them apart by the state, which
    // stays Open here and is Closed in the next test.
    server.send(0x2, true, {});
    EXPECT_FALSE(Testing::waitFor(connection->ReceiveAsync()).has_value());
    EXPECT_EQ(connection->State(), WebSocketState::Open);
}

TEST_F(ConnectionTest, AServerCloseIsAnsweredWithANormalClosureBye)
{
    connect();
    server.close(1001, "going away");
    EXPECT_FALSE(Testing::waitFor(connection->ReceiveAsync()).has_value());
    ASSERT_TRUE(waitUntil([&] { return !server.frames().isEmpty(); }));
    const RawWebSocketServer::Frame answer = server.frames().last();
    EXPECT_EQ(answer.Opcode, 0x8);
    // The answer is code 1000 (03 E8) with its own reason, not an echo of the server's 1001. The
    // literal is split because a "b" directly after \xE8 would be read as another hex digit.
    EXPECT_EQ(hex(answer.Payload), hex(QByteArray("\x03\xE8") + "bye"));
    EXPECT_EQ(connection->State(), WebSocketState::Closed);
}

// The lengths in the expected bytes can be checked by hand. In the first frame 0x16 is 22: 5 bytes
// of verb, 15 of path and 2 of id. In the second 0x0b is 11: 5, 4 and 2. In the response 0x09 is 2
// bytes of id, 3 of status and 4 of message, where status 200 is the varint c8 01, that is 72 +
// 128.
TEST_F(ConnectionTest, RequestsAndResponsesCarryOnlyTheFieldsTheyHave)
{
    connect();
    Testing::waitFor(connection->SendRequestAsync(7, QStringLiteral("GET"), QStringLiteral("/v1/keepalive"),
                                                  std::nullopt, std::nullopt));
    // An empty body and an empty header list have to leave no more trace on the wire than the
    // missing ones of the first request.
    Testing::waitFor(connection->SendRequestAsync(8, QStringLiteral("PUT"), QStringLiteral("/x"), QByteArray(),
                                                  QList<std::optional<QString>>{}));
    Testing::waitFor(
        connection->SendRequestAsync(9, QStringLiteral("PUT"), QStringLiteral("/x"), QByteArray("{}"),
                                     QList<std::optional<QString>>{QStringLiteral("a:1"), QStringLiteral("b:2")}));
    Testing::waitFor(connection->SendResponseAsync(3, 200, QStringLiteral("OK"), std::nullopt));
    // The frames are checked by index below, so all four must have arrived, in the order in which
    // they were sent.
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() == 4; }));

    // Each goes as one final binary frame.
    for (const auto &frame : server.frames()) {
        EXPECT_EQ(frame.Opcode, 0x2);
        EXPECT_TRUE(frame.Final);
    }
    // type REQUEST; request { verb "GET", path "/v1/keepalive", id 7 }: no body, no headers.
    EXPECT_EQ(hex(server.frames()[0].Payload), hex(QByteArray::fromHex("08011216"
                                                                       "0a03474554"
                                                                       "120d2f76312f6b656570616c697665"
                                                                       "2007")));
    // An empty body is no body either.
    EXPECT_EQ(hex(server.frames()[1].Payload), hex(QByteArray::fromHex("0801120b0a03505554"
                                                                       "12022f78"
                                                                       "2008")));
    rovoziservice::WebSocketMessage third;
    // Parsed instead of compared byte by byte, as only the body and the order of the headers
    // matter here.
    ASSERT_TRUE(third.ParseFromString(server.frames()[2].Payload.toStdString()));
    EXPECT_EQ(third.request().body(), "{}");
    ASSERT_EQ(third.request().headers_size(), 2);
    EXPECT_EQ(third.request().headers(1), "b:2");
    // type RESPONSE; response { id 3, status 200, message "OK" } and nothing else.
    EXPECT_EQ(hex(server.frames()[3].Payload), hex(QByteArray::fromHex("08021a09"
                                                                       "0803"
                                                                       "10c801"
                                                                       "1a024f4b")));
}

TEST_F(ConnectionTest, MissingHeaderEntriesAndResponseMessagesAreRefusedBeforeSending)
{
    connect();
    // One missing entry refuses the whole request, although the header before it is valid.
    EXPECT_THROW(Testing::waitFor(
                     connection->SendRequestAsync(1, QStringLiteral("GET"), QStringLiteral("/"), std::nullopt,
                                                  QList<std::optional<QString>>{QStringLiteral("a:1"), std::nullopt})),
                 Corvanti::ArgumentNullException);
    EXPECT_THROW(Testing::waitFor(connection->SendResponseAsync(1, 200, std::nullopt, std::nullopt)),
                 Corvanti::ArgumentNullException);
    // Gives a frame that had been sent by mistake a chance to arrive; without this the list could
    // be empty merely because nothing had been read yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.frames().isEmpty());
}

TEST_F(ConnectionTest, TheHandshakeCarriesTheAgentAndAuthorizationHeaders)
{
    // These values travel in the upgrade request, so they have to be set before connect(). The
    // agent goes out under two header names.
    connection->SetRovoziHeaders(QStringLiteral("Quelvan-Test/1"), QStringLiteral("Basic YTpi"));
    connect();
    EXPECT_EQ(server.handshakeHeader("User-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(server.handshakeHeader("X-Rovozi-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(server.handshakeHeader("Authorization"), "Basic YTpi");
    // After connecting a header is ignored, not raised.
    connection->TrySetHeader(QStringLiteral("X-Late"), QStringLiteral("1"));

    RawWebSocketServer other;
    RovoziWebSocketConnection anonymous(other.url());
    // An authorization made only of spaces counts as none, so the header is left out.
    anonymous.SetRovoziHeaders(QStringLiteral("Quelvan-Test/1"), QStringLiteral("  "));
    Testing::waitFor(anonymous.ConnectAsync());
    ASSERT_TRUE(waitUntil([&] { return other.upgraded(); }));
    EXPECT_TRUE(other.handshakeHeader("Authorization").isEmpty());
    // TearDown() disposes only the fixture's own connection, so this one is disposed here.
    Testing::waitFor(anonymous.DisposeAsync());
}

TEST(RovoziTransportTest, TheProcessHookMakesTheSocketAndDisposingAnUnconnectedOneClosesNothing)
{
    struct Recording final : IClientWebSocketTransport {
        QStringList *log;
        explicit Recording(QStringList *l) : log(l) {}
        WebSocketState State() const override { return WebSocketState::None; }
        // Only the name is recorded; the value is ignored.
        void SetRequestHeader(const QString &name, const QString &) override { *log << "header " + name; }
        QCoro::Task<void> ConnectAsync(QUrl, std::stop_token) override { co_return; }
        QCoro::Task<void> SendAsync(QByteArray, WebSocketMessageType, bool, std::stop_token) override { co_return; }
        QCoro::Task<WebSocketReceiveResult> ReceiveAsync(std::span<char>, std::stop_token) override { co_return {}; }
        QCoro::Task<void> CloseAsync(WebSocketCloseStatus, QString, std::stop_token) override
        {
            *log << QStringLiteral("close");
            co_return;
        }
        QCoro::Task<void> DisposeAsync() override
        {
            *log << QStringLiteral("dispose");
            co_return;
        }
    };
    QStringList log;
    // Installed before the connection is made, so that the connection gets its socket from here.
    RovoziTransport::SetCreateWebSocket([&log] { return std::make_unique<Recording>(&log); });
    {
        RovoziWebSocketConnection connection(QUrl(QStringLiteral("ws://127.0.0.1:1/")));
        connection.SetRovoziHeaders(QStringLiteral("agent"), std::nullopt);
        Testing::waitFor(connection.DisposeAsync());
    }
    // The hook refers to the local log and applies to the whole process, so it must be taken off
    // before the test ends, or a later connection would write to a list that no longer exists.
    RovoziTransport::SetCreateWebSocket({});
    // The missing authorization adds no header line, and there is no "close" entry before
    // "dispose".
    EXPECT_EQ(log, QStringList({"header User-Agent", "header X-Rovozi-Agent", "dispose"}));
}
