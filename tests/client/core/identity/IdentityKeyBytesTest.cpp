#include "client/core/identity/IdentityKeyBytes.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

QByteArray key32()
{
    QByteArray k;
    for (int i = 0; i < 32; ++i)
        k.append(char(0x40 + i));
    return k;
}

TEST(IdentityKeyBytesTest, EqualAcrossForms)
{
    const QByteArray k = key32();
    const QByteArray k05 = QByteArray(1, 0x05) + k;
    const QByteArray k07 = QByteArray(1, 0x07) + k;
    struct Case {
        const char *name;
        QByteArray left, right;
        bool equal;
    } cases[] = {
        {"raw vs serialised", k, k05, true},
        {"serialised vs raw", k05, k, true},
        {"raw vs other type byte", k, k07, false},
        {"two serialised, different type", k05, k07, false},
        {"both empty", {}, {}, true},
        {"empty vs raw", {}, k, false},
        {"identical odd length", k.left(31), k.left(31), true},
        {"31 vs 32", k.left(31), k, false},
        {"raw differing", k, QByteArray(k).replace(5, 1, "z"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentityKeyBytes::Equal(c.left, c.right), c.equal);
    }
}

TEST(IdentityKeyBytesTest, NormalizeAddsTheTypeByteOnlyToRawKeys)
{
    const QByteArray k = key32();
    EXPECT_EQ(IdentityKeyBytes::Normalize(k), QByteArray(1, 0x05) + k);
    const QByteArray k07 = QByteArray(1, 0x07) + k;
    EXPECT_EQ(IdentityKeyBytes::Normalize(k07), k07);
    EXPECT_EQ(IdentityKeyBytes::Normalize(k.left(31)), k.left(31));
    EXPECT_TRUE(IdentityKeyBytes::Normalize({}).isEmpty());
    EXPECT_TRUE(IdentityKeyBytes::IsCurveKey(k));
    EXPECT_TRUE(IdentityKeyBytes::IsCurveKey(k07));
    EXPECT_FALSE(IdentityKeyBytes::IsCurveKey(k.left(31)));
    EXPECT_FALSE(IdentityKeyBytes::IsCurveKey(k07 + "x"));
}

} // namespace
