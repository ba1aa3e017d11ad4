/*
 * Checks how the store keeps call links: which rows it refuses, what call history entry a first
 * upsert adds, what deletion does to the passkey and the list, and how room ids and optional
 * columns are normalised. Rows come from the fixture, which derives the room id from the root key
 * so that the two agree. The tests write through the store's async calls, run with sync, and then
 * check the result through the store's own reads or with SQL on the raw connection. The raw
 * connection also plants values that an upsert would have changed on the way in.
 */
#include "tests/client/storage/StorageTestSupport.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/DirectCallCoordinator.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Models::CallLinkRow;
namespace Util = Quelvan::Core::Util;

namespace {

// Links are named by a single fill character: it gives the root key, and the key gives the room.
// The tests rely on different characters leading to different rooms.
class CallLinksTest : public StoreTest {
protected:
    // Sixteen bytes is the length the store accepts; the first test shows 15 and 17 being refused.
    static QByteArray key(char fill) { return QByteArray(16, fill); }
    // The derived id is dereferenced without a check, so pass only keys from which a room can be
    // derived. toHex writes lower-case digits, which is also the form the store keeps, so the
    // result can be compared directly with the room_id column.
    static QString roomOf(const QByteArray &rootKey)
    {
        return QString::fromLatin1(Util::CallLinkUrl::TryDeriveRoomId(rootKey)->toHex());
    }
    // The defaults describe a live link without an admin passkey. A deletion time other than 0
    // makes it a deleted one.
    static CallLinkRow link(const QByteArray &rootKey, QByteArray passkey = {}, qint64 deletedAtMs = 0)
    {
        CallLinkRow row;
        row.RoomId = roomOf(rootKey);
        row.RootKey = rootKey;
        row.AdminPasskey = std::move(passkey);
        row.DeletedAtMs = deletedAtMs;
        return row;
    }
};

} // namespace

TEST_F(CallLinksTest, InvalidRowsAreRefusedBeforeAnyWrite)
{
    // Each case breaks one rule and keeps the other field acceptable, so a failing case points at
    // one check. The message is the same for all of them.
    struct Case {
        const char *what;
        QString room;
        QByteArray rootKey;
    } cases[] = {
        {"blank room", QStringLiteral("  "), key('a')},
        {"no root key", QStringLiteral("ab"), QByteArray()},
        {"15-byte key", QStringLiteral("ab"), QByteArray(15, 'a')},
        {"17-byte key", QStringLiteral("ab"), QByteArray(17, 'a')},
    };
    for (const auto &c : cases) {
        CallLinkRow row;
        row.RoomId = c.room;
        row.RootKey = c.rootKey;
        EXPECT_EQ(errorOf([&] { sync(store->UpsertCallLinkAsync(row)); }), "Call link room and root key required")
            << c.what;
    }
    // The history is checked as well, because an accepted live link would have added an entry
    // there too.
    EXPECT_EQ(count("SELECT count(*) FROM call_links;"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM call_history;"), 0);
}

TEST_F(CallLinksTest, FirstLiveUpsertGivesTheLinkOneHistoryEntry)
{
    const QByteArray admin = key('a');
    const QString room = roomOf(admin);
    sync(store->UpsertCallLinkAsync(link(admin, QByteArray(16, 'p'))));
    // Repeating the upsert must not add a second entry, hence the count of 1 below.
    sync(store->UpsertCallLinkAsync(link(admin, QByteArray(16, 'p'))));
    ASSERT_EQ(count("SELECT count(*) FROM call_history;"), 1);
    // In SQLite a NULL operand makes the whole concatenation NULL, so the peer, which is NULL
    // here, needs ifnull. The expected text reads: outgoing 1, media 2, accepted 0, end reason 0,
    // no peer, unseen 0.
    EXPECT_EQ(texts(*raw, "SELECT conversation_id || '|' || is_outgoing || '|' || media || '|' || accepted || '|' || "
                          "end_reason || '|' || ifnull(peer_service_id, 'null') || '|' || unseen FROM call_history;"),
              QStringList{QStringLiteral("calllink:%1|1|2|0|0|null|0").arg(room)});
    // The call id follows from the room alone, so the test can compute it again. It is compared as
    // decimal text because a quint64 can exceed the range of the qint64 used for the other
    // numbers.
    const quint64 callId = Util::DirectCallCoordinator::CallIdFromEra(room);
    EXPECT_EQ(texts(*raw, "SELECT call_id FROM call_history;"), QStringList{QString::number(callId)});
    const qint64 ts = count("SELECT timestamp_ms FROM call_history;");
    // The entry is stamped with the current time, which the test can't know exactly, so a
    // difference of up to a minute passes.
    EXPECT_LE(qAbs(ts - nowMs()), 60'000);
    const auto item = sync(store->GetCallHistoryAsync(callId, QStringLiteral("calllink:") + room));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->Unseen);

    // A link without admin passkey is not the account's own: its entry is incoming.
    const QByteArray joined = key('b');
    sync(store->UpsertCallLinkAsync(link(joined)));
    EXPECT_EQ(count(QStringLiteral("SELECT is_outgoing FROM call_history WHERE conversation_id='calllink:%1';")
                        .arg(roomOf(joined))),
              0);

    // A link first stored deleted gets no entry, and the entry of a live link is never changed here.
    sync(store->UpsertCallLinkAsync(link(key('c'), QByteArray(16, 'p'), 5)));
    sync(store->UpsertCallLinkAsync(link(admin, QByteArray(), 9)));
    // The two entries are those of keys a and b. Key c arrived deleted and added none, and marking
    // the first link deleted did not remove its entry.
    EXPECT_EQ(count("SELECT count(*) FROM call_history;"), 2);
}

TEST_F(CallLinksTest, DeletedLinksDropThePasskeyAndLeaveTheList)
{
    const QByteArray a = key('a'), b = key('b');
    sync(store->UpsertCallLinkAsync(link(a, QByteArray(16, 'p'))));
    sync(store->UpsertCallLinkAsync(link(b, QByteArray(16, 'q'))));
    EXPECT_EQ(sync(store->ListCallLinksAsync()).size(), 2);

    // The passkey is sent along with the deletion time and must still end as NULL: the deletion
    // time decides, not the absence of a passkey in the row.
    sync(store->UpsertCallLinkAsync(link(a, QByteArray(16, 'p'), 1234)));
    EXPECT_EQ(count(QStringLiteral("SELECT admin_passkey IS NULL FROM call_links WHERE room_id='%1';").arg(roomOf(a))),
              1);
    const auto listed = sync(store->ListCallLinksAsync());
    // An assertion rather than an expectation, because the lines below read element 0.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].RoomId, roomOf(b));
    EXPECT_EQ(listed[0].AdminPasskey, QByteArray(16, 'q'));
    // Still found, without its passkey.
    const auto deleted = sync(store->GetCallLinkByRootKeyAsync(a));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->DeletedAtMs, 1234);
    EXPECT_TRUE(deleted->AdminPasskey.isEmpty());
    // Live again with the passkey that row carries.
    sync(store->UpsertCallLinkAsync(link(a, QByteArray(16, 'r'))));
    EXPECT_EQ(sync(store->GetCallLinkByRoomIdAsync(roomOf(a)))->AdminPasskey, QByteArray(16, 'r'));
    // Deleting and reviving both reuse the row of the room, so two links still mean two rows.
    EXPECT_EQ(count("SELECT count(*) FROM call_links;"), 2);
}

TEST_F(CallLinksTest, RoomIdsAreCanonicalOnWriteAndLookup)
{
    const QByteArray rootKey = key('k');
    const QString room = roomOf(rootKey);
    CallLinkRow row = link(rootKey);
    // Differs from the derived id just by outer spaces and letter case, so it must end up as the
    // same room.
    row.RoomId = QStringLiteral("  ") + room.toUpper() + QStringLiteral(" ");
    sync(store->UpsertCallLinkAsync(row));
    // Stored trimmed and lower-cased, so the padded id is found again and its history names the room.
    EXPECT_EQ(texts(*raw, "SELECT room_id FROM call_links;"), QStringList{room});
    EXPECT_EQ(texts(*raw, "SELECT conversation_id FROM call_history;"),
              QStringList{QStringLiteral("calllink:") + room});
    const QStringList lookups{room, room.toUpper(), QStringLiteral(" ") + room.toUpper() + QStringLiteral("  ")};
    for (const QString &lookup : lookups)
        EXPECT_TRUE(sync(store->GetCallLinkByRoomIdAsync(lookup))) << lookup.toStdString();
    EXPECT_EQ(sync(store->GetCallLinkByRootKeyAsync(rootKey))->RoomId, room);
    // A key of the wrong length, a blank room and an unknown key give an empty result on lookup,
    // whereas an upsert reports an error for the first two.
    EXPECT_FALSE(sync(store->GetCallLinkByRootKeyAsync(QByteArray(8, 'k'))));
    EXPECT_FALSE(sync(store->GetCallLinkByRoomIdAsync(QStringLiteral("  "))));
    EXPECT_FALSE(sync(store->GetCallLinkByRootKeyAsync(key('z'))));
}

TEST_F(CallLinksTest, OptionalColumnsAndWholeRowReplacement)
{
    const QByteArray rootKey = key('n');
    CallLinkRow row = link(rootKey);
    row.Name = QStringLiteral("Team");
    row.Restrictions = QStringLiteral("adminApproval");
    row.ExpirationUnixSeconds = 1'900'000'000;
    sync(store->UpsertCallLinkAsync(row));
    // Compares the whole record, so a new field of the row must also survive the round trip here.
    EXPECT_EQ(sync(store->GetCallLinkByRootKeyAsync(rootKey)), row);

    // An empty name, a blank restriction and a negative expiration are all stored as NULL. ifnull
    // turns each NULL into N, which gives NNN.
    row.Name = QStringLiteral("");
    row.Restrictions = QStringLiteral("   ");
    row.ExpirationUnixSeconds = -5;
    sync(store->UpsertCallLinkAsync(row));
    EXPECT_EQ(
        texts(
            *raw,
            "SELECT ifnull(name,'N') || ifnull(restrictions,'N') || ifnull(expiration_unix_seconds,'N') FROM call_links;"),
        QStringList{"NNN"});
    auto read = sync(store->GetCallLinkByRootKeyAsync(rootKey));
    EXPECT_FALSE(read->Name);
    EXPECT_FALSE(read->Restrictions);
    // The two texts read back as absent, but the expiration is a plain number and reads as 0 when
    // its column is NULL.
    EXPECT_EQ(read->ExpirationUnixSeconds, 0);

    // An upsert without a name clears a stored one; a stored negative expiration reads as 0; a
    // blank stored name is kept as it is.
    row.Name = QStringLiteral("Named");
    sync(store->UpsertCallLinkAsync(row));
    row.Name.reset();
    sync(store->UpsertCallLinkAsync(row));
    EXPECT_FALSE(sync(store->GetCallLinkByRootKeyAsync(rootKey))->Name);
    // Set by SQL because an upsert stores a negative expiration as NULL, as shown above; this way
    // the read side is tested by itself.
    raw->exec("UPDATE call_links SET expiration_unix_seconds=-7, name='  ';");
    read = sync(store->GetCallLinkByRootKeyAsync(rootKey));
    EXPECT_EQ(read->ExpirationUnixSeconds, 0);
    EXPECT_EQ(read->Name, QStringLiteral("  "));
}
