// Linking as a secondary device through the facade: a scripted provisioning connection, the phone's
// provision message sealed to the QR's key, and a local stub of the service.

#include "BuildPaths.h"
#include "client/client/linking/ProvisioningHandler.h"
#include "client/client/connection/MessageSocketHandler.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/crypto/provisioning/ProvisioningCrypto.h"
#include "common/Json.h"
#include "tests/client/client/ClientTestSupport.h"

#include "DeviceMessages.pb.h"
#include "RovoziStorage.pb.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
namespace Crypto = Quelvan::Protocol::Crypto;
using Corvanti::Testing::HttpResponse;
using Quelvan::Client::Handlers::IProvisioningConnection;
using Quelvan::Client::Handlers::ProvisioningHandler;
using Quelvan::Core::Models::ProvisioningProgressKind;

namespace {

// Hands out one address, then waits for the envelope a test writes; a stop ends the wait.
class ScriptedConnection final : public IProvisioningConnection {
public:
    QString Address = QStringLiteral("addr/1+x");
    Corvanti::Channel<QByteArray> Envelopes;
    std::atomic<int> Disposed{0};

    QCoro::Task<QByteArray> RunAsync(AddressReady onAddress, std::stop_token ct) override
    {
        auto announcing = onAddress(Address);
        co_await std::move(announcing);
        auto reading = Envelopes.readAsync(ct);
        const std::optional<QByteArray> envelope = co_await std::move(reading);
        if (!envelope)
            throw Corvanti::InvalidOperationException(
                QStringLiteral("Provisioning incomplete: missing address or envelope"));
        co_return *envelope;
    }
    QCoro::Task<void> DisposeAsync() override
    {
        ++Disposed;
        co_return;
    }
};

// The phone's side: the provision message sealed to the public key the QR link names.
QByteArray SealTo(const QString &qrUrl, const rovoziservice::ProvisionMessage &message)
{
    const QString query = qrUrl.mid(qrUrl.indexOf(QLatin1Char('?')) + 1);
    const QByteArray publicKey = QByteArray::fromBase64(
        QUrlQuery(query).queryItemValue(QStringLiteral("pub_key"), QUrl::FullyDecoded).toLatin1());
    const Crypto::Curve25519KeyPair ephemeral = Crypto::Curve25519::GenerateKeyPair();
    const QByteArray shared = Crypto::Curve25519::CalculateAgreement(publicKey, ephemeral.PrivateKey());
    const auto [cipherKey, macKey, third] = Crypto::ProvisioningCrypto::DeriveProvisioningSecrets(shared);
    const QByteArray iv = Crypto::ProvisioningCrypto::GetRandomBytes(16);
    QByteArray body(1, '\x01');
    body += iv;
    body += Crypto::ProvisioningCrypto::EncryptAes256CbcPkcsPadding(
        cipherKey, QByteArray::fromStdString(message.SerializeAsString()), iv);
    body += Crypto::ProvisioningCrypto::HmacSha256(macKey, body);
    rovoziservice::ProvisionEnvelope envelope;
    envelope.set_publickey(ephemeral.SerializePublicKey().toStdString());
    envelope.set_body(body.toStdString());
    return QByteArray::fromStdString(envelope.SerializeAsString());
}

rovoziservice::ProvisionMessage PhoneMessage()
{
    const Crypto::Curve25519KeyPair aci = Crypto::Curve25519::GenerateKeyPair();
    rovoziservice::ProvisionMessage message;
    message.set_aciidentitykeypublic(aci.SerializePublicKey().toStdString());
    message.set_aciidentitykeyprivate(aci.PrivateKey().toStdString());
    message.set_aci(SelfAci.toStdString());
    message.set_pni(OtherAci.toStdString());
    message.set_number("+15550001234");
    message.set_provisioningcode("code-1");
    message.set_profilekey(std::string(32, 'p'));
    return message;
}

class Linking : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    std::unique_ptr<Instance> instance;
    std::mutex gate;
    QList<std::shared_ptr<ScriptedConnection>> connections;
    std::atomic<int> keysStatus{200};
    // The storage service's manifest and items; empty: none.
    QByteArray storageManifest, storageItems;
    QByteArray transferArchive;

    void SetUp() override
    {
        service.setHandler([this](const Testing::HttpRequest &request) {
            if (request.method == "PUT" && request.path == "/v1/devices/link")
                return HttpResponse::json(200, R"({"deviceId":2})");
            if (request.method == "PUT" && request.path == "/v2/keys")
                return HttpResponse::json(keysStatus.load(), "");
            std::lock_guard lock(gate);
            if (request.path == "/v1/storage/auth")
                return HttpResponse::json(200, R"({"username":"su","password":"sp"})");
            if (request.path == "/v1/storage/manifest" && !storageManifest.isEmpty())
                return HttpResponse::text(200, storageManifest, "application/x-protobuf");
            if (request.path == "/v1/storage/read" && !storageItems.isEmpty())
                return HttpResponse::text(200, storageItems, "application/x-protobuf");
            if (request.path == "/v1/devices/transfer_archive" && !transferArchive.isEmpty())
                return HttpResponse::json(200, transferArchive);
            return HttpResponse::text(404, "");
        });
        service.start();
        instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
        instance->ProvisioningConnections = [this] {
            auto connection = std::make_shared<ScriptedConnection>();
            std::lock_guard lock(gate);
            connections << connection;
            return std::shared_ptr<IProvisioningConnection>(connection);
        };
        Testing::waitFor(instance->store->InitializeAsync());
    }
    std::shared_ptr<ScriptedConnection> Connection(int index)
    {
        std::lock_guard lock(gate);
        return connections.value(index);
    }
    QList<Testing::HttpRequest> RequestsTo(const QByteArray &path) const
    {
        QList<Testing::HttpRequest> out;
        for (const auto &request : service.requests())
            if (request.path == path)
                out << request;
        return out;
    }
    // A storage service holding only an account record, encrypted under the master key.
    void ServeAccountRecord(const QByteArray &masterKey, const QByteArray &profileKey)
    {
        namespace pb = rovoziservice;
        using Quelvan::Protocol::Crypto::StorageCipher;
        const QByteArray storageKey = StorageCipher::DeriveStorageServiceKey(masterKey);
        const QByteArray raw(16, '\x5a');
        pb::StorageRecord record;
        record.mutable_account()->set_givenname("Ann");
        record.mutable_account()->set_profilekey(profileKey.toStdString());
        pb::StorageItems items;
        auto *item = items.add_items();
        item->set_key(raw.toStdString());
        item->set_value(StorageCipher::Encrypt(
                            StorageCipher::DeriveItemKey(storageKey, {}, raw, QString::fromLatin1(raw.toBase64())),
                            QByteArray::fromStdString(record.SerializeAsString()))
                            .toStdString());
        pb::ManifestRecord inner;
        inner.set_version(4);
        auto *identifier = inner.add_identifiers();
        identifier->set_raw(raw.toStdString());
        identifier->set_type(pb::ManifestRecord_Identifier::ACCOUNT);
        pb::StorageManifest manifest;
        manifest.set_version(4);
        manifest.set_value(StorageCipher::Encrypt(StorageCipher::DeriveManifestKey(storageKey, 4),
                                                  QByteArray::fromStdString(inner.SerializeAsString()))
                               .toStdString());
        std::lock_guard lock(gate);
        storageManifest = QByteArray::fromStdString(manifest.SerializeAsString());
        storageItems = QByteArray::fromStdString(items.SerializeAsString());
    }
    qsizetype FirstRequestTo(const QByteArray &path) const
    {
        const auto requests = service.requests();
        for (qsizetype i = 0; i < requests.size(); ++i)
            if (requests[i].path == path)
                return i;
        return -1;
    }
    static QList<SidecarEvent::Error> OfKindErrors(const QList<SidecarEvent> &events)
    {
        QList<SidecarEvent::Error> out;
        for (const auto &event : events)
            if (const auto *error = event.As<SidecarEvent::Error>())
                out << *error;
        return out;
    }
    static bool HasError(const QList<SidecarEvent> &events) { return !OfKindErrors(events).isEmpty(); }
    // Starts a link, has the phone answer it with `message` on the attempt's connection and collects
    // the events until `done` holds for them (by default, until there is an error).
    QList<SidecarEvent> LinkAnsweredWith(const rovoziservice::ProvisionMessage &message, int connection = 0,
                                         const std::function<bool(const QList<SidecarEvent> &)> &done = HasError)
    {
        const auto qr = Testing::waitFor(instance->client->StartProvisioningAsync(QString()));
        Connection(connection)->Envelopes.write(SealTo(qr.Url, message));
        QList<SidecarEvent> events;
        EXPECT_TRUE(Testing::waitUntil([&] {
            events << instance->TakeEvents();
            return done(events);
        })) << OfKindErrors(events).size();
        return events;
    }
    static QList<Quelvan::Core::Models::ProvisioningProgress> Progress(const QList<SidecarEvent> &events)
    {
        QList<Quelvan::Core::Models::ProvisioningProgress> out;
        for (const auto &event : events)
            if (const auto *update = event.As<SidecarEvent::ProvisioningUpdated>())
                out << update->Progress;
        return out;
    }
};

} // namespace

TEST_F(Linking, AFullLinkReportsEachStepAndStoresTheNewDevice)
{
    // 49 letters, then a character of two UTF-16 units that a cut at 50 would split.
    const QString name = QString(49, QLatin1Char('a')) + QStringLiteral("😀") + QString(9, QLatin1Char('b'));
    const auto qr = Testing::waitFor(instance->client->StartProvisioningAsync(name));
    EXPECT_TRUE(qr.Url.startsWith(QStringLiteral("rvzi://linkdevice?uuid=addr%2F1%2Bx&pub_key=")));
    EXPECT_TRUE(qr.Url.endsWith(QStringLiteral("&capabilities="))) << qr.Url.toStdString();
    Connection(0)->Envelopes.write(SealTo(qr.Url, PhoneMessage()));

    QList<SidecarEvent> events;
    ASSERT_TRUE(Testing::waitUntil([&] {
        events << instance->TakeEvents();
        for (const auto &event : events)
            if (event.As<SidecarEvent::AccountStatusChanged>())
                return true;
        return false;
    }));
    const auto progress = Progress(events);
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress[0].Kind, ProvisioningProgressKind::WaitingForScan);
    EXPECT_EQ(progress[0].Message, QStringLiteral("Connecting provisioning socket (") + instance->options->ApiBaseUrl +
                                       QStringLiteral(")…"));
    EXPECT_EQ(progress[1].Kind, ProvisioningProgressKind::QrReady);
    EXPECT_EQ(progress[1].Message, QStringLiteral("Scan this QR with your primary Rovozi device"));
    EXPECT_EQ(progress[1].Qr, qr);
    EXPECT_EQ(progress[2].Kind, ProvisioningProgressKind::WaitingForScan);
    EXPECT_EQ(progress[2].Message, QStringLiteral("Received provision envelope — linking device…"));
    EXPECT_EQ(progress[3].Kind, ProvisioningProgressKind::Linked);
    EXPECT_EQ(progress[3].Message, QStringLiteral("Linked as device 2"));
    // The status comes after the last progress.
    qsizetype lastProgress = -1, status = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].As<SidecarEvent::ProvisioningUpdated>())
            lastProgress = i;
        if (events[i].As<SidecarEvent::AccountStatusChanged>() && status < 0)
            status = i;
    }
    EXPECT_GT(status, lastProgress);

    const auto saved = Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->DeviceId, 2);
    EXPECT_EQ(saved->Aci, SelfAci);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{22}$")).match(saved->Password).hasMatch())
        << saved->Password.toStdString();
    for (const qint32 id : {saved->RegistrationId, saved->PniRegistrationId}) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 16382);
    }
    EXPECT_EQ(saved->ProfileKey, QByteArray(32, 'p'));
    EXPECT_EQ(saved->DeviceName, QString(49, QLatin1Char('a')));

    const auto links = RequestsTo("/v1/devices/link");
    ASSERT_EQ(links.size(), 1);
    const auto body = nlohmann::json::parse(links[0].body.toStdString());
    EXPECT_EQ(body["verificationCode"], "code-1");
    EXPECT_EQ(body["accountAttributes"]["capabilities"],
              nlohmann::json({{"attachmentBackfill", true}, {"spqr", true}, {"usernameChangeSyncMessage", true}}));
    // Basic number:password while linking.
    EXPECT_TRUE(links[0].header("Authorization").startsWith("Basic "));
    // Both identities' keys, before the receiving side's own top-up.
    const auto keys = RequestsTo("/v2/keys");
    ASSERT_GE(keys.size(), 2);
    EXPECT_EQ(keys[0].query, "identity=aci");
    EXPECT_EQ(keys[1].query, "identity=pni");
    // The linking connection is let go on its own thread, right after the last request.
    EXPECT_TRUE(Testing::waitUntil([&] { return Connection(0)->Disposed.load() == 1; }))
        << Connection(0)->Disposed.load();

    // Receiving goes on when the linking page is left (the attempt is cancelled) afterwards.
    ASSERT_TRUE(Testing::waitUntil([&] { return instance->client->MessageSocket().Connected(); }));
    Testing::waitFor(instance->client->CancelProvisioningAsync());
    QThread::msleep(100);
    ASSERT_TRUE(instance->net->Live.load());
    instance->net->Live.load()->Push(QStringLiteral("after-cancel"));
    EXPECT_TRUE(
        Testing::waitUntil([&] { return instance->net->Acknowledged.get().contains(QStringLiteral("after-cancel")); },
                           std::chrono::seconds(3)));
}

TEST_F(Linking, ASecondStartEndsTheFirstQuietlyAndShowsItsOwnQr)
{
    const auto first = Testing::waitFor(instance->client->StartProvisioningAsync(QString()));
    const auto second = Testing::waitFor(instance->client->StartProvisioningAsync(QString()));
    EXPECT_NE(first.Url, second.Url); // a new key pair
    ASSERT_TRUE(Testing::waitUntil([&] { return Connection(0)->Disposed.load() == 1; }));
    // A failure would be reported right after the connection is let go.
    QThread::msleep(200);
    const auto events = instance->TakeEvents();
    for (const auto &progress : Progress(events))
        EXPECT_NE(progress.Kind, ProvisioningProgressKind::Failed);
    EXPECT_TRUE(OfKindErrors(events).isEmpty());
}

TEST_F(Linking, ARefusalAfterTheQrIsReportedFormattedAndKeysAreNeverInvented)
{
    // No profile key from the phone: no link request is made.
    auto message = PhoneMessage();
    message.clear_profilekey();
    const QList<SidecarEvent> events = LinkAnsweredWith(message);
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("PROVISIONING_FAILED"), ProvisioningHandler::NoProfileKey}));
    EXPECT_EQ(Progress(events).last().Kind, ProvisioningProgressKind::Failed);
    EXPECT_TRUE(RequestsTo("/v1/devices/link").isEmpty());
    EXPECT_FALSE(Testing::waitFor(instance->credentials->LoadAsync()));

    struct Case {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("HTTP 498"),
         QStringLiteral("关联失败：官方服务器要求通过 WebSocket 完成设备关联。请更新到最新构建后重"
                        "新扫码；若仍失败请重启程序再试。")},
        {QStringLiteral("please Use WebSockets"),
         QStringLiteral(
             "关联失败：官方服务器要求通过 WebSocket 完成设备关联。请更新到最新构建后重新扫码；若仍失败请重启程"
             "序再试。")},
        {QStringLiteral("status 401"),
         QStringLiteral("关联失败：认证被拒绝。请在手机上取消旧设备后，重新生成二维码再扫一次。")},
        {QStringLiteral("Bad MAC"), QStringLiteral("Bad MAC")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProvisioningHandler::FormatProvisioningError(c.message), c.shown) << c.message.toStdString();
}

TEST_F(Linking, ARefusedKeyUploadFailsTheLink)
{
    keysStatus = 422;
    const QList<SidecarEvent> events = LinkAnsweredWith(PhoneMessage());
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("PROVISIONING_FAILED"), ProvisioningHandler::RefusedKeys}));
    for (const auto &progress : Progress(events))
        EXPECT_NE(progress.Kind, ProvisioningProgressKind::Linked);
    for (const auto &event : events)
        EXPECT_FALSE(event.As<SidecarEvent::AccountStatusChanged>());
}

TEST_F(Linking, AMissingProfileKeyIsTakenFromTheStorageRecordWhenOneCanBeRead)
{
    std::atomic<int> lookups{0};
    instance->client->Provisioning().ProfileKeyFromStorage =
        [&lookups](QByteArray masterKey, std::stop_token) -> QCoro::Task<std::optional<QByteArray>> {
        ++lookups;
        co_return masterKey == QByteArray(32, 'k') ? std::optional<QByteArray>(QByteArray(32, 's')) : std::nullopt;
    };
    auto message = PhoneMessage();
    message.clear_profilekey();
    message.set_masterkey(std::string(32, 'k'));
    LinkAnsweredWith(message, 0, [](const QList<SidecarEvent> &events) {
        return std::any_of(events.cbegin(), events.cend(),
                           [](const SidecarEvent &e) { return e.As<SidecarEvent::AccountStatusChanged>(); });
    });
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(Testing::waitFor(instance->credentials->LoadAsync())->ProfileKey, QByteArray(32, 's'));
    EXPECT_EQ(instance->client->State().Account()->ProfileKey, QByteArray(32, 's'));
}

TEST_F(Linking, AStorageRecordWithoutAProfileKeyFailsTheLinkAndLeavesNoAccount)
{
    instance->client->Provisioning().ProfileKeyFromStorage =
        [](QByteArray, std::stop_token) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    auto message = PhoneMessage();
    message.clear_profilekey();
    message.set_masterkey(std::string(32, 'k'));
    const QList<SidecarEvent> events = LinkAnsweredWith(message);
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("PROVISIONING_FAILED"), ProvisioningHandler::NoProfileKey}));
    for (const auto &event : events)
        EXPECT_FALSE(event.As<SidecarEvent::AccountStatusChanged>());
    EXPECT_FALSE(Testing::waitFor(instance->credentials->LoadAsync()));
    EXPECT_FALSE(instance->client->State().Account());
    EXPECT_TRUE(RequestsTo("/v2/keys").isEmpty());
}

TEST_F(Linking, APoolFromThePhoneGivesTheMasterKeyAndStartsTheContactSync)
{
    struct Recording final : Quelvan::Client::Handlers::IStorageContactsSync {
        std::mutex gate;
        QList<QByteArray> Keys;
        QCoro::Task<void> SyncContactsAsync(QByteArray masterKey, std::stop_token) override
        {
            std::lock_guard lock(gate);
            Keys << masterKey;
            co_return;
        }
    };
    const auto storage = std::make_shared<Recording>();
    instance->client->MessageSocket().StorageSync = storage;
    const QString pool = Crypto::AccountEntropyPool::Generate();
    auto message = PhoneMessage();
    message.set_accountentropypool(pool.toStdString());
    const QList<SidecarEvent> events = LinkAnsweredWith(message);
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("NOTIFICATION"), QStringLiteral("关联成功，已开始同步通讯录")}));
    const QByteArray expected = Crypto::AccountEntropyPool::DeriveMasterKey(pool);
    EXPECT_EQ(Testing::waitFor(instance->credentials->LoadAsync())->MasterKey, expected);
    std::lock_guard lock(storage->gate);
    EXPECT_EQ(storage->Keys, QList<QByteArray>{expected});
}

TEST_F(Linking, WithoutAProfileKeyFromThePhoneTheAccountRecordsKeyIsStoredAndContactsAndHistoryFollow)
{
    const QByteArray masterKey(32, 'k');
    auto message = PhoneMessage();
    message.clear_profilekey();
    message.set_masterkey(masterKey.toStdString());
    message.set_ephemeralbackupkey(std::string(32, 'e'));

    // No storage service to read: the link fails before anything is saved.
    QList<SidecarEvent> events = LinkAnsweredWith(message);
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("PROVISIONING_FAILED"), ProvisioningHandler::NoProfileKey}));
    EXPECT_FALSE(Testing::waitFor(instance->credentials->LoadAsync()));
    EXPECT_TRUE(RequestsTo("/v2/keys").isEmpty());

    // Now the account record holds the key, and the phone's transfer of its history gave up.
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    instance->options->StorageUrl = service.origin() + QStringLiteral("/");
    ServeAccountRecord(masterKey, QByteArray(32, 's'));
    {
        std::lock_guard lock(gate);
        transferArchive = R"({"error":"X"})";
    }
    service.clearRequests();
    events = LinkAnsweredWith(message, 1, [](const QList<SidecarEvent> &seen) {
        for (const auto &error : OfKindErrors(seen))
            if (error.Code == QStringLiteral("LINK_AND_SYNC"))
                return true;
        return false;
    });
    ASSERT_FALSE(HasFailure());
    const auto saved = Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ProfileKey, QByteArray(32, 's'));
    EXPECT_FALSE(saved->KeysUploadPending);
    // Read after the link request and before any key upload.
    const qsizetype link = FirstRequestTo("/v1/devices/link"), read = FirstRequestTo("/v1/storage/read");
    EXPECT_GT(read, link);
    EXPECT_LT(read, FirstRequestTo("/v2/keys"));

    // The contact sync reaches the storage service, then the history import tells the phone's reason.
    QStringList notices;
    for (const auto &error : OfKindErrors(events))
        notices << error.Code + u' ' + error.Message;
    const qsizetype contacts = notices.indexOf(QStringLiteral("NOTIFICATION 关联成功，已开始同步通讯录"));
    const qsizetype history = notices.indexOf(QStringLiteral("LINK_AND_SYNC 手机未完成聊天记录同步（X）。"));
    EXPECT_GE(contacts, 0) << notices.join(u'|').toStdString();
    EXPECT_GT(history, contacts) << notices.join(u'|').toStdString();
    for (const auto &notice : notices)
        EXPECT_FALSE(notice.contains(QStringLiteral("通讯录同步失败"))) << notice.toStdString();
    EXPECT_GE(RequestsTo("/v1/storage/manifest").size(), 2);
}

TEST_F(Linking, AHistoryImportThatBreaksOffIsToldAndTheLinkStands)
{
    std::optional<QByteArray> keySeen;
    instance->client->Provisioning().ImportHistory = [&keySeen](Quelvan::Core::Models::AccountCredentials account,
                                                                std::stop_token) -> QCoro::Task<void> {
        keySeen = account.EphemeralBackupKey;
        throw Corvanti::InvalidOperationException(QStringLiteral("conversation read failed"));
        co_return;
    };
    auto message = PhoneMessage();
    message.set_ephemeralbackupkey(std::string(32, 'e'));
    const QList<SidecarEvent> events = LinkAnsweredWith(message);
    ASSERT_TRUE(HasError(events));
    EXPECT_EQ(OfKindErrors(events)[0],
              (SidecarEvent::Error{QStringLiteral("LINK_AND_SYNC"),
                                   QStringLiteral("聊天记录同步失败：conversation read failed")}));
    EXPECT_EQ(keySeen, QByteArray(32, 'e'));
    EXPECT_EQ(Progress(events).last().Kind, ProvisioningProgressKind::Linked);
    EXPECT_TRUE(Testing::waitFor(instance->credentials->LoadAsync()));
}

TEST_F(Linking, KeysAnUploadFailedToPlaceAreUploadedOnTheNextStart)
{
    keysStatus = 422;
    ASSERT_TRUE(HasError(LinkAnsweredWith(PhoneMessage())));
    const auto pending = Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->KeysUploadPending);

    // The program is closed and started again; the service takes keys now.
    instance.reset();
    service.clearRequests();
    keysStatus = 200;
    instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
    Testing::waitFor(instance->client->ConnectAsync());
    EXPECT_TRUE(Testing::waitUntil([&] {
        const auto repaired = Testing::waitFor(instance->credentials->LoadAsync());
        return repaired && !repaired->KeysUploadPending;
    }));
    QStringList uploads;
    for (const auto &request : RequestsTo("/v2/keys"))
        uploads << QString::fromUtf8(request.target);
    EXPECT_TRUE(uploads.contains(QStringLiteral("/v2/keys?identity=pni"))) << uploads.join(u' ').toStdString();
}
