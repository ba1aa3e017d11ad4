#include "client/core/calls/CallHistoryRules.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/DirectCallCoordinator.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;

namespace {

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
    // Reference value computed with an independent HKDF-SHA256 (salt 32 zero bytes).
    const auto room = CallLinkUrl::TryDeriveRoomId(countingKey(16));
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->toHex(), QByteArray("26c7580c81700af97be9f7039a57aef019500478f67cf38b42c1baea840d58cd"));
    for (int size : {0, 8, 15, 17, 32})
        EXPECT_FALSE(CallLinkUrl::TryDeriveRoomId(countingKey(size)).has_value()) << size;
}

TEST(CallRules, CallIdFromEra)
{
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
    EXPECT_NE(DirectCallCoordinator::CallIdFromEra(QStringLiteral("00000000000000f00")), 0xf00ULL);
}

TEST(CallRules, CallLinkConversationIds)
{
    const QString room = QString(64, QChar(u'A'));
    EXPECT_EQ(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("CallLink:") + room), room.toLower());
    EXPECT_EQ(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("calllink:") + QString(64, u'z')),
              QString(64, u'z'));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral("calllink:") + room.left(63)));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QStringLiteral(" calllink:") + room));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(room));
    EXPECT_FALSE(CallLinkStorage::TryRoomIdFromConversation(QString()));
}

TEST(CallRules, HistoryExpiryAndUnseen)
{
    EXPECT_EQ(CallHistoryExpire::TryExpiresAt(1000, 30), 31000);
    EXPECT_EQ(CallHistoryExpire::TryExpiresAt(1, 2'000'000'000), 2'000'000'000'001LL);
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(0, 30));
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(1000, 0));
    EXPECT_FALSE(CallHistoryExpire::TryExpiresAt(-5, 30));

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
