// Changes to one conversation after it exists: flags, counters, timer, draft, pins, clearing and
// deleting with everything stored under it.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/models/StoredJson.h"
#include "client/core/text/TextScan.h"

namespace Quelvan::Storage {

namespace TextScan = Core::Util::TextScan;

namespace {

constexpr int PinLimit = Core::Util::ConversationPinOrder::MaxPins;

qint64 notNegative(qint64 v)
{
    return v < 0 ? 0 : v;
}

// Deletes of the rows under a conversation's messages, then of the messages, in this order.
constexpr const char *DeleteMessageRows[] = {
    "DELETE FROM attachments WHERE message_id IN (SELECT id FROM messages WHERE conversation_id=$id);",
    "DELETE FROM message_reactions WHERE message_id IN (SELECT id FROM messages WHERE conversation_id=$id);",
    "DELETE FROM message_polls WHERE message_id IN (SELECT id FROM messages WHERE conversation_id=$id);",
    "DELETE FROM message_contacts WHERE message_id IN (SELECT id FROM messages WHERE conversation_id=$id);",
    "DELETE FROM messages WHERE conversation_id=$id;",
};

} // namespace

QCoro::Task<void> SqliteMessageStore::SetConversationColumnAsync(const char *sql, QString conversationId, qint64 value,
                                                                 std::stop_token ct)
{
    return RunAsync(ct, [this, sql, id = std::move(conversationId), value, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(sql);
        st.bind("$v", value).bind("$id", id).run();
    });
}

QCoro::Task<void> SqliteMessageStore::SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                                 std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET unread=$v WHERE id=$id;", std::move(conversationId),
                                      notNegative(unreadCount), ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                                       std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET marked_unread=$v WHERE id=$id;",
                                      std::move(conversationId), markedUnread ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                                             std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET dont_notify_mentions=$v WHERE id=$id;",
                                      std::move(conversationId), enabled ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationArchivedAsync(QString conversationId, bool archived,
                                                                   std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET archived=$v WHERE id=$id;", std::move(conversationId),
                                      archived ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                                     std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET muted_until_ms=$v WHERE id=$id;",
                                      std::move(conversationId), notNegative(mutedUntilMs), ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                                  std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET blocked=$v WHERE id=$id;", std::move(conversationId),
                                      blocked ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationHiddenAsync(QString conversationId, bool hidden,
                                                                 std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET hidden=$v WHERE id=$id;", std::move(conversationId),
                                      hidden ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                                    std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET hide_story=$v WHERE id=$id;", std::move(conversationId),
                                      hideStory ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                         std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET message_request=$v WHERE id=$id;",
                                      std::move(conversationId), pending ? 1 : 0, ct);
}

QCoro::Task<void> SqliteMessageStore::SetConversationExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                                      std::stop_token ct)
{
    return SetConversationColumnAsync("UPDATE conversations SET expire_timer=$v WHERE id=$id;",
                                      std::move(conversationId), notNegative(expireTimerSeconds), ct);
}

QCoro::Task<void>
SqliteMessageStore::SetConversationDraftAsync(QString conversationId, std::optional<QString> draft, std::stop_token ct,
                                              std::optional<QList<Core::Models::MessageTextStyle>> textStyles)
{
    return RunAsync(
        ct, [this, id = std::move(conversationId), draft = std::move(draft), styles = std::move(textStyles), ct] {
            std::optional<QString> text;
            std::optional<QString> stylesJson;
            if (draft && !TextScan::IsBlank(*draft)) {
                text = draft->trimmed();
                // The ranges are kept as given; they are not moved for white space trimmed off the front.
                stylesJson =
                    Core::Models::StoredJson::SerializeStyles(styles.value_or(QList<Core::Models::MessageTextStyle>{}));
            }
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare("UPDATE conversations SET draft=$d, draft_styles_json=$s WHERE id=$id;");
            st.bind("$d", text).bind("$s", stylesJson).bind("$id", id).run();
        });
}

QCoro::Task<void> SqliteMessageStore::SetConversationPinnedAsync(QString conversationId, bool pinned,
                                                                 std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(conversationId), pinned, ct] {
        const auto all = ListConversations(2000, ct);
        ReplacePinnedConversations(Core::Util::ConversationPinOrder::NextIds(all, id, pinned), ct);
    });
}

QCoro::Task<void> SqliteMessageStore::ReplacePinnedConversationsAsync(QStringList conversationIdsInOrder,
                                                                      std::stop_token ct)
{
    return RunAsync(ct, [this, ids = std::move(conversationIdsInOrder), ct] { ReplacePinnedConversations(ids, ct); });
}

QCoro::Task<void> SqliteMessageStore::AppendPinnedConversationsAsync(QStringList conversationIds, std::stop_token ct)
{
    return RunAsync(ct, [this, ids = std::move(conversationIds), ct] {
        InTransaction(ct, [&] {
            QStringList pins;
            for (const Core::Models::Conversation &c : ListConversations(PinLimit, ct)) // pinned first, in order
                if (c.IsPinned)
                    pins << c.Id;
            pins << ids; // a repeat keeps its first place
            ReplacePinnedConversations(pins, ct);
        });
    });
}

void SqliteMessageStore::ReplacePinnedConversations(const QStringList &conversationIdsInOrder,
                                                    const std::stop_token &ct)
{
    QStringList kept;
    for (const QString &id : conversationIdsInOrder) {
        if (kept.size() == PinLimit)
            break;
        if (TextScan::IsBlank(id))
            continue;
        const bool seen = std::any_of(kept.cbegin(), kept.cend(),
                                      [&](const QString &k) { return TextScan::EqualsOrdinalIgnoreCase(k, id); });
        if (!seen)
            kept << id;
    }

    Corvanti::throwIfStopRequested(ct);
    Sql::Connection &conn = Conn();
    QString unpin = QStringLiteral("UPDATE conversations SET pinned=0, pin_order=0 WHERE pinned=1");
    if (!kept.isEmpty()) {
        QStringList names;
        for (int i = 0; i < kept.size(); ++i)
            names << QStringLiteral("$p%1").arg(i);
        unpin += QStringLiteral(" AND id NOT IN (%1)").arg(names.join(QStringLiteral(", ")));
    }
    unpin += QLatin1Char(';');
    auto st = conn.prepare(unpin);
    for (int i = 0; i < kept.size(); ++i)
        st.bind(QStringLiteral("$p%1").arg(i).toUtf8().constData(), kept[i]);
    st.run();

    for (int i = 0; i < kept.size(); ++i) {
        Corvanti::throwIfStopRequested(ct);
        auto pin = conn.prepare("UPDATE conversations SET pinned=1, pin_order=$o WHERE id=$id;");
        pin.bind("$o", qint64(i)).bind("$id", kept[i]).run();
    }
}

void SqliteMessageStore::DeleteAttachmentFiles(const QString &conversationId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    Sql::Connection &conn = Conn();
    QStringList paths;
    {
        auto st = conn.prepare("SELECT local_path FROM attachments\n"
                               "WHERE message_id IN (SELECT id FROM messages WHERE conversation_id=$id);");
        st.bind("$id", conversationId);
        while (st.step())
            if (!st.isNull(0))
                paths << st.text(0);
    }
    {
        // Link-preview images and quote thumbnails are the message's own files too.
        auto st = conn.prepare("SELECT preview_json, quote_json FROM messages WHERE conversation_id=$id;");
        st.bind("$id", conversationId);
        while (st.step()) {
            if (!st.isNull(0))
                if (const auto preview = Core::Models::StoredJson::DeserializePreview(st.text(0));
                    preview && preview->ImagePath)
                    paths << *preview->ImagePath;
            if (!st.isNull(1))
                if (const auto quote = Core::Models::StoredJson::DeserializeQuote(st.text(1));
                    quote && quote->ThumbnailPath)
                    paths << *quote->ThumbnailPath;
        }
    }

    // Before the conversation's messages go: their own attachments do not keep a file.
    DeleteUnreferencedMediaFiles(paths, conversationId);
}

void SqliteMessageStore::DeleteConversationMessages(const QString &conversationId, const std::stop_token &ct)
{
    for (const char *sql : DeleteMessageRows) {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(sql);
        st.bind("$id", conversationId).run();
    }
}

QCoro::Task<void> SqliteMessageStore::ClearConversationMessagesAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(conversationId), ct] {
        DeleteAttachmentFiles(id, ct);
        DeleteConversationMessages(id, ct);
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("UPDATE conversations SET last_preview=NULL, last_at_ms=0, unread=0 WHERE id=$id;");
        st.bind("$id", id).run();
    });
}

QCoro::Task<void> SqliteMessageStore::DeleteConversationAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(conversationId), ct] {
        DeleteAttachmentFiles(id, ct);
        DeleteConversationMessages(id, ct);
        for (const char *sql :
             {"DELETE FROM group_members WHERE conversation_id=$id;", "DELETE FROM conversations WHERE id=$id;"}) {
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare(sql);
            st.bind("$id", id).run();
        }
    });
}

} // namespace Quelvan::Storage
