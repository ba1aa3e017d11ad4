// Two client instances on a self-hosted server without the protocol library, sending through the
// facade's send pipeline: sessions from bundles, later sends on those sessions, and replies that
// keep the chain the peer is still sending on.

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/endtoend/client/TestClient.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziService.pb.h"

#include <QDateTime>

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;
namespace Protocol = Quelvan::LibRovozi::Protocol;
using Quelvan::Client::RovoziClientOrchestrator;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

const QString NumberA = QStringLiteral("+15550000021");
const QString NumberB = QStringLiteral("+15550000022");

// The bool handed back is what SendEncryptedContentAsync returns, unchanged. Strings are taken by
// value because the coroutine frame must own them across each suspension; the client is a bare
// pointer and has to outlive the task.
QCoro::Task<bool> StampAndSendAsync(Quelvan::Client::RovoziClientOrchestrator *client, QString recipientAci,
                                    QString text)
{
    // The timestamp comes first because it is needed twice: inside the serialized DataMessage and
    // again as an argument of the send. Drawing it once keeps the two equal.
    auto stamping = client->DataSender().NextTimestampAsync(QDateTime::currentMSecsSinceEpoch(), {});
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::Content content;
    content.mutable_datamessage()->set_body(text.toStdString());
    content.mutable_datamessage()->set_timestamp(quint64(timestamp));
    const QByteArray serialized = QByteArray::fromStdString(content.SerializeAsString());
    auto sending = client->Sender().SendEncryptedContentAsync(client->State().Protocol(), recipientAci, serialized,
                                                              QByteArray(), std::nullopt, timestamp,
                                                              QStringLiteral("对方没有可用设备"), {});
    const bool sealed = co_await std::move(sending);
    co_return sealed;
}

// Stamped by the pipeline's clock and sent through the per-device delivery on the instance's
// thread, where the REST client lives.
QCoro::Task<bool> SendTextAsync(FacadeInstance &from, QString recipientAci, QString text)
{
    // The lambda runs on the instance's thread and may still be waiting when this function has
    // returned, so it captures the pointer and copies of the strings, not the reference `from`.
    // The instance itself must live until the task is done.
    auto *client = from.client.get();
    return client->OnInstanceThread(
        [client, recipientAci, text] { return StampAndSendAsync(client, recipientAci, text); });
}

// Each test starts with both accounts registered and connected. Whether a session was reused is
// read from the service's request log: a send on an existing session adds no bundle request.
class PipelineBetweenTwoClients : public Quelvan::Testing::EndToEnd::TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(NumberA, NumberB);
        Connect();
    }
    // Counts over the whole log since the service started, whatever the answer was, so a request
    // refused with 429 counts too. Tests therefore compare running totals. The slash after the id
    // makes the match cover the complete id.
    int BundleRequests(const QString &aci) const
    {
        int n = 0;
        for (const auto &request : service.Requests())
            if (request.Target.startsWith(("/v2/keys/" + aci + "/").toLatin1()))
                ++n;
        return n;
    }
};

} // namespace

// The first send fetches B's bundle; if the second or third built a session anew, the count at the
// end would exceed 1. Each send is awaited before the next starts, which fixes the expected order.
TEST_F(PipelineBetweenTwoClients, LaterSendsUseTheSessionTheFirstOneBuilt)
{
    for (const char *text : {"one", "two", "three"})
        EXPECT_FALSE(Testing::waitFor(SendTextAsync(*a, aciB, QString::fromLatin1(text))));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(b->ReceivedBodies(),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(BundleRequests(aciB), 1);
}

// Both sides end up sending in turn on sessions that were set up from opposite ends. A reply that
// replaced the chain the peer still sends on would show as a lost body or as another bundle
// request.
TEST_F(PipelineBetweenTwoClients, RepliesKeepTheChainThePeerIsSendingOn)
{
    QStringList toB, toA;
    // Logging each text as it is sent makes toB and toA the expected lists, in order, for the two
    // directions. Waiting covers the send only, not the arrival at the peer.
    const auto send = [&](FacadeInstance &from, const QString &to, QStringList &log, const QString &text) {
        log << text;
        Testing::waitFor(SendTextAsync(from, to, text));
    };
    send(*a, aciB, toB, QStringLiteral("a1"));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 1; }));
    // B's delivery receipt builds B's session first; the reply then goes out on it.
    ASSERT_TRUE(service.WaitFor([&] { return BundleRequests(aciA) == 1; }));
    // The bundle request only shows that B has begun to build its session. The PUT to A shows that
    // the receipt has gone out, so b1 does not run alongside that first use of the session.
    ASSERT_TRUE(service.WaitFor([&] {
        for (const auto &request : service.Requests())
            if (request.Method == "PUT" && request.Target.startsWith(("/v1/messages/" + aciA).toLatin1()))
                return true;
        return false;
    }));
    send(*b, aciA, toA, QStringLiteral("b1"));
    ASSERT_TRUE(service.WaitFor([&] { return a->ReceivedBodies().size() == 1; }));
    send(*a, aciB, toB, QStringLiteral("a2"));
    // Even rounds go from B to A and odd rounds from A to B, 25 each. Nothing waits for arrival
    // here, so messages can cross on the way. With a1, a2 and b1 the totals are 27 texts to B and
    // 26 to A.
    for (int i = 0; i < 50; ++i) {
        if (i % 2 == 0)
            send(*b, aciA, toA, QStringLiteral("b to a %1").arg(i));
        else
            send(*a, aciB, toB, QStringLiteral("a to b %1").arg(i));
    }
    // Waiting on the sizes alone lets the comparisons below report which text is missing, doubled
    // or out of order.
    ASSERT_TRUE(service.WaitFor(
        [&] { return b->ReceivedBodies().size() == toB.size() && a->ReceivedBodies().size() == toA.size(); },
        std::chrono::seconds(30)));
    EXPECT_EQ(b->ReceivedBodies(), toB);
    EXPECT_EQ(a->ReceivedBodies(), toA);
    // Each side fetched the other's bundle once.
    EXPECT_EQ(BundleRequests(aciA), 1);
    // Still one fetch per side after 53 texts and the receipts they caused.
    EXPECT_EQ(BundleRequests(aciB), 1);
}

namespace {
// Counts the PUTs of messages to one account, those answered 409 or 410 included. Like
// BundleRequests it is a running total, so a repaired send adds two.
int Puts(const RovoziServiceStandIn &service, const QString &aci)
{
    int n = 0;
    for (const auto &request : service.Requests())
        if (request.Method == "PUT" && request.Target.startsWith(("/v1/messages/" + aci).toLatin1()))
            ++n;
    return n;
}
} // namespace

// The totals build up over three sends. Bundle requests: 2 after the first (one refused, one
// answered), 3 after the new device. PUTs: 1, then 3, then 5, as the second and third sends are
// each refused once and repeated.
TEST_F(PipelineBetweenTwoClients, TheServicesDeviceAnswersAreRepaired)
{
    // A bundle request answered 429 is tried again after a wait.
    service.RateLimitBundles(1);
    // The limit has to be set before this send, because it is the one that needs B's first bundle.
    Testing::waitFor(SendTextAsync(*a, aciB, QStringLiteral("first")));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 1; }));
    EXPECT_EQ(BundleRequests(aciB), 2);
    EXPECT_EQ(Puts(service, aciB), 1);

    // A new device of the recipient: 409, then a second PUT that includes it.
    service.AddDevice(aciB, 2, 777);
    Testing::waitFor(SendTextAsync(*a, aciB, QStringLiteral("second")));
    EXPECT_EQ(Puts(service, aciB), 3);
    EXPECT_EQ(BundleRequests(aciB), 3);
    // No client runs as device 2, so its envelope stays in the queue and can be counted.
    EXPECT_EQ(service.QueuedEnvelopes(aciB, 2), 1);

    // The first device registered again: 410, then its renewed message.
    service.SetRegistrationId(aciB, 1, 999);
    Testing::waitFor(SendTextAsync(*a, aciB, QStringLiteral("third")));
    EXPECT_EQ(Puts(service, aciB), 5);
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 3; }));
    // Exactly three bodies: the refused PUTs delivered nothing to B, and the repeated ones arrived
    // once.
    EXPECT_EQ(b->ReceivedBodies(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
}

TEST_F(PipelineBetweenTwoClients, TheStorageNoticeGoesToTheOwnOtherDevicesAsAFetchLatestRequest)
{
    // Capturing the instance by reference is fine here, since waitFor blocks until the task on the
    // instance's thread has ended.
    const auto notify = [](FacadeInstance &instance) {
        return Testing::waitFor(
            instance.client->OnInstanceThread([&instance] { return instance.client->NotifyStorageManifestAsync(); }));
    };
    // Alone on the account: nobody to tell, and the caller hears why.
    try {
        notify(*b);
        ADD_FAILURE() << "a notice without another device";
    } catch (const Corvanti::InvalidOperationException &e) {
        // The text is compared word for word, so a change of this user-visible message has to be
        // made here as well.
        EXPECT_EQ(e.message(), QStringLiteral("没有可送达的其他设备（请确认手机 Rovozi 在线且仍链接本设备）"));
    }

    service.AddDevice(aciA, 2, 555);
    // Taken before the notice, as the lower bound for the envelope's client timestamp.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    notify(*a);
    EXPECT_EQ(service.QueuedEnvelopes(aciA, 1), 0);
    EXPECT_EQ(service.QueuedEnvelopes(aciB, 1), 0);
    const QList<QByteArray> queued = service.QueuedEnvelopeBytes(aciA, 2);
    ASSERT_EQ(queued.size(), 1);
    rovoziservice::Envelope envelope;
    ASSERT_TRUE(envelope.ParseFromArray(queued[0].constData(), int(queued[0].size())));
    EXPECT_EQ(QString::fromStdString(envelope.sourceserviceid()), aciA);
    EXPECT_EQ(envelope.sourcedeviceid(), 1u);
    EXPECT_TRUE(envelope.urgent());
    EXPECT_GE(qint64(envelope.clienttimestamp()), before);

    // The stand-in gave the new device this device's keys, so this device can open the message.
    const auto protocol = a->client->State().Protocol();
    const QByteArray ciphertext = QByteArray::fromStdString(envelope.content());
    // Decrypting uses the instance's session state, so it runs on the instance's thread. The
    // locals captured by reference stay alive while waitFor blocks.
    const Protocol::DecryptResult decrypted = Testing::waitFor(
        a->client->OnInstanceThread([&] { return protocol->DecryptAsync(aciA, 1, envelope.type(), ciphertext); }));
    // The padding has to go before the parse, as Protobuf would read the extra bytes as further
    // fields.
    const QByteArray plain = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(decrypted.Plaintext);
    rovoziservice::Content content;
    ASSERT_TRUE(content.ParseFromArray(plain.constData(), int(plain.size())));
    ASSERT_TRUE(content.has_syncmessage());
    // The notice must travel as a sync message alone; a data message beside it would be chat
    // content.
    EXPECT_FALSE(content.has_datamessage());
    EXPECT_EQ(content.syncmessage().fetchlatest().type(), rovoziservice::SyncMessage_FetchLatest_Type_STORAGE_MANIFEST);
}
