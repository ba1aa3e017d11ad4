/*
 * Checks that storage records survive being fetched, edited and written back, then pins the bytes
 * of single record types, the manifest and the write operation. The first test is randomized:
 * RandomFiller builds a record from a seed, changeField alters one scalar in a parsed copy, and a
 * field-by-field comparison must find that edit and nothing else. The remaining tests use fixed
 * hex, either comparing a built message or passing input and expected output to expectRoundTrips.
 * Optional scalars, submessages and oneof members keep presence, while plain scalars disappear at
 * their default.
 */
#include "WireHex.h"

#include "RovoziStorage.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <random>

#include <gmock/gmock.h>

using namespace Quelvan::Schema::Testing;
using namespace rovoziservice;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// Fills every kind of field of a message (and of its nested messages) with random values, picks one
// member of each oneof, and adds unknown fields of every wire type, at each level.
class RandomFiller {
public:
    // The same seed repeats the same run, so a failure can be replayed from the seed shown in its
    // trace.
    explicit RandomFiller(uint32_t seed) : m_rng(seed) {}

    // Works in three passes: ordinary fields, then one member for each oneof, then the unknown
    // fields. Nested messages go through set, which calls back here with a greater depth.
    void fill(Message &message, int depth = 0)
    {
        const auto *descriptor = message.GetDescriptor();
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const FieldDescriptor *field = descriptor->field(i);
            // Members of a real oneof wait for the second pass, since setting them one after
            // another would keep only the last. Optional scalars sit in a synthetic oneof and are
            // therefore filled here. About one field in four is left unset to cover absence.
            if (field->real_containing_oneof() || chance(4))
                continue;
            if (field->is_repeated()) {
                // Adds one to three elements, so a repeated field that is not skipped is never
                // empty.
                for (int n = 1 + pick(3); n > 0; --n)
                    set(message, field, depth);
            } else {
                set(message, field, depth);
            }
        }
        // Real oneofs are listed before synthetic ones, so counting up to this number reaches
        // exactly the real ones.
        for (int i = 0; i < descriptor->real_oneof_decl_count(); ++i) {
            const auto *oneof = descriptor->oneof_decl(i);
            set(message, oneof->field(pick(oneof->field_count())), depth);
        }
        auto *unknown = message.GetReflection()->MutableUnknownFields(&message);
        // The four numbers fall between 200 and 252. The schema must not name them in a filled
        // message, or the parser would read them as known fields.
        const int base = 200 + pick(50);
        unknown->AddVarint(base, m_rng());
        unknown->AddFixed32(base + 1, m_rng());
        unknown->AddFixed64(base + 2, m_rng());
        unknown->AddLengthDelimited(base + 3, text());
    }

private:
    // True about once in oneIn draws: chance(4) holds when pick gives 0 out of 0 to 3.
    bool chance(int oneIn) { return pick(oneIn) == 0; }
    // Gives 0 to n - 1. The argument must be above zero, as the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    // Gives 0 to 5 bytes of arbitrary value, including zero bytes and sequences that are not
    // UTF-8. String fields receive them too, so the parse in the test relies on text not being
    // validated.
    std::string text()
    {
        std::string s(pick(6), '\0');
        for (char &c : s)
            c = static_cast<char>(m_rng());
        return s;
    }

    // Writes one random value through reflection, appending to a repeated field and overwriting a
    // single one. The switch covers the C++ types handled so far: a schema field of another type,
    // such as a signed integer, ends in the failure at the bottom and needs its own case.
    void set(Message &message, const FieldDescriptor *field, int depth)
    {
        const auto *r = message.GetReflection();
        const bool rep = field->is_repeated();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_BOOL:
            rep ? r->AddBool(&message, field, chance(2)) : r->SetBool(&message, field, chance(2));
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            rep ? r->AddUInt32(&message, field, m_rng()) : r->SetUInt32(&message, field, m_rng());
            break;
        case FieldDescriptor::CPPTYPE_UINT64: {
            const uint64_t v = uint64_t(m_rng()) << 32 | m_rng();
            rep ? r->AddUInt64(&message, field, v) : r->SetUInt64(&message, field, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
            // One time in three the number is 40 to 49, otherwise it is below the count of listed
            // values. It is passed as a raw number, not as an index into the enum.
            const int v = chance(3) ? 40 + pick(10) : pick(field->enum_type()->value_count());
            rep ? r->AddEnumValue(&message, field, v) : r->SetEnumValue(&message, field, v);
            break;
        }
        // This C++ type covers both string and bytes fields.
        case FieldDescriptor::CPPTYPE_STRING:
            rep ? r->AddString(&message, field, text()) : r->SetString(&message, field, text());
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            Message *child = rep ? r->AddMessage(&message, field) : r->MutableMessage(&message, field);
            // Children are filled down to depth 3; below that they are created but stay empty,
            // which bounds the recursion for types that contain themselves.
            if (depth < 3)
                fill(*child, depth + 1);
            break;
        }
        default:
            FAIL() << "no random value for " << field->full_name();
        }
    }

    // Each draw advances this state, so adding or reordering draws changes what every seed
    // produces afterwards.
    std::mt19937 m_rng;
};

// Changes a scalar field to a value other than the one it holds.
void changeField(Message &message, const FieldDescriptor *field)
{
    // An unset field is read as its default first, so an absent bool becomes true and an absent
    // number becomes 1.
    const auto *r = message.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(&message, field, !r->GetBool(message, field));
        break;
    case FieldDescriptor::CPPTYPE_UINT32:
        // Unsigned addition wraps, so the largest value turns into 0 and still differs from
        // before.
        r->SetUInt32(&message, field, r->GetUInt32(message, field) + 1);
        break;
    case FieldDescriptor::CPPTYPE_UINT64:
        r->SetUInt64(&message, field, r->GetUInt64(message, field) + 1);
        break;
    case FieldDescriptor::CPPTYPE_STRING:
        // Appending changes the value even when the string was empty.
        r->SetString(&message, field, r->GetString(message, field) + "x");
        break;
    default:
        FAIL() << "cannot change " << field->full_name();
    }
}

} // namespace

// The storage sync edits fetched records in place and writes them back: whatever it does not
// change, known or unknown, at any depth, must go back as it came.
TEST(StorageRecordWriteBack, EditingOneFieldKeepsEverythingElse)
{
    // Each row names a member of the record and a field inside it. The field must be single and of
    // a type changeField handles: bool, unsigned integer or string.
    const std::pair<const char *, const char *> edits[] = {
        {"contact", "archived"},
        {"contact", "note"},
        {"contact", "mutedUntilTimestamp"},
        {"groupV2", "blocked"},
        {"groupV2", "hideStory"},
        {"account", "readReceipts"},
        {"account", "username"},
        {"account", "universalExpireTimer"},
        {"stickerPack", "position"},
        {"storyDistributionList", "name"},
        {"callLink", "deletedAtTimestampMs"},
    };
    const auto *recordDescriptor = StorageRecord::descriptor();
    for (const auto &[member, fieldName] : edits) {
        const FieldDescriptor *memberField = recordDescriptor->FindFieldByName(member);
        // A renamed field makes the lookup return null, and the assertion stops the test before
        // the pointer is used.
        ASSERT_NE(memberField, nullptr) << member;
        const FieldDescriptor *edited = memberField->message_type()->FindFieldByName(fieldName);
        ASSERT_NE(edited, nullptr) << fieldName;
        // 25 seeds for each of the 11 edits give 275 records.
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(std::string(member) + "." + fieldName + " seed " + std::to_string(seed));
            RandomFiller filler(seed);
            StorageRecord original;
            // Creating the submessage selects it in the record's oneof. Only this inner message is
            // filled, since filling the whole record would pick a member at random.
            Message *inner = original.GetReflection()->MutableMessage(&original, memberField);
            filler.fill(*inner);
            // Puts an unknown field on the outer record as well, at 300 and thus clear of the
            // filler's 200 to 252.
            original.GetReflection()->MutableUnknownFields(&original)->AddVarint(300, seed);
            const std::string fetched = original.SerializeAsString();

            StorageRecord record;
            ASSERT_TRUE(record.ParseFromString(fetched));
            // The member is already chosen after the parse, so this returns the fetched content
            // for editing instead of a fresh message.
            Message *target = record.GetReflection()->MutableMessage(&record, memberField);
            changeField(*target, edited);
            const std::string pushed = record.SerializeAsString();

            StorageRecord written, before;
            ASSERT_TRUE(written.ParseFromString(pushed));
            // The fetched bytes are parsed again for the comparison, because record has been
            // edited by now.
            ASSERT_TRUE(before.ParseFromString(fetched));
            google::protobuf::util::MessageDifferencer differencer;
            // The edited field is left out of the comparison; other differences, including those
            // in unknown fields, are still reported.
            differencer.IgnoreField(edited);
            std::string report;
            differencer.ReportDifferencesToString(&report);
            EXPECT_TRUE(differencer.Compare(before, written)) << report;
            // Compare alone could pass if parsing dropped unknown fields, as both sides would lack
            // them. The filler adds four to the member, so at least four must still be there.
            EXPECT_GE(written.GetReflection()
                          ->GetMessage(written, memberField)
                          .GetReflection()
                          ->GetUnknownFields(written.GetReflection()->GetMessage(written, memberField))
                          .field_count(),
                      4);
            // The comparison above ignores the edited field, so an edit that was lost on the way
            // would go unnoticed without this check.
            EXPECT_FALSE(sameMessage(before, written)) << "the edit itself must show";
        }
    }
}

TEST(StorageRecordsWire, ContactAndGroupRecords)
{
    expectRoundTrips<ContactRecord>({
        {"explicit A100 is kept", "C0 01 00", "C0 01 00"},
        {"absent colour stays absent", "58 01", "58 01"},
    });
    // Colour number 0 arrives explicitly, as field 24 (C0 01), so it is told apart from a contact
    // without a colour.
    EXPECT_TRUE(parseHex<ContactRecord>("C0 01 00").has_avatarcolor());

    ContactRecord order;
    order.set_unregisteredattimestamp(1);
    order.set_pni("p");
    order.set_hidestory(true);
    // Fields 14, 15 and 16 come out in number order, not in setter order. The last needs two tag
    // bytes, since 16 << 3 is 128 and no longer fits in seven bits.
    EXPECT_EQ(hexOf(order), "70 01 7A 01 70 80 01 01");

    auto withUnknowns = parseHex<ContactRecord>("28 05 D8 01 09");
    EXPECT_EQ(withUnknowns.identitystate(), 5);
    withUnknowns.set_archived(true);
    // The newly set field 11 (58 01) goes between the known field 5 and the unknown field 27 (D8
    // 01), which keeps its value.
    EXPECT_EQ(hexOf(withUnknowns), "28 05 58 01 D8 01 09");

    expectRoundTrips<GroupV1Record>({{"reserved field 2 kept", "12 01 61 0A 01 62", "0A 01 62 12 01 61"}});
    expectRoundTrips<GroupV2Record>(
        {{"carried fields kept", "18 01 50 02 58 05 62 01 68", "18 01 50 02 58 05 62 01 68"}});
}

TEST(StorageRecordsWire, AccountRecord)
{
    EXPECT_EQ(hexOf(AccountRecord()), "");
    AccountRecord receipts;
    receipts.set_readreceipts(true);
    EXPECT_EQ(hexOf(receipts), "30 01");
    AccountRecord timer;
    timer.set_universalexpiretimer(86400);
    // 86400 is 0 + 35 * 128 + 5 * 16384, hence 80 A3 05 after the tag of field 17.
    EXPECT_EQ(hexOf(timer), "88 01 80 A3 05");

    AccountRecord tier;
    // The tier is optional, so an explicit 0 is written and can be told from no tier at all.
    tier.set_backuptier(0);
    EXPECT_EQ(hexOf(tier), "C0 02 00");
    EXPECT_TRUE(parseHex<AccountRecord>("C0 02 00").has_backuptier());
    EXPECT_FALSE(parseHex<AccountRecord>("").has_backuptier());
    AccountRecord colour;
    colour.set_avatarcolor(A100);
    EXPECT_EQ(hexOf(colour), "D0 02 00");

    AccountRecord pins;
    pins.add_pinnedconversations();
    // An added conversation is written even with no identifier chosen, so adding one and leaving
    // it empty still produces an entry.
    EXPECT_EQ(hexOf(pins), "72 00");
    const auto keyOnly = parseHex<AccountRecord::PinnedConversation>("1A 01 61 22 01 62");
    EXPECT_EQ(keyOnly.identifier_case(), AccountRecord::PinnedConversation::kGroupMasterKey);
    // Fields 3 and 4 share the identifier oneof: the value read first is dropped and does not
    // return on writing.
    EXPECT_EQ(hexOf(keyOnly), "22 01 62");

    auto named = parseHex<AccountRecord>("8A 02 02 61 62 9A 02 02 0A 00");
    ASSERT_TRUE(named.has_usernamelink());
    named.set_username("");
    // An empty username vanishes by itself, but the link is a submessage with presence and has to
    // be cleared explicitly.
    named.clear_usernamelink();
    EXPECT_EQ(hexOf(named), "");

    // Field 9 (48 01) has no name here, so it moves behind field 12 (60 07), whose unlisted value
    // stays in place.
    expectRoundTrips<AccountRecord>({
        {"reserved 9 and unlisted sharing mode kept", "48 01 60 07", "60 07 48 01"},
        {"unlisted story receipts value kept", "F0 01 05", "F0 01 05"},
    });
}

TEST(StorageRecordsWire, ListsPacksFoldersAndProfiles)
{
    NotificationProfile profile;
    profile.add_scheduledaysenabled(NotificationProfile::MONDAY);
    profile.add_scheduledaysenabled(NotificationProfile::FRIDAY);
    // Unlike the group call lists, this one is written packed: one tag, a length of 2 and both
    // days.
    EXPECT_EQ(hexOf(profile), "62 02 01 05");
    EXPECT_THAT(parseHex<NotificationProfile>("60 01 60 05").scheduledaysenabled(), testing::ElementsAre(1, 5));
    // Both encodings append to the same list, so 1 followed by a packed 9 and 5 comes out as one
    // run of three bytes.
    expectRoundTrips<NotificationProfile>({
        {"unpacked and packed mix, unlisted day", "60 01 62 02 09 05", "62 03 01 09 05"},
        {"colour is four little-endian bytes", "25 01 02 03 04", "25 01 02 03 04"},
    });
    NotificationProfile emoji;
    EXPECT_EQ(hexOf(emoji), "");
    // The emoji has presence, so an empty string is written as 1A 00 while an unset one leaves no
    // bytes.
    emoji.set_emoji("");
    EXPECT_EQ(hexOf(emoji), "1A 00");

    expectRoundTrips<Recipient>({{"master key after legacy id wins", "12 01 61 1A 01 62", "1A 01 62"}});

    StoryDistributionListRecord deleted;
    deleted.set_deletedattimestamp(7);
    // The identifier is sixteen bytes long whatever their value, so it counts as non-empty and is
    // written.
    deleted.set_identifier(std::string(16, '\0'));
    EXPECT_EQ(hexOf(deleted), canonicalHex("0A 10 00000000000000000000000000000000 20 07"));

    auto pack = parseHex<StickerPackRecord>("0A 01 01 12 01 02 18 03 20 04 A8 1F 02");
    pack.set_position(9);
    // Only the position changes, from 3 to 9. The tag A8 1F is 40 + 31 * 128 = 4008, or 501 << 3,
    // an unknown field that stays at the end.
    EXPECT_EQ(hexOf(pack), "0A 01 01 12 01 02 18 09 20 04 A8 1F 02");

    expectRoundTrips<CallLinkRecord>({{"reserved 4 kept", "22 01 61 0A 01 62", "0A 01 62 22 01 61"}});
}

TEST(StorageServiceWire, RecordOneofManifestAndOperations)
{
    expectRoundTrips<StorageRecord>({
        {"groupV2 after contact wins", "0A 02 58 01 1A 02 10 01", "1A 02 10 01"},
        {"an unknown record kind is kept as it came", "52 03 0A 01 61", "52 03 0A 01 61"},
    });
    EXPECT_EQ(parseHex<StorageRecord>("0A 02 58 01 1A 02 10 01").record_case(), StorageRecord::kGroupV2);
    // A record of an unknown kind reports no case although it still holds data, so RECORD_NOT_SET
    // does not mean the record is empty.
    EXPECT_EQ(parseHex<StorageRecord>("52 03 0A 01 61").record_case(), StorageRecord::RECORD_NOT_SET);

    ManifestRecord manifest;
    manifest.set_recordikm("k");
    manifest.set_sourcedevice(2);
    auto *first = manifest.add_identifiers();
    first->set_raw("a");
    first->set_type(ManifestRecord::Identifier::CONTACT);
    manifest.add_identifiers()->set_raw("b");
    manifest.set_version(5);
    // The second identifier has no type, so its entry is 3 bytes instead of 5. The identifiers,
    // field 2, stand between version and source device although they were added after the device
    // was set.
    EXPECT_EQ(hexOf(manifest), "08 05 12 05 0A 01 61 10 01 12 03 0A 01 62 18 02 22 01 6B");

    // A manifest of kinds the client never fetches is copied into the next one unchanged.
    const auto fetched = parseHex<ManifestRecord>(
        "08 04 12 05 0A 01 31 10 08 12 08 0A 01 32 10 09 F8 01 01 12 05 0A 01 33 10 02 22 01 6B");
    // Copying a message takes its unknown fields along, including field 31 (F8 01 01) inside the
    // second identifier, so edits to the copy leave the entries intact.
    ManifestRecord next = fetched;
    next.set_version(5);
    next.set_sourcedevice(3);
    ASSERT_EQ(next.identifiers_size(), 3);
    EXPECT_EQ(next.identifiers(0).type(), ManifestRecord::Identifier::CHAT_FOLDER);
    EXPECT_EQ(next.identifiers(1).type(), ManifestRecord::Identifier::NOTIFICATION_PROFILE);
    EXPECT_EQ(next.identifiers(2).type(), ManifestRecord::Identifier::GROUPV1);
    // Version changes in place and the new device (18 03) goes in after the identifiers, ahead of
    // field 4.
    EXPECT_EQ(hexOf(next),
              "08 05 12 05 0A 01 31 10 08 12 08 0A 01 32 10 09 F8 01 01 12 05 0A 01 33 10 02 18 03 22 01 6B");

    EXPECT_EQ(hexOf(StorageManifest()), "");
    EXPECT_EQ(hexOf(ReadOperation()), "");

    WriteOperation write;
    write.mutable_manifest()->set_version(5);
    write.add_insertitem()->set_key("k");
    // The manifest is a submessage of 2 bytes holding just its version, and the inserted item is
    // one of 3 bytes holding just its key.
    EXPECT_EQ(hexOf(write), "0A 02 08 05 12 03 0A 01 6B");
}
