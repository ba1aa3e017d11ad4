/*
 * Reads and changes an account's encrypted records on the storage service and carries settings,
 * pins and Note to Self between them and local data. A push is packed into a step that
 * pushWithRetryAsync runs with the account's master key, and runs once more after a 409. Each step
 * works on a Session of its own: openAsync fills in keys and manifest, readRecordsAsync adds the
 * decrypted records, the caller edits them in place, and writeAsync sends them under the next
 * version. That order is required, since each stage uses what the one before left in the Session.
 */
#include "client/client/storage/StorageSyncHandler.h"

#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/client/storage/StorageSession.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "RovoziStorage.pb.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace Quelvan::Client::Handlers {

using Protocol::Crypto::StorageCipher;
namespace pb = rovoziservice;
using namespace StorageDetail;

// An absent optional prints as nothing after the equals sign, while a present but empty emoji list
// prints as [], so the two can be told apart in the text.
QString ToString(const AccountStoragePrefs &prefs)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    QStringList fields;
    const auto add = [&](const char *name, const QString &value) {
        fields.append(QLatin1String(name) + QStringLiteral(" = ") + value);
    };
    add("SharePhoneNumber", flag(prefs.SharePhoneNumber));
    add("Discoverable", flag(prefs.Discoverable));
    add("ReadReceipts", flag(prefs.ReadReceipts));
    add("TypingIndicators", flag(prefs.TypingIndicators));
    add("LinkPreviews", flag(prefs.LinkPreviews));
    add("UniversalExpireTimerSeconds", QString::number(prefs.UniversalExpireTimerSeconds));
    add("KeepMutedChatsArchived", flag(prefs.KeepMutedChatsArchived));
    add("SealedSenderIndicators", flag(prefs.SealedSenderIndicators));
    add("PreferredReactionEmoji", prefs.PreferredReactionEmoji
                                      ? QStringLiteral("[") + prefs.PreferredReactionEmoji->join(u", ") + u']'
                                      : QString());
    add("Username", prefs.Username.value_or(QString()));
    add("StoriesDisabled", flag(prefs.StoriesDisabled));
    add("StoryViewReceiptsEnabled", prefs.StoryViewReceiptsEnabled ? flag(*prefs.StoryViewReceiptsEnabled) : QString());
    add("HasViewedOnboardingStory", flag(prefs.HasViewedOnboardingStory));
    add("HasSetMyStoriesPrivacy", flag(prefs.HasSetMyStoriesPrivacy));
    return QStringLiteral("AccountStoragePrefs { ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

size_t qHash(const AccountStoragePrefs &prefs, size_t seed) noexcept
{
    // An absent value hashes apart from every present one, an empty list included.
    const auto optional = [](const auto &value) { return value ? qHashMulti(0, true, *value) : qHashMulti(0, false); };
    // Values that compare equal must hash equal, so a field may be mixed in here only if the
    // comparison of two prefs looks at it as well.
    return qHashMulti(seed, prefs.SharePhoneNumber, prefs.Discoverable, prefs.ReadReceipts, prefs.TypingIndicators,
                      prefs.LinkPreviews, prefs.UniversalExpireTimerSeconds, prefs.KeepMutedChatsArchived,
                      prefs.SealedSenderIndicators, optional(prefs.PreferredReactionEmoji), optional(prefs.Username),
                      prefs.StoriesDisabled, optional(prefs.StoryViewReceiptsEnabled), prefs.HasViewedOnboardingStory,
                      prefs.HasSetMyStoriesPrivacy);
}

std::optional<QByteArray> StorageDetail::uuidBytes(const QString &text)
{
    // The form is checked before decoding because fromHex skips characters that are not hex digits
    // and would turn malformed text into some other bytes. With the four hyphens removed, 32
    // digits remain: 00112233-4455-6677-8899-aabbccddeeff gives the 16 bytes 00 11 22 up to ff.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(text.toLatin1().replace('-', ""));
}

std::optional<QByteArray> StorageDetail::groupMasterKey(const Core::Models::Conversation &conversation)
{
    QByteArray key;
    // The service id is tried first. If it is absent or does not parse as a master key, the
    // conversation's own id gets its turn.
    if (conversation.ServiceId && LibRovozi::Native::GroupV2Native::TryParseMasterKey(*conversation.ServiceId, key))
        return key;
    if (LibRovozi::Native::GroupV2Native::TryParseMasterKey(conversation.Id, key))
        return key;
    return std::nullopt;
}

StorageSyncHandler::StorageSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                                       TaskGroup &tasks)
    : _rest(std::move(rest)), _messages(std::move(messages)), _state(state)
{
    // The parameter has been moved from by now, so the check has to look at the member.
    if (!_rest)
        throw Corvanti::ArgumentNullException(QStringLiteral("rest"));
    const QString &data = _rest->Options().DataDirectory;
    if (data.isNull())
        throw Corvanti::ArgumentNullException(QStringLiteral("DataDirectory"));
    // A null directory was refused above, but an empty one is accepted and gives the relative
    // folder "logs". A trailing slash or backslash is reused, so "data/" becomes "data/logs" and
    // not "data//logs".
    const QString logs = data.isEmpty() ? QStringLiteral("logs")
                         : (data.endsWith(u'/') || data.endsWith(u'\\'))
                             ? data + QStringLiteral("logs")
                             : data + QDir::separator() + QStringLiteral("logs");
    // The folder is made sure of before the first entry, as Log opens only the file and creates no
    // directories.
    Corvanti::Platform::PrivateFiles::EnsureFolder(logs);
    _logPath = logs + QDir::separator() + QStringLiteral("storage-sync.log");
    _stickers = std::make_unique<StickerPackHandler>(_rest, _messages, data, tasks);
}

// Defined here, where the included header makes StickerPackHandler a complete type, which deleting
// it through a unique_ptr requires.
StorageSyncHandler::~StorageSyncHandler() = default;

void StorageSyncHandler::Log(const QString &text) const
{
    // A service answer quoted in the text may hold line breaks and other control characters; an
    // entry stays one line.
    QString flat = text;
    // Each control character becomes one space, so "a\r\nb" is logged as "a", two spaces and "b".
    // The entry's own line break is added after this loop and so survives it.
    for (QChar &c : flat)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                             QLatin1Char(' ') + flat + QStringLiteral("\r\n"))
                                .toUtf8();
    // One unbuffered append write per line: lines of parallel handlers land whole.
    QFile file(_logPath);
    // The owner-only permissions apply when the file is created. If it cannot be opened, the entry
    // is dropped silently, so logging does not fail a push.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(line);
}

bool StorageSyncHandler::storageConfigured() const
{
    // The URL is tested for presence before it is dereferenced, and one made of spaces counts as
    // none.
    const Core::RovoziServerOptions &options = _rest->Options();
    return options.IsOfficialLike() && options.StorageUrl && !options.StorageUrl->trimmed().isEmpty();
}

QCoro::Task<std::shared_ptr<StorageSyncHandler::Session>> StorageSyncHandler::openAsync(QByteArray masterKey,
                                                                                        std::stop_token ct)
{
    auto session = std::make_shared<Session>();
    // The storage key is derived first because both the manifest key and the item keys are built
    // from it. Failures here are thrown, apart from a missing manifest, and it is up to the caller
    // to catch them.
    session->StorageKey = StorageCipher::DeriveStorageServiceKey(masterKey);
    auto authing = _rest->GetStorageAuthAsync(ct);
    session->Auth = co_await std::move(authing);
    const Net::Http::StorageAuthCredentials auth = session->Auth;
    const quint64 latest = 0;
    std::optional<QByteArray> bytes;
    try {
        auto fetching = _rest->GetStorageManifestBytesAsync(auth, latest, ct);
        bytes = co_await std::move(fetching);
    } catch (const std::exception &e) {
        // Only the 404 of an account without a manifest is swallowed, which leaves bytes empty.
        // Other errors go on to the caller, or a failed request would look like an account with
        // nothing stored.
        if (!isMissingManifest(e))
            throw;
    }
    if (!bytes) {
        // Manifest and Record stay at their defaults in this case, so callers must test Empty
        // before they read records or write.
        session->Empty = true;
        co_return session;
    }
    if (!session->Manifest.ParseFromArray(bytes->constData(), int(bytes->size())))
        throw Corvanti::FormatException(QStringLiteral("Invalid storage manifest"));
    // The version stands in the outer message and goes into the key, so that message has to be
    // parsed before its value can be decrypted.
    const QByteArray manifestKey = StorageCipher::DeriveManifestKey(session->StorageKey, session->Manifest.version());
    const QByteArray plain = StorageCipher::Decrypt(manifestKey, bytesOf(session->Manifest.value()));
    if (!session->Record.ParseFromArray(plain.constData(), int(plain.size())))
        throw Corvanti::FormatException(QStringLiteral("Invalid manifest record"));
    // Kept for deriving item keys. writeAsync carries the same value into the next manifest, as it
    // copies the whole Record.
    session->RecordIkm = bytesOf(session->Record.recordikm());
    co_return session;
}

QCoro::Task<void> StorageSyncHandler::readRecordsAsync(std::shared_ptr<Session> session, QList<int> types,
                                                       std::stop_token ct)
{
    // The manifest lists a type for each key, so only items of the wanted types are requested.
    // With no such identifier there is no request and Records stays as it was. Records found are
    // appended, so a second call on one session adds to the first one's.
    QList<QByteArray> keys;
    for (const auto &identifier : session->Record.identifiers())
        if (types.contains(int(identifier.type())))
            keys.append(bytesOf(identifier.raw()));
    if (keys.isEmpty())
        co_return;
    const Net::Http::StorageAuthCredentials auth = session->Auth;
    auto reading = _rest->ReadStorageItemsAsync(auth, keys, ct);
    const QByteArray answer = co_await std::move(reading);
    pb::StorageItems items;
    if (!items.ParseFromArray(answer.constData(), int(answer.size())))
        throw Corvanti::FormatException(QStringLiteral("Invalid storage items"));
    session->ItemsReturned = items.items_size();
    for (const auto &item : items.items()) {
        const QByteArray raw = bytesOf(item.key());
        // The key depends on the item's own raw id, so each item is decrypted with a different
        // one. writeAsync derives it from the same inputs, which is why a record can be rewritten
        // under its old id.
        const QByteArray itemKey = StorageCipher::DeriveItemKey(session->StorageKey, session->RecordIkm, raw,
                                                                QString::fromLatin1(raw.toBase64()));
        Session::Found found{raw, {}};
        // One item that fails to decrypt or parse is counted and skipped, so it does not keep the
        // others from being read. A broken answer as a whole throws instead, above.
        try {
            const QByteArray plain = StorageCipher::Decrypt(itemKey, bytesOf(item.value()));
            if (!found.Record.ParseFromArray(plain.constData(), int(plain.size()))) {
                ++session->Undecryptable;
                continue;
            }
        } catch (const std::exception &) {
            ++session->Undecryptable;
            continue;
        }
        session->Records.append(std::move(found));
    }
}

QCoro::Task<quint64> StorageSyncHandler::writeAsync(std::shared_ptr<Session> session, ClientState::AccountPtr account,
                                                    QList<QByteArray> changedRaw, std::stop_token ct)
{
    // The write claims the version after the one read: a session opened at 7 sends 8. If the
    // service answers 409, the step has to start again from openAsync to get a newer base.
    const quint64 version = session->Manifest.version() + 1;
    pb::ManifestRecord copy;
    // The copy keeps the identifiers already listed, together with fields this client does not
    // know. Building the manifest from scratch would drop the records of other types from it.
    copy.CopyFrom(session->Record);
    copy.set_version(version);
    // An account without a positive device id is written as device 1, which also keeps a negative
    // number out of the unsigned field.
    copy.set_sourcedevice(account->DeviceId > 0 ? quint32(account->DeviceId) : 1u);
    for (const auto &[raw, type] : std::as_const(session->NewIdentifiers)) {
        auto *identifier = copy.add_identifiers();
        identifier->set_raw(stdOf(raw));
        identifier->set_type(pb::ManifestRecord_Identifier_Type(type));
    }

    pb::WriteOperation write;
    write.mutable_manifest()->set_version(version);
    // The key is derived for the new version and not for the one read, because openAsync derives
    // it from the version it finds beside the value.
    const QByteArray manifestKey = StorageCipher::DeriveManifestKey(session->StorageKey, version);
    write.mutable_manifest()->set_value(stdOf(StorageCipher::Encrypt(manifestKey, bytesOf(copy.SerializeAsString()))));
    // Only changed records are sent, while the manifest goes on listing the rest. The content is
    // taken from session->Records, so an edit must have been made there; a key without a record in
    // that list adds no item. The break keeps a key from being inserted twice.
    for (const QByteArray &raw : changedRaw)
        for (const Session::Found &found : std::as_const(session->Records))
            if (found.Raw == raw) {
                const QByteArray itemKey = StorageCipher::DeriveItemKey(session->StorageKey, session->RecordIkm, raw,
                                                                        QString::fromLatin1(raw.toBase64()));
                auto *item = write.add_insertitem();
                item->set_key(stdOf(raw));
                item->set_value(stdOf(StorageCipher::Encrypt(itemKey, bytesOf(found.Record.SerializeAsString()))));
                break;
            }
    const Net::Http::StorageAuthCredentials auth = session->Auth;
    const QByteArray body = bytesOf(write.SerializeAsString());
    auto writing = _rest->WriteStorageAsync(auth, body, ct);
    co_await std::move(writing);
    co_return version;
}

void StorageSyncHandler::addNewRecord(Session &session, QByteArray raw, int type, const pb::StorageRecord &record)
{
    // Both lists are needed: NewIdentifiers makes the manifest name the record, and Records
    // supplies its content to writeAsync. The caller must still pass raw among the changed keys.
    // The first append copies raw, since the second one moves it.
    session.NewIdentifiers.append({raw, type});
    session.Records.append(Session::Found{std::move(raw), record});
}

QCoro::Task<bool> StorageSyncHandler::pushWithRetryAsync(Once once, QString conflictLine, QString failPrefix,
                                                         std::stop_token ct)
{
    if (!storageConfigured())
        co_return false;
    // The account is taken once, before the loop, so both attempts use the same key and device. A
    // master key that is missing or not 32 bytes long ends the push without a log line.
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || !account->MasterKey || account->MasterKey->size() != 32)
        co_return false;
    const QByteArray masterKey = *account->MasterKey;
    // There are at most two attempts. A 409 on attempt 0 logs conflictLine and goes round again; a
    // 409 on attempt 1 is logged with failPrefix and returns false, like any other error.
    for (int attempt = 0;; ++attempt) {
        try {
            auto running = once(masterKey, account, ct);
            const bool written = co_await std::move(running);
            co_return written;
        } catch (const Net::Http::RovoziApiException &e) {
            // This handler must stand before the one for std::exception, which would otherwise
            // catch the 409 too and end the push without a retry.
            if (e.StatusCode() == 409 && attempt == 0) {
                Log(conflictLine);
                continue;
            }
            Log(failPrefix + messageOf(e));
            co_return false;
        } catch (const std::exception &e) {
            Log(failPrefix + messageOf(e));
            co_return false;
        }
    }
}

// ---- the account record ----

QCoro::Task<std::shared_ptr<pb::AccountRecord>> StorageSyncHandler::TryReadAccountRecordAsync(QByteArray masterKey,
                                                                                              std::stop_token ct)
{
    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    // A null pointer means that the account has no manifest or no readable account record. Errors
    // are thrown, so the caller can tell the two apart.
    std::shared_ptr<pb::AccountRecord> none;
    if (session->Empty)
        co_return none;
    const QList<int> types{pb::ManifestRecord_Identifier::ACCOUNT};
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    for (const Session::Found &found : std::as_const(session->Records))
        if (found.Record.has_account()) {
            // The record is copied because the session that owns it ends with this coroutine.
            auto record = std::make_shared<pb::AccountRecord>(found.Record.account());
            co_return record;
        }
    co_return none;
}

QCoro::Task<bool> StorageSyncHandler::pushAccountMutateOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                                 AccountMutation mutation, QString detail,
                                                                 std::stop_token ct)
{
    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    if (session->Empty) {
        Log(QStringLiteral("write account skip: empty manifest (") + detail + QLatin1Char(')'));
        co_return false;
    }
    const QList<int> types{pb::ManifestRecord_Identifier::ACCOUNT};
    // The manifest is searched first, so an account without such an identifier costs no item
    // request and ends quietly. If the identifier is there but no record could be read, the skip
    // is logged below.
    bool anyAccount = false;
    for (const auto &identifier : session->Record.identifiers())
        anyAccount = anyAccount || identifier.type() == pb::ManifestRecord_Identifier::ACCOUNT;
    if (!anyAccount)
        co_return false;
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    Session::Found *target = nullptr;
    for (Session::Found &found : session->Records)
        if (found.Record.has_account()) {
            target = &found;
            break;
        }
    if (!target) {
        Log(QStringLiteral("write account skip: no AccountRecord (") + detail + QLatin1Char(')'));
        co_return false;
    }
    // The mutation edits the session's record directly and reports whether that made a difference.
    // On false nothing is sent and the session is dropped, so returning false after a real edit
    // would lose it.
    if (!mutation(*target->Record.mutable_account()))
        co_return false;
    const QList<QByteArray> changed{target->Raw};
    auto writing = writeAsync(session, account, changed, ct);
    const quint64 version = co_await std::move(writing);
    Log(QStringLiteral("write account ok version=%1 ").arg(version) + detail);
    co_return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushAccountFlagAsync(AccountMutation mutation, QString detail,
                                                              std::stop_token ct)
{
    // Mutation and detail are captured by value and copied for each attempt, so a retry applies
    // the same change to a newly read record.
    Once once = [this, mutation, detail](QByteArray key, ClientState::AccountPtr account, std::stop_token token) {
        return pushAccountMutateOnceAsync(std::move(key), std::move(account), mutation, detail, std::move(token));
    };
    return pushWithRetryAsync(std::move(once), QStringLiteral("write ") + detail + QStringLiteral(" 409, retry"),
                              QStringLiteral("write ") + detail + QStringLiteral(" fail: "), std::move(ct));
}

QCoro::Task<bool> StorageSyncHandler::TryPushPhoneNumberPrivacyAsync(bool share, bool discoverable, std::stop_token ct)
{
    const auto mode = share ? pb::AccountRecord::EVERYBODY : pb::AccountRecord::NOBODY;
    // The record stores the opposite of discoverable. A call with share true and discoverable
    // false gives the detail "mode=Everybody unlisted=True".
    const bool unlisted = !discoverable;
    const QString detail = QStringLiteral("mode=") + (share ? QStringLiteral("Everybody") : QStringLiteral("Nobody")) +
                           QStringLiteral(" unlisted=") + boolText(unlisted);
    AccountMutation mutation = [mode, unlisted](pb::AccountRecord &record) {
        // The comparison has to come before the setters, or it would always find the two fields
        // equal and nothing would be written.
        const bool changed = record.phonenumbersharingmode() != mode || record.unlistedphonenumber() != unlisted;
        record.set_phonenumbersharingmode(mode);
        record.set_unlistedphonenumber(unlisted);
        return changed;
    };
    Once once = [this, mutation, detail](QByteArray key, ClientState::AccountPtr account, std::stop_token token) {
        return pushAccountMutateOnceAsync(std::move(key), std::move(account), mutation, detail, std::move(token));
    };
    return pushWithRetryAsync(std::move(once), QStringLiteral("write phoneNumberPrivacy 409, retry"),
                              QStringLiteral("write phoneNumberPrivacy fail: "), std::move(ct));
}

namespace {

// A boolean push: compare first, then set.
template <typename Get, typename Set>
StorageSyncHandler::AccountMutation boolMutation(bool wanted, Get get, Set set)
{
    // The accessors arrive as member function pointers, which lets one lambda serve all the
    // boolean fields. An equal value returns false and so saves the write.
    return [wanted, get, set](pb::AccountRecord &record) {
        if ((record.*get)() == wanted)
            return false;
        (record.*set)(wanted);
        return true;
    };
}

} // namespace

// The second argument must be the exact lowercase accessor name, since it is used both as the
// getter and, with set_ in front, as the setter. The third is only log text and must be a string
// literal, because it is joined to "=" at compile time.
#define QUELVAN_BOOL_PUSH(Method, field, name)                                                                         \
    QCoro::Task<bool> StorageSyncHandler::Method(bool value, std::stop_token ct)                                       \
    {                                                                                                                  \
        return TryPushAccountFlagAsync(                                                                                \
            boolMutation(value, &pb::AccountRecord::field, &pb::AccountRecord::set_##field),                           \
            QStringLiteral(name "=") + boolText(value), std::move(ct));                                                \
    }

// With value true, this first one calls readreceipts() and set_readreceipts(), and after a write
// to version 8 it logs "write account ok version=8 readReceipts=True".
QUELVAN_BOOL_PUSH(TryPushReadReceiptsAsync, readreceipts, "readReceipts")
QUELVAN_BOOL_PUSH(TryPushTypingIndicatorsAsync, typingindicators, "typingIndicators")
QUELVAN_BOOL_PUSH(TryPushLinkPreviewsAsync, linkpreviews, "linkPreviews")
QUELVAN_BOOL_PUSH(TryPushKeepMutedChatsArchivedAsync, keepmutedchatsarchived, "keepMutedChatsArchived")
QUELVAN_BOOL_PUSH(TryPushSealedSenderIndicatorsAsync, sealedsenderindicators, "sealedSenderIndicators")
QUELVAN_BOOL_PUSH(TryPushStoriesDisabledAsync, storiesdisabled, "storiesDisabled")
QUELVAN_BOOL_PUSH(TryPushHasViewedOnboardingStoryAsync, hasviewedonboardingstory, "hasViewedOnboardingStory")
QUELVAN_BOOL_PUSH(TryPushHasSetMyStoriesPrivacyAsync, hassetmystoriesprivacy, "hasSetMyStoriesPrivacy")
#undef QUELVAN_BOOL_PUSH

QCoro::Task<bool> StorageSyncHandler::TryPushUniversalExpireTimerAsync(qint32 seconds, std::stop_token ct)
{
    // Zero and negative values are stored as 0, which also keeps -1 from becoming a huge unsigned
    // number. The log detail shows the value as it was passed in.
    const quint32 wanted = seconds <= 0 ? 0u : quint32(seconds);
    AccountMutation mutation = [wanted](pb::AccountRecord &record) {
        if (record.universalexpiretimer() == wanted)
            return false;
        record.set_universalexpiretimer(wanted);
        return true;
    };
    return TryPushAccountFlagAsync(std::move(mutation), QStringLiteral("universalExpireTimer=%1").arg(seconds),
                                   std::move(ct));
}

QCoro::Task<bool> StorageSyncHandler::TryPushStoryViewReceiptsAsync(bool enabled, std::stop_token ct)
{
    const pb::OptionalBool wanted = enabled ? pb::ENABLED : pb::DISABLED;
    // The field is not a plain boolean. A record that holds neither ENABLED nor DISABLED differs
    // from both, so even a first push of false is written.
    AccountMutation mutation = [wanted](pb::AccountRecord &record) {
        if (record.storyviewreceiptsenabled() == wanted)
            return false;
        record.set_storyviewreceiptsenabled(wanted);
        return true;
    };
    return TryPushAccountFlagAsync(std::move(mutation), QStringLiteral("storyViewReceiptsEnabled=") + boolText(enabled),
                                   std::move(ct));
}

QCoro::Task<bool> StorageSyncHandler::TryPushUsernameAsync(std::optional<QString> username, std::stop_token ct)
{
    // An absent or blank name becomes an empty string, which clears the stored username and,
    // through the clear argument below, the link as well. Other names are trimmed, so " ann " is
    // stored as "ann".
    const QString wanted = username && !username->trimmed().isEmpty() ? username->trimmed() : QString();
    AccountMutation mutation = [this, wanted](pb::AccountRecord &record) {
        const bool changed = bytesOf(record.username()) != wanted.toUtf8();
        record.set_username(stdOf(wanted.toUtf8()));
        // The link is updated in a statement of its own. Inside the || expression it would be
        // skipped whenever the name had already changed.
        const bool linkChanged = ApplyUsernameLink(record, wanted.isEmpty());
        return changed || linkChanged;
    };
    return TryPushAccountFlagAsync(std::move(mutation), QStringLiteral("username=") + username.value_or(QString()),
                                   std::move(ct));
}

QCoro::Task<bool> StorageSyncHandler::TryPushUsernameAsync(QString username, std::stop_token ct)
{
    // An empty string is turned into an absent value. Passing the optional, and not the string,
    // selects the other overload; a QString here would call this function again without end.
    std::optional<QString> value;
    if (!username.isEmpty())
        value = std::move(username);
    return TryPushUsernameAsync(std::move(value), std::move(ct));
}

bool StorageSyncHandler::ApplyUsernameLink(pb::AccountRecord &record, bool clear) const
{
    if (clear) {
        if (!record.has_usernamelink())
            return false;
        record.clear_usernamelink();
        return true;
    }
    // The snapshot is taken when the mutation runs, so a second attempt sees the account as it is
    // then. If the entropy is not 32 bytes or the handle is not a UUID, the link in the record
    // stays as it is and counts as unchanged.
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || !account->UsernameLinkEntropy || account->UsernameLinkEntropy->size() != 32)
        return false;
    QByteArray serverId;
    if (!TryUsernameLinkServerId(account->UsernameLinkHandle.value_or(QString()), serverId))
        return false;
    const QByteArray &entropy = *account->UsernameLinkEntropy;
    if (record.has_usernamelink() && bytesOf(record.usernamelink().entropy()) == entropy &&
        bytesOf(record.usernamelink().serverid()) == serverId)
        return false;
    auto *link = record.mutable_usernamelink();
    // Clearing first drops whatever else the old link held, as those fields belonged to another
    // entropy or server id.
    link->Clear();
    link->set_entropy(stdOf(entropy));
    link->set_serverid(stdOf(serverId));
    return true;
}

bool StorageSyncHandler::TryUsernameLinkServerId(const QString &handle, QByteArray &serverId)
{
    // The output is emptied first, so after a false return it holds no bytes from an earlier call.
    serverId.clear();
    const std::optional<QByteArray> bytes = uuidBytes(handle.trimmed());
    if (!bytes)
        return false;
    serverId = *bytes;
    return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushPreferredReactionEmojiAsync(QStringList emoji, std::stop_token ct)
{
    const QStringList wanted = Core::Util::PreferredReactions::Normalize(emoji);
    AccountMutation mutation = [wanted](pb::AccountRecord &record) {
        QStringList held;
        for (const std::string &item : record.preferredreactionemoji())
            held.append(QString::fromUtf8(bytesOf(item)));
        // Both sides are normalised before the comparison, so a stored list that differs only in
        // what Normalize evens out causes no write. Order counts, because the lists are compared
        // element by element.
        if (Core::Util::PreferredReactions::Normalize(held) == wanted)
            return false;
        // The repeated field has to be emptied first, since the add calls append and would leave
        // the old emoji in front of the new ones.
        record.clear_preferredreactionemoji();
        for (const QString &item : wanted)
            record.add_preferredreactionemoji(stdOf(item.toUtf8()));
        return true;
    };
    return TryPushAccountFlagAsync(std::move(mutation), QStringLiteral("preferredReactionEmoji"), std::move(ct));
}

QCoro::Task<std::optional<AccountStoragePrefs>> StorageSyncHandler::TryLoadNumberPrivacyAsync(std::stop_token ct)
{
    std::optional<AccountStoragePrefs> none;
    if (!storageConfigured())
        co_return none;
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || !account->MasterKey || account->MasterKey->size() != 32)
        co_return none;
    const QByteArray masterKey = *account->MasterKey;
    std::shared_ptr<pb::AccountRecord> record;
    // There is no retry here, as a read cannot conflict. A failure is logged and looks the same to
    // the caller as an account without a record.
    try {
        auto reading = TryReadAccountRecordAsync(masterKey, ct);
        record = co_await std::move(reading);
    } catch (const std::exception &e) {
        Log(QStringLiteral("read phoneNumberPrivacy fail: ") + messageOf(e));
        co_return none;
    }
    if (!record)
        co_return none;
    AccountStoragePrefs prefs;
    prefs.SharePhoneNumber = record->phonenumbersharingmode() == pb::AccountRecord::EVERYBODY;
    // The stored flag has the opposite sense, matching the inversion in
    // TryPushPhoneNumberPrivacyAsync.
    prefs.Discoverable = !record->unlistedphonenumber();
    prefs.ReadReceipts = record->readreceipts();
    prefs.TypingIndicators = record->typingindicators();
    prefs.LinkPreviews = record->linkpreviews();
    prefs.UniversalExpireTimerSeconds = qint32(record->universalexpiretimer());
    prefs.KeepMutedChatsArchived = record->keepmutedchatsarchived();
    prefs.SealedSenderIndicators = record->sealedsenderindicators();
    // With no emoji in the record the preference stays absent and does not become an empty list,
    // so a caller can tell that nothing was chosen.
    if (record->preferredreactionemoji_size() > 0) {
        QStringList emoji;
        for (const std::string &item : record->preferredreactionemoji())
            emoji.append(QString::fromUtf8(bytesOf(item)));
        prefs.PreferredReactionEmoji = Core::Util::PreferredReactions::Normalize(emoji);
    }
    const QString username = QString::fromUtf8(bytesOf(record->username())).trimmed();
    if (!username.isEmpty())
        prefs.Username = username;
    prefs.StoriesDisabled = record->storiesdisabled();
    // Three states are kept apart: ENABLED gives true, DISABLED gives false, and any other value
    // leaves the optional empty.
    if (record->storyviewreceiptsenabled() == pb::ENABLED)
        prefs.StoryViewReceiptsEnabled = true;
    else if (record->storyviewreceiptsenabled() == pb::DISABLED)
        prefs.StoryViewReceiptsEnabled = false;
    prefs.HasViewedOnboardingStory = record->hasviewedonboardingstory();
    prefs.HasSetMyStoriesPrivacy = record->hassetmystoriesprivacy();
    std::optional<AccountStoragePrefs> result = prefs;
    co_return result;
}

// ---- pins and Note to Self ----

bool StorageSyncHandler::SamePin(const pb::AccountRecord_PinnedConversation &pin,
                                 const Core::Models::Conversation &conversation)
{
    // A group is compared by master key alone. Without a key on the local side, or with a pinned
    // key that is not 32 bytes long, there is no match, and the contact fields are not looked at.
    if (conversation.IsGroup) {
        const std::optional<QByteArray> key = groupMasterKey(conversation);
        return key && pin.groupmasterkey().size() == 32 && bytesOf(pin.groupmasterkey()) == *key;
    }
    const QString target = conversation.ServiceId.value_or(conversation.Id);
    if (!pin.has_contact())
        return false;
    const auto &contact = pin.contact();
    const QString serviceId = QString::fromUtf8(bytesOf(contact.serviceid()));
    // A differing text id does not settle the matter; the binary id is tried next.
    if (!serviceId.trimmed().isEmpty() && serviceId.compare(target, Qt::CaseInsensitive) == 0)
        return true;
    QByteArray binary = bytesOf(contact.serviceidbinary());
    // In a 17-byte id the first byte is a kind marker before the UUID, so it is cut off and the
    // remaining 16 bytes are compared.
    if (binary.size() == 17)
        binary = binary.mid(1);
    // Once a 16-byte id is present its result is final, and the phone number below is not
    // consulted. WithoutBraces gives the hyphenated form in which the target is written.
    if (binary.size() == 16)
        return QUuid::fromRfc4122(binary).toString(QUuid::WithoutBraces).compare(target, Qt::CaseInsensitive) == 0;
    const QString e164 = QString::fromUtf8(bytesOf(contact.e164()));
    return !e164.trimmed().isEmpty() && e164.compare(target, Qt::CaseInsensitive) == 0;
}

pb::AccountRecord_PinnedConversation StorageSyncHandler::ToPinned(const Core::Models::Conversation &conversation)
{
    pb::AccountRecord_PinnedConversation pin;
    if (conversation.IsGroup) {
        if (const std::optional<QByteArray> key = groupMasterKey(conversation)) {
            pin.set_groupmasterkey(stdOf(*key));
            return pin;
        }
    }
    const QString id = conversation.ServiceId.value_or(conversation.Id);
    QString uuidText = id;
    // The four characters of the prefix are removed only for the UUID test, so that such an id is
    // not taken for a phone number. The text field below still receives the id with its prefix.
    if (id.size() > 3 && id.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
        uuidText = id.mid(4);
    auto *contact = pin.mutable_contact();
    if (const std::optional<QByteArray> bytes = uuidBytes(uuidText)) {
        contact->set_serviceid(stdOf(id.toUtf8()));
        contact->set_serviceidbinary(stdOf(*bytes));
    } else {
        contact->set_e164(stdOf(id.toUtf8()));
    }
    return pin;
}

bool StorageSyncHandler::ApplyPinned(pb::AccountRecord &record, const Core::Models::Conversation &conversation)
{
    auto *pins = record.mutable_pinnedconversations();
    int found = -1;
    // The search stops at the first match, and its index serves both the removal and the test for
    // an existing pin below.
    for (int i = 0; i < pins->size(); ++i)
        if (SamePin(pins->Get(i), conversation)) {
            found = i;
            break;
        }
    if (!conversation.IsPinned) {
        if (found < 0)
            return false;
        pins->DeleteSubrange(found, 1);
        return true;
    }
    // A conversation that is already pinned keeps its place in the record, even when its PinOrder
    // differs from that place.
    if (found >= 0)
        return false;
    // Room is made before the insertion: a full list of 10 loses its last pin and ends at 10
    // again.
    while (pins->size() >= 10)
        pins->RemoveLast();
    // The upper bound is the size after trimming, so the index always fits. A PinOrder of 25 with
    // 9 pins gives 9, the end of the list, and -1 gives 0.
    const int index = std::clamp(conversation.PinOrder, 0, pins->size());
    *pins->Add() = ToPinned(conversation);
    // Add only appends, so the new pin is swapped forward to its index while the others keep their
    // order. With pins a, b, c and index 1, it starts at 3, changes places with c and then b, and
    // the result is a, new, b, c.
    for (int i = pins->size() - 1; i > index; --i)
        pins->SwapElements(i, i - 1);
    return true;
}

bool StorageSyncHandler::ApplyNoteToSelf(pb::AccountRecord &record, const Core::Models::Conversation &conversation,
                                         const Core::Models::AccountCredentials &account)
{
    // A blank account id is refused first, because it would otherwise equal an empty conversation
    // id below.
    if (account.Aci.trimmed().isEmpty())
        return false;
    // Note to Self is the conversation whose id or service id is the account's own. Any other
    // conversation leaves the record alone.
    const bool own = account.Aci.compare(conversation.Id, Qt::CaseInsensitive) == 0 ||
                     (conversation.ServiceId && account.Aci.compare(*conversation.ServiceId, Qt::CaseInsensitive) == 0);
    if (!own)
        return false;
    // The two flags are compared one by one, and true is returned if either had to be set.
    bool changed = false;
    if (record.notetoselfarchived() != conversation.IsArchived) {
        record.set_notetoselfarchived(conversation.IsArchived);
        changed = true;
    }
    if (record.notetoselfmarkedunread() != conversation.IsMarkedUnread) {
        record.set_notetoselfmarkedunread(conversation.IsMarkedUnread);
        changed = true;
    }
    return changed;
}

QCoro::Task<std::optional<Core::Models::Conversation>>
StorageSyncHandler::ApplyAccountNoteToSelfAsync(std::shared_ptr<const pb::AccountRecord> record, std::stop_token ct)
{
    std::optional<Core::Models::Conversation> none;
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || account->Aci.trimmed().isEmpty())
        co_return none;
    const QString aci = account->Aci;
    auto getting = _messages->GetConversationAsync(aci, ct);
    const std::optional<Core::Models::Conversation> before = co_await std::move(getting);
    // Without a local conversation nothing is created; the flags are simply not applied.
    if (!before)
        co_return none;
    const bool archived = record->notetoselfarchived();
    const bool markedUnread = record->notetoselfmarkedunread();
    auto archiving = _messages->SetConversationArchivedAsync(aci, archived, ct);
    co_await std::move(archiving);
    auto marking = _messages->SetConversationMarkedUnreadAsync(aci, markedUnread, ct);
    co_await std::move(marking);
    // The mark alone would leave a count of 0, so the count is raised to 1. A conversation that
    // already has 4 unread messages keeps the 4.
    if (markedUnread && before->UnreadCount == 0) {
        const qint32 one = 1;
        auto counting = _messages->SetConversationUnreadAsync(aci, one, ct);
        co_await std::move(counting);
    }
    auto again = _messages->GetConversationAsync(aci, ct);
    std::optional<Core::Models::Conversation> after = co_await std::move(again);
    // If the conversation can no longer be read, the state from before the changes is returned, so
    // the caller still learns which one was meant.
    if (!after)
        after = before;
    co_return after;
}

QCoro::Task<std::optional<Core::Models::Conversation>>
StorageSyncHandler::ApplyAccountPinsAsync(std::shared_ptr<const pb::AccountRecord> record, std::stop_token ct)
{
    const qint32 limit = 2000;
    auto listing = _messages->ListConversationsAsync(limit, ct);
    const QList<Core::Models::Conversation> local = co_await std::move(listing);
    auto containsId = [](const QStringList &ids, const QString &id) { return ids.contains(id, Qt::CaseInsensitive); };
    QStringList wanted;
    // The outer loop runs over the record's pins, so wanted takes their order. A pin that matches
    // none of the conversations listed is left out.
    for (const auto &pin : record->pinnedconversations())
        for (const Core::Models::Conversation &conversation : local)
            if (SamePin(pin, conversation)) {
                // Two pins can match the same conversation, for instance one by service id and one
                // by phone number. Only the first gives it a place.
                if (!containsId(wanted, conversation.Id))
                    wanted.append(conversation.Id);
                break;
            }
    QList<Core::Models::Conversation> pinned;
    for (const Core::Models::Conversation &conversation : local)
        if (conversation.IsPinned)
            pinned.append(conversation);
    // The local list is put in pin order so that it can be compared with wanted place by place.
    // Equal PinOrder values keep the order of the listing.
    std::stable_sort(pinned.begin(), pinned.end(),
                     [](const auto &left, const auto &right) { return left.PinOrder < right.PinOrder; });
    QStringList current;
    for (const Core::Models::Conversation &conversation : pinned)
        current.append(conversation.Id);
    std::optional<Core::Models::Conversation> last;
    // Order matters as well as content: wanted a, b against current b, a has the same size but
    // differs at index 0, so the pins are replaced. Testing same first in the loop keeps the index
    // inside current when the sizes differ.
    bool same = current.size() == wanted.size();
    for (qsizetype i = 0; same && i < wanted.size(); ++i)
        same = current[i].compare(wanted[i], Qt::CaseInsensitive) == 0;
    if (same)
        co_return last;
    auto replacing = _messages->ReplacePinnedConversationsAsync(wanted, ct);
    co_await std::move(replacing);
    QStringList seen;
    // Both lists are walked so that conversations just unpinned are read again too. With wanted a,
    // b and current b, c the visits are a, b, c, and the result is c, or the last one that could
    // be read. An empty result means that no pin changed or none could be read.
    for (const QString &id : wanted + current) {
        if (containsId(seen, id))
            continue;
        seen.append(id);
        auto getting = _messages->GetConversationAsync(id, ct);
        std::optional<Core::Models::Conversation> found = co_await std::move(getting);
        if (found)
            last = std::move(found);
    }
    Log(QStringLiteral("pins inbound wanted=%1 changed=true").arg(wanted.size()));
    co_return last;
}

} // namespace Quelvan::Client::Handlers
