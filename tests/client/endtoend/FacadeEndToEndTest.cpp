// Two client instances driven through their client facades on a self-hosted server without the
// protocol library: each connects from its data folder, the facade's message loop receives over the
// self-hosted message socket and acknowledges each envelope only after it was stored, and the
// interface hears everything on the facade's event stream, in order. Each facade's own envelope
// handler decrypts, stores and announces what arrives.

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/endtoend/client/TestClient.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/managed/SessionState.h"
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

const QString NumberA = QStringLiteral("+15550000011");
const QString NumberB = QStringLiteral("+15550000012");

QByteArray fromBase64(const std::optional<QString> &text)
{
    return QByteArray::fromBase64(text.value_or(QString()).toLatin1());
}

// Starts a session from the recipient's bundle when there is none, then sends (the send pipeline
// is not used here).
QCoro::Task<void> SendTextAsync(FacadeInstance &from, QString recipientAci, QString text)
{
    const auto &store = from.store;
    const auto &rest = from.rest;
    const auto protocol = from.client->State().Protocol();
    auto loading = store->LoadSessionAsync(recipientAci + QStringLiteral(".1"));
    const std::optional<QByteArray> existing = co_await std::move(loading);
    if (!existing || !Quelvan::LibRovozi::Managed::SessionState::Decode(*existing).HasSendHalf()) {
        auto fetching = rest->GetPreKeyBundleAsync(recipientAci, 1);
        const std::optional<Http::PreKeyBundleResponse> response = co_await std::move(fetching);
        if (!response || !response->Devices || response->Devices->isEmpty())
            throw Corvanti::InvalidOperationException(QStringLiteral("The recipient has no keys"));
        const Http::DevicePreKeys &keys = response->Devices->first();
        Protocol::RemotePreKeyBundle bundle;
        bundle.IdentityKey = fromBase64(response->IdentityKey);
        bundle.RegistrationId = keys.RegistrationId;
        if (keys.PreKey) {
            bundle.PreKeyId = keys.PreKey->KeyId;
            bundle.PreKeyPublic = fromBase64(keys.PreKey->PublicKey);
        }
        bundle.SignedPreKeyId = keys.SignedPreKey->KeyId;
        bundle.SignedPreKeyPublic = fromBase64(keys.SignedPreKey->PublicKey);
        bundle.SignedPreKeySignature = fromBase64(keys.SignedPreKey->Signature);
        auto processing = protocol->ProcessPreKeyBundleAsync(recipientAci, keys.DeviceId, bundle);
        co_await std::move(processing);
    }
    auto stamping = store->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch());
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::Content content;
    content.mutable_datamessage()->set_body(text.toStdString());
    content.mutable_datamessage()->set_timestamp(quint64(timestamp));
    const std::string serialized = content.SerializeAsString();
    const QByteArray padded =
        Quelvan::Protocol::Crypto::MessagePadding::Pad(QByteArrayView(serialized.data(), qsizetype(serialized.size())));
    auto encrypting = protocol->EncryptAsync(recipientAci, 1, padded);
    const Protocol::EncryptedPayload payload = co_await std::move(encrypting);
    Http::OutgoingMessageRequest request;
    request.Messages.append(
        {payload.Type, 1, payload.RegistrationId, QString::fromLatin1(payload.Ciphertext.toBase64())});
    request.Timestamp = timestamp;
    const std::optional<bool> notStory;
    const std::optional<QByteArray> noAccessKey;
    auto sending = rest->SendMessagesAsync(recipientAci, request, notStory, noAccessKey);
    co_await std::move(sending);
}

// Sent from the instance's thread, where the REST client lives.
void SendText(FacadeInstance &from, const QString &recipientAci, const QString &text)
{
    Testing::waitFor(
        from.client->OnInstanceThread([&from, recipientAci, text] { return SendTextAsync(from, recipientAci, text); }));
}

class TwoFacades : public Quelvan::Testing::EndToEnd::TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(NumberA, NumberB);
        a->Subscribe();
        b->Subscribe();
    }
};

} // namespace

TEST_F(TwoFacades, ConnectSendAndReceiveThroughTheFacadesWithEventsInOrder)
{
    using Link = SidecarEvent::MessageLinkChanged;
    Testing::waitFor(a->client->ConnectAsync());
    Testing::waitFor(b->client->ConnectAsync());
    EXPECT_TRUE(Testing::waitFor(a->client->GetAccountStatusAsync()).IsRegistered);
    const QString aciA = a->Aci();
    const QString aciB = b->Aci();
    ASSERT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 2; }));
    ASSERT_TRUE(service.WaitFor([&] { return !a->Events().isEmpty() && !b->Events().isEmpty(); }));

    QStringList toB, toA;
    for (int i = 0; i < 20; ++i) {
        toB << QStringLiteral("a to b %1").arg(i);
        toA << QStringLiteral("b to a %1").arg(i);
        SendText(*a, aciB, toB.last());
        SendText(*b, aciA, toA.last());
    }
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 20 && a->ReceivedBodies().size() == 20; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(b->ReceivedBodies(), toB);
    EXPECT_EQ(a->ReceivedBodies(), toA);
    // The link came up before anything was received, once.
    EXPECT_EQ(b->Events().first(), SidecarEvent(Link{true}));
    EXPECT_EQ(b->EventsOf<Link>().size(), 1);
    // Every push was answered after its store write.
    EXPECT_TRUE(
        service.WaitFor([&] { return service.QueuedEnvelopes(aciA, 1) + service.QueuedEnvelopes(aciB, 1) == 0; }));
    EXPECT_EQ(Testing::waitFor(b->store->GetMessagesAsync(aciA, 100)).size(), 20);

    // A reconnect through the facade drops the connection and opens a new one.
    Testing::waitFor(b->client->ReconnectMessagingAsync());
    ASSERT_TRUE(service.WaitFor([&] { return b->EventsOf<Link>().size() == 2; }));
    EXPECT_EQ(b->EventsOf<Link>().last(), Link{true});
    SendText(*a, aciB, QStringLiteral("after the reconnect"));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 21; }));
    EXPECT_EQ(b->ReceivedBodies().last(), QStringLiteral("after the reconnect"));
    // The reconnect came up again without a drop being reported in between.
    EXPECT_EQ(b->EventsOf<Link>(), (QList<Link>{Link{true}, Link{true}}));
}
