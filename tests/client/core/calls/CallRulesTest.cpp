/*
 * Pins down the rules that calls follow without any network: how ids are derived, how link text
 * and stored link rows are read and merged, when history expires or counts as unseen, and which
 * title a call shows. Derived ids are compared with numbers computed separately in Python, so a
 * changed algorithm can't confirm itself. The 16-byte key 00 to 0f runs through several tests, and
 * its room id must come out the same as raw bytes, in a conversation id and in a stored row.
 * Random key generation is made repeatable by a source that plays back chosen draws.
 */
#include "client/core/calls/CallHistoryRules.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/DirectCallCoordinator.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;

namespace {

// Bytes 0, 1, 2 and so on. Size 16 equals bytes(range(16)) in the Python recipe below, and other
// sizes serve as keys of the wrong length.
QByteArray countingKey(int size)
{
    QByteArray key;
    for (int i = 0; i < size; ++i)
        key.append(char(i));
    return key;
}

} // namespace

TEST(CallRules, RoomIdIsHkdfOfTheRootKey)
{
    // Computed with python3-cryptography: HKDF(SHA256(), 32, salt=b"\0" * 32,
    // info=b"20230501-Rovozi-CallLinkRootKey-RoomId").derive(bytes(range(16))).
    const auto room = CallLinkUrl::TryDeriveRoomId(countingKey(16));
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->toHex(), QByteArray("26c7580c81700af97be9f7039a57aef019500478f67cf38b42c1baea840d58cd"));
    // Only 16 bytes are a root key. 15 and 17 sit right beside the limit, and 32 shows that a
    // longer key is not simply cut.
    for (int size : {0, 8, 15, 17, 32})
        EXPECT_FALSE(CallLinkUrl::TryDeriveRoomId(countingKey(size)).has_value()) << size;
}

TEST(CallRules, CallIdFromEra)
{
    // A blank era gives 0, and 16 hexadecimal characters are read as a number. Sixteen zeros would
    // also give 0, so they become all ones, which keeps 0 for the blank case. The length is taken
    // with the spaces included: 14 digits between two spaces make 16 characters and parse to 1.
    // Trimming first would leave 14 and send the text to the hash.
    struct Case {
        QString era;
        quint64 expected;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("   "), 0},
        {QStringLiteral("00000000000000ff"), 0xff},
        {QStringLiteral("FFFFFFFFFFFFFFFE"), 0xfffffffffffffffeULL},
        {QStringLiteral("0000000000000000"), ~quint64(0)},
        {QStringLiteral(" 00000000000001 "), 1},
        // Not 16 hexadecimal characters: the first 8 bytes of SHA-256, little-endian.
        {QStringLiteral("era-1"), 489792225794141139ULL},
        {QStringLiteral("26c7580c81700af97be9f7039a57aef019500478f67cf38b42c1baea840d58cd"), 17862164494897846012ULL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DirectCallCoordinator::CallIdFromEra(c.era), c.expected) << c.era.toStdString();
    // 15 or 17 characters are hashed, not parsed.
    EXPECT_NE(DirectCallCoordinator::CallIdFromEra(QStringLiteral("00000000000000f")), 0xfULL);
    // This rules out the parsed value alone; the last test in this file pins exact hashes for
    // texts of 15 and 17 characters.
    EXPECT_NE(DirectCallCoordinator::CallIdFromEra(QStringLiteral("00000000000000f00")), 0xf00ULL);
}

TEST(CallRules, CallLinkConversationIds)
{
    // The prefix matches in any case and the room id comes back in lower case. The row of "z"
    // shows that only the length of 64 is checked here, not that the characters are hexadecimal.
    const QString room = QString(64, QChar(u'A'));
    EXPECT_EQ(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("CallLink:") + room), room.toLower());
    EXPECT_EQ(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("calllink:") + QString(64, u'z')),
              QString(64, u'z'));
    // One character short, a space before the prefix, a missing prefix and a null text are all
    // refused; the input is not trimmed.
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("calllink:") + room.left(63)));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral(" calllink:") + room));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(room));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QString()));
}

TEST(CallRules, HistoryExpiryAndUnseen)
{
    // The start is in milliseconds and the timer in seconds: 1000 + 30 * 1000 = 31000.
    EXPECT_EQ(CallHistoryExpire::TryExpiresAt(1000, 30), 31000);
    // The timer fits in 32 bits but its product with 1000 does not, so the multiplication has to
    // be done in 64 bits.
    EXPECT_EQ(CallHistoryExpire::TryExpiresAt(1, 2'000'000'000), 2'000'000'000'001LL);
    // A start or a timer of 0 means there is no expiry, as does a negative start.
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(0, 30));
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(1000, 0));
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(-5, 30));

    // An incoming, unanswered, missed call is unseen. Each copy below changes one field of it, and
    // each change alone is enough to make the row count as seen.
    CallHistoryItem missed;
    missed.ConversationId = QStringLiteral("peer");
    missed.EndReason = DirectCallEndReason::Missed;
    EXPECT_TRUE(CallHistoryUnseen::IsUnseenOnInsert(missed));
    auto outgoing = missed;
    outgoing.IsOutgoing = true;
    auto accepted = missed;
    accepted.Accepted = true;
    auto declined = missed;
    declined.EndReason = DirectCallEndReason::Declined;
    auto link = missed;
    link.ConversationId = QStringLiteral("calllink:") + QString(64, u'a');
    for (const auto &item : {outgoing, accepted, declined, link})
        EXPECT_FALSE(CallHistoryUnseen::IsUnseenOnInsert(item));
}

namespace {

// Hands out the given draws in order, then zeros.
CallRandomSource scripted(QList<QByteArray> draws, int *calls = nullptr)
{
    // The queue is shared so that copies of the returned callable go on from the same position
    // instead of starting over. The counter is a plain pointer and has to outlive the source.
    auto queue = std::make_shared<QList<QByteArray>>(std::move(draws));
    return [queue, calls](qsizetype size) {
        if (calls)
            ++*calls;
        QByteArray next = queue->isEmpty() ? QByteArray(size, '\0') : queue->takeFirst();
        // Checks that the caller asks for as many bytes as the scripted draw holds. A mismatch is
        // reported, but the draw is still returned.
        EXPECT_EQ(next.size(), size);
        return next;
    };
}

} // namespace

TEST(CallRules, CallLinkTextFromAndBackToTheRootKey)
{
    // The first bytes, fb ff, are chosen for their bits: 111110 and 111111 are 62 and 63, the two
    // values where base64url uses "-" and "_" in place of "+" and "/".
    const QByteArray key = QByteArray::fromHex("fbff00112233445566778899aabbccdd");
    const std::optional<QString> link = CallLinkUrl::TryFrom(key);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->startsWith(CallLinkUrl::Prefix()));
    const QString encoded = link->mid(CallLinkUrl::Prefix().size());
    EXPECT_EQ(encoded, QStringLiteral("-_8AESIzRFVmd4iZqrvM3Q")); // base64url, "=" dropped: 22 characters
    EXPECT_EQ(CallLinkUrl::Prefix(), QStringLiteral("https://rvzi.link/call/#key="));
    for (int size : {0, 15, 17})
        EXPECT_FALSE(CallLinkUrl::TryFrom(countingKey(size)).has_value()) << size;

    const QString value = encoded;
    // Outer spaces, angle brackets and quotes are removed, and case is ignored in scheme, path and
    // parameter name. Other parameters may come before the key, but the first "key" decides:
    // "#key=&key=..." fails on its empty first one. The decoded length must be exactly 16 bytes:
    // 20 characters hold 120 bits, or 15 bytes, and 24 characters hold 18.
    struct Case {
        QString text;
        bool parses;
    } cases[] = {
        {*link, true},
        {QStringLiteral("rvzi://rvzi.link/call/#key=") + value, true},
        {QStringLiteral("RVZI://rvzi.link/call#key=") + value, true},
        {QStringLiteral("  <https://rvzi.link/call/#key=") + value + QStringLiteral(">  "), true},
        {QStringLiteral("\"https://www.rvzi.link/call/#key=") + value + QStringLiteral("\""), true},
        {QStringLiteral("https://rvzi.link/call/#KEY=") + value, true},
        {QStringLiteral("https://rvzi.link/call/#key=") + value + QStringLiteral("?x=1"), true},
        {QStringLiteral("https://rvzi.link/call///#epoch=1&key=") + value, true},
        {QStringLiteral("http://rvzi.link/CALL/#key=") + value, true},
        {QStringLiteral("https://rvzi.link/call/x#key=") + value, false},
        {QStringLiteral("https://rvzi.link/call/#key=&key=") + value, false},
        {QStringLiteral("https://rvzi.link/call/#key&key=") + value, false},
        {QStringLiteral("https://rvzi.link/call/#key=") + value.left(20), false}, // 15 bytes
        {QStringLiteral("https://rvzi.link/call/#key=") + value + QStringLiteral("AA"), false},
        {QStringLiteral("https://rvzi.link/call/#key=!!!"), false},
        {QStringLiteral("https://rvzi.link/call/"), false},
        {QStringLiteral("https://other.link/call/#key=") + value, false},
        {QStringLiteral("ftp://rvzi.link/call/#key=") + value, false},
        {QStringLiteral("   "), false},
    };
    for (const Case &c : cases) {
        // The output starts out filled, so the check below can tell that a failed parse empties it
        // instead of leaving an old key behind.
        QByteArray rootKey = QByteArrayLiteral("stale");
        EXPECT_EQ(CallLinkUrl::TryParse(c.text, rootKey), c.parses) << c.text.toStdString();
        EXPECT_EQ(rootKey, c.parses ? key : QByteArray()) << c.text.toStdString();
    }
}

TEST(CallRules, RootKeysAvoidRepeatedChunks)
{
    // A chunk is two bytes taken from an even offset, and it is repeated when both are equal.
    // Equal neighbours in different chunks don't count, and a single byte left at the end is
    // skipped.
    EXPECT_TRUE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("2222")));
    EXPECT_TRUE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("12340000")));
    EXPECT_TRUE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("1234ffff")));
    EXPECT_FALSE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("1234")));
    EXPECT_FALSE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("22")));
    EXPECT_FALSE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("122222"))); // chunks 12 22 | 22 (odd tail)
    EXPECT_FALSE(CallLinkUrl::HasRepeatedChunk(QByteArray::fromHex("2211")));

    // The second key differs in its third chunk, 33 33, which is what makes the generator reject
    // it.
    const QByteArray clean = countingKey(16).replace(0, 2, QByteArray::fromHex("a1b2"));
    QByteArray repeated = clean;
    repeated.replace(4, 2, QByteArray::fromHex("3333"));
    int calls = 0;
    // Two rejected draws and then a good one: the generator returns the third and stops asking.
    EXPECT_EQ(CallLinkUrl::GenerateRootKey(scripted({repeated, repeated, clean}, &calls)), clean);
    EXPECT_EQ(calls, 3);
    // Never more than 32 draws; the last is kept.
    calls = 0;
    QByteArray last = repeated;
    // The last byte marks this draw. It still holds the chunk 33 33, so it would be rejected like
    // the others, yet it can be told apart from them.
    last[15] = char(0x7f);
    // 31 bad draws, the marked one as number 32, then a good one as number 33. Returning the good
    // key would mean the limit was passed.
    QList<QByteArray> draws(31, repeated);
    draws.append(last);
    draws.append(clean);
    EXPECT_EQ(CallLinkUrl::GenerateRootKey(scripted(draws, &calls)), last);
    EXPECT_EQ(calls, 32);

    // The passkey is the drawn bytes themselves, taken from a single draw.
    EXPECT_EQ(CallLinkUrl::GenerateAdminPasskey(scripted({clean})), clean);
    const QByteArray real = CallLinkUrl::GenerateRootKey();
    EXPECT_EQ(real.size(), 16);
    // Two keys from the default random source; with 16 random bytes each, an accidental match is
    // not a practical concern.
    EXPECT_NE(real, CallLinkUrl::GenerateRootKey());
    EXPECT_EQ(CallLinkUrl::TryConversationId(countingKey(16)),
              QStringLiteral("calllink:26c7580c81700af97be9f7039a57aef019500478f67cf38b42c1baea840d58cd"));
    EXPECT_FALSE(CallLinkUrl::TryConversationId(countingKey(15)).has_value());
}

TEST(CallRules, StoredCallLinkRows)
{
    const QByteArray key = countingKey(16);
    const QByteArray passkey = QByteArray(16, '\x5a');
    // The expiration of -1 is stored as 0, the value that stands for a link without expiry in the
    // checks at the end of this test.
    const auto live = CallLinkStorage::TryCreate(key, passkey, 0, QStringLiteral("n"), QStringLiteral("none"), -1);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->RoomId, QStringLiteral("26c7580c81700af97be9f7039a57aef019500478f67cf38b42c1baea840d58cd"));
    EXPECT_EQ(live->DeletedAtMs, 0);
    EXPECT_EQ(live->ExpirationUnixSeconds, 0);
    EXPECT_EQ(live->AdminPasskey, passkey);
    EXPECT_EQ(live->Name, QStringLiteral("n"));
    EXPECT_EQ(live->Restrictions, QStringLiteral("none"));
    // A negative deletion time is stored as live, but only a time of exactly 0 keeps the passkey.
    const auto negative = CallLinkStorage::TryCreate(key, passkey, -3, std::nullopt, std::nullopt, 9);
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->DeletedAtMs, 0);
    EXPECT_TRUE(negative->AdminPasskey.isEmpty());
    EXPECT_EQ(negative->ExpirationUnixSeconds, 9);
    // Merged over the local row, such a row still keeps the local passkey.
    EXPECT_EQ(CallLinkStorage::Merge(*live, *negative).AdminPasskey, passkey);
    // A deletion time other than 0 drops the passkey that was passed in. Reading through the
    // optional directly relies on the valid 16-byte root key, since a wrong key length, as two
    // lines below, gives no row.
    EXPECT_FALSE(CallLinkStorage::TryCreate(key, passkey, 5, std::nullopt, std::nullopt, 9)->AdminPasskey.size());
    EXPECT_FALSE(CallLinkStorage::TryCreate(key, QByteArray(), 0, std::nullopt, std::nullopt, 9)->AdminPasskey.size());
    EXPECT_FALSE(CallLinkStorage::TryCreate(countingKey(15), passkey, 0, std::nullopt, std::nullopt, 0).has_value());

    // Every fact differs from what the incoming row will hold, so the merged result shows which
    // side each one came from.
    CallLinkRow local = *live;
    local.Name = QStringLiteral("local");
    local.Restrictions = QStringLiteral("adminApproval");
    local.ExpirationUnixSeconds = 900;
    CallLinkRow incoming;
    incoming.RoomId = live->RoomId;
    incoming.RootKey = key;
    // Blank restrictions count as left out, the same as an unset name or an expiration of 0.
    incoming.Restrictions = QStringLiteral("  ");

    // A live incoming row without a passkey keeps the local one, and the local facts it leaves out.
    const CallLinkRow kept = CallLinkStorage::Merge(local, incoming);
    EXPECT_EQ(kept.AdminPasskey, passkey);
    EXPECT_EQ(kept.Name, QStringLiteral("local"));
    EXPECT_EQ(kept.Restrictions, QStringLiteral("adminApproval"));
    EXPECT_EQ(kept.ExpirationUnixSeconds, 900);
    EXPECT_EQ(kept.DeletedAtMs, 0);

    // A deleted incoming row never keeps a passkey, neither its own nor the local one.
    CallLinkRow deleted = incoming;
    deleted.DeletedAtMs = 1234;
    deleted.AdminPasskey = QByteArray(16, '\x11');
    // The optional is filled with a null string, which is not the same as unset: the merge takes
    // it and the local name is lost. Blank restrictions, by contrast, don't replace the local
    // ones.
    deleted.Name = QString();
    deleted.ExpirationUnixSeconds = 1000;
    const CallLinkRow gone = CallLinkStorage::Merge(local, deleted);
    EXPECT_TRUE(gone.AdminPasskey.isEmpty());
    EXPECT_EQ(gone.DeletedAtMs, 1234);
    EXPECT_EQ(gone.Name, QString()); // present in the incoming row, though empty
    EXPECT_EQ(gone.ExpirationUnixSeconds, 1000);

    // On a live row the incoming passkey takes precedence; the local one fills in only when the
    // incoming row has none.
    CallLinkRow own = incoming;
    own.AdminPasskey = QByteArray(16, '\x22');
    EXPECT_EQ(CallLinkStorage::Merge(local, own).AdminPasskey, own.AdminPasskey);
    // With no local row there is nothing to fill the gaps from, so they keep their empty values.
    EXPECT_EQ(CallLinkStorage::Merge(std::nullopt, incoming).ExpirationUnixSeconds, 0);
    EXPECT_TRUE(CallLinkStorage::Merge(std::nullopt, incoming).AdminPasskey.isEmpty());

    // Equal content is not enough: both keys must also be 16 bytes long, so two equal 15-byte keys
    // or two empty ones don't match.
    EXPECT_TRUE(CallLinkStorage::SameRootKey(key, countingKey(16)));
    EXPECT_FALSE(CallLinkStorage::SameRootKey(countingKey(15), countingKey(15)));
    EXPECT_FALSE(CallLinkStorage::SameRootKey(key, passkey));
    EXPECT_FALSE(CallLinkStorage::SameRootKey(QByteArray(), QByteArray()));

    // A link is expired from the very second it names. An expiration of 0 or below means it never
    // expires.
    EXPECT_TRUE(CallLinkExpire::IsExpired(1000, 1000));
    EXPECT_TRUE(CallLinkExpire::IsExpired(1000, 1001));
    EXPECT_FALSE(CallLinkExpire::IsExpired(1000, 999));
    EXPECT_FALSE(CallLinkExpire::IsExpired(0, 5));
    EXPECT_FALSE(CallLinkExpire::IsExpired(-1, 5));
    EXPECT_TRUE(CallLinkExpire::IsExpired(1000)); // the current time is long past
    // An hour ahead leaves room for a slow run, as the one-argument form reads the real clock.
    EXPECT_FALSE(CallLinkExpire::IsExpired(QDateTime::currentSecsSinceEpoch() + 3600));
}

TEST(CallRules, JoinedCallLinkHistoryAndOverlayTitle)
{
    // A session that may be recorded as joined. The call id must agree with the era: the text
    // ending in ff parses to 0xff, which is the CallId set here.
    DirectCallSession link;
    link.IsCallLink = true;
    link.IsGroup = true;
    link.Phase = DirectCallPhase::Connected;
    link.GroupEraId = QStringLiteral("00000000000000ff");
    link.CallId = 0xff;
    link.ConversationId = link.PeerServiceId = QStringLiteral("calllink:") + QString(64, u'a');
    link.StartedAtMs = 500;
    EXPECT_TRUE(CallHistoryAdhocJoin::CanAccept(link));
    auto waiting = link;
    waiting.WaitingForApproval = true;
    auto connecting = link;
    connecting.Phase = DirectCallPhase::Connecting;
    auto otherEra = link;
    // This era parses to 0xfe, which no longer matches the call id 0xff. The blank era below gives
    // 0 and fails to match as well.
    otherEra.GroupEraId = QStringLiteral("00000000000000fe");
    auto noEra = link;
    noEra.GroupEraId = QStringLiteral(" ");
    auto notLink = link;
    notLink.IsCallLink = false;
    for (const auto &s : {waiting, connecting, otherEra, noEra, notLink})
        EXPECT_FALSE(CallHistoryAdhocJoin::CanAccept(s));

    // The existing row's time of 300 is kept over the session start of 500, so joining again
    // doesn't move the entry. When that time is 0, or there is no row, the session start is used.
    CallHistoryItem existing;
    existing.TimestampMs = 300;
    const CallHistoryItem accepted = CallHistoryAdhocJoin::ToAccepted(link, existing);
    CallHistoryItem expected;
    expected.CallId = 0xff;
    expected.ConversationId = expected.PeerServiceId = link.ConversationId;
    expected.Media = DirectCallMediaKind::Group;
    expected.Accepted = true;
    // The call is still connected at this point, so the reason is a fixed value and not a record
    // of how it ended.
    expected.EndReason = DirectCallEndReason::LocalHangup;
    expected.TimestampMs = 300;
    EXPECT_EQ(accepted, expected);
    existing.TimestampMs = 0;
    EXPECT_EQ(CallHistoryAdhocJoin::ToAccepted(link, existing).TimestampMs, 500);
    EXPECT_EQ(CallHistoryAdhocJoin::ToAccepted(link, std::nullopt).TimestampMs, 500);

    // No expiry at all and an expiry of 0 both mean the row stays. Otherwise it is expired from
    // the exact millisecond on.
    EXPECT_FALSE(CallHistoryExpire::IsExpired(std::nullopt, 10));
    EXPECT_TRUE(CallHistoryExpire::IsExpired(10, 10));
    EXPECT_FALSE(CallHistoryExpire::IsExpired(10, 9));
    EXPECT_FALSE(CallHistoryExpire::IsExpired(0, 10));
    EXPECT_EQ(CallHistoryExpire::TryExpiresAt(1000, 60), 61000);

    DirectCallSession unnamed = link;
    // The name is set but null, which has to be treated like no name, so the title falls through
    // to the next choice.
    unnamed.CallLinkName = QString();
    DirectCallSession named = link;
    named.CallLinkName = QStringLiteral("周会");
    DirectCallSession byId;
    // The call-link flag is not set here; the prefix in the id, in mixed case, is enough to
    // recognise it.
    byId.ConversationId = QStringLiteral("CallLink:") + QString(64, u'b');
    DirectCallSession direct;
    direct.ConversationId = QStringLiteral("peer-id");
    // A call-link session is titled as one even when its id does not show it.
    DirectCallSession linkWithPlainId = direct;
    linkWithPlainId.IsCallLink = true;
    // Without a session the general text is used, even if a title is given. A link's own name
    // comes before the given title, then the title, then the general link text. Any other call
    // shows the title, or else its conversation id. A title is passed over when empty but not when
    // it is only spaces, so three spaces are shown as they are.
    struct Case {
        std::optional<DirectCallSession> session;
        std::optional<QString> title;
        QString expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("x"), QStringLiteral("通话")},
        {unnamed, std::nullopt, QStringLiteral("通话链接")},
        {unnamed, QString(), QStringLiteral("通话链接")},
        {unnamed, QStringLiteral("   "), QStringLiteral("   ")},
        {named, QStringLiteral("group"), QStringLiteral("周会")},
        {byId, std::nullopt, QStringLiteral("通话链接")},
        {linkWithPlainId, std::nullopt, QStringLiteral("通话链接")},
        {direct, std::nullopt, QStringLiteral("peer-id")},
        {direct, QStringLiteral("Alice"), QStringLiteral("Alice")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CallOverlayTitle::From(c.session, c.title), c.expected) << c.expected.toStdString();

    // A missed call is unseen, except in a call link's conversation.
    CallHistoryItem missed;
    missed.EndReason = DirectCallEndReason::Missed;
    missed.ConversationId = QStringLiteral("7d0c2b4e-1f2a-4b3c-8d9e-0a1b2c3d4e5f");
    EXPECT_TRUE(CallHistoryUnseen::IsUnseenOnInsert(missed));
    // Group conversations count like direct ones; the exception is tied to the call-link prefix.
    missed.ConversationId = QStringLiteral("group:") + QString(64, u'c');
    EXPECT_TRUE(CallHistoryUnseen::IsUnseenOnInsert(missed));
    missed.ConversationId = link.ConversationId;
    EXPECT_FALSE(CallHistoryUnseen::IsUnseenOnInsert(missed));
}

TEST(CallRules, EraIdsOfOtherLengthsAreHashed)
{
    // python3: int.from_bytes(hashlib.sha256(b"000000000000000").digest()[:8], "little") and the same
    // for seventeen zeros.
    EXPECT_EQ(DirectCallCoordinator::CallIdFromEra(QStringLiteral("000000000000000")), 12646180142910913812ULL);
    EXPECT_EQ(DirectCallCoordinator::CallIdFromEra(QStringLiteral("00000000000000000")), 8181641468782362817ULL);
    // The same digit at a length of 16 is parsed and not hashed, and the resulting 0 is replaced
    // by all ones.
    EXPECT_EQ(DirectCallCoordinator::CallIdFromEra(QStringLiteral("0000000000000000")), 0xFFFFFFFFFFFFFFFFULL);
}
