/*
 * Checks a Base64 codec that is lenient on input and strict on output. Decoding accepts both
 * alphabets, missing padding and embedded white space, then fails in one of three ways: empty
 * value, impossible length, or a rejection by the decoder itself. Each failure is a
 * FormatException whose message names the field if the caller gave one, and a decoder rejection
 * also carries its cause as a nested exception. Encoding uses the standard alphabet, with padding
 * as an option.
 */
#include "client/core/text/RovoziBase64.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <exception>

using namespace Quelvan::Core::Util;

namespace {

// Turns the outcome into a string, so a decode that unexpectedly succeeds shows up as "<no error>"
// in the failed comparison. Other exception types are not caught and fail the test.
QString decodeError(const QString &value, const QString &field = QString())
{
    try {
        RovoziBase64::Decode(value, field);
    } catch (const Corvanti::FormatException &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST(RovoziBase64Test, DecodesLenientForms)
{
    // The first three bytes encode to "+/8+", which uses both characters that differ between the
    // two alphabets; the zero byte adds "AA==" and so brings in padding.
    const QByteArray bytes = QByteArray::fromHex("fbff3e00");
    struct Case {
        QString input;
        QByteArray expected;
    } cases[] = {
        {QStringLiteral("+/8+AA=="), bytes},         {QStringLiteral("-_8-AA=="), bytes}, // URL-safe alphabet
        {QStringLiteral("-_8-AA"), bytes},                                                // padding restored
        {QStringLiteral("  +/8+\r\nA A\t "), bytes},                                      // white space inside
        {QStringLiteral("AA"), QByteArray(1, 0)},                                         // two characters, one byte
        {QStringLiteral("AAA"), QByteArray(2, 0)},   {QStringLiteral("AAAA"), QByteArray(3, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(RovoziBase64::Decode(c.input), c.expected);
    }
}

TEST(RovoziBase64Test, FailuresNameTheField)
{
    EXPECT_EQ(decodeError(QStringLiteral("   ")), QStringLiteral("Empty Base64 value"));
    EXPECT_EQ(decodeError(QString(), QStringLiteral("x")), QStringLiteral("Empty Base64 value for x"));
    // Five characters leave one over after a group of four. It carries only six bits, less than a
    // byte, so no padding could complete it.
    EXPECT_EQ(decodeError(QStringLiteral("AAAAA")), QStringLiteral("Invalid Base64 length"));
    EXPECT_EQ(decodeError(QStringLiteral("AAAAA"), QStringLiteral("key")),
              QStringLiteral("Invalid Base64 length for key"));
    // The length check counts after white space is removed.
    EXPECT_EQ(decodeError(QStringLiteral("AA AA A")), QStringLiteral("Invalid Base64 length"));
}

TEST(RovoziBase64Test, DecoderRejectionsWrapTheCause)
{
    // Each input is four characters long and so passes the length check and reaches the decoder.
    // The no-break space is not removed as white space; if it were, "AAA" would decode.
    const QString invalidInputs[] = {QStringLiteral("AA*A"), QStringLiteral("A=AA"), QStringLiteral("A==="),
                                     QStringLiteral("AA=A"), QStringLiteral("AA\u00A0A")};
    for (const QString &input : invalidInputs) {
        SCOPED_TRACE(input.toStdString());
        try {
            RovoziBase64::Decode(input, QStringLiteral("profileKey"));
            ADD_FAILURE() << "decoded";
        } catch (const Corvanti::FormatException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Invalid Base64 for profileKey: ")));
            try {
                // Does nothing if the caught exception has no nested one, so reaching the next
                // line means the cause was lost. Catching by reference keeps the dynamic type this
                // lookup needs.
                std::rethrow_if_nested(e);
                ADD_FAILURE() << "no inner error";
            } catch (const Corvanti::FormatException &inner) {
                EXPECT_EQ(e.message(), QStringLiteral("Invalid Base64 for profileKey: ") + inner.message());
            }
        }
        try {
            RovoziBase64::Decode(input);
            ADD_FAILURE() << "decoded";
        } catch (const Corvanti::FormatException &e) {
            EXPECT_FALSE(e.message().contains(QStringLiteral(" for ")));
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(RovoziBase64Test, EncodesTheStandardAlphabet)
{
    EXPECT_EQ(RovoziBase64::Encode(QByteArray(1, 0), true), QStringLiteral("AA=="));
    EXPECT_EQ(RovoziBase64::Encode(QByteArray(1, 0), false), QStringLiteral("AA"));
    EXPECT_EQ(RovoziBase64::Encode(QByteArray::fromHex("fbff3e"), false), QStringLiteral("+/8+"));
    // Empty data encodes to an empty string, which Decode rejects, so this one value does not
    // survive a round trip.
    EXPECT_EQ(RovoziBase64::Encode(QByteArray(), true), QString());
}

} // namespace
