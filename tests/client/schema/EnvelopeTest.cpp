/*
 * Checks how an Envelope is parsed and written back, and how envelopeSender derives a sender from
 * its text and binary id fields. The wire tests cover field order, defaults, unlisted types,
 * unknown fields and malformed input; the last one runs the sender rules as a table. Parsing is
 * tolerant of odd values but not of broken framing, so the caller must interpret types and text
 * itself.
 */
#include "WireHex.h"

#include "client/schema/EnvelopeSender.h"
#include "client/schema/OpenEnum.h"

using namespace Quelvan::Schema;
using namespace Quelvan::Schema::Testing;
using rovoziservice::Envelope;

TEST(EnvelopeWire, RoundTripsKeepOrderUnknownFieldsAndUnlistedTypes)
{
    // Unlisted types remain in field 1, while field 1 with a length-delimited tag (0A) does not
    // match the schema and moves to the unknown fields at the end. A negative type is
    // sign-extended to 64 bits, which is why -1 takes ten bytes.
    expectRoundTrips<Envelope>({
        {"fields 11, 1, 5 come back as 1, 5, 11", "5A 01 61 08 01 28 05", "08 01 28 05 5A 01 61"},
        {"urgent false is written back", "70 00", "70 00"},
        {"reserved type 7 stays in place", "08 07 28 05", "08 07 28 05"},
        {"negative type is a ten-byte varint", "08 FF FF FF FF FF FF FF FF FF 01", "08 FF FF FF FF FF FF FF FF FF 01"},
        {"unknown field 30 is written after field 22", "F0 01 01 08 01 B2 01 01 AA", "08 01 B2 01 01 AA F0 01 01"},
        {"reserved field 18 is kept like an unknown one", "90 01 05 08 01", "08 01 90 01 05"},
        {"field 1 under the wrong wire type is kept as unknown", "0A 01 78 28 05", "28 05 0A 01 78"},
        {"a later clientTimestamp wins", "28 01 28 02", "28 02"},
    });
}

TEST(EnvelopeWire, ReadsDefaultsPresenceAndOpenTypes)
{
    const auto empty = parseHex<Envelope>("");
    // Urgent defaults to true, so a sender has to write false explicitly; leaving it out would
    // read as urgent.
    EXPECT_TRUE(empty.urgent());
    EXPECT_FALSE(empty.has_urgent());
    EXPECT_EQ(hexOf(empty), "");

    EXPECT_FALSE(parseHex<Envelope>("70 00").urgent());

    const auto reserved = parseHex<Envelope>("08 07 28 05");
    EXPECT_EQ(reserved.type(), 7);
    EXPECT_EQ(reserved.clienttimestamp(), 5u);
    // The getter hands out the raw 7, and knownEnum is what separates listed values from others: 7
    // gives no value, 6 gives UNIDENTIFIED_SENDER.
    EXPECT_EQ(knownEnum<Envelope::Type>(reserved.type()), std::nullopt);
    EXPECT_EQ(knownEnum<Envelope::Type>(6), Envelope::UNIDENTIFIED_SENDER);

    const auto wrongWireType = parseHex<Envelope>("0A 01 78");
    EXPECT_FALSE(wrongWireType.has_type());
    EXPECT_EQ(wrongWireType.type(), 0);
    EXPECT_EQ(wrongWireType.GetReflection()->GetUnknownFields(wrongWireType).field_count(), 1);
}

TEST(EnvelopeWire, MalformedInputFailsWholeButBadTextDoesNot)
{
    Envelope envelope;
    // The timestamp 28 05 is complete, but field 8 announces five bytes and has two. The whole
    // parse reports failure, so fields read before the break must not be used.
    EXPECT_FALSE(envelope.ParseFromString(bytesFromHex("28 05 42 05 01 02"))) << "content cut short";
    EXPECT_FALSE(envelope.ParseFromString(bytesFromHex("28 FF"))) << "unfinished varint";

    // FF is not valid UTF-8, yet the field is accepted and written back unchanged. The replacement
    // character appears only in the QString conversion.
    const auto badText = parseHex<Envelope>("5A 02 61 FF");
    EXPECT_EQ(QString::fromUtf8(badText.sourceserviceid()), QStringLiteral("a\uFFFD"));
    EXPECT_EQ(hexOf(badText), "5A 02 61 FF");
}

TEST(EnvelopeSender, TakesTextThenBinaryAndRejectsOddLengths)
{
    const std::string uuid = bytesFromHex("0123456789ABCDEF0123456789ABCDEF");
    const QString uuidText = QStringLiteral("01234567-89ab-cdef-0123-456789abcdef");
    struct Case {
        const char *what;
        std::optional<std::string> text;
        std::string binary;
        std::optional<QString> sender;
    } cases[] = {
        {"text wins, trimmed", std::string(" abc "), uuid, QStringLiteral("abc")},
        {"blank text falls back to 16 bytes", std::string("   "), uuid, uuidText},
        {"17 bytes of kind 1 are a PNI", std::nullopt, std::string(1, '\x01') + uuid,
         QStringLiteral("PNI:") + uuidText},
        {"17 bytes of kind 0 are an ACI", std::nullopt, std::string(1, '\x00') + uuid, uuidText},
        {"15 bytes give no sender", std::nullopt, uuid.substr(1), std::nullopt},
        {"18 bytes give no sender", std::nullopt, uuid + "ab", std::nullopt},
        {"nothing gives no sender", std::nullopt, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Envelope envelope;
        if (c.text)
            envelope.set_sourceserviceid(*c.text);
        // An empty binary leaves the field unset, so the last row tests an envelope with neither
        // id.
        if (!c.binary.empty())
            envelope.set_sourceserviceidbinary(c.binary);
        EXPECT_EQ(envelopeSender(envelope), c.sender);
    }
}
