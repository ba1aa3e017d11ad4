#include "client/librovozi/net/FfiChatConnection.h"
#include "client/librovozi/native/LibRovoziException.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Quelvan::Net::Ffi;
using Quelvan::LibRovozi::Native::ChatConnectionNative;
using Quelvan::LibRovozi::Native::LibRovoziException;
namespace Testing = Corvanti::Testing;
using NetTesting::envelopeBytes;
using NetTesting::officialOptions;

namespace {

class ChatConnection : public NetTesting::NetTest {
protected:
    FfiChatConnection::Ptr connect(FfiChatConnection::ListenerSetup setup = {})
    {
        return Testing::waitFor(FfiChatConnection::ConnectAuthenticatedAsync(
            officialOptions(), QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"), 3, QStringLiteral("pw"), {},
            std::move(setup)));
    }

    static void dispose(const FfiChatConnection::Ptr &connection) { Testing::waitFor(connection->DisposeAsync()); }
};

template <typename Exception, typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        Testing::waitFor(std::move(task));
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST_F(ChatConnection, RequestsCarryTheStandardHeadersTheTimeoutAndANormalisedPath)
{
    struct Case {
        const char *name;
        QString verb;
        QString path;
        std::optional<QByteArray> body;
        std::optional<QString> contentType;
        QList<QString> extraHeaders;
        QString sent;
    };
    const QString standard = QStringLiteral("|accept:application/json|user-agent:Quelvan-Test/1|"
                                            "x-rovozi-agent:Quelvan-Test/1");
    const std::vector<Case> cases{
        {"no body: no content type even when one is given",
         "GET",
         "x",
         std::nullopt,
         "text/plain",
         {},
         "GET /x" + standard + "|timeout=60000"},
        {"an empty body counts as none",
         "GET",
         "/v1/y",
         QByteArray(),
         std::nullopt,
         {},
         "GET /v1/y" + standard + "|timeout=60000"},
        {"a body without a content type is JSON",
         "PUT",
         "/v1/keys",
         QByteArray("{}"),
         std::nullopt,
         {},
         "PUT /v1/keys body={}" + standard + "|content-type:application/json|timeout=60000"},
        {"an empty path is the root; the content type given",
         "POST",
         "",
         QByteArray("b"),
         "application/x-protobuf",
         {},
         "POST / body=b" + standard + "|content-type:application/x-protobuf|timeout=60000"},
        {"extra lines trimmed and split at the first colon; nameless lines skipped",
         "GET",
         "v1/z",
         std::nullopt,
         std::nullopt,
         {" Authorization :  Basic eDp5 ", "no colon", ":value", "a:b:c"},
         "GET /v1/z" + standard + "|Authorization:Basic eDp5|a:b:c|timeout=60000"},
    };
    const FfiChatConnection::Ptr connection = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Testing::waitFor(connection->SendAsync(c.verb, c.path, c.body, {}, c.extraHeaders, c.contentType));
        EXPECT_EQ(FakeRovozi::LastSent(), c.sent);
    }
    dispose(connection);
}

TEST_F(ChatConnection, ResponsesReadAsStatusAndBodyTextOrTheStatusMessage)
{
    const FfiChatConnection::Ptr connection = connect();
    FakeRovozi::SetResponse(200, "OK", "{\"名\":1}");
    EXPECT_EQ(Testing::waitFor(connection->SendAsync("GET", "/a", std::nullopt)),
              (Quelvan::Net::Http::ApiResponse{200, QString::fromUtf8("{\"名\":1}")}));
    // A failure status is returned, not raised; an empty body gives the status message.
    FakeRovozi::SetResponse(404, "Not Found", "");
    EXPECT_EQ(Testing::waitFor(connection->SendAsync("GET", "/a", std::nullopt)),
              (Quelvan::Net::Http::ApiResponse{404, "Not Found"}));
    dispose(connection);
}

TEST_F(ChatConnection, LogsInAsTheNormalisedAciAndDevice)
{
    const FfiChatConnection::Ptr device = connect();
    EXPECT_EQ(FakeRovozi::ChatLogin(FakeRovozi::LatestChat()), "a1b2c3d4-0000-4000-8000-000000000001.3:pw");
    const FfiChatConnection::Ptr anonymous =
        Testing::waitFor(FfiChatConnection::ConnectUnauthenticatedAsync(officialOptions()));
    EXPECT_EQ(FakeRovozi::ChatLogin(FakeRovozi::LatestChat()), "");
    Testing::waitFor(anonymous->SendAsync("GET", "/v1/config", std::nullopt));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_unauthenticated_chat_connection_send"), 1);
    dispose(device);
    dispose(anonymous);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_destroy"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_unauthenticated_chat_connection_destroy"), 1);
}

TEST_F(ChatConnection, PushedEnvelopesWaitForTheirReceiverToAcknowledgeThem)
{
    const FfiChatConnection::Ptr connection = connect();
    const void *chat = FakeRovozi::LatestChat();
    const QByteArray first = envelopeBytes(1);
    FakeRovozi::PushEnvelope(chat, first, 77);
    FakeRovozi::PushEnvelope(chat, QByteArray());                   // empty
    FakeRovozi::PushEnvelope(chat, QByteArray("\xff\xff\xff\xff")); // not an envelope
    FakeRovozi::PushEnvelope(chat, envelopeBytes(2));
    NetTesting::settle();

    // What can never be processed is acknowledged at once and never queued.
    EXPECT_EQ(acks().sent, 2);
    ASSERT_EQ(connection->Envelopes().size(), 2u);
    const FfiIncomingEnvelope received = *connection->Envelopes().tryRead();
    EXPECT_EQ(received.Raw, first);
    EXPECT_EQ(received.ServerTimestamp, 77u);
    EXPECT_EQ(received.Envelope.clienttimestamp(), 1u);
    EXPECT_EQ(received.Envelope.sourcedeviceid(), 2u);
    EXPECT_TRUE(received == received);
    FfiIncomingEnvelope copy = received;
    copy.Raw = QByteArray(first.constData(), first.size()); // equal bytes, another object
    EXPECT_FALSE(copy == received);

    // The receiver acknowledges once it has the message; a second time changes nothing.
    EXPECT_FALSE(received.Ack->IsSent());
    received.Ack->Send();
    received.Ack->Send();
    EXPECT_EQ(acks().sent, 3);

    // One still queued when the connection goes is released unacknowledged: the service keeps it.
    dispose(connection);
    EXPECT_TRUE(connection->Envelopes().isClosed());
    EXPECT_EQ(connection->Envelopes().size(), 1u);
    (void)connection->Envelopes().tryRead();
    EXPECT_EQ(acks().dropped, 1);
    EXPECT_EQ(acks().sent, 3);
}

TEST_F(ChatConnection, MessagesAfterTheQueueEndedAndOnRequestConnectionsStayWithTheService)
{
    const FfiChatConnection::Ptr connection = connect();
    connection->Listener().Complete();
    FakeRovozi::PushEnvelope(FakeRovozi::LatestChat(), envelopeBytes(5));

    FfiChatConnection::ListenerSetup requestsOnly;
    requestsOnly.KeepsEnvelopes = false;
    const FfiChatConnection::Ptr api = connect(requestsOnly);
    FakeRovozi::PushEnvelope(FakeRovozi::LatestChat(), envelopeBytes(6));
    FakeRovozi::PushEnvelope(FakeRovozi::LatestChat(), QByteArray()); // still acknowledged: never processable
    NetTesting::settle();

    EXPECT_EQ(connection->Envelopes().size(), 0u);
    EXPECT_EQ(api->Envelopes().size(), 0u);
    EXPECT_EQ(acks().dropped, 2);
    EXPECT_EQ(acks().sent, 1);
    dispose(connection);
    dispose(api);
}

TEST_F(ChatConnection, ListenerEventsReachTheirHandlersAndTheListenerIsReleasedByTheLibrary)
{
    std::atomic<int> queueEmpty{0};
    QStringList alerts;
    std::atomic<quint64> timestamp{0};
    std::vector<QString> interruptions;
    std::mutex mutex;
    FfiChatConnection::ListenerSetup setup;
    setup.BeforeConnect = [&](FfiChatListener &listener) {
        listener.QueueEmpty.Add([&] { ++queueEmpty; });
        listener.Alerts.Add([&](const QStringList &texts) {
            std::lock_guard lock(mutex);
            alerts.append(texts);
        });
        listener.ServerTimestampSeen.Add([&](const quint64 &t) { timestamp = t; });
        listener.Interrupted.Add([&](const std::exception_ptr &cause) {
            std::lock_guard lock(mutex);
            try {
                if (cause)
                    std::rethrow_exception(cause);
                interruptions.push_back(QStringLiteral("<none>"));
            } catch (const LibRovoziException &e) {
                interruptions.push_back(e.message() + QStringLiteral("/") + QString::number(e.ErrorType()));
            }
        });
    };
    FfiChatConnection::Ptr connection = connect(std::move(setup));
    const void *chat = FakeRovozi::LatestChat();
    FakeRovozi::PushQueueEmpty(chat);
    FakeRovozi::PushAlerts(chat, {});
    FakeRovozi::PushAlerts(chat, {"update now", "again"});
    FakeRovozi::PushServerTimestamp(chat, 1700000000123ull);
    FakeRovozi::PushInterrupted(chat, "socket closed");
    FakeRovozi::PushInterrupted(chat, nullptr);
    NetTesting::settle();

    EXPECT_EQ(queueEmpty.load(), 1);
    EXPECT_EQ(alerts, QStringList({"update now", "again"})); // an empty alert list raises nothing
    EXPECT_EQ(timestamp.load(), 1700000000123ull);
    EXPECT_EQ(interruptions, (std::vector<QString>{"socket closed/12", "<none>"}));
    EXPECT_TRUE(connection->IsInterrupted());
    // An interruption does not end the queue by itself.
    EXPECT_FALSE(connection->Envelopes().isClosed());

    // Alive while the library holds it, released when the library destroys it.
    const std::weak_ptr<FfiChatListener> listener = connection->Listener().shared_from_this();
    dispose(connection);
    connection.reset();
    NetTesting::settle();
    EXPECT_TRUE(listener.expired());
}

TEST_F(ChatConnection, DisposedConnectionsRefuseRequestsAndDisposeOnce)
{
    const FfiChatConnection::Ptr connection = connect();
    dispose(connection);
    FakeRovozi::ResetCalls();
    dispose(connection);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(connection->SendAsync("GET", "/x", std::nullopt)),
              QString::fromUtf8("FFI 聊天连接未建立。"));
    // Never connected: disposal only ends the queue.
    auto unconnected = std::make_shared<FfiChatConnection>(officialOptions(), true);
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(unconnected->SendAsync("GET", "/x", std::nullopt)),
              QString::fromUtf8("FFI 聊天连接未建立。"));
    Testing::waitFor(unconnected->DisposeAsync());
    EXPECT_TRUE(unconnected->Envelopes().isClosed());
    EXPECT_TRUE(FakeRovozi::Calls().filter("chat_connection").isEmpty());
}

TEST_F(ChatConnection, FailedConnectsLeaveNothingOpen)
{
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    EXPECT_EQ(
        failureOf<LibRovoziException>(FfiChatConnection::ConnectAuthenticatedAsync(officialOptions(), "a", 1, "p")),
        QString::fromUtf8("librovozi 未返回聊天连接句柄。"));
    FakeRovozi::NextAsync(FakeAsyncFail);
    EXPECT_EQ(failureOf<LibRovoziException>(FfiChatConnection::ConnectUnauthenticatedAsync(officialOptions())),
              "the operation failed");
    // The listener cannot be attached: the connection made for it is closed again.
    FakeRovozi::FailNext("rovozi_authenticated_chat_connection_init_listener");
    EXPECT_EQ(
        failureOf<LibRovoziException>(FfiChatConnection::ConnectAuthenticatedAsync(officialOptions(), "a", 1, "p")),
        "scripted failure of rovozi_authenticated_chat_connection_init_listener");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_destroy"), 1);
    EXPECT_EQ(FakeRovozi::LiveChats(), 0);
}

TEST_F(ChatConnection, TheManagerOutlivesASwitchOfEnvironmentWhileAConnectionUsesIt)
{
    const FfiChatConnection::Ptr connection = connect();
    // Another client instance asks for staging: the production manager stays while it is in use.
    ChatConnectionNative::EnsureConnectionManager(*officialOptions(Quelvan::Core::RovoziServerProfile::Staging));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_new"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 0);
    Testing::waitFor(connection->SendAsync("GET", "/still", std::nullopt));
    dispose(connection);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 1);

    // Back to production for the next tests: the unused staging manager goes at once.
    ChatConnectionNative::EnsureConnectionManager(*officialOptions());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 2);
}

TEST(ChatConnectionPath, NormalizePath)
{
    EXPECT_EQ(FfiChatConnection::NormalizePath("x"), "/x");
    EXPECT_EQ(FfiChatConnection::NormalizePath(""), "/");
    EXPECT_EQ(FfiChatConnection::NormalizePath("/v1/x"), "/v1/x");
}
