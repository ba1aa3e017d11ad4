// Received envelopes the receive loop took over: committed in one transaction with the protocol
// state, known by key afterwards, listed oldest first until handled, and kept as markers.

#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Abstractions::ProtocolStateWrites;

namespace {

class PendingEnvelopesTest : public StoreTest {};

PendingEnvelope row(const QString &key, const QByteArray &content)
{
    PendingEnvelope r;
    r.Key = key;
    r.SenderServiceId = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    r.SenderDeviceId = 2;
    r.Envelope = "envelope of " + key.toUtf8();
    r.Content = content;
    r.ServerTimestampMs = 1700;
    return r;
}

QStringList keys(const QList<PendingEnvelope> &rows)
{
    QStringList out;
    for (const PendingEnvelope &r : rows)
        out << r.Key;
    return out;
}

} // namespace

TEST_F(PendingEnvelopesTest, RowsAndProtocolStateAreCommittedTogetherOrNotAtAll)
{
    sync(store->SavePreKeyAsync(5, "one-time"));
    ProtocolStateWrites writes;
    writes.Sessions.insert(QStringLiteral("peer.1"), "session after");
    writes.Identities.insert(QStringLiteral("peer"), QByteArray(33, '\x05'));
    writes.PreKeys.insert(5, std::nullopt);
    writes.SenderKeys.insert({QStringLiteral("peer.1"), QByteArray(16, 'd')}, "sender key");
    sync(store->CommitReceivedEnvelopesAsync(writes, {row(QStringLiteral("g1"), "first"), row(QStringLiteral("g2"), "second")}));

    EXPECT_EQ(sync(store->LoadSessionAsync(QStringLiteral("peer.1"))), QByteArray("session after"));
    EXPECT_EQ(sync(store->LoadIdentityAsync(QStringLiteral("peer"))), QByteArray(33, '\x05'));
    EXPECT_EQ(sync(store->LoadPreKeyAsync(5)), std::nullopt);
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(QStringLiteral("peer.1"), QByteArray(16, 'd'))), QByteArray("sender key"));
    const QList<PendingEnvelope> pending = sync(store->ListPendingEnvelopesAsync(100));
    ASSERT_EQ(keys(pending), (QStringList{QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_EQ(pending[0].Content, QByteArray("first"));
    EXPECT_EQ(pending[0].Envelope, QByteArray("envelope of g1"));
    EXPECT_EQ(pending[0].SenderDeviceId, 2);
    EXPECT_EQ(pending[0].ServerTimestampMs, 1700);
    EXPECT_EQ(pending[0].State, PendingEnvelopeState::Decrypted);

    // A commit that fails at its rows leaves the state it wrote first undone.
    ProtocolStateWrites later;
    later.Sessions.insert(QStringLiteral("peer.1"), "session later");
    raw->exec("ALTER TABLE pending_envelopes RENAME TO pending_envelopes_gone;");
    EXPECT_THROW(sync(store->CommitReceivedEnvelopesAsync(later, {row(QStringLiteral("g3"), "third")})),
                 Corvanti::StorageException);
    EXPECT_EQ(sync(store->LoadSessionAsync(QStringLiteral("peer.1"))), QByteArray("session after"));
}

TEST_F(PendingEnvelopesTest, HandledRowsStayAsMarkersWithoutContentAndOnlyTheNewestAreKept)
{
    QList<PendingEnvelope> rows;
    for (int i = 1; i <= 5; ++i)
        rows << row(QStringLiteral("g%1").arg(i), "content");
    sync(store->CommitReceivedEnvelopesAsync({}, rows));
    // A key taken before is left as it is.
    sync(store->CommitReceivedEnvelopesAsync({}, {row(QStringLiteral("g1"), "again")}));
    sync(store->SetPendingEnvelopeStatesAsync({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g4")},
                                              PendingEnvelopeState::Handled));
    sync(store->SetPendingEnvelopeStatesAsync({QStringLiteral("g3")}, PendingEnvelopeState::ReceiptOwed));

    const QList<PendingEnvelope> left = sync(store->ListPendingEnvelopesAsync(-1));
    EXPECT_EQ(keys(left), (QStringList{QStringLiteral("g3"), QStringLiteral("g5")}));
    EXPECT_EQ(left[0].State, PendingEnvelopeState::ReceiptOwed);
    EXPECT_EQ(left[0].Content, QByteArray("content"));
    EXPECT_EQ(sync(store->FindReceivedEnvelopesAsync({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g9")})),
              (QSet<QString>{QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_EQ(texts(*raw, QStringLiteral("SELECT hex(content) FROM pending_envelopes WHERE envelope_key='g1';")),
              QStringList{QString()});

    // Of the handled markers only the newest one is kept.
    sync(store->ListPendingEnvelopesAsync(1));
    EXPECT_EQ(sync(store->FindReceivedEnvelopesAsync({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g4")})),
              QSet<QString>{QStringLiteral("g4")});
}
