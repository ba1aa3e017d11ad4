/*
 * Pins the exact wire bytes of the call-setup protobuf messages: offer, answer, ICE candidate,
 * video codec and group-call wrapper. A test builds a message and compares its serialised form as
 * spaced upper-case hex, or parses hex and checks what the accessors report. Offer and answer get
 * the same content from FillV4, so its constants and the expected string in the first test have to
 * change together. The other tests cover presence, defaults, length prefixes and unknown fields.
 */
#include "WireHex.h"

#include "TelvoroCallSetup.pb.h"

#include <gtest/gtest.h>

using namespace Quelvan::Schema::Testing;

namespace {

const std::string kKeyHex =
    "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";
const std::string kUfrag = "aZ09";
const std::string kPwd = "abcdefghijKLMNOPQRST12";

// What the engine puts into an offer or an answer.
void FillV4(callsetup::ConnectionParametersV4 *v4)
{
    v4->set_public_key(bytesFromHex(kKeyHex));
    v4->set_ice_ufrag(kUfrag);
    v4->set_ice_pwd(kPwd);
    v4->set_max_bitrate_bps(2000000);
    v4->add_receive_video_codecs()->set_type(callsetup::H264_CONSTRAINED_BASELINE);
}

} // namespace

TEST(CallSetupWire, OfferAndAnswerShareTheirBytes)
{
    callsetup::Offer offer;
    FillV4(offer.mutable_v4());
    callsetup::Answer answer;
    FillV4(answer.mutable_v4());

    // The v4 payload is 34 + 6 + 24 + 4 + 4 = 72 bytes, hence the length 48 in hex; tag and length
    // make 74. The password length 16 is hex for 22 characters, and 2000000 becomes the varint 80
    // 89 7A. In 08 28 the 28 is codec number 40, while the next 28 is the tag of field 5.
    const std::string expected = "22 48 0A 20 " + kKeyHex + " 12 04 " + hexFromBytes(kUfrag) + " 1A 16 " +
                                 hexFromBytes(kPwd) + " 22 02 08 28 28 80 89 7A";
    EXPECT_EQ(hexOf(offer), expected);
    EXPECT_EQ(hexOf(answer), expected);
    EXPECT_EQ(offer.ByteSizeLong(), 74u);

    // Each decodes as the other.
    const auto asAnswer = parseHex<callsetup::Answer>(hexOf(offer));
    const auto asOffer = parseHex<callsetup::Offer>(hexOf(answer));
    EXPECT_TRUE(sameMessage(asAnswer.v4(), offer.v4()));
    EXPECT_TRUE(sameMessage(asOffer.v4(), answer.v4()));
    EXPECT_EQ(asOffer.v4().ice_pwd(), kPwd);
    ASSERT_EQ(asOffer.v4().receive_video_codecs_size(), 1);
    EXPECT_EQ(asOffer.v4().receive_video_codecs(0).type(), callsetup::H264_CONSTRAINED_BASELINE);
}

TEST(CallSetupWire, EmptyValuesArePresentAndAbsentOnesReadDefaults)
{
    callsetup::Offer offer;
    auto *v4 = offer.mutable_v4();
    // Setting an empty string still marks the field present, so it is written as a tag and a zero
    // length; three such pairs give the 06.
    v4->set_public_key("");
    v4->set_ice_ufrag("");
    v4->set_ice_pwd("");
    EXPECT_EQ(hexOf(offer), "22 06 0A 00 12 00 1A 00");

    // A zero-length v4 counts as received, while empty input has no v4. The getters return empty
    // or zero for unset fields, so only the has_ calls tell the two apart.
    const auto bare = parseHex<callsetup::Offer>("22 00");
    ASSERT_TRUE(bare.has_v4());
    EXPECT_FALSE(bare.v4().has_public_key());
    EXPECT_EQ(bare.v4().public_key(), "");
    EXPECT_EQ(bare.v4().ice_ufrag(), "");
    EXPECT_EQ(bare.v4().max_bitrate_bps(), 0u);
    EXPECT_FALSE(parseHex<callsetup::Answer>("").has_v4());
}

TEST(CallSetupWire, IceCandidateFramesOneLine)
{
    // 0x12, n + 2, 0x0A, n, line; the one-byte lengths hold up to n = 125.
    for (int n : {0, 1, 64, 125}) {
        SCOPED_TRACE(n);
        const std::string line(n, 'c');
        callsetup::IceCandidate candidate;
        candidate.mutable_added_v3()->set_sdp(line);
        // The brace list is taken character by character, so the zero length byte for n = 0 stays
        // in the string.
        std::string expected =
            hexFromBytes(std::string{'\x12', static_cast<char>(n + 2), '\x0A', static_cast<char>(n)});
        // For n = 0 nothing follows the header, and a trailing space would break the comparison.
        if (n)
            expected += " " + hexFromBytes(line);
        EXPECT_EQ(hexOf(candidate), expected);
        EXPECT_EQ(parseHex<callsetup::IceCandidate>(expected).added_v3().sdp(), line);
    }

    // At 126 characters the inner message is 128 bytes, so the outer length grows to 80 01 while
    // the inner 7E still fits in one byte. Fourteen characters of hex cover those five bytes.
    callsetup::IceCandidate longer;
    longer.mutable_added_v3()->set_sdp(std::string(126, 'c'));
    EXPECT_EQ(hexOf(longer).substr(0, 14), "12 80 01 0A 7E");

    const auto removedOnly = parseHex<callsetup::IceCandidate>("1A 08 0A 04 7F 00 00 01 10 35");
    EXPECT_FALSE(removedOnly.has_added_v3());
    EXPECT_EQ(removedOnly.removed().ip(), bytesFromHex("7F 00 00 01"));
    EXPECT_EQ(removedOnly.removed().port(), 53u);
}

TEST(CallSetupWire, VideoCodecTypeReadsVp8WhenAbsentAndStaysOpen)
{
    const callsetup::VideoCodec empty;
    EXPECT_FALSE(empty.has_type());
    EXPECT_EQ(empty.type(), callsetup::VP8);
    EXPECT_EQ(empty.type(), 8);
    EXPECT_EQ(hexOf(empty), "");

    struct Case {
        const char *hex;
        int type;
    };
    // The enum is open: 7 is not listed, yet it is stored in the field and written back. A closed
    // enum would move it to the unknown fields and has_type() would be false.
    for (const auto &c : {Case{"08 2E", callsetup::H264_CONSTRAINED_HIGH}, Case{"08 07", 7}, Case{"08 08", 8}}) {
        SCOPED_TRACE(c.hex);
        const auto codec = parseHex<callsetup::VideoCodec>(c.hex);
        EXPECT_TRUE(codec.has_type());
        EXPECT_EQ(codec.type(), c.type);
        EXPECT_EQ(hexOf(codec), c.hex);
    }
    EXPECT_FALSE(callsetup::VideoCodecType_IsValid(7));
    EXPECT_EQ(callsetup::VideoCodecType_Name(callsetup::VP9), "VP9");
}

TEST(CallSetupWire, CallMessageWrapsAGroupCallMessage)
{
    callsetup::CallMessage wrapper;
    auto *inner = wrapper.mutable_group_call_message();
    inner->set_group_id(bytesFromHex("01 02"));
    inner->mutable_leaving()->set_demux_id(5);
    const char *hex = "0A 08 0A 02 01 02 22 02 08 05";
    EXPECT_EQ(hexOf(wrapper), hex);

    const auto parsed = parseHex<callsetup::CallMessage>(hex);
    ASSERT_TRUE(parsed.has_group_call_message());
    EXPECT_EQ(parsed.group_call_message().leaving().demux_id(), 5u);
    EXPECT_FALSE(parseHex<callsetup::CallMessage>("").has_group_call_message());
}

TEST(CallSetupWire, UnknownFieldsSurviveInPayloads)
{
    struct Case {
        const char *name;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"offer number 1 before v4", "08 01 22 02 28 05", "22 02 28 05 08 01"},
        {"v4 with a future field", "22 05 28 05 40 AA 01", "22 05 28 05 40 AA 01"},
        {"candidate number 1", "0A 01 78 12 02 0A 00", "12 02 0A 00 0A 01 78"},
    };
    // The case name also selects the message type: a name starting with "candidate" is parsed as
    // an IceCandidate, any other as an Offer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<google::protobuf::Message> message;
        if (std::string_view(c.name).starts_with("candidate"))
            message = std::make_unique<callsetup::IceCandidate>();
        else
            message = std::make_unique<callsetup::Offer>();
        ASSERT_TRUE(message->ParseFromString(bytesFromHex(c.in)));
        EXPECT_EQ(hexOf(*message), c.out);
    }

    // The length announces 72 bytes but only two follow, so the parse must fail.
    callsetup::Offer bad;
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("22 48 0A 20")));
}
