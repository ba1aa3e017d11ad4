#include "common/Identifiers.h"

#include <gtest/gtest.h>

using namespace Corvanti;

namespace {

const QString kText = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
// RFC 4122 order: the groups exactly as written.
const QByteArray kBytes = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

TEST(UuidTest, AcceptsTheFiveTextForms)
{
    const QString forms[] = {
        QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0"),
        QStringLiteral("0f1e2d3c-4B5A-6978-8796-a5b4c3d2e1f0"),
        QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"),
        QStringLiteral("(0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0)"),
        QStringLiteral("{0x0f1e2d3c,0x4b5a,0x6978,{0x87,0x96,0xa5,0xb4,0xc3,0xd2,0xe1,0xf0}}"),
        QStringLiteral("{0xf1e2d3c, 0x4B5A,0x6978,{0x87,0x96,0xa5,0xb4,0xc3,0xd2,0xe1,0xf0}}"),
        QStringLiteral("  \t0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n "),
    };
    for (const QString &form : forms) {
        SCOPED_TRACE(form.toStdString());
        const auto canonical = Corvanti::Uuid::TryCanonical(form);
        ASSERT_TRUE(canonical.has_value());
        EXPECT_EQ(*canonical, kText);
        EXPECT_EQ(Corvanti::Uuid::ToBytes(*Corvanti::Uuid::TryParse(form)), kBytes);
    }
}

TEST(UuidTest, RefusesMalformedText)
{
    const QString bad[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("   "),
        QStringLiteral("xyz"),
        QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f"),        // 31 digits
        QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0a"),      // 33 digits
        QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"),   // not hex
        QStringLiteral("0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0"),   // hyphen misplaced
        QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0)"), // mixed brackets
        QStringLiteral("{0f1e2d3c4b5a69788796a5b4c3d2e1f0}"),     // braces need hyphens
        QStringLiteral("(0f1e2d3c4b5a69788796a5b4c3d2e1f0)"),
        QStringLiteral("{0x0f1e2d3c,0x4b5a,0x6978,{0x87,0x96,0xa5,0xb4,0xc3,0xd2,0xe1}}"),
        QStringLiteral("{0x10f1e2d3c,0x4b5a,0x6978,{0x87,0x96,0xa5,0xb4,0xc3,0xd2,0xe1,0xf0}}"),
        QStringLiteral("PNI:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
    };
    for (const QString &text : bad) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(Corvanti::Uuid::TryParse(text).has_value());
    }
}

// The narrower sets: DigitForms also takes the 32 digits in brackets, HyphenatedForms takes only
// the hyphenated form, bare or braced.
TEST(UuidTest, NarrowerFormSetsTakeOnlyTheirForms)
{
    const struct {
        const char *text;
        bool standard, digits, hyphenated;
    } cases[] = {
        {"0f1e2d3c4b5a69788796a5b4c3d2e1f0", true, true, false},
        {" 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 ", true, true, true},
        {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true, true, true},
        {"(0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0)", true, true, false},
        {"{0f1e2d3c4b5a69788796a5b4c3d2e1f0}", false, true, false},
        {"(0f1e2d3c4b5a69788796a5b4c3d2e1f0)", false, true, false},
        {"{0x0f1e2d3c,0x4b5a,0x6978,{0x87,0x96,0xa5,0xb4,0xc3,0xd2,0xe1,0xf0}}", true, false, false},
        {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", false, false, false},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", false, false, false},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0x", false, false, false},
        {"(0f1e2d3c4b5a69788796a5b4c3d2e1f0}", false, false, false},
    };
    const std::string none = "none";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = [&](Uuid::Forms forms) {
            const auto canonical = Uuid::TryCanonical(QString::fromLatin1(c.text), forms);
            return canonical ? canonical->toStdString() : none;
        };
        EXPECT_EQ(read(Uuid::StandardForms), c.standard ? kText.toStdString() : none);
        EXPECT_EQ(read(Uuid::DigitForms), c.digits ? kText.toStdString() : none);
        EXPECT_EQ(read(Uuid::HyphenatedForms), c.hyphenated ? kText.toStdString() : none);
    }
    const QUuid nil = *Uuid::TryParse(u"{00000000-0000-0000-0000-000000000000}", Uuid::HyphenatedForms);
    EXPECT_TRUE(nil.isNull());
}

TEST(UuidTest, BytesRoundTripInNetworkOrder)
{
    const auto uuid = Corvanti::Uuid::TryFromBytes(kBytes);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(Corvanti::Uuid::ToText(*uuid), kText);
    EXPECT_FALSE(Corvanti::Uuid::TryFromBytes(kBytes.left(15)).has_value());
    EXPECT_FALSE(Corvanti::Uuid::TryFromBytes(kBytes + "x").has_value());
}

TEST(ServiceIdsTest, BinaryFormsCarryTheKind)
{
    EXPECT_EQ(Corvanti::ServiceIds::TryFromBinary(kBytes), kText);
    EXPECT_EQ(Corvanti::ServiceIds::TryFromBinary(QByteArray(1, 0) + kBytes), kText);
    EXPECT_EQ(Corvanti::ServiceIds::TryFromBinary(QByteArray(1, 1) + kBytes), QStringLiteral("PNI:") + kText);
    EXPECT_FALSE(Corvanti::ServiceIds::TryFromBinary(QByteArray(1, 2) + kBytes).has_value());
    EXPECT_FALSE(Corvanti::ServiceIds::TryFromBinary(kBytes.left(15)).has_value());

    EXPECT_EQ(Corvanti::ServiceIds::TryToBinary(kText.toUpper()), kBytes);
    EXPECT_EQ(Corvanti::ServiceIds::TryToBinary(QStringLiteral("pni:") + kText), QByteArray(1, 1) + kBytes);
    EXPECT_FALSE(Corvanti::ServiceIds::TryToBinary(QStringLiteral("PNI:")).has_value());
}

TEST(ServiceIdsTest, PairPrefersTheTextAndFallsBackToBytes)
{
    EXPECT_EQ(Corvanti::ServiceIds::FromPair(QStringLiteral(" Abc "), kBytes), QStringLiteral(" Abc "));
    EXPECT_EQ(Corvanti::ServiceIds::FromPair(QStringLiteral("  "), kBytes), kText);
    EXPECT_EQ(Corvanti::ServiceIds::FromPair(QString(), QByteArray(1, 1) + kBytes), QStringLiteral("PNI:") + kText);
    EXPECT_TRUE(Corvanti::ServiceIds::FromPair(QString(), QByteArray(15, 'a')).isNull());
    const QByteArray zero(16, 0);
    EXPECT_EQ(Corvanti::ServiceIds::FromPair(QString(), zero), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_TRUE(Corvanti::ServiceIds::FromPair(QString(), zero, true).isNull());
}

TEST(ServiceIdsTest, PniPrefixIgnoresCaseButNotLeadingSpace)
{
    EXPECT_TRUE(Corvanti::ServiceIds::HasPniPrefix(u"pNi:x"));
    EXPECT_FALSE(Corvanti::ServiceIds::HasPniPrefix(u" PNI:x"));
    EXPECT_FALSE(Corvanti::ServiceIds::HasPniPrefix(u"PNI"));
    EXPECT_EQ(Corvanti::ServiceIds::WithoutPniPrefix(u"Pni:abc"), u"abc");
    EXPECT_EQ(Corvanti::ServiceIds::WithoutPniPrefix(u"abc"), u"abc");
}

} // namespace
