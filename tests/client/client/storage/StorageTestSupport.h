#pragma once
// A registered account on the local service stand-in and storage-service handlers of an Official
// profile whose storage address is the stand-in; their chat-API requests reach the stand-in through
// the self-hosted REST client of the registered account. The tests seed the first manifest
// themselves: the handler never makes one.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/core/abstractions/ChatApiTransports.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziStorage.pb.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace StorageTesting {

namespace pb = rovoziservice;
namespace Testing = Corvanti::Testing;
using Quelvan::Client::Handlers::ClientState;
using Quelvan::Client::Handlers::StorageSyncHandler;
using Quelvan::Protocol::Crypto::StorageCipher;
using Type = pb::ManifestRecord_Identifier;

inline QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
inline std::string stdOf(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// The openssl command line, for keys computed apart from the code under test.
inline QByteArray openssl(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    const QByteArray out = process.readAllStandardOutput().trimmed();
    // "HMAC-SHA2-256(stdin)= <hex>" or the bare hex of "openssl kdf".
    return QByteArray::fromHex(out.mid(out.lastIndexOf(' ') + 1).replace(":", ""));
}
inline QByteArray opensslHmac(const QByteArray &key, const QByteArray &data)
{
    return openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-mac"), QStringLiteral("HMAC"),
                    QStringLiteral("-macopt"), QStringLiteral("hexkey:") + QString::fromLatin1(key.toHex())},
                   data);
}
inline QByteArray opensslHkdf(const QByteArray &ikm, const QByteArray &info)
{
    return openssl({QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"), QStringLiteral("-kdfopt"),
                    QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
                    QStringLiteral("hexkey:") + QString::fromLatin1(ikm.toHex()), QStringLiteral("-kdfopt"),
                    QStringLiteral("hexinfo:") + QString::fromLatin1(info.toHex()), QStringLiteral("HKDF")});
}

// Authenticated chat-API requests of the Official-profile client, sent over plain HTTP instead.
class ForwardingTransport final : public Quelvan::Net::WebSocket::IAuthenticatedApiTransport {
public:
    explicit ForwardingTransport(Quelvan::Net::Http::RovoziRestClient &http) : m_http(http) {}
    QCoro::Task<Quelvan::Net::WebSocket::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray>,
                                                                std::stop_token ct,
                                                                QList<QString> extraHeaders) override
    {
        const QByteArray method = verb.toLatin1();
        auto sending = m_http.SendAuthenticatedAsync(method, path, ct, extraHeaders);
        auto response = co_await std::move(sending);
        co_return response;
    }

private:
    Quelvan::Net::Http::RovoziRestClient &m_http;
};

class StorageSyncTest : public Testing::TempDataDirTest {
protected:
    Testing::RovoziServiceStandIn service;
    std::unique_ptr<EndToEnd::TestClient> a;
    ClientState state;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    Quelvan::Client::TaskGroup tasks;
    QByteArray masterKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    struct Instance {
        std::shared_ptr<Quelvan::Net::Http::RovoziRestClient> Rest;
        std::unique_ptr<StorageSyncHandler> Handler;
    };
    std::vector<Instance> instances;

    void SetUp() override
    {
        service.start();
        a = std::make_unique<EndToEnd::TestClient>(temp.file(QStringLiteral("a")), service.origin() + u'/');
        Testing::waitFor(a->RegisterAsync(QStringLiteral("+15550000031"),
                                          [this] { return service.VerificationCode(u"+15550000031"_qs).value(); }));
        auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>(a->Credentials());
        account->MasterKey = masterKey;
        state.SetAccount(account);
        store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(QStringLiteral("store")));
        Testing::waitFor(store->InitializeAsync());
    }
    void TearDown() override
    {
        tasks.Stop();
        Testing::waitFor(tasks.StopAndWaitAsync());
        instances.clear();
        Testing::waitFor(a->CloseAsync());
    }

    // A handler of its own data folder, so each has its own log.
    StorageSyncHandler &handler(int index = 0)
    {
        while (int(instances.size()) <= index) {
            auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
            options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
            options->StorageUrl = service.origin() + u'/';
            options->Proxy.reset();
            options->DataDirectory = temp.file(QStringLiteral("h%1").arg(instances.size()));
            Instance instance;
            instance.Rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
            instance.Rest->SetDeviceAuth(a->Credentials().Aci, a->Credentials().DeviceId, a->Credentials().Password);
            instance.Rest->SetPreferredAuthTransport(std::make_shared<ForwardingTransport>(a->Rest()));
            instance.Handler = std::make_unique<StorageSyncHandler>(instance.Rest, store, state, tasks);
            instances.push_back(std::move(instance));
        }
        return *instances[size_t(index)].Handler;
    }

    QStringList logLines(int index = 0)
    {
        QFile file(handler(index).LogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeAll(QString());
        for (QString &line : lines)
            line = line.mid(20); // the time stamp and its blank
        return lines;
    }

    int requestsTo(const QByteArray &target) const
    {
        int count = 0;
        for (const auto &request : service.Requests())
            count += request.Target == target ? 1 : 0;
        return count;
    }

    Quelvan::Net::Http::StorageAuthCredentials auth() { return Testing::waitFor(a->Rest().GetStorageAuthAsync()); }
    QByteArray storageKey() const { return StorageCipher::DeriveStorageServiceKey(masterKey); }

    struct Item {
        QByteArray Raw;
        Type::Type Kind;
        QByteArray Plain; // a serialised StorageRecord, or garbage
    };

    // Writes manifest version `version` (inner version `innerVersion`) with the items.
    void seed(const QList<Item> &items, quint64 version = 1, std::optional<quint64> innerVersion = std::nullopt,
              const QByteArray &recordIkm = {})
    {
        pb::ManifestRecord record;
        record.set_version(innerVersion.value_or(version));
        record.set_sourcedevice(3);
        record.set_recordikm(stdOf(recordIkm));
        pb::WriteOperation write;
        for (const Item &item : items) {
            auto *identifier = record.add_identifiers();
            identifier->set_raw(stdOf(item.Raw));
            identifier->set_type(item.Kind);
            auto *insert = write.add_insertitem();
            insert->set_key(stdOf(item.Raw));
            const QByteArray key = StorageCipher::DeriveItemKey(storageKey(), recordIkm, item.Raw,
                                                                QString::fromLatin1(item.Raw.toBase64()));
            insert->set_value(stdOf(StorageCipher::Encrypt(key, item.Plain)));
        }
        // A field of a later schema in the manifest record.
        record.GetReflection()->MutableUnknownFields(&record)->AddVarint(998, 5);
        write.mutable_manifest()->set_version(version);
        write.mutable_manifest()->set_value(stdOf(StorageCipher::Encrypt(
            StorageCipher::DeriveManifestKey(storageKey(), version), bytesOf(record.SerializeAsString()))));
        Testing::waitFor(a->Rest().WriteStorageAsync(auth(), bytesOf(write.SerializeAsString())));
    }

    pb::StorageManifest manifest()
    {
        pb::StorageManifest m;
        const auto bytes = Testing::waitFor(a->Rest().GetStorageManifestBytesAsync(auth(), 0));
        m.ParseFromString(stdOf(bytes.value()));
        return m;
    }
    // The encrypted item as the service holds it.
    QByteArray storedItem(const QByteArray &raw)
    {
        pb::StorageItems items;
        items.ParseFromString(stdOf(Testing::waitFor(a->Rest().ReadStorageItemsAsync(auth(), {raw}))));
        return items.items_size() == 1 ? bytesOf(items.items(0).value()) : QByteArray();
    }
};

inline QByteArray accountRecord(const std::function<void(pb::AccountRecord &)> &fill = {})
{
    pb::StorageRecord record;
    auto *account = record.mutable_account();
    account->set_givenname("Ann");
    if (fill)
        fill(*account);
    return bytesOf(record.SerializeAsString());
}

} // namespace StorageTesting
