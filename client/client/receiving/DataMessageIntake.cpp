// A received data message: its side effects (profile key, timer, group-call update), then, when it
// has chat content, its attachments and quote, the stored message, the conversation, the events,
// the notification and the delivery receipt.

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/client/receiving/wire/ContactShareWire.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/receiving/wire/QuoteWire.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/identity/Usernames.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/PollMath.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/text/MentionCodec.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <algorithm>

namespace Quelvan::Client::Handlers {

using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
using Storage::ContactRecord;

namespace {

const ContactRecord *findContact(const QList<ContactRecord> &contacts, const QString &serviceId)
{
    for (const ContactRecord &contact : contacts)
        if (contact.ServiceId.compare(serviceId, Qt::CaseInsensitive) == 0)
            return &contact;
    return nullptr;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

bool EnvelopeHandler::IsEmptyChatPayload(const rovoziservice::DataMessage &data)
{
    return data.body().empty() && data.attachments_size() == 0 && !data.has_sticker() && !data.has_pollcreate() &&
           data.contact_size() == 0;
}

std::optional<Core::Models::PollInfo> EnvelopeHandler::TryParsePoll(const rovoziservice::DataMessage &data)
{
    if (!data.has_pollcreate())
        return std::nullopt;
    QStringList options;
    for (const std::string &option : data.pollcreate().options())
        options << QString::fromStdString(option);
    return Core::Util::PollMath::FromInbound(QString::fromStdString(data.pollcreate().question()),
                                             data.pollcreate().allowmultiple(), options);
}

std::optional<qint64> EnvelopeHandler::ExpireAt(qint64 fromMs, qint32 seconds)
{
    if (seconds <= 0)
        return std::nullopt;
    return fromMs + qint64(seconds) * 1000;
}

QString EnvelopeHandler::ExpirePreview(qint32 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("已关闭限时消息");
    return QStringLiteral("限时消息：") + FormatExpireTimer(seconds);
}

QString EnvelopeHandler::FormatExpireTimer(qint32 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("关闭");
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" 秒");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" 分钟");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral(" 小时");
    if (seconds < 604800)
        return QString::number(seconds / 86400) + QStringLiteral(" 天");
    return QString::number(seconds / 604800) + QStringLiteral(" 周");
}

QString EnvelopeHandler::MentionName(const QList<ContactRecord> &contacts, const QString &aci)
{
    if (const ContactRecord *contact = findContact(contacts, aci)) {
        const QString name = contact->DisplayName();
        if (!IsBlank(name) && !Corvanti::Uuid::IsUuidText(name.trimmed()))
            return name;
        if (contact->Number && !IsBlank(*contact->Number))
            return *contact->Number;
    }
    return aci.size() > 8 ? aci.left(8) : aci;
}

QString EnvelopeHandler::FormatMentionBody(const QString &body, const QList<Core::Models::MessageMention> &mentions,
                                           const QList<ContactRecord> &contacts)
{
    return Core::Util::MentionCodec::FormatForDisplay(
        body, mentions, [&contacts](const QString &aci) { return MentionName(contacts, aci); });
}

QString EnvelopeHandler::PreviewMentionBody(const QString &body, const QList<Core::Models::MessageMention> &mentions,
                                            const QList<Core::Models::MessageTextStyle> &styles,
                                            const QList<ContactRecord> &contacts)
{
    return Core::Util::ConversationPreview::FromWire(
        body, mentions, styles, [&contacts](const QString &aci) { return MentionName(contacts, aci); });
}

bool EnvelopeHandler::MentionsSelf(const QList<Core::Models::MessageMention> &mentions, const QString &selfAci)
{
    if (IsBlank(selfAci))
        return false;
    for (const auto &mention : mentions)
        if (mention.Aci.compare(selfAci, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QCoro::Task<void> EnvelopeHandler::CaptureProfileKeyAsync(QString serviceId, QByteArray profileKey, std::stop_token ct)
{
    auto reading = _messages->GetContactAsync(serviceId, ct);
    const std::optional<ContactRecord> existing = co_await std::move(reading);
    // Every message carries the key: a commit only when it changed.
    if (existing && existing->ProfileKey == profileKey)
        co_return;
    ContactRecord contact;
    contact.ServiceId = serviceId;
    contact.ProfileKey = profileKey;
    if (existing) {
        contact.Number = existing->Number;
        contact.ProfileName = existing->ProfileName;
        contact.About = existing->About;
        contact.AvatarPath = existing->AvatarPath;
    }
    auto saving = _messages->UpsertContactAsync(contact, ct);
    co_await std::move(saving);
}

QCoro::Task<void> EnvelopeHandler::ApplyExpireTimerAsync(QString conversationId, qint32 seconds, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> existing = co_await std::move(reading);
    if (!existing)
        co_return;
    auto setting = _messages->SetConversationExpireTimerAsync(conversationId, seconds, ct);
    co_await std::move(setting);
    auto rereading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> updated = co_await std::move(rereading);
    if (updated) {
        auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{*updated}, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<QList<AttachmentInfo>> EnvelopeHandler::PersistDataAttachmentsAsync(rovoziservice::DataMessage data,
                                                                                QString messageId, std::stop_token ct)
{
    QList<AttachmentPipeline::InboundPointer> pointers = AttachmentPipeline::PointersForPersist(data);
    if (pointers.isEmpty())
        return []() -> QCoro::Task<QList<AttachmentInfo>> { co_return QList<AttachmentInfo>(); }();
    std::optional<QString> packId;
    std::optional<qint32> stickerId;
    if (data.has_sticker() && data.sticker().packid().size() == 16) {
        packId = QString::fromLatin1(QByteArray::fromStdString(data.sticker().packid()).toHex());
        stickerId = qint32(data.sticker().stickerid());
    }
    return AttachmentPipeline::PersistInboundAsync(std::move(pointers), std::move(messageId), *_rest, *_messages,
                                                   _options->DataDirectory, std::move(ct), packId, stickerId);
}

QCoro::Task<bool> EnvelopeHandler::isMemberAfterRefreshAsync(QString conversationId, QString serviceId,
                                                             std::stop_token ct, QString masterKeyId)
{
    auto checking = isGroupMemberAsync(conversationId, serviceId, ct);
    if (co_await std::move(checking))
        co_return true;
    // A member added since the last refresh is known only after one (throttled) refresh.
    const QString refreshId = masterKeyId.isEmpty() ? conversationId : masterKeyId;
    auto refreshing = _socket.RefreshGroupSafeAsync(refreshId, ct);
    co_await std::move(refreshing);
    auto rechecking = isGroupMemberAsync(conversationId, serviceId, ct);
    const bool member = co_await std::move(rechecking);
    co_return member;
}

QCoro::Task<void> EnvelopeHandler::intakeAsync(ClientState::AccountPtr account, QString sender, bool sealed,
                                               rovoziservice::Envelope envelope, rovoziservice::DataMessage data,
                                               std::stop_token ct)
{
    QString groupId;
    QString masterKeyId;
    const bool isGroup = TryResolveGroupV2(data, groupId, masterKeyId);
    const QString conversationId = isGroup ? groupId : sender;
    if (isGroup) {
        // A master key alone (a removed member keeps it) gives no right to post.
        auto checking = isMemberAfterRefreshAsync(conversationId, sender, ct, masterKeyId);
        if (!co_await std::move(checking)) {
            LogReceive(
                QStringLiteral("drop: group content from non-member from=%1 conv=%2").arg(sender, conversationId));
            co_return;
        }
    }

    auto readingExisting = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> existing = co_await std::move(readingExisting);
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    const ContactRecord *contactPtr = findContact(contacts, sender);
    const std::optional<ContactRecord> contact = contactPtr ? std::optional<ContactRecord>(*contactPtr) : std::nullopt;

    if (data.has_profilekey() && data.profilekey().size() == 32)
        _tasks.Start(CaptureProfileKeyAsync(sender, QByteArray::fromStdString(data.profilekey()), ct),
                     QStringLiteral("profile-key capture"));
    // In a group the timer is part of the group's state, which only the group's changes carry.
    if (data.has_expiretimer() && !isGroup) {
        auto applying = ApplyExpireTimerAsync(conversationId, qint32(data.expiretimer()), ct);
        co_await std::move(applying);
    }
    const bool empty = IsEmptyChatPayload(data);
    if (data.has_delete_()) {
        auto deleting = HandleDeleteAsync(conversationId, qint64(data.delete_().targetsenttimestamp()), sender, ct);
        co_await std::move(deleting);
        co_return;
    }
    if (data.has_admindelete()) {
        auto deleting = HandleAdminDeleteAsync(conversationId, sender, data.admindelete(), ct);
        co_await std::move(deleting);
        co_return;
    }
    if ((data.flags() & rovoziservice::DataMessage_Flags_EXPIRATION_TIMER_UPDATE) != 0 && empty) {
        LogReceive(QStringLiteral("expire-timer-update from=%1 conv=%2 seconds=%3")
                       .arg(sender, conversationId)
                       .arg(data.expiretimer()));
        co_return;
    }
    if (data.has_reaction()) {
        auto reacting =
            HandleReactionAsync(sender, data.reaction(), false, conversationId, qint64(data.timestamp()), ct);
        co_await std::move(reacting);
    }
    if (data.has_pollvote()) {
        auto voting = HandlePollVoteAsync(sender, data.pollvote(), conversationId, false, ct);
        co_await std::move(voting);
    }
    if (data.has_pollterminate()) {
        auto ending = HandlePollTerminateAsync(conversationId, data.pollterminate(), sender, ct);
        co_await std::move(ending);
    }
    if (data.has_groupcallupdate() && isGroup && HandleGroupCallUpdate && !(existing && existing->IsBlocked)) {
        const qint64 now = nowMs();
        const qint64 sentAt = envelope.has_clienttimestamp()   ? qint64(envelope.clienttimestamp())
                              : envelope.has_servertimestamp() ? qint64(envelope.servertimestamp())
                                                               : now;
        const quint32 age = sentAt < 1 ? 0 : quint32(std::max<qint64>(0, (now - sentAt) / 1000));
        auto updating = HandleGroupCallUpdate(conversationId, QString::fromStdString(data.groupcallupdate().eraid()),
                                              sender, age, ct);
        co_await std::move(updating);
    }
    // Profile-key updates, session ends, pins, payments and the like are no chat messages.
    if (empty) {
        LogReceive(QStringLiteral("skip: no chat content from=%1 conv=%2").arg(sender, conversationId));
        co_return;
    }

    const qint64 now = nowMs();
    const qint64 sentAt = data.timestamp() != 0             ? qint64(data.timestamp())
                          : envelope.clienttimestamp() != 0 ? qint64(envelope.clienttimestamp())
                                                            : now;

    // The same envelope offered again (its acknowledgement was lost) is stored once.
    auto findingSame = _messages->FindMessagesByTimestampAsync(conversationId, sentAt, ct);
    const QList<ChatMessage> same = co_await std::move(findingSame);
    std::optional<ChatMessage> storedBefore;
    for (const ChatMessage &message : same) {
        if (!message.IsOutgoing && message.SenderServiceId.compare(sender, Qt::CaseInsensitive) == 0) {
            storedBefore = message;
            break;
        }
    }
    // A row left by a stopped process may have stored the message without the rest: that is done again.
    const bool completing = storedBefore && _pending && _pending->Recovered;
    if (storedBefore && !completing) {
        LogReceive(QStringLiteral("skip: duplicate from=%1 ts=%2").arg(sender).arg(sentAt));
        co_return;
    }

    ChatMessage msg;
    if (completing) {
        msg = *storedBefore;
    } else {
        // Stored below, with its chat where it shows in one.
        auto preparing = prepareDataMessageAsync(
            data, receivedOrigin(conversationId, sender, sentAt, now, isGroup, existing, data, sealed), ct);
        msg = co_await std::move(preparing);
    }
    ReceivedChatMessage received =
        composeReceived(*account, sender, isGroup, masterKeyId, contact, contacts, data, std::move(msg));
    const ChatMessage &stored = received.Write.Message;

    if (Core::Util::StoryReplyWire::ShouldHideFromConversation(stored, isGroup)) {
        if (!completing) {
            auto adding = _messages->AddMessageAsync(stored, ct);
            co_await std::move(adding);
            rememberStickerPack(data, stored, ct);
        }
        auto announcing = _state.EmitAsync(SidecarEvent::MessageReceived{stored}, ct);
        co_await std::move(announcing);
        const QString senderName = contact ? contact->DisplayName() : sender;
        auto notifying = MaybeNotifyHiddenStoryReplyAsync(
            stored, isGroup, senderName, contact && contact->Username ? *contact->Username : QString(), conversationId,
            stored.Mentions, account->Aci, ct);
        co_await std::move(notifying);
        oweDeliveryReceipt(sender, received.ReceiptTimes, ct);
        co_return;
    }

    // A row handled again after a stop finds its message stored with its chat, where it was counted
    // already: it is not counted a second time.
    received.Write.StoreMessage = !completing;
    received.Write.Conversation.UnreadCount = completing ? 0 : 1;
    auto storing = _messages->StoreReceivedMessagesAsync({received.Write}, account->KeepMutedChatsArchived, now, ct);
    const QList<Storage::ReceivedMessageResult> results = co_await std::move(storing);
    const Storage::ReceivedMessageResult result = results.value(0);
    if (!result.Conversation) {
        LogReceive(QStringLiteral("skip: duplicate from=%1 ts=%2").arg(sender).arg(sentAt));
        co_return;
    }
    if (!completing)
        rememberStickerPack(data, stored, ct);
    LogReceive(storedLine(received));
    auto announcing = announceReceivedAsync(std::move(received), result, now, ct);
    co_await std::move(announcing);
}

EnvelopeHandler::DataMessageOrigin
EnvelopeHandler::receivedOrigin(const QString &conversationId, const QString &sender, qint64 sentAt, qint64 now,
                                bool isGroup, const std::optional<Conversation> &existing,
                                const rovoziservice::DataMessage &data, bool sealed)
{
    DataMessageOrigin origin;
    origin.ConversationId = conversationId;
    origin.SenderServiceId = sender;
    origin.SentAtMs = sentAt;
    origin.ReceivedAtMs = now;
    origin.ExpireTimerSeconds = isGroup ? (existing ? existing->ExpireTimerSeconds : 0)
                                        : (data.has_expiretimer() ? qint32(data.expiretimer()) : 0);
    origin.IsOutgoing = false;
    origin.Status = Core::Models::MessageStatus::Delivered;
    origin.IsSealedSender = sealed;
    return origin;
}

EnvelopeHandler::ReceivedChatMessage
EnvelopeHandler::composeReceived(const Core::Models::AccountCredentials &account, const QString &sender, bool isGroup,
                                 const QString &masterKeyId, const std::optional<ContactRecord> &contact,
                                 const QList<ContactRecord> &contacts, const rovoziservice::DataMessage &data,
                                 ChatMessage msg)
{
    const QString body = QString::fromStdString(data.body());
    const QString title = isGroup                                          ? QStringLiteral("群组")
                          : (contact && !contact->DisplayName().isEmpty()) ? contact->DisplayName()
                                                                           : sender;
    const QList<AttachmentInfo> &attachments = msg.Attachments;
    const QList<Core::Models::MessageMention> &mentions = msg.Mentions;
    const QList<Core::Models::MessageTextStyle> &styles = msg.TextStyles;
    const QString shown = FormatMentionBody(body, mentions, contacts);
    const QString senderName = contact ? contact->DisplayName() : sender;

    QString preview;
    if (!isGroup || IsBlank(shown)) {
        preview = contentPreview(data, msg, contacts);
    } else {
        const QString text =
            msg.Poll ? Core::Util::PollMath::FormatPreview(msg.Poll->Question)
            : data.has_sticker()
                ? QStringLiteral("[贴纸]")
                : AttachmentPipeline::Preview(PreviewMentionBody(body, mentions, styles, contacts), attachments);
        preview = senderName + QStringLiteral(": ") + text;
    }
    preview = markedPreview(preview, msg);

    ReceivedChatMessage out;
    out.IsGroup = isGroup;
    out.Sender = sender;
    out.ReceiptTimes = {quint64(msg.SentAtMs)};
    out.MentionsSelf = MentionsSelf(mentions, account.Aci);
    out.NoteTitle = Core::Util::ConversationUsername::ForSearchHitTitle(
        isGroup ? senderName : title, contact && contact->Username ? *contact->Username : QString(), isGroup);
    if (isGroup)
        out.NoteBody = AttachmentPipeline::Preview(PreviewMentionBody(body, mentions, styles, contacts), attachments);
    else if (msg.StoryContext)
        out.NoteBody = Core::Util::StoryReplyWire::FormatNotificationBody(msg, true);
    else
        out.NoteBody = preview;

    Conversation &conversation = out.Write.Conversation;
    conversation.Id = msg.ConversationId;
    conversation.ServiceId = isGroup ? masterKeyId : sender;
    conversation.Title = title;
    conversation.LastMessagePreview = preview;
    conversation.LastMessageAtMs = msg.SentAtMs;
    conversation.UnreadCount = 1;
    conversation.IsGroup = isGroup;
    conversation.AvatarPath = !isGroup && contact ? contact->AvatarPath : std::nullopt;
    conversation.ExpireTimerSeconds = msg.ExpireTimerSeconds;
    // Taken only by a chat not stored yet.
    conversation.IsMessageRequest = sender.compare(account.Aci, Qt::CaseInsensitive) != 0 && !isGroup && !contact;
    out.Write.ShowHidden = !isGroup;
    out.Write.Message = std::move(msg);
    return out;
}

QString EnvelopeHandler::storedLine(const ReceivedChatMessage &received)
{
    const ChatMessage &m = received.Write.Message;
    return QStringLiteral("stored inbound from=%1 conv=%2 group=%3 bodyLen=%4 atts=%5")
        .arg(received.Sender, m.ConversationId, boolText(received.IsGroup))
        .arg(m.Body.size())
        .arg(m.Attachments.size());
}

QCoro::Task<void> EnvelopeHandler::announceReceivedAsync(ReceivedChatMessage received,
                                                         Storage::ReceivedMessageResult result, qint64 now,
                                                         std::stop_token ct)
{
    const ChatMessage &msg = received.Write.Message;
    auto announcing = _state.EmitAsync(SidecarEvent::MessageReceived{msg}, ct);
    co_await std::move(announcing);
    if (received.IsGroup)
        _socket.ScheduleGroupRefresh(msg.ConversationId, ct);

    const Conversation stored = result.Conversation.value_or(received.Write.Conversation);
    if (result.Unarchived) {
        // As it stood before the message took it out of the archive.
        Conversation archived = stored;
        archived.IsArchived = true;
        auto updating = _state.EmitAsync(SidecarEvent::ConversationUpdated{archived}, ct);
        co_await std::move(updating);
    }
    auto updating = _state.EmitAsync(SidecarEvent::ConversationUpdated{stored}, ct);
    co_await std::move(updating);

    // Stored and announced, but a blocked sender learns nothing.
    if (stored.IsBlocked)
        co_return;
    const bool muted = now < stored.MutedUntilMs;
    if (_state.NotificationsEnabled &&
        (!muted || (received.MentionsSelf && !stored.DontNotifyForMentionsIfMuted))) {
        SidecarEvent::DesktopNotification note;
        note.Title = received.NoteTitle;
        note.Body = received.NoteBody;
        note.ConversationId = msg.ConversationId;
        auto notifying = _state.EmitAsync(note, ct);
        co_await std::move(notifying);
    }
    oweDeliveryReceipt(received.Sender, received.ReceiptTimes, ct);
}

QCoro::Task<ChatMessage> EnvelopeHandler::storeDataMessageAsync(rovoziservice::DataMessage data,
                                                                DataMessageOrigin origin, std::stop_token ct)
{
    auto preparing = prepareDataMessageAsync(data, origin, ct);
    ChatMessage message = co_await std::move(preparing);
    auto adding = _messages->AddMessageAsync(message, ct);
    co_await std::move(adding);
    rememberStickerPack(data, message, ct);
    co_return message;
}

void EnvelopeHandler::rememberStickerPack(const rovoziservice::DataMessage &data, const ChatMessage &message,
                                          std::stop_token ct)
{
    if (data.has_sticker())
        _tasks.Start(_stickers->RememberFromInboundAsync(data.sticker(), message.Attachments, std::move(ct)),
                     QStringLiteral("sticker pack"));
}

QCoro::Task<ChatMessage> EnvelopeHandler::prepareDataMessageAsync(rovoziservice::DataMessage data,
                                                                  DataMessageOrigin origin, std::stop_token ct)
{
    const QString messageId = AttachmentPipeline::NewId();
    auto persisting = PersistDataAttachmentsAsync(data, messageId, ct);
    const QList<AttachmentInfo> attachments = co_await std::move(persisting);

    std::optional<Core::Models::MessageQuote> quote = QuoteWire::FromProto(data.has_quote() ? &data.quote() : nullptr);
    if (quote && data.has_quote()) {
        // A thumbnail that cannot be fetched costs the thumbnail, never the message.
        std::optional<QString> failure;
        try {
            auto thumbing =
                QuoteWire::PersistThumbnailAsync(data.quote(), quote, messageId, *_rest, _options->DataDirectory, ct);
            quote = co_await std::move(thumbing);
        } catch (const Corvanti::OperationCanceled &) {
            if (ct.stop_requested())
                throw;
            failure = QStringLiteral("cancelled");
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        if (failure)
            LogReceive(QStringLiteral("quote-thumb-fail msg=%1: %2").arg(messageId, *failure));
    }

    // The fetcher keeps the preview's text when its image cannot be downloaded or saved.
    std::optional<Core::Models::LinkPreview> linkPreview = Sending::LinkPreviewFetcher::FromProto(&data);
    if (linkPreview) {
        auto persistingImage = Sending::LinkPreviewFetcher::PersistPreviewImageAsync(
            &data, messageId, *linkPreview, *_rest, _options->DataDirectory, ct);
        linkPreview = co_await std::move(persistingImage);
    }

    ChatMessage message;
    message.Id = messageId;
    message.ConversationId = origin.ConversationId;
    message.SenderServiceId = origin.SenderServiceId;
    message.Body = QString::fromStdString(data.body());
    message.SentAtMs = origin.SentAtMs;
    message.ReceivedAtMs = origin.ReceivedAtMs;
    message.IsOutgoing = origin.IsOutgoing;
    message.Status = origin.Status;
    message.Attachments = attachments;
    message.Quote = quote;
    message.ExpireTimerSeconds = origin.ExpireTimerSeconds;
    // A received message disappears after it was read, so its timer starts when it is first read
    // (here or on another of the account's devices); one sent from elsewhere runs from its arrival.
    message.ExpiresAtMs = origin.IsOutgoing ? ExpireAt(origin.ReceivedAtMs, origin.ExpireTimerSeconds) : std::nullopt;
    message.Mentions = MentionWire::Parse(data).value_or(QList<Core::Models::MessageMention>());
    message.LinkPreview = linkPreview;
    message.IsViewOnce = data.isviewonce();
    message.Poll = TryParsePoll(data);
    message.SharedContact = ContactShareWire::FromMessage(data);
    message.IsSealedSender = origin.IsSealedSender;
    message.TextStyles = MentionWire::ParseStyles(data).value_or(QList<Core::Models::MessageTextStyle>());
    message.StoryContext =
        data.has_storycontext() ? Core::Util::StoryReplyWire::FromProto(data.storycontext()) : std::nullopt;
    co_return message;
}

QString EnvelopeHandler::contentPreview(const rovoziservice::DataMessage &data, const ChatMessage &message,
                                        const QList<ContactRecord> &contacts)
{
    if (message.Poll)
        return Core::Util::PollMath::FormatPreview(message.Poll->Question);
    if (data.has_sticker())
        return QStringLiteral("[贴纸]");
    if (message.SharedContact)
        return Core::Util::ContactShare::FormatPreview(*message.SharedContact);
    return AttachmentPipeline::Preview(PreviewMentionBody(message.Body, message.Mentions, message.TextStyles, contacts),
                                       message.Attachments);
}

QString EnvelopeHandler::markedPreview(QString preview, const ChatMessage &message)
{
    if (message.IsViewOnce) {
        const bool video = std::any_of(message.Attachments.cbegin(), message.Attachments.cend(),
                                       [](const AttachmentInfo &a) { return a.IsVideo(); });
        preview = video ? QStringLiteral("阅后即焚视频") : QStringLiteral("阅后即焚照片");
    }
    if (message.StoryContext)
        preview = Core::Util::StoryReplyWire::FormatPreview(preview);
    return preview;
}

} // namespace Quelvan::Client::Handlers
