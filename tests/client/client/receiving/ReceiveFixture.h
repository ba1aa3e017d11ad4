/*
 * Gives receiving tests a client they can feed with envelopes and then question about stored rows,
 * events, log lines and outgoing content. SetUp starts the local service, opens the store, sets
 * the account and replaces the handler's clock and send hook, so a derived fixture has to run it
 * before touching the instance. A test then wraps a Content with Envelope and passes it to Handle,
 * and EchoProtocol turns the envelope's bytes back into that Content. The sent list and the blobs
 * are shared with callbacks, and each has its own mutex.
 */
#pragma once
// One client instance with a real database and REST client against a local service, whose
// protocol "decrypts" by handing the envelope's content back (optionally as another sender), so
// tests feed Content messages straight to the envelope handler.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace Quelvan::Testing::Client {

using Quelvan::Client::Handlers::EnvelopeHandler;

// Stands in for the cryptography: decryption returns its input, and encryption records the
// plaintext and yields an empty payload. The public fields steer it and can be changed between
// envelopes, because they are read at the time of each call.
class EchoProtocol final : public LibRovozi::Protocol::IRovoziProtocolService {
public:
    // The sender a sealed envelope turns out to have; empty: none.
    QString SealedSender;
    bool Native = false;

    bool UsesNativeFfi() const override { return Native; }
    qint32 GenerateRegistrationId() override { return 7; }
    QCoro::Task<LibRovozi::Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials,
                                                                                  bool, std::stop_token) override
    {
        // Any path that needs new device keys fails here. The co_return below keeps the function a
        // coroutine, so the exception is delivered through the task.
        throw Corvanti::InvalidOperationException(QStringLiteral("no keys here"));
        co_return {};
    }
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString, qint32, LibRovozi::Protocol::RemotePreKeyBundle,
                                               std::stop_token) override
    {
        co_return;
    }
    QCoro::Task<LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray plaintext,
                                                                    std::stop_token) override
    {
        // Both overloads append to the same list, so its order is the order of the calls whichever
        // one was used.
        Encrypted << plaintext;
        co_return {};
    }
    QCoro::Task<LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray plaintext, QByteArray,
                                                                    std::stop_token) override
    {
        Encrypted << plaintext;
        co_return {};
    }
    // What was encrypted, padded as sent.
    QList<QByteArray> Encrypted;
    QCoro::Task<LibRovozi::Protocol::DecryptResult> DecryptAsync(QString sender, qint32 device, qint32 type,
                                                                 QByteArray ciphertext, std::stop_token) override
    {
        // Recorded before the failure checks, so failed attempts count too. Sender s, device 2 and
        // type 1 give the entry "s/2/1".
        Calls << QStringLiteral("%1/%2/%3").arg(sender).arg(device).arg(type);
        DecryptThread = QThread::currentThread();
        // This fixed content fails on its own, without FailWith being set, and is tested first.
        if (ciphertext == "undecryptable")
            throw Corvanti::CryptographicException(QStringLiteral("bad mac"));
        if (FailWith)
            FailWith(ciphertext);
        LibRovozi::Protocol::DecryptResult result;
        result.Plaintext = ciphertext;
        // Type 6 is the sealed case, where the sender comes from the decryption result. For other
        // types it stays null and the envelope has to name the sender.
        result.SenderServiceId = type == 6 ? SealedSender : QString();
        // Device 3 differs from the device 1 that Envelope() writes, so the two sources can be
        // told apart.
        result.SenderDeviceId = type == 6 ? 3 : 0;
        co_return result;
    }
    QStringList Calls;
    // Atomic, so a test can compare the thread while decryption runs on another one.
    std::atomic<QThread *> DecryptThread{nullptr};
    // Raises what a decryption of that ciphertext should fail with; returns to let it pass.
    std::function<void(const QByteArray &ciphertext)> FailWith;
};

// One call of the send hook, with its bytes already parsed back into a Content.
struct SentContent {
    QString Destination;
    rovoziservice::Content Content;
    bool Urgent = false;
    bool Online = false;
};

class ReceiveTest : public Corvanti::Testing::TempDataDirTest {
protected:
    Corvanti::Testing::LocalHttpServer service;
    // The fixture keeps its own reference, so a test can still change the protocol's fields after
    // the instance has received it.
    std::shared_ptr<EchoProtocol> protocol = std::make_shared<EchoProtocol>();
    std::unique_ptr<Instance> instance;
    QMutex sentGate;
    QList<SentContent> sent;
    // The handler's clock, read once when the fixture is built and then frozen. Tests can
    // therefore check limits to the exact millisecond, and can move time by assigning to it.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // CDN blobs by key; anything else answers 404.
    QHash<QByteArray, QByteArray> blobs;
    // Guards blobs, which the service's request handler reads while Upload writes.
    QMutex blobGate;

    void SetUp() override
    {
        // Installed before start(), so no request can meet a service without a handler.
        service.setHandler([this](const Corvanti::Testing::HttpRequest &request) {
            QMutexLocker lock(&blobGate);
            if (request.path.startsWith("/attachments/")) {
                // Everything behind the prefix is the key: "/attachments/k1" looks up "k1".
                const QByteArray key = request.path.mid(int(qstrlen("/attachments/")));
                if (blobs.contains(key))
                    return Corvanti::Testing::HttpResponse::text(200, blobs.value(key), "application/octet-stream");
            }
            return Corvanti::Testing::HttpResponse::text(404, "");
        });
        service.start();
        // The factory ignores its arguments and hands out the one shared protocol. Its own
        // reference keeps the protocol alive for as long as the instance holds the factory.
        instance = std::make_unique<Instance>(temp, service, [p = protocol](auto, auto) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(p);
        });
        Corvanti::Testing::waitFor(instance->store->InitializeAsync());
        const auto account = MakeAccount();
        instance->store->SetSelfAci(account.Aci);
        // The account is stored as a shared constant copy, so a test that needs other settings has
        // to build a changed account and call this again.
        instance->client->State().SetAccountAndProtocol(
            std::make_shared<const Core::Models::AccountCredentials>(account), protocol);
        handler().Now = [this] { return now; };
        // With the hook replaced, outgoing content ends in the sent list instead of going to the
        // service.
        handler().SendEncryptedContent = [this](QString destination, QByteArray content, bool urgent, bool online,
                                                std::stop_token) -> QCoro::Task<void> {
            SentContent entry{destination, {}, urgent, online};
            entry.Content.ParseFromArray(content.constData(), int(content.size()));
            // Taken after parsing, so the lock covers just the append.
            QMutexLocker lock(&sentGate);
            sent << entry;
            co_return;
        };
    }
    // Destroys the instance while the service, the protocol, the lists and the mutexes still
    // exist, since callbacks held by the instance refer to them.
    void TearDown() override { instance.reset(); }

    EnvelopeHandler &handler() { return instance->client->Envelopes(); }
    Storage::SqliteMessageStore &store() { return *instance->store; }
    QString dataDir() const { return instance->options->DataDirectory; }

public:
    // An empty source leaves the sender field unset, as a sealed envelope needs, and a
    // clientTimestamp of 0 leaves that field unset too. The device is fixed at 1.
    static rovoziservice::Envelope Envelope(const rovoziservice::Content &content, const QString &source, int type = 1,
                                            quint64 clientTimestamp = 0)
    {
        rovoziservice::Envelope envelope;
        envelope.set_type(type);
        if (!source.isEmpty())
            envelope.set_sourceserviceid(source.toStdString());
        envelope.set_sourcedeviceid(1);
        if (clientTimestamp != 0)
            envelope.set_clienttimestamp(clientTimestamp);
        // The content goes in unencrypted, which works because EchoProtocol returns the same bytes
        // as plaintext.
        envelope.set_content(content.SerializeAsString());
        return envelope;
    }
    // Sets the time inside the data message alone. The envelope has its own, given through
    // clientTimestamp.
    static rovoziservice::Content Text(const QString &body, quint64 timestamp)
    {
        rovoziservice::Content content;
        content.mutable_datamessage()->set_body(body.toStdString());
        content.mutable_datamessage()->set_timestamp(timestamp);
        return content;
    }

protected:
    void Handle(const rovoziservice::Envelope &envelope)
    {
        instance->OnInstance([&] { return handler().HandleEnvelopeAsync(envelope); });
    }
    QList<Core::Models::ChatMessage> Messages(const QString &conversationId)
    {
        return Corvanti::Testing::waitFor(store().GetMessagesAsync(conversationId, -1));
    }
    // Returns a copy made under the lock, so the caller can walk it while background work appends
    // more.
    QList<SentContent> Sent()
    {
        QMutexLocker lock(&sentGate);
        return sent;
    }
    // Waits for the background work (receipts, refreshes) and returns what was sent.
    QList<SentContent> SentAfterWork(int expected)
    {
        // The wait is limited to five seconds and accepts more entries than expected, so callers
        // still have to check the size.
        Corvanti::Testing::waitUntil([&] { return Sent().size() >= expected; }, std::chrono::seconds(5));
        return Sent();
    }
    // Takes the events away: a second call returns just those that came after the first, which
    // lets a test discard earlier ones.
    QList<SidecarEvent> Events() { return instance->TakeEvents(); }
    QString Log() const { return instance->ReceiveLog(); }

    // A conversation row as the store keeps it.
    void StoreConversation(const QString &id, bool isGroup, bool blocked = false)
    {
        Core::Models::Conversation conversation;
        conversation.Id = id;
        conversation.ServiceId = id;
        conversation.Title = id;
        conversation.IsGroup = isGroup;
        Corvanti::Testing::waitFor(store().UpsertConversationAsync(conversation));
        // The block is a separate write on an existing row, so it has to follow the upsert.
        if (blocked)
            Corvanti::Testing::waitFor(store().SetConversationBlockedAsync(id, true));
    }
    // A blob on the CDN stub; the pointer that fetches it.
    rovoziservice::AttachmentPointer Upload(const QByteArray &plaintext, const QByteArray &cdnKey)
    {
        const auto encrypted = Quelvan::Protocol::Crypto::AttachmentCipher::Encrypt(plaintext);
        {
            // The lock covers the insert alone; encryption is done before it.
            QMutexLocker lock(&blobGate);
            blobs.insert(cdnKey, encrypted.Ciphertext);
        }
        rovoziservice::AttachmentPointer pointer;
        pointer.set_cdnkey(cdnKey.toStdString());
        pointer.set_key(encrypted.KeyMaterial.toStdString());
        pointer.set_size(encrypted.PlaintextLength);
        pointer.set_digest(encrypted.Digest.toStdString());
        return pointer;
    }
};

// Copies the events of one kind and keeps their order. Since they are copies, passing the
// temporary list from Events() is fine.
template <typename K>
QList<K> OfKind(const QList<SidecarEvent> &events)
{
    QList<K> out;
    for (const SidecarEvent &event : events)
        if (const K *kind = event.template As<K>())
            out << *kind;
    return out;
}

} // namespace Quelvan::Testing::Client
