// Two client instances driven through their client facades on a self-hosted server without the
// protocol library: each connects from its data folder, the facade's message loop receives over the
// self-hosted message socket and acknowledges each envelope only after it was stored, and the
// interface hears everything on the facade's event stream, in order. Content handling is the
// receive side's: here a small handler decrypts, stores and announces data messages.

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
using Quelvan::Net::Messaging::IncomingEnvelope;

namespace {

const QString NumberA = QStringLiteral("+15550000011");
const QString NumberB = QStringLiteral("+15550000012");

QByteArray fromBase64(const std::optional<QString> &text)
{
    return QByteArray::fromBase64(text.value_or(QString()).toLatin1());
}

// One instance as the composition root builds it, in the data folder registration left.
struct FacadeInstance {
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options =
        std::make_shared<Quelvan::Core::RovoziServerOptions>();
    std::shared_ptr<Quelvan::Storage::CredentialStore> credentials;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    std::shared_ptr<Http::RovoziRestClient> rest;
    std::unique_ptr<RovoziClientOrchestrator> client;
    // What the facade's event stream delivered so far, read on the test's thread.
    QList<SidecarEvent> events;
    std::optional<QCoro::Task<void>> reading;

    FacadeInstance(const QString &folder, const QString &apiBase)
    {
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = apiBase;
        options->CdnUrl = apiBase;
        options->Cdn2Url = apiBase;
        options->Cdn3Url = apiBase;
        options->StorageUrl = apiBase;
        options->Proxy.reset();
        options->DataDirectory = folder;
        options->EnablePqKeys = false;
        credentials = std::make_shared<Quelvan::Storage::CredentialStore>(folder);
        store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(folder);
        rest = std::make_shared<Http::RovoziRestClient>(options);
        RovoziClientOrchestrator::Parts parts;
        // The native library is not loaded here.
        parts.Protocols = [](std::shared_ptr<Quelvan::Storage::IMessageStore> messages,
                             Quelvan::Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<Protocol::IRovoziProtocolService>(
                Protocol::RovoziProtocolFactory::Create(std::move(messages), std::move(account), [] { return false; }));
        };
        client = std::make_unique<RovoziClientOrchestrator>(options, credentials, store, rest, std::move(parts));
        client->MessageSocket().HandleEnvelope = [this](const IncomingEnvelope &envelope, std::stop_token ct) {
            return handle(envelope, ct);
        };
        reading.emplace(readEventsAsync());
    }

    // The interface's one subscription; it ends once the facade is disposed.
    QCoro::Task<void> readEventsAsync()
    {
        auto stream = client->SubscribeEventsAsync();
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            events << *it;
            co_await ++it;
        }
    }

    // Sent from the instance's thread, where the REST client lives (sending is not the facade's yet).
    void SendText(const QString &recipientAci, const QString &text)
    {
        Testing::waitFor(
            client->OnInstanceThread([this, recipientAci, text] { return SendTextAsync(recipientAci, text); }));
    }

    QString Aci() const { return client->State().Account()->Aci; }

    QCoro::Task<void> handle(IncomingEnvelope envelope, std::stop_token ct)
    {
        const rovoziservice::Envelope &e = envelope.Envelope;
        const QString sender = QString::fromStdString(e.sourceserviceid());
        const auto protocol = client->State().Protocol();
        auto decrypting = protocol->DecryptAsync(sender, qint32(e.sourcedeviceid()), e.type(),
                                                 QByteArray::fromStdString(e.content()), ct);
        const Protocol::DecryptResult decrypted = co_await std::move(decrypting);
        const QByteArray plain = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(decrypted.Plaintext);
        rovoziservice::Content content;
        if (!content.ParseFromArray(plain.constData(), int(plain.size())) || !content.has_datamessage())
            throw Corvanti::FormatException(QStringLiteral("no data message"));
        Quelvan::Core::Models::Conversation conversation;
        conversation.Id = sender;
        conversation.ServiceId = sender;
        auto upserting = store->UpsertConversationAsync(conversation, ct);
        co_await std::move(upserting);
        ChatMessage message;
        message.Id = QString::fromStdString(e.serverguid());
        message.ConversationId = sender;
        message.SenderServiceId = sender;
        message.Body = QString::fromStdString(content.datamessage().body());
        message.SentAtMs = qint64(content.datamessage().timestamp());
        message.ReceivedAtMs = QDateTime::currentMSecsSinceEpoch();
        auto adding = store->AddMessageAsync(message, ct);
        co_await std::move(adding);
        auto emitting = client->State().EmitAsync(SidecarEvent::MessageReceived{message}, ct);
        co_await std::move(emitting);
    }

    // Starts a session from the recipient's bundle when there is none, then sends.
    QCoro::Task<void> SendTextAsync(QString recipientAci, QString text)
    {
        const auto protocol = client->State().Protocol();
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
        const qint64 timestamp = QDateTime::currentMSecsSinceEpoch();
        rovoziservice::Content content;
        content.mutable_datamessage()->set_body(text.toStdString());
        content.mutable_datamessage()->set_timestamp(quint64(timestamp));
        const std::string serialized = content.SerializeAsString();
        const QByteArray padded = Quelvan::Protocol::Crypto::MessagePadding::Pad(
            QByteArrayView(serialized.data(), qsizetype(serialized.size())));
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

    const QList<SidecarEvent> &Events() { return events; }
    QStringList ReceivedBodies()
    {
        QStringList out;
        for (const auto &event : Events())
            if (const auto *received = event.As<SidecarEvent::MessageReceived>())
                out << received->Message.Body;
        return out;
    }
};

class TwoFacades : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<FacadeInstance> a, b;

    void SetUp() override
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        // Registration and the first key upload, as the registration steps leave a data folder.
        for (const auto &[folder, number] :
             {std::pair{QStringLiteral("a"), NumberA}, std::pair{QStringLiteral("b"), NumberB}}) {
            EndToEnd::TestClient registering(temp.file(folder), base);
            const QString n = number;
            Testing::waitFor(registering.RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
            Testing::waitFor(registering.UploadKeysAsync());
            Testing::waitFor(registering.CloseAsync());
        }
        a = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("a")), base);
        b = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("b")), base);
    }
    void TearDown() override
    {
        for (auto *instance : {a.get(), b.get()})
            if (instance)
                Testing::waitFor(instance->client->DisposeAsync());
    }
};

} // namespace

TEST_F(TwoFacades, ConnectSendAndReceiveThroughTheFacadesWithEventsInOrder)
{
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
        a->SendText(aciB, toB.last());
        b->SendText(aciA, toA.last());
    }
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 20 && a->ReceivedBodies().size() == 20; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(b->ReceivedBodies(), toB);
    EXPECT_EQ(a->ReceivedBodies(), toA);
    // The link came up before anything was received.
    EXPECT_EQ(b->Events().first(), SidecarEvent(SidecarEvent::MessageLinkChanged{true}));
    EXPECT_EQ(b->Events().size(), 21);
    // Every push was answered after its store write.
    EXPECT_TRUE(
        service.WaitFor([&] { return service.QueuedEnvelopes(aciA, 1) + service.QueuedEnvelopes(aciB, 1) == 0; }));
    EXPECT_EQ(Testing::waitFor(b->store->GetMessagesAsync(aciA, 100)).size(), 20);

    // A reconnect through the facade drops the connection and opens a new one.
    Testing::waitFor(b->client->ReconnectMessagingAsync());
    ASSERT_TRUE(service.WaitFor([&] { return b->Events().size() == 22; }));
    EXPECT_EQ(b->Events().last(), SidecarEvent(SidecarEvent::MessageLinkChanged{true}));
    a->SendText(aciB, QStringLiteral("after the reconnect"));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 21; }));
    EXPECT_EQ(b->ReceivedBodies().last(), QStringLiteral("after the reconnect"));
}
