// Stories received from contacts and groups, their deletion by the author, and the receipts that
// record who got and who viewed the account's own stories.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/core/identity/Usernames.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryMessageWire.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/stories/wire/StorySendStateWire.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client::Handlers {

using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

QCoro::Task<void> EnvelopeHandler::HandleStoryMessageAsync(QString author, qint64 timestampMs,
                                                           rovoziservice::StoryMessage story, bool isOutgoing,
                                                           std::stop_token ct)
{
    const auto snapshot = _state.Snapshot();
    if (snapshot.Account && snapshot.Account->StoriesDisabled)
        co_return;
    if (!isOutgoing) {
        auto reading = _messages->GetConversationAsync(author, ct);
        const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
        if (conversation && conversation->IsBlocked)
            co_return;
    }
    const qint64 now = nowMs();
    const qint64 expiresAt = Core::Util::StoryExpire::ExpiresAt(timestampMs);
    if (expiresAt > 0 && expiresAt <= now)
        co_return;
    std::optional<Core::Models::StoryItem> item = Core::Util::StoryMessageWire::TryCreate(
        story, author, timestampMs, isOutgoing, snapshot.Account ? snapshot.Account->Aci : QString());
    if (!item)
        co_return;
    if (story.has_group() && story.group().masterkey().size() == 32) {
        // Filed like the group's messages; only a member may post to the group.
        const std::string &key = story.group().masterkey();
        item->ConversationId =
            LibRovozi::Native::GroupV2Native::FromMasterKey(QByteArrayView(key.data(), qsizetype(key.size())));
        item->IsGroup = true;
        if (!isOutgoing) {
            auto checking = isMemberAfterRefreshAsync(item->ConversationId, author, ct);
            if (!co_await std::move(checking)) {
                LogReceive(QStringLiteral("drop: group story from non-member from=%1 conv=%2")
                               .arg(author, item->ConversationId));
                co_return;
            }
        }
    }
    auto storing = _messages->UpsertStoryAsync(*item, ct);
    co_await std::move(storing);
    LogReceive(QStringLiteral("stored story author=%1 ts=%2 group=%3 out=%4")
                   .arg(item->AuthorServiceId)
                   .arg(item->TimestampMs)
                   .arg(flagText(item->IsGroup), flagText(item->IsOutgoing)));
    auto emitting = _state.EmitAsync(SidecarEvent::StoriesChanged{}, ct);
    co_await std::move(emitting);
}

QCoro::Task<bool> EnvelopeHandler::HandleStoryDeleteAsync(QString author, qint64 timestampMs, std::stop_token ct)
{
    if (IsBlank(author) || timestampMs < 1)
        co_return false;
    auto deleting = _messages->DeleteStoryAsync(author, timestampMs, ct);
    const bool deleted = co_await std::move(deleting);
    if (!deleted)
        co_return false;
    LogReceive(QStringLiteral("deleted story author=%1 ts=%2").arg(author).arg(timestampMs));
    auto emitting = _state.EmitAsync(SidecarEvent::StoriesChanged{}, ct);
    co_await std::move(emitting);
    co_return true;
}

QCoro::Task<void> EnvelopeHandler::RecordStorySendStatesAsync(QString sender, rovoziservice::ReceiptMessage receipt,
                                                              std::stop_token ct)
{
    const std::optional<Core::Models::StorySendStatus> status =
        Core::Util::StorySendStateWire::TryFromReceipt(int(receipt.type()));
    if (!status)
        co_return;
    const auto snapshot = _state.Snapshot();
    const std::optional<QString> recipient = Core::Util::StorySend::TryParseServiceId(sender);
    if (!snapshot.Account || !recipient)
        co_return;
    const qint64 now = nowMs();
    bool changed = false;
    for (const quint64 timestamp : receipt.timestamp()) {
        auto getting = _messages->GetStoryAsync(snapshot.Account->Aci, qint64(timestamp), ct);
        const std::optional<Core::Models::StoryItem> story = co_await std::move(getting);
        if (!story || !story->IsOutgoing)
            continue;
        auto upserting = _messages->UpsertStorySendStateAsync(story->AuthorServiceId, story->TimestampMs, *recipient,
                                                              *status, now, ct);
        co_await std::move(upserting);
        changed = true;
    }
    if (changed) {
        auto emitting = _state.EmitAsync(SidecarEvent::StoriesChanged{}, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> EnvelopeHandler::RecordStoryViewersAsync(QString sender, rovoziservice::ReceiptMessage receipt,
                                                           std::stop_token ct)
{
    const auto snapshot = _state.Snapshot();
    if (!snapshot.Account)
        co_return;
    const QString self = snapshot.Account->Aci;
    const std::optional<QString> viewer = Core::Util::StoryViewedWire::TryViewerId(sender, self);
    if (!viewer)
        co_return;
    const qint64 now = nowMs();
    bool recorded = false;
    for (const quint64 timestamp : receipt.timestamp()) {
        auto getting = _messages->GetStoryAsync(self, qint64(timestamp), ct);
        const std::optional<Core::Models::StoryItem> story = co_await std::move(getting);
        if (!Core::Util::StoryViewedWire::ShouldRecordViewer(story, *viewer, self))
            continue;
        auto upserting =
            _messages->UpsertStoryViewerAsync(story->AuthorServiceId, story->TimestampMs, *viewer, now, ct);
        co_await std::move(upserting);
        recorded = true;
    }
    if (recorded) {
        auto emitting = _state.EmitAsync(SidecarEvent::StoriesChanged{}, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> EnvelopeHandler::MaybeNotifyHiddenStoryReplyAsync(
    Core::Models::ChatMessage message, bool isGroup, QString senderName, QString senderUsername,
    QString conversationId, QList<Core::Models::MessageMention> mentions, QString ownAci, std::stop_token ct)
{
    if (!_state.NotificationsEnabled || message.IsOutgoing || !message.StoryContext)
        co_return;
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
    if (conversation && conversation->IsBlocked)
        co_return;
    const bool muted = conversation && nowMs() < conversation->MutedUntilMs;
    const bool mentioned = MentionsSelf(mentions, ownAci) && conversation && !conversation->DontNotifyForMentionsIfMuted;
    if (muted && !mentioned)
        co_return;
    const QString storyAuthor = message.StoryContext->AuthorServiceId;
    const qint64 storySentAt = message.StoryContext->SentAtMs;
    auto getting = _messages->GetStoryAsync(storyAuthor, storySentAt, ct);
    const std::optional<Core::Models::StoryItem> story = co_await std::move(getting);
    const bool storyFromSelf =
        story && (story->IsOutgoing ||
                  (!IsBlank(ownAci) && story->AuthorServiceId.compare(ownAci, Qt::CaseInsensitive) == 0));
    auto listing = _messages->ListStoryRepliesAsync(storyAuthor, storySentAt, 50, ct);
    const QList<Core::Models::ChatMessage> replies = co_await std::move(listing);
    const bool repliedBefore =
        std::any_of(replies.cbegin(), replies.cend(), [](const Core::Models::ChatMessage &r) { return r.IsOutgoing; });
    if (isGroup && (!story || (!storyFromSelf && !repliedBefore)))
        co_return;
    SidecarEvent::DesktopNotification note;
    note.Title = Core::Util::ConversationUsername::ForSearchHitTitle(senderName, senderUsername, isGroup);
    note.Body = Core::Util::StoryReplyWire::FormatNotificationBody(message, storyFromSelf);
    note.ConversationId = conversationId;
    auto emitting = _state.EmitAsync(std::move(note), ct);
    co_await std::move(emitting);
}

} // namespace Quelvan::Client::Handlers
