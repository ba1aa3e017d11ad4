#include "client/client/stories/StoryViewing.h"

#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/messages/MessageCommands.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/stories/StoryFiles.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryMessageWire.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace Quelvan::Client::Stories {

using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Core::Models::StoryItem;
using Core::Models::StoryView;
using Core::Models::StoryViewKind;
namespace GroupIds = Core::Util::GroupConversationIds;
namespace MentionCodec = Core::Util::MentionCodec;
namespace StoryDeleteWire = Core::Util::StoryDeleteWire;
namespace StoryMessageWire = Core::Util::StoryMessageWire;
namespace StoryReactionWire = Core::Util::StoryReactionWire;
namespace StoryReplyWire = Core::Util::StoryReplyWire;
namespace StoryViewedWire = Core::Util::StoryViewedWire;

namespace {

const QString StoryMissing = QStringLiteral("找不到这条动态");
const QString ReplyMissing = QStringLiteral("找不到这条回复");
constexpr qint32 ReactionReplyWindow = 50;

QByteArray Serialized(const google::protobuf::Message &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

bool SameId(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

StoryViewing::StoryViewing(std::shared_ptr<const Core::RovoziServerOptions> options,
                           std::shared_ptr<Storage::IMessageStore> store, Handlers::ClientState &state,
                           std::shared_ptr<IStoryDelivery> delivery, Sending::DataMessageSender &sender,
                           Messages::MessageCommands &messages, Download download, Parts parts)
    : _options(std::move(options)),
      _store(std::move(store)),
      _state(state),
      _delivery(std::move(delivery)),
      _sender(sender),
      _messages(messages),
      _download(std::move(download)),
      _parts(std::move(parts))
{
    if (!_parts.Now)
        _parts.Now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString StoryViewing::StoriesFolder() const
{
    return Stories::StoriesFolder(_options->DataDirectory);
}

Handlers::ClientState::AccountPtr StoryViewing::accountOrThrow() const
{
    Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    return account;
}

QCoro::Task<QList<StoryItem>> StoryViewing::ListStoriesAsync(qint32 limit, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    QList<StoryItem> rows;
    if (account && account->StoriesDisabled)
        co_return rows;
    auto listing = _store->ListStoriesAsync(limit, ct);
    rows = co_await std::move(listing);
    std::optional<QString> self;
    if (account)
        self = account->Aci;
    auto flagging = _store->ListStoryReplyFlagsAsync(self, ct);
    const QHash<QString, Core::Models::StoryReplyFlags> flags = co_await std::move(flagging);
    for (StoryItem &row : rows) {
        const Core::Models::StoryReplyFlags found =
            flags.value(StoryReplyWire::FlagsKey(row.AuthorServiceId, row.TimestampMs));
        row.HasReplies = found.HasReplies;
        row.HasRepliesFromSelf = found.HasRepliesFromSelf;
    }
    co_return rows;
}

QCoro::Task<QList<ChatMessage>> StoryViewing::ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs,
                                                                    qint32 limit, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    QList<ChatMessage> replies;
    if (account && account->StoriesDisabled)
        co_return replies;
    auto listing = _store->ListStoryRepliesAsync(authorServiceId, timestampMs, limit, ct);
    replies = co_await std::move(listing);
    co_return replies;
}

QCoro::Task<std::optional<StoryView>> StoryViewing::OpenStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                                   std::stop_token ct)
{
    return open(std::move(authorServiceId), timestampMs, std::move(ct));
}

QCoro::Task<std::optional<StoryView>> StoryViewing::open(QString authorServiceId, qint64 timestampMs,
                                                         std::stop_token ct)
{
    std::optional<StoryView> none;
    auto reading = _store->GetStoryAsync(authorServiceId, timestampMs, ct);
    const std::optional<StoryItem> item = co_await std::move(reading);
    if (!item || Core::Util::StoryExpire::IsExpired(item->ExpiresAtMs, _parts.Now()))
        co_return none;
    const std::optional<rovoziservice::StoryMessage> story = StoryMessageWire::TryParse(item->Payload);
    if (!story)
        co_return none;
    std::optional<StoryView> view = StoryMessageWire::TryView(*story, item->LocalPath);
    if (!view)
        co_return none;

    if (view->Kind == StoryViewKind::Text) {
        auto fetching = TryDownloadStoryPreviewImageAsync(*story, *item, ct);
        const std::optional<QString> image = co_await std::move(fetching);
        auto marking = MarkOpenedStoryAsync(*item, ct);
        co_await std::move(marking);
        if (image)
            view->PreviewImagePath = image;
        co_return view;
    }
    if (item->LocalPath && !item->LocalPath->trimmed().isEmpty() && QFileInfo::exists(*item->LocalPath)) {
        auto marking = MarkOpenedStoryAsync(*item, ct);
        co_await std::move(marking);
        view->LocalPath = item->LocalPath;
        co_return view;
    }
    if (story->has_fileattachment()) {
        // A failed download reaches the caller: the story stays unviewed and the next open tries
        // again. A blank path (no file written) shows the story without its media, also unviewed.
        auto downloading = _download(story->fileattachment(), StoriesFolder(),
                                     StoryFileStem(item->AuthorServiceId, item->TimestampMs), ct);
        const QString path = co_await std::move(downloading);
        if (path.trimmed().isEmpty())
            co_return view;
        auto storing = _store->SetStoryLocalPathAsync(item->AuthorServiceId, item->TimestampMs, path, ct);
        co_await std::move(storing);
        StoryItem opened = *item;
        opened.LocalPath = path;
        auto marking = MarkOpenedStoryAsync(opened, ct);
        co_await std::move(marking);
        view->LocalPath = path;
        co_return view;
    }
    co_return view;
}

QCoro::Task<void> StoryViewing::MarkOpenedStoryAsync(StoryItem item, std::stop_token ct)
{
    if (Core::Util::StoryOnboardingWire::IsRovozi(item.AuthorServiceId)) {
        if (_parts.MarkOnboardingRead) {
            auto reading = _parts.MarkOnboardingRead(ct);
            co_await std::move(reading);
        }
        co_return;
    }
    auto viewing = TrySendStoryViewedAsync(std::move(item), ct);
    co_await std::move(viewing);
}

QCoro::Task<void> StoryViewing::TrySendStoryViewedAsync(StoryItem item, std::stop_token ct)
{
    const Handlers::ClientState::AccountAndProtocol before = _state.Snapshot();
    const QString localAci = before.Account ? before.Account->Aci : QString();
    if (!StoryViewedWire::ShouldMarkViewed(item, localAci))
        co_return;
    const bool sendReceipt = before.Account && StoryViewedWire::IsEnabled(before.Account->StoryViewReceiptsEnabled,
                                                                          before.Account->ReadReceipts);
    auto marking = _store->MarkStoryViewedAsync(item.AuthorServiceId, item.TimestampMs, ct);
    const bool changed = co_await std::move(marking);
    if (!changed)
        co_return;
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    try {
        auto certifying = _delivery->EnsureSenderCertificateAsync(ct);
        const std::optional<QByteArray> certificate = co_await std::move(certifying);
        const QByteArray cert = certificate.value_or(QByteArray());
        const qint64 now = _parts.Now();
        const quint64 storyTime = quint64(item.TimestampMs);
        if (sendReceipt) {
            rovoziservice::Content receipt;
            *receipt.mutable_receiptmessage() = StoryViewedWire::CreateReceipt(storyTime);
            auto sending = _delivery->SendAsync(snapshot.Protocol, item.AuthorServiceId, Serialized(receipt), cert,
                                                std::nullopt, now, NoPeerDevice, ct, false, true);
            co_await std::move(sending);
        }
        rovoziservice::Content sync;
        *sync.mutable_syncmessage() = StoryViewedWire::CreateViewedSync(item.AuthorServiceId, storyTime);
        auto syncing = _delivery->SendAsync(snapshot.Protocol, snapshot.Account->Aci, Serialized(sync), cert,
                                            snapshot.Account->DeviceId, now, NoPeerDevice, ct, false, false);
        co_await std::move(syncing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // The story stays viewed; the author only misses the receipt.
    }
}

QCoro::Task<std::optional<QString>>
StoryViewing::TryDownloadStoryPreviewImageAsync(const rovoziservice::StoryMessage &story, StoryItem item,
                                                std::stop_token ct)
{
    std::optional<QString> none;
    if (!story.has_textattachment() || !story.textattachment().has_preview() ||
        !story.textattachment().preview().has_image())
        co_return none;
    const rovoziservice::AttachmentPointer pointer = story.textattachment().preview().image();
    if (pointer.key().size() != 64)
        co_return none;
    const QString stem = QStringLiteral("preview-") + StoryFileStem(item.AuthorServiceId, item.TimestampMs);
    const QDir folder(StoriesFolder());
    for (const char *extension : {".jpg", ".png", ".webp", ".gif"}) {
        const QString candidate = folder.filePath(stem + QLatin1String(extension));
        if (QFileInfo::exists(candidate)) {
            std::optional<QString> found = candidate;
            co_return found;
        }
    }
    try {
        auto downloading = _download(pointer, StoriesFolder(), stem, ct);
        const QString path = co_await std::move(downloading);
        if (!path.trimmed().isEmpty()) {
            std::optional<QString> written = path;
            co_return written;
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // The story is shown without the image.
    }
    co_return none;
}

QCoro::Task<ChatMessage> StoryViewing::ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs, QString body,
                                                         std::stop_token ct)
{
    accountOrThrow();
    return reply(std::move(authorServiceId), timestampMs, std::move(body), std::move(ct));
}

QCoro::Task<ChatMessage> StoryViewing::reply(QString authorServiceId, qint64 timestampMs, QString body,
                                             std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    auto reading = _store->GetStoryAsync(authorServiceId, timestampMs, ct);
    const std::optional<StoryItem> item = co_await std::move(reading);
    if (!item)
        throw Corvanti::InvalidOperationException(StoryMissing);
    if (!StoryReplyWire::CanReply(item, account->Aci, _parts.Now()))
        throw Corvanti::InvalidOperationException(QStringLiteral("这条动态不允许回复"));
    const QString conversationId = StoryReplyWire::ConversationId(*item);
    auto conversing = _store->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(conversing);
    if (conversation && conversation->IsBlocked)
        throw Corvanti::InvalidOperationException(QStringLiteral("已屏蔽该会话"));

    auto loading = _messages.LoadMentionablesAsync(conversationId, ct);
    const MentionCodec::MemberList members = co_await std::move(loading);
    const MentionCodec::EncodedMentions text = MentionCodec::EncodeCore(body, members);
    if (text.Wire.trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("请输入文字"));

    rovoziservice::DataMessage data;
    data.set_body(text.Wire.toStdString());
    data.set_timestamp(quint64(_parts.Now()));
    *data.mutable_storycontext() = StoryReplyWire::ToProto(StoryReplyWire::Create(*item));
    MentionWire::Apply(data, text.Mentions);
    _sender.AttachLocalProfileKey(data);
    const std::optional<QString> recipient = StoryReplyWire::RecipientServiceId(*item);
    const QString shown =
        Core::Util::ConversationPreview::FromWire(text.Wire, text.Mentions, {}, [&members](const QString &aci) {
            for (const MentionCodec::Member &member : members)
                if (SameId(member.first, aci))
                    return member.second;
            return aci;
        });
    const QString preview = StoryReplyWire::FormatPreview(shown);
    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(data), preview, ct);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<void> StoryViewing::ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji,
                                                  std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    Core::Util::StorySend::ThrowIfDisabled(account->StoriesDisabled);
    return react(std::move(authorServiceId), timestampMs, std::move(emoji), std::move(ct));
}

QCoro::Task<void> StoryViewing::react(QString authorServiceId, qint64 timestampMs, QString emoji, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    const std::optional<QString> normalized = StoryReactionWire::TryNormalizeEmoji(emoji);
    if (!normalized)
        throw Corvanti::InvalidOperationException(QStringLiteral("请选择表情"));
    auto reading = _store->GetStoryAsync(authorServiceId, timestampMs, ct);
    const std::optional<StoryItem> item = co_await std::move(reading);
    if (!item)
        throw Corvanti::InvalidOperationException(StoryMissing);
    const qint64 now = _parts.Now();
    if (!StoryReplyWire::CanReply(item, account->Aci, now))
        throw Corvanti::InvalidOperationException(QStringLiteral("这条动态不允许反应"));

    rovoziservice::DataMessage data = StoryReactionWire::Create(*item, *normalized, now);
    _sender.AttachLocalProfileKey(data);
    const QString conversationId = StoryReplyWire::ConversationId(*item);
    const std::optional<QString> recipient = StoryReplyWire::RecipientServiceId(*item);
    auto sending = _sender.SendDataMessageAsync(conversationId, recipient, std::move(data), *normalized, ct);
    co_await std::move(sending);

    auto listing = _store->ListStoryRepliesAsync(item->AuthorServiceId, item->TimestampMs, ReactionReplyWindow, ct);
    const QList<ChatMessage> replies = co_await std::move(listing);
    for (const ChatMessage &existing : replies) {
        // A short text reply ("ok", "好") passes the emoji form too; only a body whose letters and
        // digits all sit inside an emoji is taken for the reaction, so a reaction never overwrites
        // what the user wrote.
        if (!StoryReactionWire::IsReactionReply(existing) || !SameId(existing.SenderServiceId, account->Aci))
            continue;
        // One own reaction per story: the row is rewritten in place.
        ChatMessage changed = existing;
        changed.Body = *normalized;
        changed.SentAtMs = now;
        auto writing = writeAndAnnounce(std::move(changed), false, ct);
        co_await std::move(writing);
        co_return;
    }
    ChatMessage added;
    added.Id = Handlers::AttachmentPipeline::NewId();
    added.ConversationId = conversationId;
    added.SenderServiceId = account->Aci;
    added.Body = *normalized;
    added.SentAtMs = now;
    added.ReceivedAtMs = now;
    added.IsOutgoing = true;
    added.Status = Core::Models::MessageStatus::Sent;
    added.StoryContext = StoryReplyWire::Create(*item);
    auto writing = writeAndAnnounce(std::move(added), true, ct);
    co_await std::move(writing);
}

QCoro::Task<void> StoryViewing::writeAndAnnounce(ChatMessage message, bool added, std::stop_token ct)
{
    auto writing = _store->UpdateMessageAsync(message, ct);
    co_await std::move(writing);
    if (added) {
        SidecarEvent event = SidecarEvent::MessageReceived{message};
        auto emitting = _state.EmitAsync(std::move(event), ct);
        co_await std::move(emitting);
        co_return;
    }
    auto rereading = _store->GetMessageAsync(message.Id, ct);
    const std::optional<ChatMessage> stored = co_await std::move(rereading);
    SidecarEvent event = SidecarEvent::MessageUpdated{stored ? *stored : message};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<void> StoryViewing::DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    Core::Util::StorySend::ThrowIfDisabled(account->StoriesDisabled);
    return deleteStory(std::move(authorServiceId), timestampMs, std::move(ct));
}

QCoro::Task<QStringList> StoryViewing::DeleteRecipientsAsync(StoryItem item, QString selfAci, std::stop_token ct)
{
    // Those the story went to, failed sends included: the current audience may have lost people
    // who still hold the story and gained people who never had it.
    auto stating = _store->ListStorySendStatesAsync(item.AuthorServiceId, item.TimestampMs, ct);
    const QList<Core::Models::StorySendState> states = co_await std::move(stating);
    QStringList recipients;
    QSet<QString> seen;
    for (const Core::Models::StorySendState &state : states) {
        const QString id = state.RecipientServiceId.trimmed();
        if (id.isEmpty() || SameId(id, selfAci) || seen.contains(id.toLower()))
            continue;
        seen.insert(id.toLower());
        recipients.append(id);
    }
    if (!states.isEmpty())
        co_return recipients;

    auto conversing = _store->ListConversationsAsync(2000, ct);
    const QList<Core::Models::Conversation> conversations = co_await std::move(conversing);
    auto reading = _store->GetStoryDistributionListAsync(QString(Core::Util::StorySend::MyStoryId), ct);
    const std::optional<Core::Models::StoryDistributionList> myStory = co_await std::move(reading);
    auto listing = _store->ListStoryDistributionListsAsync(ct);
    const QList<Core::Models::StoryDistributionList> lists = co_await std::move(listing);
    recipients = StoryDeleteWire::DirectRecipients(conversations, selfAci, myStory, lists);
    co_return recipients;
}

QCoro::Task<void> StoryViewing::deleteStory(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    auto reading = _store->GetStoryAsync(authorServiceId, timestampMs, ct);
    const std::optional<StoryItem> item = co_await std::move(reading);
    if (!item)
        throw Corvanti::InvalidOperationException(StoryMissing);
    const qint64 now = _parts.Now();
    if (!StoryDeleteWire::CanDelete(item, account->Aci, now))
        throw Corvanti::InvalidOperationException(QStringLiteral("只能删除 24 小时内自己的动态"));

    rovoziservice::DataMessage data = StoryDeleteWire::Create(quint64(item->TimestampMs), quint64(now));
    _sender.AttachLocalProfileKey(data);
    if (item->IsGroup || GroupIds::IsGroupConversationId(item->ConversationId)) {
        auto sending =
            _sender.SendDataMessageAsync(item->ConversationId, item->ConversationId, std::move(data), QString(), ct);
        co_await std::move(sending);
    } else {
        const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
        if (!snapshot.Protocol)
            throw Corvanti::InvalidOperationException(QStringLiteral("Protocol not ready"));
        if (_options->IsOfficialLike() && !snapshot.Protocol->UsesNativeFfi())
            throw Corvanti::InvalidOperationException(Sending::DataMessageSender::OfficialNeedsNative());
        auto resolving = DeleteRecipientsAsync(*item, account->Aci, ct);
        const QStringList recipients = co_await std::move(resolving);
        auto certifying = _delivery->EnsureSenderCertificateAsync(ct);
        const std::optional<QByteArray> certificate = co_await std::move(certifying);
        const QByteArray cert = certificate.value_or(QByteArray());
        rovoziservice::Content content;
        *content.mutable_datamessage() = data;
        const QByteArray plaintext = Serialized(content);
        for (const QString &recipient : recipients) {
            try {
                auto sending = _delivery->SendAsync(snapshot.Protocol, recipient, plaintext, cert, std::nullopt, now,
                                                    NoPeerDevice, ct, true, true);
                co_await std::move(sending);
            } catch (const Corvanti::OperationCanceled &) {
                throw;
            } catch (const std::exception &) {
                // That recipient keeps the story; the others still get the delete.
            }
        }
        rovoziservice::Content sync;
        *sync.mutable_syncmessage()->mutable_sent() =
            StoryDeleteWire::CreateRecipientUpdate(quint64(item->TimestampMs));
        try {
            auto syncing =
                _delivery->SendAsync(snapshot.Protocol, account->Aci, Serialized(sync), cert, account->DeviceId, now,
                                     Sending::DataMessageSender::NoOtherDevice, ct, true, false);
            co_await std::move(syncing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &) {
            // The other devices learn of it at their next story sync.
        }
    }
    auto deleting = _store->DeleteStoryAsync(item->AuthorServiceId, item->TimestampMs, ct);
    const bool deleted = co_await std::move(deleting);
    if (deleted) {
        auto emitting = _state.EmitAsync(SidecarEvent{SidecarEvent::StoriesChanged{}}, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> StoryViewing::DeleteStoryReplyAsync(QString conversationId, QString messageId, std::stop_token ct)
{
    accountOrThrow();
    return deleteReply(std::move(conversationId), std::move(messageId), std::move(ct));
}

QCoro::Task<void> StoryViewing::deleteReply(QString conversationId, QString messageId, std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = accountOrThrow();
    auto reading = _store->GetMessageAsync(messageId, ct);
    const std::optional<ChatMessage> reply = co_await std::move(reading);
    if (!reply || reply->ConversationId.compare(conversationId, Qt::CaseInsensitive) != 0)
        throw Corvanti::InvalidOperationException(ReplyMissing);
    if (!StoryReplyWire::CanDeleteForMe(reply, account->Aci))
        throw Corvanti::InvalidOperationException(QStringLiteral("只能删除自己的回复"));
    if (StoryReplyWire::CanDeleteForEveryone(reply, account->Aci, _parts.Now())) {
        auto deleting = _messages.DeleteMessageAsync(reply->ConversationId, reply->Id, ct);
        co_await std::move(deleting);
        co_return;
    }
    ChatMessage tombstone = *reply;
    tombstone.Body = QStringLiteral("");
    tombstone.IsDeleted = true;
    tombstone.Attachments.clear();
    tombstone.Quote.reset();
    tombstone.LinkPreview.reset();
    auto writing = writeAndAnnounce(std::move(tombstone), false, ct);
    co_await std::move(writing);
}

} // namespace Quelvan::Client::Stories
