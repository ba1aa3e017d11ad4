// Call history: one entry per (call id, conversation), its expiry from the conversation's timer,
// the unseen flag that never comes back once cleared, and the (timestamp, call id) points that
// bound clears and mark-reads from linked devices.
//
// Call ids are stored as canonical unsigned decimal text (no sign, no leading zeros). Such texts
// order as numbers when the shorter one comes first and equal lengths compare as text, which is
// what the point condition does: "9" lies before "10".

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/calls/CallHistoryRules.h"
#include "client/core/text/TextScan.h"

#include <QDateTime>
#include <QSet>

namespace Quelvan::Storage {

using Core::Models::CallHistoryItem;
using Core::Models::DirectCallEndReason;
using Core::Models::DirectCallMediaKind;
namespace TextScan = Core::Util::TextScan;

namespace {

// The ten columns in the order ReadCallHistory reads them.
constexpr const char *CallHistoryColumns = "call_id, conversation_id, peer_service_id, is_outgoing, media, accepted, "
                                           "end_reason, timestamp_ms, expires_at_ms, unseen";

// A null or zero expiry means the entry never expires. Otherwise it is live only while its expiry
// lies strictly after $now: with $now at 5000, an expiry of 5001 is live and 5000 is not.
// DeleteExpiredCallHistoryAsync tests positive expiries with <=, so an entry drops out of the live
// queries at the same millisecond it becomes deletable. Each query using this must bind $now.
constexpr const char *LiveCondition = "(expires_at_ms IS NULL OR expires_at_ms = 0 OR expires_at_ms > $now)";

// At or before the point ($ts, $id): an earlier time, or the same time and a call id not above $id.
constexpr const char *AtOrBeforePoint = "(timestamp_ms < $ts OR (timestamp_ms = $ts AND (length(call_id) < length($id) "
                                        "OR (length(call_id) = length($id) AND call_id <= $id))))";

// Both the stored ids and the ids bound for lookups pass through here, so equality on call_id can
// be a plain text match. The digits are locale-independent, without grouping, which the length
// comparison in AtOrBeforePoint relies on. Zero becomes "0".
QString CallIdText(quint64 callId)
{
    return QString::number(callId);
}

// The caller supplies the condition and the tail with their $ placeholders still in place and
// binds the values afterwards, so no value is spliced into the SQL text.
QString SelectCallHistory(const QString &where, const char *tail)
{
    // One arg call with all three texts replaces the markers in a single pass, so text inserted
    // for one marker is not scanned again for another.
    return QStringLiteral("SELECT %1 FROM call_history WHERE %2 %3")
        .arg(QLatin1String(CallHistoryColumns), where, QLatin1String(tail));
}

// The names must match those TryBindConversationIds writes into its IN clause: index 0 is $conv0,
// index 1 is $conv1. Pass the same kept list, unchanged, that came back with the clause.
void BindConversationIds(Sql::Statement &st, const QStringList &kept)
{
    for (qsizetype i = 0; i < kept.size(); ++i)
        st.bind(QByteArray("$conv" + QByteArray::number(i)).constData(), kept[i]);
}

} // namespace

// Maps the current row by position, so the indexes here must follow CallHistoryColumns. A row
// whose call id is null or not a number gives nullopt, which callers treat as no entry.
std::optional<CallHistoryItem> SqliteMessageStore::ReadCallHistory(const Sql::Statement &reader)
{
    if (reader.isNull(0))
        return std::nullopt;
    bool ok = false;
    // The id is text in the table because its unsigned 64-bit range exceeds SQLite's signed
    // integers. Parsing also fails on overflow: 18446744073709551616 is one too large and the row
    // is rejected.
    const quint64 callId = reader.text(0).trimmed().toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    CallHistoryItem item;
    item.CallId = callId;
    item.ConversationId = reader.text(1);
    item.PeerServiceId = reader.text(2);
    item.IsOutgoing = reader.flag(3);
    item.Media = DirectCallMediaKind(qint32(reader.int64(4)));
    item.Accepted = reader.flag(5);
    item.EndReason = DirectCallEndReason(qint32(reader.int64(6)));
    item.TimestampMs = reader.int64(7);
    item.ExpiresAtMs = reader.optInt64(8);
    // A null flag reads as seen, in line with the queries here, whose unseen<>0 test does not
    // match null either.
    item.Unseen = !reader.isNull(9) && reader.flag(9);
    return item;
}

// Turns a list of ids into an IN clause of placeholders plus the ids to bind to them. Blank ids
// and repeats are dropped: "A", " ", "a", "B" leaves "A" and "B" with the clause conversation_id
// IN ($conv0, $conv1). It returns false when nothing is left, and callers then finish without
// running a query. Despite the name, the binding itself is done later by BindConversationIds.
bool SqliteMessageStore::TryBindConversationIds(const QStringList &conversationIds, QStringList &kept,
                                                QString &inClause)
{
    // Both outputs are reset first, so a false return never leaves an earlier clause or list
    // behind.
    inClause.clear();
    kept.clear();
    QSet<QString> seen;
    for (const QString &id : conversationIds) {
        if (TextScan::IsBlank(id))
            continue;
        // The first spelling wins; a case variant is not matched under its own spelling.
        const QString folded = id.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        kept << id;
    }
    if (kept.isEmpty())
        return false;
    QStringList names;
    for (qsizetype i = 0; i < kept.size(); ++i)
        names << QStringLiteral("$conv%1").arg(i);
    inClause = QStringLiteral("conversation_id IN (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    return true;
}

QCoro::Task<void> SqliteMessageStore::UpsertCallHistoryAsync(CallHistoryItem item, std::stop_token ct)
{
    return RunAsync(ct, [this, item = std::move(item), ct] {
        // An expiry carried by the item wins. Without one it is worked out from the call's own
        // timestamp and the conversation's current timer, with 0 seconds standing in for an
        // unknown conversation. This happens on every upsert, so writing an existing entry again
        // replaces its stored expiry too.
        std::optional<qint64> expiresAt = item.ExpiresAtMs;
        if (!expiresAt) {
            const auto conversation = GetConversation(item.ConversationId, ct);
            expiresAt = Core::Util::CallHistoryExpire::TryExpiresAt(
                item.TimestampMs, conversation ? conversation->ExpireTimerSeconds : 0);
        }
        const bool unseen = Core::Util::CallHistoryUnseen::IsUnseenOnInsert(item);
        // Shared by the UPDATE and the INSERT below, so both statements have to use this same set
        // of parameter names.
        auto bindValues = [&](Sql::Statement &st) {
            st.bind("$id", CallIdText(item.CallId))
                .bind("$conv", item.ConversationId)
                .bind("$peer", item.PeerServiceId)
                .bind("$out", item.IsOutgoing)
                .bind("$media", qint64(item.Media))
                .bind("$acc", item.Accepted)
                .bind("$end", qint64(item.EndReason))
                .bind("$ts", item.TimestampMs)
                .bind("$exp", expiresAt)
                .bind("$unseen", unseen);
        };
        // A stored entry that was seen (or is now accepted) never becomes unseen again.
        Sql::UpdateOrInsert(
            Conn(),
            "UPDATE call_history SET peer_service_id=$peer, is_outgoing=$out, media=$media, accepted=$acc, "
            "end_reason=$end, timestamp_ms=$ts, expires_at_ms=$exp, "
            "unseen=CASE WHEN $acc<>0 THEN 0 WHEN unseen=0 THEN 0 ELSE $unseen END\n"
            "WHERE call_id=$id AND conversation_id=$conv;",
            QStringLiteral("INSERT INTO call_history(%1) VALUES($id, $conv, $peer, $out, $media, $acc, "
                           "$end, $ts, $exp, $unseen);")
                .arg(QLatin1String(CallHistoryColumns))
                .toUtf8(),
            bindValues, ct);
    });
}

// The guards below return before the database is touched (also on a store not initialised).

QCoro::Task<std::optional<CallHistoryItem>>
SqliteMessageStore::GetCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct)
{
    // The lookup does not apply LiveCondition, so an expired entry is still returned until it has
    // been deleted.
    return RunAsync(ct, [this, callId, conv = std::move(conversationId), ct]() -> std::optional<CallHistoryItem> {
        if (callId == 0 || TextScan::IsBlank(conv))
            return std::nullopt;
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare(SelectCallHistory(QStringLiteral("call_id=$id AND conversation_id=$conv"), "LIMIT 1;"));
        st.bind("$id", CallIdText(callId)).bind("$conv", conv);
        if (!st.step())
            return std::nullopt;
        return ReadCallHistory(st);
    });
}

QCoro::Task<QList<CallHistoryItem>> SqliteMessageStore::ListCallHistoryAsync(qint32 limit, std::stop_token ct)
{
    return RunAsync(ct, [this, limit, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare(SelectCallHistory(QLatin1String(LiveCondition), "ORDER BY timestamp_ms DESC LIMIT $n;"));
        // A limit of 0 or below is raised to 1, because SQLite takes a negative LIMIT as no limit
        // at all.
        st.bind("$now", QDateTime::currentMSecsSinceEpoch()).bind("$n", qint64(std::max(limit, 1)));
        QList<CallHistoryItem> out;
        // Unreadable rows are skipped after LIMIT has been applied, so the list can be shorter
        // than the limit although more entries exist.
        while (st.step())
            if (auto item = ReadCallHistory(st))
                out << *item;
        return out;
    });
}

QCoro::Task<void> SqliteMessageStore::DeleteCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, callId, conv = std::move(conversationId), ct] {
        if (callId == 0 || TextScan::IsBlank(conv))
            return;
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("DELETE FROM call_history WHERE call_id=$id AND conversation_id=$conv;");
        st.bind("$id", CallIdText(callId)).bind("$conv", conv).run();
    });
}

// Deletes across all conversations and returns the number of rows removed, including entries
// already expired. At the same timestamp the call id decides: with the point (1000, 10), call 9 at
// 1000 goes and call 11 at 1000 stays. A call id of 0 is accepted and in effect limits the clear
// to earlier timestamps.
QCoro::Task<qint32> SqliteMessageStore::ClearCallHistoryBeforeAsync(qint64 timestampMs, quint64 callId,
                                                                    std::stop_token ct)
{
    return RunAsync(ct, [this, timestampMs, callId, ct]() -> qint32 {
        if (timestampMs <= 0)
            return 0;
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare(QStringLiteral("DELETE FROM call_history WHERE %1;").arg(QLatin1String(AtOrBeforePoint)));
        st.bind("$ts", timestampMs).bind("$id", CallIdText(callId)).run();
        // The count belongs to the connection's latest change, so it has to be read before another
        // statement modifies data.
        return qint32(Conn().changes());
    });
}

QCoro::Task<qint32> SqliteMessageStore::MarkCallHistoryReadBeforeAsync(qint64 timestampMs, quint64 callId,
                                                                       std::stop_token ct)
{
    return RunAsync(ct, [this, timestampMs, callId, ct]() -> qint32 {
        if (timestampMs <= 0)
            return 0;
        Corvanti::throwIfStopRequested(ct);
        // Rows already seen are left out, so the result counts only the entries that this call
        // really changed.
        auto st = Conn().prepare(QStringLiteral("UPDATE call_history SET unseen=0 WHERE unseen<>0 AND %1;")
                                     .arg(QLatin1String(AtOrBeforePoint)));
        st.bind("$ts", timestampMs).bind("$id", CallIdText(callId)).run();
        return qint32(Conn().changes());
    });
}

QCoro::Task<std::optional<CallHistoryItem>>
SqliteMessageStore::GetLatestUnseenCallHistoryInConversationAsync(QStringList conversationIds, std::stop_token ct)
{
    return RunAsync(ct, [this, ids = std::move(conversationIds), ct]() -> std::optional<CallHistoryItem> {
        QStringList kept;
        QString inClause;
        if (!TryBindConversationIds(ids, kept, inClause))
            return std::nullopt;
        Corvanti::throwIfStopRequested(ct);
        // Expired entries are excluded, so an unseen call that has run out is not reported even
        // while its row still exists.
        auto st = Conn().prepare(
            SelectCallHistory(QStringLiteral("unseen<>0 AND %1 AND %2").arg(inClause, QLatin1String(LiveCondition)),
                              "ORDER BY timestamp_ms DESC LIMIT 1;"));
        BindConversationIds(st, kept);
        st.bind("$now", QDateTime::currentMSecsSinceEpoch());
        if (!st.step())
            return std::nullopt;
        return ReadCallHistory(st);
    });
}

QCoro::Task<qint32> SqliteMessageStore::MarkCallHistoryReadInConversationBeforeAsync(QStringList conversationIds,
                                                                                     qint64 timestampMs, quint64 callId,
                                                                                     std::stop_token ct)
{
    return RunAsync(ct, [this, ids = std::move(conversationIds), timestampMs, callId, ct]() -> qint32 {
        QStringList kept;
        QString inClause;
        // The timestamp test comes first, and either failed test returns 0 before the stop check
        // and the query.
        if (timestampMs <= 0 || !TryBindConversationIds(ids, kept, inClause))
            return 0;
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("UPDATE call_history SET unseen=0 WHERE unseen<>0 AND %1 AND %2;")
                                     .arg(inClause, QLatin1String(AtOrBeforePoint)));
        BindConversationIds(st, kept);
        st.bind("$ts", timestampMs).bind("$id", CallIdText(callId)).run();
        return qint32(Conn().changes());
    });
}

QCoro::Task<qint32> SqliteMessageStore::DeleteExpiredCallHistoryAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        // The tests for null and for values above 0 keep entries without an expiry: a stored 0
        // would otherwise satisfy <= $now and be deleted.
        auto st = Conn().prepare(
            "DELETE FROM call_history WHERE expires_at_ms IS NOT NULL AND expires_at_ms > 0 AND expires_at_ms <= $now;");
        st.bind("$now", QDateTime::currentMSecsSinceEpoch()).run();
        return qint32(Conn().changes());
    });
}

} // namespace Quelvan::Storage
