// Messages found by their sent time (the targets of incoming deletes, edits, reactions, receipts
// and view-once reports), and opening a view-once message for good.

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "common/sqlite/Sqlite.h"

namespace Quelvan::Storage {

using Core::Models::ChatMessage;

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::FindMessagesByTimestampAsync(QString conversationId,
                                                                                 qint64 sentAtMs, std::stop_token ct)
{
    return RunAsync(ct, [this, cid = std::move(conversationId), sentAtMs, ct] {
        auto st =
            Conn().prepare(QStringLiteral("SELECT %1 FROM messages WHERE conversation_id=$cid AND sent_at_ms=$ts;")
                               .arg(QLatin1String(MessageSql::Columns)));
        st.bind("$cid", cid).bind("$ts", sentAtMs);
        QList<ChatMessage> found = ReadMessages(st, ct);
        return HydrateMessageExtras(found, ct);
    });
}

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::FindOutgoingMessagesByTimestampAsync(qint64 sentAtMs,
                                                                                         std::stop_token ct)
{
    return RunAsync(ct, [this, sentAtMs, ct] {
        auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM messages WHERE sent_at_ms=$ts AND is_outgoing=1;")
                                     .arg(QLatin1String(MessageSql::Columns)));
        st.bind("$ts", sentAtMs);
        QList<ChatMessage> found = ReadMessages(st, ct);
        return HydrateMessageExtras(found, ct);
    });
}

QCoro::Task<std::optional<ChatMessage>> SqliteMessageStore::FindViewOnceAsync(QString senderServiceId, qint64 sentAtMs,
                                                                              std::stop_token ct)
{
    return RunAsync(ct, [this, sid = std::move(senderServiceId), sentAtMs, ct]() -> std::optional<ChatMessage> {
        auto st =
            Conn().prepare(QStringLiteral("SELECT %1 FROM messages WHERE sender_service_id=$sid AND sent_at_ms=$ts "
                                          "AND is_view_once=1 LIMIT 1;")
                               .arg(QLatin1String(MessageSql::Columns)));
        st.bind("$sid", sid).bind("$ts", sentAtMs);
        QList<ChatMessage> found = ReadMessages(st, ct);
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
            auto st = Conn().prepare("SELECT IFNULL(is_view_once, 0) FROM messages WHERE id=$id LIMIT 1;");
            st.bind("$id", id);
            viewOnce = st.step() && st.int64(0) != 0;
        }
        if (viewOnce) {
            QStringList paths;
            for (const AttachmentRecord &a : ListAttachments(id, ct))
                if (a.LocalPath)
                    paths << *a.LocalPath;
            InTransaction(ct, [&] {
                auto del = Conn().prepare("DELETE FROM attachments WHERE message_id=$id;");
                del.bind("$id", id).run();
                Corvanti::throwIfStopRequested(ct);
                auto mark = Conn().prepare("UPDATE messages SET view_once_opened=1 WHERE id=$id AND is_view_once=1;");
                mark.bind("$id", id).run();
            });
            DeleteUnreferencedMediaFiles(paths);
        }
        return GetMessage(id, ct);
    });
}

} // namespace Quelvan::Storage
