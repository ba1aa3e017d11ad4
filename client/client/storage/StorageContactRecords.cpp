// The full read of the storage service into the message store, and the push of one conversation's
// attributes into its contact or group record and the account record.

#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/client/storage/GroupLogId.h"
#include "client/client/storage/StorageSession.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/SidecarEvent.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/storage/IMessageStore.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <limits>

namespace Quelvan::Client::Handlers {

using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using LibRovozi::Native::GroupV2Native;
using Protocol::Crypto::StorageCipher;
namespace pb = rovoziservice;
using namespace StorageDetail;

namespace {

const QString NoteToSelfTitle = QStringLiteral("Note to Self");
const QString GroupTitle = QStringLiteral("群组");

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString withoutLeadingAts(const QString &username)
{
    qsizetype at = 0;
    while (at < username.size() && username[at] == u'@')
        ++at;
    return username.mid(at);
}

std::optional<QString> trimmedOrNone(const std::string &value)
{
    const QString text = textOf(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString masterKeyServiceId(const QByteArray &masterKey)
{
    return QStringLiteral("gvmk:") + QString::fromLatin1(masterKey.toHex());
}

QCoro::Task<void> notify(ClientState &state, QString message, std::stop_token ct)
{
    SidecarEvent event{SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::Notification), std::move(message)}};
    auto emitting = state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

} // namespace

// ---- names, ids and titles ----

QString StorageSyncHandler::NormalizeUuid(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString candidate = trimmed;
    static const QRegularExpression bare(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (bare.match(candidate).hasMatch())
        candidate = candidate.left(8) + u'-' + candidate.mid(8, 4) + u'-' + candidate.mid(12, 4) + u'-' +
                    candidate.mid(16, 4) + u'-' + candidate.mid(20);
    const QUuid uuid = QUuid::fromString(candidate);
    if (!uuid.isNull() || candidate == QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return uuid.toString(QUuid::WithoutBraces).toLower();
    return trimmed.toLower();
}

std::optional<QString> StorageSyncHandler::ResolveServiceId(const pb::ContactRecord &record)
{
    const QString aci = textOf(record.aci());
    if (!blank(aci))
        return NormalizeUuid(aci);
    if (record.acibinary().size() == 16)
        return QUuid::fromRfc4122(bytesOf(record.acibinary())).toString(QUuid::WithoutBraces).toLower();
    const QString e164 = textOf(record.e164());
    if (!blank(e164))
        return e164.trimmed();
    const QString pni = textOf(record.pni());
    if (!blank(pni))
        return QStringLiteral("PNI:") + NormalizeUuid(pni);
    return std::nullopt;
}

std::optional<QString> StorageSyncHandler::JoinName(const QString &given, const QString &family)
{
    const QString first = given.trimmed();
    const QString last = family.trimmed();
    if (!first.isEmpty() && !last.isEmpty())
        return first + u' ' + last;
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    return std::nullopt;
}

std::optional<QString> StorageSyncHandler::FirstNonEmpty(const QList<std::optional<QString>> &texts)
{
    for (const std::optional<QString> &text : texts)
        if (text && !blank(*text))
            return text->trimmed();
    return std::nullopt;
}

std::optional<QString> StorageSyncHandler::ReadNickname(const pb::ContactRecord &record)
{
    if (!record.has_nickname())
        return std::nullopt;
    return JoinName(textOf(record.nickname().given()), textOf(record.nickname().family()));
}

std::optional<QString> StorageSyncHandler::ReadProfileName(const pb::ContactRecord &record)
{
    return FirstNonEmpty({textOf(record.systemnickname()),
                          JoinName(textOf(record.systemgivenname()), textOf(record.systemfamilyname())),
                          JoinName(textOf(record.givenname()), textOf(record.familyname()))});
}

QString StorageSyncHandler::BuildTitle(const pb::ContactRecord &record, const QString &fallback)
{
    if (const std::optional<QString> nickname = ReadNickname(record))
        return *nickname;
    if (const std::optional<QString> profile = ReadProfileName(record))
        return *profile;
    const QString username = textOf(record.username());
    std::optional<QString> handle;
    if (!blank(username))
        handle = u'@' + withoutLeadingAts(username);
    return FirstNonEmpty({handle, textOf(record.e164()), fallback}).value_or(fallback);
}

// ---- records to local state ----

QCoro::Task<void> StorageSyncHandler::ApplyAttributesAsync(QString conversationId, bool archived, qint64 mutedUntilMs,
                                                           bool blocked, bool markedUnread, std::stop_token ct,
                                                           std::optional<bool> dontNotifyForMentions,
                                                           std::optional<bool> hidden, std::optional<bool> hideStory,
                                                           bool messageRequest)
{
    const QString id = conversationId;
    auto archiving = _messages->SetConversationArchivedAsync(id, archived, ct);
    co_await std::move(archiving);
    auto muting = _messages->SetConversationMutedUntilAsync(id, mutedUntilMs, ct);
    co_await std::move(muting);
    auto blocking = _messages->SetConversationBlockedAsync(id, blocked, ct);
    co_await std::move(blocking);
    auto requesting = _messages->SetConversationMessageRequestAsync(id, messageRequest, ct);
    co_await std::move(requesting);
    auto marking = _messages->SetConversationMarkedUnreadAsync(id, markedUnread, ct);
    co_await std::move(marking);
    if (dontNotifyForMentions) {
        const bool value = *dontNotifyForMentions;
        auto setting = _messages->SetConversationDontNotifyMentionsAsync(id, value, ct);
        co_await std::move(setting);
    }
    if (hidden) {
        const bool value = *hidden;
        auto setting = _messages->SetConversationHiddenAsync(id, value, ct);
        co_await std::move(setting);
    }
    if (hideStory) {
        const bool value = *hideStory;
        auto setting = _messages->SetConversationHideStoryAsync(id, value, ct);
        co_await std::move(setting);
    }
    if (markedUnread) {
        auto reading = _messages->GetConversationAsync(id, ct);
        const std::optional<Conversation> stored = co_await std::move(reading);
        if (stored && stored->UnreadCount == 0) {
            const qint32 one = 1;
            auto counting = _messages->SetConversationUnreadAsync(id, one, ct);
            co_await std::move(counting);
        }
    }
}

QCoro::Task<std::optional<Conversation>> StorageSyncHandler::UpsertContactRecordAsync(pb::ContactRecord record,
                                                                                      qint64 nowMs, std::stop_token ct)
{
    std::optional<Conversation> none;
    if (record.hidden())
        co_return none;
    const std::optional<QString> resolved = ResolveServiceId(record);
    if (!resolved || blank(*resolved))
        co_return none;
    const QString serviceId = *resolved;
    const QString title = BuildTitle(record, serviceId);

    Storage::ContactRecord row;
    row.ServiceId = serviceId;
    if (!blank(textOf(record.e164())))
        row.Number = textOf(record.e164());
    row.ProfileName = ReadProfileName(record).value_or(title);
    if (!record.profilekey().empty())
        row.ProfileKey = bytesOf(record.profilekey());
    auto upserting = _messages->UpsertContactAsync(row, ct);
    co_await std::move(upserting);
    const std::optional<QString> nickname = ReadNickname(record);
    auto nicknaming = _messages->SetContactNicknameAsync(serviceId, nickname, ct);
    co_await std::move(nicknaming);
    const std::optional<QString> note = trimmedOrNone(record.note());
    auto noting = _messages->SetContactNoteAsync(serviceId, note, ct);
    co_await std::move(noting);
    const std::optional<QString> username = trimmedOrNone(record.username());
    auto naming = _messages->SetContactUsernameAsync(serviceId, username, ct);
    co_await std::move(naming);

    const ClientState::AccountPtr account = _state.Snapshot().Account;
    const bool own = account && !blank(account->Aci) && account->Aci.compare(serviceId, Qt::CaseInsensitive) == 0;
    const QString displayTitle = own ? NoteToSelfTitle : title;

    auto getting = _messages->GetConversationAsync(serviceId, ct);
    const std::optional<Conversation> existing = co_await std::move(getting);
    const qint64 mutedUntil = millisOf(record.muteduntiltimestamp());
    if (existing) {
        const QString id = existing->Id;
        const std::optional<bool> noDontNotify;
        const std::optional<bool> hidden = record.hidden();
        const std::optional<bool> hideStory = record.hidestory();
        auto applying = ApplyAttributesAsync(id, record.archived(), mutedUntil, record.blocked(), record.markedunread(),
                                             ct, noDontNotify, hidden, hideStory, !record.whitelisted());
        co_await std::move(applying);
        if (existing->Title != displayTitle) {
            Conversation renamed = *existing;
            renamed.Title = displayTitle;
            auto storing = _messages->UpsertConversationAsync(renamed, ct);
            co_await std::move(storing);
        }
        auto again = _messages->GetConversationAsync(id, ct);
        std::optional<Conversation> after = co_await std::move(again);
        if (!after)
            after = existing;
        co_return after;
    }

    Conversation created;
    created.Id = serviceId;
    created.ServiceId = serviceId;
    created.Title = displayTitle;
    if (username)
        created.LastMessagePreview = u'@' + withoutLeadingAts(*username);
    created.LastMessageAtMs = nowMs;
    created.UnreadCount = record.markedunread() ? 1 : 0;
    created.IsArchived = record.archived();
    created.MutedUntilMs = mutedUntil;
    created.IsBlocked = record.blocked();
    created.IsMessageRequest = !record.whitelisted();
    created.IsMarkedUnread = record.markedunread();
    created.IsHidden = record.hidden();
    created.HideStory = record.hidestory();
    auto storing = _messages->UpsertConversationAsync(created, ct);
    co_await std::move(storing);
    std::optional<Conversation> result = created;
    co_return result;
}

QCoro::Task<std::optional<Conversation>> StorageSyncHandler::UpsertGroupV2RecordAsync(pb::GroupV2Record record,
                                                                                      qint64 nowMs, std::stop_token ct)
{
    std::optional<Conversation> none;
    if (record.masterkey().size() != 32)
        co_return none;
    const QByteArray masterKey = bytesOf(record.masterkey());
    const QString conversationId = GroupV2Native::FromMasterKey(masterKey);
    const QString serviceId = masterKeyServiceId(masterKey);
    const qint64 mutedUntil = millisOf(record.muteduntiltimestamp());

    auto getting = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> existing = co_await std::move(getting);
    if (!existing) {
        Conversation created;
        created.Id = conversationId;
        created.ServiceId = serviceId;
        created.Title = GroupTitle;
        created.LastMessageAtMs = nowMs;
        created.UnreadCount = record.markedunread() ? 1 : 0;
        created.IsGroup = true;
        created.IsArchived = record.archived();
        created.MutedUntilMs = mutedUntil;
        created.IsBlocked = record.blocked();
        created.IsMarkedUnread = record.markedunread();
        created.DontNotifyForMentionsIfMuted = record.dontnotifyformentionsifmuted();
        created.HideStory = record.hidestory();
        auto storing = _messages->UpsertConversationAsync(created, ct);
        co_await std::move(storing);
        std::optional<Conversation> result = created;
        co_return result;
    }
    const QString id = existing->Id;
    if (!existing->ServiceId || blank(*existing->ServiceId)) {
        Conversation completed = *existing;
        completed.ServiceId = serviceId;
        completed.IsGroup = true;
        auto storing = _messages->UpsertConversationAsync(completed, ct);
        co_await std::move(storing);
    }
    const std::optional<bool> dontNotify = record.dontnotifyformentionsifmuted();
    const std::optional<bool> noHidden;
    const std::optional<bool> hideStory = record.hidestory();
    auto applying = ApplyAttributesAsync(id, record.archived(), mutedUntil, record.blocked(), record.markedunread(), ct,
                                         dontNotify, noHidden, hideStory, false);
    co_await std::move(applying);
    auto again = _messages->GetConversationAsync(id, ct);
    std::optional<Conversation> after = co_await std::move(again);
    if (!after)
        after = existing;
    co_return after;
}

// ---- the full read ----

QCoro::Task<void> StorageSyncHandler::SyncContactsAsync(QByteArray masterKey, std::stop_token ct)
{
    if (masterKey.size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("MasterKey must be 32 bytes"));
    const Core::RovoziServerOptions &options = _rest->Options();
    Log(QStringLiteral("start storageUrl=") + options.StorageUrl.value_or(QString()) + QStringLiteral(" api=") +
        options.ApiBaseUrl + QStringLiteral(" profile=") + Core::RovoziServerProfileName(options.Profile));
    if (!options.StorageUrl || blank(*options.StorageUrl))
        throw Corvanti::InvalidOperationException(
            QStringLiteral("StorageUrl 未配置。请设置 ROVOZI_SERVER_PROFILE=official 后重启。"));

    auto session = std::make_shared<Session>();
    session->StorageKey = StorageCipher::DeriveStorageServiceKey(masterKey);
    try {
        auto authing = _rest->GetStorageAuthAsync(ct);
        session->Auth = co_await std::move(authing);
    } catch (const std::exception &e) {
        Log(QStringLiteral("storage auth fail: ") + messageOf(e));
        throw;
    }
    Log(QStringLiteral("storage auth ok"));

    std::optional<QByteArray> bytes;
    bool missing = false;
    try {
        const Net::Http::StorageAuthCredentials auth = session->Auth;
        const quint64 latest = 0;
        auto fetching = _rest->GetStorageManifestBytesAsync(auth, latest, ct);
        bytes = co_await std::move(fetching);
    } catch (const std::exception &e) {
        missing = isMissingManifest(e);
        if (!missing) {
            Log(QStringLiteral("manifest fail: ") + messageOf(e));
            throw;
        }
    }
    if (missing) {
        // An account whose devices never wrote to the storage service: there is nothing to read.
        Log(QStringLiteral("no manifest yet (404 Not Found): nothing to read"));
        co_return;
    }
    if (!bytes) {
        Log(QStringLiteral("manifest returned 204 NoContent"));
        auto notifying =
            notify(_state, QStringLiteral("Storage Service 返回空（204）。请确认手机已添加好友且账号已同步。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    Log(QStringLiteral("manifest bytes=%1").arg(bytes->size()));
    std::optional<QString> decryptFailure;
    try {
        if (!session->Manifest.ParseFromArray(bytes->constData(), int(bytes->size())))
            throw Corvanti::FormatException(QStringLiteral("Invalid storage manifest"));
        const QByteArray manifestKey =
            StorageCipher::DeriveManifestKey(session->StorageKey, session->Manifest.version());
        const QByteArray plain = StorageCipher::Decrypt(manifestKey, bytesOf(session->Manifest.value()));
        if (!session->Record.ParseFromArray(plain.constData(), int(plain.size())))
            throw Corvanti::FormatException(QStringLiteral("Invalid manifest record"));
    } catch (const std::exception &e) {
        decryptFailure = messageOf(e);
    }
    if (decryptFailure) {
        // The cause stays in the log; the user hears what to do about it.
        Log(QStringLiteral("manifest decrypt failed: ") + *decryptFailure);
        throw Corvanti::InvalidOperationException(
            QStringLiteral("无法解密通讯录清单（MasterKey 可能不对，请重新扫码链接设备）"));
    }
    session->RecordIkm = bytesOf(session->Record.recordikm());
    Log(QStringLiteral("manifest version=%1 identifiers=%2 hasRecordIkm=")
            .arg(session->Record.version())
            .arg(session->Record.identifiers_size()) +
        boolText(!session->RecordIkm.isEmpty()));

    const QList<int> types{Session::Type::CONTACT,      Session::Type::GROUPV2,
                           Session::Type::ACCOUNT,      Session::Type::STORY_DISTRIBUTION_LIST,
                           Session::Type::STICKER_PACK, Session::Type::CALL_LINK};
    int wanted = 0;
    for (const auto &identifier : session->Record.identifiers())
        wanted += types.contains(int(identifier.type())) ? 1 : 0;
    if (wanted == 0) {
        Log(QStringLiteral("no CONTACT/GROUPV2/STICKER_PACK/CALL_LINK identifiers in manifest"));
        auto notifying = notify(_state, QStringLiteral("Storage Service：清单里没有联系人、群组或贴纸记录"), ct);
        co_await std::move(notifying);
        co_return;
    }
    Log(QStringLiteral("storage ids=%1").arg(wanted));
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);
    Log(QStringLiteral("items returned=%1").arg(session->ItemsReturned));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int contacts = 0, groups = 0, stickers = 0, callLinks = 0, storyLists = 0;
    const int decryptFail = session->Undecryptable;
    std::optional<Conversation> last;
    std::shared_ptr<const pb::AccountRecord> accountRecord;
    for (const Session::Found &found : std::as_const(session->Records)) {
        const pb::StorageRecord &record = found.Record;
        switch (record.record_case()) {
        case pb::StorageRecord::kContact: {
            const pb::ContactRecord contact = record.contact();
            auto upserting = UpsertContactRecordAsync(contact, now, ct);
            std::optional<Conversation> conversation = co_await std::move(upserting);
            if (conversation) {
                last = std::move(conversation);
                ++contacts;
            }
            break;
        }
        case pb::StorageRecord::kGroupV2: {
            const pb::GroupV2Record group = record.groupv2();
            auto upserting = UpsertGroupV2RecordAsync(group, now, ct);
            std::optional<Conversation> conversation = co_await std::move(upserting);
            if (conversation) {
                last = std::move(conversation);
                ++groups;
            }
            break;
        }
        case pb::StorageRecord::kAccount: {
            accountRecord = std::make_shared<const pb::AccountRecord>(record.account());
            auto applying = ApplyAccountNoteToSelfAsync(accountRecord, ct);
            std::optional<Conversation> conversation = co_await std::move(applying);
            if (conversation)
                last = std::move(conversation);
            break;
        }
        case pb::StorageRecord::kStoryDistributionList: {
            const pb::StoryDistributionListRecord list = record.storydistributionlist();
            auto applying = ApplyStoryDistributionListRecordAsync(list, ct);
            co_await std::move(applying);
            ++storyLists;
            break;
        }
        case pb::StorageRecord::kStickerPack: {
            const pb::StickerPackRecord pack = record.stickerpack();
            auto applying = _stickers->ApplyStorageRecordAsync(pack, ct);
            co_await std::move(applying);
            ++stickers;
            break;
        }
        case pb::StorageRecord::kCallLink: {
            const pb::CallLinkRecord link = record.calllink();
            auto applying = ApplyCallLinkRecordAsync(link, ct);
            co_await std::move(applying);
            ++callLinks;
            break;
        }
        default:
            break;
        }
    }

    if (accountRecord) {
        // The change is made on the current account under the state lock, so a task that changes
        // another field at the same time keeps its change.
        const pb::AccountRecord &source = *accountRecord;
        const std::optional<QString> username = trimmedOrNone(source.username());
        const std::optional<bool> storyViews =
            Core::Util::StoryViewedWire::FromOptional(source.storyviewreceiptsenabled());
        _state.UpdateAccount([&](Core::Models::AccountCredentials &account) {
            account.Username = username;
            account.StoriesDisabled = source.storiesdisabled();
            account.StoryViewReceiptsEnabled = storyViews;
            account.HasViewedOnboardingStory = source.hasviewedonboardingstory();
            account.HasSetMyStoriesPrivacy = source.hassetmystoriesprivacy();
        });
        auto pinning = ApplyAccountPinsAsync(accountRecord, ct);
        std::optional<Conversation> conversation = co_await std::move(pinning);
        if (conversation)
            last = std::move(conversation);
    }

    Log(QStringLiteral("contacts=%1 groups=%2 stickers=%3 callLinks=%4 storyLists=%5 decryptFail=%6")
            .arg(contacts)
            .arg(groups)
            .arg(stickers)
            .arg(callLinks)
            .arg(storyLists)
            .arg(decryptFail));

    if (callLinks > 0) {
        SidecarEvent event{SidecarEvent::CallHistoryChanged{}};
        auto emitting = _state.EmitAsync(event, ct);
        co_await std::move(emitting);
    }
    if (last) {
        SidecarEvent event{SidecarEvent::ConversationUpdated{*last}};
        auto emitting = _state.EmitAsync(event, ct);
        co_await std::move(emitting);
    }
    if (accountRecord) {
        SidecarEvent event{SidecarEvent::StoriesChanged{}};
        auto emitting = _state.EmitAsync(event, ct);
        co_await std::move(emitting);
    }
    QString summary = QStringLiteral("已从 Storage 同步 %1 个联系人、%2 个群").arg(contacts).arg(groups);
    if (decryptFail > 0)
        summary += QStringLiteral("（%1 条解密失败）").arg(decryptFail);
    auto notifying = notify(_state, summary, ct);
    co_await std::move(notifying);
}

// ---- the conversation push ----

bool StorageSyncHandler::MatchesConversation(const pb::StorageRecord &record, const Conversation &conversation)
{
    auto same = [](const QString &left, const std::optional<QString> &right) {
        return right && left.compare(*right, Qt::CaseInsensitive) == 0;
    };
    if (record.has_contact()) {
        const std::optional<QString> serviceId = ResolveServiceId(record.contact());
        if (!serviceId || blank(*serviceId))
            return false;
        return same(*serviceId, conversation.Id) || same(*serviceId, conversation.ServiceId);
    }
    if (record.has_groupv2() && record.groupv2().masterkey().size() == 32) {
        const QByteArray masterKey = bytesOf(record.groupv2().masterkey());
        const QString serviceId = masterKeyServiceId(masterKey);
        return same(GroupV2Native::FromMasterKey(masterKey), conversation.Id) ||
               same(serviceId, conversation.ServiceId) || same(serviceId, conversation.Id);
    }
    return false;
}

void StorageSyncHandler::ApplyAttributes(pb::StorageRecord &record, const Conversation &conversation,
                                         const std::optional<QString> &nickname, const std::optional<QString> &note)
{
    const quint64 mutedUntil = conversation.MutedUntilMs > 0 ? quint64(conversation.MutedUntilMs) : 0;
    if (record.has_contact()) {
        pb::ContactRecord &contact = *record.mutable_contact();
        contact.set_archived(conversation.IsArchived);
        contact.set_blocked(conversation.IsBlocked);
        contact.set_muteduntiltimestamp(mutedUntil);
        contact.set_markedunread(conversation.IsMarkedUnread);
        contact.set_hidden(conversation.IsHidden);
        contact.set_hidestory(conversation.HideStory);
        contact.set_whitelisted(!conversation.IsMessageRequest);
        if (nickname && !blank(*nickname)) {
            pb::ContactRecord_Name &name = *contact.mutable_nickname();
            name.set_given(stdOf(nickname->trimmed().toUtf8()));
            name.set_family(std::string());
        } else {
            contact.clear_nickname();
        }
        contact.set_note(note && !blank(*note) ? stdOf(note->trimmed().toUtf8()) : std::string());
    } else if (record.has_groupv2()) {
        pb::GroupV2Record &group = *record.mutable_groupv2();
        group.set_archived(conversation.IsArchived);
        group.set_blocked(conversation.IsBlocked);
        group.set_muteduntiltimestamp(mutedUntil);
        group.set_markedunread(conversation.IsMarkedUnread);
        group.set_dontnotifyformentionsifmuted(conversation.DontNotifyForMentionsIfMuted);
        group.set_hidestory(conversation.HideStory);
    }
}

QCoro::Task<bool> StorageSyncHandler::PushOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                    Conversation conversation, std::stop_token ct)
{
    const QString shown = LoggableConversationId(conversation.Id);
    auto opening = openAsync(masterKey, ct);
    const std::shared_ptr<Session> session = co_await std::move(opening);
    if (session->Empty) {
        Log(QStringLiteral("write skip: empty manifest"));
        co_return false;
    }
    const QList<int> types{Session::Type::CONTACT, Session::Type::GROUPV2, Session::Type::ACCOUNT};
    bool any = false;
    for (const auto &identifier : session->Record.identifiers())
        any = any || types.contains(int(identifier.type()));
    if (!any)
        co_return false;
    auto reading = readRecordsAsync(session, types, ct);
    co_await std::move(reading);

    qsizetype matched = -1, accountItem = -1;
    for (qsizetype i = 0; i < session->Records.size(); ++i) {
        const pb::StorageRecord &record = session->Records[i].Record;
        if (record.has_account())
            accountItem = i;
        else if (MatchesConversation(record, conversation))
            matched = i;
    }
    QList<QByteArray> changed;
    if (matched >= 0) {
        const QString contactId = conversation.ServiceId.value_or(conversation.Id);
        auto getting = _messages->GetContactAsync(contactId, ct);
        const std::optional<Storage::ContactRecord> row = co_await std::move(getting);
        ApplyAttributes(session->Records[matched].Record, conversation, row ? row->Nickname : std::nullopt,
                        row ? row->Note : std::nullopt);
        changed.append(session->Records[matched].Raw);
    }
    if (accountItem >= 0) {
        pb::AccountRecord &record = *session->Records[accountItem].Record.mutable_account();
        const bool pinChanged = ApplyPinned(record, conversation);
        const bool noteChanged = ApplyNoteToSelf(record, conversation, *account);
        if (pinChanged || noteChanged)
            changed.append(session->Records[accountItem].Raw);
    }
    if (changed.isEmpty()) {
        Log(QStringLiteral("write skip ") + shown + QStringLiteral(": no matching storage record"));
        co_return false;
    }
    const qsizetype count = changed.size();
    auto writing = writeAsync(session, account, changed, ct);
    const quint64 version = co_await std::move(writing);
    Log(QStringLiteral("write ok ") + shown + QStringLiteral(" version=%1 items=%2").arg(version).arg(count));
    co_return true;
}

QCoro::Task<bool> StorageSyncHandler::TryPushConversationAttributesAsync(QString conversationId, std::stop_token ct)
{
    if (!storageConfigured())
        co_return false;
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || !account->MasterKey || account->MasterKey->size() != 32)
        co_return false;
    // A failing lookup is the caller's to see; everything after it is reported by false.
    const QString id = conversationId;
    auto getting = _messages->GetConversationAsync(id, ct);
    const std::optional<Conversation> conversation = co_await std::move(getting);
    if (!conversation)
        co_return false;
    const Conversation target = *conversation;
    Once once = [this, target](QByteArray key, ClientState::AccountPtr owner, std::stop_token token) {
        return PushOnceAsync(std::move(key), std::move(owner), target, std::move(token));
    };
    const QString shown = LoggableConversationId(id);
    auto pushing = pushWithRetryAsync(std::move(once), QStringLiteral("write 409 ") + shown + QStringLiteral(", retry"),
                                      QStringLiteral("write fail ") + shown + QStringLiteral(": "), ct);
    const bool written = co_await std::move(pushing);
    co_return written;
}

} // namespace Quelvan::Client::Handlers
