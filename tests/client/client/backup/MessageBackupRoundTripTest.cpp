// A store exported, written, compressed, encrypted, decrypted, read and imported into a fresh store.
#include "tests/client/client/backup/BackupTestSupport.h"

#include "client/client/backup/MessageBackupExporter.h"
#include "client/client/backup/MessageBackupImporter.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include "common/Identifiers.h"
#include "common/crypto/Crypto.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Backup;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::LinkPreview;
using Quelvan::Core::Models::MessageMention;
using Quelvan::Core::Models::MessageQuote;
using Quelvan::Core::Models::MessageReaction;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Quelvan::Core::Models::SharedContactInfo;
using Quelvan::LibRovozi::BackupExportResult;
using Quelvan::LibRovozi::BackupImportResult;
using Quelvan::LibRovozi::MessageBackupExporter;
using Quelvan::LibRovozi::MessageBackupImporter;
using Quelvan::Protocol::Backup::MessageBackupFile;
using Quelvan::Storage::SqliteMessageStore;

namespace {

const QString GroupServiceId = QStringLiteral("gvmk:") + QString(64, u'c');
const QString ImportedGroupId = Quelvan::LibRovozi::Native::GroupV2Native::FromMasterKey(QByteArray(32, '\xcc'));

class MessageBackupRoundTripTest : public BackupStoreTest {
protected:
    // The whole road of a backup: what the upload writes and what a restore reads.
    BackupImportResult carryOver(SqliteMessageStore &from, SqliteMessageStore &to)
    {
        exported = sync(MessageBackupExporter::ExportAsync(from, SelfAci, QByteArray(32, 'r')));
        const QByteArray file = MessageBackupFile::Encrypt(
            MessageBackupFile::Gzip(MessageBackupFile::WritePlaintext(exported.Info, exported.Frames)), testKeys(),
            Corvanti::Crypto::randomBytes(16));
        MessageBackupFile::Contents read = MessageBackupFile::Read(MessageBackupFile::Decrypt(file, testKeys()));
        EXPECT_EQ(read.Info.mediarootbackupkey(), std::string(32, 'r'));
        return sync(MessageBackupImporter::ImportAsync(to, SelfAci, std::move(read.Frames)));
    }

    // The id the import gives the item sent at that time.
    QString importedId(quint64 sent) const
    {
        for (const auto &f : exported.Frames)
            if (f.has_chatitem() && f.chatitem().datesent() == sent)
                return QStringLiteral("backup:%1:%2:%3")
                    .arg(f.chatitem().chatid())
                    .arg(sent)
                    .arg(f.chatitem().authorid());
        return QStringLiteral("<not exported>");
    }

    BackupExportResult exported;
};

} // namespace

TEST_F(MessageBackupRoundTripTest, MessagesComeBackWithTheirPartsUnderBackupIds)
{
    SqliteMessageStore &source = openStore(QStringLiteral("source"));
    const qint64 t0 = 1'700'000'000'000;

    Quelvan::Storage::ContactRecord aliceRow;
    aliceRow.ServiceId = AliceAci;
    aliceRow.ProfileName = QStringLiteral("Alice");
    sync(source.UpsertContactAsync(aliceRow));
    sync(source.UpsertConversationAsync(conversation(AliceAci, QStringLiteral("Alice"))));

    ChatMessage rich = message("rich", AliceAci, AliceAci, t0 + 1, QStringLiteral("hi \uFFFC, **see** this"));
    rich.Mentions = {MessageMention{3, 1, BobAci}};
    rich.TextStyles = {MessageTextStyle{6, 7, MessageTextStyleKind::Bold},
                       MessageTextStyle{0, 2, MessageTextStyleKind::Spoiler}};
    rich.Quote =
        MessageQuote{SelfAci, t0, QStringLiteral("what I said"), QStringLiteral("image/png"), QStringLiteral("p.png")};
    rich.LinkPreview = LinkPreview{QStringLiteral("https://example.org/a"), QStringLiteral("Example"),
                                   QStringLiteral("An example page")};
    rich.IsSealedSender = true;
    sync(source.AddMessageAsync(rich));
    sync(source.UpsertReactionAsync("rich", BobAci, QStringLiteral("👍")));
    sync(source.UpsertReactionAsync("rich", SelfAci, QStringLiteral("❤")));

    ChatMessage card = message("card", AliceAci, SelfAci, t0 + 2, QString(), true);
    card.SharedContact = SharedContactInfo{QStringLiteral("Dora Explorer"), QStringLiteral("+15550003333")};
    sync(source.AddMessageAsync(card));

    sync(source.UpsertConversationAsync(conversation(SelfAci, QStringLiteral("me"))));
    sync(source.AddMessageAsync(message("note", SelfAci, SelfAci, t0 + 3, "remember the milk", true)));

    Conversation group = conversation(GroupServiceId, QStringLiteral("群组"));
    group.IsGroup = true;
    sync(source.UpsertConversationAsync(group));
    sync(source.AddMessageAsync(message("grp", GroupServiceId, BobAci, t0 + 4, "in the group")));

    SqliteMessageStore &target = openStore(QStringLiteral("target"));
    const BackupImportResult result = carryOver(source, target);
    EXPECT_EQ(result.Messages, exported.ExportedCount);
    EXPECT_EQ(result.Messages, 4);
    EXPECT_EQ(result.ConversationIds.size(), 3);

    const auto back = sync(target.GetMessageAsync(importedId(t0 + 1)));
    ASSERT_TRUE(back) << importedId(t0 + 1).toStdString();
    EXPECT_TRUE(back->Id.startsWith(QStringLiteral("backup:")));
    EXPECT_EQ(back->ConversationId, AliceAci);
    EXPECT_EQ(back->SenderServiceId, AliceAci);
    EXPECT_EQ(back->Body, rich.Body);
    EXPECT_EQ(back->Mentions, rich.Mentions);
    EXPECT_EQ(back->TextStyles, rich.TextStyles);
    ASSERT_TRUE(back->Quote);
    EXPECT_EQ(back->Quote->AuthorServiceId, SelfAci);
    EXPECT_EQ(back->Quote->SentAtMs, t0);
    EXPECT_EQ(back->Quote->Text, QStringLiteral("what I said"));
    EXPECT_EQ(back->Quote->AttachmentContentType, QStringLiteral("image/png"));
    EXPECT_EQ(back->Quote->AttachmentFileName, QStringLiteral("p.png"));
    EXPECT_EQ(back->LinkPreview, rich.LinkPreview);
    EXPECT_TRUE(back->IsSealedSender);
    EXPECT_FALSE(back->IsOutgoing);
    EXPECT_EQ(back->Status, MessageStatus::Delivered);
    QList<MessageReaction> reactions = back->Reactions;
    std::sort(reactions.begin(), reactions.end(),
              [](const MessageReaction &a, const MessageReaction &b) { return a.Emoji < b.Emoji; });
    ASSERT_EQ(reactions.size(), 2);
    EXPECT_EQ(reactions[0].Emoji, QStringLiteral("❤"));
    EXPECT_EQ(reactions[0].AuthorServiceId, SelfAci);
    EXPECT_EQ(reactions[1].AuthorServiceId, BobAci);

    const auto contactBack = sync(target.GetMessageAsync(importedId(t0 + 2)));
    ASSERT_TRUE(contactBack);
    EXPECT_TRUE(contactBack->IsOutgoing);
    EXPECT_EQ(contactBack->Status, MessageStatus::Sent);
    EXPECT_EQ(contactBack->SenderServiceId, SelfAci);
    ASSERT_TRUE(contactBack->SharedContact);
    EXPECT_EQ(contactBack->SharedContact->DisplayName, QStringLiteral("Dora Explorer"));
    EXPECT_EQ(contactBack->SharedContact->Number, QStringLiteral("+15550003333"));

    // Ids name chat, sent time and author as the backup numbers them: Self is recipient 1.
    const QString noteId = importedId(t0 + 3);
    EXPECT_TRUE(noteId.endsWith(QStringLiteral(":%1:1").arg(t0 + 3))) << noteId.toStdString();
    ASSERT_TRUE(sync(target.GetMessageAsync(noteId)));

    const auto self = sync(target.GetConversationAsync(SelfAci));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->Title, QStringLiteral("Note to Self"));
    EXPECT_EQ(self->LastMessagePreview, QStringLiteral("remember the milk"));
    EXPECT_EQ(self->LastMessageAtMs, t0 + 3);

    const auto groupBack = sync(target.GetConversationAsync(ImportedGroupId));
    ASSERT_TRUE(groupBack);
    EXPECT_EQ(groupBack->Title, QStringLiteral("群组"));
    EXPECT_TRUE(groupBack->IsGroup);
    EXPECT_EQ(groupBack->ServiceId, GroupServiceId);
    const auto groupMessage = sync(target.GetMessageAsync(importedId(t0 + 4)));
    ASSERT_TRUE(groupMessage);
    EXPECT_EQ(groupMessage->ConversationId, ImportedGroupId);
    EXPECT_EQ(groupMessage->SenderServiceId, BobAci);

    const auto alice = sync(target.GetConversationAsync(AliceAci));
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->Title, QStringLiteral("Alice"));
    EXPECT_EQ(alice->LastMessagePreview, QStringLiteral("[联系人] Dora Explorer"));
}

TEST_F(MessageBackupRoundTripTest, ContactGroupAndChatDetailsComeBack)
{
    SqliteMessageStore &source = openStore(QStringLiteral("source"));
    Quelvan::Storage::ContactRecord row;
    row.ServiceId = AliceAci;
    row.ProfileName = QStringLiteral("Alice Liddell");
    row.Number = QStringLiteral("+15550002222");
    row.ProfileKey = QByteArray(32, 'p');
    sync(source.UpsertContactAsync(row));
    sync(source.SetContactNicknameAsync(AliceAci, QStringLiteral("Ally")));
    sync(source.SetContactNoteAsync(AliceAci, QStringLiteral("met at the fair")));
    Conversation alice = conversation(AliceAci, QStringLiteral("Alice"));
    alice.IsBlocked = true;
    alice.IsHidden = true;
    alice.IsArchived = true;
    alice.IsMarkedUnread = true;
    alice.ExpireTimerSeconds = 3600;
    alice.MutedUntilMs = 8'000'000'000'000;
    sync(source.UpsertConversationAsync(alice));
    sync(source.SaveIdentityAsync(AliceAci, QByteArray(33, '\x05')));
    sync(source.MarkIdentityVerifiedAsync(AliceAci, true));

    Conversation group = conversation(GroupServiceId, QStringLiteral("Team"));
    group.IsGroup = true;
    group.IsPinned = true;
    sync(source.UpsertConversationAsync(group));
    sync(source.SetGroupDescriptionAsync(GroupServiceId, QStringLiteral("about the team")));
    sync(source.SetGroupAccessControlAsync(GroupServiceId, 2, 3));
    sync(source.ReplaceGroupMembersAsync(
        GroupServiceId, QList<Quelvan::Storage::GroupMemberRow>{{AliceAci, true}, {BobAci, false}}, 9));

    SqliteMessageStore &target = openStore(QStringLiteral("target"));
    carryOver(source, target);

    const auto a = sync(target.GetConversationAsync(AliceAci));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Title, QStringLiteral("Ally"));
    EXPECT_TRUE(a->IsBlocked);
    EXPECT_TRUE(a->IsHidden);
    EXPECT_FALSE(a->IsMessageRequest);
    EXPECT_TRUE(a->IsArchived);
    EXPECT_TRUE(a->IsMarkedUnread);
    EXPECT_EQ(a->ExpireTimerSeconds, 3600);
    EXPECT_EQ(a->MutedUntilMs, 8'000'000'000'000);
    EXPECT_EQ(a->LastMessageAtMs, 1); // no messages
    const auto contact = sync(target.GetContactAsync(AliceAci));
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->Nickname, QStringLiteral("Ally"));
    EXPECT_EQ(contact->Note, QStringLiteral("met at the fair"));
    EXPECT_EQ(contact->ProfileName, QStringLiteral("Alice Liddell"));
    EXPECT_EQ(contact->Number, QStringLiteral("+15550002222"));
    EXPECT_EQ(contact->ProfileKey, QByteArray(32, 'p'));
    EXPECT_EQ(sync(target.LoadIdentityAsync(AliceAci)), QByteArray(33, '\x05'));
    EXPECT_TRUE(sync(target.GetIdentityTrustAsync(AliceAci)).Verified);

    const auto g = sync(target.GetConversationAsync(ImportedGroupId));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Title, QStringLiteral("Team"));
    EXPECT_TRUE(g->IsPinned);
    EXPECT_EQ(sync(target.GetGroupDescriptionAsync(ImportedGroupId)), QStringLiteral("about the team"));
    EXPECT_EQ(sync(target.GetGroupAccessControlAsync(ImportedGroupId)), (Quelvan::Storage::GroupAccessControl{2, 3}));
    EXPECT_EQ(sync(target.ListGroupMembersDetailedAsync(ImportedGroupId)),
              (QList<Quelvan::Storage::GroupMemberRow>{{AliceAci, true}, {BobAci, false}}));
    EXPECT_EQ(sync(target.GetGroupRevisionAsync(ImportedGroupId)), 9u);
}

TEST_F(MessageBackupRoundTripTest, PinnedChatsKeepTheirOrder)
{
    SqliteMessageStore &source = openStore(QStringLiteral("source"));
    const QString dave = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
    qint64 at = 1000;
    for (const QString &aci : {AliceAci, BobAci, CarolAci, dave}) {
        Conversation c = conversation(aci);
        c.LastMessageAtMs = at += 1000; // newest last, so no order below is the list's own
        sync(source.UpsertConversationAsync(c));
    }
    // The store numbers these 0, 1, 2.
    sync(source.ReplacePinnedConversationsAsync({BobAci, dave, AliceAci}));

    SqliteMessageStore &target = openStore(QStringLiteral("target"));
    carryOver(source, target);

    QHash<quint64, QString> aciOfRecipient;
    for (const auto &f : exported.Frames)
        if (f.has_recipient() && f.recipient().has_contact())
            aciOfRecipient.insert(f.recipient().id(), Corvanti::Uuid::ToText(*Corvanti::Uuid::TryFromBytes(
                                                          QByteArray::fromStdString(f.recipient().contact().aci()))));
    QHash<QString, quint32> exportedOrder;
    for (const auto &f : exported.Frames)
        if (f.has_chat() && f.chat().has_pinnedorder())
            exportedOrder.insert(aciOfRecipient.value(f.chat().recipientid()), f.chat().pinnedorder());
    EXPECT_EQ(exportedOrder, (QHash<QString, quint32>{{BobAci, 1}, {dave, 2}, {AliceAci, 3}}));

    QStringList pinned;
    for (const Conversation &c : sync(target.ListConversationsAsync(10)))
        if (c.IsPinned)
            pinned << c.Id;
    EXPECT_EQ(pinned, (QStringList{BobAci, dave, AliceAci}));
}
