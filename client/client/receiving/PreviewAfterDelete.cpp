#include "client/client/receiving/PreviewAfterDelete.h"

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/PollMath.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/text/TextScan.h"

#include <algorithm>

namespace Quelvan::Client::Handlers::PreviewAfterDelete {

using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Util::TextScan::IsBlank;

namespace {

QString senderName(const QString &sender, const QList<Storage::ContactRecord> &contacts)
{
    for (const Storage::ContactRecord &contact : contacts)
        if (contact.ServiceId.compare(sender, Qt::CaseInsensitive) == 0)
            return contact.DisplayName();
    return sender;
}

// A conversation with its newest page of messages, oldest first.
struct Thread {
    Conversation Chat;
    QList<ChatMessage> Page;
};

QCoro::Task<std::optional<Thread>> readThreadAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                   QString conversationId, std::stop_token ct)
{
    auto reading = store->GetConversationAsync(conversationId, ct);
    std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation)
        co_return std::nullopt;
    auto paging = store->GetMessagesAsync(conversationId, ThreadPage, ct);
    QList<ChatMessage> page = co_await std::move(paging);
    std::optional<Thread> thread = Thread{std::move(*conversation), std::move(page)};
    co_return thread;
}

// The newest message the thread shows at or before index `from` of the page; none when there is none.
std::optional<ChatMessage> newestShownFrom(const QList<ChatMessage> &page, qsizetype from)
{
    for (qsizetype i = from; i >= 0; --i)
        if (IsShown(page[i]))
            return page[i];
    return std::nullopt;
}

// The unread count never promises more than the thread still holds unread; a full page may leave
// older unread messages unseen, so only a page that holds the whole thread lowers it.
qint32 stillUnread(const Conversation &chat, const QList<ChatMessage> &page)
{
    if (page.size() >= ThreadPage)
        return chat.UnreadCount;
    const auto waiting = std::count_if(page.cbegin(), page.cend(), [](const ChatMessage &m) {
        return IsShown(m) && !m.IsOutgoing && m.Status < Core::Models::MessageStatus::Read;
    });
    return qMin(chat.UnreadCount, qint32(waiting));
}

// Writes the conversation with unread as its count and, when followPreview, the preview line of newest
// (none without it), unless it already reads so.
QCoro::Task<std::optional<Conversation>> writeFollowingAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                             Conversation conversation, bool followPreview,
                                                             std::optional<ChatMessage> newest, qint32 unread,
                                                             std::stop_token ct);

} // namespace

bool IsShown(const ChatMessage &message)
{
    return !message.IsDeleted || !IsBlank(message.DeletedByAdminName.value_or(QString()));
}

QString Of(const ChatMessage &message, bool isGroup, const QList<Storage::ContactRecord> &contacts)
{
    QString text;
    if (message.IsDeleted)
        text = QStringLiteral("管理员 ") + message.DeletedByAdminName.value_or(QString()) +
               QStringLiteral(" 删除了这条消息");
    else if (message.Poll)
        text = Core::Util::PollMath::FormatPreview(message.Poll->Question);
    else if (message.SharedContact)
        text = Core::Util::ContactShare::FormatPreview(*message.SharedContact);
    else
        text = AttachmentPipeline::Preview(
            EnvelopeHandler::PreviewMentionBody(message.Body, message.Mentions, message.TextStyles, contacts),
            message.Attachments);
    if (!message.IsDeleted && message.IsViewOnce) {
        const bool video = std::any_of(message.Attachments.cbegin(), message.Attachments.cend(),
                                       [](const AttachmentInfo &a) { return a.IsVideo(); });
        text = video ? QStringLiteral("阅后即焚视频") : QStringLiteral("阅后即焚照片");
    }
    if (!message.IsDeleted && message.StoryContext)
        text = Core::Util::StoryReplyWire::FormatPreview(text);
    if (isGroup && !message.IsOutgoing && !IsBlank(message.Body))
        text = senderName(message.SenderServiceId, contacts) + QStringLiteral(": ") + text;
    return text;
}

QCoro::Task<std::optional<Conversation>> FollowAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                     QString conversationId, QString deletedMessageId,
                                                     std::stop_token ct)
{
    auto reading = readThreadAsync(store, conversationId, ct);
    const std::optional<Thread> thread = co_await std::move(reading);
    if (!thread)
        co_return std::nullopt;
    const QList<ChatMessage> &page = thread->Page;
    qsizetype at = -1;
    for (qsizetype i = 0; i < page.size(); ++i)
        if (page[i].Id == deletedMessageId)
            at = i;
    // The line follows only when the deleted message was the newest the thread showed.
    bool followPreview = at >= 0;
    for (qsizetype i = at + 1; followPreview && i < page.size(); ++i)
        if (IsShown(page[i]))
            followPreview = false; // a newer message speaks for the chat
    std::optional<ChatMessage> newest = followPreview ? newestShownFrom(page, at) : std::nullopt;
    auto writing = writeFollowingAsync(std::move(store), thread->Chat, followPreview, std::move(newest),
                                       stillUnread(thread->Chat, page), ct);
    co_return co_await std::move(writing);
}

QCoro::Task<std::optional<Conversation>> FollowExpiredAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                            QString conversationId, QList<ChatMessage> gone,
                                                            std::stop_token ct)
{
    auto reading = readThreadAsync(store, conversationId, ct);
    const std::optional<Thread> thread = co_await std::move(reading);
    if (!thread)
        co_return std::nullopt;
    const QList<ChatMessage> &page = thread->Page;
    std::optional<ChatMessage> newest = newestShownFrom(page, page.size() - 1);
    const bool spokeForIt = std::any_of(gone.cbegin(), gone.cend(), [&](const ChatMessage &m) {
        return IsShown(m) && (!newest || m.SentAtMs >= newest->SentAtMs);
    });
    auto writing = writeFollowingAsync(std::move(store), thread->Chat, spokeForIt, std::move(newest),
                                       stillUnread(thread->Chat, page), ct);
    co_return co_await std::move(writing);
}

namespace {

QCoro::Task<std::optional<Conversation>> writeFollowingAsync(std::shared_ptr<Storage::IMessageStore> store,
                                                             Conversation conversation, bool followPreview,
                                                             std::optional<ChatMessage> newest, qint32 unread,
                                                             std::stop_token ct)
{
    std::optional<QString> preview;
    if (followPreview && newest) {
        auto listing = store->ListContactsAsync(ct);
        const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
        preview = Of(*newest, conversation.IsGroup, contacts);
    }
    // Applied to the row as it is stored now: a message received or a chat read meanwhile keeps what
    // it wrote. The line follows only while nothing else moved it; the count drops by what went.
    const qint32 drop = qMax(0, conversation.UnreadCount - unread);
    const std::optional<QString> seenLine = conversation.LastMessagePreview;
    // The row's time is that of the message its line shows.
    const std::optional<qint64> shownAt = followPreview && newest ? std::optional<qint64>(newest->SentAtMs) : std::nullopt;
    auto change = [followPreview, preview, shownAt, seenLine, drop](std::optional<Conversation> stored) {
        std::optional<Conversation> none;
        if (!stored)
            return none;
        Conversation row = *stored;
        if (followPreview && row.LastMessagePreview == seenLine) {
            row.LastMessagePreview = preview;
            if (shownAt)
                row.LastMessageAtMs = *shownAt;
        }
        // A chat marked unread keeps the one it shows without a message behind it.
        const qint32 floor = row.IsMarkedUnread ? qMin(1, row.UnreadCount) : 0;
        row.UnreadCount = qMax(floor, row.UnreadCount - drop);
        if (row.LastMessagePreview == stored->LastMessagePreview && row.LastMessageAtMs == stored->LastMessageAtMs &&
            row.UnreadCount == stored->UnreadCount)
            return none;
        return std::optional<Conversation>(std::move(row));
    };
    auto writing = store->UpdateConversationAsync(conversation.Id, std::move(change), ct);
    std::optional<Conversation> written = co_await std::move(writing);
    co_return written;
}

} // namespace

} // namespace Quelvan::Client::Handlers::PreviewAfterDelete
