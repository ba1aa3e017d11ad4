/*
 * Feeds hand-built backup frames to MessageBackupImporter and checks the conversations and
 * messages that end up in a SQLite store. Frames refer to each other by number: a chat names a
 * recipient, an item names a chat and an author, and some tests leave the target out on purpose.
 * Other tests store conversations first or import twice, to show that an import merges into what
 * is there. One test runs a second coroutine on the same store while the import is under way.
 */
#include "tests/client/client/backup/BackupTestSupport.h"

#include "client/client/backup/MessageBackupImporter.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Backup;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::LibRovozi::BackupImportResult;
using Quelvan::LibRovozi::BackupProgress;
using Quelvan::LibRovozi::MessageBackupImporter;
using Quelvan::LibRovozi::Native::GroupV2Native;
using Quelvan::Storage::SqliteMessageStore;

namespace {

class MessageBackupImporterTest : public BackupStoreTest {
protected:
    void SetUp() override { store = &openStore(); }

    // Takes the frames by value, so a test can pass the same list twice; the move empties this
    // copy alone.
    BackupImportResult import(std::vector<pb::Frame> frames)
    {
        return sync(MessageBackupImporter::ImportAsync(*store, SelfAci, std::move(frames)));
    }
    std::optional<Conversation> conversationOf(const QString &id) { return sync(store->GetConversationAsync(id)); }
    std::optional<ChatMessage> messageOf(const QString &id) { return sync(store->GetMessageAsync(id)); }
    // Asks for at most 1000 messages, so a larger conversation would be counted too low.
    // WriteBatchSize + 10 in the progress test has to stay within that.
    qsizetype messageCount(const QString &conversationId)
    {
        return sync(store->GetMessagesAsync(conversationId, 1000)).size();
    }

    SqliteMessageStore *store = nullptr;
};

pb::Frame pinnedChat(quint64 id, quint64 recipientId, quint32 order)
{
    pb::Frame f = chat(id, recipientId);
    f.mutable_chat()->set_pinnedorder(order);
    return f;
}

// Changes the item in place and returns a pointer into it, so further settings must be made before
// the frame is copied into a list.
pb::MessageAttachment *addAttachment(pb::Frame &item, const std::string &key, const std::string &transitKey,
                                     const std::string &mediaName)
{
    auto *a = item.mutable_chatitem()->mutable_standardmessage()->add_attachments();
    auto *pointer = a->mutable_pointer();
    pointer->set_contenttype("image/jpeg");
    pointer->set_filename("photo.jpg");
    auto *locator = pointer->mutable_locatorinfo();
    locator->set_key(key);
    locator->set_size(4096);
    // With an empty key the transit fields stay unset, which leaves the media tier as the sole
    // place to fetch from.
    if (!transitKey.empty()) {
        locator->set_transitcdnkey(transitKey);
        locator->set_transitcdnnumber(2);
    }
    locator->set_medianame(mediaName);
    return a;
}

// What the receive loop writes to Alice's conversation while an import runs, and what it found undone.
struct LiveWrites {
    SqliteMessageStore *Store = nullptr;
    qint64 FirstAt = 0;
    int Lead = 0; // reads before the first write
    // A plain bool will do, since the import and the loop run on one thread and take turns at
    // co_await.
    bool ImportDone = false;
    int Written = 0;
    QStringList Undone;
};

// One stored message after the other, as the receive loop does: the conversation's row is written,
// then read back. Runs on the thread of the import, as the client's own loop does.
QCoro::Task<void> receiveWhileImporting(LiveWrites *live)
{
    for (int i = 0; i < live->Lead; ++i) {
        auto reading = live->Store->GetConversationAsync(AliceAci);
        co_await std::move(reading);
    }
    while (!live->ImportDone) {
        Conversation row = conversation(AliceAci, QStringLiteral("Alice"));
        // Each write gets its own time and preview, so a row read back can be told from that of an
        // earlier write.
        row.LastMessageAtMs = live->FirstAt + live->Written;
        row.LastMessagePreview = QStringLiteral("live %1").arg(live->Written);
        row.UnreadCount = 1;
        auto writing = live->Store->UpsertConversationAsync(row);
        co_await std::move(writing);
        // Counted before the read-back, so an undone write counts as well; the last write is
        // therefore number Written - 1.
        ++live->Written;
        auto reading = live->Store->GetConversationAsync(AliceAci);
        const std::optional<Conversation> after = co_await std::move(reading);
        // This coroutine writes nothing between its upsert and its read, so a missing or different
        // row means that the import has overwritten it.
        if (!after || after->LastMessageAtMs != row.LastMessageAtMs ||
            after->LastMessagePreview != row.LastMessagePreview)
            live->Undone << *row.LastMessagePreview;
    }
}

QCoro::Task<void> importBesideTheReceiveLoop(std::vector<pb::Frame> frames, LiveWrites *live)
{
    // The loop starts at the import's first progress report, before the import's first store operation.
    std::optional<QCoro::Task<void>> loop;
    // The callback runs for each report but starts the loop once. Both loop and live must exist
    // until the loop has ended, which the last co_await sees to.
    auto importing =
        MessageBackupImporter::ImportAsync(*live->Store, SelfAci, std::move(frames), {}, [&](const BackupProgress &) {
            if (!loop)
                loop.emplace(receiveWhileImporting(live));
        });
    co_await std::move(importing);
    // Must be set before the loop is awaited: the loop ends when it sees this, so the other way
    // round the await would never finish.
    live->ImportDone = true;
    if (loop)
        co_await std::move(*loop);
}

} // namespace

TEST_F(MessageBackupImporterTest, AWriteOfTheSameConversationDuringTheImportIsNeverUndone)
{
    // Both sides await one store operation at a time on one thread, so the store's worker takes
    // their operations in turn and each write of the loop falls between two operations of the
    // import. Started with 0 and with 1 read ahead, the loop's writes meet both halves of each of
    // the import's conversation updates.
    for (int lead = 0; lead < 2; ++lead) {
        SCOPED_TRACE(lead);
        LiveWrites live;
        live.Store = store;
        // Above the item times in the frames, at most 2000, so the live row must stay the newest.
        // The second round starts 10,000 later, which puts it above the first as long as that made
        // fewer writes than this.
        live.FirstAt = 100'000 + lead * 10'000;
        live.Lead = lead;
        sync(importBesideTheReceiveLoop(framesOf({selfRecipient(), contactRecipient(2, AliceAci, "Alice"),
                                                  contactRecipient(3, BobAci, "Bob"), chat(1, 2), chat(2, 3),
                                                  unreadItem(1, 2, 1000, "from the backup"),
                                                  textItem(2, 3, 1500, "Bob's"), textItem(1, 2, 2000, "also")}),
                                        &live));
        EXPECT_GE(live.Written, 4); // the loop wrote all along the import
        EXPECT_EQ(live.Undone, QStringList());
        const auto alice = conversationOf(AliceAci);
        ASSERT_TRUE(alice);
        // With 5 writes in the first round the times would run from 100,000 to 100,004.
        EXPECT_EQ(alice->LastMessageAtMs, live.FirstAt + live.Written - 1);
        EXPECT_EQ(alice->LastMessagePreview, QStringLiteral("live %1").arg(live.Written - 1));
        // Still 2 after the second round, which imports the same frames again.
        EXPECT_EQ(messageCount(AliceAci), 2);
    }
}

TEST_F(MessageBackupImporterTest, ImportingTheSameFramesTwiceRewritesTheSameMessagesAndAddsNoUnread)
{
    const auto frames =
        framesOf({selfRecipient(), contactRecipient(2, AliceAci, "Alice"), chat(1, 2), textItem(1, 2, 1000, "one"),
                  unreadItem(1, 2, 2000, "two"), textItem(1, 1, 3000, "three", true)});
    const BackupImportResult first = import(frames);
    EXPECT_EQ(first.Messages, 3);
    EXPECT_EQ(first.ConversationIds, QStringList{AliceAci});
    EXPECT_EQ(messageCount(AliceAci), 3);
    // The id holds the item's sent time, 2000, and its author's recipient id, 2. A repeated import
    // therefore meets the same row instead of adding one.
    ASSERT_TRUE(messageOf(QStringLiteral("backup:1:2000:2")));
    EXPECT_EQ(messageOf(QStringLiteral("backup:1:3000:1"))->SenderServiceId, SelfAci);
    EXPECT_EQ(conversationOf(AliceAci)->UnreadCount, 1);

    const BackupImportResult second = import(frames);
    EXPECT_EQ(second.Messages, 3); // written again
    EXPECT_EQ(messageCount(AliceAci), 3);
    // Items already stored add nothing to the count; otherwise it would be 2 here.
    EXPECT_EQ(conversationOf(AliceAci)->UnreadCount, 1);
    EXPECT_EQ(conversationOf(AliceAci)->LastMessageAtMs, 3000);
}

TEST_F(MessageBackupImporterTest, UnreadCountsIncomingUnreadItemsAndTheLatestItemGivesThePreview)
{
    // Items come out of time order, 1000, 3000, 2000, 3000, so the latest has to be found by time
    // and not by position.
    const auto frames = framesOf({selfRecipient(), contactRecipient(2, AliceAci, "Alice"), chat(1, 2),
                                  unreadItem(1, 2, 1000, "first unread"), unreadItem(1, 2, 3000, "latest"),
                                  textItem(1, 2, 2000, "read"), textItem(1, 1, 3000, "mine at the same time", true),
                                  contactRecipient(3, BobAci), chat(2, 3)});
    // An outgoing item is never unread, even when marked so.
    std::vector<pb::Frame> withOddOutgoing = frames;
    // Last in the list but oldest in time, so it must change neither the preview nor the time.
    pb::Frame outgoing = textItem(1, 1, 500, "old outgoing", true);
    withOddOutgoing.push_back(outgoing);
    import(withOddOutgoing);

    const auto alice = conversationOf(AliceAci);
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->UnreadCount, 2);
    EXPECT_EQ(alice->LastMessageAtMs, 3000);
    EXPECT_EQ(alice->LastMessagePreview, QStringLiteral("mine at the same time")); // a later equal time wins
    // A chat without items keeps the placeholder time and no preview.
    const auto bob = conversationOf(BobAci);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->LastMessageAtMs, 1);
    EXPECT_EQ(bob->LastMessagePreview, std::nullopt);
    EXPECT_EQ(bob->UnreadCount, 0);
}

TEST_F(MessageBackupImporterTest, PinnedChatsArePinnedInFrameOrderWhateverTheirNumbers)
{
    const QString earlier = QStringLiteral("eeeeeeee-0000-4000-8000-000000000005");
    Conversation pinnedBefore = conversation(earlier, QStringLiteral("Pinned before"));
    pinnedBefore.IsPinned = true;
    sync(store->UpsertConversationAsync(pinnedBefore));
    import(
        framesOf({selfRecipient(), contactRecipient(2, AliceAci, "Alice"), contactRecipient(3, BobAci, "Bob"),
                  contactRecipient(4, CarolAci, "Carol"), pinnedChat(1, 2, 3), pinnedChat(2, 3, 1), pinnedChat(3, 4, 2),
                  contactRecipient(5, QStringLiteral("dddddddd-0000-4000-8000-000000000004")), pinnedChat(4, 5, 0)}));
    // The limit of 10 is above the five expected conversations. The list gives pins in their pin
    // order, and filtering keeps it. By the numbers 3, 1 and 2 the order would be Bob, Carol,
    // Alice; by frames it is Alice, Bob, Carol.
    const auto listed = sync(store->ListConversationsAsync(10));
    ASSERT_EQ(listed.size(), 5);
    QStringList pinned;
    for (const Conversation &c : listed)
        if (c.IsPinned)
            pinned << c.Id;
    // After the pin already there; pinnedOrder 0 is not pinned.
    EXPECT_EQ(pinned, (QStringList{earlier, AliceAci, BobAci, CarolAci}));
}

// An attachment can lie in two places, and each usable place gives an entry in its own list.
TEST_F(MessageBackupImporterTest, AttachmentsAreListedForFetchingByWhereTheyLie)
{
    const std::string key64(64, 'k');
    pb::Frame both = textItem(1, 2, 1000, "");
    addAttachment(both, key64, "transit-key", "media-name");
    // A 32-byte key is not usable, and as the text is empty too, nothing of the item is left.
    pb::Frame shortKey = textItem(1, 2, 2000, "");
    addAttachment(shortKey, std::string(32, 'k'), "transit-key", "media-name");
    pb::Frame hashNamed = textItem(1, 2, 3000, "caption");
    // The blank media name makes the importer use the plaintext hash in hex instead: bytes 01 and
    // ab give "01ab".
    auto *voice = addAttachment(hashNamed, key64, "", "  ");
    voice->mutable_pointer()->mutable_locatorinfo()->set_plaintexthash(std::string("\x01\xab", 2));
    voice->set_flag(pb::MessageAttachment::VOICE_MESSAGE);

    const BackupImportResult result =
        import(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2), both, shortKey, hashNamed}));
    EXPECT_EQ(result.Messages, 2); // the item with only an unusable attachment is not imported
    EXPECT_FALSE(messageOf(QStringLiteral("backup:1:2000:2")));

    // From the first item alone: the second has an unusable key and the third no transit key.
    ASSERT_EQ(result.TransitAttachments.size(), 1);
    const auto &transit = result.TransitAttachments[0];
    EXPECT_EQ(transit.MessageId, QStringLiteral("backup:1:1000:2"));
    EXPECT_EQ(transit.Pointer.cdnkey(), "transit-key");
    EXPECT_EQ(transit.Pointer.key(), key64);
    EXPECT_EQ(transit.Pointer.cdnnumber(), 2u);
    EXPECT_EQ(transit.Pointer.size(), 4096u);
    EXPECT_EQ(transit.Pointer.contenttype(), "image/jpeg");

    ASSERT_EQ(result.MediaAttachments.size(), 2);
    EXPECT_EQ(result.MediaAttachments[0].MessageId, QStringLiteral("backup:1:1000:2"));
    EXPECT_EQ(result.MediaAttachments[0].MediaName, QStringLiteral("media-name"));
    EXPECT_EQ(result.MediaAttachments[0].MediaTierCdnNumber, 3); // none given
    EXPECT_EQ(result.MediaAttachments[0].Key, QByteArray(64, 'k'));
    EXPECT_EQ(result.MediaAttachments[1].MediaName, QStringLiteral("01ab"));
    EXPECT_EQ(result.MediaAttachments[1].Flags, 1u);

    // Previews of messages without text name their attachment.
    EXPECT_EQ(conversationOf(AliceAci)->LastMessagePreview, QStringLiteral("caption"));
    const auto only = import(framesOf({selfRecipient(), contactRecipient(2, BobAci), chat(1, 2), both}));
    // The text is empty, so the preview is made of a label for images and the file name.
    EXPECT_EQ(conversationOf(BobAci)->LastMessagePreview, QStringLiteral("[图片] photo.jpg"));
    EXPECT_EQ(only.Messages, 1);
}

TEST_F(MessageBackupImporterTest, ItemsCarryTheirTimesEditsExpiryAndDeletion)
{
    // The current time, so the end of the 60-second timer set below lies in the future. The
    // offsets of 10 ms keep the ids apart, since an id holds the sent time.
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    pb::Frame expiring = textItem(1, 2, now, "goes away");
    expiring.mutable_chatitem()->set_expiresinms(60'000);
    pb::Frame edited = textItem(1, 2, now + 10, "edited");
    // The revision is older than the item. EditedAtMs is expected from the item's own time, now +
    // 10, and not from now - 50.
    edited.mutable_chatitem()->add_revisions()->set_datesent(now - 50);
    pb::Frame deleted = textItem(1, 2, now + 20, "");
    deleted.mutable_chatitem()->mutable_remotedeletedmessage();
    pb::Frame blank = textItem(1, 2, now + 30, "   ");
    pb::Frame strayChat = textItem(9, 2, now + 40, "chat 9 does not exist");
    pb::Frame strayAuthor = textItem(1, 7, now + 50, "author 7 does not exist");

    const auto result = import(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2), expiring, edited,
                                         deleted, blank, strayChat, strayAuthor}));
    const auto id = [](quint64 sent, quint64 author = 2) {
        return QStringLiteral("backup:1:%1:%2").arg(sent).arg(author);
    };
    const auto e = messageOf(id(now));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ExpireTimerSeconds, 60);
    // The timer counts from the sent time; from the received time the end would be 1 ms later.
    EXPECT_EQ(e->ExpiresAtMs, qint64(now) + 60'000);
    EXPECT_EQ(e->ReceivedAtMs, qint64(now) + 1);
    EXPECT_EQ(messageOf(id(now + 10))->EditedAtMs, qint64(now) + 10);
    const auto d = messageOf(id(now + 20));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsDeleted);
    // isNull asks for more than an empty string: a deleted message has no body at all, whereas the
    // blank one keeps its three spaces.
    EXPECT_TRUE(d->Body.isNull());
    EXPECT_EQ(messageOf(id(now + 30))->Body, QStringLiteral("   "));
    // An unknown author still gives the message, with no sender.
    const auto stray = messageOf(id(now + 50, 7));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->SenderServiceId, QString());
    // Six items less the one in chat 9. A missing chat leaves no conversation to put the message
    // in, while a missing author costs just the sender.
    EXPECT_EQ(result.Messages, 5);
    EXPECT_EQ(conversationOf(AliceAci)->LastMessagePreview, QStringLiteral("author 7 does not exist"));

    // A received message not yet read keeps its timer for the first read; once read it runs from then.
    pb::Frame unread = unreadItem(1, 2, now + 60, "not read yet");
    unread.mutable_chatitem()->set_expiresinms(30'000);
    import(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2), unread}));
    const auto u = messageOf(id(now + 60));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->ExpireTimerSeconds, 30);
    EXPECT_FALSE(u->ExpiresAtMs.has_value());
    // Lower bound for the start of the timer, taken before the message is marked read.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(sync(store->TryUpgradeMessageStatusAsync(u->Id, Quelvan::Core::Models::MessageStatus::Read)));
    const auto read = messageOf(u->Id);
    ASSERT_TRUE(read && read->ExpiresAtMs);
    EXPECT_GE(*read->ExpiresAtMs, before + 30'000);
}

TEST_F(MessageBackupImporterTest, TwoChatsOfOneContactMeetInOneConversationAndUnusableChatsAreSkipped)
{
    // A group with a master key of 16 bytes instead of 32 gives no conversation, so chat 4, which
    // refers to it, is skipped.
    pb::Frame noKeyGroup;
    noKeyGroup.mutable_recipient()->set_id(5);
    noKeyGroup.mutable_recipient()->mutable_group()->set_masterkey(std::string(16, 'g'));
    const auto result = import(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2), chat(2, 2),
                                         textItem(1, 2, 1000, "in chat 1"), textItem(2, 2, 2000, "in chat 2"),
                                         chat(3, 4), textItem(3, 2, 3000, "chat without recipient"), noKeyGroup,
                                         chat(4, 5), groupRecipient(6, '\x07'), chat(5, 6)}));
    const QString groupId = GroupV2Native::FromMasterKey(QByteArray(32, '\x07'));
    // In the order of the chat frames and without repeats, as chats 1 and 2 both lead to Alice.
    // The group is listed although it has no items.
    EXPECT_EQ(result.ConversationIds, (QStringList{AliceAci, groupId}));
    EXPECT_EQ(messageCount(AliceAci), 2);
    // The item of chat 3 is dropped with its chat, although its author is known.
    EXPECT_EQ(result.Messages, 2);
    EXPECT_EQ(conversationOf(AliceAci)->LastMessageAtMs, 2000);
}

TEST_F(MessageBackupImporterTest, LiveConversationsKeepTheirNewerMessageAndUnreadCount)
{
    // The socket stored a newer message while the restore ran.
    Conversation live = conversation(AliceAci, QStringLiteral("Alice"));
    // Three cases follow: Alice's live message is newer than the backup's, Bob's is older, and
    // Carol has no item in the backup at all.
    live.LastMessageAtMs = 50'000;
    live.LastMessagePreview = QStringLiteral("live message");
    live.UnreadCount = 2;
    sync(store->UpsertConversationAsync(live));
    Conversation older = conversation(BobAci, QStringLiteral("Bob"));
    older.LastMessageAtMs = 500;
    older.LastMessagePreview = QStringLiteral("old live message");
    older.UnreadCount = 1;
    sync(store->UpsertConversationAsync(older));
    Conversation quiet = conversation(CarolAci, QStringLiteral("Carol"));
    quiet.LastMessageAtMs = 7'000;
    quiet.LastMessagePreview = QStringLiteral("quiet");
    sync(store->UpsertConversationAsync(quiet));

    import(framesOf({selfRecipient(), contactRecipient(2, AliceAci), contactRecipient(3, BobAci),
                     contactRecipient(4, CarolAci), chat(1, 2), chat(2, 3), chat(3, 4),
                     unreadItem(1, 2, 1000, "from the backup"), unreadItem(2, 3, 1000, "newer from the backup")}));

    const auto a = conversationOf(AliceAci);
    EXPECT_EQ(a->LastMessageAtMs, 50'000);
    EXPECT_EQ(a->LastMessagePreview, QStringLiteral("live message"));
    // Unread counts add up whichever message is newer: 2 + 1 here and 1 + 1 for Bob.
    EXPECT_EQ(a->UnreadCount, 3);
    const auto b = conversationOf(BobAci);
    EXPECT_EQ(b->LastMessageAtMs, 1000);
    EXPECT_EQ(b->LastMessagePreview, QStringLiteral("newer from the backup"));
    EXPECT_EQ(b->UnreadCount, 2);
    const auto c = conversationOf(CarolAci); // no items in the backup
    // The placeholder time 1 of a chat without items must not replace an existing time.
    EXPECT_EQ(c->LastMessageAtMs, 7'000);
    EXPECT_EQ(c->LastMessagePreview, QStringLiteral("quiet"));
}

TEST_F(MessageBackupImporterTest, ProgressCountsFramesUpToTheTotal)
{
    std::vector<pb::Frame> frames = framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2)});
    // Ten more than one batch, so the items don't fit in a single write batch.
    const qsizetype items = MessageBackupImporter::WriteBatchSize + 10;
    for (qsizetype i = 0; i < items; ++i)
        frames.push_back(textItem(1, 2, quint64(1000 + i), QStringLiteral("m%1").arg(i)));
    QList<BackupProgress> seen;
    sync(MessageBackupImporter::ImportAsync(*store, SelfAci, frames, {}, [&](const BackupProgress &p) { seen << p; }));
    const qint64 total = qint64(frames.size());
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), (BackupProgress{0, total}));
    EXPECT_EQ(seen.last(), (BackupProgress{total, total}));
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].Done, seen[i - 1].Done);
        EXPECT_EQ(seen[i].Total, total);
    }
    EXPECT_EQ(messageCount(AliceAci), items);
    // The messages are already stored by the first import, so the returned number counts messages
    // written and not new ones.
    EXPECT_EQ(sync(MessageBackupImporter::ImportTextAsync(*store, SelfAci, frames)), qint32(items));
}
