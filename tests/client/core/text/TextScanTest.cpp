#include "client/core/text/TextScan.h"

#include <gtest/gtest.h>

namespace TextScan = Quelvan::Core::Util::TextScan;

namespace {

TEST(TextScanTest, LettersOfEveryKindAndDecimalDigitsOnly)
{
    struct Case {
        char32_t codePoint;
        bool expected;
    } cases[] = {
        {U'a', true},           {U'Z', true},  {U'7', true},  {U'\u4E2D', true}, // CJK ideograph (other letter)
        {U'\u01C5', true},                                                       // title-case letter
        {U'\u02B0', true},                                                       // modifier letter
        {U'\u0663', true},                                                       // Arabic-Indic digit
        {U'\U0001D7D8', true}, // mathematical double-struck zero, outside the BMP
        {U'_', false},          {U'-', false}, {U' ', false}, {U'\u216B', false}, // Roman numeral (letter number)
        {U'\u00B2', false},                                                       // superscript two (other number)
        {U'\u0301', false},                                                       // combining acute accent
        {U'\U0001F600', false},                                                   // emoji
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextScan::IsLetterOrDecimalDigit(c.codePoint), c.expected) << std::hex << uint(c.codePoint);
}

} // namespace
