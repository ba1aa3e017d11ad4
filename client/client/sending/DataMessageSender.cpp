/*
 * Sends a finished DataMessage to a person or a group, tells the account's other devices, and
 * records the result in the message store. SendDataMessageAsync completes the message with timer
 * and group context, passes it to SendContentAsync for delivery, and only after that succeeds
 * writes the message and its conversation and emits an update. SendContentAsync chooses between
 * the note to self, one sender-key send for a group, and encryption for each recipient in turn.
 * Encryption, group work and conversation steps sit behind injected interfaces, while account and
 * protocol come from a snapshot of the shared client state. Cancellation is passed on throughout,
 * whereas several other failures become events or trigger a fallback.
 */
#include "client/client/sending/DataMessageSender.h"

#include "client/client/receiving/wire/ContactShareWire.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/receiving/wire/QuoteWire.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/messages/PollMath.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

namespace Quelvan::Client::Sending {

using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;
using Core::Models::SidecarEvent;
namespace GroupIds = Core::Util::GroupConversationIds;

namespace {

const QString NoMembers = QStringLiteral("还没有群成员，无法发送。请等群状态刷新后再试。");
const QString NoGroupKey = QStringLiteral("本地群尚未接入官方 Group v2，不能发送。请使用手机里已有的群。");
// A bit of DataMessage.flags, tested with a mask, so it is also found when other flags are set
// beside it.
constexpr quint32 ExpirationTimerUpdate = 2;

// Id128 gives 32 hex digits without braces or dashes. The id is local to the stored message and is
// not put into what is sent.
QString NewMessageId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Whitespace alone counts as blank, so a body of spaces does not turn a reaction or timer change
// into a stored message.
bool IsBlank(const std::string &text)
{
    return QString::fromStdString(text).trimmed().isEmpty();
}

QByteArray Serialized(const google::protobuf::Message &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// Lets the concrete sender be used through IEncryptedSend, forwarding the arguments unchanged. It
// holds only a reference, so the sender must outlive the adapter and every task obtained from it.
class SenderAdapter final : public IEncryptedSend {
public:
    explicit SenderAdapter(EncryptedContentSender &sender) : m_sender(sender) {}
    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token ct) override
    {
        return m_sender.EnsureSenderCertificateAsync(std::move(ct));
    }
    QCoro::Task<bool> SendEncryptedContentAsync(Handlers::ClientState::ProtocolPtr protocol, QString destination,
                                                QByteArray plaintext, QByteArray senderCert,
                                                std::optional<qint32> skipDeviceId, qint64 timestamp,
                                                QString emptyDevicesError, std::stop_token ct, bool urgent,
                                                bool online) override
    {
        return m_sender.SendEncryptedContentAsync(std::move(protocol), std::move(destination), std::move(plaintext),
                                                  std::move(senderCert), skipDeviceId, timestamp,
                                                  std::move(emptyDevicesError), std::move(ct), urgent, online);
    }

private:
    EncryptedContentSender &m_sender;
};

} // namespace

QString DataMessageSender::OfficialNeedsNative()
{
    return QStringLiteral(
        "官方服务器需要 librovozi FFI 才能互通。Windows：scripts/build-librovozi-ffi.ps1 → native/rovozi_ffi.dll；"
        "macOS：scripts/build-librovozi-ffi.sh → native/librovozi_ffi.dylib。");
}

// Shared ownership covers the adapter only, not the sender passed in.
std::shared_ptr<IEncryptedSend> EncryptedSendOf(EncryptedContentSender &sender)
{
    return std::make_shared<SenderAdapter>(sender);
}

DataMessageSender::DataMessageSender(std::shared_ptr<const Core::RovoziServerOptions> options,
                                     std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                                     std::shared_ptr<IEncryptedSend> encrypted, std::shared_ptr<IGroupSending> groups,
                                     std::shared_ptr<IConversationSteps> conversations)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _state(state),
      _encrypted(std::move(encrypted)),
      _groups(std::move(groups)),
      _conversations(std::move(conversations))
{}

// Account and protocol come from a single snapshot, so a send works with a pair that belongs
// together even if the state changes meanwhile. On an official-like server a protocol without the
// native library is refused here, before anything is encrypted or stored.
Handlers::ClientState::AccountAndProtocol DataMessageSender::readyOrThrow() const
{
    auto snapshot = _state.Snapshot();
    if (!snapshot.Account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    if (!snapshot.Protocol)
        throw Corvanti::InvalidOperationException(QStringLiteral("Protocol not ready"));
    if (_options->IsOfficialLike() && !snapshot.Protocol->UsesNativeFfi())
        throw Corvanti::InvalidOperationException(OfficialNeedsNative());
    return snapshot;
}

// The store has the last word on the timestamp, with the clock's value as its input. Callers
// should use the returned value, not nowMs.
QCoro::Task<qint64> DataMessageSender::NextTimestampAsync(qint64 nowMs, std::stop_token ct)
{
    return _messages->NextSendTimestampAsync(nowMs, std::move(ct));
}

// True for messages that act on something else and get no row of their own. A reaction or a timer
// change counts only without text and files: a reaction with the body "ok" is stored. A delete
// counts whatever else the message carries. A poll vote or poll end counts unless the same message
// also creates a poll.
bool DataMessageSender::IsUnstored(const rovoziservice::DataMessage &m)
{
    const bool blank = IsBlank(m.body());
    const bool noFiles = m.attachments_size() == 0;
    if (m.has_reaction() && blank && noFiles)
        return true;
    const bool anyDelete = m.has_delete_() || m.has_admindelete();
    if (!anyDelete && (m.flags() & ExpirationTimerUpdate) != 0 && blank && noFiles)
        return true;
    if (anyDelete)
        return true;
    if ((m.has_pollvote() || m.has_pollterminate()) && !m.has_pollcreate())
        return true;
    return m.has_groupcallupdate();
}

// Either id may be missing, but not both. With only a recipient, that id also names the
// conversation; with only a conversation id, it doubles as the recipient. Whether this is a group
// is decided from the conversation id alone. The preview is the line for the chat list and becomes
// the body only where there is no text of its own.
QCoro::Task<ChatMessage> DataMessageSender::SendDataMessageAsync(std::optional<QString> conversationId,
                                                                 std::optional<QString> recipientServiceId,
                                                                 rovoziservice::DataMessage dataMessage,
                                                                 QString preview, std::stop_token ct,
                                                                 std::optional<Core::Models::LinkPreview> storedPreview,
                                                                 std::optional<QString> storedQuoteThumb)
{
    const auto ready = readyOrThrow();
    const QString selfAci = ready.Account->Aci;
    const std::optional<QString> recipientOpt = recipientServiceId ? recipientServiceId : conversationId;
    if (!recipientOpt)
        throw Corvanti::ArgumentException(QStringLiteral("recipientServiceId or conversationId required"));
    const QString recipient = *recipientOpt;
    const QString convId = conversationId ? *conversationId : recipient;
    const bool isGroup = GroupIds::IsGroupConversationId(convId);

    // Timer and group context must be in place before the message is copied into content and sync
    // below; otherwise recipients and the own devices would get a message without them. Both
    // helpers change dataMessage through a reference, which holds because each task is awaited at
    // once.
    auto timing = AttachExpireTimerAsync(convId, dataMessage, ct);
    co_await std::move(timing);
    if (isGroup) {
        auto grouping = AttachGroupContextAsync(convId, dataMessage, ct);
        co_await std::move(grouping);
    }
    // The time is taken from the message itself, so whoever builds it must have set it. The same
    // value goes to the recipients, the sync copy and the stored row, and it is the base for the
    // expiry.
    const qint64 timestamp = qint64(dataMessage.timestamp());

    rovoziservice::Content sync;
    auto *sent = sync.mutable_syncmessage()->mutable_sent();
    sent->set_timestamp(quint64(timestamp));
    *sent->mutable_message() = dataMessage;
    // A group transcript names no single destination; the group context inside the copied message
    // identifies the chat.
    if (!isGroup)
        sent->set_destinationserviceid(recipient.toStdString());
    rovoziservice::Content content;
    *content.mutable_datamessage() = dataMessage;

    const QString target = isGroup ? convId : recipient;
    std::optional<rovoziservice::Content> syncContent = std::move(sync);
    std::optional<QString> convArg = convId;
    // Raises an error when nobody could be reached, so nothing below runs and a failed send leaves
    // no stored message.
    auto sending = SendContentAsync(target, std::move(content), timestamp, std::move(syncContent), ct, convArg);
    const bool usedSealed = co_await std::move(sending);

    ChatMessage message;
    message.Id = NewMessageId();
    message.ConversationId = convId;
    message.SenderServiceId = selfAci;
    message.SentAtMs = timestamp;
    message.ReceivedAtMs = timestamp;
    message.IsOutgoing = true;
    message.Status = MessageStatus::Sent;
    // Returns before any write: neither the message row nor the conversation's preview and unread
    // count are touched, and no update is emitted. The caller still gets a message showing the
    // preview text.
    if (IsUnstored(dataMessage)) {
        message.Body = preview;
        co_return message;
    }

    message.SharedContact = Handlers::ContactShareWire::FromMessage(dataMessage);
    const QString body = QString::fromStdString(dataMessage.body());
    // A file keeps its caption alone: the preview line ("[文件] name") is the chat list's, and as the
    // body it would show (and be translated) under the file as if the user had written it.
    if (dataMessage.has_pollcreate() || dataMessage.has_sticker() || message.SharedContact ||
        dataMessage.attachments_size() > 0)
        message.Body = body;
    else
        message.Body = body.trimmed().isEmpty() ? preview : body;
    if (dataMessage.has_quote()) {
        message.Quote = Handlers::QuoteWire::FromProto(&dataMessage.quote());
        // The thumbnail path is a local file reference that the wire quote does not supply, so the
        // caller passes it in. A blank path leaves the parsed quote as it is.
        if (message.Quote && storedQuoteThumb && !storedQuoteThumb->trimmed().isEmpty())
            message.Quote->ThumbnailPath = *storedQuoteThumb;
    }
    message.Mentions = MentionWire::Parse(dataMessage).value_or(QList<Core::Models::MessageMention>{});
    message.TextStyles = MentionWire::ParseStyles(dataMessage).value_or(QList<Core::Models::MessageTextStyle>{});
    if (dataMessage.has_expiretimer())
        message.ExpireTimerSeconds = qint32(dataMessage.expiretimer());
    // The timer starts at the send time. With timestamp 1000000 and 60 seconds the message expires
    // at 1060000. The cast comes before the multiplication because four weeks are 2419200 seconds,
    // and that times 1000 no longer fits in 32 bits.
    if (message.ExpireTimerSeconds > 0)
        message.ExpiresAtMs = timestamp + qint64(message.ExpireTimerSeconds) * 1000;
    if (dataMessage.has_pollcreate()) {
        const auto &poll = dataMessage.pollcreate();
        QStringList options;
        for (const auto &option : poll.options())
            options << QString::fromStdString(option);
        message.Poll =
            Core::Util::PollMath::FromInbound(QString::fromStdString(poll.question()), poll.allowmultiple(), options);
    }
    if (dataMessage.has_storycontext())
        message.StoryContext = Core::Util::StoryReplyWire::FromProto(dataMessage.storycontext());
    // A preview supplied by the caller wins over the one read back from the message.
    message.LinkPreview = storedPreview ? storedPreview : LinkPreviewFetcher::FromProto(&dataMessage);
    message.IsViewOnce = dataMessage.isviewonce();
    message.IsSealedSender = usedSealed;
    auto adding = _messages->AddMessageAsync(message, ct);
    co_await std::move(adding);

    // Such a story reply is already stored at this point but leaves no trace in the chat list: the
    // conversation is not updated, a pending request stays as it is, and no event goes out.
    if (Core::Util::StoryReplyWire::ShouldHideFromConversation(message, isGroup))
        co_return message;

    // Read before the conversation is written, because the old title, avatar, timer and request
    // state are needed below. For a group without a stored row a generic title is used.
    auto reading = _messages->GetConversationAsync(convId, ct);
    const std::optional<Conversation> existing = co_await std::move(reading);
    Conversation updated;
    updated.Id = convId;
    if (isGroup) {
        updated.Title = existing ? existing->Title : QStringLiteral("群组");
        updated.ServiceId = existing && existing->ServiceId ? existing->ServiceId : std::optional<QString>(recipient);
        updated.AvatarPath = existing ? existing->AvatarPath : std::nullopt;
    } else {
        auto titling = _conversations->ResolveDisplayTitleAsync(convId, recipient, ct);
        updated.Title = co_await std::move(titling);
        updated.ServiceId = recipient;
    }
    updated.LastMessagePreview = preview;
    updated.LastMessageAtMs = timestamp;
    updated.UnreadCount = 0;
    updated.IsGroup = isGroup;
    // A timer already set on the conversation is kept. With 3600 stored and 60 on this message it
    // stays 3600; with none stored it becomes 60.
    updated.ExpireTimerSeconds =
        existing && existing->ExpireTimerSeconds > 0 ? existing->ExpireTimerSeconds : message.ExpireTimerSeconds;
    auto upserting = _messages->UpsertConversationAsync(updated, ct);
    co_await std::move(upserting);

    // Answering a message request accepts it. The flag has to come from the row read earlier,
    // since the next call clears it in the store. For a direct chat the contact is then accepted,
    // the change pushed to storage and the request answered, in that order; for a group only the
    // flag is cleared.
    const bool wasPending = existing && existing->IsMessageRequest;
    auto clearing = _messages->SetConversationMessageRequestAsync(convId, false, ct);
    co_await std::move(clearing);
    if (wasPending && !isGroup) {
        auto accepting = _conversations->EnsureAcceptedContactAsync(convId, ct);
        co_await std::move(accepting);
        auto pushing = _conversations->PushStorageSafeAsync(convId, ct);
        co_await std::move(pushing);
        auto answering = _conversations->SendMessageRequestResponseSafeAsync(convId, 1, ct);
        co_await std::move(answering);
    }
    SidecarEvent event = SidecarEvent::ConversationUpdated{updated};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
    co_return message;
}

// Encrypts the transcript to the account's own id, with this device passed as the one to skip.
// NoOtherDevice is handed over as the error text for an empty device list, and SendContentAsync
// later recognises that case by it.
QCoro::Task<void> DataMessageSender::sendSyncAsync(Handlers::ClientState::ProtocolPtr protocol, QString selfAci,
                                                   qint32 selfDevice, QByteArray sync, QByteArray senderCert,
                                                   qint64 timestamp, std::stop_token ct)
{
    auto sending = _encrypted->SendEncryptedContentAsync(std::move(protocol), std::move(selfAci), std::move(sync),
                                                         std::move(senderCert), selfDevice, timestamp, NoOtherDevice,
                                                         std::move(ct), true, false);
    co_await std::move(sending);
}

// Delivers one content and returns whether sealed sender was used: for single sends, true once at
// least one recipient was reached that way; after a successful sender-key send, always true. It
// raises an error only if no recipient was reached, so a partly delivered group message counts as
// sent.
QCoro::Task<bool> DataMessageSender::SendContentAsync(QString recipient, rovoziservice::Content content,
                                                      qint64 timestamp,
                                                      std::optional<rovoziservice::Content> syncContent,
                                                      std::stop_token ct, std::optional<QString> conversationId)
{
    const auto ready = readyOrThrow();
    const QString selfAci = ready.Account->Aci;
    const qint32 selfDevice = ready.Account->DeviceId;
    const QString convId = conversationId ? *conversationId : recipient;
    const bool isGroup = GroupIds::IsGroupConversationId(convId);

    // A missing certificate does not stop the send. It becomes an empty byte array, which rules
    // out the sender-key path below and is passed on to the single sends.
    auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QByteArray senderCert = certificate.value_or(QByteArray());
    const std::optional<QByteArray> sync =
        syncContent ? std::optional<QByteArray>(Serialized(*syncContent)) : std::nullopt;

    // A note to self has no recipient, so the content itself is not sent and only the transcript
    // goes to the own devices. The result is false in every case, and without a transcript nothing
    // is sent at all. Ids are compared without regard to case.
    if (!isGroup && recipient.compare(selfAci, Qt::CaseInsensitive) == 0) {
        if (!sync)
            co_return false;
        try {
            auto syncing = sendSyncAsync(ready.Protocol, selfAci, selfDevice, *sync, senderCert, timestamp, ct);
            co_await std::move(syncing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            // Without another device there is nobody to tell.
        }
        co_return false;
    }

    auto resolving = ResolveSendDestinationsAsync(convId, recipient, selfAci, ct);
    const QStringList destinations = co_await std::move(resolving);
    const QByteArray plaintext = Serialized(content);

    // The sender-key path encrypts once for the whole group, and all four conditions must hold.
    // Otherwise the group is served by the loop further down, member by member.
    if (isGroup && _groups->HasSenderKeys() && ready.Protocol->UsesNativeFfi() && !senderCert.isEmpty()) {
        std::exception_ptr failure;
        try {
            auto grouping = _groups->SendGroupWithSenderKeyAsync(ready.Protocol, convId, destinations, plaintext,
                                                                 senderCert, timestamp, ct);
            co_await std::move(grouping);
            auto syncing =
                _groups->SendSyncAfterGroupAsync(ready.Protocol, ready.Account, sync, senderCert, timestamp, ct);
            co_await std::move(syncing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            // The exception is only noted here, because the event below needs co_await, which a
            // catch handler does not allow.
            failure = std::current_exception();
        }
        if (!failure)
            co_return true;
        // Losing the sender-key path is reported as an event but does not fail the send: the loop
        // below then encrypts the same plaintext with the same timestamp for each member.
        SidecarEvent event =
            SidecarEvent::Error{QStringLiteral("SENDER_KEY"), QStringLiteral("sender key 发送失败，改用逐成员加密：") +
                                                                  Corvanti::describeException(failure)};
        auto emitting = _state.EmitAsync(std::move(event), ct);
        co_await std::move(emitting);
    }

    std::exception_ptr lastEncryptError;
    int sent = 0;
    bool usedSealed = false;
    // One unreachable member does not stop the others. With three members and a failure at the
    // second, sent ends at 2, the error is dropped and the call succeeds. If all three fail, the
    // last error is raised at the end. Cancellation leaves the loop at once, even if some members
    // already have the message.
    for (const QString &destination : destinations) {
        try {
            // No device is skipped here, unlike in the sync, so the content is meant for all
            // devices of the recipient.
            auto sending = _encrypted->SendEncryptedContentAsync(
                ready.Protocol, destination, plaintext, senderCert, std::nullopt, timestamp,
                QStringLiteral("对方没有可用设备（缺少会话或 SignedPreKey）"), ct, true, false);
            const bool sealed = co_await std::move(sending);
            ++sent;
            usedSealed = usedSealed || sealed;
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            lastEncryptError = std::current_exception();
        }
    }

    // The own devices hear of the message only when somebody got it.
    if (sync && sent > 0) {
        // By now the message has reached somebody, so a failed sync must not fail the call, or the
        // user would see an error and send it again. It is kept here and reported as an event once
        // the handler has been left.
        std::exception_ptr syncFailure;
        try {
            auto syncing = sendSyncAsync(ready.Protocol, selfAci, selfDevice, *sync, senderCert, timestamp, ct);
            co_await std::move(syncing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            syncFailure = std::current_exception();
        }
        // An account without another device is no failure worth showing after every message.
        const QString text = syncFailure ? Corvanti::describeException(syncFailure) : QString();
        // The harmless case is recognised by its text, so describeException has to return exactly
        // the NoOtherDevice string that sendSyncAsync passed in. Any added prefix would bring the
        // notice back after every message.
        if (syncFailure && text != NoOtherDevice) {
            SidecarEvent event = SidecarEvent::Error{QStringLiteral("SYNC_SENT"),
                                                     QStringLiteral("消息已发给对方，但未能同步到手机：") + text};
            auto emitting = _state.EmitAsync(std::move(event), ct);
            co_await std::move(emitting);
        }
    }

    if (sent == 0) {
        if (lastEncryptError)
            std::rethrow_exception(lastEncryptError);
        throw Corvanti::InvalidOperationException(QStringLiteral("没有可送达的接收方"));
    }
    co_return usedSealed;
}

// Sends prepared bytes to one destination under a fresh timestamp, without a transcript for the
// own devices and without storing anything. Unlike the methods using readyOrThrow, it returns
// silently when there is no account or protocol, so the caller cannot tell from the result that
// nothing was sent.
QCoro::Task<void> DataMessageSender::SendHandlerContentAsync(QString destinationServiceId, QByteArray plaintext,
                                                             bool urgent, bool online, std::stop_token ct)
{
    const auto snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    auto stamping = NextTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    auto sending = _encrypted->SendEncryptedContentAsync(snapshot.Protocol, destinationServiceId, plaintext,
                                                         certificate.value_or(QByteArray()), std::nullopt, timestamp,
                                                         QStringLiteral("对方没有可用设备"), ct, urgent, online);
    co_await std::move(sending);
}

// A direct chat yields just the recipient. For a group the stored members are filtered and
// duplicates removed, so the result is never empty: either there is someone to send to or an error
// is raised.
QCoro::Task<QStringList> DataMessageSender::ResolveSendDestinationsAsync(QString conversationId, QString recipient,
                                                                         QString selfAci, std::stop_token ct)
{
    if (!GroupIds::IsGroupConversationId(conversationId))
        co_return QStringList{recipient};
    auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
    QStringList members = co_await std::move(listing);
    // An empty list may only mean that the group has not been loaded yet, so it is refreshed once
    // and read again. If the refresh fails and the list stays empty, the NoMembers error below
    // reports it.
    if (members.isEmpty()) {
        try {
            auto refreshing = _groups->RefreshAsync(conversationId, true, ct);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            // Read the members again whatever the refresh did.
        }
        auto again = _messages->ListGroupMembersAsync(conversationId, ct);
        members = co_await std::move(again);
    }
    QStringList out;
    QSet<QString> seen;
    for (const QString &member : members) {
        // Left out are blank entries, the own account, group ids and ids with the pni: prefix. The
        // list "Abc", "abc", "PNI:x" and the own id gives only "Abc": duplicates are matched in
        // lower case, and the first spelling is the one kept.
        if (member.trimmed().isEmpty() || member.compare(selfAci, Qt::CaseInsensitive) == 0 ||
            GroupIds::IsGroupConversationId(member) || member.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
            continue;
        const QString key = member.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << member;
    }
    if (out.isEmpty())
        throw Corvanti::InvalidOperationException(NoMembers);
    co_return out;
}

QCoro::Task<void> DataMessageSender::AttachExpireTimerAsync(QString conversationId,
                                                            rovoziservice::DataMessage &dataMessage, std::stop_token ct)
{
    // Presence decides, not the value. A message that explicitly carries a timer of 0 keeps it and
    // does not pick up the conversation's.
    if (dataMessage.has_expiretimer())
        co_return;
    auto resolving = ResolveOutgoingExpireAsync(conversationId, ct);
    const qint32 seconds = co_await std::move(resolving);
    if (seconds > 0)
        dataMessage.set_expiretimer(quint32(seconds));
}

// The conversation's own timer comes first. Failing that, the account-wide default applies, but
// only to a direct chat with somebody else that has no messages yet. This is more than a lookup:
// when the default applies, it is also stored on the conversation and announced.
QCoro::Task<qint32> DataMessageSender::ResolveOutgoingExpireAsync(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conv = co_await std::move(reading);
    if (conv && conv->ExpireTimerSeconds > 0)
        co_return conv->ExpireTimerSeconds;
    if ((conv && conv->IsGroup) || GroupIds::IsGroupConversationId(conversationId))
        co_return 0;
    const auto account = _state.Account();
    const qint32 def = account ? account->UniversalExpireTimerSeconds : 0;
    if (def <= 0)
        co_return 0;
    // The account is known to exist here, because without one the default would be 0 and the
    // method would have returned.
    const QString self = account->Aci;
    if (conversationId.compare(self, Qt::CaseInsensitive) == 0 ||
        (conv && conv->ServiceId && conv->ServiceId->compare(self, Qt::CaseInsensitive) == 0))
        co_return 0;
    // One message is enough to show that the chat is not new. An older chat with its timer off
    // thus stays off when a default is set later. This also means the timer must be resolved
    // before the outgoing message is stored, or the chat would never look empty.
    auto peeking = _messages->GetMessagesAsync(conversationId, 1, ct);
    const QList<ChatMessage> any = co_await std::move(peeking);
    if (!any.isEmpty())
        co_return 0;
    // Stored at once so that later messages find it on the conversation. With a default of 86400,
    // the first message returns 86400 from here and the second gets it from the check at the top.
    auto storing = _messages->SetConversationExpireTimerAsync(conversationId, def, ct);
    co_await std::move(storing);
    auto announcing = _conversations->EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
    co_return def;
}

// The master key is looked for in the conversation's service id first and then in its own id. If
// neither holds one, or the conversation is not stored, the send ends here with NoGroupKey before
// anything has left the device. Key and stored revision replace any group context already in the
// message.
QCoro::Task<void> DataMessageSender::AttachGroupContextAsync(QString conversationId,
                                                             rovoziservice::DataMessage &dataMessage,
                                                             std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conv = co_await std::move(reading);
    std::optional<QByteArray> key;
    if (conv) {
        if (conv->ServiceId)
            key = GroupIds::TryParseMasterKey(*conv->ServiceId);
        if (!key)
            key = GroupIds::TryParseMasterKey(conv->Id);
    }
    if (!key)
        throw Corvanti::InvalidOperationException(NoGroupKey);
    auto revisioning = _messages->GetGroupRevisionAsync(conversationId, ct);
    const quint32 revision = co_await std::move(revisioning);
    rovoziservice::GroupContextV2 group;
    group.set_masterkey(key->toStdString());
    group.set_revision(revision);
    *dataMessage.mutable_groupv2() = std::move(group);
}

// Adds the account's profile key only if it is exactly 32 bytes long and the message has none yet,
// so a key set by the caller is never overwritten. SendDataMessageAsync does not do this itself;
// it has to happen beforehand, since that method copies the message for recipients and own
// devices.
void DataMessageSender::AttachLocalProfileKey(rovoziservice::DataMessage &dataMessage) const
{
    const auto account = _state.Account();
    if (!account || !account->ProfileKey || account->ProfileKey->size() != 32 || !dataMessage.profilekey().empty())
        return;
    dataMessage.set_profilekey(account->ProfileKey->toStdString());
}

} // namespace Quelvan::Client::Sending
