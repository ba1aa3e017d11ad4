// Two client instances on a self-hosted server with the managed protocol: data messages sent
// through the facade's pipeline reach the peer, with their rows and conversation on the sender.

#include "tests/client/endtoend/client/TestClient.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/conversations/ConversationOperations.h"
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
using Quelvan::Net::Messaging::IncomingEnvelope;

namespace {

const QString NumberA = QStringLiteral("+15550000031");
const QString NumberB = QStringLiteral("+15550000032");

// One instance as the composition root builds it, in the data folder registration left.
struct FacadeInstance {
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options =
        std::make_shared<Quelvan::Core::RovoziServerOptions>();
    std::shared_ptr<Quelvan::Storage::CredentialStore> credentials;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    std::shared_ptr<Http::RovoziRestClient> rest;
    std::unique_ptr<RovoziClientOrchestrator> client;
    QList<SidecarEvent> events;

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

    QCoro::Task<ChatMessage> SendDataAsync(QString to, QString text)
    {
        return client->OnInstanceThread([this, to, text] {
            rovoziservice::DataMessage message;
            message.set_body(text.toStdString());
            message.set_timestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
            client->DataSender().AttachLocalProfileKey(message);
            return client->DataSender().SendDataMessageAsync(to, to, message, text, {});
        });
    }

    QStringList ReceivedBodies()
    {
        while (auto next = client->State().Events().tryRead())
            events << std::move(*next);
        QStringList out;
        for (const auto &event : events)
            if (const auto *received = event.As<SidecarEvent::MessageReceived>())
                out << received->Message.Body;
        return out;
    }
};

class DataMessagesBetweenTwoClients : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<FacadeInstance> a, b;
    QString aciA, aciB;

    void SetUp() override
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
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
        Testing::waitFor(a->client->ConnectAsync());
        Testing::waitFor(b->client->ConnectAsync());
        aciA = a->Aci();
        aciB = b->Aci();
        ASSERT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 2; }));
    }
    void TearDown() override
    {
        for (auto *instance : {a.get(), b.get()})
            if (instance)
                Testing::waitFor(instance->client->DisposeAsync());
    }
};

} // namespace

TEST_F(DataMessagesBetweenTwoClients, ATextReachesThePeerAndIsStoredOnTheSender)
{
    const ChatMessage sent = Testing::waitFor(a->SendDataAsync(aciB, QStringLiteral("hello B")));
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(b->ReceivedBodies(), QStringList{QStringLiteral("hello B")});
    const auto stored = Testing::waitFor(a->store->GetMessagesAsync(aciB, 10));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Id, sent.Id);
    EXPECT_TRUE(stored[0].IsOutgoing);
    const auto conversation = Testing::waitFor(a->store->GetConversationAsync(aciB));
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("hello B"));

    // Note to Self goes to nobody else and is still stored.
    Testing::waitFor(a->SendDataAsync(aciA, QStringLiteral("memo")));
    EXPECT_EQ(Testing::waitFor(a->store->GetMessagesAsync(aciA, 10)).size(), 1);
    EXPECT_EQ(b->ReceivedBodies().size(), 1);
}
