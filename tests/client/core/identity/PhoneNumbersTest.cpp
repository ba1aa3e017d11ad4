#include "client/core/identity/PhoneNumbers.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

std::string str(const std::optional<QString> &v)
{
    return v ? ("\"" + v->toStdString() + "\"") : std::string("none");
}

struct TextCase {
    QString input;
    std::optional<QString> expected;
};

// Arabic-Indic digits 1..7.
const QString kArabic = QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666\u0667");

TEST(PhoneLookupTextTest, Normalize)
{
    const TextCase cases[] = {
        {QStringLiteral(" 0123456 "), QStringLiteral("+123456")},
        {QStringLiteral("00123456"), QStringLiteral("+123456")},
        {QStringLiteral("+86 (138) 0000-0000"), QStringLiteral("+8613800000000")},
        {kArabic, QStringLiteral("+") + kArabic}, // kept in their script
        {QStringLiteral("12345"), std::nullopt},  // five digits
        {QStringLiteral("+123456789012345"), QStringLiteral("+123456789012345")},
        {QStringLiteral("+1234567890123456"), std::nullopt}, // sixteen
        {QStringLiteral("+123+4567"), std::nullopt},
        {QStringLiteral("x#P/+1234567?y=2"), QStringLiteral("+1234567")},
        {QStringLiteral("#p/ 1234567"), std::nullopt}, // the payload ends at the space
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(str(PhoneLookupText::Normalize(c.input)), str(c.expected));
    }
}

TEST(PhoneLookupTextTest, ShareLinks)
{
    EXPECT_EQ(PhoneLookupText::SharePrefix(), QStringLiteral("https://rvzi.me/#p/"));
    EXPECT_EQ(str(PhoneLookupText::TryShareUrl(QStringLiteral("+86 138 0000 0000"))),
              "\"https://rvzi.me/#p/+8613800000000\"");
    EXPECT_EQ(str(PhoneLookupText::TryShareUrl(QStringLiteral("123"))), "none");
    EXPECT_EQ(str(PhoneLookupText::TryExtractShareUrl(QStringLiteral(" (https://any.host/#p/+1234567?a=b) "))),
              "\"+1234567\"");
    EXPECT_EQ(str(PhoneLookupText::TryExtractShareUrl(QStringLiteral("https://rvzi.me/#eu/abc"))), "none");
}

TEST(PhoneLookupTextTest, Extract)
{
    const QString longShare = QStringLiteral("https://rvzi.me/#p/+8613800000000?") + QString(40, u'x');
    const TextCase cases[] = {
        {QStringLiteral("tel://+1 (555) 010-0000"), QStringLiteral("+15550100000")},
        {QStringLiteral("TEL:0123456"), QStringLiteral("+123456")},
        {QStringLiteral("\u300C138.0000.0000\u300D"), QStringLiteral("+13800000000")},
        {QStringLiteral("1234\u00A05678"), QStringLiteral("+12345678")},
        {QStringLiteral("tel:12a34567"), std::nullopt},
        {QStringLiteral("call 1234567"), std::nullopt},
        {QString(32, u'1'), std::nullopt},             // 32 digits: too many for a number
        {QString(33, u'1'), std::nullopt},             // longer than 32 characters
        {longShare, QStringLiteral("+8613800000000")}, // a share link of any length
        {QStringLiteral("https://rvzi.group/#123456789"), std::nullopt},
        {QStringLiteral("tel:"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(str(PhoneLookupText::TryExtract(c.input)), str(c.expected));
    }
    EXPECT_TRUE(PhoneLookupText::IsSeparator(u'/'));
    EXPECT_TRUE(PhoneLookupText::IsSeparator(u'\u00A0'));
    EXPECT_FALSE(PhoneLookupText::IsSeparator(u'+'));
    EXPECT_FALSE(PhoneLookupText::IsSeparator(u'_'));
}

TEST(CountryDialCodesTest, TableDefaultAndLookup)
{
    const auto &all = CountryDialCodes::All();
    ASSERT_EQ(all.size(), 54);
    EXPECT_EQ(all.first(),
              (CountryDialOption{QStringLiteral("United States"), QStringLiteral("+1"), QStringLiteral("US")}));
    EXPECT_EQ(all.last(), (CountryDialOption{QStringLiteral("Macao"), QStringLiteral("+853"), QStringLiteral("MO")}));
    EXPECT_EQ(all[33].Name, QStringLiteral("United Arab Emirates"));
    EXPECT_EQ(all[49].Display(), QStringLiteral("Czechia (+420)"));

    EXPECT_EQ(CountryDialCodes::Default().Display(), QStringLiteral("China (+86)"));
    EXPECT_EQ(CountryDialCodes::Default().Iso, QStringLiteral("CN"));

    EXPECT_EQ(CountryDialCodes::FindByDialCode(QStringLiteral("7"))->Name, QStringLiteral("Russia"));
    EXPECT_EQ(CountryDialCodes::FindByDialCode(QStringLiteral(" +1 "))->Iso, QStringLiteral("US"));
    EXPECT_EQ(CountryDialCodes::FindByDialCode(QStringLiteral("852")),
              CountryDialCodes::FindByDialCode(QStringLiteral("+852")));
    EXPECT_FALSE(CountryDialCodes::FindByDialCode(QStringLiteral("+999")).has_value());
    EXPECT_FALSE(CountryDialCodes::FindByDialCode(QStringLiteral(" ")).has_value());

    QStringList isos;
    for (const auto &o : all)
        isos.append(o.Iso);
    isos.removeDuplicates();
    EXPECT_EQ(isos.size(), 54);
}

} // namespace
