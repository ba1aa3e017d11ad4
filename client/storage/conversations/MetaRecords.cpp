// Keyed blobs (meta and the one-key-one-blob protocol tables) and the meta records that are not
// group state: the sender certificate, the contact-discovery state, the recent GIFs and the send clock.
//
// This engine has no UPSERT: an upsert is an UPDATE, then an INSERT when it changed no row. Both run
// inside one operation on the one connection, so nothing can come between them; an existing row
// keeps its rowid.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"

#include "common/Json.h"

#include <limits>

namespace Quelvan::Storage {

namespace {

// These names are the keys of rows in meta, so changing one would leave the value saved under the
// old name unread. None has a colon, which keeps them apart from the group records in the same
// table.
const QString SenderCertificateKey = QStringLiteral("sender_certificate");
const QString CdsiTokenKey = QStringLiteral("cdsi_token");
const QString CdsiE164sKey = QStringLiteral("cdsi_e164s");
const QString GifRecentsKey = QStringLiteral("gif_recents");
const QString SendClockKey = QStringLiteral("send_clock");

// Runs a statement whose values are already bound and takes its first column. A missing row, a
// NULL and a value of another type all give an empty result, so a record has to be stored as a
// blob to be found again.
std::optional<QByteArray> blobResult(Sql::Statement &st)
{
    if (!st.step() || st.type(0) != Sql::ColumnType::Blob)
        return std::nullopt;
    return st.blob(0);
}

} // namespace

// Table and column names become part of the SQL text, as SQLite cannot bind names; they must come
// from constants in the code. The key and the blob are bound as values.
void SqliteMessageStore::UpsertBlob(const char *table, const char *keyColumn, const QString &key,
                                    const char *blobColumn, const QByteArray &blob, const std::stop_token &ct)
{
    const QLatin1String t(table), k(keyColumn), b(blobColumn);
    // The markers are numbered by argument, not by place: meta, key and value give "UPDATE meta
    // SET value=$b WHERE key=$k;".
    Sql::UpdateOrInsert(
        Conn(), QStringLiteral("UPDATE %1 SET %3=$b WHERE %2=$k;").arg(t, k, b).toUtf8(),
        QStringLiteral("INSERT INTO %1(%2, %3) VALUES($k, $b);").arg(t, k, b).toUtf8(),
        [&](Sql::Statement &st) { st.bind("$k", key).bind("$b", blob); }, ct);
}

// Counterpart of UpsertBlob, to be called with the same table and columns. An empty blob may come
// back as a present value, so callers that treat empty as absent test for it themselves.
std::optional<QByteArray> SqliteMessageStore::LoadBlob(const char *table, const char *keyColumn, const QString &key,
                                                       const char *blobColumn, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(QStringLiteral("SELECT %3 FROM %1 WHERE %2=$k LIMIT 1;")
                                 .arg(QLatin1String(table), QLatin1String(keyColumn), QLatin1String(blobColumn)));
    st.bind("$k", key);
    return blobResult(st);
}

// For tables keyed by number, with the fixed columns key_id and record. The id is widened to 64
// bits so that the upper half of the quint32 range stays positive; LoadIntBlob has to bind it the
// same way to find the row.
void SqliteMessageStore::UpsertIntBlob(const char *table, quint32 keyId, const QByteArray &blob,
                                       const std::stop_token &ct)
{
    const QLatin1String t(table);
    Sql::UpdateOrInsert(
        Conn(), QStringLiteral("UPDATE %1 SET record=$b WHERE key_id=$id;").arg(t).toUtf8(),
        QStringLiteral("INSERT INTO %1(key_id, record) VALUES($id, $b);").arg(t).toUtf8(),
        [&](Sql::Statement &st) { st.bind("$id", qint64(keyId)).bind("$b", blob); }, ct);
}

std::optional<QByteArray> SqliteMessageStore::LoadIntBlob(const char *table, quint32 keyId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st =
        Conn().prepare(QStringLiteral("SELECT record FROM %1 WHERE key_id=$id LIMIT 1;").arg(QLatin1String(table)));
    st.bind("$id", qint64(keyId));
    return blobResult(st);
}

// Deleting a key that is not there changes nothing, so callers need not look first.
void SqliteMessageStore::DeleteMeta(const QString &key, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare("DELETE FROM meta WHERE key=$k;");
    st.bind("$k", key).run();
}

QCoro::Task<void> SqliteMessageStore::SaveSenderCertificateAsync(QByteArray certificate, std::stop_token ct)
{
    return RunAsync(ct, [this, certificate = std::move(certificate), ct] {
        UpsertBlob("meta", "key", SenderCertificateKey, "value", certificate, ct);
    });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadSenderCertificateAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] { return LoadBlob("meta", "key", SenderCertificateKey, "value", ct); });
}

// Saves the token and the earlier numbers as two records. A missing or empty token deletes its
// record, so an old token does not remain beside newer numbers.
QCoro::Task<void> SqliteMessageStore::SaveCdsiLookupStateAsync(std::optional<QByteArray> token,
                                                               std::optional<QStringList> previousE164s,
                                                               std::stop_token ct)
{
    return RunAsync(ct, [this, token = std::move(token), previous = std::move(previousE164s), ct] {
        if (token && !token->isEmpty())
            UpsertBlob("meta", "key", CdsiTokenKey, "value", *token, ct);
        else
            DeleteMeta(CdsiTokenKey, ct);
        // A missing list is saved as an empty one, which replaces the numbers of an earlier
        // lookup.
        UpsertBlob("meta", "key", CdsiE164sKey, "value", Corvanti::Json::toText(previous.value_or(QStringList{})), ct);
    });
}

QCoro::Task<CdsiLookupState> SqliteMessageStore::LoadCdsiLookupStateAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        const auto token = LoadBlob("meta", "key", CdsiTokenKey, "value", ct);
        const auto numbers = LoadBlob("meta", "key", CdsiE164sKey, "value", ct);
        // Starts from the defaults and fills in what is found; either part can be missing without
        // affecting the other.
        CdsiLookupState state;
        if (numbers && !numbers->isEmpty())
            state.PreviousE164s = Corvanti::Json::readTextArray(*numbers);
        if (token && !token->isEmpty())
            state.Token = *token;
        return state;
    });
}

// Replaces the whole stored list; passing no list saves an empty one, which clears the recent
// GIFs.
QCoro::Task<void> SqliteMessageStore::SaveGifRecentsAsync(std::optional<QList<Core::Models::GifSearchHit>> recents,
                                                          std::stop_token ct)
{
    return RunAsync(ct, [this, recents = std::move(recents), ct] {
        const QByteArray json =
            Core::Models::StoredJson::SerializeGifRecents(recents.value_or(QList<Core::Models::GifSearchHit>{}));
        UpsertBlob("meta", "key", GifRecentsKey, "value", json, ct);
    });
}

QCoro::Task<QList<Core::Models::GifSearchHit>> SqliteMessageStore::LoadGifRecentsAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        const auto stored = LoadBlob("meta", "key", GifRecentsKey, "value", ct);
        if (!stored || stored->isEmpty())
            return QList<Core::Models::GifSearchHit>{};
        return Core::Models::StoredJson::DeserializeGifRecents(*stored);
    });
}

// Hands out send times that rise from call to call, even when several fall in one millisecond or
// the clock is set back. The last time given is kept in meta, so this also holds after a restart.
QCoro::Task<qint64> SqliteMessageStore::NextSendTimestampAsync(qint64 nowMs, std::stop_token ct)
{
    return RunAsync(ct, [this, nowMs, ct] {
        qint64 next = nowMs;
        // Reading the last time and storing the new one belong in one transaction; otherwise two
        // callers could read the same value and get the same time.
        InTransaction(ct, [&] {
            // Kept as decimal text; anything else counts as no time given yet.
            bool read = false;
            const qint64 last = LoadBlob("meta", "key", SendClockKey, "value", ct).value_or(QByteArray()).toLongLong(&read);
            // With 5000 stored and the clock at 4000 the result is 5001, and 5002 on the next
            // call; at 6000 it is simply 6000. The test against the maximum keeps the addition
            // from overflowing.
            if (read && last >= next)
                next = last < std::numeric_limits<qint64>::max() ? last + 1 : last;
            UpsertBlob("meta", "key", SendClockKey, "value", QByteArray::number(next), ct);
        });
        return next;
    });
}

} // namespace Quelvan::Storage
