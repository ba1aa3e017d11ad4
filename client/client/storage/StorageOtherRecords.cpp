// Sticker-pack positions, call links and story distribution lists between the storage service
// and the message store.

#include "client/client/storage/StorageSession.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/stories/StorySend.h"
#include "client/storage/IMessageStore.h"

#include <QHash>

namespace Quelvan::Client::Handlers {

namespace pb = rovoziservice;
namespace CallLinkStorage = Core::Util::CallLinkStorage;
namespace StorySend = Core::Util::StorySend;
using namespace StorageDetail;

// ---- sticker packs ----

QCoro::Task<bool> StorageSyncHandler::PushStickerPositionsOnceAsync(QByteArray masterKey,
                                                                    ClientState::AccountPtr account, std::stop_token ct)
{
    // The local packs are read before anything is asked of the service, so an empty list ends here
    // without a request. Only packs the service already holds get a new position; a local pack
    // with no record there is passed over, never added.
    auto listing = _messages->ListStickerPacksAsync(ct);
    const QList<Storage::StickerPackRow> packs = co_await std::move(listing);
    if (packs.isEmpty())
        co_return false;
    QHash<QString, qint32> wanted;
    // The key is lowercased because the lookup below uses toHex, which yields lowercase digits. A
    // negative position becomes 0; without that, the cast to quint32 further down would turn -1
    // into 4294967295. If two rows share an id once lowercased, the later one wins.
    for (const Storage::StickerPackRow &pack : packs)
        wanted.insert(pack.PackId.toLower(), pack.Position < 0 ? 0 : pack.Position);

    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    if (session->Empty) {
        Log(QStringLiteral("write sticker positions skip: empty manifest"));
        co_return false;
    }
    const QList<int> types{Session::Type::STICKER_PACK};
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    QList<QByteArray> changed;
    // The loop needs references: writeAsync later serialises the records held in session->Records,
    // so a change made to a copy would not reach the service.
    for (Session::Found &found : session->Records) {
        if (!found.Record.has_stickerpack())
            continue;
        pb::StickerPackRecord &pack = *found.Record.mutable_stickerpack();
        // A pack with a deletion time keeps its record untouched. The id must be 16 bytes, which
        // gives the 32 hex digits looked up below.
        if (pack.deletedattimestamp() != 0 || pack.packid().size() != 16)
            continue;
        const auto position = wanted.constFind(QString::fromLatin1(bytesOf(pack.packid()).toHex()));
        // A pack whose position already agrees is left out of the write. If the service holds 3
        // and the local pack is at 3, nothing is queued; when that is so for all of them, the
        // method returns false and the manifest version stays as it is.
        if (position == wanted.constEnd() || quint32(*position) == pack.position())
            continue;
        pack.set_position(quint32(*position));
        changed.append(found.Raw);
    }
    if (changed.isEmpty())
        co_return false;
    const qsizetype count = changed.size();
    auto writing = writeAsync(session, account, changed, ct);
    const quint64 version = co_await std::move(writing);
    Log(QStringLiteral("write sticker positions ok version=%1 items=%2").arg(version).arg(count));
    co_return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushStickerPositionsAsync(std::stop_token ct)
{
    // This step may run twice. Each run opens its own session, so a second one compares the local
    // positions with freshly read records.
    Once once = [this](QByteArray key, ClientState::AccountPtr account, std::stop_token token) {
        return PushStickerPositionsOnceAsync(std::move(key), std::move(account), std::move(token));
    };
    return pushWithRetryAsync(std::move(once), QStringLiteral("write sticker positions 409, retry"),
                              QStringLiteral("write sticker positions fail: "), std::move(ct));
}

// ---- call links ----

pb::StorageRecord StorageSyncHandler::ToCallLinkStorageRecord(const Core::Models::CallLinkRow &row)
{
    pb::StorageRecord record;
    pb::CallLinkRecord &link = *record.mutable_calllink();
    link.set_rootkey(stdOf(row.RootKey));
    // A deletion time takes precedence over a passkey: a row with DeletedAtMs 5000 and a passkey
    // yields a record with the time and the root key alone.
    if (row.DeletedAtMs != 0)
        link.set_deletedattimestampms(quint64(row.DeletedAtMs));
    else if (!row.AdminPasskey.isEmpty())
        link.set_adminpasskey(stdOf(row.AdminPasskey));
    return record;
}

bool StorageSyncHandler::CallLinkRecordsEqual(const pb::CallLinkRecord *left, const pb::CallLinkRecord *right)
{
    if (!left || !right)
        return !left && !right;
    return left->deletedattimestampms() == right->deletedattimestampms() && left->rootkey() == right->rootkey() &&
           left->adminpasskey() == right->adminpasskey();
}

QCoro::Task<bool> StorageSyncHandler::PushCallLinkOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                            Core::Models::CallLinkRow callLink, std::stop_token ct)
{
    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    if (session->Empty) {
        Log(QStringLiteral("write call link skip: empty manifest"));
        co_return false;
    }
    pb::StorageRecord wanted = ToCallLinkStorageRecord(callLink);
    const QList<int> types{Session::Type::CALL_LINK};
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    // The pointer goes into session->Records and holds only while nothing is appended to that
    // list. addNewRecord does append, but it runs only when there is no match.
    Session::Found *match = nullptr;
    for (Session::Found &found : session->Records)
        if (found.Record.has_calllink() && found.Record.calllink().rootkey().size() == 16 &&
            bytesOf(found.Record.calllink().rootkey()) == callLink.RootKey) {
            match = &found;
            break;
        }
    QByteArray raw;
    if (match) {
        const pb::CallLinkRecord &stored = match->Record.calllink();
        const std::optional<QByteArray> storedPasskey =
            stored.adminpasskey().empty() ? std::nullopt : std::optional<QByteArray>(bytesOf(stored.adminpasskey()));
        // The stored fields become a row first so that Merge can weigh them against the local one.
        // Only key, passkey and deletion time are taken from the record; the rest stays empty.
        // When the merged result equals what is stored, no write is made.
        const std::optional<Core::Models::CallLinkRow> storedRow =
            CallLinkStorage::TryCreate(bytesOf(stored.rootkey()), storedPasskey,
                                       millisOf(stored.deletedattimestampms()), std::nullopt, std::nullopt, 0);
        wanted = ToCallLinkStorageRecord(CallLinkStorage::Merge(storedRow, callLink));
        if (CallLinkRecordsEqual(&stored, &wanted.calllink()))
            co_return false;
        // Changed in place, so what this client does not know of the record stays.
        pb::CallLinkRecord &target = *match->Record.mutable_calllink();
        // The variable stored refers to this same record, so the comparison has to come before
        // these calls. All three fields are set, empty ones too: when the merged row is deleted,
        // wanted has no passkey and the stored one is overwritten with an empty string.
        target.set_rootkey(wanted.calllink().rootkey());
        target.set_adminpasskey(wanted.calllink().adminpasskey());
        target.set_deletedattimestampms(wanted.calllink().deletedattimestampms());
        raw = match->Raw;
    } else {
        // A new record needs a storage key of its own. addNewRecord lists that key for the
        // manifest and puts the record among session->Records, where writeAsync looks up the keys
        // in changed.
        raw = CallLinkStorage::GenerateStorageId();
        addNewRecord(*session, raw, Session::Type::CALL_LINK, wanted);
    }
    const QList<QByteArray> changed{raw};
    auto writing = writeAsync(session, account, changed, ct);
    const quint64 version = co_await std::move(writing);
    Log(QStringLiteral("write call link ok version=%1 room=").arg(version) + callLink.RoomId);
    co_return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushCallLinkAsync(Core::Models::CallLinkRow callLink, std::stop_token ct)
{
    // This function is not a coroutine itself, so the false comes from a small one. That lambda
    // captures nothing and its bool lives in the coroutine frame, so the task does not depend on
    // the lambda object, which is gone after this statement.
    if (callLink.RootKey.size() != Core::Util::CallLinkUrl::RootKeyLength)
        return [](bool value) -> QCoro::Task<bool> { co_return value; }(false);
    // The row is passed on as a copy and not moved, because a second attempt after a 409 needs it
    // again.
    Once once = [this, callLink](QByteArray key, ClientState::AccountPtr account, std::stop_token token) {
        return PushCallLinkOnceAsync(std::move(key), std::move(account), callLink, std::move(token));
    };
    return pushWithRetryAsync(std::move(once), QStringLiteral("write call link 409, retry"),
                              QStringLiteral("write call link fail: "), std::move(ct));
}

QCoro::Task<void> StorageSyncHandler::ApplyCallLinkRecordAsync(pb::CallLinkRecord record, std::stop_token ct)
{
    // A key of any length but 16 is replaced by an empty one before TryCreate sees it. When
    // TryCreate gives no row, the record is dropped and the store is not touched.
    const QByteArray rootKey = record.rootkey().size() == 16 ? bytesOf(record.rootkey()) : QByteArray();
    const std::optional<QByteArray> passkey =
        record.adminpasskey().empty() ? std::nullopt : std::optional<QByteArray>(bytesOf(record.adminpasskey()));
    const std::optional<Core::Models::CallLinkRow> incoming = CallLinkStorage::TryCreate(
        rootKey, passkey, millisOf(record.deletedattimestampms()), std::nullopt, std::nullopt, 0);
    if (!incoming)
        co_return;
    const QString roomId = incoming->RoomId;
    auto getting = _messages->GetCallLinkByRoomIdAsync(roomId, ct);
    const std::optional<Core::Models::CallLinkRow> local = co_await std::move(getting);
    // The local row, found by the room id of the incoming one, is merged before the upsert, so the
    // store receives what Merge decides and not the bare record.
    const Core::Models::CallLinkRow merged = CallLinkStorage::Merge(local, *incoming);
    auto storing = _messages->UpsertCallLinkAsync(merged, ct);
    co_await std::move(storing);
}

// ---- story distribution lists ----

QCoro::Task<bool> StorageSyncHandler::PushStoryDistributionListOnceAsync(QByteArray masterKey,
                                                                         ClientState::AccountPtr account,
                                                                         Core::Models::StoryDistributionList list,
                                                                         std::stop_token ct)
{
    // The conversion comes first, so a list that has no storage form returns false before any
    // request.
    const std::optional<pb::StoryDistributionListRecord> built = StorySend::ToStorageRecord(list);
    if (!built)
        co_return false;
    pb::StorageRecord wanted;
    *wanted.mutable_storydistributionlist() = *built;
    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    if (session->Empty) {
        Log(QStringLiteral("write story list skip: empty manifest"));
        co_return false;
    }
    const QList<int> types{Session::Type::STORY_DISTRIBUTION_LIST};
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    Session::Found *match = nullptr;
    for (Session::Found &found : session->Records)
        if (found.Record.has_storydistributionlist() &&
            found.Record.storydistributionlist().identifier() == built->identifier()) {
            match = &found;
            break;
        }
    QByteArray raw;
    if (match) {
        if (StorySend::StorageRecordsEqual(&match->Record.storydistributionlist(), &*built))
            co_return false;
        // The named fields are set from the list; fields this client does not know stay.
        pb::StoryDistributionListRecord &target = *match->Record.mutable_storydistributionlist();
        // CopyFrom clears the target, its unknown fields included, so these are copied aside first
        // and merged back afterwards. Without this, fields written by a client with a larger
        // schema would be lost on the next write.
        google::protobuf::UnknownFieldSet unknown;
        unknown.MergeFrom(target.GetReflection()->GetUnknownFields(target));
        target.CopyFrom(*built);
        target.GetReflection()->MutableUnknownFields(&target)->MergeFrom(unknown);
        raw = match->Raw;
    } else {
        raw = CallLinkStorage::GenerateStorageId();
        addNewRecord(*session, raw, Session::Type::STORY_DISTRIBUTION_LIST, wanted);
    }
    const QList<QByteArray> changed{raw};
    auto writing = writeAsync(session, account, changed, ct);
    const quint64 version = co_await std::move(writing);
    Log(QStringLiteral("write story list ok version=%1 id=").arg(version) + list.Id);
    co_return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                                        std::stop_token ct)
{
    if (!StorySend::TryIdBytes(list.Id))
        return [](bool value) -> QCoro::Task<bool> { co_return value; }(false);
    Once once = [this, list](QByteArray key, ClientState::AccountPtr account, std::stop_token token) {
        return PushStoryDistributionListOnceAsync(std::move(key), std::move(account), list, std::move(token));
    };
    return pushWithRetryAsync(std::move(once), QStringLiteral("write story list 409, retry"),
                              QStringLiteral("write story list fail: "), std::move(ct));
}

QCoro::Task<void> StorageSyncHandler::ApplyStoryDistributionListRecordAsync(pb::StoryDistributionListRecord record,
                                                                            std::stop_token ct)
{
    const std::optional<Core::Models::StoryDistributionList> list = StorySend::TryFromStorage(record);
    if (!list)
        co_return;
    const Core::Models::StoryDistributionList value = *list;
    auto storing = _messages->UpsertStoryDistributionListAsync(value, ct);
    co_await std::move(storing);
}

} // namespace Quelvan::Client::Handlers
