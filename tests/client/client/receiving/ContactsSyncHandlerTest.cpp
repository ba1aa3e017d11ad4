// The contact stream from the primary device: splitting it and storing its records.

#include "client/client/receiving/ContactsSyncHandler.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
using Quelvan::Client::Handlers::ContactsSyncHandler;
namespace Models = Quelvan::Core::Models;

namespace {

// Writes seven bits a byte, lowest first, with the high bit set while more follow. 300 gives 0xac
// 0x02: the low seven bits are 0x2c, marked to 0xac, and 300 >> 7 leaves 2. The loop tests at its
// end, so 0 still yields one byte.
QByteArray Varint(quint64 value)
{
    QByteArray out;
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.append(char(byte));
    } while (value != 0);
    return out;
}

// The length in front counts the record alone. Avatar bytes follow it raw, and their length stands
// inside the record, so a caller can make the two disagree on purpose.
QByteArray Entry(const rovoziservice::ContactDetails &record, const QByteArray &avatar = {})
{
    const QByteArray bytes = QByteArray::fromStdString(record.SerializeAsString());
    return Varint(quint64(bytes.size())) + bytes + avatar;
}

rovoziservice::ContactDetails Named(const QString &aci, const QString &name)
{
    rovoziservice::ContactDetails record;
    record.set_aci(aci.toStdString());
    record.set_name(name.toStdString());
    return record;
}

class ContactsStream : public ReceiveTest {
protected:
    // Takes the whole way a real list takes: the stream is uploaded as a blob, and a sync message
    // from the account's own id points to it.
    void SyncStream(const QByteArray &stream)
    {
        rovoziservice::SyncMessage sync;
        *sync.mutable_contacts()->mutable_blob() = Upload(stream, "contacts-blob");
        rovoziservice::Content content;
        *content.mutable_syncmessage() = sync;
        Handle(Envelope(content, SelfAci));
    }
};

} // namespace

TEST(ContactsStreamParse, CutsAndBadLengthsEndTheParseKeepingWhatCameBefore)
{
    const auto first = Named(OtherAci, QStringLiteral("Ann"));
    rovoziservice::ContactDetails withAvatar = Named(SelfAci, QStringLiteral("Me"));
    // Matches the four bytes of "abcd" below; with "ab" the same record claims two bytes more than
    // the stream holds.
    withAvatar.mutable_avatar()->set_length(4);
    rovoziservice::ContactDetails emptyAvatar = Named(OtherAci, QStringLiteral("Zero"));
    emptyAvatar.mutable_avatar()->set_length(0);

    // An avatar of length 0 is followed directly by the next length.
    auto parsed = ContactsSyncHandler::ParseContactDetailsStream(Entry(emptyAvatar) + Entry(first));
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[1].name(), "Ann");
    // The four avatar bytes must be skipped. Otherwise 'a' would be read as the next length, 97.
    parsed = ContactsSyncHandler::ParseContactDetailsStream(Entry(withAvatar, "abcd") + Entry(first));
    EXPECT_EQ(parsed.size(), 2);

    struct Case {
        const char *what;
        QByteArray stream;
        int kept;
    };
    // Each stream breaks at one point, and nothing after it is kept, even where a good record
    // follows. The huge length decodes to 2^64 - 2: added to the position without a check it would
    // wrap to just before it and seem to fit.
    const Case cases[] = {
        {"first length 0", QByteArray(1, '\0') + Entry(first), 0},
        {"avatar past the end", Entry(first) + Entry(withAvatar, "ab"), 1},
        {"ten bytes with the high bit", Entry(first) + QByteArray(10, char(0xff)) + Entry(first), 1},
        // A length near 2^64 must not wrap around the end.
        {"huge length", Entry(first) + QByteArray::fromHex("feffffffffffffffff01") + "xx", 1},
        {"record cut short", Entry(first) + Varint(50) + "short", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContactsSyncHandler::ParseContactDetailsStream(c.stream).size(), c.kept) << c.what;

    // The value starts at 1 so that the 0 expected below shows the failed read wrote it. The
    // position has still moved past all ten bytes.
    qsizetype position = 0;
    quint64 value = 1;
    EXPECT_FALSE(ContactsSyncHandler::TryReadVarint(QByteArray(10, char(0xff)), position, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(position, 10);
}

TEST(ContactsStreamParse, ServiceIdsAreNormalised)
{
    rovoziservice::ContactDetails upper;
    // Spaces and capitals must go, since the id is compared with stored ones as text.
    upper.set_aci(("  " + OtherAci.toUpper() + " ").toStdString());
    EXPECT_EQ(ContactsSyncHandler::ResolveServiceId(upper), OtherAci);
    rovoziservice::ContactDetails phone;
    phone.set_number(" +15550001 ");
    EXPECT_EQ(ContactsSyncHandler::ResolveServiceId(phone), QStringLiteral("+15550001"));
    rovoziservice::ContactDetails shortBinary;
    // A binary id is a UUID of 16 bytes. One byte short gives no id at all rather than a padded
    // one.
    shortBinary.set_acibinary(std::string(15, 'x'));
    EXPECT_FALSE(ContactsSyncHandler::ResolveServiceId(shortBinary));
}

TEST_F(ContactsStream, RecordsBecomeContactsAndChatsThatAreNoRequests)
{
    // A stored chat keeps its preview and time; only its id and title change.
    Models::Conversation chat;
    chat.Id = OtherAci;
    chat.ServiceId = OtherAci;
    chat.Title = QStringLiteral("old");
    chat.LastMessagePreview = QStringLiteral("last words");
    chat.LastMessageAtMs = 1234;
    chat.UnreadCount = 3;
    Corvanti::Testing::waitFor(store().UpsertConversationAsync(chat));
    // Marked as a request beforehand, so that the flag found cleared below is the work of the
    // sync.
    Corvanti::Testing::waitFor(store().SetConversationMessageRequestAsync(OtherAci, true));

    rovoziservice::ContactDetails phone;
    phone.set_number(" +15550001 ");
    // The id comes with a space and in capitals. Taken as it stands it would miss the stored chat
    // and open a second one.
    SyncStream(Entry(Named(QStringLiteral(" ") + OtherAci.toUpper(), QStringLiteral(" Ann "))) + Entry(phone));

    const auto stored = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    ASSERT_TRUE(stored) << Log().toStdString();
    EXPECT_EQ(stored->Title, QStringLiteral("Ann"));
    EXPECT_EQ(stored->LastMessagePreview, QStringLiteral("last words"));
    EXPECT_EQ(stored->LastMessageAtMs, 1234);
    EXPECT_EQ(stored->UnreadCount, 3);
    EXPECT_FALSE(stored->IsMessageRequest);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetContactAsync(OtherAci))->ProfileName, QStringLiteral("Ann"));
    const auto byNumber = Corvanti::Testing::waitFor(store().GetConversationAsync(QStringLiteral("+15550001")));
    ASSERT_TRUE(byNumber);
    // The id is the trimmed number, while the title, for want of a name, is the number as it came.
    EXPECT_EQ(byNumber->Title, QStringLiteral(" +15550001 "));

    const auto events = Events();
    const auto updated = OfKind<SidecarEvent::ConversationUpdated>(events);
    // Only the chat that is new is announced this way; the stored one that got a new title is not.
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].Conversation.Id, QStringLiteral("+15550001"));
    // The summary travels as an Error event with the code NOTIFICATION. It counts both records,
    // the updated one as well as the new one.
    EXPECT_EQ(OfKind<SidecarEvent::Error>(events),
              (QList<SidecarEvent::Error>{{QStringLiteral("NOTIFICATION"), QStringLiteral("已同步 2 个联系人")}}));
}

TEST_F(ContactsStream, AnEmptyListIsAnnouncedAndAFailedDownloadIsReported)
{
    // A single zero byte is a length of 0, which ends the parse with no records. The sync still
    // succeeded and says so with a count of 0.
    SyncStream(QByteArray(1, '\0'));
    auto events = Events();
    EXPECT_TRUE(OfKind<SidecarEvent::ConversationUpdated>(events).isEmpty());
    EXPECT_EQ(OfKind<SidecarEvent::Error>(events),
              (QList<SidecarEvent::Error>{{QStringLiteral("NOTIFICATION"), QStringLiteral("已同步 0 个联系人")}}));

    rovoziservice::SyncMessage sync;
    // Nothing was uploaded under this key, so the download fails before there is a stream to
    // parse.
    sync.mutable_contacts()->mutable_blob()->set_cdnkey("missing");
    sync.mutable_contacts()->mutable_blob()->set_key(std::string(64, 'k'));
    rovoziservice::Content content;
    *content.mutable_syncmessage() = sync;
    Handle(Envelope(content, SelfAci));
    const auto errors = OfKind<SidecarEvent::Error>(Events());
    // Exactly one event: a failed sync must not also announce a count.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].Code, QStringLiteral("SYNC_CONTACTS"));
    EXPECT_TRUE(errors[0].Message.startsWith(QStringLiteral("联系人同步失败："))) << errors[0].Message.toStdString();
}
