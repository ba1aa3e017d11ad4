// The self-hosted message socket against the local service stand-in: pushes answered only when the
// receive side says so, the end of the backlog, requests and keep-alives over the connection.

#include "client/net/messaging/SelfHostedMessageSocket.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/client/net/websocket/RawWebSocketServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziService.pb.h"
#include "WebSocketResources.pb.h"

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
using Quelvan::Net::Messaging::IncomingEnvelope;
using Quelvan::Net::Messaging::SelfHostedMessageSocket;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;

namespace {

struct Account {
    QString aci;
    QString password;
    std::unique_ptr<Http::RovoziRestClient> rest;
};

class MessageSocketTest : public ::testing::Test {
protected:
    RovoziServiceStandIn service;
    Http::OptionsPtr options;
    Account sender, receiver;

    void SetUp() override
    {
        service.start();
        options = RestTesting::optionsFor(service.origin() + QStringLiteral("/"));
        sender = enroll(QStringLiteral("+15550000011"));
        receiver = enroll(QStringLiteral("+15550000012"));
    }
    void TearDown() override
    {
        for (Account *account : {&sender, &receiver})
            Testing::waitFor(account->rest->DisposeAsync());
    }

    // An account with device 1; the service checks no key, so any bytes do.
    Account enroll(const QString &number)
    {
        Account account{{}, QStringLiteral("pw-") + number, std::make_unique<Http::RovoziRestClient>(options)};
        Http::RovoziRestClient &rest = *account.rest;
        const auto session = Testing::waitFor(rest.CreateVerificationSessionAsync({number, std::nullopt}));
        Testing::waitFor(rest.RequestVerificationCodeAsync(session.Id, {}));
        Testing::waitFor(rest.SubmitVerificationCodeAsync(session.Id, {service.VerificationCode(number).value()}));
        // Registration is signed in with the number, because the ACI is known only from its
        // answer. Device credentials replace it afterwards.
        Testing::waitFor(rest.SetNumberAuth(number, account.password));
        Http::RegistrationRequest request;
        request.SessionId = session.Id;
        // The same 7 appears in the message that send() builds, so keep the two in step.
        request.AccountAttributes.RegistrationId = 7;
        account.aci = Testing::waitFor(rest.RegisterAccountAsync(request)).Uuid.value();
        rest.SetDeviceAuth(account.aci, 1, account.password);
        return account;
    }
    void send(const QByteArray &content)
    {
        Http::OutgoingMessageRequest request;
        // The content travels as base64 in the REST request, "one" as "b25l", and the tests
        // compare the decoded bytes that the socket delivers.
        request.Messages.append({1, 1, 7, QString::fromLatin1(content.toBase64())});
        // Every message carries the same timestamp, so tests tell messages apart by content.
        request.Timestamp = 1000;
        Testing::waitFor(sender.rest->SendMessagesAsync(receiver.aci, request, std::nullopt, std::nullopt));
    }
    // An empty password stands for the receiver's own. The socket has finished starting when it is
    // returned, and the caller has to dispose it.
    std::unique_ptr<SelfHostedMessageSocket> connect(const QString &password = {})
    {
        auto socket = std::make_unique<SelfHostedMessageSocket>(options, receiver.aci, 1,
                                                                password.isEmpty() ? receiver.password : password);
        Testing::waitFor(socket->StartAsync());
        return socket;
    }
    static QByteArray contentOf(const IncomingEnvelope &envelope)
    {
        return QByteArray::fromStdString(envelope.Envelope.content());
    }
};

} // namespace

TEST_F(MessageSocketTest, OnlyAcknowledgedEnvelopesLeaveTheQueue)
{
    for (const QByteArray content : {"one", "two", "three"})
        send(content);
    auto socket = connect();
    QList<IncomingEnvelope> first;
    // The socket is a parameter and not a capture: a coroutine copies its parameters into its own
    // frame, while captures stay behind in the lambda object. If the stream ended early, value()
    // would throw and fail the test.
    for (int i = 0; i < 3; ++i)
        first << Testing::waitFor([](SelfHostedMessageSocket *s) -> QCoro::Task<IncomingEnvelope> {
            std::optional<IncomingEnvelope> next = co_await s->Envelopes().read();
            co_return next.value();
        }(socket.get()));
    EXPECT_EQ(contentOf(first[0]), "one");
    EXPECT_EQ(contentOf(first[2]), "three");
    EXPECT_EQ(QString::fromStdString(first[1].Envelope.sourceserviceid()), sender.aci);
    // The whole backlog comes first, then the marker.
    ASSERT_TRUE(service.WaitFor([&] { return socket->QueueDrained(); }));

    // Acknowledging the middle envelope shows that an answer covers just that one and not those
    // before it: 3 queued minus 1 leaves 2.
    first[1].Acknowledge();
    // The answer reaches the service some time after Acknowledge() returns, so the count is
    // polled.
    ASSERT_TRUE(service.WaitFor([&] { return service.QueuedEnvelopes(receiver.aci, 1) == 2; }));
    // A lost connection ends the stream.
    service.DropSockets();
    // A read without a value means that the stream has ended.
    EXPECT_FALSE(Testing::waitFor([](SelfHostedMessageSocket *s) -> QCoro::Task<bool> {
        std::optional<IncomingEnvelope> next = co_await s->Envelopes().read();
        co_return next.has_value();
    }(socket.get())));
    Testing::waitFor(socket->DisposeAsync());

    // A new connection gets what is still queued, in the original order: "one" and "three".
    auto again = connect();
    QList<QByteArray> redelivered;
    for (int i = 0; i < 2; ++i)
        redelivered << Testing::waitFor([](SelfHostedMessageSocket *s) -> QCoro::Task<QByteArray> {
            std::optional<IncomingEnvelope> next = co_await s->Envelopes().read();
            co_return QByteArray::fromStdString(next.value().Envelope.content());
        }(again.get()));
    EXPECT_EQ(redelivered, QList<QByteArray>({"one", "three"}));
    ASSERT_TRUE(service.WaitFor([&] { return again->QueueDrained(); }));
    // The marker follows the whole backlog, so an empty stream at this point shows that "two" was
    // not pushed again.
    EXPECT_EQ(again->Envelopes().size(), 0u);
    Testing::waitFor(again->DisposeAsync());
}

TEST_F(MessageSocketTest, RequestsAndKeepAlivesTravelOverTheConnection)
{
    // Never started, so SendAsync has no connection to use and must fail with an exception instead
    // of waiting for one.
    SelfHostedMessageSocket idle(options, receiver.aci, 1, receiver.password);
    try {
        Testing::waitFor(idle.SendAsync(QStringLiteral("GET"), QStringLiteral("v1/keepalive"), std::nullopt, {}, {}));
        ADD_FAILURE() << "sent without a connection";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Message chat connection not connected"));
    }

    // Built by hand and not through connect(), because the keep-alive interval is set before the
    // start.
    auto socket = std::make_unique<SelfHostedMessageSocket>(options, receiver.aci, 1, receiver.password);
    socket->SetKeepAliveInterval(std::chrono::milliseconds(50));
    Testing::waitFor(socket->StartAsync());
    const Http::ApiResponse answer = Testing::waitFor(socket->SendAsync(
        QStringLiteral("PUT"), QStringLiteral("v2/keys?identity=aci"),
        QByteArray(R"({"preKeys":[{"keyId":1,"publicKey":"BQ=="}]})"), {}, {QStringLiteral("x-test:1")}));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, QStringLiteral("OK")); // an empty body gives the status text
    EXPECT_EQ(service.OneTimePreKeys(receiver.aci, 1), 1);
    ASSERT_TRUE(service.WaitFor([&] {
        // OverSocket separates requests sent through the connection from the REST calls made
        // during enrollment. Paths given without a leading slash arrive with one.
        for (const auto &r : service.Requests())
            if (r.OverSocket && r.Method == "GET" && r.Target == "/v1/keepalive")
                return true;
        return false;
    }));
    bool sawUpload = false;
    for (const auto &r : service.Requests())
        if (r.OverSocket && r.Target == "/v2/keys?identity=aci") {
            sawUpload = true;
            // The caller named no content type; the socket adds it to a request with a body.
            EXPECT_EQ(r.header("content-type"), "application/json");
            EXPECT_EQ(r.header("x-test"), "1");
        }
    EXPECT_TRUE(sawUpload);
    Testing::waitFor(socket->DisposeAsync());
    // The service notices the closing on its own side, so this is polled too.
    EXPECT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 0; }));
}

TEST_F(MessageSocketTest, AKeepAliveWithoutAnswerEndsTheConnection)
{
    service.SetAnswerKeepAlives(false);
    // Queued before the socket starts, so it is part of the backlog and can arrive before the
    // unanswered keep-alive ends the connection.
    send("queued");
    auto socket = std::make_unique<SelfHostedMessageSocket>(options, receiver.aci, 1, receiver.password);
    socket->SetKeepAliveInterval(std::chrono::milliseconds(100));
    Testing::waitFor(socket->StartAsync());
    // Counts envelopes until the stream ends and drops each without acknowledging it. It returns
    // only if the socket closes the stream itself, hence the five second limit on the wait.
    const auto readAll = [](SelfHostedMessageSocket *s) -> QCoro::Task<int> {
        int count = 0;
        while (co_await s->Envelopes().read())
            ++count;
        co_return count;
    };
    // What came before the end is still read; then the stream ends by itself.
    EXPECT_EQ(Testing::waitFor(readAll(socket.get()), std::chrono::seconds(5)), 1);
    EXPECT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 0; }));
    // The envelope was read but never acknowledged, so the service still holds it.
    EXPECT_EQ(service.QueuedEnvelopes(receiver.aci, 1), 1);
    Testing::waitFor(socket->DisposeAsync());
}

TEST_F(MessageSocketTest, AWrongPasswordIsRefusedAtTheHandshake)
{
    SelfHostedMessageSocket socket(options, receiver.aci, 1, QStringLiteral("wrong"));
    try {
        Testing::waitFor(socket.StartAsync());
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const Corvanti::HttpRequestException &e) {
        // The status of the refused HTTP upgrade reaches the caller through the exception.
        EXPECT_EQ(e.StatusCode(), 401);
    }
    // The stream of a socket that never started ends only with its disposal.
    EXPECT_FALSE(socket.Envelopes().isClosed());
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_TRUE(socket.Envelopes().isClosed());
}

TEST(MessageSocketAddress, TheSocketJoinsTheServiceAddressLikeTheRestPaths)
{
    Quelvan::Core::RovoziServerOptions options;
    // https becomes wss and http becomes ws, while port and base path are kept. The second base
    // has no trailing slash and still gets exactly one before "v1/socket".
    for (const auto &[base, expected] :
         {std::pair{"https://chat.example.org/", "wss://chat.example.org/v1/socket"},
          std::pair{"https://chat.example.org:8443/rovozi", "wss://chat.example.org:8443/rovozi/v1/socket"},
          std::pair{"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/v1/socket"}}) {
        options.ApiBaseUrl = QString::fromLatin1(base);
        EXPECT_EQ(SelfHostedMessageSocket::SocketUri(options).toString(), QString::fromLatin1(expected));
    }
}

TEST(MessageSocketWire, EveryPushIsAnsweredWithItsIdAndAnEnvelopeOnlyWhenAcknowledged)
{
    WebSocketTesting::RawWebSocketServer server;
    auto options = RestTesting::optionsFor(QStringLiteral("http://127.0.0.1:%1/").arg(server.url().port()));
    // The ACI is given in upper case and expected in lower case in the credentials, followed by a
    // dot and the device number 2.
    SelfHostedMessageSocket socket(options, QStringLiteral("A11CE000-0000-4000-8000-000000000001"), 2,
                                   QStringLiteral("pw"));
    socket.SetKeepAliveInterval(std::chrono::milliseconds(0));
    Testing::waitFor(socket.StartAsync());
    EXPECT_EQ(server.requestLine(), "GET /v1/socket HTTP/1.1");
    EXPECT_EQ(server.handshakeHeader("Authorization"),
              "Basic " + QByteArray("a11ce000-0000-4000-8000-000000000001.2:pw").toBase64());
    EXPECT_EQ(server.handshakeHeader("X-Rovozi-Agent"), "Quelvan-Test/1");

    auto request = [&server](quint64 id, const char *verb, const char *path, const std::string &body = {}) {
        rovoziservice::WebSocketMessage message;
        message.set_type(rovoziservice::WebSocketMessage::REQUEST);
        message.mutable_request()->set_id(id);
        message.mutable_request()->set_verb(verb);
        message.mutable_request()->set_path(path);
        if (!body.empty())
            message.mutable_request()->set_body(body);
        // Opcode 0x2 is a binary frame, and true marks it as the final fragment.
        server.send(0x2, true, QByteArray::fromStdString(message.SerializeAsString()));
    };
    // Parses every frame received so far on each call, so it can be polled. Only responses are
    // kept, in order of arrival.
    auto answers = [&server] {
        QList<std::pair<quint64, quint32>> out;
        for (const auto &frame : server.frames()) {
            rovoziservice::WebSocketMessage message;
            if (message.ParseFromString(frame.Payload.toStdString()) &&
                message.type() == rovoziservice::WebSocketMessage::RESPONSE)
                out.append({message.response().id(), message.response().status()});
        }
        return out;
    };

    // An empty message ends nothing; an envelope that cannot be read is answered and dropped.
    server.send(0x2, true, {});
    // These two bytes are a cut-off varint and no valid protobuf message.
    request(4, "PUT", "/v1/envelope", "\xff\xff");
    rovoziservice::Envelope envelope;
    envelope.set_serverguid("guid-1");
    request(5, "PUT", "/v1/envelope", envelope.SerializeAsString());
    // The first envelope read is number 5, which shows that number 4 never reached the stream.
    const IncomingEnvelope received = Testing::waitFor([](SelfHostedMessageSocket *s) -> QCoro::Task<IncomingEnvelope> {
        std::optional<IncomingEnvelope> next = co_await s->Envelopes().read();
        co_return next.value();
    }(&socket));
    EXPECT_EQ(received.Envelope.serverguid(), "guid-1");
    EXPECT_EQ(received.RawBytes, QByteArray::fromStdString(envelope.SerializeAsString()));

    request(6, "PUT", "/v1/queue/drained");
    request(7, "GET", "/v1/unknown");
    // Three answers for four requests: 4, 6 and 7 are settled at once, while 5 waits for
    // Acknowledge().
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return answers().size() == 3; }));
    EXPECT_TRUE(socket.QueueDrained());
    // The envelope is not answered until the receive side says so.
    EXPECT_EQ(answers(), (QList<std::pair<quint64, quint32>>{{4, 200}, {6, 200}, {7, 404}}));
    received.Acknowledge();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return answers().size() == 4; }));
    EXPECT_EQ(answers().last(), (std::pair<quint64, quint32>{5, 200}));
    // Once only.
    received.Acknowledge();
    // This wait is meant to run out: 200 ms pass without a fifth answer.
    EXPECT_FALSE(Corvanti::Testing::waitUntil([&] { return answers().size() > 4; }, std::chrono::milliseconds(200)));
    Testing::waitFor(socket.DisposeAsync());
}
