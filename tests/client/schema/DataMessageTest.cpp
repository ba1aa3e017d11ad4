/*
 * Checks how the data-message, attachment, body-range, group-context and story records look on the
 * wire, and how the story display helpers turn a text attachment into colours and a style.
 * Serialisation tests set fields out of order on purpose, to show that output follows field
 * numbers. Round-trip tables list a label, the input hex and the hex expected after parsing and
 * writing again; the two differ where the parser normalises something. Recurring themes are oneofs
 * where the last member wins, explicit zeros that stay present, and reserved fields that survive
 * as unknown ones.
 */
#include "WireHex.h"

#include "client/schema/TextAttachmentDisplay.h"

#include <gmock/gmock.h>

using namespace Quelvan::Schema;
using namespace Quelvan::Schema::Testing;
using namespace rovoziservice;

TEST(AttachmentPointerWire, IdentifierOneofFieldOrderAndFlags)
{
    // Tag 09 is field 1 as a fixed 64-bit value, so even a small id takes eight little-endian
    // bytes.
    AttachmentPointer byId;
    byId.set_cdnid(1);
    EXPECT_EQ(hexOf(byId), "09 01 00 00 00 00 00 00 00");

    // Every field once: written by number, so cdnKey (15) follows cdnNumber (14) and the
    // two-byte tags 17, 19, 20 come last.
    AttachmentPointer full;
    full.set_clientuuid("u");
    full.set_chunksize(5);
    full.set_incrementalmac("m");
    // cdnId shares a oneof with cdnKey, so it cannot be set here as well and is left out of the
    // expected bytes.
    full.set_cdnkey("abc");
    full.set_cdnnumber(2);
    full.set_uploadtimestamp(3);
    full.set_blurhash("b");
    full.set_caption("c");
    full.set_height(4);
    full.set_width(6);
    full.set_flags(8);
    full.set_filename("f");
    full.set_digest("d");
    full.set_thumbnail("t");
    full.set_size(7);
    full.set_key("k");
    full.set_contenttype("x");
    EXPECT_EQ(hexOf(full), canonicalHex("12 01 78  1A 01 6B  20 07  2A 01 74  32 01 64  3A 01 66  40 08  48 06  50 04"
                                        "  5A 01 63  62 01 62  68 03  70 02  7A 03 61 62 63  88 01 05  9A 01 01 6D"
                                        "  A2 01 01 75"));

    // The flags field is a plain integer to the parser, so reserved or combined bits pass through
    // unchanged. Field 16 (tag 82 01) is not in the schema; it is kept with the unknown fields and
    // therefore written after field 2, although it arrived first.
    expectRoundTrips<AttachmentPointer>({
        {"cdnKey after cdnId replaces it", "09 01 00 00 00 00 00 00 00 7A 01 61", "7A 01 61"},
        {"reserved flag 4", "40 04", "40 04"},
        {"unlisted flag combination", "40 06", "40 06"},
        {"reserved field 16 kept", "82 01 01 61 12 01 62", "12 01 62 82 01 01 61"},
    });
    const auto keyed = parseHex<AttachmentPointer>("09 01 00 00 00 00 00 00 00 7A 01 61");
    EXPECT_EQ(keyed.attachment_identifier_case(), AttachmentPointer::kCdnKey);
    EXPECT_FALSE(keyed.has_cdnid());
    EXPECT_EQ(parseHex<AttachmentPointer>("").size(), 0u);
}

TEST(BodyRangeAndGroupContextWire, OneofAndExplicitZeros)
{
    // Members of a oneof track presence, so style 0 is written even though it is zero. A style
    // that arrives after a mention clears the mention, and only 20 01 is left of the two. The
    // unlisted 9 remains a real field value and is sorted as field 4, not moved behind the known
    // fields.
    expectRoundTrips<BodyRange>({
        {"style NONE is present", "20 00", "20 00"},
        {"style after mention keeps style only", "08 01 10 02 1A 01 61 20 01", "08 01 10 02 20 01"},
        {"unlisted style kept in place", "20 09 08 01", "08 01 20 09"},
    });
    EXPECT_EQ(parseHex<BodyRange>("20 09 08 01").style(), 9);
    const auto range = parseHex<BodyRange>("1A 01 61 20 01");
    EXPECT_EQ(range.associatedValue_case(), BodyRange::kStyle);
    EXPECT_EQ(range.style(), BodyRange::BOLD);

    GroupContextV2 context;
    context.set_masterkey("\x11\x11");
    EXPECT_EQ(hexOf(context), "0A 02 11 11");
    // Revision 0 adds 10 00, so a reader can tell an explicit zero from a revision that was never
    // set.
    context.set_revision(0);
    EXPECT_EQ(hexOf(context), "0A 02 11 11 10 00");
}

TEST(DataMessageWire, TagsOrderReservedFieldsAndLenientBools)
{
    EXPECT_EQ(hexOf(DataMessage()), "");
    const auto empty = parseHex<DataMessage>("");
    EXPECT_EQ(empty.timestamp(), 0u);
    EXPECT_FALSE(empty.has_body());

    // The admin delete is set first but has field number 29, so the reaction, number 16, is
    // written ahead of it.
    DataMessage actions;
    actions.mutable_admindelete()->set_targetsenttimestamp(1);
    actions.mutable_reaction()->set_emoji("x");
    EXPECT_EQ(hexOf(actions), "82 01 03 0A 01 78 EA 01 02 10 01");

    DataMessage timer;
    // Calling the mutable accessor is enough to make the submessage present; with no content it is
    // written as C2 01 00.
    timer.mutable_pollcreate();
    timer.set_expiretimerversion(2);
    timer.set_expiretimer(1);
    EXPECT_EQ(hexOf(timer), "28 01 B8 01 02 C2 01 00");

    // A bool accepts any non-zero varint but is written as 1, so these bytes do not come back
    // identical. Flags 1024 is 80 08 because the second byte counts in steps of 128: 8 * 128.
    expectRoundTrips<DataMessage>({
        {"isViewOnce varint 2 is written as true", "70 02", "70 01"},
        {"flags 1024", "20 80 08", "20 80 08"},
        {"flags 6", "20 06", "20 06"},
        {"reserved field 3 comes after field 29", "1A 01 61 EA 01 00", "EA 01 00 1A 01 61"},
    });
    EXPECT_TRUE(parseHex<DataMessage>("70 02").isviewonce());

    // The field is a plain number, hence the casts. Both names stand for 8 here; once CURRENT
    // moves to a newer version, the second comparison no longer holds.
    const auto polls = parseHex<DataMessage>("60 08");
    EXPECT_EQ(polls.requiredprotocolversion(), static_cast<uint32_t>(DataMessage::POLLS));
    EXPECT_EQ(polls.requiredprotocolversion(), static_cast<uint32_t>(DataMessage::CURRENT));
}

TEST(DataMessageWire, MergingAppendsRepeatedAndMergesSingularMessages)
{
    DataMessage first;
    first.add_attachments()->set_cdnkey("a");
    first.add_contact()->mutable_name()->set_givenname("g");
    first.add_preview()->set_url("u");
    first.add_bodyranges()->set_start(1);
    first.mutable_quote()->set_id(1);
    first.mutable_sticker()->set_stickerid(3);
    // These bytes are merged twice below, to show that repeated entries are appended without
    // removing duplicates while a singular message stays single.
    const std::string once = first.SerializeAsString();

    DataMessage second;
    second.mutable_quote()->set_text("t");
    second.mutable_sticker()->set_emoji("e");

    DataMessage merged;
    ASSERT_TRUE(merged.MergeFromString(once));
    ASSERT_TRUE(merged.MergeFromString(once));
    // MergeFromString keeps what is already in the message, unlike ParseFromString, which clears
    // it first. The quote therefore has its id from the first message and its text from the
    // second, and the sticker is combined in the same way.
    ASSERT_TRUE(merged.MergeFromString(second.SerializeAsString()));
    EXPECT_EQ(merged.attachments_size(), 2);
    EXPECT_EQ(merged.contact_size(), 2);
    EXPECT_EQ(merged.preview_size(), 2);
    EXPECT_EQ(merged.bodyranges_size(), 2);
    EXPECT_EQ(merged.quote().id(), 1u);
    EXPECT_EQ(merged.quote().text(), "t");
    EXPECT_EQ(merged.sticker().stickerid(), 3u);
    EXPECT_EQ(merged.sticker().emoji(), "e");
}

TEST(DataMessagePartsWire, QuotesContactsAndTheirHomeDefaults)
{
    DataMessage::Quote quote;
    quote.set_authoraci("a");
    quote.set_authoracibinary("b");
    quote.set_type(DataMessage::Quote::POLL);
    quote.add_attachments();
    quote.set_text("");
    quote.set_id(9);
    // Bytes run by field number: id, empty text, one empty attachment, author, type 2, binary
    // author. The empty text and attachment still appear, as 1A 00 and 22 00.
    EXPECT_EQ(hexOf(quote), "08 09 1A 00 22 00 2A 01 61 38 02 42 01 62");

    DataMessage::Quote::QuotedAttachment quoted;
    quoted.set_contenttype("");
    quoted.set_filename("");
    EXPECT_EQ(hexOf(quoted), "0A 00 12 00");

    // A missing type reads as HOME although has_type() is false, so the getter alone does not
    // reveal whether the sender chose it.
    const auto home = parseHex<DataMessage::Contact::Phone>("0A 01 31");
    EXPECT_EQ(home.type(), DataMessage::Contact::Phone::HOME);
    EXPECT_FALSE(home.has_type());
    EXPECT_EQ(parseHex<DataMessage::Contact::Email>("").type(), DataMessage::Contact::Email::HOME);
    EXPECT_EQ(parseHex<DataMessage::Contact::PostalAddress>("").type(), DataMessage::Contact::PostalAddress::HOME);

    DataMessage::Contact::Phone mobile;
    mobile.set_type(DataMessage::Contact::Phone::MOBILE);
    mobile.set_value("123");
    EXPECT_EQ(hexOf(mobile), "0A 03 31 32 33 10 02");

    expectRoundTrips<DataMessage::Contact::Phone>({
        {"absent type stays absent", "0A 01 31", "0A 01 31"},
        {"type 0 is kept though HOME is the default", "10 00", "10 00"},
    });
    // An explicit 0 is a present value and is returned as it is; the HOME default applies only
    // when the field is absent.
    EXPECT_TRUE(parseHex<DataMessage::Contact::Phone>("10 00").has_type());
    EXPECT_EQ(parseHex<DataMessage::Contact::Phone>("10 00").type(), 0);
    expectRoundTrips<DataMessage::Contact::PostalAddress>({{"unlisted type 7", "08 07", "08 07"}});
    EXPECT_EQ(parseHex<DataMessage::Contact::PostalAddress>("08 07").type(), 7);
    expectRoundTrips<DataMessage::Contact::Name>({{"reserved 6 kept", "32 01 61 0A 01 62", "0A 01 62 32 01 61"}});

    DataMessage::Reaction reaction;
    reaction.set_remove(false);
    reaction.set_targetsenttimestamp(5);
    EXPECT_EQ(hexOf(reaction), "10 00 28 05");
}

TEST(DataMessagePartsWire, PollsPinsAndPayments)
{
    DataMessage::PollVote vote;
    vote.add_optionindexes(2);
    vote.add_optionindexes(0);
    EXPECT_EQ(hexOf(vote), "18 02 18 00");
    // The field is declared unpacked, but the parser also takes the packed form (tag 1A with a
    // length) and a mix of both. Order of arrival is kept across the two, and writing always
    // yields one 18 tag per index.
    for (const char *packed : {"1A 02 02 00", "18 02 1A 01 00"}) {
        SCOPED_TRACE(packed);
        const auto read = parseHex<DataMessage::PollVote>(packed);
        EXPECT_THAT(read.optionindexes(), testing::ElementsAre(2u, 0u));
        EXPECT_EQ(hexOf(read), "18 02 18 00");
    }

    DataMessage::PollCreate poll;
    poll.set_allowmultiple(false);
    EXPECT_EQ(hexOf(poll), "10 00");

    // Seconds (field 3) and forever (field 4) share a oneof. The later one clears the earlier,
    // even when its value is 0.
    expectRoundTrips<DataMessage::PinMessage>({{"forever after seconds wins", "18 05 20 00", "20 00"}});
    EXPECT_EQ(parseHex<DataMessage::PinMessage>("18 05 20 00").pinDuration_case(),
              DataMessage::PinMessage::kPinDurationForever);

    // D0 3E decodes to 8016, which is 1002 * 8 with wire type 0. The field is unknown, so it goes
    // behind the activation.
    expectRoundTrips<DataMessage::Payment>({
        {"activation after notification wins", "0A 00 12 00", "12 00"},
        {"reserved 1002 kept after field 2", "D0 3E 01 12 00", "12 00 D0 3E 01"},
    });
    EXPECT_EQ(parseHex<DataMessage::Payment>("0A 00 12 00").Item_case(), DataMessage::Payment::kActivation);

    // REQUEST is both the default and the value 0, so an untouched message writes nothing while
    // setting the type explicitly gives 08 00.
    DataMessage::Payment::Activation activation;
    EXPECT_EQ(hexOf(activation), "");
    EXPECT_EQ(activation.type(), DataMessage::Payment::Activation::REQUEST);
    activation.set_type(DataMessage::Payment::Activation::REQUEST);
    EXPECT_EQ(hexOf(activation), "08 00");
    expectRoundTrips<DataMessage::Payment::Activation>({{"unlisted type 5", "08 05", "08 05"}});
    EXPECT_EQ(parseHex<DataMessage::Payment::Activation>("08 05").type(), 5);

    DataMessage::Payment::Notification notification;
    notification.set_note("n");
    notification.mutable_movacoin();
    EXPECT_EQ(hexOf(notification), "0A 00 12 01 6E");
    EXPECT_EQ(parseHex<DataMessage::Payment::Notification>("0A 00").Transaction_case(),
              DataMessage::Payment::Notification::kMovacoin);
    // When the same oneof message arrives twice, the two are merged instead of replaced. Within
    // that merge the later receipt overwrites the earlier, leaving "B".
    EXPECT_EQ(parseHex<DataMessage::Payment::Notification>("0A 03 0A 01 41 0A 03 0A 01 42").movacoin().receipt(), "B");

    DataMessage::Payment::Amount::Movacoin amount;
    // A varint carries seven bits per byte, so 64 set bits need nine full bytes and a tenth
    // holding the last bit.
    amount.set_picomova(UINT64_MAX);
    EXPECT_EQ(hexOf(amount), "08 FF FF FF FF FF FF FF FF FF 01");
    EXPECT_EQ(parseHex<DataMessage::Payment::Amount::Movacoin>(hexOf(amount)).picomova(), UINT64_MAX);

    SyncMessage::OutgoingPayment::Movacoin outgoing;
    // An empty entry in a repeated bytes field is still an entry and keeps its own 3A 00.
    outgoing.add_spentkeyimages("");
    outgoing.add_spentkeyimages("\x01");
    outgoing.set_ledgerblockindex(2);
    outgoing.set_amountpicomova(1);
    EXPECT_EQ(hexOf(outgoing), "10 01 30 02 3A 00 3A 01 01");
}

TEST(StoryWire, AttachmentOneofGradientFloatsAndTextDisplay)
{
    expectRoundTrips<StoryMessage>({{"text attachment after file attachment wins", "1A 00 22 00", "22 00"}});

    StoryMessage story;
    story.add_bodyranges();
    story.set_allowsreplies(false);
    story.mutable_textattachment();
    story.mutable_group();
    story.set_profilekey("k");
    EXPECT_EQ(hexOf(story), "0A 01 6B 12 00 22 00 28 00 32 00");

    TextAttachment::Gradient gradient;
    // Floats are written as four little-endian bytes: 0.33f is 3EA8F5C3 and appears as C3 F5 A8
    // 3E.
    gradient.add_positions(0.33f);
    gradient.add_positions(1.0f);
    EXPECT_EQ(hexOf(gradient), "2D C3 F5 A8 3E 2D 00 00 80 3F");
    expectRoundTrips<TextAttachment::Gradient>({
        {"packed colours come back unpacked", "22 02 01 02", "20 01 20 02"},
        {"packed positions come back unpacked", "2A 04 00 00 80 3F", "2D 00 00 80 3F"},
    });

    expectRoundTrips<TextAttachment>({{"unlisted style 7", "10 07", "10 07"}});
    EXPECT_EQ(parseHex<TextAttachment>("10 07").textstyle(), 7);

    // Zero means different things by field. In the attachment's own colour (38) it is a valid
    // background, as the first gradient stop it gives way to startColor, and as the text colour
    // (18) it selects the default. In "32 04 08 05 20 07" startColor is 5 and the first stop is 7,
    // so 7 is the background; with a stop of 0 the result is 5.
    struct Case {
        const char *what;
        std::string hex;
        uint32_t background;
        uint32_t textColor;
        TextAttachment::Style style;
    } cases[] = {
        {"nothing set", "", kStoryDefaultBackground, kStoryDefaultTextColor, TextAttachment::REGULAR},
        {"colour 0 is a colour; text colour 0 is white; DEFAULT reads REGULAR", "38 00 18 00 10 00", 0,
         kStoryDefaultTextColor, TextAttachment::REGULAR},
        {"first stop wins", "32 04 08 05 20 07 18 09 10 05", 7, 9, TextAttachment::CONDENSED},
        {"zero first stop falls back to startColor", "32 04 08 05 20 00 10 02", 5, kStoryDefaultTextColor,
         TextAttachment::BOLD},
        {"empty gradient", "32 00 10 06", kStoryDefaultBackground, kStoryDefaultTextColor, TextAttachment::REGULAR},
        {"unlisted style 7 shows REGULAR", "10 07", kStoryDefaultBackground, kStoryDefaultTextColor,
         TextAttachment::REGULAR},
    };
    // All three helpers run for every row, so a case about one of them also fixes what the others
    // return when their fields are absent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = parseHex<TextAttachment>(c.hex);
        EXPECT_EQ(storyBackgroundColor(text), c.background);
        EXPECT_EQ(storyTextColor(text), c.textColor);
        EXPECT_EQ(storyTextStyle(text), c.style);
    }
}
