// Sender keys for group messages and the group send endorsements of multi-recipient sends: the
// protocol library's sender-key records, the account's own distribution id per group, which members
// already hold the own sender key, and the latest endorsements with the members they were issued
// for. Records and responses are opaque bytes, handed back exactly as saved. Nothing here is deleted.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

namespace Quelvan::Storage {

namespace {

// The prefix keeps apart the values that one conversation has in the meta table: for the id "abc"
// this file uses the keys "skdist:abc", "gse:abc" and "gsemembers:abc". The prefixes are part of
// the stored data, so a changed one no longer finds the rows saved under the old one.
QString metaKey(const char *prefix, const QString &conversationId)
{
    return QLatin1String(prefix) + conversationId;
}

// A null text would bind as NULL and never match; it means the empty text here.
QString keyText(const QString &s)
{
    // QLatin1String("") has a non-null pointer and length 0, so the result is empty but not null;
    // a plain QString() would be null again.
    return s.isNull() ? QString(QLatin1String("")) : s;
}

} // namespace

QCoro::Task<void> SqliteMessageStore::SaveSenderKeyAsync(QString address, QByteArray distributionId, QByteArray record,
                                                         std::stop_token ct)
{
    // The arguments are moved or copied into the lambda, since the work may run after this method
    // has returned and its parameters are gone. The stop token goes both to RunAsync and into the
    // work itself.
    return RunAsync(ct, [this, address = keyText(address), distributionId = std::move(distributionId),
                         record = std::move(record), ct] { SaveSenderKey(address, distributionId, record, ct); });
}

// The synchronous half of the save, usable without a task. It applies keyText itself because a
// direct caller may pass a null address; on the path through SaveSenderKeyAsync that second call
// changes nothing.
void SqliteMessageStore::SaveSenderKey(const QString &address, const QByteArray &distributionId,
                                       const QByteArray &record, const std::stop_token &ct)
{
    // A record is identified by address and distribution id together, so one address can hold a
    // record for each of several distributions. Both statements share one binder and therefore the
    // names $a, $d and $r; a parameter added to one of them has to be added to the other and to
    // the binder.
    Sql::UpdateOrInsert(
        Conn(), "UPDATE sender_keys SET record=$r WHERE address=$a AND distribution_id=$d;",
        "INSERT INTO sender_keys(address, distribution_id, record) VALUES($a, $d, $r);",
        [&](Sql::Statement &st) { st.bind("$a", keyText(address)).bind("$d", distributionId).bind("$r", record); },
        ct);
}

QCoro::Task<std::optional<QByteArray>>
SqliteMessageStore::LoadSenderKeyAsync(QString address, QByteArray distributionId, std::stop_token ct)
{
    // The return type is spelled out because the body returns both nullopt and a byte array, from
    // which a lambda can't deduce one type.
    return RunAsync(ct,
                    [this, address = keyText(address), distributionId = std::move(distributionId),
                     ct]() -> std::optional<QByteArray> {
                        Corvanti::throwIfStopRequested(ct);
                        auto st = Conn().prepare(
                            "SELECT record FROM sender_keys WHERE address=$a AND distribution_id=$d LIMIT 1;");
                        st.bind("$a", address).bind("$d", distributionId);
                        // The order matters: the column may be looked at only after step() has
                        // found a row. A missing row and a column that isn't a blob both give
                        // nullopt, so the caller can't tell the two apart.
                        if (!st.step() || st.type(0) != Sql::ColumnType::Blob)
                            return std::nullopt;
                        return st.blob(0);
                    });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::GetGroupSenderDistributionIdAsync(QString conversationId,
                                                                                             std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] {
        return LoadBlob("meta", "key", metaKey("skdist:", id), "value", ct);
    });
}

QCoro::Task<void> SqliteMessageStore::SaveGroupSenderDistributionIdAsync(QString conversationId,
                                                                         QByteArray distributionId, std::stop_token ct)
{
    // A conversation has one own distribution id, and saving replaces it. Since the shared marks
    // carry the distribution id, a newly made id matches none of the old marks, and
    // HasSharedSenderKeyAsync answers false for the members until they are marked again.
    return RunAsync(ct, [this, id = keyText(conversationId), distributionId = std::move(distributionId), ct] {
        UpsertBlob("meta", "key", metaKey("skdist:", id), "value", distributionId, ct);
    });
}

QCoro::Task<bool> SqliteMessageStore::HasSharedSenderKeyAsync(QString conversationId, QString serviceId,
                                                              QByteArray distributionId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), serviceId = keyText(serviceId),
                         distributionId = std::move(distributionId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT 1 FROM sender_key_shared WHERE conversation_id=$c AND service_id=$s "
                                 "AND distribution_id=$d LIMIT 1;");
        st.bind("$c", id).bind("$s", serviceId).bind("$d", distributionId);
        // The existence of the row is the whole answer. All three columns must match, so a mark
        // for the same member under another distribution id doesn't count.
        return st.step();
    });
}

QCoro::Task<void> SqliteMessageStore::MarkSenderKeySharedAsync(QString conversationId, QString serviceId,
                                                               QByteArray distributionId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), serviceId = keyText(serviceId),
                         distributionId = std::move(distributionId), ct] {
        Corvanti::throwIfStopRequested(ct);
        // OR IGNORE skips a row that would break a uniqueness constraint instead of failing, so a
        // repeated mark isn't an error.
        Conn()
            .prepare("INSERT OR IGNORE INTO sender_key_shared(conversation_id, service_id, distribution_id) "
                     "VALUES($c, $s, $d);")
            .bind("$c", id)
            .bind("$s", serviceId)
            .bind("$d", distributionId)
            .run();
    });
}

QCoro::Task<void> SqliteMessageStore::SaveGroupSendEndorsementsAsync(QString conversationId, QByteArray response,
                                                                     QStringList membersIncludingSelf,
                                                                     std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), response = std::move(response),
                         members = std::move(membersIncludingSelf), ct] {
        UpsertBlob("meta", "key", metaKey("gse:", id), "value", response, ct);
        // The ids are stored as one text with a line break between them, "a" and "b" as "a\nb", so
        // an id must not contain a line break. An empty list is stored as empty text, which the
        // load treats as no endorsements at all.
        UpsertBlob("meta", "key", metaKey("gsemembers:", id), "value", members.join(QLatin1Char('\n')).toUtf8(), ct);
    });
}

QCoro::Task<std::optional<GroupSendEndorsements>>
SqliteMessageStore::LoadGroupSendEndorsementsAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct]() -> std::optional<GroupSendEndorsements> {
        const auto response = LoadBlob("meta", "key", metaKey("gse:", id), "value", ct);
        const auto members = LoadBlob("meta", "key", metaKey("gsemembers:", id), "value", ct);
        // The response and the member list are two rows that mean something only together, so if
        // either is absent or empty the caller gets nothing rather than half a pair.
        if (!response || response->isEmpty() || !members || members->isEmpty())
            return std::nullopt;
        QStringList ids;
        // This undoes the join of the save and keeps the order of the members. Blank lines and
        // surrounding spaces are dropped: "a\n\n b" gives "a" and "b".
        for (const QString &line : QString::fromUtf8(*members).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                ids << trimmed;
        }
        // Reached with stored text that isn't empty but has no id in it, such as a lone line
        // break, which passes the check above.
        if (ids.isEmpty())
            return std::nullopt;
        return GroupSendEndorsements{*response, ids};
    });
}

} // namespace Quelvan::Storage
