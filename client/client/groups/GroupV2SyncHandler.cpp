/*
 * Brings stored groups up to date from the storage service. RefreshAsync finds the conversation
 * and its master key, derives the group parameters and presents a credential as the auth header.
 * With a revision in the store it first replays the change log, and it fetches the whole group
 * when that does not settle the matter. Both ways end in ApplySnapshotAsync, which decrypts the
 * group, writes it to the store and emits ConversationUpdated. Fetch times are shared between
 * calls and hold back unforced refreshes. Credential and fetch failures are logged rather than
 * thrown, while cancellation is passed on.
 */
#include "client/client/groups/GroupV2SyncHandler.h"

#include "client/client/groups/GroupChangeLogFormatter.h"
#include "client/client/profiles/ProfileSyncHandler.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "Groups.pb.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUuid>

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using Core::Models::GroupChangeLogEntry;
using Core::Models::SidecarEvent;
using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;
using LibRovozi::Native::LibRovoziNative;
using LibRovozi::Native::ProfileKeyNative;
using Storage::ContactRecord;

namespace {

// Runs inside the constructor's initialiser list, so a null client or a blank directory fails the
// construction before any member uses them.
QString dataDirectoryOf(const std::shared_ptr<Net::Http::RovoziRestClient> &rest)
{
    if (!rest)
        throw Corvanti::ArgumentException(QStringLiteral("rest"));
    const QString directory = rest->Options().DataDirectory;
    if (directory.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("DataDirectory is required"));
    return directory;
}

// The program's own exceptions carry a QString, which is taken as it is; going through what()
// would force the text through the local 8-bit encoding.
QString messageOf(const std::exception &e)
{
    if (const auto *ours = dynamic_cast<const Corvanti::Exception *>(&e))
        return ours->message();
    return QString::fromLocal8Bit(e.what());
}

bool isPni(const QString &serviceId)
{
    return serviceId.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive);
}

// Gives back a blob of whatever kind was sent. The callers have to check content_case before they
// read a field, since a field that is not set reads as its default.
std::optional<rovoziservice::GroupAttributeBlob> blobOf(QByteArrayView secretParams, const std::string &ciphertext)
{
    if (ciphertext.empty())
        return std::nullopt;
    const std::optional<QByteArray> plain =
        GroupV2Native::TryDecryptBlob(secretParams, QByteArrayView(ciphertext.data(), qsizetype(ciphertext.size())));
    if (!plain || plain->isEmpty())
        return std::nullopt;
    rovoziservice::GroupAttributeBlob blob;
    if (!blob.ParseFromArray(plain->constData(), int(plain->size())))
        return std::nullopt;
    return blob;
}

// Fits ProfileSyncHandler to the narrow interface through which this handler asks for profile
// refreshes, and shares ownership of it.
class ProfileHandlerRefresh final : public IContactProfileRefresh {
public:
    explicit ProfileHandlerRefresh(std::shared_ptr<Handlers::ProfileSyncHandler> profiles)
        : _profiles(std::move(profiles))
    {}
    QCoro::Task<void> RefreshAsync(QString serviceId, QByteArray profileKey, bool force, bool updateConversation,
                                   std::stop_token ct) override
    {
        // The order of the arguments differs: the handler takes the stop token before force, the
        // interface takes it last.
        return _profiles->RefreshAsync(std::move(serviceId), std::move(profileKey), std::move(ct), force,
                                       updateConversation);
    }

private:
    std::shared_ptr<Handlers::ProfileSyncHandler> _profiles;
};

} // namespace

// No handler gives a null interface, which UpsertMemberAsync takes to mean that member profiles
// are not refreshed.
std::shared_ptr<IContactProfileRefresh> ContactProfileRefreshOf(std::shared_ptr<Handlers::ProfileSyncHandler> profiles)
{
    if (!profiles)
        return nullptr;
    return std::make_shared<ProfileHandlerRefresh>(std::move(profiles));
}

// Members are initialised in the order of their declaration, not of this list. _rest has to be
// declared before _dataDirectory, and that before _log, because each is built from the one before.
GroupV2SyncHandler::GroupV2SyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                       std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                                       std::shared_ptr<IContactProfileRefresh> profiles, Clock clock)
    : _rest(std::move(rest)),
      _messages(std::move(messages)),
      _state(state),
      _profiles(std::move(profiles)),
      _clock(std::move(clock)),
      _dataDirectory(dataDirectoryOf(_rest)),
      _log(_dataDirectory)
{}

bool GroupV2SyncHandler::staging() const
{
    return _rest->Options().Profile == Core::RovoziServerProfile::Staging;
}

// A clock passed to the constructor replaces the system time, which lets the throttle in
// RefreshAsync run on a controlled time.
QDateTime GroupV2SyncHandler::now() const
{
    return _clock ? _clock() : QDateTime::currentDateTimeUtc();
}

void GroupV2SyncHandler::Log(const QString &line) const
{
    _log.Append(line);
}

// Tests the same conditions as GroupV2Preflight::RequireService, but answers false where that one
// throws, so that background refreshes can leave quietly.
bool GroupV2SyncHandler::CanRefresh() const
{
    const Core::RovoziServerOptions &options = _rest->Options();
    return options.IsOfficialLike() && options.StorageUrl && !options.StorageUrl->trimmed().isEmpty() &&
           LibRovoziNative::IsAvailable();
}

// The service id is tried first, then the conversation id, which may itself hold a master key.
// masterKey is meaningful only when the result is true.
bool GroupV2SyncHandler::TryMasterKey(const Conversation &conversation, QByteArray &masterKey)
{
    if (conversation.ServiceId && GroupV2Native::TryParseMasterKey(*conversation.ServiceId, masterKey))
        return true;
    return GroupV2Native::TryParseMasterKey(conversation.Id, masterKey);
}

// ---- refresh ----

QCoro::Task<void> GroupV2SyncHandler::RefreshAllAsync(std::stop_token ct)
{
    // Refreshes the groups one after another. The calls are unforced, so groups fetched within the
    // throttle time are passed over.
    if (!CanRefresh())
        co_return;
    auto listing = _messages->ListConversationsAsync(MaxRefreshAll, ct);
    const QList<Conversation> conversations = co_await std::move(listing);
    for (const Conversation &conversation : conversations) {
        // A row counts as a group by its flag or by the form of its id, so one stored without the
        // flag is still refreshed.
        if (!conversation.IsGroup && !GroupV2Native::IsGroupConversationId(conversation.Id))
            continue;
        QByteArray key;
        if (!TryMasterKey(conversation, key))
            continue;
        std::optional<QString> failure;
        try {
            auto refreshing = RefreshAsync(conversation.Id, false, ct);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &e) {
            // Kept instead of thrown, so that one failing group does not stop the ones after it.
            failure = messageOf(e);
        }
        if (failure)
            Log(QStringLiteral("refresh-all fail ") + conversation.Id + QStringLiteral(": ") + *failure);
    }
}

QCoro::Task<void> GroupV2SyncHandler::RefreshAsync(QString conversationId, std::stop_token ct)
{
    return RefreshAsync(std::move(conversationId), false, std::move(ct));
}

// Returns without an exception when there is nothing to do or a step gives no result, leaving a
// log line for most of these cases. Storage errors outside the guarded steps still reach the
// caller, as does cancellation.
QCoro::Task<void> GroupV2SyncHandler::RefreshAsync(QString conversationId, bool force, std::stop_token ct)
{
    const QString id = conversationId;
    if (!CanRefresh() || id.trimmed().isEmpty())
        co_return;
    const QDateTime started = now();
    if (!force) {
        // Times are kept under the id as it was passed. If the throttle were 60 seconds, a call 40
        // seconds after the last one would return here and one after 60 seconds would go on. A
        // forced call skips the test but still records its time.
        const auto last = _lastFetch.constFind(id);
        if (last != _lastFetch.constEnd() &&
            last->msecsTo(started) < std::chrono::duration_cast<std::chrono::milliseconds>(GroupThrottle).count())
            co_return;
    }
    // Stored before any network work: a failed refresh also holds the next unforced one back.
    _lastFetch.insert(id, started);

    auto loading = _messages->GetConversationAsync(id, ct);
    std::optional<Conversation> stored = co_await std::move(loading);
    QByteArray masterKey;
    Conversation conversation;
    if (stored) {
        conversation = *stored;
        // Without a master key neither the parameters nor the auth header can be made, so a stored
        // conversation that has none is left as it is.
        if (!TryMasterKey(conversation, masterKey))
            co_return;
    } else {
        // A group known only by its master key (a first message, a storage record): made here.
        if (!GroupV2Native::TryParseMasterKey(id, masterKey))
            co_return;
        // The id passed in is a form of the master key here, so the row gets the id derived from
        // the key instead.
        conversation.Id = GroupV2Native::FromMasterKey(masterKey);
        conversation.ServiceId = GroupV2Native::MasterKeyServiceId(masterKey);
        conversation.IsGroup = true;
        // The group may already be stored under its derived id. Using that row keeps its title and
        // other fields and avoids starting from an empty conversation.
        if (conversation.Id != id) {
            auto again = _messages->GetConversationAsync(conversation.Id, ct);
            const std::optional<Conversation> byGroupId = co_await std::move(again);
            if (byGroupId)
                conversation = *byGroupId;
        }
    }

    // Both ids are needed to get the credential, and the ACI also tells the account's own entry
    // from the other members.
    const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || account->Aci.trimmed().isEmpty() || account->Pni.trimmed().isEmpty()) {
        Log(QStringLiteral("skip ") + id + QStringLiteral(": missing ACI/PNI"));
        co_return;
    }
    // Lengths are checked as in GroupV2Preflight::DeriveParams, but a failure is logged and ends
    // the refresh instead of throwing.
    const std::optional<QByteArray> secret = GroupV2Native::TryGetSecretParams(masterKey);
    const std::optional<QByteArray> publicParams = GroupV2Native::TryGetPublicParams(masterKey);
    if (!secret || secret->size() != GroupV2Native::SecretParamsLength || !publicParams ||
        publicParams->size() != GroupV2Native::PublicParamsLength) {
        Log(QStringLiteral("skip ") + id + QStringLiteral(": group params unavailable"));
        co_return;
    }

    std::optional<QByteArray> credential;
    std::optional<QString> credentialFailure;
    try {
        auto getting = GetReceivedCredentialAsync(account->Aci, account->Pni, ct);
        credential = co_await std::move(getting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        credentialFailure = messageOf(e);
    }
    if (credentialFailure) {
        Log(QStringLiteral("auth-cred fail ") + id + QStringLiteral(": ") + *credentialFailure);
        co_return;
    }
    if (!credential || credential->isEmpty()) {
        Log(QStringLiteral("skip ") + id + QStringLiteral(": no group auth credential"));
        co_return;
    }
    const std::optional<QByteArray> presentation =
        GroupV2AuthNative::TryCreatePresentation(staging(), *secret, *credential);
    if (!presentation || presentation->isEmpty()) {
        Log(QStringLiteral("skip ") + id + QStringLiteral(": presentation failed"));
        co_return;
    }
    const QString auth = GroupV2AuthNative::FormatStorageBasicAuth(*publicParams, *presentation);

    auto readingRevision = _messages->GetGroupRevisionAsync(conversation.Id, ct);
    const quint32 revision = co_await std::move(readingRevision);
    // Revision 0 means that there is no earlier state for the log to continue from, so the whole
    // group is fetched straight away.
    if (revision != 0) {
        bool done = false;
        std::optional<QString> logsFailure;
        try {
            // Asks for the first revision that is not stored yet: with 5 in the store, the log is
            // read from 6 on.
            auto replaying = TryApplyLogsAsync(conversation, account->Aci, *secret, auth, revision + 1, ct);
            done = co_await std::move(replaying);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &e) {
            logsFailure = messageOf(e);
        }
        // A failed replay is not the end: done is still false, so the full fetch below takes over.
        if (logsFailure)
            Log(QStringLiteral("logs fail ") + id + QStringLiteral(": ") + *logsFailure);
        if (done)
            co_return;
    }

    QByteArray reply;
    std::optional<QString> fetchFailure;
    bool terminated = false;
    try {
        auto fetching = _rest->GetGroupV2BytesAsync(auth, ct);
        reply = co_await std::move(fetching);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const Net::Http::RovoziApiException &e) {
        // Status 423 is read as a group that has been ended. It is noted in a flag, because the
        // store call needs co_await, which a catch handler cannot contain.
        terminated = e.StatusCode() == 423;
        fetchFailure = messageOf(e);
    } catch (const std::exception &e) {
        fetchFailure = messageOf(e);
    }
    if (terminated) {
        // Only the terminated mark is written; members, title and the rest stay as they were
        // stored.
        auto marking = _messages->SetGroupTerminatedAsync(conversation.Id, true, ct);
        co_await std::move(marking);
        Log(QStringLiteral("terminated ") + id);
        co_return;
    }
    if (fetchFailure) {
        Log(QStringLiteral("GET /v2/groups fail ") + id + QStringLiteral(": ") + *fetchFailure);
        co_return;
    }
    std::optional<QByteArray> endorsements;
    const std::optional<rovoziservice::Group> group = TryParseGroup(reply, endorsements);
    if (!group) {
        Log(QStringLiteral("parse fail ") + id + QStringLiteral(" bytes=") + QString::number(reply.size()));
        co_return;
    }
    auto applying = ApplySnapshotAsync(conversation, account->Aci, *secret, *group, endorsements, ct);
    co_await std::move(applying);
}

// Accepts the group inside a GroupResponse or on its own. endorsements is cleared first, so a
// value from an earlier call cannot be taken for one from this reply.
std::optional<rovoziservice::Group> GroupV2SyncHandler::TryParseGroup(const QByteArray &reply,
                                                                      std::optional<QByteArray> &endorsements)
{
    endorsements.reset();
    rovoziservice::GroupResponse response;
    // A successful parse is not enough, since protobuf also accepts bytes whose fields it does not
    // know. Only has_group shows that the reply really was the wrapper.
    if (response.ParseFromArray(reply.constData(), int(reply.size())) && response.has_group()) {
        if (!response.group_send_endorsements_response().empty())
            endorsements = QByteArray::fromStdString(response.group_send_endorsements_response());
        return response.group();
    }
    // A bare Group has no place for endorsements, so they stay none on this way.
    rovoziservice::Group group;
    if (group.ParseFromArray(reply.constData(), int(reply.size())))
        return group;
    return std::nullopt;
}

// Reads the change log page by page, stores a summary of the changes and applies the newest full
// state found in it. True tells RefreshAsync that the group is up to date; false sends it on to
// the full fetch.
QCoro::Task<bool> GroupV2SyncHandler::TryApplyLogsAsync(Conversation conversation, QString ownAci,
                                                        QByteArray secretParams, QString auth, quint32 fromRevision,
                                                        std::stop_token ct)
{
    QList<GroupChangeLogEntry> entries;
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);

    quint32 wanted = fromRevision;
    qint32 pages = 0;
    std::optional<rovoziservice::Group> latest;
    std::optional<QByteArray> endorsements;
    bool lastPageEmpty = true;
    for (;;) {
        auto fetching = _rest->GetGroupV2LogsAsync(auth, wanted, ct);
        const Net::Http::RovoziRestClient::GroupLogsPage page = co_await std::move(fetching);
        rovoziservice::GroupChanges changes;
        // RefreshAsync catches this and falls back to the full group. Entries collected from
        // earlier pages are dropped with it, as they are stored only after the loop.
        if (!changes.ParseFromArray(page.Body.constData(), int(page.Body.size())))
            throw Corvanti::FormatException(QStringLiteral("GroupChanges parse failed"));
        lastPageEmpty = changes.groupchanges_size() == 0;
        for (const rovoziservice::GroupChanges_GroupChangeState &state : changes.groupchanges()) {
            // A state may come without a change, or with a change that has no actions; neither
            // gives a log entry.
            if (state.has_groupchange() && !state.groupchange().actions().empty())
                entries.append(GroupChangeLogEntry{
                    TryReadRevision(state.groupchange()),
                    GroupChangeLogFormatter::Summarize(secretParams, state.groupchange(), contacts, ownAci)});
            // Each later state replaces the one before, so after the loop this is the last one
            // received.
            if (state.has_groupstate())
                latest = state.groupstate();
        }
        // Kept from the latest page that has any; a later page without them does not erase them.
        if (!changes.group_send_endorsements_response().empty())
            endorsements = QByteArray::fromStdString(changes.group_send_endorsements_response());
        ++pages;
        quint32 next = 0;
        // A further page is read only for a partial answer whose range can be parsed. next >
        // wanted makes sure that each round moves forward, so a repeated range cannot loop, and
        // MaxLogPages bounds the rounds even if the range keeps growing.
        if (page.StatusCode == 206 && page.ContentRange && TryNextLogVersion(*page.ContentRange, next) &&
            next > wanted && pages < MaxLogPages) {
            wanted = next;
            continue;
        }
        break;
    }
    // Written ahead of the snapshot and also when no full state was found, so the summaries are
    // kept even if the full fetch has to follow.
    if (!entries.isEmpty()) {
        auto appending = _messages->AppendGroupChangeLogAsync(conversation.Id, entries, ct);
        co_await std::move(appending);
    }
    if (latest) {
        const quint32 version = latest->version();
        auto applying = ApplySnapshotAsync(conversation, ownAci, secretParams, *latest, endorsements, ct);
        co_await std::move(applying);
        Log(QStringLiteral("logs applied ") + conversation.Id + QStringLiteral(" entries=") +
            QString::number(entries.size()) + QStringLiteral(" version=") + QString::number(version));
        co_return true;
    }
    // Reached when no page carried a full state. An empty last page means there is nothing newer,
    // so the refresh is done; changes without a state cannot be applied here, and false asks for
    // the whole group.
    co_return lastPageEmpty;
}

// The actions are a serialised message inside the change and need a parse of their own. Revision 0
// stands for a change that has none or cannot be read.
quint32 GroupV2SyncHandler::TryReadRevision(const rovoziservice::GroupChange &change)
{
    if (change.actions().empty())
        return 0;
    rovoziservice::GroupChange_Actions actions;
    if (!actions.ParseFromString(change.actions()))
        return 0;
    return actions.version();
}

// Takes the number between the first dash and the first slash and adds one. For "versions 5-12/40"
// the part between them is "12", so next becomes 13. On false, next is 0.
bool GroupV2SyncHandler::TryNextLogVersion(const QString &contentRange, quint32 &next)
{
    next = 0;
    if (contentRange.trimmed().isEmpty())
        return false;
    const qsizetype dash = contentRange.indexOf(QLatin1Char('-'));
    const qsizetype slash = contentRange.indexOf(QLatin1Char('/'));
    // Both marks must be there in this order; otherwise the length passed to mid below would be
    // negative or the wrong part would be read.
    if (dash < 0 || slash < 0 || dash >= slash)
        return false;
    bool ok = false;
    const qint32 last = contentRange.mid(dash + 1, slash - dash - 1).trimmed().toInt(&ok);
    // The largest qint32 is refused so that next, one above last, still fits the signed range.
    if (!ok || last < 0 || last == std::numeric_limits<qint32>::max())
        return false;
    next = quint32(last) + 1;
    return true;
}

// Writes the parts of the snapshot by conversation id first, then updates the conversation row
// itself and announces it last. The writes are separate calls, so an exception or a cancellation
// in between leaves the earlier ones in place.
QCoro::Task<void> GroupV2SyncHandler::ApplySnapshotAsync(Conversation conversation, QString ownAci,
                                                         QByteArray secretParams, rovoziservice::Group group,
                                                         std::optional<QByteArray> endorsements, std::stop_token ct)
{
    const QString id = conversation.Id;
    const std::optional<QString> title = DecryptTitle(secretParams, group.title());
    // None covers both a group without an avatar and a failed download; in either case the stored
    // path is kept further down.
    auto persisting = TryPersistAvatarAsync(id, secretParams, QString::fromStdString(group.avatarurl()), ct);
    const std::optional<QString> avatarPath = co_await std::move(persisting);
    const std::optional<qint32> timer = DecryptExpireTimer(secretParams, group.disappearingmessagestimer());

    auto listing = _messages->ListContactsAsync(ct);
    // Listed once for the whole loop. UpsertMemberAsync takes the earlier values of a contact from
    // this list, not from the store.
    const QList<ContactRecord> contacts = co_await std::move(listing);
    QList<Storage::GroupMemberRow> rows;
    for (const rovoziservice::Member &member : group.members()) {
        auto upserting = UpsertMemberAsync(secretParams, member, ownAci, contacts, ct);
        const std::optional<QString> serviceId = co_await std::move(upserting);
        // Members whose id cannot be decrypted, and those known by a PNI, get no row. The stored
        // list can therefore be shorter than the member count logged at the end.
        if (!serviceId || serviceId->trimmed().isEmpty())
            continue;
        rows.append(Storage::GroupMemberRow{*serviceId, member.role() == rovoziservice::Member_Role_ADMINISTRATOR,
                                            DecryptUtf8(secretParams, member.label_emoji()),
                                            DecryptUtf8(secretParams, member.label_string())});
    }
    // The rows replace the earlier list as a whole, so someone who left the group drops out by
    // being absent here. The group's version is handed over in the same call.
    auto replacing = _messages->ReplaceGroupMembersAsync(id, rows, group.version(), ct);
    co_await std::move(replacing);
    // Passed on even when it is none, unlike the title, which is left as stored when it cannot be
    // read.
    auto describing =
        _messages->SetGroupDescriptionAsync(id, DecryptDescription(secretParams, group.description()), ct);
    co_await std::move(describing);
    // A snapshot without access control leaves the stored access values alone.
    if (group.has_accesscontrol()) {
        auto access = _messages->SetGroupAccessControlAsync(id, qint32(group.accesscontrol().attributes()),
                                                            qint32(group.accesscontrol().members()), ct);
        co_await std::move(access);
    }
    std::optional<QByteArray> password;
    if (!group.invitelinkpassword().empty())
        password = QByteArray::fromStdString(group.invitelinkpassword());
    // Without access control there is no rule that lets anyone in by link, so the state is stored
    // as UNSATISFIABLE, the value under which nobody qualifies.
    const qint32 joinAccess = group.has_accesscontrol()
                                  ? qint32(group.accesscontrol().addfrominvitelink())
                                  : qint32(rovoziservice::AccessControl_AccessRequired_UNSATISFIABLE);
    auto linking = _messages->SetGroupInviteLinkStateAsync(id, password, joinAccess, ct);
    co_await std::move(linking);
    auto endorsing = TrySaveGroupSendEndorsementsAsync(id, ownAci, secretParams, group, endorsements, ct);
    co_await std::move(endorsing);
    auto terminating = _messages->SetGroupTerminatedAsync(id, group.terminated(), ct);
    co_await std::move(terminating);

    // The conversation passed in was read before several awaits and writes. Starting from the
    // present row keeps the upsert below from putting old values back. A group that is not stored
    // yet uses the copy passed in.
    auto rereading = _messages->GetConversationAsync(id, ct);
    const std::optional<Conversation> reread = co_await std::move(rereading);
    Conversation updated = reread.value_or(conversation);
    if (title && !title->trimmed().isEmpty())
        updated.Title = *title;
    if (avatarPath)
        updated.AvatarPath = avatarPath;
    updated.IsGroup = true;
    // The service id can be the only place that holds the master key; without it the next refresh
    // might find no key.
    if (!updated.ServiceId)
        updated.ServiceId = conversation.ServiceId;
    auto upserting = _messages->UpsertConversationAsync(updated, ct);
    co_await std::move(upserting);
    // None means that the timer was absent or unreadable and leaves the stored one alone. A timer
    // of 0 is a value and is written.
    if (timer) {
        auto timing = _messages->SetConversationExpireTimerAsync(id, *timer, ct);
        co_await std::move(timing);
    }
    // Read once more after the timer, so that the event carries the row as it now stands in the
    // store.
    auto finalReading = _messages->GetConversationAsync(id, ct);
    const std::optional<Conversation> final = co_await std::move(finalReading);
    const Conversation announced = final.value_or(updated);
    auto emitting = _state.EmitAsync(SidecarEvent(SidecarEvent::ConversationUpdated{announced}), ct);
    co_await std::move(emitting);
    Log(QStringLiteral("updated ") + id + QStringLiteral(" title=") + title.value_or(updated.Title) +
        QStringLiteral(" members=") + QString::number(group.members_size()));
}

// Gives back the member's service id, or none for a member that should get no row. On the way it
// merges the member into the contacts and may refresh the profile.
QCoro::Task<std::optional<QString>> GroupV2SyncHandler::UpsertMemberAsync(QByteArray secretParams,
                                                                          rovoziservice::Member member, QString ownAci,
                                                                          QList<ContactRecord> contacts,
                                                                          std::stop_token ct)
{
    const QByteArray userId = QByteArray::fromStdString(member.user_id());
    if (userId.size() != GroupV2Native::MemberCiphertextLength)
        co_return std::nullopt;
    const std::optional<QString> decrypted = GroupV2Native::TryDecryptServiceId(secretParams, userId);
    // An entry under a PNI is left out, so the rows hold members known by their ACI.
    if (!decrypted || decrypted->trimmed().isEmpty() || isPni(*decrypted))
        co_return std::nullopt;
    const QString serviceId = *decrypted;
    // The account itself gets a member row but no contact record and no profile refresh.
    if (serviceId.compare(ownAci, Qt::CaseInsensitive) == 0)
        co_return serviceId;

    std::optional<QByteArray> key;
    const QByteArray profileCipher = QByteArray::fromStdString(member.profilekey());
    QByteArray fixedId;
    // Decrypting the profile key takes the member's id in fixed binary form as well. If the
    // ciphertext has another length or the id cannot be encoded, key stays none and the stored one
    // is used below.
    if (profileCipher.size() == GroupV2Native::MemberCiphertextLength &&
        GroupV2Native::TryEncodeServiceId(serviceId, fixedId))
        key = GroupV2Native::TryDecryptProfileKey(secretParams, profileCipher, fixedId);
    // Points into contacts, which was passed by value and lives as long as the coroutine, so the
    // pointer stays valid.
    const ContactRecord *existing = nullptr;
    for (const ContactRecord &contact : contacts)
        if (contact.ServiceId.compare(serviceId, Qt::CaseInsensitive) == 0) {
            existing = &contact;
            break;
        }
    // The record is written as a whole, so what the group does not tell is carried over from the
    // existing contact. A key from the group wins over the stored one, and a contact without a
    // name gets the service id in its place.
    ContactRecord record;
    record.ServiceId = serviceId;
    record.Number = existing ? existing->Number : std::nullopt;
    record.ProfileName = existing && existing->ProfileName ? existing->ProfileName : std::optional<QString>(serviceId);
    record.ProfileKey = key ? key : (existing ? existing->ProfileKey : std::nullopt);
    record.About = existing ? existing->About : std::nullopt;
    record.AvatarPath = existing ? existing->AvatarPath : std::nullopt;
    auto upserting = _messages->UpsertContactAsync(record, ct);
    co_await std::move(upserting);

    const std::shared_ptr<IContactProfileRefresh> profiles = _profiles;
    // A profile refresh needs a key of the right length, whether it came from the group or from
    // the stored contact.
    if (profiles && record.ProfileKey && record.ProfileKey->size() == GroupV2Native::ProfileKeyLength) {
        try {
            auto refreshing = profiles->RefreshAsync(serviceId, *record.ProfileKey, false, true, ct);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            // Cancellation ends the whole refresh, while other profile errors are swallowed below
            // so that one member cannot stop the group's update.
            throw;
        } catch (const std::exception &) {
            // The member stays with what is known; the next refresh tries again.
        }
    }
    co_return serviceId;
}

// None stands for a missing, unreadable, blank or wrongly typed title alike. ApplySnapshotAsync
// then keeps the title it has.
std::optional<QString> GroupV2SyncHandler::DecryptTitle(QByteArrayView secretParams, const std::string &ciphertext)
{
    const std::optional<rovoziservice::GroupAttributeBlob> blob = blobOf(secretParams, ciphertext);
    if (!blob || blob->content_case() != rovoziservice::GroupAttributeBlob::kTitle)
        return std::nullopt;
    const QString text = QString::fromStdString(blob->title()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> GroupV2SyncHandler::DecryptDescription(QByteArrayView secretParams,
                                                              const std::string &ciphertext)
{
    const std::optional<rovoziservice::GroupAttributeBlob> blob = blobOf(secretParams, ciphertext);
    if (!blob || blob->content_case() != rovoziservice::GroupAttributeBlob::kDescriptionText)
        return std::nullopt;
    const QString text = QString::fromStdString(blob->descriptiontext()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// For member labels, whose plain bytes are the UTF-8 text itself. They are not wrapped in a
// GroupAttributeBlob as titles and descriptions are, so blobOf would not fit.
std::optional<QString> GroupV2SyncHandler::DecryptUtf8(QByteArrayView secretParams, const std::string &ciphertext)
{
    if (ciphertext.empty())
        return std::nullopt;
    const std::optional<QByteArray> plain =
        GroupV2Native::TryDecryptBlob(secretParams, QByteArrayView(ciphertext.data(), qsizetype(ciphertext.size())));
    if (!plain || plain->isEmpty())
        return std::nullopt;
    const QString text = QString::fromUtf8(*plain).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<qint32> GroupV2SyncHandler::DecryptExpireTimer(QByteArrayView secretParams, const std::string &ciphertext)
{
    const std::optional<rovoziservice::GroupAttributeBlob> blob = blobOf(secretParams, ciphertext);
    if (!blob || blob->content_case() != rovoziservice::GroupAttributeBlob::kDisappearingMessagesDuration)
        return std::nullopt;
    // The blob counts in unsigned 32 bits and the store takes signed ones. A duration of
    // 3000000000 is held at 2147483647 instead of turning negative.
    return qint32(std::min<quint32>(blob->disappearingmessagesduration(), std::numeric_limits<qint32>::max()));
}

// Downloads and decrypts the avatar and gives back the path of the written file. Failures other
// than cancellation are logged and give none, so a broken avatar does not hold up the rest of the
// snapshot.
QCoro::Task<std::optional<QString>> GroupV2SyncHandler::TryPersistAvatarAsync(QString conversationId,
                                                                              QByteArray secretParams,
                                                                              QString avatarUrl, std::stop_token ct)
{
    if (avatarUrl.trimmed().isEmpty())
        co_return std::nullopt;
    QString path = avatarUrl;
    const QUrl url(avatarUrl);
    // An absolute URL is cut down to its path without leading slashes, so "/groups/a/b" becomes
    // "groups/a/b". Anything else is used as it came.
    if (url.isValid() && !url.isRelative() && !url.scheme().isEmpty()) {
        path = url.path();
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
    }
    std::optional<QString> written;
    std::optional<QString> failure;
    try {
        auto downloading = _rest->DownloadCdnPathAsync(path, 0, ct);
        const QByteArray encrypted = co_await std::move(downloading);
        const std::optional<QByteArray> plain = GroupV2Native::TryDecryptBlob(secretParams, encrypted);
        if (plain && !plain->isEmpty()) {
            // The decrypted bytes are either a blob with an avatar in it or the image itself.
            // Unless they parse as the former, they are kept as they are.
            QByteArray image = *plain;
            rovoziservice::GroupAttributeBlob blob;
            if (blob.ParseFromArray(plain->constData(), int(plain->size())) &&
                blob.content_case() == rovoziservice::GroupAttributeBlob::kAvatar)
                image = QByteArray::fromStdString(blob.avatar());
            if (!image.isEmpty()) {
                const QDir avatars(QDir(_dataDirectory).filePath(QStringLiteral("avatars")));
                // Made before the file is opened, since QFile does not create missing folders.
                if (!Corvanti::Platform::PrivateFiles::EnsureFolder(avatars.path()))
                    throw Corvanti::StorageException(QStringLiteral("cannot create ") + avatars.path());
                // The name depends on the conversation alone, so a new avatar overwrites the one
                // before it instead of adding a file.
                const QString file = avatars.filePath(SanitizeFileName(conversationId) + QStringLiteral(".jpg"));
                QFile out(file);
                // The permissions apply when the file is created and leave it to its owner. A
                // short write counts as a failure just like a failed open.
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || out.write(image) != image.size())
                    throw Corvanti::StorageException(QStringLiteral("cannot write ") +
                                                     SanitizeFileName(conversationId) + QStringLiteral(".jpg"));
                // Set only after the write has gone through, so a failure leaves it none and the
                // caller does not store a path to an incomplete file.
                written = file;
            }
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        failure = messageOf(e);
    }
    if (failure)
        Log(QStringLiteral("avatar fail ") + conversationId + QStringLiteral(": ") + *failure);
    co_return written;
}

// Makes a file name that holds no path separators and shows no master key.
QString GroupV2SyncHandler::SanitizeFileName(const QString &text)
{
    QByteArray key;
    // An id that holds a master key must not end up in the file system in the clear, so the masked
    // form is used. The colon is dropped because Windows does not allow it in file names.
    if (GroupV2Native::TryParseMasterKey(text, key)) {
        QString masked = MaskMasterKeys(GroupV2Native::MasterKeyServiceId(key));
        return masked.remove(QLatin1Char(':'));
    }
    QString out;
    // Other characters are left out, not replaced: "a/b c-1" becomes "abc-1".
    for (const QChar c : text)
        if (c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out.append(c);
    // If nothing is left, a random name is used, which differs from call to call.
    if (out.isEmpty())
        out = QUuid::createUuid().toString(QUuid::Id128);
    return out;
}

} // namespace Quelvan::Client::Groups
