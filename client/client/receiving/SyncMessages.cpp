// What the account's other devices tell this one. Most kinds go to the content handlers with the
// own ACI as author; this file applies the account keys and stores the copies of messages sent
// elsewhere. The keys are applied to a copy of the account, saved, and then handed to the state.

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/ContactsSyncHandler.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/text/TextScan.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <algorithm>
#include <limits>

namespace Quelvan::Client::Handlers {

using Core::Models::AccountCredentials;
using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
using Storage::ContactRecord;
namespace Code = Core::Models::SidecarErrorCode;

namespace {

QByteArrayView bytesOf(const std::string &bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

bool hasMasterKey(const AccountCredentials &account)
{
    return account.MasterKey && account.MasterKey->size() == 32;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

const QString KeysReceived = QStringLiteral("已收到同步密钥，正在拉取通讯录…");
const QString PoolWithoutKey = QStringLiteral("已收到 AccountEntropyPool，但仍缺 MasterKey。请取消链接后重新扫码。");
const QString StorageSyncFailed = QStringLiteral("通讯录同步失败：");
const QString ContactsSyncFailed = QStringLiteral("联系人同步失败：");
const QString MissingTarget = QStringLiteral("收到手机已发送同步，但缺少会话目标 ID");

} // namespace

QCoro::Task<void> EnvelopeHandler::syncStorageReportingAsync(QByteArray masterKey, std::stop_token ct)
{
    std::optional<QString> failure;
    try {
        auto syncing = _socket.SyncStorageThenRefreshGroupsAsync(masterKey, ct);
        co_await std::move(syncing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (failure) {
        auto reporting =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::StorageSync), StorageSyncFailed + *failure}, ct);
        co_await std::move(reporting);
    }
}

QCoro::Task<void> EnvelopeHandler::markReadElsewhereAsync(QString sender, qint64 sentAtMs, std::stop_token ct)
{
    auto finding = _messages->FindMessagesByTimestampAsync(sender, sentAtMs, ct);
    const QList<ChatMessage> direct = co_await std::move(finding);
    const bool inDirectChat =
        std::any_of(direct.cbegin(), direct.cend(), [](const ChatMessage &m) { return !m.IsOutgoing; });
    if (inDirectChat) {
        auto upgrading = UpgradeIncomingStatusAsync(sender, sentAtMs, Core::Models::MessageStatus::Read, ct);
        co_await std::move(upgrading);
        co_return;
    }
    // A message read in a group is stored under the group: the sender's message of that time there.
    auto listing = _messages->ListConversationsAsync(std::numeric_limits<qint32>::max(), ct);
    const QList<Conversation> conversations = co_await std::move(listing);
    for (const Conversation &conversation : conversations) {
        if (!conversation.IsGroup)
            continue;
        auto searching = _messages->FindMessagesByTimestampAsync(conversation.Id, sentAtMs, ct);
        const QList<ChatMessage> messages = co_await std::move(searching);
        for (const ChatMessage &message : messages) {
            if (message.IsOutgoing || message.SenderServiceId.compare(sender, Qt::CaseInsensitive) != 0)
                continue;
            auto upgrading = _messages->TryUpgradeMessageStatusAsync(message.Id, Core::Models::MessageStatus::Read, ct);
            const std::optional<ChatMessage> updated = co_await std::move(upgrading);
            if (!updated)
                continue;
            auto emitting = EmitIncomingUpgradeAsync(message, *updated, ct);
            co_await std::move(emitting);
        }
    }
}

QCoro::Task<void> EnvelopeHandler::HandleSyncMessageAsync(rovoziservice::SyncMessage sync, AccountCredentials account,
                                                          std::stop_token ct)
{
    if (sync.has_viewonceopen()) {
        auto opening = HandleViewOnceOpenAsync(sync.viewonceopen(), ct);
        co_await std::move(opening);
    }
    if (sync.has_contacts() && sync.contacts().has_blob()) {
        std::optional<QString> failure;
        try {
            auto syncing = _contactsSync->HandleContactsAsync(sync.contacts(), ct);
            co_await std::move(syncing);
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        if (failure) {
            LogReceive(QStringLiteral("contacts-sync-fail: ") + *failure);
            auto reporting =
                _state.EmitAsync(SidecarEvent::Error{QString(Code::SyncContacts), ContactsSyncFailed + *failure}, ct);
            co_await std::move(reporting);
        }
    }
    if (sync.has_keys()) {
        auto applying = handleSyncKeysAsync(sync.keys(), account, ct);
        co_await std::move(applying);
        // Later steps see the keys just stored.
        if (const ClientState::AccountPtr current = _state.Account())
            account = *current;
    }
    if (sync.has_fetchlatest() &&
        sync.fetchlatest().type() == rovoziservice::SyncMessage_FetchLatest_Type_STORAGE_MANIFEST &&
        hasMasterKey(account)) {
        auto syncing = syncStorageReportingAsync(*account.MasterKey, ct);
        co_await std::move(syncing);
    }
    for (const rovoziservice::SyncMessage_Read &read : sync.read()) {
        const QString sender =
            ResolveServiceId(QString::fromStdString(read.senderaci()), bytesOf(read.senderacibinary()))
                .value_or(QString());
        if (sender.isEmpty() || read.timestamp() == 0)
            continue;
        auto marking = markReadElsewhereAsync(sender, qint64(read.timestamp()), ct);
        co_await std::move(marking);
    }
    for (const rovoziservice::SyncMessage_Viewed &viewed : sync.viewed()) {
        const QString sender =
            ResolveServiceId(QString::fromStdString(viewed.senderaci()), bytesOf(viewed.senderacibinary()))
                .value_or(QString());
        if (sender.isEmpty() || viewed.timestamp() == 0)
            continue;
        auto marking = _messages->MarkStoryViewedAsync(sender, qint64(viewed.timestamp()), ct);
        co_await std::move(marking);
    }
    for (const rovoziservice::SyncMessage_StickerPackOperation &operation : sync.stickerpackoperation()) {
        std::optional<QString> failure;
        try {
            auto applying = _stickers->ApplySyncOperationAsync(operation, ct);
            co_await std::move(applying);
        } catch (const Corvanti::OperationCanceled &) {
            if (ct.stop_requested())
                throw;
            failure = QStringLiteral("cancelled");
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        if (failure)
            LogReceive(QStringLiteral("sticker-op-fail: ") + *failure);
    }
    if (sync.has_messagerequestresponse()) {
        auto responding = HandleMessageRequestResponseAsync(sync.messagerequestresponse(), account, ct);
        co_await std::move(responding);
    }
    if (sync.has_callevent() && HandleSyncCallEvent) {
        auto handling = HandleSyncCallEvent(sync.callevent(), ct);
        co_await std::move(handling);
    }
    if (sync.has_calllinkupdate() && HandleSyncCallLinkUpdate) {
        auto handling = HandleSyncCallLinkUpdate(sync.calllinkupdate(), ct);
        co_await std::move(handling);
    }
    if (sync.has_calllogevent() && HandleSyncCallLogEvent) {
        auto handling = HandleSyncCallLogEvent(sync.calllogevent(), ct);
        co_await std::move(handling);
    }
    if (sync.has_sent()) {
        auto storing = handleSyncSentAsync(sync.sent(), account.Aci, ct);
        co_await std::move(storing);
    }
}

QCoro::Task<void> EnvelopeHandler::handleSyncKeysAsync(rovoziservice::SyncMessage_Keys keys, AccountCredentials account,
                                                       std::stop_token ct)
{
    namespace Crypto = ::Quelvan::Protocol::Crypto;
    bool changed = false;
    if (keys.master().size() == 32) {
        account.MasterKey = QByteArray::fromStdString(keys.master());
        changed = true;
    }
    const QString pool = QString::fromStdString(keys.accountentropypool());
    if (!IsBlank(pool)) {
        account.AccountEntropyPool = pool;
        changed = true;
    }
    if (!keys.mediarootbackupkey().empty()) {
        account.MediaRootBackupKey = QByteArray::fromStdString(keys.mediarootbackupkey());
        changed = true;
    }
    if (!hasMasterKey(account)) {
        const std::optional<QByteArray> derived =
            Crypto::AccountEntropyPool::ResolveMasterKey(account.MasterKey, account.AccountEntropyPool);
        if (derived && derived->size() == 32) {
            account.MasterKey = *derived;
            changed = true;
        }
    }
    if (!changed)
        co_return;
    auto saving = _socket.Credentials()->SaveAsync(account, ct);
    co_await std::move(saving);
    const auto saved = std::make_shared<const AccountCredentials>(account);
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (snapshot.Protocol)
        _state.SetAccountAndProtocol(saved, snapshot.Protocol);
    else
        _state.SetAccount(saved);
    auto notifying = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), KeysReceived}, ct);
    co_await std::move(notifying);
    if (hasMasterKey(account)) {
        auto syncing = syncStorageReportingAsync(*account.MasterKey, ct);
        co_await std::move(syncing);
    } else {
        auto warning = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), PoolWithoutKey}, ct);
        co_await std::move(warning);
    }
}

QCoro::Task<void> EnvelopeHandler::handleSyncSentAsync(rovoziservice::SyncMessage_Sent sent, QString own,
                                                       std::stop_token ct)
{
    QString destination = ResolveServiceId(QString::fromStdString(sent.destinationserviceid()),
                                           bytesOf(sent.destinationserviceidbinary()))
                              .value_or(QString());
    const QString e164 = QString::fromStdString(sent.destinatione164());
    if (destination.isEmpty() && !IsBlank(e164))
        destination = e164;

    if (sent.has_editmessage()) {
        const rovoziservice::EditMessage &edit = sent.editmessage();
        QString conversation =
            (edit.has_datamessage() ? TryConversationIdFromGroupV2(edit.datamessage()) : std::nullopt)
                .value_or(destination);
        if (conversation.isEmpty())
            conversation = own;
        auto editing = HandleEditMessageAsync(conversation, edit, true, own, ct);
        co_await std::move(editing);
        co_return;
    }
    if (sent.has_storymessage()) {
        const qint64 at = sent.timestamp() != 0 ? qint64(sent.timestamp()) : nowMs();
        auto storing = HandleStoryMessageAsync(own, at, sent.storymessage(), true, ct);
        co_await std::move(storing);
        co_return;
    }
    if (!sent.has_message()) {
        std::optional<QStringList> remaining;
        if (sent.storymessagerecipients_size() > 0) {
            remaining = QStringList();
            for (const auto &recipient : sent.storymessagerecipients())
                remaining->append(QString::fromStdString(recipient.destinationserviceid()));
        }
        if (sent.isrecipientupdate() && Core::Util::StoryDeleteWire::ShouldApply(own, qint64(sent.timestamp())) &&
            Core::Util::StoryDeleteWire::ShouldApplyRecipientUpdate(remaining)) {
            auto deleting = HandleStoryDeleteAsync(own, qint64(sent.timestamp()), ct);
            co_await std::move(deleting);
        } else {
            LogReceive(QStringLiteral("sync.Sent without DataMessage (story/edit/update) ts=%1 dest=%2")
                           .arg(sent.timestamp())
                           .arg(QString::fromStdString(sent.destinationserviceid())));
        }
        co_return;
    }

    const rovoziservice::DataMessage &data = sent.message();
    QString groupId;
    QString masterKeyId;
    const bool isGroup = TryResolveGroupV2(data, groupId, masterKeyId);
    if (destination.isEmpty() && !isGroup) {
        LogReceive(QStringLiteral("sync.Sent dropped: missing destinationServiceId/binary/e164"));
        auto reporting = _state.EmitAsync(SidecarEvent::Error{QString(Code::SyncSent), MissingTarget}, ct);
        co_await std::move(reporting);
        co_return;
    }
    const QString conversation = isGroup ? groupId : destination;
    // The account's own devices may set the timer in a group too; the refresh brings the
    // group's own state after it.
    if (data.has_expiretimer()) {
        auto applying = ApplyExpireTimerAsync(conversation, qint32(data.expiretimer()), ct);
        co_await std::move(applying);
        if (isGroup)
            _socket.ScheduleGroupRefresh(conversation, ct);
    }
    if (data.has_delete_()) {
        auto deleting = HandleDeleteAsync(conversation, qint64(data.delete_().targetsenttimestamp()), own, ct);
        co_await std::move(deleting);
        co_return;
    }
    if (data.has_admindelete()) {
        auto deleting = HandleAdminDeleteAsync(conversation, own, data.admindelete(), ct);
        co_await std::move(deleting);
        co_return;
    }
    const bool empty = IsEmptyChatPayload(data);
    if ((data.flags() & rovoziservice::DataMessage_Flags_EXPIRATION_TIMER_UPDATE) != 0 && empty)
        co_return;
    if (data.has_reaction()) {
        auto reacting = HandleReactionAsync(own, data.reaction(), true, conversation, qint64(data.timestamp()), ct);
        co_await std::move(reacting);
        if (empty)
            co_return;
    }
    if (data.has_pollvote()) {
        auto voting = HandlePollVoteAsync(own, data.pollvote(), conversation, true, ct);
        co_await std::move(voting);
        if (empty)
            co_return;
    }
    if (data.has_pollterminate()) {
        auto ending = HandlePollTerminateAsync(conversation, data.pollterminate(), own, ct);
        co_await std::move(ending);
        if (empty)
            co_return;
    }
    if (data.has_groupcallupdate() && empty)
        co_return;
    auto storing = storeSentCopyAsync(sent, data, own, destination, isGroup, conversation, masterKeyId, ct);
    co_await std::move(storing);
}

QCoro::Task<void> EnvelopeHandler::storeSentCopyAsync(rovoziservice::SyncMessage_Sent sent,
                                                      rovoziservice::DataMessage data, QString own, QString destination,
                                                      bool isGroup, QString conversation, QString masterKeyId,
                                                      std::stop_token ct)
{
    const qint64 now = nowMs();
    QString title = isGroup ? QStringLiteral("群组") : conversation;
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    std::optional<ContactRecord> contact;
    for (const ContactRecord &candidate : contacts)
        if (candidate.ServiceId.compare(destination, Qt::CaseInsensitive) == 0 ||
            (candidate.Number && candidate.Number->compare(destination, Qt::CaseInsensitive) == 0)) {
            contact = candidate;
            break;
        }
    if (!isGroup && contact) {
        const QString display = contact->DisplayName();
        if (!IsBlank(display) && !Corvanti::Uuid::TryParse(display.trimmed()))
            title = display;
        else if (contact->Number && !IsBlank(*contact->Number))
            title = *contact->Number;
    }
    const bool contactId = !isGroup && contact && !contact->ServiceId.isEmpty();
    const QString conversationId = isGroup ? conversation : contactId ? contact->ServiceId : conversation;

    // The same copy taken again (its acknowledgement was lost, or a stopped process left its row after
    // storing it) is stored once; a row left by a stopped process is announced again.
    std::optional<ChatMessage> storedBefore;
    if (sent.timestamp() != 0) {
        auto findingSame = _messages->FindMessagesByTimestampAsync(conversationId, qint64(sent.timestamp()), ct);
        const QList<ChatMessage> same = co_await std::move(findingSame);
        for (const ChatMessage &candidate : same)
            if (candidate.IsOutgoing && candidate.SenderServiceId.compare(own, Qt::CaseInsensitive) == 0) {
                storedBefore = candidate;
                break;
            }
    }
    const bool completing = storedBefore && _pending && _pending->Recovered;
    if (storedBefore && !completing) {
        LogReceive(QStringLiteral("skip: duplicate sync.Sent dest=%1 ts=%2").arg(conversationId).arg(sent.timestamp()));
        co_return;
    }

    DataMessageOrigin origin;
    origin.ConversationId = conversationId;
    origin.SenderServiceId = own;
    origin.SentAtMs = sent.timestamp() != 0 ? qint64(sent.timestamp()) : now;
    origin.ReceivedAtMs = now;
    origin.ExpireTimerSeconds = data.has_expiretimer() ? qint32(data.expiretimer()) : 0;
    origin.IsOutgoing = true;
    origin.Status = Core::Models::MessageStatus::Sent;
    origin.IsSealedSender = false;
    ChatMessage message;
    if (completing) {
        message = *storedBefore;
    } else {
        auto storing = storeDataMessageAsync(data, origin, ct);
        message = co_await std::move(storing);
    }
    const QString preview = markedPreview(contentPreview(data, message, contacts), message);
    if (Core::Util::StoryReplyWire::ShouldHideFromConversation(message, isGroup)) {
        auto announcing = _state.EmitAsync(SidecarEvent::MessageReceived{message}, ct);
        co_await std::move(announcing);
        co_return;
    }

    Conversation row;
    row.Id = conversationId;
    if (isGroup)
        row.ServiceId = masterKeyId;
    else if (contactId)
        row.ServiceId = contact->ServiceId;
    else if (!conversation.startsWith(QLatin1Char('+')))
        row.ServiceId = conversation;
    row.Title = title;
    row.LastMessagePreview = preview;
    row.LastMessageAtMs = message.SentAtMs;
    row.UnreadCount = 0;
    row.IsGroup = isGroup;
    row.AvatarPath = !isGroup && contact ? contact->AvatarPath : std::nullopt;
    auto upserting = _messages->UpsertConversationAsync(row, ct);
    co_await std::move(upserting);
    // A chat the user wrote to is no message request.
    auto clearing = _messages->SetConversationMessageRequestAsync(conversationId, false, ct);
    co_await std::move(clearing);
    LogReceive(QStringLiteral("stored sync.Sent dest=%1 group=%2 bodyLen=%3 atts=%4")
                   .arg(conversationId, boolText(isGroup))
                   .arg(message.Body.size())
                   .arg(message.Attachments.size()));
    auto announcing = _state.EmitAsync(SidecarEvent::MessageReceived{message}, ct);
    co_await std::move(announcing);
    auto updating = _state.EmitAsync(SidecarEvent::ConversationUpdated{row}, ct);
    co_await std::move(updating);
    if (isGroup)
        _socket.ScheduleGroupRefresh(conversationId, ct);
}

} // namespace Quelvan::Client::Handlers
