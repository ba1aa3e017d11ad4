/*
 * Exercises how the message store writes, rewrites, pages, upgrades and expires messages. Tests go
 * through the store's asynchronous calls and wait for each result, then look at the same database
 * through a second connection, raw, to see the stored text or to plant rows the store did not
 * write. Messages are kept in one table, while attachments, reactions, polls and contacts are
 * separate part rows that a page read joins back on. Much of the checking concerns what a write
 * from an older copy may not undo: receipts, deletions, opened view-once messages and running
 * timers. Expiry runs both on request and as a side effect of page reads, so rows that must
 * survive need an expiry that is unset or in the future.
 */
#include "tests/client/storage/MessageTestSupport.h"

#include "common/Errors.h"

#include <QFileInfo>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

class MessagesTest : public StoreTest {
protected:
    // Reads one column as stored, past the store's own decoding. The two marker texts keep a NULL
    // value apart from a missing row, which would otherwise look alike. The column name is pasted
    // into the SQL because an identifier cannot be bound as a parameter, so pass only fixed names.
    QString column(const QString &id, const char *name)
    {
        auto st = raw->prepare(
            QStringLiteral("SELECT IFNULL(%1, '<NULL>') FROM messages WHERE id=$id;").arg(QLatin1String(name)));
        st.bind("$id", id);
        return st.step() ? st.text(0) : QStringLiteral("<no row>");
    }
    // Plants a value the store itself would not write, such as broken JSON. An id without a row
    // changes nothing, so the message has to be added first.
    void setColumn(const QString &id, const char *name, const QString &value)
    {
        auto st = raw->prepare(QStringLiteral("UPDATE messages SET %1=$v WHERE id=$id;").arg(QLatin1String(name)));
        st.bind("$v", value).bind("$id", id).run();
    }
};

// Builds a message with its optional fields filled, apart from attachments and reactions, which
// the store does not take from a record. The expiry lies an hour ahead so that a sweep leaves the
// row alone. It is computed from the clock on each call, so two calls can differ: compare whole
// messages only against a copy you kept.
ChatMessage fullMessage()
{
    ChatMessage m = message("m1", "c1", 1000, "body *bold*");
    m.IsOutgoing = true;
    m.Status = MessageStatus::Delivered;
    m.Quote = MessageQuote{"author", 900, "quoted", "image/png", "a.png", "/t.png"};
    m.EditedAtMs = 1500;
    m.ExpireTimerSeconds = 60;
    m.ExpiresAtMs = nowMs() + 3'600'000;
    m.Mentions = {MessageMention{0, 1, "aci-1"}};
    m.DeletedByAdminName = "Admin";
    m.LinkPreview = LinkPreview{"https://example.org", "T", "D", "/i.png"};
    m.IsViewOnce = true;
    m.IsSealedSender = true;
    m.TextStyles = {MessageTextStyle{5, 6, MessageTextStyleKind::Monospace}};
    m.StoryContext = MessageStoryContext{"story-author", 777};
    m.Poll = PollInfo{"Q?", true, {"a", "b"}, {PollVoteInfo{"v", {1}, 2}}, false};
    m.SharedContact = SharedContactInfo{"Bob", "+1555", "bob-aci"};
    return m;
}

} // namespace

TEST_F(MessagesTest, EveryFieldComesBackAndTheJsonColumnsHoldTheirExactTexts)
{
    const ChatMessage m = fullMessage();
    add(m);
    EXPECT_EQ(get("m1"), m);
    EXPECT_EQ(get("M1"), std::nullopt); // ids match exactly

    // The style kind is stored as its number, here 5 for Monospace. Renumbering the enumerators
    // would change the meaning of rows already on disk.
    EXPECT_EQ(column("m1", "styles_json"), R"([{"Start":5,"Length":6,"Kind":5}])");
    EXPECT_EQ(column("m1", "story_json"), R"({"AuthorServiceId":"story-author","SentAtMs":777})");

    // A quote without texts keeps all six members; empty lists are no value at all.
    ChatMessage bare = message("m2", "c1", 2000);
    bare.Quote = MessageQuote{};
    add(bare);
    EXPECT_EQ(
        column("m2", "quote_json"),
        R"({"AuthorServiceId":null,"SentAtMs":0,"Text":null,"AttachmentContentType":null,"AttachmentFileName":null,"ThumbnailPath":null})");
    EXPECT_EQ(get("m2")->Quote, MessageQuote{});
    for (const char *c :
         {"mentions_json", "styles_json", "preview_json", "story_json", "edited_at_ms", "expires_at_ms"})
        EXPECT_EQ(column("m2", c), "<NULL>") << c;

    // A damaged JSON column empties only its own field.
    setColumn("m1", "quote_json", "abc");
    // Member names are matched by exact case. The lower-case "start" is not recognised, so the
    // style begins at 0 instead of 3, while Length 2 and Kind 1 (Bold) are still read.
    setColumn("m1", "styles_json", R"([{"start":3,"Length":2,"Kind":1}])");
    const ChatMessage read = *get("m1");
    EXPECT_EQ(read.Quote, std::nullopt);
    EXPECT_EQ(read.TextStyles, (QList<MessageTextStyle>{MessageTextStyle{0, 2, MessageTextStyleKind::Bold}}));
    // Starting from the full original and changing just the two damaged fields proves that the
    // rest of the row was read unharmed.
    ChatMessage expected = m;
    expected.Quote.reset();
    expected.TextStyles = read.TextStyles;
    EXPECT_EQ(read, expected);
}

TEST_F(MessagesTest, RewritesUpdateTheRowInPlaceWithoutTakingBackReceiptsOrActions)
{
    auto rowid = [&](const QString &id) {
        return scalar(*raw, QStringLiteral("SELECT rowid FROM messages WHERE id='%1';").arg(id));
    };
    ChatMessage m = fullMessage();
    add(m);
    // This second row gives the rowid check its force. With m1 alone, deleting and reinserting it
    // could hand out the same rowid again; with a later row present, SQLite would pick a higher
    // one, and the comparison below would fail.
    add(message("later", "c1", 5000));
    const qint64 first = rowid("m1");
    for (int i = 0; i < 3; ++i) {
        m.Body = QStringLiteral("edit %1").arg(i);
        sync(store->UpdateMessageAsync(m));
    }
    EXPECT_EQ(rowid("m1"), first);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM messages;"), 2);
    EXPECT_EQ(get("m1")->Body, "edit 2");

    // Status: stored, written, kept.
    struct Case {
        MessageStatus stored, written, result;
    };
    // A stored Delivered or Read is not lowered by a late Sent or Pending, yet the rule is not a
    // plain maximum: Pending replaces Failed, Failed replaces Sent, and Unspecified replaces
    // Pending.
    const Case cases[] = {
        {MessageStatus::Delivered, MessageStatus::Sent, MessageStatus::Delivered}, // late send completion
        {MessageStatus::Read, MessageStatus::Pending, MessageStatus::Read},
        {MessageStatus::Sent, MessageStatus::Read, MessageStatus::Read},
        {MessageStatus::Failed, MessageStatus::Pending, MessageStatus::Pending}, // a resend
        {MessageStatus::Sent, MessageStatus::Failed, MessageStatus::Failed},
        {MessageStatus::Pending, MessageStatus::Unspecified, MessageStatus::Unspecified},
    };
    for (const Case &c : cases) {
        ChatMessage s = message("s", "c1", 10);
        s.Status = c.stored;
        add(s);
        s.Status = c.written;
        add(s);
        EXPECT_EQ(get("s")->Status, c.result) << int(c.stored) << "->" << int(c.written);
        // Emptying the conversation makes the first write of the next case a plain insert.
        // Otherwise the Sent that the third case sets up would be merged with the Read left by the
        // second, and the case would not start from the status it names.
        sync(store->ClearConversationMessagesAsync("c1"));
    }

    // A deletion and an opened view-once stay when a stale copy is written again.
    ChatMessage v = message("v", "c1", 20);
    v.IsViewOnce = true;
    add(v);
    sync(store->MarkViewOnceOpenedAsync("v"));
    // Both copies are stale in their own way. This one is taken from v, which does not know the
    // message was opened, and the later write of v knows of neither the opening nor the deletion.
    // Both flags must still be set afterwards.
    ChatMessage deleted = v;
    deleted.IsDeleted = true;
    add(deleted);
    add(v);
    const ChatMessage stored = *get("v");
    EXPECT_TRUE(stored.IsDeleted);
    EXPECT_TRUE(stored.IsViewOnceOpened);

    // An unknown id is inserted by either operation.
    sync(store->UpdateMessageAsync(message("new", "c2", 30)));
    EXPECT_TRUE(get("new").has_value());
}

TEST_F(MessagesTest, PartsWrittenWithAMessageStayUntilReplacedAndNullKeysAreRefused)
{
    add(fullMessage());
    // A record without a poll or contact says nothing about those parts, so writing it leaves the
    // stored ones in place. Resetting the field in a copy is therefore no way to remove a part.
    ChatMessage plain = fullMessage();
    plain.Poll.reset();
    plain.SharedContact.reset();
    add(plain);
    const ChatMessage read = *get("m1");
    EXPECT_EQ(read.Poll, fullMessage().Poll);
    EXPECT_EQ(read.SharedContact, fullMessage().SharedContact);

    // Attachments and reactions of a record are not written anywhere.
    ChatMessage withLists = message("m3", "c1", 3);
    withLists.Attachments = {AttachmentInfo{"a", "m3", "f", "image/png", 1, "/p"}};
    withLists.Reactions = {MessageReaction{"👍", "x", false}};
    add(withLists);
    EXPECT_TRUE(get("m3")->Attachments.isEmpty());
    EXPECT_TRUE(get("m3")->Reactions.isEmpty());

    // The two missing keys are refused at different levels: a null id raises an argument error, a
    // null conversation id an error from the database. The final count of 2, for m1 and m3, shows
    // that neither attempt left a row.
    ChatMessage noId = message(QString(), "c1", 4);
    EXPECT_THROW(add(noId), Corvanti::ArgumentException);
    ChatMessage noConversation = message("m4", QString(), 4);
    EXPECT_THROW(add(noConversation), Sql::SqliteError);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM messages;"), 2);
}

TEST_F(MessagesTest, APageIsTheNewestMessagesOldestFirst)
{
    // Inserting from the newest to the oldest keeps insertion order from passing as time order.
    for (int i = 5; i >= 1; --i)
        add(message(QStringLiteral("m%1").arg(i), "c1", i));
    add(message("other", "c2", 6));
    EXPECT_EQ(idsOf(sync(store->GetMessagesAsync("c1", 3))), (QStringList{"m3", "m4", "m5"}));
    // Zero and negative limits differ here: 0 gives an empty page, -1 gives the whole
    // conversation. The global message search treats both as 1 instead.
    EXPECT_TRUE(sync(store->GetMessagesAsync("c1", 0)).isEmpty());
    EXPECT_EQ(idsOf(sync(store->GetMessagesAsync("c1", -1))), (QStringList{"m1", "m2", "m3", "m4", "m5"}));

    // Story replies: listed in a one-to-one chat, hidden in a group; empty story text is no reply.
    sync(store->UpsertConversationAsync(conversation("dm")));
    sync(store->UpsertConversationAsync(conversation("group", true)));
    for (const QString cid : {"dm", "group"}) {
        ChatMessage reply = message(cid + "-reply", cid, 1);
        reply.StoryContext = MessageStoryContext{"author", 100};
        add(reply);
        add(message(cid + "-empty", cid, 2));
        setColumn(cid + "-empty", "story_json", "");
    }
    EXPECT_EQ(idsOf(sync(store->GetMessagesAsync("dm"))), (QStringList{"dm-reply", "dm-empty"}));
    EXPECT_EQ(idsOf(sync(store->GetMessagesAsync("group"))), (QStringList{"group-empty"}));
}

TEST_F(MessagesTest, LargePagesAreCompletedWithEveryPartDespiteTheParameterLimit)
{
    // Far more ids than the 999 bound parameters that many SQLite builds allow in one statement,
    // so a single lookup with one parameter per message could not be relied on.
    constexpr int Count = 1500;
    QList<ChatMessage> messages;
    for (int i = 0; i < Count; ++i)
        messages << message(QStringLiteral("m%1").arg(i), "c1", i + 1);
    sync(store->AddMessagesAsync(messages));
    {
        // One transaction spares a separate commit for each of the 3000 inserts. It is committed
        // and its scope closed before the page is read, because the store's own connection sees
        // only committed rows.
        Sql::Transaction bulk(*raw);
        for (int i = 0; i < Count; ++i) {
            auto st = raw->prepare(
                "INSERT INTO attachments(id, message_id, size, content_type) VALUES($id, $mid, 1, 'image/png');");
            st.bind("$id", QStringLiteral("a%1").arg(i)).bind("$mid", QStringLiteral("m%1").arg(i)).run();
            auto r = raw->prepare(
                "INSERT INTO message_reactions(message_id, author_service_id, emoji) VALUES($mid, 'peer', 'x');");
            r.bind("$mid", QStringLiteral("m%1").arg(i)).run();
        }
        bulk.commit();
    }

    const auto page = sync(store->GetMessagesAsync("c1", Count));
    ASSERT_EQ(page.size(), Count);
    for (int i = 0; i < Count; ++i) {
        ASSERT_EQ(page[i].Id, QStringLiteral("m%1").arg(i));
        ASSERT_EQ(page[i].Attachments.size(), 1) << i;
        EXPECT_EQ(page[i].Attachments[0].Id, QStringLiteral("a%1").arg(i));
        ASSERT_EQ(page[i].Reactions.size(), 1) << i;
    }
}

TEST_F(MessagesTest, ANewMessageCostsOneInsertAndAPageQueriesOnlyPartTablesThatHoldRows)
{
    StatementCounter counter(*store);
    add(message("n1", "c1", 1));
    // A new id costs a single insert with no update tried beforehand. The update appears only once
    // the same id is written again.
    EXPECT_EQ(counter.count("INSERT INTO messages"), 1);
    EXPECT_EQ(counter.count("UPDATE messages"), 0);
    add(message("n1", "c1", 1, "edited"));
    EXPECT_EQ(counter.count("UPDATE messages"), 1);
    EXPECT_EQ(get("n1")->Body, "edited");
    // In one transaction, a stored message among new ones is rewritten and the others are added.
    sync(store->AddMessagesAsync({message("n0", "c1", 0), message("n1", "c1", 1, "again"), message("n2", "c1", 2)}));
    EXPECT_EQ(texts(*raw, "SELECT id || ' ' || body FROM messages ORDER BY id;"),
              (QStringList{"n0 hello", "n1 again", "n2 hello"}));
    // The message is cleared and written afresh, and the counter is reset, so that the counts
    // below belong to the page read alone.
    sync(store->ClearConversationMessagesAsync("c1"));
    add(message("n1", "c1", 1));

    counter.clear();
    ASSERT_EQ(sync(store->GetMessagesAsync("c1")).size(), 1);
    // With no rows in the four part tables, the page read must not look up parts in them by
    // message.
    for (const char *table : {"attachments", "message_reactions", "message_polls", "message_contacts"})
        EXPECT_EQ(counter.count(QStringLiteral("FROM %1 WHERE").arg(QLatin1String(table))), 0) << table;

    // Parts written behind the store's back (another connection) are found on the next page.
    raw->exec("INSERT INTO message_reactions(message_id, author_service_id, emoji) VALUES('n1', 'peer', 'x');"
              "INSERT INTO message_contacts(message_id, display_name, number) VALUES('n1', 'Bob', '+1');"
              "INSERT INTO attachments(id, message_id, size) VALUES('a1', 'n1', 1);");
    // Taking the first element with value(0) yields a default message when the page is empty, so
    // the checks below fail normally instead of indexing past the end.
    const ChatMessage read = sync(store->GetMessagesAsync("c1")).value(0);
    EXPECT_EQ(read.Reactions.size(), 1);
    EXPECT_EQ(read.SharedContact.value_or(SharedContactInfo{}).DisplayName, "Bob");
    EXPECT_EQ(read.Attachments.size(), 1);
    EXPECT_FALSE(read.Poll.has_value());
}

TEST_F(MessagesTest, PagesOfEverySizeGetExactlyTheirOwnParts)
{
    constexpr int Count = 70;
    QList<ChatMessage> messages;
    for (int i = 0; i < Count; ++i)
        messages << message(QStringLiteral("m%1").arg(i), "c1", i + 1);
    messages << message("elsewhere", "c2", 1);
    sync(store->AddMessagesAsync(messages));
    {
        Sql::Transaction bulk(*raw);
        // The loop runs one step past Count: step 70 gives parts to the message in c2, which no
        // page of c1 may pick up.
        for (int i = 0; i <= Count; ++i) {
            const QString mid = i < Count ? QStringLiteral("m%1").arg(i) : QStringLiteral("elsewhere");
            raw->prepare("INSERT INTO attachments(id, message_id, size) VALUES(?1, ?2, 1);")
                .bind(1, "a-" + mid)
                .bind(2, mid)
                .run();
            // The message id also serves as the emoji, and the attachment id contains it, so a
            // part attached to the wrong message gives itself away.
            raw->prepare("INSERT INTO message_reactions(message_id, author_service_id, emoji) VALUES(?1, 'peer', ?1);")
                .bind(1, mid)
                .run();
        }
        bulk.commit();
    }
    // Each limit below 70 leaves older messages with parts outside the page. A limit of 3, for
    // example, must return m67, m68 and m69 with one attachment and one reaction each, and nothing
    // belonging to m66.
    for (const int limit : {1, 2, 3, 5, 31, 32, 33, 64, 65, 70}) {
        const auto page = sync(store->GetMessagesAsync("c1", limit));
        ASSERT_EQ(page.size(), limit);
        for (const ChatMessage &m : page) {
            ASSERT_EQ(m.Attachments.size(), 1) << limit << " " << m.Id.toStdString();
            EXPECT_EQ(m.Attachments[0].Id, QStringLiteral("a-") + m.Id);
            ASSERT_EQ(m.Reactions.size(), 1) << limit << " " << m.Id.toStdString();
            EXPECT_EQ(m.Reactions[0].Emoji, m.Id);
        }
    }
}

TEST_F(MessagesTest, EveryRowOfAPageKeepsItsOwnValuesWhereNeighboursRepeatOrDiffer)
{
    // Senders of one length that come back after others (more of them than a page keeps at hand),
    // an empty one and a missing one; attachments whose names and types repeat, differ or are NULL.
    const QStringList senders{"s-a", "s-b", "s-a", "s-c", "s-d", "s-e", "s-f", "s-b", "s-b", "", QString(), "s-a"};
    QList<ChatMessage> messages;
    QList<QList<AttachmentInfo>> expected;
    for (int i = 0; i < senders.size(); ++i) {
        ChatMessage m = message(QStringLiteral("m%1").arg(i), "c1", i + 1, QStringLiteral("body %1").arg(i));
        m.SenderServiceId = senders[i];
        messages << m;
        QList<AttachmentInfo> infos;
        // The remainders vary each property on its own cycle. Message 11, for instance, gets 11 %
        // 3 = 2 attachments, named same.bin and other.bin, both without a content type because 11
        // % 5 = 1, both with a local path, and both with sticker id 11.
        for (int k = 0; k < i % 3; ++k) {
            AttachmentRecord a = attachment(QStringLiteral("a%1-%2").arg(i).arg(k), m.Id,
                                            k == 0 ? QStringLiteral("image/png") : QStringLiteral("video/mp4"));
            a.FileName = i % 4 == 0 ? std::nullopt : std::optional<QString>(k == 0 ? "same.bin" : "other.bin");
            if (i % 5 == 1)
                a.ContentType.reset();
            a.LocalPath = i % 3 == 2 ? std::optional<QString>("/media/" + a.Id) : std::nullopt;
            a.StickerPackId = i % 2 ? std::optional<QString>("pack") : std::nullopt;
            a.StickerId = i % 2 ? std::optional<qint32>(i) : std::nullopt;
            // Attachment rows are saved before their messages exist, since the messages are added
            // only after this loop. The store has to accept that order and still join them on the
            // later page read.
            sync(store->SaveAttachmentMetaAsync(a));
            AttachmentInfo info;
            info.Id = a.Id;
            info.MessageId = a.MessageId;
            info.FileName = a.FileName;
            info.ContentType = a.ContentType;
            info.Size = a.Size;
            info.LocalPath = a.LocalPath;
            info.StickerPackId = a.StickerPackId;
            info.StickerId = a.StickerId;
            infos << info;
        }
        expected << infos;
    }
    sync(store->AddMessagesAsync(messages));

    const auto page = sync(store->GetMessagesAsync("c1"));
    ASSERT_EQ(page.size(), senders.size());
    for (int i = 0; i < senders.size(); ++i) {
        ChatMessage want = messages[i];
        want.Attachments = expected[i];
        EXPECT_EQ(page[i], want) << i;
        // QString treats a null and an empty string as equal, so the comparison above cannot tell
        // the missing sender from the empty one. This check does.
        EXPECT_EQ(page[i].SenderServiceId.isNull(), senders[i].isNull()) << i;
    }
}

TEST_F(MessagesTest, APageMatchesPartsToTheExactIdAndKeepsNullApartFromEmpty)
{
    // Ids that differ only in case, by an embedded NUL, by a suffix or by an accent; parts rows with
    // NULL beside empty texts, and a text stored as a blob beside the same text.
    const QString nul = QStringLiteral("x") + QChar(0) + QStringLiteral("y");
    const QStringList ids{"Ab", "aB", "AB", nul, "x", "xy", "m1", "m10", QStringLiteral("ü"), "u"};
    const QStringList senders{"Peer", "peer", "peer", "", QString(), "Peer", "p", "pe", "Peer", ""};
    QList<ChatMessage> messages;
    for (int i = 0; i < ids.size(); ++i) {
        ChatMessage m = message(ids[i], "c1", i + 1, QStringLiteral("body ") + ids[i]);
        m.SenderServiceId = senders[i];
        messages << m;
    }
    sync(store->AddMessagesAsync(messages));

    // The three text columns hold SQL expressions rather than values, so that a row can contain
    // NULL, an empty text or a blob. The want fields give what the store should read back from
    // them.
    struct Row {
        int message;
        const char *fileName, *contentType, *stickerPack; // SQL expressions
        std::optional<QString> wantFileName, wantContentType, wantStickerPack;
    };
    const std::optional<QString> none;
    const Row rows[] = {
        {0, "NULL", "'image/png'", "NULL", none, "image/png", none},
        {0, "''", "CAST('image/png' AS BLOB)", "''", "", "image/png", ""},
        {1, "'f'", "''", "NULL", "f", "", none},
        {2, "'F'", "NULL", "'p'", "F", none, "p"},
        {3, "NULL", "'image/png'", "'P'", none, "image/png", "P"},
        {3, "''", "'image/png'", "'p'", "", "image/png", "p"},
        {5, "'f'", "NULL", "NULL", "f", none, none},
        {7, "'f'", "'video/mp4'", "''", "f", "video/mp4", ""},
        {8, "'ü'", "'video/mp4'", "NULL", QStringLiteral("ü"), "video/mp4", none},
        {8, "'u'", "''", "NULL", "u", "", none},
    };
    QList<QList<AttachmentInfo>> want(ids.size());
    int n = 0;
    for (const Row &r : rows) {
        // The counter moves on here, before it is bound as the size: the first row has id a0 and
        // size 1.
        const QString aid = QStringLiteral("a%1").arg(n++);
        raw->prepare(QStringLiteral("INSERT INTO attachments(id, message_id, file_name, content_type, size, "
                                    "sticker_pack_id) VALUES(?1, ?2, %1, %2, ?3, %3);")
                         .arg(QString::fromUtf8(r.fileName), QString::fromUtf8(r.contentType),
                              QString::fromUtf8(r.stickerPack)))
            .bind(1, aid)
            .bind(2, ids[r.message])
            .bind(3, qint64(n))
            .run();
        AttachmentInfo a;
        a.Id = aid;
        a.MessageId = ids[r.message];
        a.FileName = r.wantFileName;
        a.ContentType = r.wantContentType;
        a.Size = n;
        a.StickerPackId = r.wantStickerPack;
        want[r.message] << a;
    }
    // The bytes of an id stored as a blob: not that message's part, as before.
    raw->exec("INSERT INTO attachments(id, message_id, size) VALUES('blob-id', CAST('Ab' AS BLOB), 1);");
    // Only "aB" receives a reaction. Its neighbours "Ab" and "AB" must stay without one, which
    // fails if ids are compared without regard to case.
    raw->prepare("INSERT INTO message_reactions(message_id, author_service_id, emoji) VALUES(?1, 'r', ?1);")
        .bind(1, ids[1])
        .run();

    for (const int limit : {1, 2, int(ids.size())}) {
        const auto page = sync(store->GetMessagesAsync("c1", limit));
        ASSERT_EQ(page.size(), limit);
        for (int k = 0; k < limit; ++k) {
            // Turns a place on the page into an index in ids. A page holds the newest messages
            // oldest first, so with 10 ids and a limit of 2, places 0 and 1 are messages 8 and 9.
            const int i = int(ids.size()) - limit + k;
            ChatMessage expected = messages[i];
            expected.Attachments = want[i];
            // The reaction is copied from the result so that the comparison covers the other
            // fields; its count and emoji are checked separately below.
            if (i == 1)
                expected.Reactions = page[k].Reactions;
            EXPECT_EQ(page[k], expected) << limit << " " << i;
            EXPECT_EQ(page[k].Id.size(), ids[i].size()) << i;
            EXPECT_EQ(page[k].SenderServiceId.isNull(), senders[i].isNull()) << i;
            ASSERT_EQ(page[k].Attachments.size(), want[i].size()) << i;
            // Checks presence by itself: a file name stored as '' must come back as a value, one
            // stored as NULL as no value.
            for (qsizetype a = 0; a < want[i].size(); ++a)
                for (const auto &[got, exp] :
                     {std::pair{page[k].Attachments[a].FileName, want[i][a].FileName},
                      std::pair{page[k].Attachments[a].StickerPackId, want[i][a].StickerPackId},
                      std::pair{page[k].Attachments[a].ContentType, want[i][a].ContentType}})
                    EXPECT_EQ(got.has_value(), exp.has_value()) << i << " " << a;
            if (i == 1) {
                ASSERT_EQ(page[k].Reactions.size(), 1);
                EXPECT_EQ(page[k].Reactions[0].Emoji, ids[1]);
            } else {
                EXPECT_TRUE(page[k].Reactions.isEmpty()) << i;
            }
        }
    }
}

TEST_F(MessagesTest, StatusOnlyRises)
{
    struct Case {
        MessageStatus stored, next;
        std::optional<MessageStatus> result;
    };
    // Failed may replace even Read, but a later Read does not lift Failed again. Writing the
    // status already stored counts as no change and returns nothing, as does an unknown id.
    const Case cases[] = {
        {MessageStatus::Sent, MessageStatus::Delivered, MessageStatus::Delivered},
        {MessageStatus::Read, MessageStatus::Delivered, std::nullopt},
        {MessageStatus::Read, MessageStatus::Failed, MessageStatus::Failed},
        {MessageStatus::Failed, MessageStatus::Read, std::nullopt},
        {MessageStatus::Delivered, MessageStatus::Delivered, std::nullopt},
    };
    for (const Case &c : cases) {
        ChatMessage m = message("m", "c1", 1);
        m.Status = c.stored;
        sync(store->ClearConversationMessagesAsync("c1"));
        add(m);
        const auto upgraded = sync(store->TryUpgradeMessageStatusAsync("m", c.next));
        EXPECT_EQ(upgraded ? std::optional(upgraded->Status) : std::nullopt, c.result)
            << int(c.stored) << "->" << int(c.next);
        // A refused upgrade must leave the stored status untouched, hence the fallback to the
        // status the case began with.
        EXPECT_EQ(get("m")->Status, c.result.value_or(c.stored));
    }
    EXPECT_EQ(sync(store->TryUpgradeMessageStatusAsync("unknown", MessageStatus::Read)), std::nullopt);
}

// A received disappearing message is stored with its timer not started (a restart keeps it so);
// its first read starts it, and nothing later takes that back.
TEST_F(MessagesTest, AReceivedTimedMessageStartsItsTimerWhenFirstRead)
{
    struct Case {
        const char *name;
        bool outgoing;
        qint32 timer;
        std::optional<qint64> storedExpiry;
        MessageStatus next;
        bool started; // the expiry is the time of the read plus the timer
    };
    // Two hours ahead is far from the 30 seconds a fresh start would give, so a timer wrongly
    // started again would show.
    const qint64 later = nowMs() + 7'200'000;
    const Case cases[] = {
        {"received, read", false, 30, std::nullopt, MessageStatus::Read, true},
        {"received, only delivered", false, 30, std::nullopt, MessageStatus::Delivered, false},
        {"received without timer", false, 0, std::nullopt, MessageStatus::Read, false},
        {"received, timer already running", false, 30, later, MessageStatus::Read, false},
        {"own, read by the peer", true, 30, std::nullopt, MessageStatus::Read, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sync(store->ClearConversationMessagesAsync("c1"));
        ChatMessage m = message("m", "c1", 1);
        m.IsOutgoing = c.outgoing;
        m.Status = MessageStatus::Sent;
        m.ExpireTimerSeconds = c.timer;
        m.ExpiresAtMs = c.storedExpiry;
        add(m);
        // The store reads the clock itself, so the exact expiry is unknown. Times taken on both
        // sides of the call bound it: the expiry must lie between before + 30000 and after + 30000
        // milliseconds.
        const qint64 before = nowMs();
        const auto upgraded = sync(store->TryUpgradeMessageStatusAsync("m", c.next));
        const qint64 after = nowMs();
        ASSERT_TRUE(upgraded);
        EXPECT_EQ(get("m")->ExpiresAtMs, upgraded->ExpiresAtMs);
        if (c.started) {
            ASSERT_TRUE(upgraded->ExpiresAtMs);
            EXPECT_GE(*upgraded->ExpiresAtMs, before + 30'000);
            EXPECT_LE(*upgraded->ExpiresAtMs, after + 30'000);
        } else {
            EXPECT_EQ(upgraded->ExpiresAtMs, c.storedExpiry);
        }
    }
    // A rewrite from a copy taken before the read (an edit, a reaction) keeps the running timer,
    // and the sweep does not take the read message before its time.
    sync(store->ClearConversationMessagesAsync("c1"));
    ChatMessage m = message("m", "c1", 1);
    m.ExpireTimerSeconds = 30;
    add(m);
    EXPECT_TRUE(sync(store->DeleteExpiredMessagesAsync()).isEmpty());
    const auto read = sync(store->TryUpgradeMessageStatusAsync("m", MessageStatus::Read));
    ASSERT_TRUE(read && read->ExpiresAtMs);
    // This copy still has no expiry, because it was made before the read. Storing it as it stands
    // would stop the running timer.
    m.Body = QStringLiteral("edited");
    sync(store->UpdateMessageAsync(m));
    EXPECT_EQ(get("m")->ExpiresAtMs, read->ExpiresAtMs);
    EXPECT_EQ(get("m")->Body, QStringLiteral("edited"));
    EXPECT_TRUE(sync(store->DeleteExpiredMessagesAsync()).isEmpty());
}

TEST_F(MessagesTest, ExpiryDeletesOnlyDueMessagesWithTheirPartsAndFiles)
{
    const qint64 now = nowMs();
    // Of these, only e3 is due. An unset expiry, 0 and -5 all mean that the message does not
    // expire, and e4 has an hour left. An expiry equal to now is due by the time the sweep runs.
    const std::optional<qint64> expiries[] = {std::nullopt, 0, -5, now, now + 3'600'000};
    int i = 0;
    for (const auto &e : expiries) {
        ChatMessage m = message(QStringLiteral("e%1").arg(i), "c1", i + 1);
        m.ExpiresAtMs = e;
        add(m);
        ++i;
    }
    // The due message has every kind of part; its own file goes, a file another message still
    // uses and a file outside the media folders stay.
    const QString own = mediaFile("attachments", "own.jpg");
    const QString shared = mediaFile("attachments", "shared.jpg");
    const QString outside = temp.file("user-photo.jpg");
    writeFile(outside, "mine");
    sync(store->SaveAttachmentMetaAsync(attachment("a1", "e3", "image/jpeg", own)));
    sync(store->SaveAttachmentMetaAsync(attachment("a2", "e3", "image/jpeg", shared)));
    sync(store->SaveAttachmentMetaAsync(attachment("a3", "e3", "image/jpeg", outside)));
    sync(store->SaveAttachmentMetaAsync(attachment("a4", "e4", "image/jpeg", shared)));
    sync(store->UpsertReactionAsync("e3", "peer", "👍"));
    // Writes e3 a second time to add the poll, contact, preview and quote. The attachments and the
    // reaction saved above stay, as a rewrite does not remove parts.
    ChatMessage parts = message("e3", "c1", 4);
    parts.ExpiresAtMs = now;
    parts.Poll = PollInfo{"Q", false, {"a"}, {}, false};
    parts.SharedContact = SharedContactInfo{"Bob", "+1", std::nullopt};
    const QString previewImage = mediaFile("attachments", "preview-e3.jpg");
    const QString quoteThumbnail = mediaFile("attachments", "quote-e3.jpg");
    parts.LinkPreview = LinkPreview{"https://a.example/", std::nullopt, std::nullopt, previewImage};
    parts.Quote = MessageQuote{"peer", 1, "q", "image/jpeg", "q.jpg", quoteThumbnail};
    add(parts);

    StatementCounter counter(*store);
    const auto deleted = sync(store->DeleteExpiredMessagesAsync());
    EXPECT_EQ(idsOf(deleted), (QStringList{"e3"}));
    EXPECT_TRUE(deleted[0].Attachments.isEmpty()); // returned as read, not completed
    EXPECT_EQ(texts(*raw, "SELECT id FROM messages ORDER BY id;"), (QStringList{"e0", "e1", "e2", "e4"}));
    for (const char *table : {"message_reactions", "message_polls", "message_contacts"})
        EXPECT_EQ(scalar(*raw, QStringLiteral("SELECT count(*) FROM %1;").arg(QLatin1String(table))), 0) << table;
    // Only a4 is left. It belongs to e4 and points to the shared file, which is why that file must
    // outlive a2.
    EXPECT_EQ(texts(*raw, "SELECT id FROM attachments;"), (QStringList{"a4"}));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(shared));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(previewImage));
    EXPECT_FALSE(QFileInfo::exists(quoteThumbnail));
    EXPECT_EQ(counter.count("DELETE FROM messages"), 1);

    // With nothing due, a sweep should cost one select and no delete.
    counter.clear();
    EXPECT_TRUE(sync(store->DeleteExpiredMessagesAsync()).isEmpty());
    EXPECT_EQ(counter.count("SELECT"), 1);
    EXPECT_EQ(counter.count("DELETE"), 0);
}

TEST_F(MessagesTest, PageReadsSweepExpiredMessagesAtMostOncePer30Seconds)
{
    ChatMessage due = message("due", "c1", 1);
    // The smallest positive expiry is long past. A value of 0 would not do, because it counts as
    // no expiry.
    due.ExpiresAtMs = 1;
    add(due);
    StatementCounter counter(*store);
    // The first page read of a store always sweeps, so the expired message is not in the page.
    EXPECT_TRUE(sync(store->GetMessagesAsync("c1")).isEmpty());
    // The same expired message is stored again right after the sweep. It shows up in the next page
    // because that read comes within 30 seconds and does not sweep; a second sweep would also
    // raise the counts below.
    add(due);
    EXPECT_EQ(idsOf(sync(store->GetMessagesAsync("c1"))), (QStringList{"due"}));
    EXPECT_EQ(counter.count("expires_at_ms <= $now"), 2); // one sweep: its select and its delete
    EXPECT_EQ(counter.count("DELETE FROM messages"), 1);
}
