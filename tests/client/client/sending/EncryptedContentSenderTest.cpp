// The per-device send pipeline over a real message store, with the service's bundle and message
// calls scripted and a protocol service that keeps its sessions in that store.

#include "client/client/sending/EncryptedContentSender.h"
#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/managed/X25519.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace Quelvan;
using Client::Sending::EncryptedContentSender;
using Client::Sending::ISendServiceCalls;

using LibRovozi::Protocol::EncryptedPayload;
using Net::Http::DevicePreKeys;
using Net::Http::OutgoingMessageRequest;
using Net::Http::PreKeyBundleResponse;
using Net::Http::RovoziApiException;

const QString Peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");

// Builds a device with a signed pre-key but no one-time and no Kyber key. The key texts are fixed
// because FakeProtocol reads just the registration id and the Kyber id of a bundle. Tests that
// need real keys use Receiver.
DevicePreKeys Device(qint32 id, qint32 registrationId)
{
    DevicePreKeys d;
    d.DeviceId = id;
    d.RegistrationId = registrationId;
    d.SignedPreKey = Net::Http::SignedPreKeyEntity{5, QStringLiteral("BXNpZ25lZA=="), QStringLiteral("c2ln")};
    return d;
}

PreKeyBundleResponse Bundle(QList<DevicePreKeys> devices)
{
    PreKeyBundleResponse b;
    b.IdentityKey = QStringLiteral("BWlkZW50aXR5");
    b.Devices = std::move(devices);
    return b;
}

// Records what went to the service; answers are scripted per call, in order.
class FakeCalls final : public ISendServiceCalls {
public:
    // One attempted PUT, refused ones included. A present AccessKey marks a sealed send, an absent
    // one an authenticated send, and the sealed sender test tells them apart by that.
    struct Put {
        OutgoingMessageRequest Request;
        std::optional<QByteArray> AccessKey;
        std::optional<bool> Story;
    };
    QStringList Gets;
    QList<Put> Puts;
    // Failures of the next PUTs (status, body); past the end every PUT succeeds.
    std::deque<std::pair<int, QString>> PutFailures;
    // Failures of the next GETs; past the end the bundle answers.
    std::deque<int> GetFailures;
    // device text ("*" or a number) -> the answer; none: 404.
    QMap<QString, std::optional<PreKeyBundleResponse>> Bundles;
    // When set, answers every bundle request instead (by the device asked for, -1 for all).
    std::function<std::optional<PreKeyBundleResponse>(qint32)> Serve;

    QCoro::Task<std::optional<PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32 deviceId,
                                                                          std::stop_token) override
    {
        const QString device = deviceId < 0 ? QStringLiteral("*") : QString::number(deviceId);
        // Recorded before any scripted failure, so each rate-limited attempt counts as a request.
        // A negative device id asks for all devices and is written as "*".
        Gets << QStringLiteral("v2/keys/%1/%2").arg(serviceId, device);
        if (!GetFailures.empty()) {
            const int status = GetFailures.front();
            GetFailures.pop_front();
            throw RovoziApiException(status, QStringLiteral("limited"));
        }
        // Serve wins over Bundles when it is set. Otherwise a device without an entry yields an
        // empty optional, which the sender sees as a bundle that does not exist.
        std::optional<PreKeyBundleResponse> answer = Serve ? Serve(deviceId) : Bundles.value(device);
        co_return answer;
    }
    QCoro::Task<void> SendMessagesAsync(QString, OutgoingMessageRequest request, std::optional<bool> story,
                                        std::optional<QByteArray> accessKey, std::stop_token) override
    {
        // Stored before the scripted failure is thrown, so Puts holds refused and accepted sends
        // in order: one 409 followed by a success leaves two entries.
        Puts << Put{request, accessKey, story};
        if (!PutFailures.empty()) {
            const auto failure = PutFailures.front();
            PutFailures.pop_front();
            throw RovoziApiException(failure.first, failure.second);
        }
        co_return;
    }
};

// Sessions are store records "native:<registration id>"; the ciphertext is the plaintext itself.
class FakeProtocol final : public LibRovozi::Protocol::IRovoziProtocolService {
public:
    explicit FakeProtocol(std::shared_ptr<Storage::IMessageStore> store) : m_store(std::move(store)) {}
    // These three sets make encryption fail in different ways, and the sender must tell them
    // apart: a failing device has a broken session that may be deleted and rebuilt, while a
    // cancellation or a store error has to go up with the session kept.
    QSet<qint32> FailingDevices;
    QSet<qint32> CancelledDevices;
    QSet<qint32> StoreFailingDevices;
    int Processed = 0;
    // The Kyber key of every bundle a session was built from.
    QList<std::optional<quint32>> KyberIds;

    bool UsesNativeFfi() const override { return true; }
    qint32 GenerateRegistrationId() override { return 1; }
    QCoro::Task<LibRovozi::Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials,
                                                                                  bool, std::stop_token) override
    {
        co_return {};
    }
    // Building a session writes its record to the store the sender reads from, and takes the
    // device off the failing ones, so that a renewed session encrypts again.
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString id, qint32 device,
                                               LibRovozi::Protocol::RemotePreKeyBundle bundle, std::stop_token) override
    {
        ++Processed;
        KyberIds << bundle.KyberPreKeyId;
        FailingDevices.remove(device);
        auto saving = m_store->SaveSessionAsync(EncryptedContentSender::SessionAddress(id, device),
                                                "native:" + QByteArray::number(bundle.RegistrationId));
        co_await std::move(saving);
    }
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext,
                                               std::stop_token ct) override
    {
        // Forwards with an empty certificate, which below gives a plain message of type 1 instead
        // of a sealed one of type 6.
        return EncryptAsync(std::move(id), device, std::move(plaintext), QByteArray(), std::move(ct));
    }
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext, QByteArray cert,
                                               std::stop_token) override
    {
        // These checks come before the session is loaded, so a scripted failure strikes whether or
        // not the device has a session.
        if (CancelledDevices.contains(device))
            throw Corvanti::OperationCanceled();
        if (StoreFailingDevices.contains(device))
            throw Corvanti::StorageException(QStringLiteral("database is locked"));
        if (FailingDevices.contains(device))
            throw Corvanti::InvalidOperationException(QStringLiteral("bad session"));
        auto loading = m_store->LoadSessionAsync(EncryptedContentSender::SessionAddress(id, device));
        const std::optional<QByteArray> record = co_await std::move(loading);
        if (!record)
            throw Corvanti::InvalidOperationException(QStringLiteral("no session"));
        // Cuts off the seven characters of "native:", so the record "native:13" gives 13. The
        // tests find this number again as DestinationRegistrationId and can tell from it which
        // session, old or renewed, a message was made with.
        const qint32 registration = record->mid(7).toInt();
        co_return EncryptedPayload{cert.isEmpty() ? 1 : 6, plaintext, registration};
    }
    QCoro::Task<LibRovozi::Protocol::DecryptResult> DecryptAsync(QString, qint32, qint32, QByteArray,
                                                                 std::stop_token) override
    {
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        // Not reached, but it makes the function a coroutine, so that the exception is delivered
        // through the task when it is awaited and not thrown by the call itself.
        co_return {};
    }

private:
    std::shared_ptr<Storage::IMessageStore> m_store;
};

// The peer at the other end with the fallback protocol: its own store and keys. Like the service,
// each bundle request hands out the next of its one-time pre-keys.
struct Receiver {
    std::shared_ptr<Storage::SqliteMessageStore> Store;
    std::shared_ptr<Core::Models::AccountCredentials> Credentials;
    std::unique_ptr<LibRovozi::Managed::ManagedRovoziProtocol> Protocol;
    LibRovozi::Protocol::SignedPreKeyRecord Signed;
    QList<LibRovozi::Managed::X25519KeyPair> OneTime;
    int Handed = 0;

    // The private halves are stored under the ids the bundles will name: the signed pre-key under
    // the key manager's store id, the one-time keys under 1 to 3. Without them the receiver could
    // not open the first message of a session.
    Receiver(const QString &folder, const QString &aci)
    {
        using LibRovozi::Managed::KeyManager;
        Store = std::make_shared<Storage::SqliteMessageStore>(folder);
        Corvanti::Testing::waitFor(Store->InitializeAsync());
        Credentials = std::make_shared<Core::Models::AccountCredentials>();
        Credentials->Aci = aci;
        Credentials->DeviceId = 1;
        Credentials->RegistrationId = 2222;
        Credentials->AciIdentityPrivateKey = Corvanti::Crypto::randomBytes(32);
        Credentials->PniIdentityPrivateKey = Corvanti::Crypto::randomBytes(32);
        Protocol = std::make_unique<LibRovozi::Managed::ManagedRovoziProtocol>(Store, Credentials);
        // Signed with the identity key whose public half NextBundle puts into the bundle. The two
        // must belong together for the signature to hold on the sender's side.
        Signed = KeyManager::CreateSignedPreKey(1, Credentials->AciIdentityPrivateKey);
        Corvanti::Testing::waitFor(
            Store->SaveSignedPreKeyAsync(KeyManager::AciSignedPreKeyStoreId, KeyManager::SerializeKeyPair(Signed)));
        for (quint32 id = 1; id <= 3; ++id) {
            OneTime.append(LibRovozi::Managed::X25519::GenerateKeyPair());
            Corvanti::Testing::waitFor(Store->SavePreKeyAsync(id, OneTime.last().PrivateKey));
        }
    }
    // The protocol goes first because it works on the store, which is closed after it.
    ~Receiver()
    {
        Protocol.reset();
        Corvanti::Testing::waitFor(Store->DisposeAsync());
    }
    std::optional<PreKeyBundleResponse> NextBundle()
    {
        DevicePreKeys device;
        device.DeviceId = 1;
        device.RegistrationId = Credentials->RegistrationId;
        device.SignedPreKey =
            Net::Http::SignedPreKeyEntity{Signed.KeyId, QString::fromLatin1(Signed.PublicKey.toBase64()),
                                          QString::fromLatin1(Signed.Signature.toBase64())};
        // Ids start at 1 and the list at 0, so the first call hands out id 1 with OneTime[0].
        // After three calls the bundle still comes, with the signed pre-key but without a one-time
        // key.
        if (Handed < OneTime.size()) {
            device.PreKey = Net::Http::PreKeyEntity{quint32(Handed + 1),
                                                    QString::fromLatin1(OneTime.at(Handed).PublicKey.toBase64())};
            ++Handed;
        }
        PreKeyBundleResponse bundle = Bundle({device});
        // Replaces the fixed text from Bundle() with the real public key, since a fallback session
        // is built from it.
        bundle.IdentityKey =
            QString::fromLatin1(LibRovozi::Managed::X25519::PublicKey(Credentials->AciIdentityPrivateKey).toBase64());
        return bundle;
    }
    // The content of one device message, or the receiver's refusal.
    QString Receive(const Net::Http::OutgoingMessage &message)
    {
        // Undoes the sender's steps in reverse: Base64, encryption, padding. The sender address is
        // Self with device 1, which matches OwnFallback. An error becomes text, so a failed
        // comparison shows the reason beside the expected words.
        try {
            const auto result = Corvanti::Testing::waitFor(
                Protocol->DecryptAsync(Self, 1, message.Type, QByteArray::fromBase64(message.Content.toLatin1())));
            return QString::fromUtf8(Protocol::Crypto::MessagePadding::Unpad(result.Plaintext));
        } catch (const std::exception &e) {
            return QStringLiteral("refused: ") + Corvanti::describeException(e);
        }
    }
};

// Another protocol service's sessions, with its second session set-up held until the test lets it
// go: one send can then finish while another waits with the bundle it took.
class HeldSecondBuild final : public LibRovozi::Protocol::IRovoziProtocolService {
public:
    explicit HeldSecondBuild(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> inner)
        : m_inner(std::move(inner))
    {}
    // Used as a gate: requesting a stop ends the hour-long delay early and lets the held build go
    // on. A test has to do so before it waits for the second send.
    std::stop_source Release;
    int Builds = 0;

    bool UsesNativeFfi() const override { return m_inner->UsesNativeFfi(); }
    qint32 GenerateRegistrationId() override { return m_inner->GenerateRegistrationId(); }
    QCoro::Task<LibRovozi::Protocol::GeneratedDeviceKeys>
    GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials, bool pq, std::stop_token ct) override
    {
        return m_inner->GenerateDeviceKeysAsync(std::move(credentials), pq, std::move(ct));
    }
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString id, qint32 device,
                                               LibRovozi::Protocol::RemotePreKeyBundle bundle,
                                               std::stop_token ct) override
    {
        // Counted on entry, so Builds == 2 tells a test that the second send has its bundle in
        // hand and is waiting here. The first build and those after the second pass straight
        // through.
        if (++Builds == 2) {
            try {
                auto waiting = Corvanti::delayAsync(std::chrono::hours(1), Release.get_token());
                co_await std::move(waiting);
            } catch (const Corvanti::OperationCanceled &) {
            }
        }
        auto building = m_inner->ProcessPreKeyBundleAsync(std::move(id), device, std::move(bundle), std::move(ct));
        co_await std::move(building);
    }
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext,
                                               std::stop_token ct) override
    {
        return m_inner->EncryptAsync(std::move(id), device, std::move(plaintext), std::move(ct));
    }
    QCoro::Task<EncryptedPayload> EncryptAsync(QString id, qint32 device, QByteArray plaintext, QByteArray cert,
                                               std::stop_token ct) override
    {
        return m_inner->EncryptAsync(std::move(id), device, std::move(plaintext), std::move(cert), std::move(ct));
    }
    QCoro::Task<LibRovozi::Protocol::DecryptResult> DecryptAsync(QString id, qint32 device, qint32 type,
                                                                 QByteArray ciphertext, std::stop_token ct) override
    {
        return m_inner->DecryptAsync(std::move(id), device, type, std::move(ciphertext), std::move(ct));
    }

private:
    std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> m_inner;
};

// This account's side with the fallback protocol, its sessions in `store`.
std::shared_ptr<LibRovozi::Managed::ManagedRovoziProtocol> OwnFallback(std::shared_ptr<Storage::IMessageStore> store)
{
    auto credentials = std::make_shared<Core::Models::AccountCredentials>();
    credentials->Aci = Self;
    credentials->DeviceId = 1;
    credentials->RegistrationId = 1111;
    credentials->AciIdentityPrivateKey = Corvanti::Crypto::randomBytes(32);
    credentials->PniIdentityPrivateKey = Corvanti::Crypto::randomBytes(32);
    return std::make_shared<LibRovozi::Managed::ManagedRovoziProtocol>(std::move(store), credentials);
}

class SendPipeline : public ::testing::Test {
protected:
    Corvanti::Testing::TempDataDir temp;
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
    std::shared_ptr<FakeProtocol> protocol;
    // Filled by the Delay that makeSender installs, so the waits can be compared as numbers while
    // no real time passes.
    QList<std::chrono::milliseconds> waits;
    // The sender's clock. It stands still until a test moves it, which makes the 600 second limit
    // of the bundle cache exact.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    std::unique_ptr<EncryptedContentSender> sender;

    void SetUp() override
    {
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->DataDirectory = temp.file(QStringLiteral("instance"));
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        Corvanti::Testing::waitFor(store->InitializeAsync());
        protocol = std::make_shared<FakeProtocol>(store);
        makeSender();
    }
    void TearDown() override { Corvanti::Testing::waitFor(store->DisposeAsync()); }
    // The sender takes the `calls` object current at this moment, so a test that replaces `calls`
    // has to call this again. A new sender also starts without cached bundles, while the sessions
    // stay in the store.
    void makeSender()
    {
        EncryptedContentSender::Parts parts;
        parts.Delay = [this](std::chrono::milliseconds d, std::stop_token) -> QCoro::Task<void> {
            waits << d;
            co_return;
        };
        parts.Now = [this] { return now; };
        sender = std::make_unique<EncryptedContentSender>(
            options, store, calls, [] { return Self; }, nullptr, std::move(parts));
    }
    // Writes the record that FakeProtocol would have saved, under the sender's own address format,
    // so a test can start with a known device and need no bundle.
    void session(qint32 device, qint32 registration)
    {
        Corvanti::Testing::waitFor(store->SaveSessionAsync(EncryptedContentSender::SessionAddress(Peer, device),
                                                           "native:" + QByteArray::number(registration)));
    }
    bool hasSession(qint32 device)
    {
        return Corvanti::Testing::waitFor(store->LoadSessionAsync(EncryptedContentSender::SessionAddress(Peer, device)))
            .has_value();
    }
    bool send(QByteArray content = "hello", QByteArray cert = {}, QString to = Peer)
    {
        return Corvanti::Testing::waitFor(sender->SendEncryptedContentAsync(
            protocol, to, content, cert, std::nullopt, 42, QStringLiteral("对方没有可用设备"), {}));
    }
    // An empty result means that the send succeeded, so comparing with a text also proves that it
    // failed.
    QString sendError(QByteArray content = "hello")
    {
        try {
            send(content);
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return {};
    }
    // Keeps the order of the messages, so the tests check the order of the devices as well as
    // which ones are there.
    static QList<qint32> devicesOf(const FakeCalls::Put &put)
    {
        QList<qint32> ids;
        for (const auto &m : put.Request.Messages)
            ids << m.DestinationDeviceId;
        return ids;
    }
};

TEST_F(SendPipeline, AMissingDeviceIsAddedFromItsOwnUncachedBundle)
{
    session(1, 11);
    session(2, 12);
    calls->PutFailures.push_back(
        {409, QStringLiteral(R"({"missingDevices":[3],"extraDevices":[],"staleDevices":[]})")});
    calls->Bundles[QStringLiteral("3")] = Bundle({Device(3, 13)});

    EXPECT_FALSE(send());
    ASSERT_EQ(calls->Puts.size(), 2);
    // Both devices come from the stored sessions, with no bundle asked for. The 409 then names
    // device 3, whose bundle alone is fetched, and the second PUT goes to all three. Device 3
    // carries 13, the registration id of that bundle.
    EXPECT_EQ(devicesOf(calls->Puts[0]), (QList<qint32>{1, 2}));
    EXPECT_EQ(devicesOf(calls->Puts[1]), (QList<qint32>{1, 2, 3}));
    EXPECT_EQ(calls->Puts[1].Request.Messages[2].DestinationRegistrationId, 13);
    EXPECT_EQ(calls->Gets, QStringList{QStringLiteral("v2/keys/%1/3").arg(Peer)});
}

TEST_F(SendPipeline, MismatchesThatCannotBeRepairedReachTheCaller)
{
    const QString missing3 = QStringLiteral(R"({"missingDevices":[3],"extraDevices":[],"staleDevices":[]})");
    struct Case {
        const char *name;
        QList<std::pair<int, QString>> failures;
        int puts;
        int status;
    } cases[] = {
        {"three 409s", {{409, missing3}, {409, missing3}, {409, missing3}}, 3, 409},
        {"only extra devices, nothing left", {{409, QStringLiteral(R"({"extraDevices":[1,2]})")}}, 1, 409},
        {"a body that names no device", {{409, QStringLiteral("{}")}}, 1, 409},
        {"another status", {{428, missing3}}, 1, 428},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh calls, sender and sessions for each case, because a repair changes the stored
        // sessions and may leave a bundle cached, which would alter the number of PUTs in the next
        // case.
        calls = std::make_shared<FakeCalls>();
        makeSender();
        Corvanti::Testing::waitFor(store->ClearSessionsAsync());
        session(1, 11);
        session(2, 12);
        calls->Bundles[QStringLiteral("3")] = Bundle({Device(3, 13)});
        for (const auto &f : c.failures)
            calls->PutFailures.push_back(f);
        // Stays 0 when the send succeeds, which matches none of the expected statuses.
        int status = 0;
        try {
            send();
        } catch (const RovoziApiException &e) {
            status = e.StatusCode();
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(calls->Puts.size(), c.puts);
        // Dropping the extra devices must not end in a PUT without messages: the original 409 is
        // passed on instead.
        for (const auto &put : calls->Puts)
            EXPECT_FALSE(put.Request.Messages.isEmpty());
    }
}

TEST_F(SendPipeline, AStaleDeviceIsRenewedFromAFreshBundle)
{
    session(1, 11);
    session(2, 12);
    calls->PutFailures.push_back({410, QStringLiteral(R"({"staleDevices":[2]})")});
    calls->Bundles[QStringLiteral("2")] = Bundle({Device(2, 22)});

    send();
    ASSERT_EQ(calls->Puts.size(), 2);
    EXPECT_EQ(devicesOf(calls->Puts[1]), (QList<qint32>{1, 2}));
    // Device 2 had a session with registration 12. The 410 makes the sender replace it rather than
    // add to it: the new message carries 22, and the store now holds the new record under the same
    // address.
    EXPECT_EQ(calls->Puts[1].Request.Messages[1].DestinationRegistrationId, 22);
    EXPECT_EQ(Corvanti::Testing::waitFor(store->LoadSessionAsync(EncryptedContentSender::SessionAddress(Peer, 2))),
              QByteArray("native:22"));
}

TEST_F(SendPipeline, ARepairNeverTakesAnotherDeviceOfTheBundle)
{
    session(1, 11);
    session(2, 12);
    calls->PutFailures.push_back({409, QStringLiteral(R"({"missingDevices":[3]})")});
    calls->Bundles[QStringLiteral("3")] = Bundle({Device(1, 11)}); // not the device asked for

    // The answer for device 3 lists just device 1, so there is nothing to add. The send is
    // repeated for the two known devices and is not failed, and device 1 does not appear twice.
    send();
    ASSERT_EQ(calls->Puts.size(), 2);
    EXPECT_EQ(devicesOf(calls->Puts[1]), (QList<qint32>{1, 2}));
}

TEST_F(SendPipeline, BundlesWaitOutRateLimitsAndAreCached)
{
    calls->GetFailures = {429, 429, 429, 429};
    // The waits grow by 800 ms with each 429: 800, 1600, 2400 and 3200. After that the rate limit
    // is what the caller is told, not the general text about a missing bundle.
    EXPECT_EQ(sendError(), QStringLiteral("发送过于频繁，服务器限流（429）。请等待约 30 秒后再试。"));
    EXPECT_EQ(waits,
              (QList<std::chrono::milliseconds>{std::chrono::milliseconds(800), std::chrono::milliseconds(1600),
                                                std::chrono::milliseconds(2400), std::chrono::milliseconds(3200)}));
    EXPECT_TRUE(calls->Puts.isEmpty());

    // A success after a 429 returns normally; the first device falls back to "1" on a 404 of "*".
    calls->Gets.clear();
    calls->GetFailures = {429};
    calls->Bundles[QStringLiteral("1")] = Bundle({Device(1, 11)});
    send();
    // Three requests: "*" is refused with 429, "*" is asked again and has no bundle, then "1"
    // answers. A 429 repeats the same question, while a missing bundle moves on to the first
    // device.
    EXPECT_EQ(calls->Gets,
              (QStringList{QStringLiteral("v2/keys/%1/*").arg(Peer), QStringLiteral("v2/keys/%1/*").arg(Peer),
                           QStringLiteral("v2/keys/%1/1").arg(Peer)}));
    ASSERT_EQ(calls->Puts.size(), 1);
    EXPECT_EQ(calls->Puts[0].Request.Messages[0].DestinationRegistrationId, 11);

    // Within 600 s the session serves; no bundle is asked for again.
    calls->Gets.clear();
    now = now.addSecs(30);
    send();
    EXPECT_TRUE(calls->Gets.isEmpty());
    // Still 1 after two sends: the second one uses the stored session and builds no new one.
    EXPECT_EQ(protocol->Processed, 1);
}

TEST_F(SendPipeline, ACachedBundleServesOnlyUntilItsDevicesAreUsedOrItAges)
{
    calls->Bundles[QStringLiteral("*")] = Bundle({Device(1, 11)});
    const auto fetched = Corvanti::Testing::waitFor(sender->GetPreKeyBundleCachedAsync(Peer, {}));
    ASSERT_TRUE(fetched);
    now = now.addSecs(599);
    // At 599 s the cached answer still serves, also for the upper-case spelling of the same peer.
    // Two seconds later, at 601 s, the age is past 600 s and the service is asked a second time.
    Corvanti::Testing::waitFor(sender->GetPreKeyBundleCachedAsync(Peer.toUpper(), {}));
    EXPECT_EQ(calls->Gets.size(), 1);
    now = now.addSecs(2);
    Corvanti::Testing::waitFor(sender->GetPreKeyBundleCachedAsync(Peer, {}));
    EXPECT_EQ(calls->Gets.size(), 2);
    // Its one-time pre-key spent, the device leaves the cache.
    send();
    Corvanti::Testing::waitFor(sender->GetPreKeyBundleCachedAsync(Peer, {}));
    EXPECT_EQ(calls->Gets.size(), 3);
}

TEST_F(SendPipeline, ACachedBundleWithNoDeviceToSendToIsAskedForAgain)
{
    // The 1 is the device to skip, as for a sync copy sent from device 1 to the own account.
    const auto syncToOthers = [&] {
        return Corvanti::Testing::waitFor(sender->SendEncryptedContentAsync(
            protocol, Self, "sync", {}, 1, 42, QStringLiteral("没有可同步的其他设备"), {}));
    };
    // Alone on the account: the own bundle lists only this device.
    calls->Bundles[QStringLiteral("*")] = Bundle({Device(1, 11)});
    // The bundle lists one device and that one is skipped, so nothing can be encrypted. The send
    // fails before any PUT.
    EXPECT_THROW(syncToOthers(), Corvanti::InvalidOperationException);
    EXPECT_EQ(calls->Gets.size(), 1);
    EXPECT_TRUE(calls->Puts.isEmpty());

    // A device linked a minute later is reached though the first answer is still young.
    calls->Bundles[QStringLiteral("*")] = Bundle({Device(1, 11), Device(2, 12)});
    now = now.addSecs(60);
    syncToOthers();
    // Sixty seconds is well within the cache's 600, so age is not what causes this second request.
    // It comes from the cached answer having no device left once device 1 is skipped.
    EXPECT_EQ(calls->Gets.size(), 2);
    ASSERT_EQ(calls->Puts.size(), 1);
    EXPECT_EQ(devicesOf(calls->Puts[0]), QList<qint32>{2});
}

TEST_F(SendPipeline, ContentIsPaddedAndFailuresSayWhy)
{
    session(1, 11);
    send(QByteArray(158, 'x'));
    send(QByteArray(159, 'x'));
    ASSERT_EQ(calls->Puts.size(), 2);
    // FakeProtocol returns the plaintext as the ciphertext, so the decoded size is the padded
    // size. Padding needs at least one byte: 158 + 1 fits in 159, but 159 + 1 does not, so the
    // content grows to the next size, 2 * 160 - 1 = 319.
    EXPECT_EQ(QByteArray::fromBase64(calls->Puts[0].Request.Messages[0].Content.toLatin1()).size(), 159);
    EXPECT_EQ(QByteArray::fromBase64(calls->Puts[1].Request.Messages[0].Content.toLatin1()).size(), 319);

    const QString noBundle = QStringLiteral("无法获取对方 PreKey 包。请确认对方已注册 Rovozi 且网络正常。");
    Corvanti::Testing::waitFor(store->DeleteSessionAsync(EncryptedContentSender::SessionAddress(Peer, 1)));
    EXPECT_EQ(sendError(), noBundle);
    session(1, 11);
    protocol->FailingDevices = {1};
    // Here a session existed and failed to encrypt, so its error is appended to the general text.
    // The case above had no session to fail and gets the text alone.
    EXPECT_EQ(sendError(), noBundle + QStringLiteral("（会话加密失败：bad session）"));
    // A session the protocol could not use is gone.
    EXPECT_FALSE(hasSession(1));
}

TEST_F(SendPipeline, NothingEncryptedGivesTheCallersTextWithTheLastError)
{
    auto noSigned = Device(1, 11);
    // The bundle arrives but its one device cannot be used. The caller's "no devices" text
    // therefore comes first, then the reason for that device, and not the text about a missing
    // bundle.
    noSigned.SignedPreKey.reset();
    calls->Bundles[QStringLiteral("*")] = Bundle({noSigned});
    EXPECT_EQ(sendError(), QStringLiteral("对方没有可用设备：设备 1 缺少 SignedPreKey"));
}

TEST_F(SendPipeline, ACancelledEncryptionEndsTheSendAndKeepsTheSession)
{
    session(1, 11);
    protocol->CancelledDevices = {1};
    EXPECT_THROW(send(), Corvanti::OperationCanceled);
    EXPECT_TRUE(hasSession(1));
    // No bundle request means that the sender did not try to rebuild the session. Doing so would
    // give up a working session just because the send was called off.
    EXPECT_TRUE(calls->Gets.isEmpty());

    // A failing store is not a broken session: its error goes up as it is.
    protocol->CancelledDevices.clear();
    protocol->StoreFailingDevices = {1};
    EXPECT_THROW(send(), Corvanti::StorageException);
    EXPECT_TRUE(hasSession(1));
    EXPECT_TRUE(calls->Gets.isEmpty());
    EXPECT_TRUE(calls->Puts.isEmpty());
}

TEST_F(SendPipeline, SealedSenderOnlyOnOfficialProfilesWithAnAccessKey)
{
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    Storage::ContactRecord contact;
    // Stored in upper case while the send uses lower case, so the contact must be found regardless
    // of case. Its profile key is what the access key is made from.
    contact.ServiceId = Peer.toUpper();
    contact.ProfileKey = QByteArray(32, '\x07');
    Corvanti::Testing::waitFor(store->UpsertContactAsync(contact));
    session(1, 11);

    EXPECT_TRUE(send("hi", "certificate"));
    ASSERT_EQ(calls->Puts.size(), 1);
    EXPECT_EQ(calls->Puts[0].Request.Messages[0].Type, 6);
    ASSERT_TRUE(calls->Puts[0].AccessKey);
    EXPECT_EQ(calls->Puts[0].AccessKey->size(), 16);

    // A refused sealed send goes again authenticated.
    calls->PutFailures.push_back({401, QString()});
    EXPECT_FALSE(send("hi", "certificate"));
    // One from the first send and two from this one: the sealed attempt refused with 401, then the
    // same content without an access key. The result is false because the attempt that arrived was
    // not sealed.
    ASSERT_EQ(calls->Puts.size(), 3);
    EXPECT_TRUE(calls->Puts[1].AccessKey);
    EXPECT_FALSE(calls->Puts[2].AccessKey);

    // Never to the own account, never with a plain message among them.
    calls->Puts.clear();
    Corvanti::Testing::waitFor(store->SaveSessionAsync(EncryptedContentSender::SessionAddress(Self, 1), "native:1"));
    // Each of the next three sends lacks one condition: the recipient is the own account, there is
    // no certificate, or the profile is not the official one. All three still go out, but
    // authenticated.
    EXPECT_FALSE(send("hi", "certificate", Self));
    EXPECT_FALSE(send("hi", {}));
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    EXPECT_FALSE(send("hi", "certificate"));
    ASSERT_EQ(calls->Puts.size(), 3);
    for (const auto &put : calls->Puts)
        EXPECT_FALSE(put.AccessKey);
}

TEST_F(SendPipeline, TwoSendsAtOnceToAPeerWithoutASessionBothReachIt)
{
    // A typing notice and the first message go out together to a peer this account has no session
    // with: the second finds the bundle the first has just cached, and builds its session only once
    // the first message is out.
    Receiver peer(temp.file(QStringLiteral("peer")), Peer);
    calls->Serve = [&](qint32) { return peer.NextBundle(); };
    auto held = std::make_shared<HeldSecondBuild>(OwnFallback(store));
    const auto sending = [&](QByteArray content) {
        return sender->SendEncryptedContentAsync(held, Peer, content, {}, std::nullopt, 42,
                                                 QStringLiteral("对方没有可用设备"), {});
    };

    // A task starts running when it is called, so both sends are under way before the test waits
    // for either.
    auto typing = sending("typing");
    auto message = sending("first words");
    // Holds the order fixed: the first message is already out and the second send stands inside
    // its session build. Releasing the gate earlier would not prove that the two overlap.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return calls->Puts.size() == 1 && held->Builds == 2; }));
    held->Release.request_stop();
    Corvanti::Testing::waitFor(std::move(typing));
    Corvanti::Testing::waitFor(std::move(message));

    ASSERT_EQ(calls->Puts.size(), 2);
    QStringList received;
    for (const auto &put : calls->Puts) {
        ASSERT_EQ(put.Request.Messages.size(), 1);
        // The receiver uses real keys, so this checks more than the number of PUTs: a second
        // session built on a one-time key the first had used would show up as a refusal text here.
        received << peer.Receive(put.Request.Messages[0]);
    }
    EXPECT_EQ(received, (QStringList{QStringLiteral("typing"), QStringLiteral("first words")}));
}

TEST_F(SendPipeline, ASecondSendWhoseFreshBundleCannotBeHadFailsAndTheFirstStillReachesThePeer)
{
    // The typing notice takes the cached bundle's one-time pre-key; the message asks the service for
    // another and gets none: it fails rather than build on the taken key.
    Receiver peer(temp.file(QStringLiteral("peer")), Peer);
    // Answers the request for all devices and gives nothing for a single one. The first send can
    // thus get its bundle, while the second one's request for a fresh bundle of device 1 comes
    // back empty.
    calls->Serve = [&](qint32 device) { return device < 0 ? peer.NextBundle() : std::nullopt; };
    const auto own = OwnFallback(store);
    const auto sending = [&](QByteArray content) {
        return sender->SendEncryptedContentAsync(own, Peer, content, {}, std::nullopt, 42,
                                                 QStringLiteral("对方没有可用设备"), {});
    };

    auto typing = sending("typing");
    auto message = sending("first words");
    Corvanti::Testing::waitFor(std::move(typing));
    // Stays empty if the second send goes through, so the check for the error text below fails in
    // that case too.
    QString failure;
    try {
        Corvanti::Testing::waitFor(std::move(message));
    } catch (const Corvanti::InvalidOperationException &e) {
        failure = Corvanti::describeException(e);
    }

    // Two requests in all: "*" by the first send, whose answer the second finds cached, then "1"
    // by the second send because the one-time key in that answer is taken.
    EXPECT_EQ(calls->Gets,
              (QStringList{QStringLiteral("v2/keys/%1/*").arg(Peer), QStringLiteral("v2/keys/%1/1").arg(Peer)}));
    EXPECT_TRUE(failure.contains(QStringLiteral("无法获取对方 PreKey 包"))) << failure.toStdString();
    ASSERT_EQ(calls->Puts.size(), 1);
    ASSERT_EQ(calls->Puts[0].Request.Messages.size(), 1);
    EXPECT_EQ(peer.Receive(calls->Puts[0].Request.Messages[0]), QStringLiteral("typing"));
}

TEST_F(SendPipeline, AOneTimeKyberKeyServesOneSessionAndTheLastResortOneServesEvery)
{
    // The native protocol spends a one-time Kyber key like an elliptic-curve one: two sends at once
    // holding one copy of the bundle build from two keys. A key the service hands out again is the
    // device's last-resort key, which every session may use.
    const auto kyber = [](quint32 id) {
        return Net::Http::KyberPreKeyEntity{id, QStringLiteral("a3liZXI="), QStringLiteral("c2ln")};
    };
    struct Case {
        const char *name;
        QList<quint32> served; // the Kyber key of each bundle the service hands out, in order
        QList<std::optional<quint32>> built;
        int gets;
    };
    const Case cases[] = {
        {"one-time keys", {11, 12}, {11, 12}, 2},
        {"the last-resort key", {11, 11, 11}, {11, 11, 11}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        protocol->KyberIds.clear();
        calls->Gets.clear();
        calls->Puts.clear();
        // Each case starts without a session and with a new sender, so no bundle and no key seen
        // in the case before can influence which key is built from.
        Corvanti::Testing::waitFor(store->DeleteSessionAsync(EncryptedContentSender::SessionAddress(Peer, 1)));
        makeSender();
        int handed = 0;
        calls->Serve = [&](qint32) -> std::optional<PreKeyBundleResponse> {
            DevicePreKeys device = Device(1, 42);
            // Gives the listed keys in order and repeats the last one past the end. For {11, 12}
            // the first request gets 11, the second and later ones 12.
            device.PqPreKey = kyber(c.served.value(handed++, c.served.last()));
            return Bundle({device});
        };
        // Wraps the fixture's protocol, which records a Kyber id when a build reaches it. The held
        // build arrives there after the release, so the first send's key comes first in KyberIds.
        auto held = std::make_shared<HeldSecondBuild>(protocol);
        const auto sending = [&](QByteArray content) {
            return sender->SendEncryptedContentAsync(held, Peer, content, {}, std::nullopt, 42,
                                                     QStringLiteral("对方没有可用设备"), {});
        };
        auto typing = sending("typing");
        auto message = sending("first words");
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return held->Builds == 2; }));
        held->Release.request_stop();
        Corvanti::Testing::waitFor(std::move(typing));
        Corvanti::Testing::waitFor(std::move(message));
        // Picks the last-resort case by its three keys. With the session deleted, the extra send
        // has to build again from a bundle with key 11.
        if (c.served.size() > 2) {
            // Known as the last-resort key: a third session takes it without asking again.
            Corvanti::Testing::waitFor(store->DeleteSessionAsync(EncryptedContentSender::SessionAddress(Peer, 1)));
            calls->Bundles.clear();
            send("again");
        }
        EXPECT_EQ(protocol->KyberIds.mid(0, c.built.size()), c.built);
        // The two sends at once need two requests in both cases. The third send adds exactly one,
        // 3 in all: it accepts the 11 it is given and does not ask for another key.
        EXPECT_EQ(calls->Gets.size(), c.gets + (c.served.size() > 2 ? 1 : 0)) << calls->Gets.join(u' ').toStdString();
    }
}

} // namespace
