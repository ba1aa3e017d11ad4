// Storage-service manifests and records into the sync engine's full read, merged into a real store.
// A local service answers the manifest and item reads with what the input holds: records (sealed
// with the keys the engine derives from the account's master key, so their reading is reached) or,
// for a mode byte with its high bit set, the input as the manifest bytes themselves.
#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/core/abstractions/ChatApiTransports.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/fuzz/targets/StoreHarness.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include "RovoziStorage.pb.h"

#include <QMutex>

namespace Corvanti::Fuzz {

namespace pb = rovoziservice;
using Quelvan::Protocol::Crypto::StorageCipher;

namespace {

// The account, the key derivation in answersFor and the sync call all use this one key; if they
// differed, the sealed records would not open.
const QByteArray MasterKey(32, '\x2a');

std::string stdOf(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The chat service's answer to the storage credential request.
class StorageAuthTransport final : public Quelvan::Net::WebSocket::IAuthenticatedApiTransport {
public:
    QCoro::Task<Quelvan::Net::WebSocket::ApiResponse> SendAsync(QString, QString, std::optional<QByteArray>,
                                                                std::stop_token, QList<QString>) override
    {
        // The reply is the same whatever is asked. The credentials thus come from this transport
        // and not from the local service, which knows just the two storage paths.
        co_return Quelvan::Net::WebSocket::ApiResponse{200, QStringLiteral(R"({"username":"u","password":"p"})")};
    }
};

// What the service answers for one input.
struct Answers {
    QByteArray Manifest; // empty: 204
    QByteArray Items;
};

struct StorageHarness {
    // Declared first and so destroyed last: the shared pointer "store" below points into it
    // without owning it.
    StoreHarness stores;
    QTemporaryDir dir;
    Corvanti::Testing::LocalHttpServer service;
    // Guards "answers" between RunStorageSync, which replaces them, and the service's request
    // handler, which reads them.
    QMutex gate;
    Answers answers;
    Quelvan::Client::Handlers::ClientState state;
    Quelvan::Client::TaskGroup tasks;
    std::shared_ptr<Quelvan::Net::Http::RovoziRestClient> rest;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    std::unique_ptr<Quelvan::Client::Handlers::StorageSyncHandler> handler;

    StorageHarness()
    {
        // The handler captures this harness and reads "answers" at each request, so a run changes
        // what is served by swapping the answers, with no need to set a new handler.
        service.setHandler([this](const Corvanti::Testing::HttpRequest &request) {
            QMutexLocker lock(&gate);
            if (request.path == "/v1/storage/manifest")
                return answers.Manifest.isEmpty()
                           ? Corvanti::Testing::HttpResponse::text(204, "")
                           : Corvanti::Testing::HttpResponse::text(200, answers.Manifest, "application/x-protobuf");
            if (request.path == "/v1/storage/read")
                return Corvanti::Testing::HttpResponse::text(200, answers.Items, "application/x-protobuf");
            return Corvanti::Testing::HttpResponse::text(404, "");
        });
        service.start();
        auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
        // The profile is applied first so that the local addresses set below have the last word
        // and the requests go to the test service.
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
        options->ApiBaseUrl = service.origin() + u'/';
        options->StorageUrl = service.origin() + u'/';
        options->Proxy.reset();
        options->DataDirectory = dir.path();
        rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
        auto account =
            std::make_shared<Quelvan::Core::Models::AccountCredentials>(Quelvan::Testing::Client::MakeAccount());
        account->MasterKey = MasterKey;
        rest->SetDeviceAuth(account->Aci, account->DeviceId, account->Password);
        rest->SetPreferredAuthTransport(std::make_shared<StorageAuthTransport>());
        // The state gets the account only after its master key is set, and before the sync handler
        // is built on that state.
        state.SetAccount(account);
        // The harness's store, shared (not owned) with the handler.
        store = std::shared_ptr<Quelvan::Storage::SqliteMessageStore>(&stores.store(), [](auto *) {});
        store->SetSelfAci(account->Aci);
        handler = std::make_unique<Quelvan::Client::Handlers::StorageSyncHandler>(rest, store, state, tasks);
    }
    ~StorageHarness()
    {
        // The group is stopped and waited for before the handler is released, so that none of its
        // tasks is still running when the handler goes.
        tasks.Stop();
        Corvanti::Testing::waitFor(tasks.StopAndWaitAsync());
        handler.reset();
    }
};

using Slot = HarnessSlot<StorageHarness>;

QByteArray rawId(int index)
{
    // Sixteen bytes, of which only the last differs: index 3 ends in 0x03. The caller stays below
    // 64, so the ids of one manifest are distinct. The same id stands in the manifest and on the
    // item, which ties the two together.
    return QByteArray(15, char(0x5a)) + char(index);
}

// Mode: bit 0 a record key for the items, bit 1 the manifest record as given (not sealed), bit 7
// the rest as the manifest bytes. Then the manifest version, then items: type, two length bytes,
// the record's bytes.
Answers answersFor(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    Answers out;
    // The other mode bits play no part here and no items are served. A mode byte with nothing
    // after it leaves the manifest empty, which the service answers with 204.
    if (mode & 0x80) {
        out.Manifest = in.rest();
        return out;
    }
    // A single byte, so 0 to 255. It goes into the record, the outer manifest and the manifest
    // key, and all three have to agree for the sealed manifest to open.
    const quint64 version = in.byte();
    // The same value is stored in the record and used for the item keys below, so the reading side
    // can derive those keys from the manifest it has opened.
    const QByteArray ikm = (mode & 1) ? QByteArray(32, '\x11') : QByteArray();
    const QByteArray storageKey = StorageCipher::DeriveStorageServiceKey(MasterKey);
    pb::ManifestRecord record;
    record.set_version(version);
    record.set_sourcedevice(1);
    record.set_recordikm(stdOf(ikm));
    pb::StorageItems items;
    // At most 64 items are built from one input, which bounds the work of a run; what follows them
    // is ignored.
    for (int index = 0; !in.atEnd() && index < 64; ++index) {
        const quint8 type = in.byte();
        const int length = (int(in.byte()) << 8) | int(in.byte());
        const QByteArray plain = in.take(length);
        const QByteArray raw = rawId(index);
        auto *identifier = record.add_identifiers();
        identifier->set_raw(stdOf(raw));
        // The type is folded into 0 to 9, so 13 becomes 3. It is chosen apart from the record's
        // bytes, so an input can announce one kind and deliver another.
        identifier->set_type(pb::ManifestRecord_Identifier_Type(type % 10));
        auto *item = items.add_items();
        item->set_key(stdOf(raw));
        // The raw id goes into the derivation, so each item is sealed under a key of its own and
        // opens only together with its own identifier.
        const QByteArray key = StorageCipher::DeriveItemKey(storageKey, ikm, raw, QString::fromLatin1(raw.toBase64()));
        item->set_value(stdOf(StorageCipher::Encrypt(key, plain)));
    }
    pb::StorageManifest manifest;
    manifest.set_version(version);
    // Serialized after the loop, since the record must hold the identifiers of all items. With bit
    // 1 set these bytes go out unsealed, while the items stay sealed.
    const QByteArray recordBytes = QByteArray::fromStdString(record.SerializeAsString());
    manifest.set_value(
        stdOf((mode & 2) ? recordBytes
                         : StorageCipher::Encrypt(StorageCipher::DeriveManifestKey(storageKey, version), recordBytes)));
    out.Manifest = QByteArray::fromStdString(manifest.SerializeAsString());
    out.Items = QByteArray::fromStdString(items.SerializeAsString());
    return out;
}

// The counterpart of answersFor: mode, version, then for each record its type, its size and its
// bytes. The two lists run in parallel, so "types" needs an entry for every record. The size is
// written high byte first, 300 as 0x01 0x2c, and so must stay below 65536.
QByteArray seedOf(quint8 mode, quint8 version, const QList<pb::StorageRecord> &records, const QList<quint8> &types)
{
    QByteArray out;
    out.append(char(mode)).append(char(version));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::string bytes = records[i].SerializeAsString();
        out.append(char(types[i])).append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff));
        out.append(bytes.data(), qsizetype(bytes.size()));
    }
    return out;
}

} // namespace

void RunStorageSync(QByteArrayView data)
{
    StorageHarness &h = Slot::get();
    {
        // The sealing is done before the lock is taken, so the service's handler waits only for
        // the move.
        Answers answers = answersFor(data);
        QMutexLocker lock(&h.gate);
        h.answers = std::move(answers);
    }
    // Waiting for the sync to finish keeps the next input from replacing the answers in the middle
    // of a read.
    RejectingCleanly([&] { Corvanti::Testing::waitFor(h.handler->SyncContactsAsync(MasterKey, {})); });
    // The service lives on between runs, so its recorded requests are dropped here and do not pile
    // up.
    h.service.clearRequests();
    h.stores.CountRun();
}

void VerifyStorageSync()
{
    Slot::get().stores.Verify();
}

void ReleaseStorageSync()
{
    Slot::reset();
}

QList<QByteArray> StorageSyncSeeds()
{
    using Type = pb::ManifestRecord_Identifier;
    pb::StorageRecord contact;
    {
        auto *c = contact.mutable_contact();
        c->set_aci("aaaaaaaa-0000-4000-8000-000000000001");
        c->set_e164("+15550000002");
        c->set_profilekey(std::string(32, 'p'));
        c->set_givenname("Alice");
        c->set_familyname("Liddell");
        c->set_systemnickname("Al");
        c->mutable_nickname()->set_given("Ally");
        c->set_note("met at the fair");
        c->set_archived(true);
        c->set_muteduntiltimestamp(1900000000000);
    }
    pb::StorageRecord hidden;
    hidden.mutable_contact()->set_aci("aaaaaaaa-0000-4000-8000-000000000003");
    hidden.mutable_contact()->set_hidden(true);
    hidden.mutable_contact()->set_blocked(true);
    pb::StorageRecord group;
    // The pinned conversation in the account record below repeats this key, and another pin
    // repeats the contact's ACI, so both pins refer to records of the same seed.
    group.mutable_groupv2()->set_masterkey(std::string(32, '\x07'));
    group.mutable_groupv2()->set_archived(true);
    group.mutable_groupv2()->set_dontnotifyformentionsifmuted(true);
    pb::StorageRecord account;
    {
        auto *a = account.mutable_account();
        a->set_profilekey(std::string(32, 'q'));
        a->set_givenname("Me");
        a->set_readreceipts(true);
        a->set_typingindicators(true);
        a->set_universalexpiretimer(3600);
        a->add_preferredreactionemoji("\xf0\x9f\x91\x8d");
        a->set_username("me.01");
        a->set_notetoselfarchived(true);
        a->add_pinnedconversations()->mutable_contact()->set_serviceid("aaaaaaaa-0000-4000-8000-000000000001");
        a->add_pinnedconversations()->set_groupmasterkey(std::string(32, '\x07'));
        a->mutable_usernamelink()->set_entropy(std::string(32, 'e'));
        a->mutable_usernamelink()->set_serverid(std::string(16, 's'));
    }
    pb::StorageRecord story;
    story.mutable_storydistributionlist()->set_identifier(std::string(16, 'd'));
    story.mutable_storydistributionlist()->set_name("Close friends");
    // The recipient is again the contact from above, so the list names someone this seed also
    // delivers.
    story.mutable_storydistributionlist()->add_recipientserviceids("aaaaaaaa-0000-4000-8000-000000000001");
    story.mutable_storydistributionlist()->set_allowsreplies(true);
    pb::StorageRecord sticker;
    sticker.mutable_stickerpack()->set_packid(std::string(16, 'i'));
    sticker.mutable_stickerpack()->set_packkey(std::string(32, 'k'));
    sticker.mutable_stickerpack()->set_position(1);
    pb::StorageRecord callLink;
    callLink.mutable_calllink()->set_rootkey(std::string(16, 'r'));
    callLink.mutable_calllink()->set_adminpasskey("admin");
    // Contact and group stand before the account that pins them. The types below follow the same
    // order, entry by entry.
    const QList<pb::StorageRecord> all{contact, hidden, group, account, story, sticker, callLink};
    const QList<quint8> types{
        Type::CONTACT,      Type::CONTACT,  Type::GROUPV2, Type::ACCOUNT, Type::STORY_DISTRIBUTION_LIST,
        Type::STICKER_PACK, Type::CALL_LINK};
    // One seed for each way of sealing: all kinds without a record key, two records with one at
    // version 7, and a group whose manifest record is left unsealed.
    QList<QByteArray> seeds{seedOf(0, 1, all, types), seedOf(1, 7, {contact, account}, {Type::CONTACT, Type::ACCOUNT}),
                            seedOf(2, 2, {group}, {Type::GROUPV2})};
    // The manifest bytes themselves; and an empty manifest.
    seeds << QByteArray(1, char(0x80)) + QByteArray::fromStdString([] {
                 // A well-formed manifest whose value was never encrypted, so parsing succeeds and
                 // the sync gets as far as opening the value.
                 pb::StorageManifest manifest;
                 manifest.set_version(3);
                 manifest.set_value("not sealed");
                 return manifest.SerializeAsString();
             }());
    seeds << QByteArray(1, char(0x80));
    return seeds;
}

} // namespace Corvanti::Fuzz
