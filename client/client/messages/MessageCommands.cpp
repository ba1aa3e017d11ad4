#include "client/client/messages/MessageCommands.h"

#include "client/client/contacts/ContactLookups.h"
#include "client/client/receiving/PreviewAfterDelete.h"
#include "client/client/receiving/wire/ContactShareWire.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/receiving/wire/QuoteWire.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/identity/AciBytes.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/PollMath.h"
#include "client/core/text/TextStyleCodec.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Logging.h"

#include "RovoziService.pb.h"

#include <QDateTime>

#include <algorithm>

namespace Quelvan::Client::Messages {

using Core::Models::ChatMessage;
using Core::Models::LinkPreview;
using Core::Models::SidecarEvent;
namespace GroupIds = Core::Util::GroupConversationIds;
namespace MentionCodec = Core::Util::MentionCodec;
namespace PollMath = Core::Util::PollMath;

namespace {

const QString EditMissing = QStringLiteral("找不到要编辑的消息");
const QString EditOwnOnly = QStringLiteral("只能编辑自己发出的消息");
// An edit replaces the whole message at the receiver; one of a file, sticker or poll would lose it.
const QString EditTextOnly = QStringLiteral("只能编辑文字消息");
const QString DeleteMissing = QStringLiteral("找不到要删除的消息");
const QString AdminWindow = QStringLiteral("管理员只能删除 24 小时内的消息。");
const QString AdminOnly = QStringLiteral("只有管理员可以删除他人消息。");
const QString NoAuthor = QStringLiteral("缺少消息作者。");
// A delete names only a sent time, which the peer matches against its own messages from us.
const QString PeerMessageLocalOnly = QStringLiteral("对方发来的消息只能在本机删除，无法为对方删除。");

bool SameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

std::optional<QString> NonBlank(const QString &text)
{
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

struct EncodedText {
    QString Wire;
    QList<Core::Models::MessageMention> Mentions;
    QList<Core::Models::MessageTextStyle> Styles;
};

EncodedText Encode(const QString &typed, const MentionCodec::MemberList &members, const TextStyleList &styles)
{
    const MentionCodec::EncodedMentions encoded = MentionCodec::EncodeCore(typed, members);
    EncodedText out{encoded.Wire, encoded.Mentions, {}};
    if (styles)
        out.Styles = Core::Util::TextStyleCodec::RemapByIndexMap(*styles, encoded.TypedToWire, qint32(out.Wire.size()));
    return out;
}

// What a new text and an edit both start with: the body with its mentions of the scope's members
// and its styles in wire form, the own profile key, and the link preview, fetched (when the account
// shows previews) and applied.
struct StartedText {
    rovoziservice::DataMessage Data;
    EncodedText Text;
    std::optional<LinkPreview> Preview;
};

QCoro::Task<StartedText> StartTextAsync(MessageCommands &commands, Sending::DataMessageSender &sender,
                                        Net::Http::RovoziRestClient &rest, QString mentionScope, QString body,
                                        TextStyleList styles, qint64 timestamp, std::stop_token ct)
{
    StartedText started;
    auto loading = commands.LoadMentionablesAsync(mentionScope, ct);
    const MentionCodec::MemberList members = co_await std::move(loading);
    started.Text = Encode(body, members, styles);
    started.Data.set_body(started.Text.Wire.toStdString());
    started.Data.set_timestamp(quint64(timestamp));
    MentionWire::Apply(started.Data, started.Text.Mentions);
    MentionWire::ApplyStyles(started.Data, started.Text.Styles);
    sender.AttachLocalProfileKey(started.Data);
    auto fetching = commands.TryFetchOutgoingPreviewAsync(started.Text.Wire, ct);
    started.Preview = co_await std::move(fetching);
    auto applying = Sending::LinkPreviewFetcher::ApplyAsync(started.Data, started.Preview, rest, ct);
    co_await std::move(applying);
    co_return started;
}

} // namespace

MessageCommands::MessageCommands(std::shared_ptr<const Core::RovoziServerOptions> options,
                                 std::shared_ptr<Storage::IMessageStore> messages,
                                 std::shared_ptr<Net::Http::RovoziRestClient> rest, Handlers::ClientState &state,
                                 Sending::DataMessageSender &sender, Parts parts)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _sender(sender),
      _parts(std::move(parts))
{
    if (!_parts.Now)
        _parts.Now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!_parts.FetchPreview) {
        const auto opts = _options;
        _parts.FetchPreview = [opts](QString text, std::stop_token ct) {
            return Sending::LinkPreviewFetcher::TryFetchAsync(std::move(text), opts->DataDirectory, std::move(ct),
                                                              opts->IsOfficialLike());
        };
    }
}

qint64 MessageCommands::now() const
{
    return _parts.Now();
}

QString MessageCommands::selfAciOrThrow() const
{
    const auto account = _state.Account();
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    return account->Aci;
}

bool MessageCommands::IsEditableText(const ChatMessage &message)
{
    return message.Attachments.isEmpty() && !message.Poll && !message.SharedContact && !message.IsViewOnce;
}

QCoro::Task<MentionCodec::MemberList> MessageCommands::LoadMentionablesAsync(QString conversationId, std::stop_token ct)
{
    MentionCodec::MemberList members;
    if (conversationId.trimmed().isEmpty() || !GroupIds::IsGroupConversationId(conversationId))
        co_return members;
    auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
    QStringList ids = co_await std::move(listing);
    if (const auto account = _state.Account()) {
        bool present = false;
        for (const QString &id : ids)
            present = present || SameId(id, account->Aci);
        if (!present)
            ids << account->Aci;
    }
    auto contacting = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(contacting);
    for (const QString &id : ids) {
        QString name = id;
        for (const auto &contact : contacts) {
            if (SameId(contact.ServiceId, id)) {
                const QString display = contact.DisplayName();
                if (!display.trimmed().isEmpty())
                    name = display;
                break;
            }
        }
        members.append({id, name});
    }
    co_return members;
}

QCoro::Task<std::optional<LinkPreview>> MessageCommands::TryFetchOutgoingPreviewAsync(QString wireBody,
                                                                                      std::stop_token ct)
{
    const auto account = _state.Account();
    if (account && !account->LinkPreviews)
        co_return std::nullopt;
    auto fetching = _parts.FetchPreview(std::move(wireBody), ct);
    std::optional<LinkPreview> preview = co_await std::move(fetching);
    co_return preview;
}

QCoro::Task<ChatMessage> MessageCommands::SendTextMessageAsync(std::optional<QString> conversationId,
                                                               std::optional<QString> recipientServiceId, QString body,
                                                               std::stop_token ct,
                                                               std::optional<QString> quoteMessageId,
                                                               TextStyleList textStyles)
{
    return sendText(std::move(conversationId), std::move(recipientServiceId), std::move(body), std::move(ct),
                    std::move(quoteMessageId), std::move(textStyles));
}

QCoro::Task<ChatMessage> MessageCommands::sendText(std::optional<QString> conversationId,
                                                   std::optional<QString> recipientServiceId, QString body,
                                                   std::stop_token ct, std::optional<QString> quoteMessageId,
                                                   TextStyleList textStyles)
{
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    const QString mentionScope = conversationId ? *conversationId : recipientServiceId.value_or(QString());
    auto starting = StartTextAsync(*this, _sender, *_rest, mentionScope, body, textStyles, timestamp, ct);
    StartedText started = co_await std::move(starting);
    rovoziservice::DataMessage &data = started.Data;
    const EncodedText &text = started.Text;
    const std::optional<LinkPreview> &fetched = started.Preview;

    std::optional<QString> thumbnail;
    if (!IsBlank(quoteMessageId)) {
        auto reading = _messages->GetMessageAsync(*quoteMessageId, ct);
        std::optional<ChatMessage> quoted = co_await std::move(reading);
        if (quoted) {
            auto building =
                Handlers::QuoteWire::BuildOutgoingAsync(std::move(*quoted), *_rest, _options->DataDirectory, ct);
            Handlers::QuoteWire::BuiltQuote built = co_await std::move(building);
            *data.mutable_quote() = built.Proto;
            thumbnail = built.LocalThumbnailPath;
        }
    }

    const QString preview = Core::Util::ConversationPreview::FromWire(text.Wire, text.Mentions, text.Styles,
                                                                      [](const QString &aci) { return aci; });
    auto sending = _sender.SendDataMessageAsync(conversationId, recipientServiceId, std::move(data), preview, ct,
                                                fetched, thumbnail);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<ChatMessage> MessageCommands::EditMessageAsync(QString conversationId, QString messageId, QString body,
                                                           std::stop_token ct, TextStyleList textStyles)
{
    return edit(std::move(conversationId), std::move(messageId), std::move(body), std::move(ct), std::move(textStyles));
}

QCoro::Task<ChatMessage> MessageCommands::edit(QString conversationId, QString messageId, QString body,
                                               std::stop_token ct, TextStyleList textStyles)
{
    auto reading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> original = co_await std::move(reading);
    if (!original)
        throw Corvanti::InvalidOperationException(EditMissing);
    if (!original->IsOutgoing || original->IsDeleted)
        throw Corvanti::InvalidOperationException(EditOwnOnly);
    if (!IsEditableText(*original))
        throw Corvanti::InvalidOperationException(EditTextOnly);

    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 editTime = co_await std::move(stamping);
    auto starting = StartTextAsync(*this, _sender, *_rest, conversationId, body, textStyles, editTime, ct);
    StartedText started = co_await std::move(starting);
    rovoziservice::DataMessage &data = started.Data;
    const EncodedText &text = started.Text;
    const std::optional<LinkPreview> &fetched = started.Preview;
    auto timing = _sender.AttachExpireTimerAsync(conversationId, data, ct);
    co_await std::move(timing);
    const bool isGroup = GroupIds::IsGroupConversationId(conversationId);
    if (isGroup) {
        auto grouping = _sender.AttachGroupContextAsync(conversationId, data, ct);
        co_await std::move(grouping);
    }

    rovoziservice::EditMessage editMessage;
    editMessage.set_targetsenttimestamp(quint64(original->SentAtMs));
    *editMessage.mutable_datamessage() = data;
    rovoziservice::Content content;
    *content.mutable_editmessage() = editMessage;
    rovoziservice::Content sync;
    auto *sent = sync.mutable_syncmessage()->mutable_sent();
    sent->set_timestamp(quint64(editTime));
    *sent->mutable_editmessage() = editMessage;
    if (!isGroup) {
        if (conversationId.isNull())
            throw Corvanti::ArgumentException(QStringLiteral("recipient required"));
        sent->set_destinationserviceid(conversationId.toStdString());
    }
    std::optional<rovoziservice::Content> syncContent = std::move(sync);
    std::optional<QString> convArg = conversationId;
    auto sending =
        _sender.SendContentAsync(conversationId, std::move(content), editTime, std::move(syncContent), ct, convArg);
    co_await std::move(sending);

    ChatMessage edited = *original;
    edited.Body = text.Wire;
    edited.EditedAtMs = editTime;
    edited.Mentions = text.Mentions;
    edited.TextStyles = MentionWire::ParseStyles(data).value_or(QList<Core::Models::MessageTextStyle>{});
    edited.LinkPreview = fetched ? fetched : Sending::LinkPreviewFetcher::FromProto(&data);
    auto storing = _messages->UpdateMessageAsync(edited, ct);
    co_await std::move(storing);
    auto rereading = _messages->GetMessageAsync(edited.Id, ct);
    const std::optional<ChatMessage> stored = co_await std::move(rereading);
    const ChatMessage result = stored ? *stored : edited;
    SidecarEvent event = SidecarEvent::MessageUpdated{result};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
    // The edit is sent and stored: a chat line that could not follow it does not make it a failure
    // (a retry would send it twice).
    try {
        auto following = followEdit(result.ConversationId.isEmpty() ? conversationId : result.ConversationId,
                                    result, editTime, ct);
        co_await std::move(following);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("chat line not updated after an edit: ") + Corvanti::describeException(e));
    }
    co_return result;
}

QCoro::Task<void> MessageCommands::followEdit(QString conversationId, ChatMessage edited, qint64 editTime,
                                              std::stop_token ct)
{
    auto conversing = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(conversing);
    if (!conversation)
        co_return;
    // Only the newest message the thread shows speaks for the chat's line (oldest first here).
    auto paging = _messages->GetMessagesAsync(conversationId, Handlers::PreviewAfterDelete::ThreadPage, ct);
    const QList<ChatMessage> page = co_await std::move(paging);
    const auto newest = std::find_if(page.crbegin(), page.crend(), Handlers::PreviewAfterDelete::IsShown);
    if (newest == page.crend() || newest->Id != edited.Id)
        co_return;
    auto listing = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
    // As an edit from the account's other devices does: the line and the last activity follow it.
    Core::Models::Conversation updated = *conversation;
    updated.LastMessagePreview = Handlers::PreviewAfterDelete::Of(edited, conversation->IsGroup, contacts);
    updated.LastMessageAtMs = std::max(updated.LastMessageAtMs, editTime);
    auto writing = _messages->UpsertConversationAsync(updated, ct);
    co_await std::move(writing);
    auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{updated}, ct);
    co_await std::move(emitting);
}

QCoro::Task<void> MessageCommands::DeleteMessageAsync(QString conversationId, QString messageId, std::stop_token ct)
{
    return remove(std::move(conversationId), std::move(messageId), std::move(ct));
}

QCoro::Task<void> MessageCommands::remove(QString conversationId, QString messageId, std::stop_token ct)
{
    auto reading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> target = co_await std::move(reading);
    if (!target)
        throw Corvanti::InvalidOperationException(DeleteMissing);
    const qint64 age = now() - target->SentAtMs;
    auto conversing = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(conversing);
    const bool isGroup = (conversation && conversation->IsGroup) || GroupIds::IsGroupConversationId(conversationId);
    const auto account = _state.Account();
    const QString selfAci = account ? account->Aci : QString();
    const bool own = target->IsOutgoing || (!selfAci.isEmpty() && SameId(target->SenderServiceId, selfAci));

    bool adminDelete = false;
    if (isGroup && !own) {
        if (age > AdminDeleteWindowMs)
            throw Corvanti::InvalidOperationException(AdminWindow);
        auto listing = _messages->ListGroupMembersDetailedAsync(conversationId, ct);
        const QList<Storage::GroupMemberRow> rows = co_await std::move(listing);
        bool admin = false;
        for (const auto &row : rows)
            if (!selfAci.isEmpty() && SameId(row.ServiceId, selfAci))
                admin = row.IsAdministrator;
        if (!admin)
            throw Corvanti::InvalidOperationException(AdminOnly);
        adminDelete = true;
    } else if (!own) {
        throw Corvanti::InvalidOperationException(PeerMessageLocalOnly);
    }

    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 at = co_await std::move(stamping);
    rovoziservice::DataMessage data;
    data.set_timestamp(quint64(at));
    if (adminDelete) {
        const QString author = !target->SenderServiceId.trimmed().isEmpty() ? target->SenderServiceId : selfAci;
        if (author.trimmed().isEmpty())
            throw Corvanti::InvalidOperationException(NoAuthor);
        auto *admin = data.mutable_admindelete();
        admin->set_targetsenttimestamp(quint64(target->SentAtMs));
        admin->set_targetauthoracibinary(Contacts::UuidBytes(author).toStdString());
    } else {
        data.mutable_delete_()->set_targetsenttimestamp(quint64(target->SentAtMs));
    }
    _sender.AttachLocalProfileKey(data);
    const QString recipient =
        target->IsOutgoing || target->SenderServiceId.trimmed().isEmpty() ? conversationId : target->SenderServiceId;
    const QString preview = adminDelete ? QStringLiteral("管理员删除了一条消息") : QStringLiteral("已删除一条消息");
    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(data), preview, ct);
    co_await std::move(sending);

    ChatMessage stub = *target;
    stub.Body = QStringLiteral("");
    stub.IsDeleted = true;
    stub.Attachments.clear();
    stub.Quote.reset();
    stub.LinkPreview.reset();
    stub.DeletedByAdminName = adminDelete ? std::optional<QString>(QStringLiteral("你")) : std::nullopt;
    auto storing = storeAndAnnounce(std::move(stub), ct);
    co_await std::move(storing);
    // The chat list shows what the thread shows: a preview line of the deleted message goes with it.
    try {
        auto following = Handlers::PreviewAfterDelete::FollowAsync(
            _messages, target->ConversationId.isEmpty() ? conversationId : target->ConversationId, target->Id, ct);
        const std::optional<Core::Models::Conversation> updated = co_await std::move(following);
        if (updated) {
            auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{*updated}, ct);
            co_await std::move(emitting);
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("chat line not updated after a delete: ") +
                            Corvanti::describeException(e));
    }
}

QCoro::Task<void> MessageCommands::storeAndAnnounce(ChatMessage message, std::stop_token ct)
{
    auto storing = _messages->UpdateMessageAsync(message, ct);
    co_await std::move(storing);
    auto rereading = _messages->GetMessageAsync(message.Id, ct);
    const std::optional<ChatMessage> stored = co_await std::move(rereading);
    SidecarEvent event = SidecarEvent::MessageUpdated{stored ? *stored : message};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<void> MessageCommands::announceStored(QString messageId, std::stop_token ct)
{
    auto rereading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> stored = co_await std::move(rereading);
    if (!stored)
        co_return;
    SidecarEvent event = SidecarEvent::MessageUpdated{*stored};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<void> MessageCommands::SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                                     std::stop_token ct)
{
    return react(std::move(conversationId), std::move(messageId), std::move(emoji), std::move(ct));
}

QCoro::Task<void> MessageCommands::react(QString conversationId, QString messageId, QString emoji, std::stop_token ct)
{
    auto reading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> target = co_await std::move(reading);
    if (!target)
        throw Corvanti::InvalidOperationException(QStringLiteral("找不到要反应的消息"));
    const QString selfAci = selfAciOrThrow();
    if (emoji.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("emoji required"), QStringLiteral("emoji"));
    const QString author = target->SenderServiceId.trimmed().isEmpty() ? selfAci : target->SenderServiceId;

    rovoziservice::DataMessage data;
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 stamped = co_await std::move(stamping);
    data.set_timestamp(quint64(stamped));
    auto *reaction = data.mutable_reaction();
    reaction->set_emoji(emoji.toStdString());
    reaction->set_remove(false);
    reaction->set_targetauthoraci(author.toStdString());
    reaction->set_targetsenttimestamp(quint64(target->SentAtMs));
    _sender.AttachLocalProfileKey(data);
    const QString recipient =
        target->IsOutgoing || target->SenderServiceId.trimmed().isEmpty() ? conversationId : target->SenderServiceId;
    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(data), emoji, ct);
    co_await std::move(sending);

    auto upserting = _messages->UpsertReactionAsync(target->Id, selfAci, emoji, ct);
    co_await std::move(upserting);
    auto announcing = announceStored(target->Id, ct);
    co_await std::move(announcing);
}

QCoro::Task<ChatMessage> MessageCommands::SendPollCreateAsync(std::optional<QString> conversationId,
                                                              std::optional<QString> recipientServiceId,
                                                              QString question, QStringList options, bool allowMultiple,
                                                              std::stop_token ct)
{
    return pollCreate(std::move(conversationId), std::move(recipientServiceId), std::move(question), std::move(options),
                      allowMultiple, std::move(ct));
}

QCoro::Task<ChatMessage> MessageCommands::pollCreate(std::optional<QString> conversationId,
                                                     std::optional<QString> recipientServiceId, QString question,
                                                     QStringList options, bool allowMultiple, std::stop_token ct)
{
    const Core::Models::PollInfo poll = PollMath::CreateForSend(question, allowMultiple, options);
    rovoziservice::DataMessage data;
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 stamped = co_await std::move(stamping);
    data.set_timestamp(quint64(stamped));
    auto *create = data.mutable_pollcreate();
    create->set_question(poll.Question.toStdString());
    create->set_allowmultiple(poll.AllowMultiple);
    for (const QString &option : poll.Options)
        create->add_options(option.toStdString());
    data.set_requiredprotocolversion(PollsProtocolVersion);
    _sender.AttachLocalProfileKey(data);
    auto sending = _sender.SendDataMessageAsync(std::move(conversationId), std::move(recipientServiceId),
                                                std::move(data), PollMath::FormatPreview(poll.Question), ct);
    ChatMessage sent = co_await std::move(sending);
    if (!sent.Poll)
        sent.Poll = poll;
    co_return sent;
}

QCoro::Task<void> MessageCommands::SendPollVoteAsync(QString conversationId, QString messageId,
                                                     QList<qint32> optionIndexes, std::stop_token ct)
{
    return vote(std::move(conversationId), std::move(messageId), std::move(optionIndexes), std::move(ct));
}

QCoro::Task<void> MessageCommands::vote(QString conversationId, QString messageId, QList<qint32> optionIndexes,
                                        std::stop_token ct)
{
    auto reading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> target = co_await std::move(reading);
    if (!target)
        throw Corvanti::InvalidOperationException(QStringLiteral("找不到要投票的消息"));
    if (!target->Poll)
        throw Corvanti::InvalidOperationException(QStringLiteral("这条消息不是投票"));
    if (target->Poll->IsTerminated)
        throw Corvanti::InvalidOperationException(QStringLiteral("投票已结束"));
    const QString selfAci = selfAciOrThrow();
    const qint32 voteCount = PollMath::NextVoteCount(*target->Poll, selfAci);
    const QString author = target->SenderServiceId.trimmed().isEmpty() ? selfAci : target->SenderServiceId;

    // The wire carries exactly the indexes the local tally keeps, so every device counts alike.
    const Core::Models::PollInfo updated = PollMath::ApplyVote(*target->Poll, selfAci, optionIndexes, voteCount);
    QList<qint32> kept;
    for (const auto &entry : updated.Votes)
        if (SameId(entry.AuthorServiceId, selfAci))
            kept = entry.OptionIndexes;

    rovoziservice::DataMessage data;
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 stamped = co_await std::move(stamping);
    data.set_timestamp(quint64(stamped));
    auto *wire = data.mutable_pollvote();
    wire->set_targetauthoracibinary(Core::Util::AciBytes::ToUuidBytes(author).toStdString());
    wire->set_targetsenttimestamp(quint64(target->SentAtMs));
    wire->set_votecount(quint32(voteCount));
    for (const qint32 index : kept)
        wire->add_optionindexes(quint32(index));
    data.set_requiredprotocolversion(PollsProtocolVersion);
    _sender.AttachLocalProfileKey(data);
    const QString recipient =
        target->IsOutgoing || target->SenderServiceId.trimmed().isEmpty() ? conversationId : target->SenderServiceId;
    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(data), QStringLiteral("投票"), ct);
    co_await std::move(sending);

    ChatMessage changed = *target;
    changed.Poll = updated;
    auto storing = _messages->UpdateMessageAsync(changed, ct);
    co_await std::move(storing);
    auto announcing = announceStored(changed.Id, ct);
    co_await std::move(announcing);
}

QCoro::Task<void> MessageCommands::SendPollTerminateAsync(QString conversationId, QString messageId, std::stop_token ct)
{
    return terminate(std::move(conversationId), std::move(messageId), std::move(ct));
}

QCoro::Task<void> MessageCommands::terminate(QString conversationId, QString messageId, std::stop_token ct)
{
    auto reading = _messages->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> target = co_await std::move(reading);
    if (!target)
        throw Corvanti::InvalidOperationException(QStringLiteral("找不到要结束的投票"));
    if (!target->Poll)
        throw Corvanti::InvalidOperationException(QStringLiteral("这条消息不是投票"));
    if (!target->IsOutgoing)
        throw Corvanti::InvalidOperationException(QStringLiteral("只能结束自己发起的投票"));
    if (target->Poll->IsTerminated)
        co_return;

    rovoziservice::DataMessage data;
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 stamped = co_await std::move(stamping);
    data.set_timestamp(quint64(stamped));
    data.mutable_pollterminate()->set_targetsenttimestamp(quint64(target->SentAtMs));
    data.set_requiredprotocolversion(PollsProtocolVersion);
    _sender.AttachLocalProfileKey(data);
    auto sending =
        _sender.SendDataMessageAsync(conversationId, conversationId, std::move(data), QStringLiteral("结束投票"), ct);
    co_await std::move(sending);

    ChatMessage changed = *target;
    changed.Poll->IsTerminated = true;
    auto storing = _messages->UpdateMessageAsync(changed, ct);
    co_await std::move(storing);
    auto announcing = announceStored(changed.Id, ct);
    co_await std::move(announcing);
}

QCoro::Task<ChatMessage> MessageCommands::SendContactMessageAsync(std::optional<QString> conversationId,
                                                                  std::optional<QString> recipientServiceId,
                                                                  QString contactServiceId, std::stop_token ct)
{
    if (contactServiceId.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("contactServiceId required"),
                                          QStringLiteral("contactServiceId"));
    return shareContact(std::move(conversationId), std::move(recipientServiceId), std::move(contactServiceId),
                        std::move(ct));
}

QCoro::Task<ChatMessage> MessageCommands::shareContact(std::optional<QString> conversationId,
                                                       std::optional<QString> recipientServiceId,
                                                       QString contactServiceId, std::stop_token ct)
{
    auto listing = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
    const Storage::ContactRecord *found = nullptr;
    for (const auto &contact : contacts)
        if (!found && SameId(contact.ServiceId, contactServiceId.trimmed()))
            found = &contact;
    if (!found)
        throw Corvanti::InvalidOperationException(QStringLiteral("找不到这个联系人"));
    const Core::Models::SharedContactInfo shared = Core::Util::ContactShare::FromLocal(
        found->ProfileName.value_or(QString()), found->Number.value_or(QString()), found->ServiceId);

    rovoziservice::DataMessage data;
    auto stamping = _sender.NextTimestampAsync(now(), ct);
    const qint64 stamped = co_await std::move(stamping);
    data.set_timestamp(quint64(stamped));
    *data.add_contact() = Handlers::ContactShareWire::ToProto(shared);
    _sender.AttachLocalProfileKey(data);
    auto sending = _sender.SendDataMessageAsync(std::move(conversationId), std::move(recipientServiceId),
                                                std::move(data), Core::Util::ContactShare::FormatPreview(shared), ct);
    ChatMessage sent = co_await std::move(sending);
    if (!sent.SharedContact)
        sent.SharedContact = shared;
    co_return sent;
}

} // namespace Quelvan::Client::Messages
