#include "client/core/identity/IdentityAddresses.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

const QString kLower = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
const QString kUpper = kLower.toUpper();

TEST(IdentityAddressesTest, KeysInTryOrder)
{
    struct Case {
        QString address;
        QStringList keys;
    } cases[] = {
        {kUpper + QStringLiteral(".2"), {kUpper + QStringLiteral(".2"), kLower, kLower + QStringLiteral(".1")}},
        {QStringLiteral("  ") + kLower + QStringLiteral(".7 "),
         {kLower + QStringLiteral(".7"), kLower, kLower + QStringLiteral(".1")}},
        // The trimmed text and the canonical form coincide.
        {kLower, {kLower, kLower + QStringLiteral(".1")}},
        {kUpper, {kUpper, kLower + QStringLiteral(".1")}},
        // The ".1" form is already the address, ignoring case.
        {kUpper + QStringLiteral(".1"), {kUpper + QStringLiteral(".1"), kLower}},
        {kLower + QStringLiteral(".+3"), {kLower + QStringLiteral(".+3"), kLower, kLower + QStringLiteral(".1")}},
        {QStringLiteral("{") + kLower + QStringLiteral("}.2"),
         {QStringLiteral("{") + kLower + QStringLiteral("}.2"), kLower, kLower + QStringLiteral(".1")}},
        // Device 0, a negative or a non-number: only the address (the whole text is no UUID).
        {kLower + QStringLiteral(".0"), {kLower + QStringLiteral(".0")}},
        {kLower + QStringLiteral(".-2"), {kLower + QStringLiteral(".-2")}},
        {kLower + QStringLiteral(".x"), {kLower + QStringLiteral(".x")}},
        {kLower + QStringLiteral(".99999999999"), {kLower + QStringLiteral(".99999999999")}},
        {kLower + QStringLiteral("."), {kLower + QStringLiteral(".")}},
        {QStringLiteral("PNI:") + kUpper + QStringLiteral(".1"),
         {QStringLiteral("PNI:") + kUpper + QStringLiteral(".1")}},
        {QStringLiteral("+15550100.1"), {QStringLiteral("+15550100.1")}},
        {QStringLiteral("   "), {}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(IdentityAddresses::KeysFor(c.address), c.keys);
    }
}

} // namespace
