// Two client instances, each with its own data folder, on a self-hosted server without the protocol
// library: the fallback protocol, the REST client and the self-hosted message socket against the
// local service stand-in.

#include "BuildPaths.h"
#include "tests/client/endtoend/client/TestClient.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/net/messaging/SelfHostedMessageSocket.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
using EndToEnd::TestClient;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;

namespace {

const QString NumberA = QStringLiteral("+15550000001");
const QString NumberB = QStringLiteral("+15550000002");

class TwoClients : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<TestClient> a, b;

    // tls: HTTPS and WSS with a root this process trusts, every connection of both clients through
    // the service's proxy, which sees where each one goes; plain HTTP and direct otherwise (for the
    // client run as its own process, which does not trust that root).
    void start(bool tls)
    {
        std::optional<quint16> proxy;
        if (tls) {
            service.start(RestTesting::SystemTrust::installed().server);
            proxy = service.ProxyPort();
        } else {
            service.start();
        }
        a = std::make_unique<TestClient>(temp.file(QStringLiteral("a")), service.origin() + QStringLiteral("/"), proxy);
        b = std::make_unique<TestClient>(temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"), proxy);
    }
    void TearDown() override
    {
        for (auto *client : {a.get(), b.get()})
            if (client)
                Testing::waitFor(client->CloseAsync());
    }
    void registerBoth()
    {
        // What these tests are about: a process without the protocol library.
        ASSERT_FALSE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
        for (auto &[client, number] : {std::pair{a.get(), NumberA}, std::pair{b.get(), NumberB}}) {
            const QString n = number;
            Testing::waitFor(client->RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
            Testing::waitFor(client->UploadKeysAsync());
        }
    }
    static QStringList bodies(const QList<Quelvan::Core::Models::ChatMessage> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out << m.Body;
        return out;
    }
};

} // namespace

TEST_F(TwoClients, RegisterUploadKeysAndTalkBothWaysInOrder)
{
    start(true);
    registerBoth();
    const QString aciA = a->Credentials().Aci;
    const QString aciB = b->Credentials().Aci;
    ASSERT_EQ(service.AciOf(NumberB), aciB);
    EXPECT_EQ(service.OneTimePreKeys(aciB, 1), 100);
    EXPECT_NE(aciA, aciB);

    Testing::waitFor(a->ConnectAsync());
    Testing::waitFor(b->ConnectAsync());
    ASSERT_TRUE(service.WaitFor([&] { return a->Socket()->QueueDrained() && b->Socket()->QueueDrained(); }));

    Testing::waitFor(a->SendTextAsync(aciB, QStringLiteral("hello")));
    // The bundle handed out one of B's one-time keys, and took it away.
    EXPECT_EQ(service.OneTimePreKeys(aciB, 1), 99);
    Testing::waitFor(b->ReceiveAsync(1));
    ASSERT_EQ(bodies(b->Received()), QStringList{QStringLiteral("hello")});
    EXPECT_EQ(b->Received()[0].SenderServiceId, aciA);

    Testing::waitFor(b->SendTextAsync(aciA, QStringLiteral("hello to you")));
    Testing::waitFor(a->ReceiveAsync(1));
    ASSERT_EQ(bodies(a->Received()), QStringList{QStringLiteral("hello to you")});

    // A hundred each way, the sends of both interleaved, while both receive.
    auto receivingA = a->ReceiveAsync(100);
    auto receivingB = b->ReceiveAsync(100);
    QStringList toB, toA;
    for (int i = 0; i < 100; ++i) {
        toB << QStringLiteral("a to b %1").arg(i);
        toA << QStringLiteral("b to a %1").arg(i);
        Testing::waitFor(a->SendTextAsync(aciB, toB.last()));
        Testing::waitFor(b->SendTextAsync(aciA, toA.last()));
    }
    Testing::waitFor(std::move(receivingA), std::chrono::seconds(60));
    Testing::waitFor(std::move(receivingB), std::chrono::seconds(60));
    EXPECT_EQ(bodies(b->Received()).mid(1), toB);
    EXPECT_EQ(bodies(a->Received()).mid(1), toA);
    // Every push was answered after its store write: nothing is left queued.
    EXPECT_TRUE(
        service.WaitFor([&] { return service.QueuedEnvelopes(aciA, 1) + service.QueuedEnvelopes(aciB, 1) == 0; }));
    EXPECT_EQ(Testing::waitFor(b->StoredMessagesAsync(aciA)).size(), 101);

    // The socket carries the account's own requests too.
    const Http::ApiResponse certificate = Testing::waitFor(b->Socket()->SendAsync(
        QStringLiteral("GET"), QStringLiteral("v1/certificate/delivery?includeUuid=true"), std::nullopt, {}, {}));
    EXPECT_EQ(certificate.Status, 200);
    EXPECT_TRUE(certificate.Body.contains(u"certificate"));

    // What the service saw: no sealed sends, no multi-recipient sends, and nothing addressed to
    // any other host (every connection of both clients went through its proxy).
    const QByteArray host = service.url().authority().toUtf8();
    int sockets = 0;
    int tunnels = 0;
    for (const auto &request : service.Requests()) {
        SCOPED_TRACE(request.Method.toStdString() + " " + request.Target.toStdString());
        EXPECT_TRUE(request.header("Unidentified-Access-Key").isEmpty());
        EXPECT_FALSE(request.Target.contains("multi_recipient"));
        if (request.Method == "CONNECT") {
            ++tunnels;
            EXPECT_EQ(request.Target.toStdString(), host.toStdString());
        } else if (!request.OverSocket) {
            EXPECT_EQ(request.header("Host"), host);
        }
        if (request.Target == "/v1/socket")
            ++sockets;
    }
    EXPECT_EQ(sockets, 2);
    // At least each client's REST connection and its message socket.
    EXPECT_GE(tunnels, 4);
    for (auto *client : {a.get(), b.get()})
        for (const QString &endpoint : {client->Options().CdnBaseUrl(), client->Rest().ResolveCdnBaseUrl(2),
                                        client->Rest().ResolveCdnBaseUrl(3), *client->Options().StorageUrl})
            EXPECT_TRUE(endpoint.startsWith(service.origin())) << endpoint.toStdString();
}

TEST_F(TwoClients, TextsOfOneMillisecondEachGetTheirOwnTimestampAlsoAfterARestart)
{
    start(false);
    registerBoth();
    const QString aciB = b->Credentials().Aci;
    const qint64 held = QDateTime::currentMSecsSinceEpoch();
    a->Now = [held] { return held; };
    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        sent << QStringLiteral("text %1").arg(i);
        Testing::waitFor(a->SendTextAsync(aciB, sent.last()));
    }
    // A again from its data folder, its clock still held.
    Testing::waitFor(a->CloseAsync());
    a = std::make_unique<TestClient>(temp.file(QStringLiteral("a")), service.origin() + QStringLiteral("/"));
    Testing::waitFor(a->OpenAsync());
    a->Now = [held] { return held; };
    sent << QStringLiteral("after the restart");
    Testing::waitFor(a->SendTextAsync(aciB, sent.last()));

    Testing::waitFor(b->ConnectAsync());
    Testing::waitFor(b->ReceiveAsync(6), std::chrono::seconds(30));
    EXPECT_EQ(bodies(b->Received()), sent);
    QList<qint64> times;
    for (const auto &m : b->Received())
        times << m.SentAtMs;
    EXPECT_EQ(times, (QList<qint64>{held, held + 1, held + 2, held + 3, held + 4, held + 5}));
}

TEST_F(TwoClients, AReceiverKilledBetweenThePushAndItsStoreWriteGetsTheEnvelopeAgain)
{
    start(false);
    registerBoth();
    const QString aciA = a->Credentials().Aci;
    const QString aciB = b->Credentials().Aci;
    // B's data folder is left to its own process from here on.
    Testing::waitFor(b->CloseAsync());
    b.reset();
    Testing::waitFor(a->SendTextAsync(aciB, QStringLiteral("survives a kill")));
    ASSERT_EQ(service.QueuedEnvelopes(aciB, 1), 1);

    auto runReceiver = [&](const QString &mode) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(
            QStringLiteral(QUELVAN_ENDTOEND_RECEIVER),
            {temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"), mode, QStringLiteral("1")});
        return process;
    };
    QByteArray output;
    const auto readUntil = [&output](QProcess &process, const QByteArray &marker) {
        return Testing::waitUntil(
                   [&] {
                       output += process.readAllStandardOutput();
                       return output.contains(marker) || process.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(30)) &&
               output.contains(marker);
    };

    auto holder = runReceiver(QStringLiteral("hold"));
    ASSERT_TRUE(readUntil(*holder, "pushed ")) << output.toStdString();
    holder->kill(); // SIGKILL: no close message, no answer to the push
    // The process may have been reaped already while its output was read; waitForFinished is then false.
    ASSERT_TRUE(holder->state() == QProcess::NotRunning || holder->waitForFinished(10000));
    EXPECT_EQ(service.EnvelopePushes(), 1);
    EXPECT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 0; }));
    EXPECT_EQ(service.QueuedEnvelopes(aciB, 1), 1);

    output.clear();
    auto receiver = runReceiver(QStringLiteral("receive"));
    ASSERT_TRUE(readUntil(*receiver, "stored ")) << output.toStdString();
    EXPECT_TRUE(output.contains("stored survives a kill")) << output.toStdString();
    ASSERT_TRUE(receiver->state() == QProcess::NotRunning || receiver->waitForFinished(30000));
    EXPECT_EQ(receiver->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(receiver->exitCode(), 0) << output.toStdString();
    EXPECT_EQ(service.EnvelopePushes(), 2);
    EXPECT_TRUE(service.WaitFor([&] { return service.QueuedEnvelopes(aciB, 1) == 0; }));

    // Stored once, in B's own database.
    b = std::make_unique<TestClient>(temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"));
    Testing::waitFor(b->OpenAsync());
    const auto stored = Testing::waitFor(b->StoredMessagesAsync(aciA));
    EXPECT_EQ(bodies(stored), QStringList{QStringLiteral("survives a kill")});
}
