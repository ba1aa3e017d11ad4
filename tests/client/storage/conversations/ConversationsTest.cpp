/*
 * Checks how the store keeps conversations: the choice of title, the merge of an upsert into an
 * existing row, listing and pin order, the single-value setters, and clearing or deleting a
 * conversation. The first fixture writes through the store and reads back through it or by raw
 * SQL. The second one adds two filled conversations, messages with their parts, and real files on
 * disk, because clearing and deleting must also remove media files. A file may go only if it lies
 * in a media folder and nothing else refers to it.
 */
#include "tests/client/storage/StorageTestSupport.h"

#include <QFileInfo>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;

namespace {

// The service id equals the conversation id, and the time defaults to 1 so that it differs from
// the 0 of a cleared conversation.
Conversation chat(const QString &id, const QString &title, qint64 at = 1)
{
    Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = title;
    c.LastMessageAtMs = at;
    return c;
}

class ConversationsTest : public StoreTest {
protected:
    // Gives an empty title if the conversation doesn't exist.
    QString title(const QString &id) { return sync(store->GetConversationAsync(id)).value_or(Conversation{}).Title; }
    // Each entry is the id directly followed by its place, so t10 means t1 at place 0.
    QStringList pins()
    {
        return texts(*raw, "SELECT id || pin_order FROM conversations WHERE pinned=1 ORDER BY pin_order;");
    }
    // Writes the row directly, so an empty nickname stays an empty text. A null pointer becomes
    // NULL, which lets the tests tell an empty name from a missing one.
    void contact(const QString &sid, const char *nickname, const char *profileName, const char *number)
    {
        auto st =
            raw->prepare("INSERT INTO contacts(service_id, nickname, profile_name, number) VALUES($s, $n, $p, $u);");
        auto opt = [](const char *v) { return v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt; };
        st.bind("$s", sid).bind("$n", opt(nickname)).bind("$p", opt(profileName)).bind("$u", opt(number)).run();
    }
};

// Differs from the id used in the table below, so titles made from it are recognised by their
// shape and not by being equal to that id.
const QString Guid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

TEST(LooksLikeRawId, Table)
{
    const QString id = QStringLiteral("5e1c0a2b-0000-4000-8000-00000000000a");
    struct Case {
        std::optional<QString> title;
        bool raw;
    };
    // A title counts as an identifier if it is missing or blank, starts with group: or gvmk: in
    // any case, is exactly 群组, equals the id or the service id, or has the form of a GUID. The
    // colon matters, since plain group is a readable title, and so does the closing brace, since
    // an unclosed GUID doesn't count.
    const Case cases[] = {
        {std::nullopt, true},
        {"  ", true},
        {"GROUP:ab", true},
        {"group:", true},
        {"Gvmk:", true},
        {"群组", true},
        {"  5E1C0A2B-0000-4000-8000-00000000000A ", true},
        {"{" + Guid + "}", true},
        {"(" + Guid + ")", true},
        {QString(Guid).remove('-'), true},
        {"{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}", true},
        {"+15550001", true}, // the service id
        {"group", false},
        {"gvmk", false},
        {"群组1", false},
        {"Alice", false},
        {"{" + Guid, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SqliteMessageStore::LooksLikeRawId(c.title, id, QStringLiteral("+15550001")), c.raw)
            << c.title.value_or("<none>").toStdString();
    // A blank service id must not turn an ordinary title into an identifier.
    EXPECT_FALSE(SqliteMessageStore::LooksLikeRawId(QStringLiteral("x"), id, QStringLiteral(" ")));
    // The double negative expects true: a blank title is an identifier even when there is no
    // service id to compare with.
    EXPECT_FALSE(SqliteMessageStore::LooksLikeRawId(QStringLiteral(" "), id, std::nullopt) == false);
}

TEST_F(ConversationsTest, IdLikeTitlesDoNotReplaceReadableOnes)
{
    const QString a = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    sync(store->UpsertConversationAsync(chat(a, "Alice")));
    // The own id in capitals is still an identifier, so the readable title stays.
    sync(store->UpsertConversationAsync(chat(a, a.toUpper())));
    EXPECT_EQ(title(a), "Alice");

    // The stored title is itself an identifier: the contact's name, in its order, then the given id.
    struct Case {
        const char *nickname, *profileName, *number;
        QString expected;
    };
    // The order is nickname, profile name, number. An empty nickname is passed over just like a
    // missing one.
    const Case cases[] = {
        {"Al", "Alice", "+1555", "Al"},
        {"", "Alice", "+1555", "Alice"},
        {nullptr, nullptr, "+1555", "+1555"},
    };
    int i = 0;
    for (const Case &c : cases) {
        // The counter gives each case its own conversation and contact, so no title is carried
        // over from the case before.
        const QString id = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000%1").arg(i++);
        contact(id, c.nickname, c.profileName, c.number);
        sync(store->UpsertConversationAsync(chat(id, id)));
        // This title is an identifier by the table above, and so is the id given first. With
        // nothing readable on either side, the contact's name is used.
        sync(store->UpsertConversationAsync(chat(id, "群组")));
        EXPECT_EQ(title(id), c.expected);
    }
    // No contact exists for this id, so there is no better name and the id stays as the title.
    const QString loner = QStringLiteral("cccccccc-0000-4000-8000-000000000000");
    sync(store->UpsertConversationAsync(chat(loner, loner)));
    EXPECT_EQ(title(loner), loner);

    // Real titles are stored as given; a missing one falls back to the id rather than failing.
    sync(store->UpsertConversationAsync(chat("gvmk:g1", "  Team  ")));
    EXPECT_EQ(title("gvmk:g1"), "  Team  ");
    sync(store->UpsertConversationAsync(chat("gvmk:g2", QString())));
    EXPECT_EQ(title("gvmk:g2"), "gvmk:g2");
    // Conversation ids are matched with regard to case, unlike the contact lookup by service id.
    EXPECT_EQ(sync(store->GetConversationAsync("GVMK:g2")), std::nullopt);
}

TEST_F(ConversationsTest, UpsertOfAnExistingRowKeepsItsSettings)
{
    Conversation first = chat("c1", "Alice", 10);
    first.LastMessagePreview = "hi";
    first.AvatarPath = "/a.png";
    sync(store->UpsertConversationAsync(first));

    Conversation later = chat("c1", "Alice B", 20);
    // Left out on purpose: an upsert without a service id must keep the stored one, as it also
    // does for the avatar path.
    later.ServiceId.reset();
    later.IsPinned = true;
    later.PinOrder = 4;
    later.IsArchived = true;
    later.Draft = "draft";
    later.MutedUntilMs = 99;
    later.ExpireTimerSeconds = 60;
    later.IsBlocked = later.IsHidden = later.HideStory = later.IsMessageRequest = true;
    later.UnreadCount = 3;
    later.IsGroup = true;
    sync(store->UpsertConversationAsync(later));
    // The upsert takes the title, time, unread count and group flag from the new record. It also
    // takes the preview, so a missing one clears the stored text. Pin, archive, block, draft, mute
    // and timer settings belong to the existing row and are not overwritten.
    const Conversation got = *sync(store->GetConversationAsync("c1"));
    EXPECT_EQ(got.Title, "Alice B");
    EXPECT_EQ(got.ServiceId, "c1");
    EXPECT_EQ(got.AvatarPath, "/a.png");
    EXPECT_EQ(got.LastMessagePreview, std::nullopt);
    EXPECT_EQ(got.LastMessageAtMs, 20);
    EXPECT_EQ(got.UnreadCount, 3);
    EXPECT_TRUE(got.IsGroup);
    EXPECT_FALSE(got.IsPinned || got.IsArchived || got.IsBlocked || got.IsHidden || got.HideStory ||
                 got.IsMessageRequest);
    EXPECT_EQ(got.Draft, std::nullopt);
    EXPECT_EQ(got.MutedUntilMs, 0);
    EXPECT_EQ(got.ExpireTimerSeconds, 0);
    EXPECT_EQ(got.PinOrder, 0);

    // The same record as a new row stores all of it.
    later.Id = "c2";
    later.PinOrder = 4;
    // Gives the styles a value as well, so the comparison below covers their way into JSON and
    // back.
    later.DraftStyles = {MessageTextStyle{0, 2, MessageTextStyleKind::Monospace}};
    sync(store->UpsertConversationAsync(later));
    Conversation expected = later;
    // The record carries no service id, and the store must not fill one in from the conversation
    // id.
    expected.ServiceId.reset();
    EXPECT_EQ(*sync(store->GetConversationAsync("c2")), expected);

    // A pinned row with a negative place and an unpinned row with a place are both stored with 0,
    // hence c30 and c40.
    Conversation pinnedNegative = chat("c3", "x");
    pinnedNegative.IsPinned = true;
    pinnedNegative.PinOrder = -3;
    Conversation unpinnedOrder = chat("c4", "y");
    unpinnedOrder.PinOrder = 5;
    sync(store->UpsertConversationAsync(pinnedNegative));
    sync(store->UpsertConversationAsync(unpinnedOrder));
    EXPECT_EQ(texts(*raw, "SELECT id || pin_order FROM conversations WHERE id IN ('c3','c4') ORDER BY id;"),
              (QStringList{"c30", "c40"}));

    // The JSON is cut off in the middle. Reading must give an empty list of styles and still
    // return the draft, rather than fail for the whole conversation.
    raw->exec("UPDATE conversations SET draft_styles_json='[{\"Start\":' WHERE id='c2';");
    const Conversation damaged = *sync(store->GetConversationAsync("c2"));
    EXPECT_TRUE(damaged.DraftStyles.isEmpty());
    EXPECT_EQ(damaged.Draft, "draft");
}

TEST_F(ConversationsTest, ListOrderAndLimit)
{
    for (auto [id, at] : {std::pair{"old", 1}, {"new", 9}, {"p1", 2}, {"p0", 3}})
        sync(store->UpsertConversationAsync(chat(id, id, at)));
    // Pinned conversations come before the others whatever their time: p0 and p1, at 3 and 2,
    // precede new at 9. The unpinned ones follow with the latest first.
    sync(store->ReplacePinnedConversationsAsync({"p0", "p1"}));
    QStringList ids;
    for (const Conversation &c : sync(store->ListConversationsAsync()))
        ids << c.Id;
    EXPECT_EQ(ids, (QStringList{"p0", "p1", "new", "old"}));
    // A limit of 0 means no rows, not an unlimited list.
    EXPECT_TRUE(sync(store->ListConversationsAsync(0)).isEmpty());
    EXPECT_EQ(sync(store->ListConversationsAsync(3)).size(), 3);
}

TEST_F(ConversationsTest, PinsKeepTheirOrderAndAtMostTen)
{
    for (const char *id : {"A", "B", "C"})
        sync(store->UpsertConversationAsync(chat(id, id)));
    sync(store->ReplacePinnedConversationsAsync({"A", "B"}));
    EXPECT_EQ(pins(), (QStringList{"A0", "B1"}));
    // A new pin takes place 0 and moves the others down by one.
    sync(store->SetConversationPinnedAsync("C", true));
    EXPECT_EQ(pins(), (QStringList{"C0", "A1", "B2"}));
    // Unpinning closes the gap, so B moves from 2 to 1.
    sync(store->SetConversationPinnedAsync("A", false));
    EXPECT_EQ(pins(), (QStringList{"C0", "B1"}));
    // B is already pinned, so this moves it to the front without listing it twice.
    sync(store->SetConversationPinnedAsync("B", true));
    EXPECT_EQ(pins(), (QStringList{"B0", "C1"}));
    // The sum is 0 only if the row is unpinned and its place has been reset as well.
    EXPECT_EQ(scalar(*raw, "SELECT pinned * 10 + pin_order FROM conversations WHERE id='A';"), 0);

    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten << QStringLiteral("t%1").arg(i);
        sync(store->UpsertConversationAsync(chat(ten.back(), ten.back())));
    }
    sync(store->ReplacePinnedConversationsAsync(ten));
    // Ten are pinned already. A becomes the first of eleven, so the last, t9, loses its pin.
    sync(store->SetConversationPinnedAsync("A", true));
    EXPECT_EQ(pins().size(), 10);
    EXPECT_EQ(pins().front(), "A0");
    EXPECT_EQ(scalar(*raw, "SELECT pinned FROM conversations WHERE id='t9';"), 0);
    // An id without a row still takes the first place and pushes the others down.
    sync(store->SetConversationPinnedAsync("ghost", true));
    // Before this call the pins were A and t0 to t8. With ghost in front the limit of ten leaves
    // ghost, A and t0 to t7, and nine of these have a row.
    EXPECT_EQ(pins().front(), "A1");
    EXPECT_EQ(pins().size(), 9);

    // The blank id is skipped and T1 is dropped as a repetition of t1. If T1 had kept a place, t2
    // would be at 2 and not at 1.
    sync(store->ReplacePinnedConversationsAsync({"t1", " ", "T1", "t2"}));
    EXPECT_EQ(pins(), (QStringList{"t10", "t21"}));
    sync(store->ReplacePinnedConversationsAsync({}));
    EXPECT_TRUE(pins().isEmpty());
    QStringList twelve = ten;
    twelve << "A"
           << "B";
    // Moves A and B ahead of t0 to t9. The first ten are then A, B and t0 to t7, so t8 and t9 are
    // left without a pin.
    std::rotate(twelve.begin(), twelve.begin() + 10, twelve.end());
    sync(store->ReplacePinnedConversationsAsync(twelve));
    EXPECT_EQ(pins().size(), 10);
    EXPECT_EQ(pins().front(), "A0");
    EXPECT_EQ(scalar(*raw, "SELECT pinned FROM conversations WHERE id='t9';"), 0);
}

TEST_F(ConversationsTest, SettersClampNegativesAndNormaliseDrafts)
{
    sync(store->UpsertConversationAsync(chat("c", "C")));
    sync(store->SetConversationUnreadAsync("c", -5));
    sync(store->SetConversationExpireTimerAsync("c", -1));
    sync(store->SetConversationMutedUntilAsync("c", -1));
    // The three columns are joined, so 000 means that each negative value was stored as 0.
    EXPECT_EQ(texts(*raw, "SELECT unread || expire_timer || muted_until_ms FROM conversations;"), QStringList{"000"});
    sync(store->SetConversationUnreadAsync("c", 7));
    sync(store->SetConversationMutedUntilAsync("c", 1234567890123));
    sync(store->SetConversationArchivedAsync("c", true));
    sync(store->SetConversationBlockedAsync("c", true));
    sync(store->SetConversationHiddenAsync("c", true));
    sync(store->SetConversationHideStoryAsync("c", true));
    sync(store->SetConversationMessageRequestAsync("c", true));
    sync(store->SetConversationMarkedUnreadAsync("c", true));
    sync(store->SetConversationDontNotifyMentionsAsync("c", true));
    sync(store->SetConversationExpireTimerAsync("c", 3600));
    sync(store->SetConversationArchivedAsync("C", false)); // ids are matched exactly
    // IsArchived is still expected to be true, because the call with the capital C found no row to
    // change.
    const Conversation c = *sync(store->GetConversationAsync("c"));
    EXPECT_EQ(c.UnreadCount, 7);
    EXPECT_EQ(c.MutedUntilMs, 1234567890123);
    EXPECT_EQ(c.ExpireTimerSeconds, 3600);
    EXPECT_TRUE(c.IsArchived && c.IsBlocked && c.IsHidden && c.HideStory && c.IsMessageRequest && c.IsMarkedUnread &&
                c.DontNotifyForMentionsIfMuted);

    const QList<MessageTextStyle> bold{{0, 2, MessageTextStyleKind::Bold}};
    // quote() keeps NULL apart from an empty text. The table holds a single conversation here, so
    // no condition is needed.
    auto draft = [&] {
        return texts(*raw, "SELECT quote(draft) || '|' || quote(draft_styles_json) FROM conversations;");
    };
    // A blank draft is stored as NULL and its styles go with it, since there is no text left for
    // them to apply to.
    sync(store->SetConversationDraftAsync("c", "   ", {}, bold));
    EXPECT_EQ(draft(), QStringList{"NULL|NULL"});
    // An empty list of styles is stored as NULL and not as an empty JSON array.
    sync(store->SetConversationDraftAsync("c", "text", {}, QList<MessageTextStyle>{}));
    EXPECT_EQ(draft(), QStringList{"'text'|NULL"});
    // The text is trimmed but the range is stored as given: start 0 and length 2 cover exactly the
    // trimmed hi.
    sync(store->SetConversationDraftAsync("c", "  hi ", {}, bold));
    EXPECT_EQ(draft(), QStringList{R"('hi'|'[{"Start":0,"Length":2,"Kind":1}]')"});
    EXPECT_EQ(sync(store->GetConversationAsync("c"))->DraftStyles, bold);
}

namespace {

// Starts with two conversations that are alike, so a test can change c1 and use c2 to show that
// nothing else was touched.
class ClearAndDeleteTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        // Has to come first, because the lines below already use the folder, the store and the raw
        // connection.
        ConversationsTest::SetUp();
        QDir().mkpath(dir() + "/attachments");
        QDir().mkpath(dir() + "/stories");
        for (const char *id : {"c1", "c2"}) {
            // The values differ from the defaults, so a test can see which of them a clear resets
            // and which it keeps.
            Conversation c = chat(id, QStringLiteral("Chat %1").arg(id), 50);
            c.LastMessagePreview = "last";
            c.UnreadCount = 4;
            c.IsArchived = true;
            c.Draft = "draft";
            sync(store->UpsertConversationAsync(c));
        }
        raw->exec("INSERT INTO group_members(conversation_id, service_id) VALUES ('c1', 'a'), ('c2', 'a');");
    }

    // A message of the conversation with one attachment at `path`, a reaction, a poll and a contact.
    void message(const QString &conversation, const QString &id, const QString &path)
    {
        // The message row goes in first, and its parts then refer to it by id. The attachment id
        // is made from the message id, so message ids must be unique across both conversations.
        auto m = raw->prepare(
            "INSERT INTO messages(id, conversation_id, body, sent_at_ms, received_at_ms, is_outgoing, status)"
            " VALUES ($id, $c, 'body', 1, 1, 0, 1);");
        m.bind("$id", id).bind("$c", conversation).run();
        auto a = raw->prepare("INSERT INTO attachments(id, message_id, size, local_path) VALUES ($aid, $id, 1, $p);");
        a.bind("$aid", id + "-a").bind("$id", id).bind("$p", path).run();
        // The reaction and contact statements name no columns, so their values must match the
        // column order of the tables. Each statement has $id as its one parameter, which is why a
        // single bind serves all three.
        for (const char *sql :
             {"INSERT INTO message_reactions VALUES ($id, 'a', '👍');",
              "INSERT INTO message_polls(message_id, question, allow_multiple, options_json, votes_json)"
              " VALUES ($id, 'q', 0, '[]', '[]');",
              "INSERT INTO message_contacts VALUES ($id, 'n', '+1', NULL);"}) {
            auto st = raw->prepare(sql);
            st.bind("$id", id).run();
        }
    }

    // Creates missing parent folders, so a test can name a file in any subfolder. The full path is
    // returned because that is what the message rows store.
    QString file(const QString &relative)
    {
        const QString path = dir() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, "bytes");
        return path;
    }

    // Adds up the messages and the parts that belong to them. One message made by the helper above
    // counts as 5: the message, its attachment, reaction, poll and contact.
    qint64 rowsOf(const QString &conversation)
    {
        const QString in = QStringLiteral("(SELECT id FROM messages WHERE conversation_id='%1')").arg(conversation);
        qint64 n =
            scalar(*raw, QStringLiteral("SELECT count(*) FROM messages WHERE conversation_id='%1';").arg(conversation));
        for (const char *t : {"attachments", "message_reactions", "message_polls", "message_contacts"})
            n += scalar(*raw,
                        QStringLiteral("SELECT count(*) FROM %1 WHERE message_id IN %2;").arg(QLatin1String(t), in));
        return n;
    }
};

} // namespace

TEST_F(ClearAndDeleteTest, ClearKeepsTheConversationAndRemovesItsMessagesPartsAndFiles)
{
    const QString own = file("attachments/own.jpg");
    const QString other = file("attachments/other.jpg");
    message("c1", "m1", own);
    // This file was never created. A missing file must not stop the clear from removing the rows.
    message("c1", "m2", dir() + "/attachments/already-gone.jpg");
    message("c2", "m3", other);

    sync(store->ClearConversationMessagesAsync("c1"));
    EXPECT_EQ(rowsOf("c1"), 0);
    EXPECT_EQ(rowsOf("c2"), 5);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(other));
    const Conversation c = *sync(store->GetConversationAsync("c1"));
    EXPECT_EQ(c.Title, "Chat c1");
    EXPECT_TRUE(c.IsArchived);
    EXPECT_EQ(c.Draft, "draft");
    // The preview, time and unread count describe messages that are now gone, so they are reset.
    // Title, archive flag, draft and members belong to the conversation and stay.
    EXPECT_EQ(c.LastMessagePreview, std::nullopt);
    EXPECT_EQ(c.LastMessageAtMs, 0);
    EXPECT_EQ(c.UnreadCount, 0);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM group_members WHERE conversation_id='c1';"), 1);
    EXPECT_EQ(sync(store->GetConversationAsync("c2"))->UnreadCount, 4);
}

TEST_F(ClearAndDeleteTest, DeleteRemovesEverythingOfTheConversation)
{
    // An attachment may also lie in the stories folder, and its file must go in the same way.
    const QString own = file("stories/s.jpg");
    message("c1", "m1", own);
    message("c2", "m2", file("attachments/keep.jpg"));
    sync(store->DeleteConversationAsync("c1"));
    EXPECT_EQ(sync(store->GetConversationAsync("c1")), std::nullopt);
    EXPECT_EQ(rowsOf("c1"), 0);
    // Counted over the whole table: the member of c1 is gone and the one of c2 remains.
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM group_members;"), 1);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(rowsOf("c2"), 5);
    EXPECT_TRUE(sync(store->GetConversationAsync("c2")).has_value());
}

TEST_F(ClearAndDeleteTest, OnlyUnsharedFilesOfTheMediaFoldersAreDeleted)
{
    // Lies outside the store's folder. Three messages will lead to it: by its plain path, through
    // a link, and through a path with dots.
    const QString outside = temp.file("Documents/original.pdf");
    QDir().mkpath(temp.file("Documents"));
    writeFile(outside, "the user's own file");
    // Inside the store's folder but not in attachments or stories, so deleting a conversation must
    // leave it.
    const QString sticker = file("stickers/pack/1.webp");
    const QString shared = file("attachments/forwarded.jpg");
    const QString storyFile = file("stories/story.jpg");
    const QString escape = dir() + "/attachments/link.pdf";
    // The link lies in the attachments folder while its target does not, so a check of the path
    // text alone would accept it. Asserted because that case is meaningless without the link.
    ASSERT_TRUE(QFile::link(outside, escape));
    // Begins with the attachments folder, but the two steps up lead out of the store's folder to
    // the document.
    const QString dotted = dir() + "/attachments/../../Documents/original.pdf";

    message("c1", "m1", outside);
    message("c1", "m2", sticker);
    message("c1", "m3", shared);
    // The second conversation names the same file, which must keep it on disk when c1 goes.
    message("c2", "m4", shared);
    message("c1", "m5", escape);
    message("c1", "m6", dotted);
    message("c1", "m7", storyFile);
    // A story row of another conversation names this file, so references outside the messages
    // count as well.
    raw->exec(QStringLiteral(
                  "INSERT INTO stories(author_service_id, timestamp_ms, expires_at_ms, conversation_id, local_path)"
                  " VALUES ('a', 1, 2, 'c9', %1);")
                  .arg(SqliteSqlCipher::SqlQuote(storyFile)));

    sync(store->DeleteConversationAsync("c1"));
    EXPECT_EQ(rowsOf("c1"), 0);
    for (const QString &kept : {outside, sticker, shared, storyFile})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // The link itself must stay too, not just the document it points to.
    EXPECT_TRUE(QFileInfo(escape).isSymLink());

    // Once nothing else names it, the shared file goes with the last conversation.
    sync(store->ClearConversationMessagesAsync("c2"));
    EXPECT_FALSE(QFileInfo::exists(shared));
}

TEST_F(ClearAndDeleteTest, PreviewImagesAndQuoteThumbnailsGoWithTheirMessages)
{
    // Both conversations get the same kind of message, so the delete is tested on c1 and the clear
    // on c2.
    for (const char *id : {"c1", "c2"}) {
        const QString preview = file(QStringLiteral("attachments/preview-%1.jpg").arg(id));
        const QString thumb = file(QStringLiteral("attachments/quote-%1.jpg").arg(id));
        Quelvan::Core::Models::ChatMessage m;
        m.Id = QStringLiteral("q-%1").arg(id);
        m.ConversationId = id;
        m.SentAtMs = 5;
        m.Quote = Quelvan::Core::Models::MessageQuote{QStringLiteral("a"), 1, QStringLiteral("t")};
        m.Quote->ThumbnailPath = thumb;
        m.LinkPreview = Quelvan::Core::Models::LinkPreview{QStringLiteral("https://example.org"), QStringLiteral("t")};
        m.LinkPreview->ImagePath = preview;
        // Added through the store, because these paths belong to the quote and the link preview
        // and not to an attachment, which is all the raw helper writes. The cleanup has to find
        // them there as well.
        sync(store->AddMessageAsync(m));
    }
    sync(store->DeleteConversationAsync("c1"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/attachments/preview-c1.jpg"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/attachments/quote-c1.jpg"));
    // The file of the other conversation must survive until that conversation is cleared below.
    EXPECT_TRUE(QFileInfo::exists(dir() + "/attachments/preview-c2.jpg"));
    sync(store->ClearConversationMessagesAsync("c2"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/attachments/preview-c2.jpg"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/attachments/quote-c2.jpg"));
}
