/*
 * Pins the wire format of the provisioning, device-name, WebSocket and sticker-manifest records.
 * Expected bytes are compared as hex, except in the device-name test, which joins raw strings.
 * Fields are mostly set in reverse, so a pass also proves that output is ordered by field number.
 * The parsing checks establish which states a reader can tell apart, such as an absent flag and
 * one sent as false.
 */
#include "WireHex.h"

#include "DeviceMessages.pb.h"
#include "DeviceName.pb.h"
#include "Stickers.pb.h"
#include "WebSocketResources.pb.h"

#include <gmock/gmock.h>

using namespace Quelvan::Schema::Testing;
using namespace rovoziservice;

TEST(ProvisioningWire, OrderPresenceAliasAndUnknownFields)
{
    ProvisionMessage message;
    message.set_pni("p");
    message.set_aci("a");
    message.set_number("n");
    EXPECT_EQ(hexOf(message), "1A 01 6E 42 01 61 52 01 70");

    ProvisionMessage versioned;
    versioned.set_provisioningversion(CURRENT);
    EXPECT_EQ(hexOf(versioned), "48 01");
    // Two enum names share the number 1. Lookup by name finds either, but lookup by number returns
    // the name declared first, so reordering the aliases in the schema would change the last
    // check.
    EXPECT_EQ(TABLET_SUPPORT, CURRENT);
    EXPECT_EQ(ProvisioningVersion_descriptor()->FindValueByName("CURRENT")->number(), 1);
    EXPECT_EQ(ProvisioningVersion_descriptor()->FindValueByNumber(1)->name(), "TABLET_SUPPORT");

    // The flag has three states for a reader: absent, false and true. An explicit false must reach
    // the wire as 38 00 for the first two to stay distinct.
    ProvisionMessage receipts;
    receipts.set_readreceipts(false);
    EXPECT_EQ(hexOf(receipts), "38 00");
    const auto readBack = parseHex<ProvisionMessage>("38 00");
    EXPECT_TRUE(readBack.has_readreceipts());
    EXPECT_FALSE(readBack.readreceipts());
    EXPECT_FALSE(parseHex<ProvisionMessage>("").has_readreceipts());

    // Field 99 (varint) and field 20 (bytes) are unknown to all three records.
    expectRoundTrips<ProvisionMessage>(
        {{"unknown after known", "98 06 07 42 01 61 A2 01 01 7A", "42 01 61 98 06 07 A2 01 01 7A"}});
    expectRoundTrips<ProvisionEnvelope>({{"unknown after known", "98 06 07 12 01 62", "12 01 62 98 06 07"}});
    expectRoundTrips<ProvisioningAddress>({{"unknown after known", "98 06 07 0A 01 61", "0A 01 61 98 06 07"}});
}

TEST(DeviceNameWire, FullRecordIsSixtyBytesForFiveLetters)
{
    // Each field adds a tag byte and a length byte: 33 + 2 for the public key with its leading 05,
    // 16 + 2 for the IV and 5 + 2 for the ciphertext make 60.
    DeviceName name;
    name.set_ciphertext(std::string(5, 'c'));
    name.set_syntheticiv(std::string(16, 'i'));
    name.set_ephemeralpublic("\x05" + std::string(32, 'k'));
    const std::string bytes = name.SerializeAsString();
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes, bytesFromHex("0A 21") + name.ephemeralpublic() + bytesFromHex("12 10") + name.syntheticiv() +
                         bytesFromHex("1A 05") + "ccccc");
    expectRoundTrips<DeviceName>({{"unknown kept", "20 01 1A 00", "1A 00 20 01"}});
}

TEST(WebSocketWire, FramingOrderPresenceAndOpenType)
{
    WebSocketResponseMessage response;
    response.add_headers("x");
    response.set_body("x");
    response.set_message("OK");
    response.set_status(200);
    response.set_id(1);
    // Status 200 exceeds 127 and so needs two bytes, C8 01.
    EXPECT_EQ(hexOf(response), "08 01 10 C8 01 1A 02 4F 4B 22 01 78 2A 01 78");

    WebSocketRequestMessage request;
    EXPECT_EQ(hexOf(request), "");
    request.set_id(0);
    request.set_verb("");
    EXPECT_EQ(hexOf(request), "0A 00 20 00");

    WebSocketMessage envelope;
    envelope.set_type(WebSocketMessage::REQUEST);
    envelope.mutable_request();
    EXPECT_EQ(hexOf(envelope), "08 01 12 00");

    // Type, request and response are independent fields, not a oneof. The parser accepts both
    // bodies at once, or a type without its body, so a reader has to check has_request() as well
    // as the type.
    expectRoundTrips<WebSocketMessage>({
        {"both request and response kept", "08 01 12 00 1A 00", "08 01 12 00 1A 00"},
        {"unlisted type 3 stays in its place", "08 03 12 00", "08 03 12 00"},
        {"type without request", "08 01", "08 01"},
    });
    EXPECT_EQ(parseHex<WebSocketMessage>("08 03 12 00").type(), 3);
    EXPECT_FALSE(parseHex<WebSocketMessage>("08 01").has_request());

    // Headers are a plain repeated string: order is kept and the second "a" is not dropped.
    const auto headers = parseHex<WebSocketRequestMessage>("2A 01 61 2A 01 62 2A 01 61");
    EXPECT_THAT(headers.headers(), testing::ElementsAre("a", "b", "a"));
}

TEST(StickerManifestWire, CoverPresenceAndEmptyEntries)
{
    StickerPackManifest manifest;
    manifest.add_stickers()->set_id(3);
    manifest.set_cover(1);
    manifest.set_title("T");
    EXPECT_EQ(hexOf(manifest), "0A 01 54 18 01 22 02 08 03");

    // Cover 0 can be a real sticker id, so only has_cover() shows that no cover was given.
    const auto zeroCover = parseHex<StickerPackManifest>("18 00");
    EXPECT_TRUE(zeroCover.has_cover());
    EXPECT_EQ(zeroCover.cover(), 0u);
    EXPECT_EQ(hexOf(zeroCover), "18 00");
    EXPECT_FALSE(parseHex<StickerPackManifest>("").has_cover());

    // The zero-length entry becomes a sticker that reads as id 0, and the repeated id 3 stays as
    // two entries.
    const auto entries = parseHex<StickerPackManifest>("22 00 22 02 08 03 22 02 08 03");
    ASSERT_EQ(entries.stickers_size(), 3);
    EXPECT_EQ(entries.stickers(0).id(), 0u);
    EXPECT_EQ(entries.stickers(1).id(), entries.stickers(2).id());
    EXPECT_EQ(hexOf(entries), "22 00 22 02 08 03 22 02 08 03");
}
