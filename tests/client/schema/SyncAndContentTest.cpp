#include "WireHex.h"

#include "client/schema/ContactSyncStream.h"
#include "client/schema/StoryTranscript.h"

#include <gmock/gmock.h>

using namespace Quelvan::Schema;
using namespace Quelvan::Schema::Testing;
using namespace rovoziservice;

TEST(ReceiptTypingCallWire, ExplicitDefaultsPackedListsAndOpenEnums)
{
    ReceiptMessage receipt;
    receipt.set_type(ReceiptMessage::DELIVERY);
    receipt.add_timestamp(1700000000000);
    EXPECT_EQ(hexOf(receipt), "08 00 10 80 D0 95 FF BC 31");

    expectRoundTrips<ReceiptMessage>({
        {"packed timestamps come back unpacked", "08 01 12 03 01 AC 02", "08 01 10 01 10 AC 02"},
        {"unlisted type 7", "08 07 10 01", "08 07 10 01"},
    });
    EXPECT_THAT(parseHex<ReceiptMessage>("12 03 01 AC 02").timestamp(), testing::ElementsAre(1u, 300u));
    EXPECT_EQ(parseHex<ReceiptMessage>("").type(), ReceiptMessage::DELIVERY);
    EXPECT_EQ(parseHex<TypingMessage>("").action(), TypingMessage::STARTED);

    CallMessage groupCall;
    groupCall.mutable_opaque()->set_urgency(CallMessage::Opaque::DROPPABLE);
    groupCall.mutable_opaque()->set_data("d");
    EXPECT_EQ(hexOf(groupCall), "52 05 0A 01 64 10 00");

    CallMessage hangup;
    hangup.mutable_hangup()->set_deviceid(1);
    hangup.mutable_hangup()->set_type(CallMessage::Hangup::HANGUP_NORMAL);
    hangup.mutable_hangup()->set_id(7);
    hangup.set_destinationdeviceid(2);
    EXPECT_EQ(hexOf(hangup), "3A 06 08 07 10 00 18 01 48 02");

    expectRoundTrips<CallMessage>({
        {"reserved offer type 2", "0A 02 18 02", "0A 02 18 02"},
        {"offer and hangup both kept", "3A 00 0A 00", "0A 00 3A 00"},
        {"reserved field 4 kept", "22 00 0A 00", "0A 00 22 00"},
    });
    EXPECT_EQ(parseHex<CallMessage::Offer>("18 02").type(), 2);

    expectRoundTrips<Verified>({{"unlisted state 3", "18 03", "18 03"}});
    Verified verified;
    verified.set_destinationaci("a");
    verified.set_identitykey("k");
    EXPECT_EQ(hexOf(verified), "12 01 6B 2A 01 61");

    ContactDetails details;
    details.set_aci("a");
    details.set_inboxposition(1);
    details.mutable_avatar()->set_length(2);
    details.set_number("n");
    details.set_aci("a");
    details.set_acibinary("b");
    EXPECT_EQ(hexOf(details), "0A 01 6E 1A 02 10 02 4A 01 61 50 01 6A 01 62");

    expectRoundTrips<PaymentAddress>(
        {{"movacoin twice merges", "0A 03 0A 01 61 0A 03 12 01 62", "0A 06 0A 01 61 12 01 62"}});
}

TEST(ContactSyncStream, TableOfWellFormedTruncatedAndMalformedStreams)
{
    const auto record = [](const std::string &name, std::optional<uint32_t> avatarLength = std::nullopt) {
        ContactDetails details;
        details.set_name(name);
        if (avatarLength)
            details.mutable_avatar()->set_length(*avatarLength);
        const std::string body = details.SerializeAsString();
        return std::string(1, static_cast<char>(body.size())) + body;
    };
    const std::string image100(100, '\x0A'); // image bytes that would also parse as a record
    struct Case {
        const char *what;
        std::string stream;
        std::optional<std::vector<std::string>> names;
    } cases[] = {
        {"two records, the first with a 100-byte avatar", record("a", 100) + image100 + record("b"),
         std::vector<std::string>{"a", "b"}},
        {"avatar length 0 goes straight on", record("a", 0) + record("b"), std::vector<std::string>{"a", "b"}},
        {"zero length ends the stream", record("a") + std::string(1, '\0') + record("b"),
         std::vector<std::string>{"a"}},
        {"avatar past the end drops that record", record("a") + record("b", 100) + std::string(50, 'x'),
         std::vector<std::string>{"a"}},
        {"record past the end", record("a") + "\x05\x12\x01", std::vector<std::string>{"a"}},
        {"huge length does not wrap", record("a") + bytesFromHex("FF FF FF FF FF FF FF FF FF 01") + "xyz",
         std::vector<std::string>{"a"}},
        {"unfinished varint at the end", record("a") + "\x80", std::vector<std::string>{"a"}},
        {"varint longer than ten bytes", record("a") + std::string(11, '\x81') + "xyz", std::vector<std::string>{"a"}},
        {"empty stream", "", std::vector<std::string>{}},
        {"a malformed record fails the whole read", record("a") + "\x02\x0A\x05", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto records = readContactSyncStream(c.stream);
        ASSERT_EQ(records.has_value(), c.names.has_value());
        if (!records)
            continue;
        std::vector<std::string> names;
        for (const auto &r : *records)
            names.push_back(r.name());
        EXPECT_EQ(names, *c.names);
    }
}

TEST(SyncMessageWire, OrderOneofListsAndReservedFields)
{
    SyncMessage message;
    message.mutable_callevent()->set_callid(1);
    message.add_viewed()->set_timestamp(1);
    message.add_viewed()->set_timestamp(2);
    EXPECT_EQ(hexOf(message), "82 01 02 10 01 82 01 02 10 02 9A 01 02 10 01");

    SyncMessage padded;
    padded.set_padding("");
    EXPECT_EQ(hexOf(padded), "42 00");
    EXPECT_EQ(hexOf(SyncMessage()), "");

    expectRoundTrips<SyncMessage>({
        {"request after sent wins", "0A 00 22 00", "22 00"},
        {"sent twice merges", "0A 02 10 05 0A 04 1A 02 0A 00", "0A 06 10 05 1A 02 0A 00"},
        {"read elements around sent", "2A 02 10 01 2A 02 10 02 0A 00 2A 02 10 03",
         "0A 00 2A 02 10 01 2A 02 10 02 2A 02 10 03"},
        {"reserved 3 and 17 after 25", "1A 01 61 8A 01 01 62 CA 01 00", "CA 01 00 1A 01 61 8A 01 01 62"},
    });
    EXPECT_EQ(parseHex<SyncMessage>("0A 00 22 00").content_case(), SyncMessage::kRequest);
}

TEST(SyncMessageWire, MembersOfTheSyncMessage)
{
    const auto sent = parseHex<SyncMessage::Sent>("");
    EXPECT_FALSE(sent.isrecipientupdate());
    expectRoundTrips<SyncMessage::Sent>({{"explicit false kept", "30 00", "30 00"}});
    EXPECT_FALSE(parseHex<SyncMessage::Contacts>("").complete());

    SyncMessage::Blocked blocked;
    blocked.add_acisbinary("b");
    blocked.add_acis("a");
    blocked.add_groupids("g");
    blocked.add_numbers("n");
    EXPECT_EQ(hexOf(blocked), "0A 01 6E 12 01 67 1A 01 61 22 01 62");

    SyncMessage::ViewOnceOpen open;
    open.set_senderacibinary("b");
    open.set_senderaci("a");
    open.set_timestamp(1);
    EXPECT_EQ(hexOf(open), "10 01 1A 01 61 22 01 62");

    SyncMessage::Configuration configuration;
    configuration.set_linkpreviews(false);
    EXPECT_EQ(hexOf(configuration), "30 00");
    EXPECT_FALSE(parseHex<SyncMessage::Configuration>("").has_linkpreviews());

    SyncMessage::FetchLatest fetch;
    fetch.set_type(SyncMessage::FetchLatest::STORAGE_MANIFEST);
    EXPECT_EQ(hexOf(fetch), "08 02");

    SyncMessage::PniChangeNumber number;
    number.set_newe164("d");
    number.set_registrationid(3);
    number.set_lastresortkyberprekey("e");
    number.set_signedprekey("b");
    number.set_identitykeypair("a");
    EXPECT_EQ(hexOf(number), "0A 01 61 12 01 62 18 03 22 01 64 2A 01 65");

    SyncMessage::CallLinkUpdate link;
    link.set_type(SyncMessage::CallLinkUpdate::UPDATE);
    link.set_rootkey("r");
    EXPECT_EQ(hexOf(link), "0A 01 72 18 00");
    SyncMessage::CallLogEvent clear;
    clear.set_callid(4);
    clear.set_type(SyncMessage::CallLogEvent::CLEAR);
    EXPECT_EQ(hexOf(clear), "08 00 20 04");

    SyncMessage::AttachmentBackfillResponse backfill;
    backfill.mutable_attachments();
    backfill.set_error(SyncMessage::AttachmentBackfillResponse::MESSAGE_NOT_FOUND);
    EXPECT_EQ(hexOf(backfill), "20 00");

    SyncMessage::AttachmentBackfillResponse::AttachmentData data;
    EXPECT_EQ(hexOf(data), "");
    data.set_status(SyncMessage::AttachmentBackfillResponse::AttachmentData::PENDING);
    EXPECT_EQ(hexOf(data), "10 00");

    SyncMessage::Sent::UnidentifiedDeliveryStatus status;
    status.set_destinationserviceid("d");
    status.set_unidentified(true);
    EXPECT_EQ(hexOf(status), "10 01 1A 01 64");

    SyncMessage::DeleteForMe deletes;
    deletes.add_attachmentdeletes();
    deletes.add_messagedeletes();
    EXPECT_EQ(hexOf(deletes), "0A 00 22 00");

    const auto payment = parseHex<SyncMessage::OutgoingPayment>("1A 05 3A 01 01 10 01 1A 05 3A 01 02 10 05");
    EXPECT_THAT(payment.movacoin().spentkeyimages(), testing::ElementsAre("\x01", "\x02"));
    EXPECT_EQ(payment.movacoin().amountpicomova(), 5u);

    expectRoundTrips<SyncMessage::CallEvent>({{"unlisted event 7", "30 07", "30 07"}});
    expectRoundTrips<SyncMessage::MessageRequestResponse>({{"unlisted type 9", "20 09", "20 09"}});
    expectRoundTrips<SyncMessage::Request>({{"reserved type 2", "08 02", "08 02"}});
    // Alone in its record a closed enum would round-trip too (as an unknown field); the number must read back.
    EXPECT_EQ(parseHex<SyncMessage::CallEvent>("30 07").event(), 7);
    EXPECT_EQ(parseHex<SyncMessage::MessageRequestResponse>("20 09").type(), 9);
    EXPECT_EQ(parseHex<SyncMessage::Request>("08 02").type(), 2);
    EXPECT_EQ(parseHex<Verified>("18 03").state(), 3);
    expectRoundTrips<SyncMessage::Read>({{"reserved field 1 after field 4", "08 05 10 01 22 00", "10 01 22 00 08 05"}});
    expectRoundTrips<SyncMessage::Configuration>({{"reserved field 4 after field 6", "20 01 30 00", "30 00 20 01"}});
    expectRoundTrips<SyncMessage::StickerPackOperation>({{"no type stays absent", "0A 00", "0A 00"}});
    expectRoundTrips<SyncMessage::Keys>({{"empty master is present", "12 00", "12 00"}});
    expectRoundTrips<SyncMessage::DeviceNameChange>({{"reserved 1 after 2", "08 01 10 02", "10 02 08 01"}});
    expectRoundTrips<SyncMessage::CallLinkUpdate>({
        {"reserved 4 after 3", "20 01 18 00", "18 00 20 01"},
        {"absent type stays absent", "0A 00", "0A 00"},
    });
    expectRoundTrips<SyncMessage::AttachmentBackfillResponse>({
        {"attachments twice append", "1A 02 0A 00 1A 02 0A 00", "1A 04 0A 00 0A 00"},
        {"error after attachments wins", "1A 02 0A 00 20 00", "20 00"},
    });
    expectRoundTrips<SyncMessage::Sent::UnidentifiedDeliveryStatus>(
        {{"reserved 1 and 4 kept", "0A 01 61 10 01 22 01 62", "10 01 0A 01 61 22 01 62"}});
    EXPECT_EQ(parseHex<SyncMessage::StickerPackOperation>("").type(), SyncMessage::StickerPackOperation::INSTALL);
    EXPECT_TRUE(parseHex<SyncMessage::Keys>("12 00").has_master());
}

TEST(AddressingWire, AuthorAndConversationOneofs)
{
    AddressableMessage message;
    message.set_senttimestamp(5);
    message.set_authorserviceidbinary("\xAA");
    EXPECT_EQ(hexOf(message), "18 05 22 01 AA");

    expectRoundTrips<AddressableMessage>({
        {"e164 after service id wins", "0A 01 61 12 01 62", "12 01 62"},
        {"empty binary author is present", "22 00", "22 00"},
        {"sent time 0 is present", "18 00", "18 00"},
    });

    AddressableMessage target = parseHex<AddressableMessage>("0A 01 61 18 09");
    target.MergeFrom(parseHex<AddressableMessage>("12 01 62"));
    EXPECT_EQ(target.author_case(), AddressableMessage::kAuthorE164);
    EXPECT_EQ(target.senttimestamp(), 9u);

    expectRoundTrips<ConversationIdentifier>({
        {"binary after group id wins", "12 01 61 22 01 62", "22 01 62"},
        {"field 5 kept after 4", "2A 01 61 22 01 62", "22 01 62 2A 01 61"},
    });
}

TEST(ContentWire, OneofReplacementAndSenderKeyPlacement)
{
    expectRoundTrips<Content>({
        {"sync after data wins", "0A 00 12 00", "12 00"},
        {"decryption error after sync wins", "12 00 42 01 AA", "42 01 AA"},
        {"decryption error twice keeps the second", "42 01 01 42 01 02", "42 01 02"},
        {"data twice merges", "0A 02 38 01 0A 02 0A 00", "0A 04 0A 00 38 01"},
        {"pni signature only", "52 00", "52 00"},
    });
    EXPECT_EQ(parseHex<Content>("12 00 42 01 AA").content_case(), Content::kDecryptionErrorMessage);
    EXPECT_EQ(parseHex<Content>("").content_case(), Content::CONTENT_NOT_SET);

    Content content;
    content.set_senderkeydistributionmessage("k");
    content.mutable_datamessage();
    EXPECT_EQ(hexOf(content), "0A 00 3A 01 6B");
}

TEST(StoryTranscript, RecipientsCarryListIdAndReplyPermission)
{
    StoryMessage story;
    story.mutable_textattachment()->set_text("t");
    const QStringList audience = {QStringLiteral("aci-1"), QStringLiteral("aci-2")};

    const auto myStory = storySentTranscript(42, story, audience, kMyStoryListId);
    EXPECT_EQ(myStory.timestamp(), 42u);
    EXPECT_TRUE(myStory.has_storymessage());
    EXPECT_FALSE(myStory.has_message());
    ASSERT_EQ(myStory.storymessagerecipients_size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto &recipient = myStory.storymessagerecipients(i);
        EXPECT_EQ(recipient.destinationserviceid(), audience[i].toStdString());
        EXPECT_THAT(recipient.distributionlistids(), testing::ElementsAre("00000000-0000-0000-0000-000000000000"));
        EXPECT_TRUE(recipient.has_isallowedtoreply());
        EXPECT_FALSE(recipient.isallowedtoreply()) << "allowsReplies unset reads false";
        EXPECT_FALSE(recipient.has_destinationserviceidbinary());
    }

    story.set_allowsreplies(true);
    const auto group = storySentTranscript(43, story, audience, QString());
    for (const auto &recipient : group.storymessagerecipients()) {
        EXPECT_EQ(recipient.distributionlistids_size(), 0);
        EXPECT_TRUE(recipient.isallowedtoreply());
    }

    EXPECT_EQ(hexOf(storyDeletionTranscript(5)), "10 05 30 01");
}
