// Message rows: whole-message writes (in place), single reads, the newest page of a conversation,
// status upgrades and the expiry of disappearing messages with everything stored under them.

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"
#include "common/Errors.h"

namespace Quelvan::Storage {

using Core::Models::ChatMessage;
using Core::Models::MessageStatus;
namespace StoredJson = Core::Models::StoredJson;

namespace {

constexpr qint64 ExpireSweepIntervalMs = 30'000;

// A rewrite of a stored message never takes back what receipts or actions already did: a status
// on the way Sent -> Delivered -> Read does not go down (a late send completion after a fast
// receipt), and a deletion or an opened view-once stays. Everything else is written as given.
constexpr const char *UpdateMessage =
    "UPDATE messages SET conversation_id=$cid, sender_service_id=$sid, body=$body, sent_at_ms=$sent, "
    "received_at_ms=$recv, is_outgoing=$out, "
    "status=CASE WHEN status BETWEEN 2 AND 4 AND $status BETWEEN 0 AND 4 AND $status < status THEN status ELSE $status END, "
    "quote_json=$quote, is_deleted=CASE WHEN IFNULL(is_deleted, 0) <> 0 THEN 1 ELSE $del END, edited_at_ms=$edited, "
    "expire_timer=$expire, expires_at_ms=$expires, mentions_json=$mentions, deleted_by_admin=$adminDel, "
    "preview_json=$preview, is_view_once=$viewOnce, "
    "view_once_opened=CASE WHEN IFNULL(view_once_opened, 0) <> 0 THEN 1 ELSE $viewOpened END, is_sealed=$sealed, "
    "styles_json=$styles, story_json=$story WHERE id=$id;";

constexpr const char *InsertMessage =
    "INSERT INTO messages(id, conversation_id, sender_service_id, body, sent_at_ms, received_at_ms, is_outgoing, "
    "status, quote_json, is_deleted, edited_at_ms, expire_timer, expires_at_ms, mentions_json, deleted_by_admin, "
    "preview_json, is_view_once, view_once_opened, is_sealed, styles_json, story_json) VALUES($id, $cid, $sid, $body, "
    "$sent, $recv, $out, $status, $quote, $del, $edited, $expire, $expires, $mentions, $adminDel, $preview, $viewOnce, "
    "$viewOpened, $sealed, $styles, $story);";

void bindMessage(Sql::Statement &st, const ChatMessage &m)
{
    st.bind("$id", m.Id)
        .bind("$cid", m.ConversationId)
        .bind("$sid", m.SenderServiceId)
        .bind("$body", m.Body)
        .bind("$sent", m.SentAtMs)
        .bind("$recv", m.ReceivedAtMs)
        .bind("$out", m.IsOutgoing)
        .bind("$status", qint64(m.Status))
        .bind("$quote", StoredJson::SerializeQuote(m.Quote))
        .bind("$del", m.IsDeleted)
        .bind("$edited", m.EditedAtMs)
        .bind("$expire", qint64(m.ExpireTimerSeconds))
        .bind("$expires", m.ExpiresAtMs)
        .bind("$mentions", StoredJson::SerializeMentions(m.Mentions))
        .bind("$adminDel", m.DeletedByAdminName)
        .bind("$preview", StoredJson::SerializePreview(m.LinkPreview))
        .bind("$viewOnce", m.IsViewOnce)
        .bind("$viewOpened", m.IsViewOnceOpened)
        .bind("$sealed", m.IsSealedSender)
        .bind("$styles", StoredJson::SerializeStyles(m.TextStyles))
        .bind("$story", StoredJson::SerializeStoryContext(m.StoryContext));
}

} // namespace

bool SqliteMessageStore::WriteMessage(const ChatMessage &message, const std::stop_token &ct)
{
    // The key column would take a NULL (it is not an integer key); the conversation column refuses one.
    if (message.Id.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("A message needs an id."), QStringLiteral("message"));
    // In place, never delete-and-insert: the row keeps its rowid, so an index that follows the
    // table by rowid (the full-text index) stays true to it.
    const bool inserted = Sql::UpdateOrInsert(
        Conn(), UpdateMessage, InsertMessage, [&](Sql::Statement &st) { bindMessage(st, message); }, ct);
    if (message.Poll)
        SavePoll(message.Id, *message.Poll, ct);
    if (message.SharedContact)
        SaveSharedContact(message.Id, *message.SharedContact, ct);
    return inserted;
}

ChatMessage SqliteMessageStore::ReadChatMessage(const Sql::Statement &row)
{
    ChatMessage m;
    m.Id = row.text(0);
    m.ConversationId = row.text(1);
    m.SenderServiceId = row.text(2);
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
    return m;
}

QList<ChatMessage> SqliteMessageStore::ReadMessages(Sql::Statement &st, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    QList<ChatMessage> out;
    while (st.step()) {
        Corvanti::throwIfStopRequested(ct);
        out << ReadChatMessage(st);
    }
    return out;
}

std::optional<ChatMessage> SqliteMessageStore::GetMessage(const QString &messageId, const std::stop_token &ct)
{
    auto st = Conn().prepare(
        QStringLiteral("SELECT %1 FROM messages WHERE id=$id LIMIT 1;").arg(QLatin1String(MessageSql::Columns)));
    st.bind("$id", messageId);
    QList<ChatMessage> list = ReadMessages(st, ct);
    if (list.isEmpty())
        return std::nullopt;
    return HydrateMessageExtras(list, ct).first();
}

QList<ChatMessage> SqliteMessageStore::DeleteExpiredMessages(const std::stop_token &ct)
{
    const qint64 now = NowMs();
    QList<ChatMessage> expired;
    {
        auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM messages WHERE expires_at_ms IS NOT NULL AND "
                                                "expires_at_ms > 0 AND expires_at_ms <= $now;")
                                     .arg(QLatin1String(MessageSql::Columns)));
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
    InTransaction(ct, [&] {
        DeleteMessagesWithParts(ids, ct);
        Corvanti::throwIfStopRequested(ct);
        auto del = Conn().prepare(
            "DELETE FROM messages WHERE expires_at_ms IS NOT NULL AND expires_at_ms > 0 AND expires_at_ms <= $now;");
        del.bind("$now", now).run();
    });
    DeleteUnreferencedMediaFiles(paths);
    return expired;
}

void SqliteMessageStore::DeleteMessagesWithParts(const QStringList &messageIds, const std::stop_token &ct)
{
    for (qsizetype from = 0; from < messageIds.size(); from += MaxIdsPerStatement) {
        const QStringList chunk = messageIds.mid(from, MaxIdsPerStatement);
        const QString in = AddMessageIdParameters(chunk.size());
        for (const char *table : {"attachments", "message_reactions", "message_polls", "message_contacts"}) {
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare(
                QStringLiteral("DELETE FROM %1 WHERE message_id IN (%2);").arg(QLatin1String(table), in));
            BindMessageIdParameters(st, chunk);
            st.run();
        }
    }
}

QCoro::Task<void> SqliteMessageStore::AddMessageAsync(ChatMessage message, std::stop_token ct)
{
    return RunAsync(ct, [this, message = std::move(message), ct] { WriteMessage(message, ct); });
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
        auto st = Conn().prepare(
            QStringLiteral("SELECT %1 FROM messages WHERE conversation_id=$cid AND NOT (story_json IS NOT NULL AND "
                           "story_json <> '' AND EXISTS (SELECT 1 FROM conversations WHERE id=$cid AND "
                           "IFNULL(is_group, 0) <> 0))\nORDER BY sent_at_ms DESC LIMIT $limit;")
                .arg(QLatin1String(MessageSql::Columns)));
        st.bind("$cid", cid).bind("$limit", qint64(limit));
        QList<ChatMessage> page = ReadMessages(st, ct);
        std::reverse(page.begin(), page.end());
        return HydrateMessageExtras(page, ct);
    });
}

QCoro::Task<std::optional<ChatMessage>>
SqliteMessageStore::TryUpgradeMessageStatusAsync(QString messageId, MessageStatus status, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), status, ct]() -> std::optional<ChatMessage> {
        auto st = Conn().prepare("UPDATE messages SET status=$status WHERE id=$id AND status < $status;");
        st.bind("$status", qint64(status)).bind("$id", id).run();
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
