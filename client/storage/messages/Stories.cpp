// Stories, who viewed the user's own stories, and how far each of them got per recipient.
//
// The author is trimmed on every path, so a story written with a padded author is found, viewed,
// expired and deleted under the same key as its viewers and send states. Removing a story (expiry
// or deletion) also removes its media file when the file lies in this instance's own media folders.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/text/TextScan.h"
#include "common/Identifiers.h"

#include <QDateTime>

#include <algorithm>

namespace Quelvan::Storage {

using Core::Models::StoryItem;
using Core::Models::StorySendState;
using Core::Models::StorySendStatus;
using Core::Models::StoryViewer;
namespace TextScan = Core::Util::TextScan;

namespace {

// Goes with ReadStory(..., false), which expects viewed at index 8. Payload and path are left out
// so that listing doesn't load them.
constexpr const char *StoryListColumns = "author_service_id, timestamp_ms, expires_at_ms, is_outgoing, is_group, "
                                         "conversation_id, preview, allows_replies, viewed";
// Goes with ReadStory(..., true). Payload and path sit at 8 and 9 and push viewed to 10, so
// pairing a list with the wrong flag would read one column as another.
constexpr const char *StoryFullColumns = "author_service_id, timestamp_ms, expires_at_ms, is_outgoing, is_group, "
                                         "conversation_id, preview, allows_replies, payload, local_path, viewed";

// An expiry of 0 means the story doesn't expire, and the limit itself counts as expired: with $now
// at 1000, a story expiring at 1000 goes and one at 1001 stays. DeleteExpiredStoriesAsync repeats
// this test with a table alias for the dependent rows, and the two must stay the same.
constexpr const char *ExpiredCondition = "expires_at_ms > 0 AND expires_at_ms <= $now";

// A story is identified by its author and a positive timestamp. Callers treat a key without either
// as nothing to do, returning an empty or false result rather than throwing.
bool KeyMissing(const QString &author, qint64 timestampMs)
{
    return TextScan::IsBlank(author) || timestampMs <= 0;
}

// Binds the author as given, so the caller has to trim it first. The statement must name its
// parameters $author and $ts.
void BindKey(Sql::Statement &st, const QString &author, qint64 timestampMs)
{
    st.bind("$author", author).bind("$ts", timestampMs);
}

} // namespace

// Reads the current row without stepping. includePayload must match the column list that was
// selected, since it decides which indexes are read.
StoryItem SqliteMessageStore::ReadStory(const Sql::Statement &reader, bool includePayload)
{
    const int columns = reader.columnCount();
    // Treats a column that is NULL and one that the result doesn't have alike, so that the fields
    // below fall back to their defaults in both cases.
    auto has = [&](int position) { return position < columns && !reader.isNull(position); };
    StoryItem item;
    item.AuthorServiceId = reader.text(0);
    item.TimestampMs = reader.int64(1);
    item.ExpiresAtMs = has(2) ? reader.int64(2) : 0;
    item.IsOutgoing = has(3) && reader.flag(3);
    item.IsGroup = has(4) && reader.flag(4);
    item.ConversationId = has(5) ? reader.text(5) : QString();
    // Falls back to an empty, non-null string, whereas a missing conversation id stays null.
    item.Preview = has(6) ? reader.text(6) : QStringLiteral("");
    item.AllowsReplies = has(7) && reader.flag(7);
    if (includePayload) {
        if (has(8))
            item.Payload = reader.blob(8);
        // A blank stored path counts as no path, so LocalPath keeps its default.
        if (has(9) && !TextScan::IsBlank(reader.text(9)))
            item.LocalPath = reader.text(9);
        item.Viewed = has(10) && reader.flag(10);
    } else {
        item.Viewed = has(8) && reader.flag(8);
    }
    return item;
}

// Updates the story with this key or inserts it. Expiry, flags, conversation and preview are
// overwritten with whatever the item carries, so a caller must fill them in even when it only
// wants to add a payload.
QCoro::Task<void> SqliteMessageStore::UpsertStoryAsync(StoryItem item, std::stop_token ct)
{
    // Has to be worked out before the item is moved into the lambda below; afterwards its author
    // could no longer be relied on.
    const bool skip = KeyMissing(item.AuthorServiceId, item.TimestampMs);
    return RunAsync(ct, [skip, this, item = std::move(item), ct] {
        if (skip)
            return;
        // Serves both statements. An empty payload is bound as NULL, which the UPDATE takes as
        // "keep". If a story has a payload and later got a path, another upsert with neither
        // leaves both in place.
        auto bindValues = [&](Sql::Statement &st) {
            BindKey(st, item.AuthorServiceId.trimmed(), item.TimestampMs);
            st.bind("$exp", item.ExpiresAtMs)
                .bind("$out", item.IsOutgoing)
                .bind("$group", item.IsGroup)
                .bind("$conv", item.ConversationId)
                .bind("$preview", item.Preview.isNull() ? QStringLiteral("") : item.Preview)
                .bind("$reply", item.AllowsReplies)
                .bind("$payload", item.Payload.isEmpty() ? std::nullopt : std::optional<QByteArray>(item.Payload))
                .bind("$path", item.LocalPath);
        };
        // An upsert without payload or path keeps the stored ones; the viewed mark is never written here.
        Sql::UpdateOrInsert(
            Conn(),
            "UPDATE stories SET expires_at_ms=$exp, is_outgoing=$out, is_group=$group, conversation_id=$conv, "
            "preview=$preview, allows_replies=$reply, "
            "payload=CASE WHEN $payload IS NOT NULL AND length($payload) > 0 THEN $payload ELSE payload END, "
            "local_path=CASE WHEN $path IS NOT NULL AND $path <> '' THEN $path ELSE local_path END\n"
            "WHERE author_service_id=$author AND timestamp_ms=$ts;",
            "INSERT INTO stories(author_service_id, timestamp_ms, expires_at_ms, is_outgoing, is_group, conversation_id, "
            "preview, allows_replies, payload, local_path) "
            "VALUES($author, $ts, $exp, $out, $group, $conv, $preview, $reply, $payload, $path);",
            bindValues, ct);
    });
}

// Returns the full story with payload and path. The expiry isn't checked, so an expired story is
// still found here until DeleteExpiredStoriesAsync has removed it.
QCoro::Task<std::optional<StoryItem>> SqliteMessageStore::GetStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                                        std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(
        ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, ct]() -> std::optional<StoryItem> {
            if (skip)
                return std::nullopt;
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare(
                QStringLiteral("SELECT %1 FROM stories WHERE author_service_id=$author AND timestamp_ms=$ts LIMIT 1;")
                    .arg(QLatin1String(StoryFullColumns)));
            BindKey(st, author, timestampMs);
            if (!st.step())
                return std::nullopt;
            return ReadStory(st, true);
        });
}

// Updates only an existing story; an unknown one isn't created. A blank path is ignored, so this
// can't clear a stored path, and a file named by the earlier path isn't touched.
QCoro::Task<void> SqliteMessageStore::SetStoryLocalPathAsync(QString authorServiceId, qint64 timestampMs,
                                                             QString localPath, std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs) || TextScan::IsBlank(localPath);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, localPath = std::move(localPath),
                         ct] {
        if (skip)
            return;
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare("UPDATE stories SET local_path=$path WHERE author_service_id=$author AND timestamp_ms=$ts;");
        BindKey(st, author, timestampMs);
        st.bind("$path", localPath).run();
    });
}

// Returns true only for the call that turns the mark from 0 to 1. The viewed=0 in the condition
// makes a second call match no row and return false, so a caller can act once on the first view.
QCoro::Task<bool> SqliteMessageStore::MarkStoryViewedAsync(QString authorServiceId, qint64 timestampMs,
                                                           std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, ct] {
        if (skip)
            return false;
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(
            "UPDATE stories SET viewed=1 WHERE author_service_id=$author AND timestamp_ms=$ts AND viewed=0;");
        BindKey(st, author, timestampMs);
        st.run();
        // The count belongs to the latest statement on the connection, so nothing may run between
        // the UPDATE and this line.
        return Conn().changes() > 0;
    });
}

// Sets the expiry whatever was stored before. 0 makes the story stay for good; a time already past
// hides it from ListStoriesAsync at once, while its row waits for the next
// DeleteExpiredStoriesAsync.
QCoro::Task<void> SqliteMessageStore::SetStoryExpiresAtAsync(QString authorServiceId, qint64 timestampMs,
                                                             qint64 expiresAtMs, std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, expiresAtMs, ct] {
        if (skip)
            return;
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(
            "UPDATE stories SET expires_at_ms=$exp WHERE author_service_id=$author AND timestamp_ms=$ts;");
        BindKey(st, author, timestampMs);
        st.bind("$exp", expiresAtMs).run();
    });
}

// Newest first, without payload and path; GetStoryAsync gives those for a single story. Expired
// stories are filtered out here as well, so the list is right even when the cleanup hasn't run
// yet.
QCoro::Task<QList<StoryItem>> SqliteMessageStore::ListStoriesAsync(qint32 limit, std::stop_token ct)
{
    return RunAsync(ct, [this, limit, ct] {
        Corvanti::throwIfStopRequested(ct);
        // A contact's story is hidden when a conversation that has hide_story set names it by id
        // or by service id; the user's own stories never are.
        auto st = Conn().prepare(
            QStringLiteral(
                "SELECT %1 FROM stories s\n"
                "WHERE (s.expires_at_ms = 0 OR s.expires_at_ms > $now)\n"
                "  AND (s.is_outgoing = 1 OR NOT EXISTS (SELECT 1 FROM conversations c WHERE c.hide_story <> 0\n"
                "       AND (c.id = s.conversation_id OR (c.service_id IS NOT NULL AND c.service_id = s.conversation_id))))\n"
                "ORDER BY s.timestamp_ms DESC LIMIT $n;")
                .arg(QLatin1String(StoryListColumns)));
        // A limit below 1 becomes 1. SQLite takes a negative LIMIT as no limit at all, so passing
        // it through would return the whole table.
        st.bind("$now", QDateTime::currentMSecsSinceEpoch()).bind("$n", qint64(std::max(limit, 1)));
        QList<StoryItem> out;
        while (st.step())
            out << ReadStory(st, false);
        return out;
    });
}

// Removes expired stories with their viewers, send states and media, and returns how many stories
// went, not counting the dependent rows. The steps depend on their order: paths are collected
// first, then dependent rows are deleted, then the stories, then the files.
QCoro::Task<qint32> SqliteMessageStore::DeleteExpiredStoriesAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        // Read once and used in all the statements. With a fresh time for each, a story expiring
        // halfway through could be deleted without its path having been collected or its viewers
        // removed.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Sql::Connection &conn = Conn();
        // The paths must be read while the rows still exist, as nothing else here records them.
        // The inner block ends the SELECT before the deletes start.
        QStringList paths;
        {
            Corvanti::throwIfStopRequested(ct);
            auto st = conn.prepare(QStringLiteral("SELECT local_path FROM stories WHERE %1 AND local_path IS NOT NULL;")
                                       .arg(QLatin1String(ExpiredCondition)));
            st.bind("$now", now);
            while (st.step())
                paths << st.text(0);
        }
        // These rows carry no expiry of their own and find it through their story. If the stories
        // went first, EXISTS would match nothing and the viewers and send states would stay
        // behind.
        for (const char *table : {"story_views", "story_send_states"}) {
            Corvanti::throwIfStopRequested(ct);
            // A table name can't be a bound parameter, so it is put into the text; arg replaces
            // every %1, and the names come from the fixed list above.
            auto st =
                conn.prepare(QStringLiteral("DELETE FROM %1 WHERE EXISTS (SELECT 1 FROM stories s WHERE "
                                            "s.author_service_id = %1.author_service_id AND s.timestamp_ms = "
                                            "%1.timestamp_ms AND s.expires_at_ms > 0 AND s.expires_at_ms <= $now);")
                                 .arg(QLatin1String(table)));
            st.bind("$now", now).run();
        }
        Corvanti::throwIfStopRequested(ct);
        auto st = conn.prepare(QStringLiteral("DELETE FROM stories WHERE %1;").arg(QLatin1String(ExpiredCondition)));
        st.bind("$now", now).run();
        // Taken before the media cleanup, since any statement that changes rows there would
        // replace the count.
        const qint32 removed = qint32(conn.changes());
        // Called after the rows are gone, so that the removed stories no longer count as users of
        // their files.
        DeleteUnreferencedMediaFiles(paths);
        return removed;
    });
}

// Deletes one story whatever its expiry, in the same order as DeleteExpiredStoriesAsync. Returns
// whether the story's own row existed; viewers and send states under that key are removed even
// when it did not.
QCoro::Task<bool> SqliteMessageStore::DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, ct] {
        if (skip)
            return false;
        Sql::Connection &conn = Conn();
        QStringList paths;
        {
            Corvanti::throwIfStopRequested(ct);
            auto st =
                conn.prepare("SELECT local_path FROM stories WHERE author_service_id=$author AND timestamp_ms=$ts "
                             "AND local_path IS NOT NULL;");
            BindKey(st, author, timestampMs);
            while (st.step())
                paths << st.text(0);
        }
        // Here the dependent rows are matched by the key itself, so no lookup in stories is
        // needed.
        for (const char *sql :
             {"DELETE FROM story_views WHERE author_service_id=$author AND timestamp_ms=$ts;",
              "DELETE FROM story_send_states WHERE author_service_id=$author AND timestamp_ms=$ts;"}) {
            Corvanti::throwIfStopRequested(ct);
            auto st = conn.prepare(sql);
            BindKey(st, author, timestampMs);
            st.run();
        }
        Corvanti::throwIfStopRequested(ct);
        auto st = conn.prepare("DELETE FROM stories WHERE author_service_id=$author AND timestamp_ms=$ts;");
        BindKey(st, author, timestampMs);
        st.run();
        // Must be read right after the story's DELETE; otherwise it would tell about some other
        // statement.
        const bool removed = conn.changes() > 0;
        DeleteUnreferencedMediaFiles(paths);
        return removed;
    });
}

// Records that someone viewed a story. An unusable viewer id, a missing story key or a view time
// of 0 or less makes the call do nothing. The story itself isn't looked up here.
QCoro::Task<void> SqliteMessageStore::UpsertStoryViewerAsync(QString authorServiceId, qint64 timestampMs,
                                                             QString viewerServiceId, qint64 viewedAtMs,
                                                             std::stop_token ct)
{
    // Only account identities are recorded as viewers.
    auto viewer = Core::Util::StorySend::TryParseServiceId(viewerServiceId);
    // A phone-number identity parses as a service id as well, so it has to be ruled out
    // separately; clearing the optional makes the skip below cover it.
    if (viewer && Corvanti::ServiceIds::HasPniPrefix(*viewer))
        viewer.reset();
    const bool skip = KeyMissing(authorServiceId, timestampMs) || !viewer || viewedAtMs <= 0;
    // The empty fallback for viewer is never stored, because skip is true whenever the id didn't
    // parse.
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs,
                         viewer = viewer.value_or(QString()), viewedAtMs, ct] {
        if (skip)
            return;
        // Repeated reports can arrive in any order: with 500 stored, a report of 300 lowers it to
        // 300, and one of 900 leaves 500.
        auto bindValues = [&](Sql::Statement &st) {
            BindKey(st, author, timestampMs);
            st.bind("$viewer", viewer).bind("$at", viewedAtMs);
        };
        // The earliest reported view wins.
        Sql::UpdateOrInsert(Conn(),
                            "UPDATE story_views SET viewed_at_ms=min(viewed_at_ms, $at) "
                            "WHERE author_service_id=$author AND timestamp_ms=$ts AND viewer_service_id=$viewer;",
                            "INSERT INTO story_views(author_service_id, timestamp_ms, viewer_service_id, viewed_at_ms) "
                            "VALUES($author, $ts, $viewer, $at);",
                            bindValues, ct);
    });
}

// Latest view first, with the viewer id deciding between equal times so that the order doesn't
// vary.
QCoro::Task<QList<StoryViewer>> SqliteMessageStore::ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs,
                                                                          std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, ct] {
        if (skip)
            return QList<StoryViewer>{};
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT viewer_service_id, viewed_at_ms FROM story_views "
                                 "WHERE author_service_id=$author AND timestamp_ms=$ts "
                                 "ORDER BY viewed_at_ms DESC, viewer_service_id ASC;");
        BindKey(st, author, timestampMs);
        QList<StoryViewer> out;
        while (st.step())
            out << StoryViewer{st.text(0), st.int64(1)};
        return out;
    });
}

// Synchronous, for use inside UpsertStorySendStateAsync. The recipient is compared exactly, so it
// must already have the form that TryParseServiceId returns. A NULL or unreadable status gives
// nullopt, just like a missing row.
std::optional<StorySendState> SqliteMessageStore::GetStorySendState(const QString &authorServiceId, qint64 timestampMs,
                                                                    const QString &recipientServiceId,
                                                                    const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare("SELECT recipient_service_id, status, updated_at_ms FROM story_send_states "
                             "WHERE author_service_id=$author AND timestamp_ms=$ts AND recipient_service_id=$recipient "
                             "LIMIT 1;");
    BindKey(st, authorServiceId.trimmed(), timestampMs);
    st.bind("$recipient", recipientServiceId);
    if (!st.step() || st.isNull(1))
        return std::nullopt;
    const auto status = Core::Models::TryParseStorySendStatus(st.text(1));
    if (!status)
        return std::nullopt;
    return StorySendState{st.text(0), *status, st.int64(2)};
}

// Reads the stored state, asks whether the new status may replace it, and then writes. An unusable
// recipient, a missing key or an update time of 0 or less makes it a no-op.
QCoro::Task<void> SqliteMessageStore::UpsertStorySendStateAsync(QString authorServiceId, qint64 timestampMs,
                                                                QString recipientServiceId, StorySendStatus status,
                                                                qint64 updatedAtMs, std::stop_token ct)
{
    // Phone-number identities are kept here, as "PNI:" and the UUID.
    const auto recipient = Core::Util::StorySend::TryParseServiceId(recipientServiceId);
    const bool skip = KeyMissing(authorServiceId, timestampMs) || !recipient || updatedAtMs <= 0;
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs,
                         recipient = recipient.value_or(QString()), status, updatedAtMs, ct] {
        if (skip)
            return;
        const auto stored = GetStorySendState(author, timestampMs, recipient, ct);
        // When CanUpgrade refuses, the stored time stays along with the status. With no readable
        // state stored there is nothing to compare, so any status is accepted.
        if (stored && !Core::Util::StorySendStateWire::CanUpgrade(stored->Status, status))
            return;
        // The status is stored by name and read back by TryParseStorySendStatus. Renaming one
        // would make existing rows unreadable, and the check above would then treat them as
        // absent.
        auto bindValues = [&](Sql::Statement &st) {
            BindKey(st, author, timestampMs);
            st.bind("$recipient", recipient)
                .bind("$status", Core::Models::StorySendStatusName(status))
                .bind("$at", updatedAtMs);
        };
        Sql::UpdateOrInsert(Conn(),
                            "UPDATE story_send_states SET status=$status, updated_at_ms=$at "
                            "WHERE author_service_id=$author AND timestamp_ms=$ts AND recipient_service_id=$recipient;",
                            "INSERT INTO story_send_states(author_service_id, timestamp_ms, recipient_service_id, "
                            "status, updated_at_ms) VALUES($author, $ts, $recipient, $status, $at);",
                            bindValues, ct);
    });
}

// Returns the readable states of all recipients of one story. The query sets no order, so callers
// that need one must sort.
QCoro::Task<QList<StorySendState>> SqliteMessageStore::ListStorySendStatesAsync(QString authorServiceId,
                                                                                qint64 timestampMs, std::stop_token ct)
{
    const bool skip = KeyMissing(authorServiceId, timestampMs);
    return RunAsync(ct, [skip, this, author = authorServiceId.trimmed(), timestampMs, ct] {
        if (skip)
            return QList<StorySendState>{};
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT recipient_service_id, status, updated_at_ms FROM story_send_states "
                                 "WHERE author_service_id=$author AND timestamp_ms=$ts;");
        BindKey(st, author, timestampMs);
        QList<StorySendState> out;
        while (st.step()) {
            // A status that does not read is left out.
            if (st.isNull(1))
                continue;
            if (const auto status = Core::Models::TryParseStorySendStatus(st.text(1)))
                out << StorySendState{st.text(0), *status, st.int64(2)};
        }
        return out;
    });
}

} // namespace Quelvan::Storage
