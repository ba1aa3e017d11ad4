// Message search in one conversation or in all: the full-text index where the engine has one and
// the query is long enough, otherwise a LIKE scan whose wildcards in the query are escaped.

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "common/sqlite/Sqlite.h"

#include "client/core/text/SearchMatching.h"
#include "client/core/text/TextScan.h"

namespace Quelvan::Storage {

using Core::Models::ChatMessage;
namespace MessageFtsQuery = Core::Util::MessageFtsQuery;

namespace {

// "%" + the query with `\`, `%` and `_` escaped by a backslash + "%": a substring match.
QString likePattern(const QString &query)
{
    QString escaped;
    escaped.reserve(query.size() + 8);
    for (const QChar c : query) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

} // namespace

QString SqliteMessageStore::BuildSearchSql(bool fullText, bool oneConversation, bool skipViewOnceAndBlocked)
{
    QString sql = QStringLiteral("SELECT ") + QLatin1String(MessageSql::ColumnsOfM) + u'\n';
    sql += fullText ? QStringLiteral("FROM messages_fts JOIN messages m ON m.rowid = messages_fts.rowid")
                    : QStringLiteral("FROM messages m");
    sql += u'\n';
    sql += fullText ? QStringLiteral("WHERE messages_fts MATCH $q AND m.is_deleted = 0")
                    : QStringLiteral("WHERE m.is_deleted = 0 AND m.body LIKE $q ESCAPE '\\'");
    if (oneConversation)
        sql += QStringLiteral(" AND m.conversation_id = $cid");
    sql += QStringLiteral(" AND ") + QLatin1String(MessageSql::NotGroupStoryReplyOfM);
    if (skipViewOnceAndBlocked)
        sql +=
            QStringLiteral(" AND IFNULL(m.is_view_once, 0) = 0"
                           " AND m.conversation_id NOT IN (SELECT id FROM conversations WHERE IFNULL(blocked, 0) = 1)");
    sql += QStringLiteral("\nORDER BY m.sent_at_ms DESC\nLIMIT $limit;");
    return sql;
}

QList<ChatMessage> SqliteMessageStore::SearchMessagesCore(const QString &query,
                                                          const std::optional<QString> &conversationId,
                                                          bool skipViewOnceAndBlocked, qint32 limit,
                                                          const std::stop_token &ct)
{
    auto run = [&](bool fullText, const QString &q) {
        Sql::Statement &st =
            Conn().cached(BuildSearchSql(fullText, conversationId.has_value(), skipViewOnceAndBlocked).toUtf8());
        Sql::ResetOnExit reset(st);
        if (conversationId)
            st.bind("$cid", *conversationId);
        st.bind("$q", q).bind("$limit", qint64(limit));
        return ReadMessages(st, ct);
    };
    // The index only finds phrases of three characters or more: the phrase that is searched (the
    // query without its double quotes) must be that long, counted in characters, or the index
    // would answer "nothing" for text that is there.
    const QString phrase = MessageFtsQuery::Quote(query);
    if (_ftsReady && MessageFtsQuery::CanUseFts(phrase.mid(1, phrase.size() - 2))) {
        try {
            return run(true, phrase);
        } catch (...) {
            // Any failure of the index (unparsable match text, a damaged index) falls back to LIKE.
        }
    }
    return run(false, likePattern(query));
}

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::SearchMessagesAsync(QString conversationId, QString query,
                                                                        qint32 limit, std::stop_token ct)
{
    return RunAsync(ct, [this, cid = std::move(conversationId), query = std::move(query), limit, ct] {
        QList<ChatMessage> hits = SearchMessagesCore(query, cid, false, limit, ct);
        std::reverse(hits.begin(), hits.end());
        return HydrateMessageExtras(hits, ct);
    });
}

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::SearchAllMessagesAsync(QString query, qint32 limit,
                                                                           std::stop_token ct)
{
    return RunAsync(ct, [this, query = std::move(query), limit, ct] {
        // A blank query finds nothing, without a statement.
        if (Core::Util::TextScan::IsBlank(query))
            return QList<ChatMessage>{};
        return SearchMessagesCore(query, std::nullopt, true, std::clamp(limit, 1, 200), ct);
    });
}

} // namespace Quelvan::Storage
