#include "client/core/calls/GroupCallKeyCheck.h"

#include <gtest/gtest.h>

using Quelvan::Core::Util::GroupCallKeyCheck;
using Verdict = GroupCallKeyCheck::Verdict;

namespace {

const QString Self = QStringLiteral("eeeeeeee-1111-4111-8111-111111111111");
const QString B = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString C = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
constexpr quint32 Own = 7, BDevice = 33, CDevice = 34, Later = 35;

GroupCallKeyCheck::Key KeyFor(quint32 demux, char fill = 'k')
{
    return {demux, 5, QByteArray(32, fill)};
}

} // namespace

TEST(GroupCallKeyCheck, AKeyIsTakenOnlyFromTheMemberWhoseDeviceItIs)
{
    GroupCallKeyCheck check;
    EXPECT_TRUE(check.SetParticipants({{Own, Self}, {BDevice, B}, {CDevice, C}}, Own).isEmpty());
    struct Case {
        const char *name;
        QString sender;
        quint32 demux;
        Verdict verdict;
    } const cases[] = {
        {"another member for B's device", C, BDevice, Verdict::Refused},
        {"B for its own device", B, BDevice, Verdict::Accepted},
        {"B in capitals and with blanks", u' ' + B.toUpper(), BDevice, Verdict::Accepted},
        {"B for our device", B, Own, Verdict::Refused},
        {"C for our device", C, Own, Verdict::Refused},
        {"ourselves for our device", Self, Own, Verdict::Refused},
        {"C for its own device", C, CDevice, Verdict::Accepted},
        {"B for C's device", B, CDevice, Verdict::Refused},
        {"demux id 0", B, 0, Verdict::Refused},
        {"no sender", QString(), BDevice, Verdict::Refused},
        {"a device not listed yet", B, Later, Verdict::Held},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check.Offer(c.sender, KeyFor(c.demux), Own), c.verdict) << c.name;
    EXPECT_EQ(check.HeldCount(), 1);
}

TEST(GroupCallKeyCheck, AKeyBeforeTheListIsHeldUntilTheListGivesItsDeviceToItsSender)
{
    GroupCallKeyCheck check;
    // Before any list: every key but the own device's waits.
    EXPECT_EQ(check.Offer(B, KeyFor(BDevice, '1'), Own), Verdict::Held);
    EXPECT_EQ(check.Offer(C, KeyFor(BDevice, '2'), Own), Verdict::Held); // C claims B's device
    EXPECT_EQ(check.Offer(B, KeyFor(Own), Own), Verdict::Refused);
    EXPECT_EQ(check.Offer(C, KeyFor(Later, '3'), Own), Verdict::Held);
    EXPECT_EQ(check.Offer(C, KeyFor(Later, '4'), Own), Verdict::Held); // replaces C's key for it
    EXPECT_EQ(check.HeldCount(), 3);

    // The list names B's device: B's key is applied, C's for it is dropped; C's device waits on.
    EXPECT_EQ(check.SetParticipants({{Own, Self}, {BDevice, B}}, Own), QList{KeyFor(BDevice, '1')});
    EXPECT_EQ(check.HeldCount(), 1);
    // The next list names it as C's: only C's newest key comes.
    EXPECT_EQ(check.SetParticipants({{Own, Self}, {BDevice, B}, {Later, C}}, Own), QList{KeyFor(Later, '4')});
    EXPECT_EQ(check.HeldCount(), 0);
    // A device gone from the list no longer takes keys at once.
    EXPECT_TRUE(check.SetParticipants({{Own, Self}, {Later, C}}, Own).isEmpty());
    EXPECT_EQ(check.Offer(B, KeyFor(BDevice), Own), Verdict::Held);

    // A key offered before the own demux id was known goes once the list names it as ours.
    check.Clear();
    EXPECT_EQ(check.Offer(B, KeyFor(Own), 0), Verdict::Held);
    EXPECT_TRUE(check.SetParticipants({{Own, B}}, Own).isEmpty());
    EXPECT_EQ(check.HeldCount(), 0);

    // Held keys are bounded per sender, oldest first: one member's many claims never push out
    // another member's key.
    check.Clear();
    EXPECT_EQ(check.Offer(C, KeyFor(200, 'c'), Own), Verdict::Held);
    for (quint32 demux = 100; demux < 140; ++demux)
        EXPECT_EQ(check.Offer(B, KeyFor(demux), Own), Verdict::Held);
    EXPECT_EQ(check.HeldCount(), 1 + GroupCallKeyCheck::MaxHeldPerSender);
    EXPECT_EQ(check.SetParticipants({{100, B}, {135, B}, {139, B}, {200, C}}, Own),
              (QList{KeyFor(200, 'c'), KeyFor(139)}));

    // And bounded in all, the most holding sender giving way first.
    check.Clear();
    for (int sender = 0; sender < 12; ++sender)
        for (quint32 demux = 0; demux < GroupCallKeyCheck::MaxHeldPerSender; ++demux)
            EXPECT_EQ(check.Offer(QStringLiteral("sender-%1").arg(sender), KeyFor(300 + 10 * sender + demux), Own),
                      Verdict::Held);
    EXPECT_EQ(check.HeldCount(), GroupCallKeyCheck::MaxHeld);
    EXPECT_EQ(check.Offer(C, KeyFor(200, 'c'), Own), Verdict::Held);
    EXPECT_EQ(check.SetParticipants({{200, C}}, Own), QList{KeyFor(200, 'c')});
}
