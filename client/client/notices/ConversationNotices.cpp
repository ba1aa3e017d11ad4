/*
 * Handles what opening, reading and typing in a chat does locally and tells others: it updates the
 * store, emits the change through the client state and then sends receipts, typing notices or sync
 * messages. Local writes come before the network notice for views and reads, so a failed notice
 * leaves the chat read or the message opened. A timer change goes the other way: it is sent first
 * and stored after. Blocked chats and message requests get neither read receipts nor typing
 * notices, and the account's own settings can switch both off. Receipts and typing leave through
 * callables passed to the constructor, while sync messages and timer updates go through the shared
 * send pipeline.
 */
#include "client/client/notices/ConversationNotices.h"

#include "client/client/files/ViewOnceFolder.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/storage/IMessageStore.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>

namespace Quelvan::Client::Notices {

using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;
using Core::Models::SidecarEvent;
using Handlers::ClientState;
namespace GroupIds = Core::Util::GroupConversationIds;

namespace {

// Callers hand this to NextTimestampAsync and send the value that returns, not this one.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Compares service ids without regard to letter case. Neither side is trimmed here, so an id with
// stray spaces has to be trimmed by the caller.
bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// GroupTimer is not among the parameters, so SetExpireTimerAsync tests it before calling it.
ConversationNotices::ConversationNotices(std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                                         std::shared_ptr<Sending::IEncryptedSend> encrypted,
                                         Sending::DataMessageSender &sender,
                                         std::shared_ptr<Sending::IConversationSteps> conversations,
                                         std::shared_ptr<const Files::ViewOnceFolder> viewOnce, ReceiptSender receipts,
                                         TypingSender typing)
    : _messages(std::move(messages)),
      _state(state),
      _encrypted(std::move(encrypted)),
      _sender(sender),
      _conversations(std::move(conversations)),
      _viewOnce(std::move(viewOnce)),
      _receipts(std::move(receipts)),
      _typing(std::move(typing))
{}

// Gives nothing for an unknown message or one that is not view-once. The file is revealed before
// the message is consumed, because consumption marks it opened and may leave it without
// attachments to reveal.
QCoro::Task<std::optional<QString>> ConversationNotices::OpenViewOnceAsync(QString messageId, std::stop_token ct)
{
    auto loading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> message = co_await std::move(loading);
    if (!message || !message->IsViewOnce)
        co_return std::nullopt;
    std::optional<QString> revealed;
    for (const auto &attachment : message->Attachments) {
        // An attachment without a local path, or whose file is gone from disk, is passed over; the
        // first one that exists is revealed and ends the loop.
        const QString local = attachment.LocalPath.value_or(QString());
        if (local.trimmed().isEmpty() || !QFileInfo::exists(local))
            continue;
        // The local file's own suffix wins and the sent file name is the fallback: a local "a.jpg"
        // gives ".jpg", a local "a" sent as "b.png" gives ".png", and if neither has a suffix
        // Reveal gets an empty string rather than a lone dot.
        QString suffix = QFileInfo(local).suffix();
        if (suffix.isEmpty())
            suffix = QFileInfo(attachment.FileName.value_or(QString())).suffix();
        revealed = _viewOnce->Reveal(local, suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
        break;
    }
    // An own message is only shown here; the peer's VIEWED receipt consumes it.
    if (!message->IsOutgoing) {
        auto consuming = ConsumeViewOnceAsync(*message, true, ct);
        co_await std::move(consuming);
    }
    co_return revealed;
}

// Marks the message opened, announces it, then tells the sender and the account's other devices if
// notifyPeer is set. With notifyPeer false it stops after the local part.
QCoro::Task<void> ConversationNotices::ConsumeViewOnceAsync(ChatMessage message, bool notifyPeer, std::stop_token ct)
{
    // The opened flag is tested on the copy passed in. A message already opened there returns
    // early, so it causes no second receipt or sync.
    if (!message.IsViewOnce || message.IsViewOnceOpened)
        co_return;
    auto marking = _messages->MarkViewOnceOpenedAsync(message.Id, ct);
    std::optional<ChatMessage> updated = co_await std::move(marking);
    // If the store hands back no updated message, the opened state is built from the caller's
    // copy, so that listeners still see it opened and without attachments.
    if (!updated) {
        updated = message;
        updated->IsViewOnceOpened = true;
        updated->Attachments.clear();
    }
    auto announcing = _state.EmitAsync(SidecarEvent::MessageUpdated{*updated}, ct);
    co_await std::move(announcing);

    // One snapshot serves the rest of the call, so the own-id test and the sync message use the
    // same account. Both pointers must be set from here on, since syncViewOnceOpenAsync
    // dereferences the account without a test.
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!notifyPeer || !snapshot.Account || !snapshot.Protocol)
        co_return;
    const QString sender = message.SenderServiceId.trimmed();
    // No receipt goes out when the sender is missing, is the own account or is a group id. The
    // sync below still runs in these cases.
    if (!sender.isEmpty() && !sameId(sender, snapshot.Account->Aci) && !GroupIds::IsGroupConversationId(sender)) {
        auto receipting = _receipts(sender, Viewed, QList<quint64>{quint64(message.SentAtMs)}, ct);
        co_await std::move(receipting);
    }
    auto syncing = syncViewOnceOpenAsync(snapshot, message, ct);
    co_await std::move(syncing);
}

// Tells the account's other devices by sending a sync message to its own ACI. The snapshot must
// hold an account.
QCoro::Task<void> ConversationNotices::syncViewOnceOpenAsync(ClientState::AccountAndProtocol snapshot,
                                                             ChatMessage message, std::stop_token ct)
{
    // Everything thrown in here is swallowed, a cancellation included, so the caller carries on as
    // if the sync had gone out.
    try {
        auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
        const std::optional<QByteArray> certificate = co_await std::move(certifying);
        rovoziservice::Content content;
        auto *open = content.mutable_syncmessage()->mutable_viewonceopen();
        // Sender and sent time together name the opened message; no local message id is sent.
        open->set_senderaci(message.SenderServiceId.toStdString());
        open->set_timestamp(quint64(message.SentAtMs));
        const std::string bytes = content.SerializeAsString();
        auto stamping = _sender.NextTimestampAsync(nowMs(), ct);
        const qint64 timestamp = co_await std::move(stamping);
        auto sending = _encrypted->SendEncryptedContentAsync(
            snapshot.Protocol, snapshot.Account->Aci, QByteArray::fromStdString(bytes),
            certificate.value_or(QByteArray()), snapshot.Account->DeviceId, timestamp,
            Sending::DataMessageSender::NoOtherDevice, ct, true, false);
        co_await std::move(sending);
    } catch (...) {
        // Without another device there is nobody to tell; the local consumption stands.
    }
}

// An unknown conversation counts as not suppressed, so a first contact without a stored chat still
// gets notices. SendReadReceiptAsync tests the two flags itself, because it treats a request
// differently from a blocked chat.
QCoro::Task<bool> ConversationNotices::ShouldSuppressPeerNoticesAsync(QString conversationId, std::stop_token ct)
{
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    co_return conversation && (conversation->IsBlocked || conversation->IsMessageRequest);
}

// Marks the chat's unread incoming messages as read, clears its unread state and then sends the
// receipts. messageId matters only when nothing in the loaded window is unread.
QCoro::Task<void> ConversationNotices::SendReadReceiptAsync(QString conversationId, QString messageId,
                                                            std::stop_token ct)
{
    auto loadingChat = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> chat = co_await std::move(loadingChat);
    // A blocked chat is left untouched: no status, count or receipt changes.
    if (chat && chat->IsBlocked)
        co_return;
    if (chat && chat->IsMessageRequest) {
        // The sender of a request is told nothing, and its messages stay unread for the receipts an
        // acceptance sends; but the user has seen the chat, so its unread count goes.
        auto clearing = ClearOpenedConversationUnreadAsync(conversationId, ct);
        co_await std::move(clearing);
        co_return;
    }
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    // ReadWindow bounds how many messages one call looks at; those outside it are neither marked
    // nor named in a receipt.
    auto loading = _messages->GetMessagesAsync(conversationId, ReadWindow, ct);
    const QList<ChatMessage> recent = co_await std::move(loading);
    QList<ChatMessage> unread;
    for (const auto &message : recent)
        if (!message.IsOutgoing && message.Status < MessageStatus::Read)
            unread << message;

    // With nothing unread, just the named message is passed to markReadAsync, which can still
    // announce a timer that starts. No receipt goes out on this path.
    if (unread.isEmpty()) {
        for (const auto &message : recent) {
            if (message.Id != messageId)
                continue;
            auto reading = markReadAsync(message, ct);
            co_await std::move(reading);
            break;
        }
        auto clearing = ClearOpenedConversationUnreadAsync(conversationId, ct);
        co_await std::move(clearing);
        co_return;
    }
    // Marking comes before the ReadReceipts test below, so an account with receipts off still has
    // its messages read locally.
    for (const auto &message : unread) {
        auto reading = markReadAsync(message, ct);
        co_await std::move(reading);
    }
    auto clearing = ClearOpenedConversationUnreadAsync(conversationId, ct);
    co_await std::move(clearing);

    // Without an account the setting is unknown and the receipts go out.
    if (account && !account->ReadReceipts)
        co_return;
    const QString self = account ? account->Aci : QString();
    // The own account is told nothing: its devices learn of reads otherwise, and the service refuses
    // a receipt to the sending device.
    const auto isSelf = [&self](const QString &id) { return !self.isEmpty() && sameId(id, self); };
    if (!GroupIds::IsGroupConversationId(conversationId)) {
        // The list is not empty here, which first() needs. In a 1:1 chat one receipt carries all
        // the times; the conversation id stands in when the message names no sender.
        QString to = unread.first().SenderServiceId.trimmed();
        if (to.isEmpty())
            to = conversationId;
        if (isSelf(to))
            co_return;
        QList<quint64> times;
        for (const auto &message : unread)
            times << quint64(message.SentAtMs);
        auto receipting = _receipts(to, Read, times, ct);
        co_await std::move(receipting);
        co_return;
    }
    // One receipt per sender, each naming only that sender's messages, in order of first appearance.
    QStringList senders;
    // A QMap iterates in key order, so the separate list keeps the order of appearance. Messages
    // from B, A, B sent at 10, 20, 30 give B a receipt for 10 and 30, then A one for 20.
    QMap<QString, QList<quint64>> timesBySender;
    for (const auto &message : unread) {
        const QString sender = message.SenderServiceId.trimmed();
        if (sender.isEmpty() || GroupIds::IsGroupConversationId(sender) || isSelf(sender))
            continue;
        if (!timesBySender.contains(sender))
            senders << sender;
        timesBySender[sender] << quint64(message.SentAtMs);
    }
    for (const QString &sender : senders) {
        auto receipting = _receipts(sender, Read, timesBySender.value(sender), ct);
        co_await std::move(receipting);
    }
}

// Raises the stored status to Read and emits an update only if that gave the message an expiry
// time it did not have before. Other reads are silent here; the chat's unread count is announced
// separately.
QCoro::Task<void> ConversationNotices::markReadAsync(ChatMessage message, std::stop_token ct)
{
    auto upgrading = _messages->TryUpgradeMessageStatusAsync(message.Id, MessageStatus::Read, ct);
    const std::optional<ChatMessage> updated = co_await std::move(upgrading);
    // Shown read in its open chat: a disappearing message's timer runs from now, and the thread
    // counts it down.
    if (updated && updated->ExpiresAtMs && !message.ExpiresAtMs) {
        auto announcing = _state.EmitAsync(SidecarEvent::MessageUpdated{*updated}, ct);
        co_await std::move(announcing);
    }
}

// Zeroes the unread count and removes the marked-unread flag. A chat that is unknown or has
// neither returns without a write or an event.
QCoro::Task<void> ConversationNotices::ClearOpenedConversationUnreadAsync(QString conversationId, std::stop_token ct)
{
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    if (!conversation || (conversation->UnreadCount <= 0 && !conversation->IsMarkedUnread))
        co_return;
    const bool wasMarked = conversation->IsMarkedUnread;
    auto zeroing = _messages->SetConversationUnreadAsync(conversationId, 0, ct);
    co_await std::move(zeroing);
    auto unmarking = _messages->SetConversationMarkedUnreadAsync(conversationId, false, ct);
    co_await std::move(unmarking);
    // Announced after both writes, so that the event shows the chat with count and flag already
    // cleared.
    auto announcing = _conversations->EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
    // The marked-unread flag is kept by the storage service as well.
    if (wasMarked) {
        // Clearing a count alone needs no push: a chat with 3 unread messages and no mark ends
        // before this.
        auto pushing = _conversations->PushStorageSafeAsync(conversationId, ct);
        co_await std::move(pushing);
    }
}

// Sends a started or stopped typing notice to the peer of a 1:1 chat, or to each group member
// other than the own account. Nothing is stored.
QCoro::Task<void> ConversationNotices::SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct)
{
    if (conversationId.trimmed().isEmpty())
        co_return;
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (account && !account->TypingIndicators)
        co_return;
    const QString self = account ? account->Aci : QString();
    // Note to Self: nobody to tell, and the service refuses a message to the sending device.
    if (!self.isEmpty() && sameId(conversationId, self))
        co_return;
    auto suppressing = ShouldSuppressPeerNoticesAsync(conversationId, ct);
    if (co_await std::move(suppressing))
        co_return;
    if (!GroupIds::IsGroupConversationId(conversationId)) {
        // A 1:1 notice carries no group id; the group path below passes one, which tells the
        // receiver which chat is meant.
        auto typing = _typing(conversationId, isTyping, ct, std::nullopt);
        co_await std::move(typing);
        co_return;
    }
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    std::optional<QByteArray> masterKey;
    // The master key is sought in the stored service id first and in the conversation id second.
    // If neither yields one, or no group identifier can be derived from it, no member is notified.
    if (conversation && conversation->ServiceId)
        masterKey = GroupIds::TryParseMasterKey(*conversation->ServiceId);
    if (!masterKey)
        masterKey = GroupIds::TryParseMasterKey(conversationId);
    if (!masterKey)
        co_return;
    const std::optional<QByteArray> groupId = LibRovozi::Native::GroupV2Native::TryGetGroupIdentifier(*masterKey);
    if (!groupId)
        co_return;
    auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
    const QStringList members = co_await std::move(listing);
    for (const QString &member : members) {
        // Without an account self is empty, and then no member is skipped as the own one.
        if (member.trimmed().isEmpty() || (!self.isEmpty() && sameId(member, self)))
            continue;
        // Members are notified one after another, so an exception from one call ends the loop and
        // the later members hear nothing.
        auto typing = _typing(member, isTyping, ct, groupId);
        co_await std::move(typing);
    }
}

// Sets the disappearing-message timer, where 0 turns it off. A group goes through GroupTimer;
// other chats get a data message with the timer update flag, followed by the local writes.
QCoro::Task<void> ConversationNotices::SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                           std::stop_token ct)
{
    // A negative value becomes 0 before the cast to unsigned below, which would otherwise turn -1
    // into 4294967295 seconds.
    const qint32 seconds = qMax(0, expireTimerSeconds);
    auto stamping = _sender.NextTimestampAsync(nowMs(), ct);
    const qint64 stamped = co_await std::move(stamping);
    rovoziservice::DataMessage update;
    update.set_timestamp(quint64(stamped));
    update.set_expiretimer(quint32(seconds));
    update.set_flags(quint32(rovoziservice::DataMessage::EXPIRATION_TIMER_UPDATE));
    _sender.AttachLocalProfileKey(update);
    // Read out now because the update is moved into the send further down and must not be read
    // after that.
    const qint64 timestamp = qint64(update.timestamp());

    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> existing = co_await std::move(loading);
    QByteArray masterKey;
    // For a stored chat with a master key the group change replaces the data message. This method
    // then sends, stores and announces nothing itself.
    if (GroupTimer && existing && Groups::GroupV2SyncHandler::TryMasterKey(*existing, masterKey)) {
        auto committing = GroupTimer(conversationId, seconds, ct);
        co_await std::move(committing);
        co_return;
    }
    // The stored service id is the address when there is one that is not blank; otherwise the
    // conversation id is used as the recipient.
    QString recipient = conversationId;
    if (existing && existing->ServiceId && !existing->ServiceId->trimmed().isEmpty())
        recipient = *existing->ServiceId;
    const QString preview = Handlers::EnvelopeHandler::ExpirePreview(seconds);

    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(update), preview, ct);
    co_await std::move(sending);

    // A chat not stored before gets its row here, ahead of the timer write, with the timer change
    // as its preview line and the send's timestamp as its time.
    if (!existing) {
        Conversation created;
        created.Id = conversationId;
        created.ServiceId = recipient;
        created.Title = recipient;
        created.LastMessagePreview = preview;
        created.LastMessageAtMs = timestamp;
        created.ExpireTimerSeconds = seconds;
        auto creating = _messages->UpsertConversationAsync(created, ct);
        co_await std::move(creating);
    }
    // Stored only once the update went out: a failed send keeps the old timer.
    auto storing = _messages->SetConversationExpireTimerAsync(conversationId, seconds, ct);
    co_await std::move(storing);
    // Reloaded so that the event carries what the store now holds. If the reload finds nothing,
    // the copy from before the send is used with the new timer set on it.
    auto reloading = _messages->GetConversationAsync(conversationId, ct);
    std::optional<Conversation> current = co_await std::move(reloading);
    if (!current && existing) {
        current = *existing;
        current->ExpireTimerSeconds = seconds;
    }
    if (current) {
        auto announcing = _state.EmitAsync(SidecarEvent::ConversationUpdated{*current}, ct);
        co_await std::move(announcing);
    }
}

// A blank query is no filter: it returns the chat's messages up to the limit, so clearing the
// search field brings the plain list back.
QCoro::Task<QList<ChatMessage>> ConversationNotices::SearchMessagesAsync(QString conversationId, QString query,
                                                                         qint32 limit, std::stop_token ct)
{
    if (query.trimmed().isEmpty()) {
        auto loading = _messages->GetMessagesAsync(conversationId, limit, ct);
        QList<ChatMessage> newest = co_await std::move(loading);
        co_return newest;
    }
    auto searching = _messages->SearchMessagesAsync(conversationId, query.trimmed(), limit, ct);
    QList<ChatMessage> found = co_await std::move(searching);
    co_return found;
}

// Unlike the search within one chat, a blank query here finds nothing and does not touch the
// store.
QCoro::Task<QList<ChatMessage>> ConversationNotices::SearchAllMessagesAsync(QString query, qint32 limit,
                                                                            std::stop_token ct)
{
    if (query.trimmed().isEmpty())
        co_return QList<ChatMessage>{};
    auto searching = _messages->SearchAllMessagesAsync(query.trimmed(), limit, ct);
    QList<ChatMessage> found = co_await std::move(searching);
    co_return found;
}

} // namespace Quelvan::Client::Notices
