/*
 * Pins the byte form of the group call messages: a message is built through its setters and
 * compared with literal hex, or literal hex is parsed and the fields are read back. Scalars here
 * carry presence, so one set to zero or false is written and an unset one is not. Known fields
 * come out in number order, and fields the schema does not name follow them within the same
 * message. The tests share no state, and changing a field number or type in the schema breaks the
 * literals.
 */
#include "WireHex.h"

#include "TelvoroGroupCall.pb.h"
#include "client/schema/OpenEnum.h"

#include <gtest/gtest.h>

using namespace Quelvan::Schema::Testing;

TEST(GroupCallWire, DeviceToSfuGoldens)
{
    group_call::DeviceToSfu leave;
    // Touching the mutable accessor is enough to make the empty submessage present: tag 12 is
    // field 2 with a length (2 << 3 | 2), and the length is 0.
    leave.mutable_leave();
    EXPECT_EQ(hexOf(leave), "12 00");

    group_call::DeviceToSfu hand;
    hand.mutable_raise_hand()->set_raise(true);
    hand.mutable_raise_hand()->set_seqnum(1);
    EXPECT_EQ(hexOf(hand), "3A 04 08 01 10 01");

    group_call::DeviceToSfu video;
    auto *request = video.mutable_video_request();
    request->set_max_kbps(20000);
    request->set_active_speaker_height(240);
    auto *entry = request->add_requests();
    entry->set_height(240);
    entry->set_demux_id(32);
    // Repeated submessages are held by pointer, so entry stays valid after this second add and can
    // still be read below.
    auto *other = request->add_requests();
    // A height of 0 is still written, as 10 00, because it was set.
    other->set_height(0);
    other->set_demux_id(48);
    EXPECT_EQ(hexOf(*entry), "10 F0 01 1D 20 00 00 00");
    // The outer length 1A is 26 bytes: 10 for the first request, 9 for the second, 4 for max_kbps
    // and 3 for the speaker height. Demux ids are fixed32, four little-endian bytes after tag 1D.
    EXPECT_EQ(hexOf(video), "0A 1A 0A 08 10 F0 01 1D 20 00 00 00 0A 07 10 00 1D 30 00 00 00 18 A0 9C 01 20 F0 01");

    group_call::DeviceToSfu::VideoRequestMessage kbps;
    kbps.set_max_kbps(20000);
    // Varints carry seven bits a byte, lowest first: A0 9C 01 is 32 + 28 * 128 + 1 * 16384 =
    // 20000.
    EXPECT_EQ(hexOf(kbps), "18 A0 9C 01");
}

TEST(GroupCallWire, AdminActionOneof)
{
    group_call::DeviceToSfu action;
    EXPECT_EQ(action.admin_action_case(), group_call::DeviceToSfu::ADMIN_ACTION_NOT_SET);
    action.mutable_deny()->set_target_demux_id(32);
    EXPECT_EQ(hexOf(action), "22 05 0D 20 00 00 00");
    EXPECT_EQ(action.admin_action_case(), group_call::DeviceToSfu::kDeny);

    // Choosing approve drops deny together with its id, as the two share one oneof.
    action.mutable_approve()->set_target_demux_id(32);
    EXPECT_EQ(action.admin_action_case(), group_call::DeviceToSfu::kApprove);
    EXPECT_FALSE(action.has_deny());
    // Reading a member that is not chosen yields its default instance and does not switch the
    // oneof.
    EXPECT_FALSE(action.deny().has_target_demux_id());
    EXPECT_EQ(hexOf(action), "1A 05 0D 20 00 00 00");

    // On the wire the last member wins too; remove (5) then block (6).
    const auto parsed = parseHex<group_call::DeviceToSfu>("2A 05 0D 01 00 00 00 32 05 0D 02 00 00 00");
    EXPECT_EQ(parsed.admin_action_case(), group_call::DeviceToSfu::kBlock);
    EXPECT_EQ(parsed.block().target_demux_id(), 2u);

    action.clear_admin_action();
    EXPECT_EQ(hexOf(action), "");
}

TEST(GroupCallWire, OptionalScalarsKeepPresence)
{
    group_call::DeviceToDevice::Heartbeat sent;
    sent.set_audio_muted(true);
    sent.set_video_muted(false);
    sent.set_presenting(false);
    sent.set_sharing_screen(false);
    EXPECT_EQ(hexOf(sent), "08 01 10 00 18 00 20 00");

    // Field 3 arrives as an explicit false, so has_presenting is true while the fields left out
    // stay absent.
    const auto parsed = parseHex<group_call::DeviceToDevice::Heartbeat>("18 00");
    EXPECT_TRUE(parsed.has_presenting());
    EXPECT_FALSE(parsed.presenting());
    EXPECT_FALSE(parsed.has_audio_muted());

    const group_call::DeviceToDevice::Heartbeat absent;
    EXPECT_FALSE(absent.has_presenting());
    EXPECT_EQ(hexOf(absent), "");
    EXPECT_TRUE(equalAsRead(parsed, absent)); // absent reads like present-at-default
}

TEST(GroupCallWire, RepeatedScalarsReadPackedWriteUnpacked)
{
    // Tag 0A announces a length and packs two varints, 10 and 20 hex; the writer repeats tag 08
    // before each value instead.
    const auto packed = parseHex<group_call::SfuToDevice::CurrentDevices>("0A 02 10 20");
    ASSERT_EQ(packed.demux_ids_with_video_size(), 2);
    EXPECT_EQ(packed.demux_ids_with_video(0), 16u);
    EXPECT_EQ(packed.demux_ids_with_video(1), 32u);
    EXPECT_EQ(hexOf(packed), "08 10 08 20");

    // fixed32 lists, packed and unpacked mixed, append in order.
    const auto hands =
        parseHex<group_call::SfuToDevice::RaisedHands>("0D 07 00 00 00 0A 08 08 00 00 00 09 00 00 00 10 01 18 03");
    // One single value (tag 0D) and a run of eight bytes (tag 0A) make three ids: 7, then 8 and 9.
    // The assertion ends the test before index 2 could be out of range.
    ASSERT_EQ(hands.demux_ids_size(), 3);
    EXPECT_EQ(hands.demux_ids(2), 9u);
    EXPECT_EQ(hands.seqnums(0), 1u);
    EXPECT_EQ(hands.target_seqnum(), 3u);
    EXPECT_EQ(hexOf(hands), "0D 07 00 00 00 0D 08 00 00 00 0D 09 00 00 00 10 01 18 03");
}

TEST(GroupCallWire, SfuToDeviceParsesNestedPeek)
{
    // Lengths nest here: the peek info holds 3 + 10 + 7 + 6 = 26 bytes (1A), and its own tag and
    // length bring the enclosing message to 28 (1C). Changing the size of an inner field means
    // adjusting both.
    const char *hex = "22 05 15 07 00 00 00 "
                      "32 1C 0A 1A 0A 01 65 22 08 0D 10 00 00 00 12 01 75 2A 05 0D 20 00 00 00 32 04 18 01 20 05 "
                      "4A 00 "
                      "52 07 0D 07 00 00 00 18 02";
    const auto message = parseHex<group_call::SfuToDevice>(hex);
    EXPECT_EQ(message.speaker().demux_id(), 7u);
    ASSERT_TRUE(message.device_joined_or_left().has_peek_info());
    const auto &peek = message.device_joined_or_left().peek_info();
    EXPECT_EQ(peek.era_id(), "e");
    ASSERT_EQ(peek.devices_size(), 1);
    EXPECT_EQ(peek.devices(0).demux_id(), 16u);
    EXPECT_EQ(peek.devices(0).opaque_user_id(), "u");
    ASSERT_EQ(peek.pending_devices_size(), 1);
    EXPECT_FALSE(peek.pending_devices(0).has_opaque_user_id());
    ASSERT_TRUE(peek.has_call_link_state());
    EXPECT_TRUE(peek.call_link_state().revoked());
    EXPECT_FALSE(peek.call_link_state().has_restrictions());
    // An unset enum reads as its default, so only has_restrictions tells absence from an explicit
    // NONE.
    EXPECT_EQ(peek.call_link_state().restrictions(), group_call::SfuToDevice::PeekInfo::NONE);
    EXPECT_EQ(peek.call_link_state().expiration_unix_timestamp(), 5u);
    EXPECT_TRUE(message.has_removed());
    EXPECT_FALSE(message.has_current_devices());
    EXPECT_EQ(message.raised_hands().target_seqnum(), 2u);
    EXPECT_EQ(hexOf(message), hexFromBytes(bytesFromHex(hex)));

    group_call::SfuToDevice removed;
    removed.mutable_removed();
    EXPECT_EQ(hexOf(removed), "4A 00");
}

TEST(GroupCallWire, UnknownNumbersAndOpenEnumSurvive)
{
    struct Case {
        const char *name;
        const char *in;
        const char *out;
    };
    // Each message type parses its case and writes it back; unknown fields come last.
    const Case callLink[] = {
        {"restrictions 7 kept with presence", "0A 01 78 10 07 18 01", "0A 01 78 10 07 18 01"},
        {"negative restrictions kept", "10 FF FF FF FF FF FF FF FF FF 01", "10 FF FF FF FF FF FF FF FF FF 01"},
    };
    for (const auto &c : callLink) {
        SCOPED_TRACE(c.name);
        const auto state = parseHex<group_call::SfuToDevice::PeekInfo::CallLinkState>(c.in);
        // A closed enum would move an unlisted 7 to the unknown fields and leave this false; here
        // the number stays in the field itself.
        EXPECT_TRUE(state.has_restrictions());
        EXPECT_EQ(hexOf(state), c.out);
    }
    EXPECT_EQ(parseHex<group_call::SfuToDevice::PeekInfo::CallLinkState>(callLink[0].in).restrictions(), 7);
    // Negative enum numbers are sign-extended to 64 bits, which takes ten varint bytes.
    EXPECT_EQ(parseHex<group_call::SfuToDevice::PeekInfo::CallLinkState>(callLink[1].in).restrictions(), -1);
    using Restrictions = group_call::SfuToDevice::PeekInfo::CallLinkRestrictions;
    // knownEnum is the step that filters unlisted numbers: 7 gives no value, while 1 gives the
    // listed constant.
    EXPECT_EQ(Quelvan::Schema::knownEnum<Restrictions>(7), std::nullopt);
    EXPECT_EQ(Quelvan::Schema::knownEnum<Restrictions>(1), group_call::SfuToDevice::PeekInfo::ADMIN_APPROVAL);
    EXPECT_EQ(
        group_call::SfuToDevice::PeekInfo::CallLinkRestrictions_Name(group_call::SfuToDevice::PeekInfo::ADMIN_APPROVAL),
        "ADMIN_APPROVAL");

    // Number 2 has no named field in this message, so it is kept as unknown whether it arrives as
    // a varint (tag 10) or with a length (tag 12).
    const Case videoRequests[] = {
        {"reserved 2 after the named fields", "18 A0 9C 01 10 05", "18 A0 9C 01 10 05"},
        {"reserved 2 before the named fields moves last", "10 05 18 A0 9C 01", "18 A0 9C 01 10 05"},
        {"length-delimited reserved 2", "12 01 61 20 00", "20 00 12 01 61"},
    };
    for (const auto &c : videoRequests) {
        SCOPED_TRACE(c.name);
        const auto request = parseHex<group_call::DeviceToSfu::VideoRequestMessage>(c.in);
        EXPECT_EQ(hexOf(request), c.out);
    }
    EXPECT_EQ(parseHex<group_call::DeviceToSfu::VideoRequestMessage>(videoRequests[1].in).max_kbps(), 20000u);

    // A free number of a nested message inside a known one.
    const auto nested = parseHex<group_call::DeviceToDevice>("12 04 08 2C 28 01 40 01");
    // The media key takes 4 bytes: counter 44 (08 2C) and the unknown field 5 (28 01). The unknown
    // field 8 (40 01) belongs to the outer message, so each stays at its own level.
    EXPECT_EQ(nested.media_key().ratchet_counter(), 44u);
    EXPECT_EQ(hexOf(nested), "12 04 08 2C 28 01 40 01");
}

TEST(GroupCallWire, DeviceToDeviceRoundTripAndBadInput)
{
    group_call::DeviceToDevice keyMessage;
    keyMessage.set_group_id(bytesFromHex("01 02"));
    auto *key = keyMessage.mutable_media_key();
    key->set_ratchet_counter(0);
    key->set_secret(bytesFromHex("AA BB"));
    key->set_demux_id(5);
    const char *keyHex = "0A 02 01 02 12 0B 08 00 12 02 AA BB 1D 05 00 00 00";
    EXPECT_EQ(hexOf(keyMessage), keyHex);

    group_call::DeviceToDevice mixed;
    mixed.mutable_leaving();
    mixed.mutable_reaction()->set_value("\xF0\x9F\x91\x8D");
    mixed.mutable_remote_mute_request()->set_target_demux_id(9);
    const char *mixedHex = "22 00 2A 06 0A 04 F0 9F 91 8D 32 05 0D 09 00 00 00";
    EXPECT_EQ(hexOf(mixed), mixedHex);

    // The pairs hold pointers to the two messages, which avoids copies and requires both to
    // outlive the loop.
    for (const auto &[message, hex] : {std::pair{&keyMessage, keyHex}, std::pair{&mixed, mixedHex}}) {
        const auto parsed = parseHex<group_call::DeviceToDevice>(hex);
        EXPECT_TRUE(sameMessage(parsed, *message));
    }
    EXPECT_FALSE(parseHex<group_call::DeviceToDevice>(mixedHex).leaving().has_demux_id());

    // Text that is not UTF-8 does not fail the record.
    const auto odd = parseHex<group_call::DeviceToDevice>("2A 04 0A 02 C3 28");
    // C3 opens a two-byte sequence that 28 cannot continue; the bytes come back untouched.
    EXPECT_EQ(odd.reaction().value(), "\xC3\x28");

    // One object can serve all three inputs, since ParseFromString clears it before reading.
    group_call::SfuToDevice bad;
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("22 03 15 07 00"))); // fixed32 cut short
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("0A 05 08")));       // length beyond the end
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("27")));             // impossible wire type 7
}
