/*
 * Fills a SQLite message store with conversations, messages and contact data, runs
 * MessageBackupExporter over it and checks the frames that come back. Data goes in through the
 * fixture's short store calls, exportAll runs the export to its end, and free functions pick
 * chats, items or recipients out of the result. Tests tie frames together by recipient id and look
 * items up by sent time, so the messages of one test need distinct sent times.
 */
#include "tests/client/client/backup/BackupTestSupport.h"

#include "client/client/backup/MessageBackupExporter.h"

#include "common/Tasks.h"

#include <QDateTime>
#include <QSet>

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Backup;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageMention;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Quelvan::LibRovozi::BackupExportAttachment;
using Quelvan::LibRovozi::BackupExportAttachments;
using Quelvan::LibRovozi::BackupExportResult;
using Quelvan::LibRovozi::BackupProgress;
using Quelvan::LibRovozi::MessageBackupExporter;
using Quelvan::Storage::SqliteMessageStore;

namespace {

const QByteArray MediaRootKey(32, '\x44');
const QString GroupKeyHex = QString(64, u'a');
// The exporter takes the group's master key from this service id: the 64 hex digits become 32
// bytes of 0xaa.
const QString GroupServiceId = QStringLiteral("gvmk:") + GroupKeyHex;

class MessageBackupExporterTest : public BackupStoreTest {
protected:
    void SetUp() override { store = &openStore(); }

    // An error of the export leaves through this call, which the EXPECT_THROW checks rely on. The
    // default-constructed stop token can never request a stop.
    BackupExportResult exportAll(std::optional<BackupExportAttachments> attachments = {})
    {
        return sync(MessageBackupExporter::ExportAsync(*store, SelfAci, MediaRootKey, {}, std::move(attachments)));
    }
    void upsert(const Conversation &c) { sync(store->UpsertConversationAsync(c)); }
    void add(const ChatMessage &m) { sync(store->AddMessageAsync(m)); }

    SqliteMessageStore *store = nullptr;
};

std::vector<pb::Chat> chatsOf(const BackupExportResult &r)
{
    std::vector<pb::Chat> out;
    for (const auto &f : r.Frames)
        if (f.has_chat())
            out.push_back(f.chat());
    return out;
}

std::vector<pb::ChatItem> itemsOf(const BackupExportResult &r)
{
    std::vector<pb::ChatItem> out;
    for (const auto &f : r.Frames)
        if (f.has_chatitem())
            out.push_back(f.chatitem());
    return out;
}

std::vector<pb::Recipient> recipientsOf(const BackupExportResult &r)
{
    std::vector<pb::Recipient> out;
    for (const auto &f : r.Frames)
        if (f.has_recipient())
            out.push_back(f.recipient());
    return out;
}

// The pointer leads into r.Frames, so r must outlive it. Null means that no item with this time
// was exported, which the checks for left-out messages use; with equal times the first frame wins.
const pb::ChatItem *itemSentAt(const BackupExportResult &r, quint64 sent)
{
    for (const auto &f : r.Frames)
        if (f.has_chatitem() && f.chatitem().datesent() == sent)
            return &f.chatitem();
    return nullptr;
}

// The media name carries the flags, so flags 1 gives "media-1". The 3 comes back as the media tier
// CDN number.
BackupExportAttachment exportedAttachment(quint32 flags)
{
    return {QByteArray(64, 'k'),         QByteArray(32, 'h'),     1234, 3, QStringLiteral("media-%1").arg(flags),
            QStringLiteral("audio/aac"), QStringLiteral("v.aac"), flags};
}

} // namespace

// The own account is recipient 1 even when nothing is stored, since the note-to-self chat and
// outgoing items refer to it by that id.
TEST_F(MessageBackupExporterTest, AnEmptyStoreGivesTheSelfRecipientAloneAndTheKeyMustBe32Bytes)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const BackupExportResult result = exportAll();
    ASSERT_EQ(result.Frames.size(), 1u);
    EXPECT_EQ(result.Frames[0].recipient().id(), 1u);
    EXPECT_TRUE(result.Frames[0].recipient().has_self());
    EXPECT_EQ(result.ExportedCount, 0);
    EXPECT_EQ(result.Info.version(), 1u);
    EXPECT_GE(qint64(result.Info.backuptimems()), before);
    EXPECT_EQ(QByteArray::fromStdString(result.Info.mediarootbackupkey()), MediaRootKey);

    // ExportAsync is called without sync here, so the error must leave the call itself and not
    // wait in the task. The catch block lets both message and parameter name be compared.
    try {
        exportAll(); // the store is usable before and after a refused call
        (void)MessageBackupExporter::ExportAsync(*store, SelfAci, QByteArray(31, 'k'));
        FAIL() << "no error";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("MediaRootBackupKey must be 32 bytes."));
        EXPECT_EQ(e.paramName(), QStringLiteral("mediaRootBackupKey"));
    }
}

// Six conversations go in and three chats come out. Each conversation has one message, with sent
// times from 100 to 600, so a lookup by time tells whose message was exported.
TEST_F(MessageBackupExporterTest, ChatsExistOnlyForUsableRecipientsAndCarryTheirFlags)
{
    Conversation self = conversation(SelfAci, QStringLiteral("me"));
    upsert(self);
    add(message("self-1", SelfAci, SelfAci, 100, "note", true));

    Conversation alice = conversation(AliceAci, QStringLiteral("Alice"));
    // The stored order counts from 0 and the exported one from 1, so this pin comes out as 1; the
    // importer takes 0 as not pinned.
    alice.IsPinned = true; // pinned at order 0
    alice.MutedUntilMs = 0;
    alice.ExpireTimerSeconds = 30;
    alice.IsArchived = true;
    upsert(alice);
    add(message("alice-1", AliceAci, AliceAci, 200, "hi"));

    // The next three partners can't become recipients: an id with the pni: prefix, a phone number
    // and a group without a key. Each gets a message, so a leaked item would show.
    upsert(conversation(QStringLiteral("pni:") + BobAci, QStringLiteral("Pni peer")));
    add(message("pni-1", QStringLiteral("pni:") + BobAci, BobAci, 300, "dropped"));
    upsert(conversation(QStringLiteral("+15550001111"), QStringLiteral("Phone peer")));
    add(message("phone-1", QStringLiteral("+15550001111"), CarolAci, 400, "dropped"));
    Conversation keyless = conversation(QStringLiteral("group:0011"), QStringLiteral("No key"));
    keyless.IsGroup = true;
    upsert(keyless);
    add(message("keyless-1", QStringLiteral("group:0011"), CarolAci, 500, "dropped"));

    // The id holds 'b' digits and the service id 'a' digits, so the key check below shows which of
    // the two the exporter reads.
    Conversation group =
        conversation(QStringLiteral("group:") + QString(64, u'b'), QStringLiteral("群组"), GroupServiceId);
    group.IsGroup = true;
    group.MutedUntilMs = 9'000'000'000'000;
    upsert(group);
    // The same account as Alice's chat partner in other letter case. Without a comparison that
    // ignores case she would become a second contact.
    add(message("group-1", group.Id, AliceAci.toUpper(), 600, "from alice, upper-case id"));

    const BackupExportResult result = exportAll();
    const auto chats = chatsOf(result);
    ASSERT_EQ(chats.size(), 3u);
    QSet<quint64> recipientIdsOfChats;
    for (const auto &c : chats)
        recipientIdsOfChats.insert(c.recipientid());

    // A chat doesn't say what kind it is; that is found through the recipient with the same id.
    // The pointers lead into the local chats vector, which must not change while they are used.
    const pb::Chat *noteToSelf = nullptr, *aliceChat = nullptr, *groupChat = nullptr;
    const auto recipients = recipientsOf(result);
    for (const auto &c : chats) {
        for (const auto &r : recipients) {
            if (r.id() != c.recipientid())
                continue;
            if (r.has_self())
                noteToSelf = &c;
            else if (r.has_contact())
                aliceChat = &c;
            else if (r.has_group())
                groupChat = &c;
        }
    }
    ASSERT_TRUE(noteToSelf && aliceChat && groupChat);
    EXPECT_EQ(noteToSelf->recipientid(), 1u);
    EXPECT_EQ(itemSentAt(result, 100)->authorid(), 1u);

    EXPECT_TRUE(aliceChat->has_pinnedorder());
    EXPECT_EQ(aliceChat->pinnedorder(), 1u);
    EXPECT_FALSE(aliceChat->has_muteuntilms());
    EXPECT_EQ(aliceChat->expirationtimerms(), 30'000u);
    EXPECT_TRUE(aliceChat->archived());
    EXPECT_FALSE(groupChat->has_pinnedorder());
    EXPECT_EQ(groupChat->muteuntilms(), 9'000'000'000'000u);

    // Alice is one recipient, whether as chat partner or (by an upper-case id) as a group author.
    int contacts = 0;
    // Each contact adds 1. Bob and Carol wrote only in left-out conversations, so a total of 1
    // also shows that such authors get no recipient frame.
    for (const auto &r : recipients) {
        contacts += r.has_contact();
        if (r.has_group()) {
            EXPECT_EQ(QByteArray::fromStdString(r.group().masterkey()), QByteArray(32, '\xaa'));
            EXPECT_FALSE(r.group().has_snapshot()); // default title and nothing else known
        }
    }
    EXPECT_EQ(contacts, 1);
    EXPECT_EQ(itemSentAt(result, 600)->authorid(), aliceChat->recipientid());

    // Nothing of the left-out conversations, and only what was exported is counted.
    EXPECT_EQ(itemSentAt(result, 300), nullptr);
    EXPECT_EQ(itemSentAt(result, 400), nullptr);
    EXPECT_EQ(itemSentAt(result, 500), nullptr);
    // The messages sent at 100, 200 and 600.
    EXPECT_EQ(result.ExportedCount, 3);
    EXPECT_EQ(itemsOf(result).size(), 3u);
}

// An account can be named as chat partner, author, quoted author or reacting account. Its frame
// must come before the first of these, so that a reader can resolve ids in one pass.
TEST_F(MessageBackupExporterTest, EveryRecipientFrameComesBeforeItsFirstUseAndIdsCountUp)
{
    upsert(conversation(AliceAci, QStringLiteral("Alice")));
    ChatMessage m = message("a1", AliceAci, AliceAci, 100, "see @ and this");
    // In Alice's chat Bob appears just as a quoted author and Carol just through a reaction, yet
    // both need a frame ahead of this item.
    m.Quote = Quelvan::Core::Models::MessageQuote{BobAci, 50, QStringLiteral("quoted")};
    add(m);
    sync(store->UpsertReactionAsync("a1", CarolAci, QStringLiteral("👍")));
    sync(store->UpsertReactionAsync("a1", SelfAci, QStringLiteral("❤")));
    Conversation group = conversation(GroupServiceId, QStringLiteral("Team"));
    group.IsGroup = true;
    upsert(group);
    add(message("g1", GroupServiceId, CarolAci, 200, "carol in the group"));
    add(message("g2", GroupServiceId, BobAci, 300, "bob in the group"));

    const BackupExportResult result = exportAll();
    QSet<quint64> known;
    // Chats and recipients are numbered apart, both from 1 and without gaps.
    quint64 nextRecipient = 1, nextChat = 1;
    const auto requireKnown = [&](quint64 id, const char *what) { EXPECT_TRUE(known.contains(id)) << what << id; };
    for (const auto &f : result.Frames) {
        if (f.has_recipient()) {
            EXPECT_EQ(f.recipient().id(), nextRecipient++);
            known.insert(f.recipient().id());
        } else if (f.has_chat()) {
            EXPECT_EQ(f.chat().id(), nextChat++);
            requireKnown(f.chat().recipientid(), "chat recipient ");
        } else {
            // Any other frame is taken for a chat item. One of an unexpected kind would read as a
            // default item with author 0, and as ids start at 1 the check would fail.
            const auto &item = f.chatitem();
            requireKnown(item.authorid(), "author ");
            if (item.standardmessage().has_quote())
                requireKnown(item.standardmessage().quote().authorid(), "quote author ");
            for (const auto &r : item.standardmessage().reactions())
                requireKnown(r.authorid(), "reaction author ");
        }
    }
    EXPECT_EQ(recipientsOf(result).size(), 5u); // self, Alice, Bob, Carol, the group
    const pb::ChatItem *reacted = itemSentAt(result, 100);
    ASSERT_NE(reacted, nullptr);
    ASSERT_EQ(reacted->standardmessage().reactions_size(), 2);
    QSet<quint64> reactionAuthors;
    for (const auto &r : reacted->standardmessage().reactions())
        reactionAuthors.insert(r.authorid());
    EXPECT_TRUE(reactionAuthors.contains(1)); // the own reaction
}

TEST_F(MessageBackupExporterTest, MessagesAreLeftOutOrTrimmedByWhatTheyHold)
{
    upsert(conversation(AliceAci, QStringLiteral("Alice")));
    // The two object replacement characters stand at 0 and 2, and "bold" covers 4 to 7, so the
    // style starts at 4 with length 4.
    ChatMessage mentions = message("m", AliceAci, AliceAci, 100, QStringLiteral("\uFFFC \uFFFC bold"));
    mentions.Mentions = {MessageMention{0, 1, BobAci}, MessageMention{2, 1, QStringLiteral("+15550001111")}};
    mentions.TextStyles = {MessageTextStyle{4, 4, MessageTextStyleKind::Bold}};
    add(mentions);
    // Spaces count as text and keep the message, while the empty body at 300 leaves nothing to
    // export.
    add(message("blank", AliceAci, AliceAci, 200, "   "));
    add(message("empty", AliceAci, AliceAci, 300, ""));
    // Poll and view-once messages are dropped whole, although both have a body that could be
    // exported as text.
    ChatMessage poll = message("poll", AliceAci, AliceAci, 400, "poll");
    poll.Poll = Quelvan::Core::Models::PollInfo{QStringLiteral("Q?"), false, {"a", "b"}, {}, false};
    add(poll);
    ChatMessage viewOnce = message("once", AliceAci, AliceAci, 500, "view once");
    viewOnce.IsViewOnce = true;
    add(viewOnce);
    // A sender that is no UUID can't become a recipient, so the item would have no author to name.
    add(message("stranger", AliceAci, QStringLiteral("not-a-uuid"), 600, "who?"));
    ChatMessage edited = message("edited", AliceAci, SelfAci, 700, "changed", true);
    // The revision is expected at 700, the sent time, and not at 650: an edit is not exported as
    // older than its message.
    edited.EditedAtMs = 650; // edited before it was sent, by the clocks
    add(edited);
    ChatMessage deleted = message("deleted", AliceAci, AliceAci, 800, "gone");
    // The body is still stored, but the item must hold the deletion marker in place of the text.
    deleted.IsDeleted = true;
    add(deleted);
    // The body is as empty as that of the message at 300; these three are exported because the
    // attachment map below has entries under their ids.
    add(message("voice", AliceAci, AliceAci, 900, ""));
    add(message("gif", AliceAci, AliceAci, 1000, ""));
    add(message("borderless", AliceAci, AliceAci, 1100, ""));

    const BackupExportAttachments attachments{
        {"voice", {exportedAttachment(1)}}, {"gif", {exportedAttachment(8)}}, {"borderless", {exportedAttachment(3)}}};
    const BackupExportResult result = exportAll(attachments);

    const auto &ranges = itemSentAt(result, 100)->standardmessage().text().bodyranges();
    ASSERT_EQ(ranges.size(), 2); // the mention of a phone number is dropped
    EXPECT_EQ(QByteArray::fromStdString(ranges[0].mentionaci()).toHex(),
              QByteArray("bbbbbbbb000040008000000000000002"));
    EXPECT_EQ(ranges[1].style(), pb::BodyRange::BOLD);
    // Still 4: dropping the other mention removes its range and leaves the offsets of the rest
    // alone.
    EXPECT_EQ(ranges[1].start(), 4u);

    ASSERT_NE(itemSentAt(result, 200), nullptr);
    EXPECT_EQ(itemSentAt(result, 200)->standardmessage().text().body(), "   ");
    for (quint64 leftOut : {300, 400, 500, 600})
        EXPECT_EQ(itemSentAt(result, leftOut), nullptr) << leftOut;

    const pb::ChatItem *e = itemSentAt(result, 700);
    ASSERT_EQ(e->revisions_size(), 1);
    EXPECT_EQ(e->revisions(0).datesent(), 700u);
    EXPECT_EQ(e->authorid(), 1u);
    EXPECT_TRUE(e->has_outgoing());
    EXPECT_TRUE(itemSentAt(result, 800)->has_remotedeletedmessage());
    EXPECT_FALSE(itemSentAt(result, 800)->has_standardmessage());

    // Flags 1 and 8 map to kinds of their own. The 3 contains bit 1 and yet gives NONE, so a plain
    // test of that bit would be wrong.
    const auto flagOf = [&](quint64 sent) { return itemSentAt(result, sent)->standardmessage().attachments(0).flag(); };
    EXPECT_EQ(flagOf(900), pb::MessageAttachment::VOICE_MESSAGE);
    EXPECT_EQ(flagOf(1000), pb::MessageAttachment::GIF);
    EXPECT_EQ(flagOf(1100), pb::MessageAttachment::NONE);
    const auto &locator = itemSentAt(result, 900)->standardmessage().attachments(0).pointer().locatorinfo();
    EXPECT_EQ(locator.medianame(), "media-1");
    EXPECT_EQ(locator.mediatiercdnnumber(), 3u);
    EXPECT_FALSE(locator.has_transitcdnkey());
    // Sent at 100, 200, 700, 800, 900, 1000 and 1100; the deleted message counts too.
    EXPECT_EQ(result.ExportedCount, 7);

    // An attachment without a key fails the whole export, instead of being left out like the
    // messages above.
    BackupExportAttachments keyless = attachments;
    keyless["voice"][0].Key = QByteArray();
    EXPECT_THROW(exportAll(keyless), Corvanti::ArgumentException);
}

// A contact is put together from its row, nickname, note, username, identity and conversation
// flags, and a group snapshot from the conversation, description, access control and member rows.
TEST_F(MessageBackupExporterTest, ContactDetailsIdentityAndGroupSnapshotAreExported)
{
    Quelvan::Storage::ContactRecord row;
    row.ServiceId = AliceAci;
    row.ProfileName = QStringLiteral("Alice Profile");
    row.Number = QStringLiteral("+15550002222");
    row.ProfileKey = QByteArray(32, 'p');
    sync(store->UpsertContactAsync(row));
    // Split at the space into given and family name, whereas the profile name "Alice Profile" goes
    // whole into the given name.
    sync(store->SetContactNicknameAsync(AliceAci, QStringLiteral("Ally Cat")));
    sync(store->SetContactNoteAsync(AliceAci, QStringLiteral("met at the fair")));
    sync(store->SetContactUsernameAsync(AliceAci, QStringLiteral("@ally.12")));
    Conversation alice = conversation(AliceAci, QStringLiteral("Alice"));
    alice.IsHidden = true;
    alice.IsMessageRequest = true;
    alice.IsBlocked = true;
    upsert(alice);
    sync(store->SaveIdentityAsync(AliceAci + QStringLiteral(".1"), QByteArray(33, '\x05')));
    sync(store->MarkIdentityVerifiedAsync(AliceAci + QStringLiteral(".1"), true));

    Conversation group = conversation(GroupServiceId, QStringLiteral("Team"));
    group.IsGroup = true;
    upsert(group);
    sync(store->SetGroupDescriptionAsync(GroupServiceId, QStringLiteral("about the team")));
    // The 2 comes out as MEMBER for attributes and the 3 as ADMINISTRATOR for members; two
    // different values would show a swap.
    sync(store->SetGroupAccessControlAsync(GroupServiceId, 2, 3));
    sync(store->ReplaceGroupMembersAsync(
        GroupServiceId,
        QList<Quelvan::Storage::GroupMemberRow>{{AliceAci, true}, {QStringLiteral("+1555"), false}, {BobAci, false}},
        7));

    const BackupExportResult result = exportAll();
    const auto recipients = recipientsOf(result);
    // The own account, Alice and the group, in this order. Bob is a group member and nothing else,
    // and membership alone adds no recipient.
    ASSERT_EQ(recipients.size(), 3u);
    const pb::Contact &c = recipients[1].contact();
    EXPECT_EQ(c.profilegivenname(), "Alice Profile");
    EXPECT_FALSE(c.has_profilefamilyname());
    EXPECT_EQ(c.nickname().given(), "Ally");
    EXPECT_EQ(c.nickname().family(), "Cat");
    EXPECT_EQ(c.note(), "met at the fair");
    EXPECT_EQ(c.username(), "ally.12"); // as the store keeps it
    EXPECT_EQ(c.e164(), 15550002222u);
    EXPECT_EQ(c.profilekey(), std::string(32, 'p'));
    EXPECT_TRUE(c.blocked());
    EXPECT_EQ(c.visibility(), pb::Contact::HIDDEN_MESSAGE_REQUEST);
    EXPECT_EQ(c.identitykey(), std::string(33, '\x05'));
    EXPECT_EQ(c.identitystate(), pb::Contact::VERIFIED);

    const auto &snapshot = recipients[2].group().snapshot();
    EXPECT_EQ(snapshot.title().title(), "Team");
    EXPECT_EQ(snapshot.description().descriptiontext(), "about the team");
    EXPECT_EQ(snapshot.accesscontrol().attributes(), pb::Group::AccessControl::MEMBER);
    EXPECT_EQ(snapshot.accesscontrol().members(), pb::Group::AccessControl::ADMINISTRATOR);
    EXPECT_EQ(snapshot.version(), 7u);
    ASSERT_EQ(snapshot.members_size(), 2); // the phone-number row is no UUID
    EXPECT_EQ(snapshot.members(0).role(), pb::Group::Member::ADMINISTRATOR);
    EXPECT_EQ(snapshot.members(1).role(), pb::Group::Member::DEFAULT);
}

// Progress is reported once before the first conversation and once after each, so three
// conversations give four reports.
TEST_F(MessageBackupExporterTest, ProgressCountsConversationsAndCancellationStopsBeforeTheNext)
{
    for (const QString &aci : {AliceAci, BobAci, CarolAci})
        upsert(conversation(aci, aci.left(4)));
    QList<BackupProgress> seen;
    std::stop_source stop;
    const auto run = [&](bool cancelAfterFirst) {
        return sync(MessageBackupExporter::ExportAsync(*store, SelfAci, MediaRootKey, stop.get_token(), {},
                                                       [&](const BackupProgress &p) {
                                                           seen << p;
                                                           // Stopping from inside the report fixes the point:
                                                           // one conversation is done and no second one may be
                                                           // reported. The stop surfaces as an exception, not
                                                           // as a shorter result.
                                                           if (cancelAfterFirst && p.Done == 1)
                                                               stop.request_stop();
                                                       }));
    };
    run(false);
    EXPECT_EQ(seen, (QList<BackupProgress>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    seen.clear();
    EXPECT_THROW(run(true), Corvanti::OperationCanceled);
    EXPECT_EQ(seen.last(), (BackupProgress{1, 3}));
}
