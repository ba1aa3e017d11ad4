/*
 * Exercises the store's call history against a real database file: how the unseen flag and expiry
 * are derived, what listing, sweeping, clearing and marking read select, and how odd ids are
 * handled. Tests build items, write them through the store's upsert, then check them through the
 * store's own reads or with SQL on the fixture's second connection. That connection matters
 * because listing hides expired entries and a lookup ignores call id 0. The expected counts and id
 * lists depend on timestamps and ids chosen to sit on either side of a limit.
 */
#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

class CallHistoryTest : public StoreTest {
protected:
    // Uses one id for both conversation and peer and leaves other fields at their defaults, which
    // the store records as an unseen missed call.
    static CallHistoryItem call(quint64 id, const QString &conv, qint64 ts,
                                DirectCallEndReason end = DirectCallEndReason::Missed)
    {
        CallHistoryItem item;
        item.CallId = id;
        item.ConversationId = conv;
        item.PeerServiceId = conv;
        item.EndReason = end;
        item.TimestampMs = ts;
        return item;
    }
    void put(const CallHistoryItem &item) { sync(store->UpsertCallHistoryAsync(item)); }
    // A missing row fails the test here and yields false, so a caller expecting false cannot pass
    // merely because nothing was stored.
    bool unseen(quint64 id, const QString &conv)
    {
        const auto item = sync(store->GetCallHistoryAsync(id, conv));
        EXPECT_TRUE(item);
        return item && item->Unseen;
    }
    // Ids are selected as text, so sorting by length first gives numeric order: 7, 11, 100 instead
    // of 100, 11, 7. The condition is pasted into the SQL as is; the default 1 selects all rows.
    QStringList ids(const QString &where = QStringLiteral("1"))
    {
        return texts(
            *raw,
            QStringLiteral("SELECT call_id FROM call_history WHERE %1 ORDER BY length(call_id), call_id;").arg(where));
    }
};

} // namespace

TEST_F(CallHistoryTest, UnseenIsSetOnlyForAMissedCallAndNeverReturns)
{
    const QString peer = QStringLiteral("peer");
    put(call(1, peer, 1000));
    EXPECT_TRUE(unseen(1, peer));
    auto accepted = call(1, peer, 1000);
    accepted.Accepted = true;
    put(accepted);
    EXPECT_FALSE(unseen(1, peer));
    put(call(1, peer, 1000));
    EXPECT_FALSE(unseen(1, peer));

    // Marked read, then described as missed again: stays seen. So does an entry first stored declined.
    put(call(2, peer, 2000));
    // The point includes the entry exactly at it. Call 1 is earlier too but already seen, so only
    // call 2 is counted.
    EXPECT_EQ(sync(store->MarkCallHistoryReadBeforeAsync(2000, 2)), 1);
    put(call(2, peer, 2000));
    EXPECT_FALSE(unseen(2, peer));
    put(call(3, peer, 3000, DirectCallEndReason::Declined));
    put(call(3, peer, 3000));
    EXPECT_FALSE(unseen(3, peer));

    // The item's own flag is not used.
    auto outgoing = call(4, peer, 4000);
    outgoing.IsOutgoing = true;
    outgoing.Unseen = true;
    const QString link = QStringLiteral("calllink:") + QString(64, u'e');
    // Three entries that start out seen: an outgoing call despite its Unseen flag, a declined one,
    // and a missed one whose conversation id has the calllink: prefix.
    const QList<CallHistoryItem> seenOnInsert{outgoing, call(5, peer, 5000, DirectCallEndReason::Declined),
                                              call(6, link, 6000)};
    for (const auto &item : seenOnInsert) {
        put(item);
        EXPECT_FALSE(unseen(item.CallId, item.ConversationId)) << item.CallId;
    }
}

TEST_F(CallHistoryTest, ExpiryComesFromTheGivenTimeOrTheConversationTimer)
{
    for (const auto &[id, timer] : {std::pair{"timed", 30}, std::pair{"plain", 0}}) {
        Conversation conversation;
        conversation.Id = QString::fromLatin1(id);
        conversation.ServiceId = conversation.Id;
        conversation.Title = QStringLiteral("Chat");
        conversation.ExpireTimerSeconds = timer;
        sync(store->UpsertConversationAsync(conversation));
    }
    const qint64 t = 1'700'000'000'000;
    put(call(1, QStringLiteral("timed"), t));
    // The timer is in seconds and the timestamp in milliseconds, so 30 adds 30000.
    EXPECT_EQ(sync(store->GetCallHistoryAsync(1, QStringLiteral("timed")))->ExpiresAtMs, t + 30000);
    auto given = call(2, QStringLiteral("timed"), t);
    given.ExpiresAtMs = 5;
    put(given);
    EXPECT_EQ(sync(store->GetCallHistoryAsync(2, QStringLiteral("timed")))->ExpiresAtMs, 5);
    // No expiry can be derived from a zero timer, a conversation that was never stored, or a zero
    // timestamp even where the timer is 30.
    const QList<CallHistoryItem> untimed{call(3, QStringLiteral("plain"), t), call(4, QStringLiteral("nowhere"), t),
                                         call(5, QStringLiteral("timed"), 0)};
    for (const auto &item : untimed)
        put(item);
    EXPECT_EQ(count("SELECT count(*) FROM call_history WHERE call_id IN ('3','4','5') AND expires_at_ms IS NULL;"), 3);
    // A later upsert takes the new expiry, NULL included.
    put(call(2, QStringLiteral("timed"), 0));
    // The zero timestamp keeps the timer from supplying an expiry, so the earlier 5 is replaced by
    // NULL.
    EXPECT_FALSE(sync(store->GetCallHistoryAsync(2, QStringLiteral("timed")))->ExpiresAtMs);
}

TEST_F(CallHistoryTest, ListShowsLiveEntriesAndTheSweepRemovesExpiredOnes)
{
    const qint64 now = nowMs();
    // Timestamps grow with the id, so listing newest first means descending ids.
    auto expiring = [&](quint64 id, std::optional<qint64> at) {
        auto item = call(id, QStringLiteral("c"), 1000 + qint64(id));
        item.ExpiresAtMs = at;
        put(item);
    };
    expiring(1, std::nullopt);
    // An expiry of 0 counts as none: this entry is listed and survives the sweep. An expiry equal
    // to the current time, as in the next entry, has already passed.
    expiring(2, 0);
    expiring(3, now);
    expiring(4, now + 3'600'000);
    expiring(5, now - 1);

    QList<quint64> listed;
    for (const auto &item : sync(store->ListCallHistoryAsync()))
        listed << item.CallId;
    EXPECT_EQ(listed, (QList<quint64>{4, 2, 1}));
    // Limits below 1 still return one entry.
    EXPECT_EQ(sync(store->ListCallHistoryAsync(0)).size(), 1);
    EXPECT_EQ(sync(store->ListCallHistoryAsync(-3)).size(), 1);
    EXPECT_EQ(sync(store->ListCallHistoryAsync(2)).size(), 2);

    EXPECT_EQ(sync(store->DeleteExpiredCallHistoryAsync()), 2);
    EXPECT_EQ(ids(), (QStringList{"1", "2", "4"}));
    // Expired but not yet swept entries are still found by id.
    expiring(6, now - 10);
    EXPECT_TRUE(sync(store->GetCallHistoryAsync(6, QStringLiteral("c"))));
}

TEST_F(CallHistoryTest, PointsCompareCallIdsAsNumbers)
{
    // At the point's time, ids up to 10 go and 11 and 100 stay; an earlier time goes whatever its id.
    auto fill = [&] {
        // Deleting first is required: upserting over a row already marked read would leave it
        // seen, and the next round's counts would be wrong.
        raw->exec("DELETE FROM call_history;");
        for (quint64 id : {1, 9, 10, 11, 100})
            put(call(id, QStringLiteral("c"), 5000));
        // The largest unsigned 64-bit id, one millisecond before the point, shows that an earlier
        // time is enough by itself.
        put(call(18446744073709551615ULL, QStringLiteral("c"), 4999));
        put(call(7, QStringLiteral("c"), 5001));
    };
    fill();
    // Removes 1, 9 and 10 at the point's time plus the large id at 4999. Compared as text, "9"
    // would sort after "10" and stay.
    EXPECT_EQ(sync(store->ClearCallHistoryBeforeAsync(5000, 10)), 4);
    EXPECT_EQ(ids(), (QStringList{"7", "11", "100"}));

    fill();
    EXPECT_EQ(sync(store->MarkCallHistoryReadBeforeAsync(5000, 10)), 4);
    EXPECT_EQ(ids(QStringLiteral("unseen<>0")), (QStringList{"7", "11", "100"}));
    // Only entries still unseen count.
    EXPECT_EQ(sync(store->MarkCallHistoryReadBeforeAsync(5000, 10)), 0);

    fill();
    // With id 9 the limit falls below 10, so 1, 9 and the large id make 3. As text, "10", "11" and
    // "100" would wrongly qualify.
    EXPECT_EQ(sync(store->MarkCallHistoryReadInConversationBeforeAsync({QStringLiteral("c")}, 5000, 9)), 3);
    EXPECT_EQ(ids(QStringLiteral("unseen<>0")), (QStringList{"7", "10", "11", "100"}));

    EXPECT_EQ(sync(store->ClearCallHistoryBeforeAsync(0, 100)), 0);
    EXPECT_EQ(sync(store->MarkCallHistoryReadBeforeAsync(0, 100)), 0);
    EXPECT_EQ(sync(store->MarkCallHistoryReadInConversationBeforeAsync({QStringLiteral("c")}, 0, 100)), 0);
    // All 7 rows that fill wrote remain, since none is as early as time 0.
    EXPECT_EQ(count("SELECT count(*) FROM call_history;"), 7);
}

TEST_F(CallHistoryTest, ConversationIdListsMatchAnyOfTheirIds)
{
    const qint64 now = nowMs();
    put(call(1, QStringLiteral("conv"), 1000));
    put(call(2, QStringLiteral("svc"), 3000));
    put(call(3, QStringLiteral("SVC"), 4000));
    auto expired = call(4, QStringLiteral("conv"), 5000);
    expired.ExpiresAtMs = now - 1;
    put(expired);
    put(call(5, QStringLiteral("other"), 6000));

    // Empty and blank ids are dropped, and a list left with none matches nothing.
    EXPECT_FALSE(sync(store->GetLatestUnseenCallHistoryInConversationAsync({QString(), QStringLiteral("  ")})));
    EXPECT_EQ(sync(store->MarkCallHistoryReadInConversationBeforeAsync({QStringLiteral(" ")}, 9000, 9)), 0);

    // The first spelling wins: "SVC" is not matched once "svc" is in the list.
    const QStringList list{QStringLiteral("conv"), QStringLiteral("svc"), QStringLiteral("SVC"),
                           QStringLiteral("conv")};
    // Call 4 is newer, but expired entries are passed over; call 3 belongs to the dropped
    // spelling.
    EXPECT_EQ(sync(store->GetLatestUnseenCallHistoryInConversationAsync(list))->CallId, 2u);
    // Marking read does include the expired entry, so calls 1, 2 and 4 are counted.
    EXPECT_EQ(sync(store->MarkCallHistoryReadInConversationBeforeAsync(list, 9000, 9)), 3);
    EXPECT_EQ(ids(QStringLiteral("unseen<>0")), (QStringList{"3", "5"}));
    EXPECT_FALSE(sync(store->GetLatestUnseenCallHistoryInConversationAsync(list)));
    // Stored ids are matched by exact case, so "SVC" alone finds call 3.
    EXPECT_EQ(sync(store->GetLatestUnseenCallHistoryInConversationAsync({QStringLiteral("SVC")}))->CallId, 3u);
}

TEST_F(CallHistoryTest, RowsReadBackWholeAndBadIdsAreSkipped)
{
    CallHistoryItem item;
    item.CallId = 18446744073709551615ULL;
    item.ConversationId = QStringLiteral("c");
    item.IsOutgoing = true;
    item.Media = DirectCallMediaKind::Video;
    item.Accepted = true;
    item.EndReason = DirectCallEndReason::RemoteHangup;
    item.TimestampMs = 42;
    // The expiry must lie ahead, or the listing further down would leave this entry out.
    item.ExpiresAtMs = nowMs() + 3'600'000;
    put(item);
    EXPECT_EQ(ids(), QStringList{"18446744073709551615"});
    EXPECT_EQ(sync(store->GetCallHistoryAsync(item.CallId, QStringLiteral("c"))), item);

    // Call id 0 is written and listed, but get and delete ignore it.
    put(call(0, QStringLiteral("c"), 50));
    EXPECT_FALSE(sync(store->GetCallHistoryAsync(0, QStringLiteral("c"))));
    sync(store->DeleteCallHistoryAsync(0, QStringLiteral("c")));
    // Written by SQL because put takes only numeric ids. Listing skips 'abc' and reads ' 77 ' as
    // 77; call 0 is still there because its delete did nothing.
    raw->exec(
        "INSERT INTO call_history(call_id, conversation_id, timestamp_ms) VALUES('abc', 'c', 60), (' 77 ', 'c', 70);");
    QList<quint64> listed;
    for (const auto &i : sync(store->ListCallHistoryAsync()))
        listed << i.CallId;
    EXPECT_EQ(listed, (QList<quint64>{77, 0, item.CallId}));

    sync(store->DeleteCallHistoryAsync(item.CallId, QStringLiteral("c")));
    EXPECT_FALSE(sync(store->GetCallHistoryAsync(item.CallId, QStringLiteral("c"))));
}
