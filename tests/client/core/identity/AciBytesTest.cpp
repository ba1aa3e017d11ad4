#include "client/core/identity/AciBytes.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

TEST(AciBytesTest, PniAndPlainUuidGiveTheSameBytesInRfc4122Order)
{
    const QString u = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const QByteArray expected = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    EXPECT_EQ(AciBytes::ToUuidBytes(u), expected);
    EXPECT_EQ(AciBytes::ToUuidBytes(QStringLiteral("PNI:") + u), expected);
    EXPECT_EQ(AciBytes::ToUuidBytes(QStringLiteral("pni:{") + u.toUpper() + u'}'), expected);
    // The little-endian in-memory layout would start 3c 2d 1e 0f.
    EXPECT_NE(AciBytes::ToUuidBytes(u).left(4), QByteArray::fromHex("3c2d1e0f"));
}

TEST(AciBytesTest, RefusesTextThatIsNoUuid)
{
    for (const QString &bad : {QString(), QStringLiteral("xyz"), QStringLiteral("PNI:"), QStringLiteral("pni:  "),
                               QStringLiteral("ACI:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            AciBytes::ToUuidBytes(bad);
            ADD_FAILURE() << "no exception";
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("invalid ACI"));
            EXPECT_EQ(e.paramName(), QStringLiteral("aci"));
        }
    }
}

} // namespace
