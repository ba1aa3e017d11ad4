/*
 * Fixes the exact protobuf bytes of the backup records. A table pairs message builders with
 * expected hex, and one parameterised test takes every row through both directions: build and
 * serialise, then parse the hex and serialise again. The separate tests start from hand-written
 * hex and cover what a round trip alone does not show, such as field presence, replaced oneof
 * members, unknown fields and damaged input. One of them takes its input from the table by
 * position. In the hex, a tag is the field number times 8 plus the wire type, so 2A is field 5
 * with a length in front of its content.
 */
#include "WireHex.h"

#include "Backup.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Quelvan::Schema::Testing;
namespace backup = rovozi::backup;

namespace {

// The builder returns the protobuf base class, so rows of different message types fit in one
// table. The hex has to be in the format that hexOf() produces, because the two are compared as
// text.
struct GoldenCase {
    const char *name;
    std::function<std::unique_ptr<google::protobuf::Message>()> build;
    const char *hex;
};

backup::Recipient SelfRecipient()
{
    backup::Recipient recipient;
    recipient.set_id(1);
    // Calling the mutable accessor is enough to select this oneof member. It has no content, yet
    // it is written as 2A 00, which tells it from a recipient with no destination.
    recipient.mutable_self();
    return recipient;
}

// Moves a message to the heap behind the base class pointer; its concrete type remains available
// through New().
template <typename T>
std::unique_ptr<google::protobuf::Message> Boxed(T message)
{
    return std::make_unique<T>(std::move(message));
}

const GoldenCase kGoldens[] = {
    {"self recipient", [] { return Boxed(SelfRecipient()); }, "08 01 2A 00"},
    {"frame holding the self recipient",
     [] {
         backup::Frame frame;
         *frame.mutable_recipient() = SelfRecipient();
         return Boxed(frame);
     },
     "12 04 08 01 2A 00"},
    {"contact nickname and note take two-byte tags",
     [] {
         // Field numbers from 16 on no longer fit a one-byte tag. Nickname is field 16: 16 * 8 + 2
         // = 130, written 82 01. Note is field 17: 138, written 8A 01.
         backup::Contact contact;
         contact.mutable_nickname()->set_given("A");
         contact.set_note("n");
         return Boxed(contact);
     },
     "82 01 03 0A 01 41 8A 01 01 6E"},
    {"contact optional fields present at their defaults",
     [] {
         // Fields that track presence are written even at their default: 0A 00 for aci and 20 00
         // for e164. Blocked does not track it, so false leaves no bytes.
         backup::Contact contact;
         contact.set_aci("");
         contact.set_e164(0);
         contact.set_blocked(false);
         contact.set_visibility(backup::Contact::HIDDEN_MESSAGE_REQUEST);
         return Boxed(contact);
     },
     "0A 00 20 00 30 02"},
    {"group snapshot writes fields in number order",
     [] {
         // The description is set second but has the highest number of these, 11, so it comes
         // last, as 5A.
         backup::Group::GroupSnapshot snapshot;
         snapshot.mutable_title()->set_title("T");
         snapshot.mutable_description()->set_descriptiontext("D");
         snapshot.mutable_accesscontrol()->set_attributes(backup::Group::AccessControl::MEMBER);
         snapshot.mutable_accesscontrol()->set_members(backup::Group::AccessControl::ADMINISTRATOR);
         snapshot.set_version(3);
         auto *member = snapshot.add_members();
         member->set_userid("u");
         member->set_role(backup::Group::Member::ADMINISTRATOR);
         return Boxed(snapshot);
     },
     "12 03 0A 01 54 2A 04 08 02 10 03 30 03 3A 05 0A 01 75 10 02 5A 03 22 01 44"},
    {"chat with mute-until present at 0 and archived false",
     [] {
         // A mute-until of 0 is written as 30 00 because its presence is tracked, whereas archived
         // at false is left out.
         backup::Chat chat;
         chat.set_id(1);
         chat.set_muteuntilms(0);
         chat.set_archived(false);
         return Boxed(chat);
     },
     "08 01 30 00"},
    {"chat pinned with order 0 present",
     [] {
         backup::Chat chat;
         chat.set_pinnedorder(0);
         // The varint carries 7 bits per byte, lowest first: 80 B8 99 29 holds 0, 56, 25 and 41,
         // and 56 * 128 + 25 * 16384 + 41 * 2097152 is 86400000.
         chat.set_expirationtimerms(86400000);
         return Boxed(chat);
     },
     "20 00 28 80 B8 99 29"},
    {"incoming standard message with text ranges",
     [] {
         backup::ChatItem item;
         item.set_chatid(1);
         item.set_authorid(2);
         item.set_datesent(3);
         item.mutable_incoming()->set_datereceived(4);
         item.mutable_incoming()->set_read(true);
         auto *text = item.mutable_standardmessage()->mutable_text();
         text->set_body("hi");
         // No start is set on this range, so it has only a length and a style (10 02 20 01). The
         // second range has a start and no length.
         auto *bold = text->add_bodyranges();
         bold->set_length(2);
         bold->set_style(backup::BodyRange::BOLD);
         auto *none = text->add_bodyranges();
         none->set_start(1);
         none->set_style(backup::BodyRange::NONE); // a oneof member is written at its default
         return Boxed(item);
     },
     "08 01 10 02 18 03 42 04 08 04 18 01 5A 12 12 10 0A 02 68 69 12 04 10 02 20 01 12 04 08 01 20 00"},
    {"outgoing contact message with a reaction and a revision",
     [] {
         backup::ChatItem item;
         item.set_chatid(1);
         item.set_authorid(1);
         // A revision is itself a chat item. It is field 6 and therefore comes before the outgoing
         // details, field 9, on the wire.
         auto *revision = item.add_revisions();
         revision->set_chatid(1);
         revision->set_datesent(7);
         item.mutable_outgoing()->set_datereceived(9);
         auto *message = item.mutable_contactmessage();
         message->mutable_contact()->mutable_name()->set_givenname("Bo");
         message->mutable_contact()->add_number()->set_value("1");
         auto *reaction = message->add_reactions();
         reaction->set_emoji("x");
         reaction->set_authorid(3);
         return Boxed(item);
     },
     "08 01 10 01 32 04 08 01 18 07 4A 02 10 09 62 14 0A 0B 0A 04 0A 02 42 6F 1A 03 0A 01 31 12 05 0A 01 78 10 03"},
    {"standard message with attachment, preview and empty quote",
     [] {
         backup::StandardMessage message;
         // Touching the quote makes it present with no content, which gives the leading 0A 00.
         message.mutable_quote();
         auto *attachment = message.add_attachments();
         attachment->set_flag(backup::MessageAttachment::GIF);
         auto *locator = attachment->mutable_pointer()->mutable_locatorinfo();
         locator->set_size(5);
         // The explicit 0 is kept as 30 00, so a reader can tell it from a number that was never
         // set.
         locator->set_mediatiercdnnumber(0);
         locator->set_medianame("m");
         message.add_linkpreview()->set_url("u");
         return Boxed(message);
     },
     "0A 00 1A 0D 0A 09 6A 07 18 05 30 00 3A 01 6D 10 03 22 03 0A 01 75"},
};

class BackupGoldenTest : public testing::TestWithParam<GoldenCase> {};

} // namespace

TEST_P(BackupGoldenTest, SerialisesToGoldenAndParsesBack)
{
    const auto &golden = GetParam();
    const auto built = golden.build();
    EXPECT_EQ(hexOf(*built), golden.hex);
    EXPECT_EQ(built->ByteSizeLong(), bytesFromHex(golden.hex).size());

    // New() makes an empty message of the same concrete type as the built one, without the test
    // having to name that type. The caller owns it.
    std::unique_ptr<google::protobuf::Message> parsed(built->New());
    ASSERT_TRUE(parsed->ParseFromString(bytesFromHex(golden.hex)));
    EXPECT_TRUE(sameMessage(*parsed, *built)) << parsed->DebugString();
    EXPECT_EQ(hexOf(*parsed), golden.hex);
}

// Test names may hold only letters, digits and underscores, so "self recipient" becomes
// "self_recipient". Names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Wire, BackupGoldenTest, testing::ValuesIn(kGoldens), [](const auto &info) {
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return name;
});

TEST(BackupFrameWire, ParsedFieldsAndPresence)
{
    const auto contact = parseHex<backup::Contact>("0A 00 20 00 30 02");
    EXPECT_TRUE(contact.has_aci());
    EXPECT_TRUE(contact.has_e164());
    EXPECT_FALSE(contact.has_username());
    EXPECT_FALSE(contact.has_nickname());
    EXPECT_EQ(contact.visibility(), backup::Contact::HIDDEN_MESSAGE_REQUEST);

    const auto chat = parseHex<backup::Chat>("08 01 30 00");
    EXPECT_EQ(chat.id(), 1u);
    EXPECT_TRUE(chat.has_muteuntilms());
    EXPECT_FALSE(chat.has_pinnedorder());
    EXPECT_FALSE(chat.has_expirationtimerms());

    // Position 7 is the incoming standard message with text ranges. A row added or moved above it
    // changes what is parsed here.
    const auto item = parseHex<backup::ChatItem>(kGoldens[7].hex);
    EXPECT_EQ(item.directionalDetails_case(), backup::ChatItem::kIncoming);
    EXPECT_EQ(item.item_case(), backup::ChatItem::kStandardMessage);
    ASSERT_TRUE(item.standardmessage().has_text());
    EXPECT_FALSE(item.standardmessage().has_quote());
    ASSERT_EQ(item.standardmessage().text().bodyranges_size(), 2);
    const auto &none = item.standardmessage().text().bodyranges(1);
    EXPECT_EQ(none.associatedValue_case(), backup::BodyRange::kStyle);
    EXPECT_EQ(none.style(), backup::BodyRange::NONE);
}

TEST(BackupFrameWire, LaterOneofMemberReplacesEarlierAndRepeatsAppend)
{
    // incoming, then outgoing; a standard message, then a deleted marker; two revisions.
    const auto item = parseHex<backup::ChatItem>("42 02 18 01 32 02 18 05 4A 02 10 09 32 02 18 06 5A 00 72 00");
    // Of two members of one oneof the later on the wire wins: 42 (incoming) gives way to 4A
    // (outgoing), and 5A (standard message) to 72 (deleted marker).
    EXPECT_EQ(item.directionalDetails_case(), backup::ChatItem::kOutgoing);
    EXPECT_EQ(item.outgoing().datereceived(), 9u);
    EXPECT_FALSE(item.has_incoming());
    EXPECT_EQ(item.item_case(), backup::ChatItem::kRemoteDeletedMessage);
    ASSERT_EQ(item.revisions_size(), 2);
    EXPECT_EQ(item.revisions(0).datesent(), 5u);
    EXPECT_EQ(item.revisions(1).datesent(), 6u);
    // The two revisions stood on either side of the outgoing details. They keep their order and
    // are now written together, as field 6 comes before field 9.
    EXPECT_EQ(hexOf(item), "32 02 18 05 32 02 18 06 4A 02 10 09 72 00");

    // The same message member twice merges into one value.
    const auto recipient = parseHex<backup::Recipient>("12 02 20 05 12 02 28 01");
    // Here the same oneof member occurs twice, so nothing is replaced: the first part brings the
    // number 5, the second the blocked flag.
    EXPECT_EQ(recipient.destination_case(), backup::Recipient::kContact);
    EXPECT_EQ(recipient.contact().e164(), 5u);
    EXPECT_TRUE(recipient.contact().blocked());
}

TEST(BackupFrameWire, UnknownFieldsSurviveAndBadInputFails)
{
    // A frame whose only field is one this schema does not name.
    const auto unknownOnly = parseHex<backup::Frame>("98 06 05");
    // The tag 98 06 is 24 + 6 * 128 = 792, field 99 as a varint. It sets no member of the oneof,
    // but writing the frame gives the same bytes again.
    EXPECT_EQ(unknownOnly.item_case(), backup::Frame::ITEM_NOT_SET);
    EXPECT_EQ(hexOf(unknownOnly), "98 06 05");

    // An absent number of Recipient (4) and a field inside a nested contact are kept.
    const auto recipient = parseHex<backup::Recipient>("08 02 12 05 0A 01 AA 38 07 22 01 7A");
    EXPECT_EQ(recipient.id(), 2u);
    EXPECT_EQ(recipient.contact().aci(), "\xAA");
    EXPECT_EQ(hexOf(recipient), "08 02 12 05 0A 01 AA 38 07 22 01 7A");

    // Unknown fields are written after the named ones; their value survives.
    const auto moved = parseHex<backup::Chat>("F8 06 01 08 03");
    // The unknown field 111 (F8 06) stood in front of the id on input, and that did not keep the
    // id from being read.
    EXPECT_EQ(moved.id(), 3u);
    EXPECT_EQ(hexOf(moved), "08 03 F8 06 01");

    // Equality takes the unknown fields into account.
    EXPECT_FALSE(sameMessage(moved, parseHex<backup::Chat>("08 03")));

    // One frame serves all three attempts, as each parse clears the message first.
    backup::Frame frame;
    EXPECT_FALSE(frame.ParseFromString(bytesFromHex("12 05 08"))); // length beyond the end
    EXPECT_FALSE(frame.ParseFromString(bytesFromHex("12 01 08"))); // truncated record inside
    EXPECT_FALSE(frame.ParseFromString(bytesFromHex("0F")));       // impossible wire type
}

TEST(BackupFrameWire, MalformedTextDoesNotFailTheRecord)
{
    // A name with invalid UTF-8 from another device still parses and keeps its bytes.
    const auto recipient = parseHex<backup::Recipient>("08 04 12 06 1A 02 FF FE 28 01");
    EXPECT_EQ(recipient.contact().username(), "\xFF\xFE");
    // Blocked follows the malformed name in the input, so reading it shows that parsing went on
    // past those bytes.
    EXPECT_TRUE(recipient.contact().blocked());
    EXPECT_EQ(hexOf(recipient), "08 04 12 06 1A 02 FF FE 28 01");
}

TEST(BackupFrameWire, BackupInfoRoundTrip)
{
    backup::BackupInfo info;
    info.set_version(1);
    // This value needs 41 bits, so it takes six varint bytes. The key after it is 32 bytes long,
    // which gives the length byte 20 in hex.
    info.set_backuptimems(1700000000000ULL);
    info.set_mediarootbackupkey(bytesFromHex(repeatHex("11", 32)));
    const auto hex = hexOf(info);
    EXPECT_EQ(hex, "08 01 10 80 D0 95 FF BC 31 1A 20 " + repeatHex("11", 32));
    EXPECT_TRUE(sameMessage(parseHex<backup::BackupInfo>(hex), info));
}
