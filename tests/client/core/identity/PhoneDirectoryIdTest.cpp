#include "client/core/identity/PhoneDirectoryId.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

const QString kLower = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
const QString kUpper = kLower.toUpper();

TEST(PhoneDirectoryIdTest, FromCdsiPrefersTheAci)
{
    const QString pni = QStringLiteral("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(PhoneDirectoryId::FromCdsi(QStringLiteral(" ") + kUpper + QStringLiteral(" "), pni), kLower);
    EXPECT_EQ(PhoneDirectoryId::FromCdsi(QString(), pni), QStringLiteral("PNI:") + pni);
    EXPECT_EQ(PhoneDirectoryId::FromCdsi(QStringLiteral("not-a-uuid"), QStringLiteral("pni:") + pni.toUpper()),
              QStringLiteral("PNI:") + pni);
    EXPECT_FALSE(PhoneDirectoryId::FromCdsi(QString(), QString()).has_value());
    EXPECT_FALSE(PhoneDirectoryId::FromCdsi(QStringLiteral("  "), QStringLiteral("PNI:nope")).has_value());
}

TEST(PhoneDirectoryIdTest, FormatPniAndIsPni)
{
    EXPECT_EQ(PhoneDirectoryId::FormatPni(QStringLiteral("  Pni:") + kUpper), QStringLiteral("PNI:") + kLower);
    EXPECT_EQ(PhoneDirectoryId::FormatPni(kLower), QStringLiteral("PNI:") + kLower);
    EXPECT_FALSE(PhoneDirectoryId::FormatPni(QStringLiteral("PNI:")).has_value());
    EXPECT_FALSE(PhoneDirectoryId::FormatPni(QStringLiteral("PNI:PNI:") + kLower).has_value());
    EXPECT_FALSE(PhoneDirectoryId::FormatPni(QString()).has_value());

    EXPECT_TRUE(PhoneDirectoryId::IsPni(QStringLiteral("pni:x")));
    EXPECT_TRUE(PhoneDirectoryId::IsPni(QStringLiteral("PNI:")));
    EXPECT_FALSE(PhoneDirectoryId::IsPni(QStringLiteral(" PNI:") + kLower));
    EXPECT_FALSE(PhoneDirectoryId::IsPni(QStringLiteral("PNI")));
    EXPECT_FALSE(PhoneDirectoryId::IsPni(kLower));
}

} // namespace
