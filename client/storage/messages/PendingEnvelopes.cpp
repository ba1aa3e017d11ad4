// Received envelopes the receive loop has taken over (PendingEnvelope.h), and the one transaction
// that commits them with the protocol state their decryption changed.

#include "client/storage/SqliteMessageStore.h"

#include "common/Errors.h"
#include "common/sqlite/Sqlite.h"

namespace Quelvan::Storage {

namespace {

// Gives back an empty but non-null string for a null one and leaves others unchanged. Qt compares
// the two as equal, but isNull tells them apart, so this keeps a null out of text columns that are
// searched by equality.
QString keyText(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

} // namespace

// The arguments are taken by value and moved into the work, so it doesn't depend on the caller's
// objects. State and rows must stay in one transaction: with the state saved alone, a decrypted
// content could be lost although its keys have already moved on; with the rows alone, the stored
// sessions would lag behind what was decrypted.
QCoro::Task<void> SqliteMessageStore::CommitReceivedEnvelopesAsync(Core::Abstractions::ProtocolStateWrites writes,
                                                                   QList<PendingEnvelope> rows, std::stop_token ct)
{
    return RunAsync(ct, [this, writes = std::move(writes), rows = std::move(rows), ct] {
        InTransaction(ct, [&] {
            for (auto it = writes.Sessions.cbegin(); it != writes.Sessions.cend(); ++it)
                UpsertBlob("sessions", "address", keyText(it.key()), "record", it.value(), ct);
            for (auto it = writes.Identities.cbegin(); it != writes.Identities.cend(); ++it)
                SaveIdentity(keyText(it.key()), it.value(), ct);
            // An entry without a value is an order to delete that prekey. With {7: record, 8:
            // none}, key 7 is written and key 8 removed; deleting a key that isn't stored changes
            // nothing.
            for (auto it = writes.PreKeys.cbegin(); it != writes.PreKeys.cend(); ++it) {
                if (it.value())
                    UpsertIntBlob("prekeys", it.key(), *it.value(), ct);
                else
                    Conn().cached("DELETE FROM prekeys WHERE key_id=$id;").bind("$id", qint64(it.key())).run();
            }
            // These values are not optional, so a signed prekey can be written here but not
            // removed.
            for (auto it = writes.SignedPreKeys.cbegin(); it != writes.SignedPreKeys.cend(); ++it)
                UpsertIntBlob("signed_prekeys", it.key(), it.value(), ct);
            for (auto it = writes.KyberPreKeys.cbegin(); it != writes.KyberPreKeys.cend(); ++it) {
                if (it.value())
                    UpsertIntBlob("kyber_prekeys", it.key(), *it.value(), ct);
                else
                    Conn().cached("DELETE FROM kyber_prekeys WHERE key_id=$id;").bind("$id", qint64(it.key())).run();
            }
            for (auto it = writes.SenderKeys.cbegin(); it != writes.SenderKeys.cend(); ++it)
                SaveSenderKey(it.key().first, it.key().second, it.value(), ct);
            for (const PendingEnvelope &row : rows) {
                Corvanti::throwIfStopRequested(ct);
                // OR IGNORE leaves a row that already has this key as it is, so an envelope
                // offered twice can't turn a handled marker back into pending work. It also skips
                // a row that breaks a NOT NULL constraint without raising an error, which is why
                // the key and sender go through keyText. No seq is given, since the database
                // assigns it.
                Conn()
                    .cached("INSERT OR IGNORE INTO pending_envelopes(envelope_key, state, sender, sender_device, "
                            "envelope, content, server_timestamp_ms) VALUES($k, $s, $from, $dev, $e, $c, $ts);")
                    .bind("$k", keyText(row.Key))
                    .bind("$s", qint64(row.State))
                    .bind("$from", keyText(row.SenderServiceId))
                    .bind("$dev", qint64(row.SenderDeviceId))
                    .bind("$e", row.Envelope)
                    .bind("$c", row.Content)
                    .bind("$ts", row.ServerTimestampMs)
                    .run();
            }
        });
        // Runs only once InTransaction has returned, so whoever set the hook finds the rows
        // committed; it is not called when the transaction throws.
        if (AfterReceivedEnvelopesCommit)
            AfterReceivedEnvelopesCommit();
    });
}

// Tells which of the keys have a row in any state, handled markers included. Duplicate keys
// collapse in the set, and an empty list gives an empty set without running a statement.
QCoro::Task<QSet<QString>> SqliteMessageStore::FindReceivedEnvelopesAsync(QStringList keys, std::stop_token ct)
{
    return RunAsync(ct, [this, keys = std::move(keys), ct] {
        QSet<QString> found;
        // The keys go in batches to bound the parameters of one statement. If the limit were 3,
        // seven keys would give batches starting at 0, 3 and 6, the last with one key, since mid
        // stops at the end of the list.
        for (qsizetype first = 0; first < keys.size(); first += MaxIdsPerStatement) {
            Corvanti::throwIfStopRequested(ct);
            const QStringList part = keys.mid(first, MaxIdsPerStatement);
            Sql::Statement &st =
                Conn().cached(IdListSql("SELECT envelope_key FROM pending_envelopes WHERE envelope_key IN (",
                                        part.size(), ");"));
            // The cached statement outlives this scope, so it has to be reset on every way out,
            // exceptions included, before its next use.
            Sql::ResetOnExit reset(st);
            BindIds(st, part);
            while (st.step())
                found.insert(st.text(0));
        }
        return found;
    });
}

// First prunes old markers, then returns the unfinished rows. A negative keepHandled skips the
// pruning and 0 removes all markers. With handled rows at seq 3, 5 and 9 and keepHandled 2, row 3
// goes; FindReceivedEnvelopesAsync no longer knows its key after that.
QCoro::Task<QList<PendingEnvelope>> SqliteMessageStore::ListPendingEnvelopesAsync(qint32 keepHandled,
                                                                                 std::stop_token ct)
{
    return RunAsync(ct, [this, keepHandled, ct] {
        Corvanti::throwIfStopRequested(ct);
        // Markers are only needed while the service might still offer their envelopes again.
        if (keepHandled >= 0)
            Conn()
                .prepare("DELETE FROM pending_envelopes WHERE state=2 AND seq NOT IN "
                         "(SELECT seq FROM pending_envelopes WHERE state=2 ORDER BY seq DESC LIMIT $keep);")
                .bind("$keep", qint64(keepHandled))
                .run();
        auto st = Conn().prepare("SELECT envelope_key, state, sender, sender_device, envelope, content, "
                                 "server_timestamp_ms, seq FROM pending_envelopes WHERE state<>2 ORDER BY seq;");
        QList<PendingEnvelope> rows;
        while (st.step()) {
            PendingEnvelope row;
            row.Key = st.text(0);
            // The stored number is cast straight to the enum, so the enum's values are part of the
            // table's format. The literal 2 in these statements is Handled and has to change with
            // it.
            row.State = PendingEnvelopeState(st.int64(1));
            row.SenderServiceId = st.text(2);
            row.SenderDeviceId = qint32(st.int64(3));
            row.Envelope = st.blob(4);
            row.Content = st.blob(5);
            row.ServerTimestampMs = st.int64(6);
            row.Sequence = st.int64(7);
            rows << std::move(row);
        }
        return rows;
    });
}

// Applies one state to all the keys in a single transaction; a key without a row is passed over.
// The stored state isn't compared with the new one, so callers keep the order, and Handled is
// final in practice because it erases the content.
QCoro::Task<void> SqliteMessageStore::SetPendingEnvelopeStatesAsync(QStringList keys, PendingEnvelopeState state,
                                                                    std::stop_token ct)
{
    return RunAsync(ct, [this, keys = std::move(keys), state, ct] {
        if (keys.isEmpty())
            return;
        InTransaction(ct, [&] {
            for (const QString &key : keys) {
                Corvanti::throwIfStopRequested(ct);
                // Besides the state, this empties both blobs. x'' is a blob of length zero, not
                // NULL.
                if (state == PendingEnvelopeState::Handled)
                    Conn()
                        .cached("UPDATE pending_envelopes SET state=2, envelope=x'', content=x'' WHERE envelope_key=$k;")
                        .bind("$k", keyText(key))
                        .run();
                else
                    Conn()
                        .cached("UPDATE pending_envelopes SET state=$s WHERE envelope_key=$k;")
                        .bind("$k", keyText(key))
                        .bind("$s", qint64(state))
                        .run();
            }
        });
    });
}

} // namespace Quelvan::Storage
