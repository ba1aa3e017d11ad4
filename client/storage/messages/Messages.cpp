// Message rows: whole-message writes (in place), single reads, the newest page of a conversation,
// status upgrades and the expiry of disappearing messages with everything stored under them.

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "client/storage/messages/RepeatedText.h"
#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"
#include "common/Errors.h"

#include <algorithm>

namespace Quelvan::Storage {

using Core::Models::ChatMessage;
using Core::Models::MessageStatus;
namespace StoredJson = Core::Models::StoredJson;

namespace {

constexpr qint64 ExpireSweepIntervalMs = 30'000;

// Both statements number the 21 values alike (bindMessage): ?1 id, ?2 conversation, ?3 sender, ?4 body,
// ?5 sent, ?6 received, ?7 outgoing, ?8 status, ?9 quote, ?10 deleted, ?11 edited, ?12 expire timer,
// ?13 expires at, ?14 mentions, ?15 deleted by admin, ?16 preview, ?17 view-once, ?18 view-once opened,
// ?19 sealed, ?20 styles, ?21 story.
constexpr const char *InsertMessage =
    "INSERT INTO messages(id, conversation_id, sender_service_id, body, sent_at_ms, received_at_ms, is_outgoing, "
    "status, quote_json, is_deleted, edited_at_ms, expire_timer, expires_at_ms, mentions_json, deleted_by_admin, "
    "preview_json, is_view_once, view_once_opened, is_sealed, styles_json, story_json) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21);";

// A rewrite of a stored message never takes back what receipts or actions already did: a status
// on the way Sent -> Delivered -> Read does not go down (a late send completion after a fast
// receipt), a deletion or an opened view-once stays, and so does a disappearing timer once started.
// Everything else is written as given.
constexpr const char *UpdateMessage =
    "UPDATE messages SET conversation_id=?2, sender_service_id=?3, body=?4, sent_at_ms=?5, received_at_ms=?6, "
    "is_outgoing=?7, status=CASE WHEN status BETWEEN 2 AND 4 AND ?8 BETWEEN 0 AND 4 AND ?8 < status THEN status ELSE ?8 END, "
    "quote_json=?9, is_deleted=CASE WHEN IFNULL(is_deleted, 0) <> 0 THEN 1 ELSE ?10 END, edited_at_ms=?11, "
    "expire_timer=?12, expires_at_ms=CASE WHEN ?12 > 0 AND ?13 IS NULL THEN expires_at_ms ELSE ?13 END, mentions_json=?14, deleted_by_admin=?15, preview_json=?16, is_view_once=?17, "
    "view_once_opened=CASE WHEN IFNULL(view_once_opened, 0) <> 0 THEN 1 ELSE ?18 END, is_sealed=?19, styles_json=?20, "
    "story_json=?21 WHERE id=?1;";

void bindMessage(Sql::Statement &st, const ChatMessage &m)
{
    st.bind(1, m.Id)
        .bind(2, m.ConversationId)
        .bind(3, m.SenderServiceId)
        .bind(4, m.Body)
        .bind(5, m.SentAtMs)
        .bind(6, m.ReceivedAtMs)
        .bind(7, m.IsOutgoing)
        .bind(8, qint64(m.Status))
        .bind(9, StoredJson::SerializeQuote(m.Quote))
        .bind(10, m.IsDeleted)
        .bind(11, m.EditedAtMs)
        .bind(12, qint64(m.ExpireTimerSeconds))
        .bind(13, m.ExpiresAtMs)
        .bind(14, StoredJson::SerializeMentions(m.Mentions))
        .bind(15, m.DeletedByAdminName)
        .bind(16, StoredJson::SerializePreview(m.LinkPreview))
        .bind(17, m.IsViewOnce)
        .bind(18, m.IsViewOnceOpened)
        .bind(19, m.IsSealedSender)
        .bind(20, StoredJson::SerializeStyles(m.TextStyles))
        .bind(21, StoredJson::SerializeStoryContext(m.StoryContext));
}

QByteArray selectMessagesWhere(const char *condition)
{
    return QByteArray("SELECT ") + MessageSql::Columns + " FROM messages WHERE " + condition;
}

// The newest page of a conversation (?1), at most ?2 messages, story replies inside a group left out.
const QByteArray &pageSql()
{
    static const QByteArray sql = selectMessagesWhere(
        "conversation_id=?1 AND NOT (story_json IS NOT NULL AND story_json <> '' AND EXISTS (SELECT 1 FROM "
        "conversations WHERE id=?1 AND IFNULL(is_group, 0) <> 0))\nORDER BY sent_at_ms DESC LIMIT ?2;");
    return sql;
}

} // namespace

bool SqliteMessageStore::WriteMessage(const ChatMessage &message, const std::stop_token &ct)
{
    // The key column would take a NULL (it is not an integer key); the conversation column refuses one.
    if (message.Id.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("A message needs an id."), QStringLiteral("message"));
    // In place, never delete-and-insert: the row keeps its rowid, so an index that follows the
    // table by rowid (the full-text index) stays true to it. New messages are the common case: they
    // cost the insert alone.
    const bool inserted = Sql::InsertOrUpdate(
        Conn(), InsertMessage, UpdateMessage, [&](Sql::Statement &st) { bindMessage(st, message); }, ct);
    if (message.Poll)
        SavePoll(message.Id, *message.Poll, ct);
    if (message.SharedContact)
        SaveSharedContact(message.Id, *message.SharedContact, ct);
    return inserted;
}

namespace {

// The columns of message rows whose values repeat between rows: one conversation, a few senders.
struct MessageRowTexts {
    RepeatedText<1> conversation;
    RepeatedText<4> sender;
};

void readChatMessage(const Sql::Statement &row, ChatMessage &m, MessageRowTexts &texts)
{
    m.Id = row.text(0);
    m.ConversationId = texts.conversation.text(row, 1);
    m.SenderServiceId = texts.sender.text(row, 2);
    m.Body = row.text(3);
    m.SentAtMs = row.int64(4);
    m.ReceivedAtMs = row.int64(5);
    m.IsOutgoing = row.flag(6);
    m.Status = MessageStatus(int(row.int64(7)));
    const int n = row.columnCount();
    auto has = [&](int i) { return i < n && !row.isNull(i); };
    if (has(8))
        m.Quote = StoredJson::DeserializeQuote(row.text(8));
    if (has(9))
        m.IsDeleted = row.flag(9);
    if (has(10))
        m.EditedAtMs = row.int64(10);
    if (has(11))
        m.ExpireTimerSeconds = qint32(row.int64(11));
    if (has(12))
        m.ExpiresAtMs = row.int64(12);
    if (has(13))
        m.Mentions = StoredJson::DeserializeMentions(row.text(13));
    if (has(14))
        m.DeletedByAdminName = row.text(14);
    if (has(15))
        m.LinkPreview = StoredJson::DeserializePreview(row.text(15));
    if (has(16))
        m.IsViewOnce = row.flag(16);
    if (has(17))
        m.IsViewOnceOpened = row.flag(17);
    if (has(18))
        m.IsSealedSender = row.flag(18);
    if (has(19))
        m.TextStyles = StoredJson::DeserializeStyles(row.text(19));
    if (has(20))
        m.StoryContext = StoredJson::DeserializeStoryContext(row.text(20));
}

} // namespace

ChatMessage SqliteMessageStore::ReadChatMessage(const Sql::Statement &row)
{
    ChatMessage m;
    MessageRowTexts texts;
    readChatMessage(row, m, texts);
    return m;
}

QList<ChatMessage> SqliteMessageStore::ReadMessages(Sql::Statement &st, const std::stop_token &ct, qsizetype expected)
{
    Corvanti::throwIfStopRequested(ct);
    QList<ChatMessage> out;
    out.reserve(expected);
    MessageRowTexts texts;
    while (st.step()) {
        Corvanti::throwIfStopRequested(ct);
        readChatMessage(st, out.emplaceBack(), texts);
    }
    return out;
}

std::optional<ChatMessage> SqliteMessageStore::GetMessage(const QString &messageId, const std::stop_token &ct)
{
    static const QByteArray sql = selectMessagesWhere("id=?1 LIMIT 1;");
    QList<ChatMessage> list;
    {
        Sql::Statement &st = Conn().cached(sql);
        Sql::ResetOnExit reset(st);
        st.bind(1, messageId);
        list = ReadMessages(st, ct);
    }
    if (list.isEmpty())
        return std::nullopt;
    return HydrateMessageExtras(list, ct).first();
}

QList<ChatMessage> SqliteMessageStore::DeleteExpiredMessages(const std::stop_token &ct)
{
    const qint64 now = NowMs();
    QList<ChatMessage> expired;
    {
        static const QByteArray sql =
            selectMessagesWhere("expires_at_ms IS NOT NULL AND expires_at_ms > 0 AND expires_at_ms <= $now;");
        Sql::Statement &st = Conn().cached(sql);
        Sql::ResetOnExit reset(st);
        st.bind("$now", now);
        expired = ReadMessages(st, ct);
    }
    if (expired.isEmpty())
        return expired;

    QStringList ids;
    for (const ChatMessage &m : std::as_const(expired))
        ids << m.Id;
    // Disappearing means gone: the parts and attachment files go with the messages, in the same
    // operation. Rows left behind could no longer be reached through their conversation.
    QStringList paths;
    for (const auto &list : LoadAttachments(ids, ct))
        for (const AttachmentRecord &a : list)
            if (a.LocalPath)
                paths << *a.LocalPath;
    // Their link-preview images and quote thumbnails too: nothing of a disappearing message stays.
    for (const ChatMessage &m : std::as_const(expired)) {
        if (m.LinkPreview && m.LinkPreview->ImagePath)
            paths << *m.LinkPreview->ImagePath;
        if (m.Quote && m.Quote->ThumbnailPath)
            paths << *m.Quote->ThumbnailPath;
    }
    InTransaction(ct, [&] {
        DeleteMessagesWithParts(ids, ct);
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &del = Conn().cached(
            "DELETE FROM messages WHERE expires_at_ms IS NOT NULL AND expires_at_ms > 0 AND expires_at_ms <= $now;");
        Sql::ResetOnExit reset(del);
        del.bind("$now", now).run();
    });
    DeleteUnreferencedMediaFiles(paths);
    return expired;
}

void SqliteMessageStore::DeleteMessagesWithParts(const QStringList &messageIds, const std::stop_token &ct)
{
    for (qsizetype from = 0; from < messageIds.size(); from += MaxIdsPerStatement) {
        const QStringList chunk = messageIds.mid(from, MaxIdsPerStatement);
        for (const char *table : {"attachments", "message_reactions", "message_polls", "message_contacts"}) {
            Corvanti::throwIfStopRequested(ct);
            Sql::Statement &st = Conn().cached(
                IdListSql(QByteArray("DELETE FROM ") + table + " WHERE message_id IN (", chunk.size(), ");"));
            Sql::ResetOnExit reset(st);
            BindIds(st, chunk);
            st.run();
        }
    }
}

QCoro::Task<void> SqliteMessageStore::AddMessageAsync(ChatMessage message, std::stop_token ct)
{
    return RunAsync(ct, [this, message = std::move(message), ct] { WriteMessage(message, ct); });
}

QCoro::Task<void> SqliteMessageStore::AddMessageWithConversationAsync(ChatMessage message,
                                                                     Core::Models::Conversation conversation,
                                                                     std::stop_token ct)
{
    return RunAsync(ct, [this, message = std::move(message), conversation = std::move(conversation), ct] {
        InTransaction(ct, [&] {
            WriteMessage(message, ct);
            UpsertConversation(conversation, ct);
        });
    });
}

QCoro::Task<QList<ReceivedMessageResult>>
SqliteMessageStore::StoreReceivedMessagesAsync(QList<ReceivedMessageWrite> writes, bool keepMutedArchived,
                                               qint64 nowMs, std::stop_token ct)
{
    return RunAsync(ct, [this, writes = std::move(writes), keepMutedArchived, nowMs, ct] {
        QList<ReceivedMessageResult> results(writes.size());
        InTransaction(ct, [&] {
            for (qsizetype i = 0; i < writes.size(); ++i) {
                const ReceivedMessageWrite &write = writes[i];
                const ChatMessage &m = write.Message;
                ReceivedMessageResult &result = results[i];
                result = {};
                if (write.StoreMessage) {
                    // The same message offered again (its acknowledgement was lost) is stored once.
                    Sql::Statement &same =
                        Conn().cached("SELECT 1 FROM messages WHERE conversation_id=?1 AND sent_at_ms=?2 AND "
                                      "is_outgoing=0 AND sender_service_id=?3 COLLATE NOCASE LIMIT 1;");
                    Sql::ResetOnExit reset(same);
                    same.bind(1, m.ConversationId).bind(2, m.SentAtMs).bind(3, m.SenderServiceId);
                    if (same.step())
                        continue;
                }
                if (write.StoreMessage)
                    WriteMessage(m, ct);
                result.Stored = write.StoreMessage;
                UpsertConversation(write.Conversation, ct, true);
                std::optional<Core::Models::Conversation> stored = GetConversation(write.Conversation.Id, ct);
                if (stored && write.ShowHidden && stored->IsHidden) {
                    Sql::Statement &st = Conn().cached("UPDATE conversations SET hidden=0 WHERE id=$id;");
                    Sql::ResetOnExit reset(st);
                    st.bind("$id", stored->Id).run();
                    stored->IsHidden = false;
                }
                const bool muted = stored && nowMs < stored->MutedUntilMs;
                if (stored && stored->IsArchived && !(muted && keepMutedArchived)) {
                    Sql::Statement &st = Conn().cached("UPDATE conversations SET archived=0 WHERE id=$id;");
                    Sql::ResetOnExit reset(st);
                    st.bind("$id", stored->Id).run();
                    stored->IsArchived = false;
                    result.Unarchived = true;
                }
                result.Conversation = std::move(stored);
            }
        });
        return results;
    });
}

QCoro::Task<void> SqliteMessageStore::UpdateMessageAsync(ChatMessage message, std::stop_token ct)
{
    return RunAsync(ct, [this, message = std::move(message), ct] { WriteMessage(message, ct); });
}

QCoro::Task<void> SqliteMessageStore::AddMessagesAsync(QList<ChatMessage> messages, std::stop_token ct)
{
    return RunAsync(ct, [this, messages = std::move(messages), ct] {
        InTransaction(ct, [&] {
            for (const ChatMessage &m : messages)
                WriteMessage(m, ct);
        });
    });
}

QCoro::Task<QSet<QString>> SqliteMessageStore::ImportMessagesAsync(QList<ChatMessage> messages, std::stop_token ct)
{
    return RunAsync(ct, [this, messages = std::move(messages), ct] {
        QSet<QString> inserted;
        InTransaction(ct, [&] {
            for (const ChatMessage &m : messages) {
                if (WriteMessage(m, ct))
                    inserted.insert(m.Id);
                for (const auto &reaction : m.Reactions)
                    UpsertReaction(m.Id, reaction.AuthorServiceId, reaction.Emoji, ct);
            }
        });
        return inserted;
    });
}

QCoro::Task<std::optional<ChatMessage>> SqliteMessageStore::GetMessageAsync(QString messageId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), ct] { return GetMessage(id, ct); });
}

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::GetMessagesAsync(QString conversationId, qint32 limit,
                                                                     std::stop_token ct)
{
    return RunAsync(ct, [this, cid = std::move(conversationId), limit, ct] {
        const qint64 now = NowMs();
        if (now - _lastExpireSweepMs >= ExpireSweepIntervalMs) {
            _lastExpireSweepMs = now; // before the sweep: a failing sweep also waits its interval
            DeleteExpiredMessages(ct);
        }
        // One read transaction for the page and its parts: the engine locks and checks the file
        // once instead of once per statement, and the parts come from the same state of the file.
        Corvanti::throwIfStopRequested(ct);
        Sql::Transaction read(Conn());
        QList<ChatMessage> page;
        {
            Sql::Statement &st = Conn().cached(pageSql());
            Sql::ResetOnExit reset(st);
            st.bind(1, cid).bind(2, qint64(limit));
            // Room for a usual page; a larger limit grows the list only as rows come.
            page = ReadMessages(st, ct, std::clamp<qsizetype>(limit, 0, 100));
        }
        std::reverse(page.begin(), page.end());
        HydrateMessageExtras(page, ct);
        read.commit();
        return page;
    });
}

QCoro::Task<std::optional<ChatMessage>>
SqliteMessageStore::TryUpgradeMessageStatusAsync(QString messageId, MessageStatus status, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), status, ct]() -> std::optional<ChatMessage> {
        {
            // A received disappearing message starts its timer when it is first read.
            Sql::Statement &st = Conn().cached(
                "UPDATE messages SET status=?1, expires_at_ms=CASE WHEN ?1 = 4 AND is_outgoing = 0 AND expire_timer > 0 "
                "AND expires_at_ms IS NULL THEN ?3 + expire_timer * 1000 ELSE expires_at_ms END "
                "WHERE id=?2 AND status < ?1;");
            Sql::ResetOnExit reset(st);
            st.bind(1, qint64(status)).bind(2, id).bind(3, NowMs()).run();
        }
        if (Conn().changes() == 0)
            return std::nullopt;
        return GetMessage(id, ct);
    });
}

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::DeleteExpiredMessagesAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] { return DeleteExpiredMessages(ct); });
}

} // namespace Quelvan::Storage
