// The client's own web-socket chat connection against a server on 127.0.0.1 that writes and reads
// raw frames, so that frame boundaries and the bytes on the wire are the test's own.

#include "client/net/websocket/RovoziWebSocketConnection.h"
#include "client/net/websocket/RovoziTransport.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"

#include "WebSocketResources.pb.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Quelvan::Net::WebSocket;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::waitUntil;

namespace {

// One client at a time; frames as written by the test, frames read unmasked.
class RawWebSocketServer {
public:
    struct Frame {
        quint8 Opcode;
        bool Final;
        QByteArray Payload;
    };

    RawWebSocketServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            QObject::connect(m_client, &QTcpSocket::readyRead, [this] { read(); });
        });
    }

    QUrl url(const QString &path = QStringLiteral("/v1/socket")) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    bool upgraded() const { return m_upgraded; }
    QByteArray handshakeHeader(const QByteArray &name) const
    {
        for (const QByteArray &line : m_handshake.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    const QList<Frame> &frames() const { return m_frames; }

    void send(quint8 opcode, bool final, const QByteArray &payload)
    {
        QByteArray frame(1, char((final ? 0x80 : 0) | opcode));
        if (payload.size() < 126) {
            frame.append(char(payload.size()));
        } else if (payload.size() <= 0xFFFF) {
            frame.append(char(126));
            char size[2];
            qToBigEndian<quint16>(quint16(payload.size()), size);
            frame.append(size, 2);
        } else {
            frame.append(char(127));
            char size[8];
            qToBigEndian<quint64>(quint64(payload.size()), size);
            frame.append(size, 8);
        }
        m_client->write(frame + payload);
    }
    void close(quint16 code, const QByteArray &reason)
    {
        QByteArray payload(2, '\0');
        qToBigEndian<quint16>(code, payload.data());
        send(0x8, true, payload + reason);
    }

private:
    void read()
    {
        m_input += m_client->readAll();
        if (!m_upgraded) {
            const qsizetype end = m_input.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_handshake = m_input.left(end);
            m_input.remove(0, end + 4);
            const QByteArray accept =
                QCryptographicHash::hash(handshakeHeader("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                         QCryptographicHash::Sha1)
                    .toBase64();
            m_client->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            accept + "\r\n\r\n");
            m_upgraded = true;
        }
        while (m_input.size() >= 2) {
            const auto *b = reinterpret_cast<const uchar *>(m_input.constData());
            qsizetype length = b[1] & 0x7F;
            qsizetype header = 2;
            if (length == 126) {
                length = qFromBigEndian<quint16>(b + 2);
                header = 4;
            } else if (length == 127) {
                length = qsizetype(qFromBigEndian<quint64>(b + 2));
                header = 10;
            }
            if (!(b[1] & 0x80))
                ADD_FAILURE() << "a client frame without a mask";
            if (m_input.size() < header + 4 + length)
                return;
            QByteArray payload = m_input.mid(header + 4, length);
            for (qsizetype i = 0; i < length; ++i)
                payload[i] = char(payload[i] ^ m_input[header + (i % 4)]);
            m_frames.append({quint8(b[0] & 0x0F), (b[0] & 0x80) != 0, payload});
            m_input.remove(0, header + 4 + length);
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_input;
    QByteArray m_handshake;
    bool m_upgraded = false;
    QList<Frame> m_frames;
};

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

QByteArray serialized(const rovoziservice::WebSocketMessage &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

struct ConnectionTest : ::testing::Test {
    RawWebSocketServer server;
    // The raw server never answers a close of ours: the wait for it is kept short.
    std::unique_ptr<RovoziWebSocketConnection> connection = std::make_unique<RovoziWebSocketConnection>(
        server.url(), [](ClientWebSocketOptions &o) { o.CloseTimeout = std::chrono::milliseconds(100); });

    void connect()
    {
        Testing::waitFor(connection->ConnectAsync());
        ASSERT_TRUE(waitUntil([&] { return server.upgraded(); }));
        ASSERT_EQ(connection->State(), WebSocketState::Open);
    }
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
    const QByteArray bytes = serialized(pushed);
    // A ping between the frames is answered and does not break the message.
    server.send(0x2, false, bytes.first(10));
    server.send(0x9, true, "p");
    server.send(0x0, false, bytes.mid(10, bytes.size() - 15));
    server.send(0x0, true, bytes.last(5));

    const auto received = Testing::waitFor(connection->ReceiveAsync());
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(serialized(*received), bytes);
    EXPECT_EQ(received->request().id(), 42u);
    ASSERT_TRUE(waitUntil([&] { return !server.frames().isEmpty(); }));
    EXPECT_EQ(server.frames()[0].Opcode, 0xA);
    EXPECT_EQ(server.frames()[0].Payload, "p");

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
    EXPECT_EQ(hex(answer.Payload), hex(QByteArray("\x03\xE8") + "bye"));
    EXPECT_EQ(connection->State(), WebSocketState::Closed);
}

TEST_F(ConnectionTest, RequestsAndResponsesCarryOnlyTheFieldsTheyHave)
{
    connect();
    Testing::waitFor(connection->SendRequestAsync(7, QStringLiteral("GET"), QStringLiteral("/v1/keepalive"),
                                                  std::nullopt, std::nullopt));
    Testing::waitFor(connection->SendRequestAsync(8, QStringLiteral("PUT"), QStringLiteral("/x"), QByteArray(),
                                                  QList<std::optional<QString>>{}));
    Testing::waitFor(
        connection->SendRequestAsync(9, QStringLiteral("PUT"), QStringLiteral("/x"), QByteArray("{}"),
                                     QList<std::optional<QString>>{QStringLiteral("a:1"), QStringLiteral("b:2")}));
    Testing::waitFor(connection->SendResponseAsync(3, 200, QStringLiteral("OK"), std::nullopt));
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
    EXPECT_THROW(Testing::waitFor(
                     connection->SendRequestAsync(1, QStringLiteral("GET"), QStringLiteral("/"), std::nullopt,
                                                  QList<std::optional<QString>>{QStringLiteral("a:1"), std::nullopt})),
                 Corvanti::ArgumentNullException);
    EXPECT_THROW(Testing::waitFor(connection->SendResponseAsync(1, 200, std::nullopt, std::nullopt)),
                 Corvanti::ArgumentNullException);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.frames().isEmpty());
}

TEST_F(ConnectionTest, TheHandshakeCarriesTheAgentAndAuthorizationHeaders)
{
    connection->SetRovoziHeaders(QStringLiteral("Quelvan-Test/1"), QStringLiteral("Basic YTpi"));
    connect();
    EXPECT_EQ(server.handshakeHeader("User-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(server.handshakeHeader("X-Rovozi-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(server.handshakeHeader("Authorization"), "Basic YTpi");
    // After connecting a header is ignored, not raised.
    connection->TrySetHeader(QStringLiteral("X-Late"), QStringLiteral("1"));

    RawWebSocketServer other;
    RovoziWebSocketConnection anonymous(
        other.url(), [](ClientWebSocketOptions &o) { o.CloseTimeout = std::chrono::milliseconds(100); });
    anonymous.SetRovoziHeaders(QStringLiteral("Quelvan-Test/1"), QStringLiteral("  "));
    Testing::waitFor(anonymous.ConnectAsync());
    ASSERT_TRUE(waitUntil([&] { return other.upgraded(); }));
    EXPECT_TRUE(other.handshakeHeader("Authorization").isEmpty());
    Testing::waitFor(anonymous.DisposeAsync());
}

TEST(RovoziTransportTest, TheProcessHookMakesTheSocketAndDisposingAnUnconnectedOneClosesNothing)
{
    struct Recording final : IClientWebSocketTransport {
        QStringList *log;
        explicit Recording(QStringList *l) : log(l) {}
        WebSocketState State() const override { return WebSocketState::None; }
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
    RovoziTransport::SetCreateWebSocket([&log] { return std::make_unique<Recording>(&log); });
    {
        RovoziWebSocketConnection connection(QUrl(QStringLiteral("ws://127.0.0.1:1/")));
        connection.SetRovoziHeaders(QStringLiteral("agent"), std::nullopt);
        Testing::waitFor(connection.DisposeAsync());
    }
    RovoziTransport::SetCreateWebSocket({});
    EXPECT_EQ(log, QStringList({"header User-Agent", "header X-Rovozi-Agent", "dispose"}));
}
