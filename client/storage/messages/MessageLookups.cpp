// Messages found by their sent time (the targets of incoming deletes, edits, reactions, receipts
// and view-once reports), and opening a view-once message for good.

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "common/sqlite/Sqlite.h"

namespace Quelvan::Storage {

using Core::Models::ChatMessage;

namespace {

// The condition is pasted in as SQL, so it has to be fixed text that ends the statement; values go
// in as bound parameters.
QByteArray selectMessagesWhere(const char *condition)
{
    return QByteArray("SELECT ") + MessageSql::Columns + " FROM messages WHERE " + condition;
}

} // namespace

// Gives a list because a sent time does not identify a message: two people can send in the same
// millisecond. No match gives an empty list.
QCoro::Task<QList<ChatMessage>> SqliteMessageStore::FindMessagesByTimestampAsync(QString conversationId,
                                                                                 qint64 sentAtMs, std::stop_token ct)
{
    return RunAsync(ct, [this, cid = std::move(conversationId), sentAtMs, ct] {
        static const QByteArray sql = selectMessagesWhere("conversation_id=?1 AND sent_at_ms=?2;");
        QList<ChatMessage> found;
        {
            // The inner block resets this statement before the parts are loaded, so its read is
            // finished when the next queries start on the same connection.
            Sql::Statement &st = Conn().cached(sql);
            Sql::ResetOnExit reset(st);
            st.bind(1, cid).bind(2, sentAtMs);
            found = ReadMessages(st, ct);
        }
        return HydrateMessageExtras(found, ct);
    });
}

// Searches all conversations, as the caller has no conversation to name, and leaves it to the
// caller to tell several hits apart.
QCoro::Task<QList<ChatMessage>> SqliteMessageStore::FindOutgoingMessagesByTimestampAsync(qint64 sentAtMs,
                                                                                         std::stop_token ct)
{
    return RunAsync(ct, [this, sentAtMs, ct] {
        static const QByteArray sql = selectMessagesWhere("sent_at_ms=?1 AND is_outgoing=1;");
        QList<ChatMessage> found;
        {
            Sql::Statement &st = Conn().cached(sql);
            Sql::ResetOnExit reset(st);
            st.bind(1, sentAtMs);
            found = ReadMessages(st, ct);
        }
        return HydrateMessageExtras(found, ct);
    });
}

QCoro::Task<std::optional<ChatMessage>> SqliteMessageStore::FindViewOnceAsync(QString senderServiceId, qint64 sentAtMs,
                                                                              std::stop_token ct)
{
    return RunAsync(ct, [this, sid = std::move(senderServiceId), sentAtMs, ct]() -> std::optional<ChatMessage> {
        static const QByteArray sql =
            selectMessagesWhere("sender_service_id=?1 AND sent_at_ms=?2 AND is_view_once=1 LIMIT 1;");
        QList<ChatMessage> found;
        {
            Sql::Statement &st = Conn().cached(sql);
            Sql::ResetOnExit reset(st);
            st.bind(1, sid).bind(2, sentAtMs);
            found = ReadMessages(st, ct);
        }
        // Must precede first(), which needs a non-empty list.
        if (found.isEmpty())
            return std::nullopt;
        return HydrateMessageExtras(found, ct).first();
    });
}

QCoro::Task<std::optional<ChatMessage>> SqliteMessageStore::MarkViewOnceOpenedAsync(QString messageId,
                                                                                    std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), ct]() -> std::optional<ChatMessage> {
        // Only a view-once message loses its media here: a wrong id (a linked device's report, a
        // slip of the interface) must not destroy the attachments of an ordinary message.
        bool viewOnce = false;
        {
            Corvanti::throwIfStopRequested(ct);
            Sql::Statement &st = Conn().cached("SELECT IFNULL(is_view_once, 0) FROM messages WHERE id=?1 LIMIT 1;");
            Sql::ResetOnExit reset(st);
            st.bind(1, id);
            // An unknown id yields no row and so counts as not view-once: nothing is deleted.
            viewOnce = st.step() && st.int64(0) != 0;
        }
        if (viewOnce) {
            // The paths have to be collected before the rows are deleted, since they are stored
            // nowhere else in this method.
            QStringList paths;
            for (const AttachmentRecord &a : ListAttachments(id, ct))
                if (a.LocalPath)
                    paths << *a.LocalPath;
            // One transaction for both statements, so the attachments do not vanish while the
            // message still counts as unopened.
            InTransaction(ct, [&] {
                {
                    Sql::Statement &del = Conn().cached("DELETE FROM attachments WHERE message_id=?1;");
                    Sql::ResetOnExit reset(del);
                    del.bind(1, id).run();
                }
                Corvanti::throwIfStopRequested(ct);
                Sql::Statement &mark =
                    Conn().cached("UPDATE messages SET view_once_opened=1 WHERE id=?1 AND is_view_once=1;");
                Sql::ResetOnExit reset(mark);
                mark.bind(1, id).run();
            });
            // Files come last: a deletion on disk cannot be rolled back, so it waits until the
            // transaction block has returned without an exception.
            DeleteUnreferencedMediaFiles(paths);
        }
        // Reads the message again, so the caller sees the new state. Opening it a second time
        // finds no attachments and sets the same mark; an ordinary message comes back unchanged.
        return GetMessage(id, ct);
    });
}

} // namespace Quelvan::Storage
