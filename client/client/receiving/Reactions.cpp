// Emoji reactions on stored messages, and reactions to stories kept as reply messages. A received
// reaction is looked up only in the conversation the sender takes part in (its own chat or the
// group it posted to), and only on a message of the target author it must name.

#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client::Handlers {

using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;

namespace {

QString targetAuthorOf(const rovoziservice::DataMessage_Reaction &reaction)
{
    const std::string &binary = reaction.targetauthoracibinary();
    return EnvelopeHandler::ResolveServiceId(QString::fromStdString(reaction.targetauthoraci()),
                                             QByteArrayView(binary.data(), qsizetype(binary.size())))
        .value_or(QString());
}

} // namespace

QCoro::Task<void> EnvelopeHandler::HandleReactionAsync(QString author, rovoziservice::DataMessage_Reaction reaction,
                                                       bool isOutgoing, QString conversationHint, qint64 sentAtMs,
                                                       std::stop_token ct)
{
    const qint64 targetTs = qint64(reaction.targetsenttimestamp());
    if (targetTs == 0)
        co_return;
    const QString targetAuthor = targetAuthorOf(reaction);
    // Without a named author any message of that time would do; received content must name it.
    if (!isOutgoing && IsBlank(targetAuthor)) {
        LogReceive(QStringLiteral("reaction missed ts=%1 from=%2").arg(targetTs).arg(author));
        co_return;
    }
    QString conversationId = conversationHint;
    if (IsBlank(conversationId))
        conversationId = isOutgoing && !IsBlank(targetAuthor) ? targetAuthor : author;

    const QString self = selfAci();
    const auto ofTargetAuthor = [&](const ChatMessage &m) {
        return IsBlank(targetAuthor) || MatchesAuthor(m, targetAuthor, self);
    };
    auto finding = findTargetAsync(conversationId, targetTs, ofTargetAuthor, ct);
    std::optional<ChatMessage> target = co_await std::move(finding);
    // The account's own copies may name the chat loosely; a received reaction stays in its chat.
    if (!target && isOutgoing && !IsBlank(targetAuthor)) {
        auto again = findTargetAsync(targetAuthor, targetTs, ofTargetAuthor, ct);
        target = co_await std::move(again);
    }
    if (!target) {
        auto story = HandleStoryReactionAsync(author, reaction, isOutgoing, conversationHint, sentAtMs, ct);
        co_await std::move(story);
        co_return;
    }
    if (reaction.remove()) {
        auto removing = _messages->RemoveReactionAsync(target->Id, author, ct);
        co_await std::move(removing);
    } else {
        const QString emoji = QString::fromStdString(reaction.emoji());
        if (!IsBlank(emoji)) {
            auto upserting = _messages->UpsertReactionAsync(target->Id, author, emoji, ct);
            co_await std::move(upserting);
        }
    }
    auto reading = _messages->GetMessageAsync(target->Id, ct);
    const std::optional<ChatMessage> stored = co_await std::move(reading);
    if (!stored)
        co_return;
    auto emitting = _state.EmitAsync(SidecarEvent::MessageUpdated{*stored}, ct);
    co_await std::move(emitting);
}

QCoro::Task<void> EnvelopeHandler::HandleStoryReactionAsync(QString reactor,
                                                            rovoziservice::DataMessage_Reaction reaction,
                                                            bool isOutgoing, QString conversationHint, qint64 sentAtMs,
                                                            std::stop_token ct)
{
    const qint64 targetTs = qint64(reaction.targetsenttimestamp());
    const QString storyAuthor = targetAuthorOf(reaction);
    const QString missed = QStringLiteral("reaction missed ts=%1 from=%2").arg(targetTs).arg(reactor);
    if (IsBlank(storyAuthor) || targetTs < 1) {
        LogReceive(missed);
        co_return;
    }
    auto gettingStory = _messages->GetStoryAsync(storyAuthor, targetTs, ct);
    const std::optional<Core::Models::StoryItem> story = co_await std::move(gettingStory);
    if (!story) {
        LogReceive(missed);
        co_return;
    }
    const QString conversationId =
        IsBlank(conversationHint) ? Core::Util::StoryReplyWire::ConversationId(*story) : conversationHint;
    auto listing = _messages->ListStoryRepliesAsync(storyAuthor, targetTs, 50, ct);
    const QList<ChatMessage> replies = co_await std::move(listing);
    std::optional<ChatMessage> existing;
    for (const ChatMessage &reply : replies)
        if (Core::Util::StoryReactionWire::IsReactionReply(reply) &&
            reply.SenderServiceId.compare(reactor, Qt::CaseInsensitive) == 0) {
            existing = reply;
            break;
        }

    if (reaction.remove()) {
        if (!existing)
            co_return;
        ChatMessage copy = *existing;
        copy.Body = QString();
        copy.IsDeleted = true;
        auto announcing = writeAndAnnounceAsync(copy, ct);
        co_await std::move(announcing);
        co_return;
    }
    const std::optional<QString> emoji =
        Core::Util::StoryReactionWire::TryNormalizeEmoji(QString::fromStdString(reaction.emoji()));
    if (!emoji)
        co_return;
    const qint64 now = nowMs();
    const qint64 at = sentAtMs > 0 ? sentAtMs : now;
    if (existing) {
        ChatMessage copy = *existing;
        copy.Body = *emoji;
        copy.SentAtMs = std::max(existing->SentAtMs, at);
        auto announcing = writeAndAnnounceAsync(copy, ct);
        co_await std::move(announcing);
        co_return;
    }
    ChatMessage reply;
    reply.Id = AttachmentPipeline::NewId();
    reply.ConversationId = conversationId;
    reply.SenderServiceId = reactor;
    reply.Body = *emoji;
    reply.SentAtMs = at;
    reply.ReceivedAtMs = now;
    reply.IsOutgoing = isOutgoing;
    reply.Status = isOutgoing ? Core::Models::MessageStatus::Sent : Core::Models::MessageStatus::Delivered;
    reply.StoryContext = Core::Util::StoryReplyWire::Create(*story);
    auto adding = _messages->AddMessageAsync(reply, ct);
    co_await std::move(adding);
    auto emitting = _state.EmitAsync(SidecarEvent::MessageReceived{reply}, ct);
    co_await std::move(emitting);
}

} // namespace Quelvan::Client::Handlers
