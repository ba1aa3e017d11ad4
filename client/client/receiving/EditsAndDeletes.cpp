// Edits, deletes for everyone and administrators' deletes of stored messages. Each finds its
// target by conversation and sent time, and only among messages of the claimed author: a sender
// can change only what it wrote itself, an administrator only what lies in its own group.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/PreviewAfterDelete.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"

#include <algorithm>

namespace Quelvan::Client::Handlers {

using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;

// Ids are compared without regard to case, so "AB12" and "ab12" are one author. The second rule
// covers the account's own messages: an outgoing one matches when the author is the account
// itself, whatever sender id the row holds.
bool EnvelopeHandler::MatchesAuthor(const ChatMessage &message, const QString &author, const QString &selfAci)
{
    if (message.SenderServiceId.compare(author, Qt::CaseInsensitive) == 0)
        return true;
    // Without an account selfAci is empty; the blank check keeps an empty author from equalling it
    // and so claiming the outgoing messages.
    return message.IsOutgoing && !IsBlank(selfAci) && author.compare(selfAci, Qt::CaseInsensitive) == 0;
}

// Works on its own copy and stores nothing; the caller passes the result to writeAndAnnounceAsync.
// The Id stays, so the update there lands on the same row.
ChatMessage EnvelopeHandler::Tombstone(ChatMessage message)
{
    message.Body = QString();
    message.IsDeleted = true;
    message.Attachments.clear();
    message.Quote.reset();
    message.LinkPreview.reset();
    return message;
}

QString EnvelopeHandler::selfAci() const
{
    const auto snapshot = _state.Snapshot();
    return snapshot.Account ? snapshot.Account->Aci : QString();
}

// Sent time is no unique key: two members of a group can write in the same millisecond. With
// messages from A and B both at 1000, a delete by B skips A's and returns B's; none when no
// candidate passes.
QCoro::Task<std::optional<ChatMessage>> EnvelopeHandler::findTargetAsync(QString conversationId, qint64 sentAtMs,
                                                                         std::function<bool(const ChatMessage &)> test,
                                                                         std::stop_token ct)
{
    auto finding = _messages->FindMessagesByTimestampAsync(conversationId, sentAtMs, ct);
    const QList<ChatMessage> candidates = co_await std::move(finding);
    for (const ChatMessage &message : candidates)
        if (test(message)) {
            std::optional<ChatMessage> found = message;
            co_return found;
        }
    co_return std::nullopt;
}

// The order matters: the update, then the attachment rows, then the read. Reading last means the
// event and the returned value show what the store now holds, not the copy passed in.
QCoro::Task<ChatMessage> EnvelopeHandler::writeAndAnnounceAsync(ChatMessage message, std::stop_token ct)
{
    auto writing = _messages->UpdateMessageAsync(message, ct);
    co_await std::move(writing);
    if (message.IsDeleted) {
        // The attachments live in rows of their own; a tombstone keeps none of them.
        auto clearing = _messages->DeleteAttachmentsAsync(message.Id, ct);
        co_await std::move(clearing);
    }
    auto reading = _messages->GetMessageAsync(message.Id, ct);
    const std::optional<ChatMessage> reread = co_await std::move(reading);
    // If the row is gone by the time it is read, the copy just written is announced instead.
    ChatMessage announced = reread.value_or(message);
    auto emitting = _state.EmitAsync(SidecarEvent::MessageUpdated{announced}, ct);
    co_await std::move(emitting);
    co_return announced;
}

QCoro::Task<void> EnvelopeHandler::HandleEditMessageAsync(QString conversationId, rovoziservice::EditMessage edit,
                                                          bool isOutgoing, QString author, std::stop_token ct)
{
    if (edit.targetsenttimestamp() == 0 || !edit.has_datamessage())
        co_return;
    const qint64 targetTs = qint64(edit.targetsenttimestamp());
    // The lambda below holds author and self by reference and runs inside findTargetAsync, after a
    // possible suspension. Both live in this coroutine's frame, which waits for the result, so
    // they outlast it.
    const QString self = selfAci();
    // A tombstone stays deleted.
    auto finding = findTargetAsync(
        conversationId, targetTs, [&](const ChatMessage &m) { return !m.IsDeleted && MatchesAuthor(m, author, self); },
        ct);
    const std::optional<ChatMessage> target = co_await std::move(finding);
    // A miss leaves only a log line: the edit is not kept, so one that comes before its target has
    // no effect later.
    if (!target) {
        LogReceive(QStringLiteral("edit missed ts=%1 conv=%2 outgoing=%3")
                       .arg(targetTs)
                       .arg(conversationId, isOutgoing ? QStringLiteral("True") : QStringLiteral("False")));
        co_return;
    }
    const qint64 now = nowMs();
    const rovoziservice::DataMessage &data = edit.datamessage();
    std::optional<Core::Models::LinkPreview> preview = Sending::LinkPreviewFetcher::FromProto(&data);
    if (preview) {
        // The image is saved under the target's id, since the edit rewrites that message and
        // creates none of its own.
        auto persisting = Sending::LinkPreviewFetcher::PersistPreviewImageAsync(&data, target->Id, *preview, *_rest,
                                                                                _options->DataDirectory, ct);
        preview = co_await std::move(persisting);
    }
    // Starts from the stored message, so what is not set below, such as attachments and quote,
    // survives the edit.
    ChatMessage copy = *target;
    copy.Body = QString::fromStdString(data.body());
    copy.EditedAtMs = now;
    // An edit without mentions or styles empties these lists, since the old ones belong to the old
    // body. A missing link preview likewise removes the stored one.
    copy.Mentions = MentionWire::Parse(data).value_or(QList<Core::Models::MessageMention>());
    copy.TextStyles = MentionWire::ParseStyles(data).value_or(QList<Core::Models::MessageTextStyle>());
    copy.LinkPreview = preview;
    auto announcing = writeAndAnnounceAsync(copy, ct);
    const ChatMessage written = co_await std::move(announcing);

    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation)
        co_return;
    // Only the newest message speaks for the conversation's preview line and last activity.
    auto latest = _messages->GetMessagesAsync(conversationId, 1, ct);
    const QList<ChatMessage> newest = co_await std::move(latest);
    // Compared by Id, as a sent time can be shared. An edit further up the thread ends here, with
    // the message updated and the chat's row untouched.
    if (newest.isEmpty() || newest.last().Id != written.Id)
        co_return;
    auto listing = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
    const QString text = AttachmentPipeline::Preview(
        PreviewMentionBody(written.Body, written.Mentions, written.TextStyles, contacts), written.Attachments);
    Conversation updated = *conversation;
    updated.LastMessagePreview = text;
    // Last activity never moves backwards: with 5000 stored and a local clock of 4000 it stays
    // 5000, with 6000 it becomes 6000.
    updated.LastMessageAtMs = std::max(updated.LastMessageAtMs, now);
    auto upserting = _messages->UpsertConversationAsync(updated, ct);
    co_await std::move(upserting);
    auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{updated}, ct);
    co_await std::move(emitting);
}

// Unlike for edits, the search does not exclude tombstones, so a repeated delete finds the same
// message and writes and announces it again.
QCoro::Task<void> EnvelopeHandler::HandleDeleteAsync(QString conversationId, qint64 targetSentAtMs, QString author,
                                                     std::stop_token ct)
{
    if (targetSentAtMs == 0)
        co_return;
    // The same delete may name one of the author's stories.
    bool storyDeleted = false;
    // A story is looked up by author and time alone, without the conversation. Finding one does
    // not end the work: the message search below runs in either case.
    if (!IsBlank(author)) {
        auto deletingStory = HandleStoryDeleteAsync(author, targetSentAtMs, ct);
        storyDeleted = co_await std::move(deletingStory);
    }
    const QString self = selfAci();
    auto finding = findTargetAsync(
        conversationId, targetSentAtMs, [&](const ChatMessage &m) { return MatchesAuthor(m, author, self); }, ct);
    const std::optional<ChatMessage> target = co_await std::move(finding);
    if (!target) {
        if (!storyDeleted)
            LogReceive(QStringLiteral("delete missed ts=%1 conv=%2").arg(targetSentAtMs).arg(conversationId));
        co_return;
    }
    auto announcing = writeAndAnnounceAsync(Tombstone(*target), ct);
    co_await std::move(announcing);
    // Runs after the tombstone is stored, because it is given only ids and must find the message
    // already deleted in the store.
    auto following = followDeletedAsync(conversationId, target->Id, ct);
    co_await std::move(following);
}

QCoro::Task<void> EnvelopeHandler::HandleAdminDeleteAsync(QString conversationId, QString adminAci,
                                                          rovoziservice::DataMessage_AdminDelete adminDelete,
                                                          std::stop_token ct)
{
    if (adminDelete.targetsenttimestamp() == 0)
        co_return;
    const qint64 targetTs = qint64(adminDelete.targetsenttimestamp());
    // The role is read from the stored member rows, not from the message. A group with no stored
    // members has no administrators, so the delete is dropped.
    auto listingMembers = _messages->ListGroupMembersDetailedAsync(conversationId, ct);
    const QList<Storage::GroupMemberRow> members = co_await std::move(listingMembers);
    const bool isAdmin = std::any_of(members.cbegin(), members.cend(), [&](const Storage::GroupMemberRow &member) {
        return member.IsAdministrator && member.ServiceId.compare(adminAci, Qt::CaseInsensitive) == 0;
    });
    if (!isAdmin) {
        LogReceive(QStringLiteral("drop: admin delete from non-admin from=%1 conv=%2").arg(adminAci, conversationId));
        co_return;
    }
    const std::string &authorBytes = adminDelete.targetauthoracibinary();
    const QString targetAuthor =
        authorBytes.empty() ? QString()
                            : ParseServiceIdBinary(QByteArrayView(authorBytes.data(), qsizetype(authorBytes.size())));
    // Needed because the named author may be this account: its outgoing message then matches
    // through MatchesAuthor's second rule.
    const QString self = selfAci();
    auto finding = findTargetAsync(
        conversationId, targetTs,
        [&](const ChatMessage &m) { return IsBlank(targetAuthor) || MatchesAuthor(m, targetAuthor, self); }, ct);
    const std::optional<ChatMessage> target = co_await std::move(finding);
    if (!target) {
        LogReceive(QStringLiteral("admin-delete missed ts=%1 conv=%2").arg(targetTs).arg(conversationId));
        co_return;
    }
    auto listing = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
    QString name;
    for (const Storage::ContactRecord &contact : contacts) {
        if (contact.ServiceId.compare(adminAci, Qt::CaseInsensitive) != 0)
            continue;
        // The display name falls back to the service id, which is no name.
        name = contact.DisplayName();
        if (name.compare(contact.ServiceId, Qt::CaseInsensitive) == 0)
            name.clear();
        if (IsBlank(name) && contact.Number)
            name = *contact.Number;
        break;
    }
    // Reached for an unknown administrator and for a contact with neither name nor number. Eight
    // characters are the first group of a UUID: "1b4e28ba-2fa1-..." gives "1b4e28ba".
    if (IsBlank(name))
        name = adminAci.left(8);
    ChatMessage tombstone = Tombstone(*target);
    tombstone.DeletedByAdminName = name;
    auto announcing = writeAndAnnounceAsync(tombstone, ct);
    co_await std::move(announcing);
    auto following = followDeletedAsync(conversationId, target->Id, ct);
    co_await std::move(following);
}

// Shared by both kinds of delete; when FollowAsync returns no conversation, no event goes out.
QCoro::Task<void> EnvelopeHandler::followDeletedAsync(QString conversationId, QString messageId, std::stop_token ct)
{
    auto following = PreviewAfterDelete::FollowAsync(_messages, conversationId, messageId, ct);
    const std::optional<Conversation> updated = co_await std::move(following);
    if (!updated)
        co_return;
    auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{*updated}, ct);
    co_await std::move(emitting);
}

} // namespace Quelvan::Client::Handlers
