// Received edits, deletes and administrators' deletes: what they change, and whom they refuse.

#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;

namespace {

// The first eight characters matter: with no contact stored, an administrators' delete is expected
// to show this id cut to "cccccccc" as the name.
const QString Admin = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
// StoreMessage also puts this id on every message's reaction, so a reaction from Stranger does not
// mean that Stranger wrote to the chat.
const QString Stranger = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// The one group key of these tests. GroupId and the content builders must all take it from here,
// or an envelope would name another group than the stored conversation.
QByteArray MasterKey()
{
    return QByteArray(32, '\x24');
}

// Runs the key through EnvelopeHandler's own derivation instead of writing the id out, so the
// conversation stored here has the id the handler computes for the same key.
QString GroupId()
{
    rovoziservice::DataMessage data;
    data.mutable_groupv2()->set_masterkey(MasterKey().toStdString());
    return EnvelopeHandler::TryConversationIdFromGroupV2(data).value();
}

// Dropping the dashes turns the 36 characters of an id into 32 hex digits, which become 16 bytes;
// Admin starts cc cc cc cc 00 00 40 00. QByteArray::fromHex skips characters that are not hex
// digits, so a mistyped id gives a shorter array and no error.
QByteArray AciBytes(const QString &aci)
{
    return QByteArray::fromHex(aci.toLatin1().replace('-', ""));
}

class EditsAndDeletes : public ReceiveTest {
protected:
    // Fills everything a tombstone must lose (text, attachment, quote, link preview) and also the
    // reactions it must keep. The result is the message as read back from the store, not the one
    // built here, so a later comparison with Read sets two stored forms side by side. Edits and
    // deletes find their target by sentAt, never by id.
    Models::ChatMessage StoreMessage(const QString &id, const QString &conversationId, const QString &sender,
                                     qint64 sentAt, bool outgoing = false)
    {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversationId;
        message.SenderServiceId = sender;
        // Tests rely on this form: message "new" has the text "original new", which is also what a
        // chat preview is compared with.
        message.Body = QStringLiteral("original ") + id;
        message.SentAtMs = sentAt;
        message.IsOutgoing = outgoing;
        message.Status = Models::MessageStatus::Delivered;
        Models::AttachmentInfo attachment;
        attachment.Id = id + QStringLiteral("-a");
        attachment.MessageId = id;
        attachment.ContentType = QStringLiteral("image/png");
        message.Attachments = {attachment};
        Models::MessageQuote quote;
        // No message in these tests is sent at 7, so the quote never points at the target of an
        // edit or delete.
        quote.SentAtMs = 7;
        quote.AuthorServiceId = sender;
        quote.Text = QStringLiteral("quoted");
        message.Quote = quote;
        message.LinkPreview = Models::LinkPreview{QStringLiteral("https://example.org"), QStringLiteral("t")};
        message.Reactions = {Models::MessageReaction{QStringLiteral("👍"), Stranger, false}};
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
        // The intake files attachments as rows of their own; do the same so a tombstone has some to clear.
        Quelvan::Storage::AttachmentRecord row;
        row.Id = attachment.Id;
        row.MessageId = id;
        row.ContentType = attachment.ContentType;
        Corvanti::Testing::waitFor(store().SaveAttachmentMetaAsync(row));
        const Models::ChatMessage stored = Read(id);
        // Without this check ExpectTombstone could find no attachments merely because none had
        // been stored.
        EXPECT_EQ(stored.Attachments.size(), 1);
        return stored;
    }
    // The result is dereferenced unchecked, so the id must have been stored. Deleted messages can
    // still be read this way, since their row stays.
    Models::ChatMessage Read(const QString &id) { return *Corvanti::Testing::waitFor(store().GetMessageAsync(id)); }

    // The target is named by its sent time alone. Who is editing is not part of the content; it
    // comes from the sender given to Envelope.
    static rovoziservice::Content Edit(quint64 target, const QString &body, bool group = false)
    {
        rovoziservice::Content content;
        content.mutable_editmessage()->set_targetsenttimestamp(target);
        content.mutable_editmessage()->mutable_datamessage()->set_body(body.toStdString());
        if (group)
            content.mutable_editmessage()->mutable_datamessage()->mutable_groupv2()->set_masterkey(
                MasterKey().toStdString());
        return content;
    }
    // The delete is itself a message with a time of its own, one later than its target: deleting
    // 100 is sent as 101. Protobuf adds the underscore to delete_ because the plain word is a C++
    // keyword.
    static rovoziservice::Content Delete(quint64 target)
    {
        rovoziservice::Content content;
        content.mutable_datamessage()->set_timestamp(target + 1);
        content.mutable_datamessage()->mutable_delete_()->set_targetsenttimestamp(target);
        return content;
    }
    // Unlike Delete, this names the target's author as well as its time, because the sender is not
    // the author and two members may have written at the same millisecond. The group key leads the
    // handler to the chat.
    static rovoziservice::Content AdminDelete(quint64 target, const QString &author)
    {
        rovoziservice::Content content;
        content.mutable_datamessage()->set_timestamp(target + 1);
        content.mutable_datamessage()->mutable_groupv2()->set_masterkey(MasterKey().toStdString());
        auto *adminDelete = content.mutable_datamessage()->mutable_admindelete();
        adminDelete->set_targetsenttimestamp(target);
        if (!author.isEmpty())
            adminDelete->set_targetauthoracibinary(AciBytes(author).toStdString());
        return content;
    }
    // Only Admin's role varies, so a refused and an accepted delete differ in that flag alone.
    // OtherAci, whose messages get deleted, is a plain member.
    void StoreGroup(bool adminIsAdministrator)
    {
        StoreConversation(GroupId(), true);
        QList<Quelvan::Storage::GroupMemberRow> members{
            {SelfAci, false}, {OtherAci, false}, {Admin, adminIsAdministrator}};
        Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupId(), members, 1));
    }
};

// The caller must take before ahead of the delete, as it is the only record of what had to stay.
// The checks do not stop at the first failure, so one run shows every field that went wrong.
void ExpectTombstone(const Models::ChatMessage &m, const Models::ChatMessage &before)
{
    EXPECT_TRUE(m.IsDeleted);
    // Qt treats a null and an empty QString as equal, so this accepts either.
    EXPECT_EQ(m.Body, QString());
    EXPECT_TRUE(m.Attachments.isEmpty());
    EXPECT_FALSE(m.Quote);
    EXPECT_FALSE(m.LinkPreview);
    // The row itself stays, with its sender, times and reactions.
    EXPECT_EQ(m.SenderServiceId, before.SenderServiceId);
    EXPECT_EQ(m.SentAtMs, before.SentAtMs);
    EXPECT_EQ(m.Reactions, before.Reactions);
}

} // namespace

TEST_F(EditsAndDeletes, AnEditFromSomeoneElseChangesNothingAndIsLogged)
{
    StoreConversation(OtherAci, false);
    const auto before = StoreMessage(QStringLiteral("m1"), OtherAci, OtherAci, 100);
    // The stranger names a message of another chat, then one of its own chat it did not write.
    Handle(Envelope(Edit(100, QStringLiteral("forged")), Stranger));
    // Stored only after the first edit. Until now Stranger's chat held nothing sent at 100; from
    // here the time matches and only the authorship, SelfAci, stands against the edit.
    StoreMessage(QStringLiteral("m2"), Stranger, SelfAci, 100, true);
    Handle(Envelope(Edit(100, QStringLiteral("forged")), Stranger));
    // Compares the whole message, so a changed edit time or status would show as well as a changed
    // text.
    EXPECT_EQ(Read(QStringLiteral("m1")), before);
    EXPECT_EQ(Read(QStringLiteral("m2")).Body, QStringLiteral("original m2"));
    // The conv value is Stranger, not OtherAci: the search went to the sender's own chat, which is
    // why m1 is out of reach.
    EXPECT_TRUE(Log().contains(QStringLiteral("edit missed ts=100 conv=%1 outgoing=False").arg(Stranger)))
        << Log().toStdString();
    EXPECT_TRUE(OfKind<SidecarEvent::MessageUpdated>(Events()).isEmpty());
}

TEST_F(EditsAndDeletes, TheAuthorsEditReplacesTheTextAndTheNewestMessageAloneMovesThePreview)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("old"), OtherAci, OtherAci, 100);
    StoreMessage(QStringLiteral("new"), OtherAci, OtherAci, 200);
    // Reads the row, changes two fields and writes it all back, so the other fields keep their
    // values. The preview "newest" is deliberately no message's text: had the first edit rebuilt
    // it, "original new" or "fixed old" would appear.
    Corvanti::Testing::waitFor(store().UpsertConversationAsync([&] {
        auto c = *Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
        c.LastMessagePreview = QStringLiteral("newest");
        c.LastMessageAtMs = 200;
        return c;
    }()));

    Handle(Envelope(Edit(100, QStringLiteral("fixed old")), OtherAci));
    const auto old = Read(QStringLiteral("old"));
    EXPECT_EQ(old.Body, QStringLiteral("fixed old"));
    EXPECT_EQ(old.EditedAtMs, now);
    auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    EXPECT_EQ(conversation->LastMessagePreview, std::optional<QString>(QStringLiteral("newest")));
    EXPECT_EQ(conversation->LastMessageAtMs, 200);

    Handle(Envelope(Edit(200, QStringLiteral("fixed new")), OtherAci));
    conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    // Only the start is compared, so the preview may carry something after the text. A missing
    // preview becomes an empty string and fails the check.
    EXPECT_TRUE(conversation->LastMessagePreview.value_or(QString()).startsWith(QStringLiteral("fixed new")))
        << conversation->LastMessagePreview.value_or(QString()).toStdString();
    EXPECT_EQ(conversation->LastMessageAtMs, now);
    // Taken once, so both kinds of event are counted from the same list.
    const auto events = Events();
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(events);
    // Stops the test here on a wrong count, since the next line reads index 1.
    ASSERT_EQ(updated.size(), 2);
    EXPECT_EQ(updated[1].Message.Body, QStringLiteral("fixed new"));
    // Two edits but one conversation event: the edit of the older message left the chat's row as
    // it was.
    EXPECT_EQ(OfKind<SidecarEvent::ConversationUpdated>(events).size(), 1);
}

TEST_F(EditsAndDeletes, TheOwnEditAndDeleteFromAnotherDeviceApplyToTheOutgoingMessage)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("out"), OtherAci, SelfAci, 300, true);
    StoreMessage(QStringLiteral("gone"), OtherAci, SelfAci, 400, true);
    // Called on the handler directly, because for an own message the chat (OtherAci) and the
    // author (SelfAci) differ and both have to be passed. The true marks the target as outgoing.
    instance->OnInstance([&] {
        return handler().HandleEditMessageAsync(OtherAci, Edit(300, QStringLiteral("mine, edited")).editmessage(), true,
                                                SelfAci);
    });
    instance->OnInstance([&] { return handler().HandleDeleteAsync(OtherAci, 400, SelfAci); });
    EXPECT_EQ(Read(QStringLiteral("out")).Body, QStringLiteral("mine, edited"));
    EXPECT_TRUE(Read(QStringLiteral("gone")).IsDeleted);
}

TEST_F(EditsAndDeletes, ADeleteByTheAuthorLeavesATombstoneAnOtherDeleteNothing)
{
    StoreConversation(OtherAci, false);
    const auto before = StoreMessage(QStringLiteral("m1"), OtherAci, OtherAci, 100);
    Handle(Envelope(Delete(100), Stranger));
    EXPECT_EQ(Read(QStringLiteral("m1")), before);
    EXPECT_TRUE(Log().contains(QStringLiteral("delete missed ts=100 conv=%1").arg(Stranger)));

    Handle(Envelope(Delete(100), OtherAci));
    ExpectTombstone(Read(QStringLiteral("m1")), before);
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(Events());
    // Covers both deletes, so it also shows that Stranger's raised no event.
    ASSERT_EQ(updated.size(), 1);
    EXPECT_TRUE(updated[0].Message.IsDeleted);

    // A tombstone is not brought back by an edit.
    Handle(Envelope(Edit(100, QStringLiteral("back")), OtherAci));
    EXPECT_TRUE(Read(QStringLiteral("m1")).Body.isEmpty());
}

// The envelope is of the same form as the one accepted in the next test; only the stored role is
// missing.
TEST_F(EditsAndDeletes, AnAdminDeleteNeedsTheStoredAdministratorRole)
{
    StoreGroup(false);
    const auto before = StoreMessage(QStringLiteral("g1"), GroupId(), OtherAci, 100);
    Handle(Envelope(AdminDelete(100, OtherAci), Admin));
    EXPECT_EQ(Read(QStringLiteral("g1")), before);
    EXPECT_TRUE(OfKind<SidecarEvent::MessageUpdated>(Events()).isEmpty());
}

// The name comes from the profile name, else the number, else the first eight characters of the
// id. The third case has both a name and a number, which proves that the name wins.
TEST_F(EditsAndDeletes, AnAdminDeleteNamesTheAdministrator)
{
    struct Case {
        const char *name;
        std::optional<QString> profileName;
        std::optional<QString> number;
        QString expected;
    };
    // In this order, as each contact write replaces the one before.
    const QList<Case> cases{
        {"no contact", std::nullopt, std::nullopt, Admin.left(8)},
        {"number", std::nullopt, QStringLiteral("+100"), QStringLiteral("+100")},
        {"display name", QStringLiteral("Boss"), QStringLiteral("+100"), QStringLiteral("Boss")},
    };
    StoreGroup(true);
    // Each round gets its own time and ids (g100, g200, g300), so no case meets a message that an
    // earlier one already deleted.
    quint64 ts = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case writes no contact at all, which is what leads to the shortened id.
        if (c.profileName || c.number) {
            Quelvan::Storage::ContactRecord contact;
            contact.ServiceId = Admin;
            contact.ProfileName = c.profileName;
            contact.Number = c.number;
            Corvanti::Testing::waitFor(store().UpsertContactAsync(contact));
        }
        const QString id = QStringLiteral("g%1").arg(ts);
        // Another author's message of the same time is not the target.
        StoreMessage(id + QStringLiteral("x"), GroupId(), Stranger, qint64(ts));
        const auto before = StoreMessage(id, GroupId(), OtherAci, qint64(ts));
        Handle(Envelope(AdminDelete(ts, OtherAci), Admin));
        const auto after = Read(id);
        ExpectTombstone(after, before);
        EXPECT_EQ(after.DeletedByAdminName, c.expected);
        EXPECT_FALSE(Read(id + QStringLiteral("x")).IsDeleted);
        ts += 100;
    }
}

TEST_F(EditsAndDeletes, TheChatsPreviewFollowsWhatTheThreadStillShows)
{
    StoreConversation(OtherAci, false);
    StoreMessage(QStringLiteral("old"), OtherAci, OtherAci, 100);
    StoreMessage(QStringLiteral("mid"), OtherAci, OtherAci, 200);
    StoreMessage(QStringLiteral("new"), OtherAci, OtherAci, 300);
    Corvanti::Testing::waitFor(store().UpsertConversationAsync([&] {
        auto c = *Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
        c.LastMessagePreview = QStringLiteral("original new");
        c.LastMessageAtMs = 300;
        return c;
    }()));
    // Reads the store anew on each call, so each step sees the row as its own delete left it.
    const auto preview = [&] {
        return Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->LastMessagePreview;
    };
    // The steps build on each other and must keep this order. Deleting 200 leaves "new" on show;
    // deleting 300 then falls back past the tombstone at 200 to "original old"; deleting 100
    // leaves nothing to show.
    const struct {
        const char *what;
        quint64 deleted;
        std::optional<QString> preview;
        bool announced;
    } steps[] = {
        {"an older message: the newest still speaks", 200, QStringLiteral("original new"), false},
        {"the newest: the one shown before it", 300, QStringLiteral("original old"), true},
        {"the last one: nothing", 100, std::nullopt, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // Discards what came before, so the counts below belong to this step alone.
        Events();
        Handle(Envelope(Delete(step.deleted), OtherAci));
        // Both sides are optional, so the last step demands no preview at all, not an empty one.
        EXPECT_EQ(preview(), step.preview);
        const auto announced = OfKind<SidecarEvent::ConversationUpdated>(Events());
        ASSERT_EQ(announced.size(), step.announced ? 1 : 0);
        if (step.announced)
            EXPECT_EQ(announced[0].Conversation.LastMessagePreview, step.preview);
    }
    // The row's time went with its line to the message shown before (sent at 100), and stays there
    // once nothing is left.
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->LastMessageAtMs, 100);
}

// A message its sender deleted before it was read no longer counts as unread; a read one it never
// counted.
TEST_F(EditsAndDeletes, AnUnreadMessageItsSenderDeletedLeavesTheUnreadCount)
{
    StoreConversation(OtherAci, false);
    Models::ChatMessage seen = StoreMessage(QStringLiteral("seen"), OtherAci, OtherAci, 100);
    // This status is all that sets the message apart from the two below, which stay Delivered and
    // so count as unread.
    seen.Status = Models::MessageStatus::Read;
    Corvanti::Testing::waitFor(store().UpdateMessageAsync(seen));
    StoreMessage(QStringLiteral("first"), OtherAci, OtherAci, 200);
    StoreMessage(QStringLiteral("second"), OtherAci, OtherAci, 300);
    Corvanti::Testing::waitFor(store().UpsertConversationAsync([&] {
        auto c = *Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
        c.LastMessagePreview = QStringLiteral("original second");
        // Set by hand to match the two Delivered messages; the deletes then count down from it.
        c.UnreadCount = 2;
        return c;
    }()));
    // The count goes 2, 1, 1, 0. The first step is announced although the preview stays, because
    // the count changed; the second changes neither count nor preview and stays silent.
    const struct {
        const char *what;
        quint64 deleted;
        qint32 unread;
        bool announced;
    } steps[] = {
        {"an unread one, not the newest", 200, 1, true},
        {"the read one", 100, 1, false},
        {"the newest, unread", 300, 0, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        Events();
        Handle(Envelope(Delete(step.deleted), OtherAci));
        EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->UnreadCount, step.unread);
        const auto announced = OfKind<SidecarEvent::ConversationUpdated>(Events());
        ASSERT_EQ(announced.size(), step.announced ? 1 : 0);
        if (step.announced)
            EXPECT_EQ(announced[0].Conversation.UnreadCount, step.unread);
    }
}

TEST_F(EditsAndDeletes, AnAdminDeleteOfTheNewestShowsItsNoticeAsThePreview)
{
    // The role must be stored, or the delete would be refused and no notice written.
    StoreGroup(true);
    StoreMessage(QStringLiteral("g1"), GroupId(), OtherAci, 100);
    Quelvan::Storage::ContactRecord contact;
    contact.ServiceId = Admin;
    contact.ProfileName = QStringLiteral("Boss");
    // Written before the delete so that the notice can say Boss instead of "cccccccc".
    Corvanti::Testing::waitFor(store().UpsertContactAsync(contact));
    Handle(Envelope(AdminDelete(100, OtherAci), Admin));
    // An author's delete of the last message leaves no preview, but an administrator's leaves this
    // line, which says in Chinese that administrator Boss deleted the message.
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(GroupId()))->LastMessagePreview,
              std::optional<QString>(QStringLiteral("管理员 Boss 删除了这条消息")));
}
