/*
 * Checks the parts stored beside a message: polls, shared contacts, reactions and attachments, and
 * the list of a conversation's media. Parts are saved through the store and read back with their
 * message, while the raw connection is used to look at the stored form or to plant values that the
 * store would not write. Saving a part again replaces it, and one unreadable column must not spoil
 * the rest of the message. Where the store's order is not part of the test, results are sorted or
 * picked by id first.
 */
#include "tests/client/storage/MessageTestSupport.h"

#include <QFileInfo>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

class MessagePartsTest : public StoreTest {
protected:
    // SQL parameters stand for values and not for column names, so the name is put into the text
    // and just the value is bound. There is no WHERE, so all polls are changed, which is enough
    // for a test that keeps one.
    void setPollColumn(const char *column, const QString &value)
    {
        auto st = raw->prepare(QStringLiteral("UPDATE message_polls SET %1=$v;").arg(QLatin1String(column)));
        st.bind("$v", value).run();
    }
};

} // namespace

TEST_F(MessagePartsTest, PollsAreStoredAsExactJsonAndUnreadableListsReadAsEmpty)
{
    ChatMessage m = message("m1", "c1", 1);
    m.Poll = PollInfo{"Lunch?", true, {"pizza", "面"}, {PollVoteInfo{"a", {0, 2}, 1}}, true};
    add(m);
    // The text is compared literally, because key names and their order are part of the stored
    // format.
    EXPECT_EQ(texts(*raw, "SELECT votes_json FROM message_polls;"),
              (QStringList{R"([{"AuthorServiceId":"a","OptionIndexes":[0,2],"VoteCount":1}])"}));
    EXPECT_EQ(get("m1")->Poll, m.Poll);

    struct Case {
        const char *column;
        QString stored;
        QStringList options;
        QList<PollVoteInfo> votes;
    };
    const QStringList options{"pizza", "面"};
    const QList<PollVoteInfo> votes{PollVoteInfo{"a", {0, 2}, 1}};
    // Damage to one list leaves the other readable. A missing VoteCount reads as 0. Key names are
    // case-sensitive, so a vote with lower-case keys still counts as one entry, but with default
    // values. Numbers in place of option texts make the whole list empty.
    const Case cases[] = {
        {"votes_json", "not json", options, {}},
        {"votes_json", "null", options, {}},
        {"votes_json", R"({"AuthorServiceId":"a"})", options, {}}, // an object where a list belongs
        {"votes_json", R"([{"AuthorServiceId":"b","OptionIndexes":[1]}])", options, {PollVoteInfo{"b", {1}, 0}}},
        {"votes_json", R"([{"authorServiceId":"b","optionIndexes":[1],"voteCount":3}])", options, {PollVoteInfo{}}},
        {"options_json", "null", {}, votes},
        {"options_json", "  ", {}, votes},
        {"options_json", "[1,2]", {}, votes},
    };
    for (const Case &c : cases) {
        // Saving the message again puts both columns right, so the damage of one case does not
        // carry over into the next.
        add(m);
        setPollColumn(c.column, c.stored);
        const auto poll = get("m1")->Poll;
        ASSERT_TRUE(poll) << c.stored.toStdString();
        EXPECT_EQ(poll->Question, "Lunch?");
        EXPECT_TRUE(poll->AllowMultiple && poll->IsTerminated);
        EXPECT_EQ(poll->Options, c.options) << c.stored.toStdString();
        EXPECT_EQ(poll->Votes, c.votes) << c.stored.toStdString();
    }

    // A second poll of the message replaces the first; so does a second shared contact.
    m.Poll = PollInfo{"Dinner?", false, {}, {}, false};
    m.SharedContact = SharedContactInfo{"Ann", QString(), std::nullopt};
    add(m);
    m.SharedContact = SharedContactInfo{"Bob", QString(), std::nullopt};
    add(m);
    // Empty lists are stored as [] and not as NULL, since joining a NULL with || would give NULL.
    EXPECT_EQ(texts(*raw, "SELECT options_json || votes_json FROM message_polls;"), (QStringList{"[][]"}));
    // One row in total with no number means that Bob replaced Ann and that the null string was
    // stored as NULL.
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM message_contacts WHERE number IS NULL;"), 1);
    const ChatMessage read = *get("m1");
    EXPECT_EQ(read.Poll, m.Poll);
    EXPECT_EQ(read.SharedContact, m.SharedContact);
    // Checked apart, because Qt treats a null and an empty string as equal and the comparison
    // above would not tell them apart.
    EXPECT_TRUE(read.SharedContact->Number.isNull());
}

TEST_F(MessagePartsTest, ReactionsAreOnePerAuthorAndOwnOnesAreTheAccountsOwn)
{
    ChatMessage incoming = message("in", "c1", 1);
    incoming.SenderServiceId = "Peer";
    ChatMessage outgoing = message("out", "c1", 2);
    outgoing.SenderServiceId = "Self";
    outgoing.IsOutgoing = true;
    ChatMessage anonymous = message("anon", "c1", 3);
    anonymous.SenderServiceId = QString();
    for (const auto &m : {incoming, outgoing, anonymous})
        add(m);
    sync(store->UpsertReactionAsync("in", "peer", "👍"));
    sync(store->UpsertReactionAsync("in", "peer", "❤️"));
    sync(store->UpsertReactionAsync("in", "self", "😂"));
    sync(store->UpsertReactionAsync("out", "peer", "👍"));
    sync(store->UpsertReactionAsync("anon", "x", "👍"));
    sync(store->RemoveReactionAsync("in", "nobody"));
    // Four rows are left: peer and self on in, peer on out, x on anon. The second emoji from peer
    // replaced the first, and removing nobody changed nothing.
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM message_reactions;"), 4);

    auto reactions = [&](const QString &id) {
        auto list = get(id)->Reactions;
        std::sort(list.begin(), list.end(),
                  [](const auto &a, const auto &b) { return a.AuthorServiceId < b.AuthorServiceId; });
        return list;
    };
    // Without the account's id, the message's sender stands in (case-insensitive).
    EXPECT_EQ(reactions("in"), (QList<MessageReaction>{{"❤️", "peer", true}, {"😂", "self", false}}));
    // A message without a sender gives nothing to compare with, so its reaction is not taken for
    // the user's own.
    EXPECT_EQ(reactions("anon"), (QList<MessageReaction>{{"👍", "x", false}}));
    // With it, a reaction is the user's own exactly when the user wrote it.
    store->SetSelfAci(QStringLiteral("SELF"));
    EXPECT_EQ(reactions("in"), (QList<MessageReaction>{{"❤️", "peer", false}, {"😂", "self", true}}));
    EXPECT_EQ(reactions("out"), (QList<MessageReaction>{{"👍", "peer", false}}));

    sync(store->RemoveReactionAsync("in", "peer"));
    EXPECT_EQ(reactions("in"), (QList<MessageReaction>{{"😂", "self", true}}));
}

TEST_F(MessagePartsTest, AttachmentsAreSavedWholeAndCompleteTheirMessages)
{
    add(message("m1", "c1", 1));
    AttachmentRecord a = attachment("a1", "m1");
    a.StickerId = 7;
    a.StickerPackId = "pack";
    sync(store->SaveAttachmentMetaAsync(a));
    // The same id is saved again with one field changed, one cleared and one set. The cleared
    // StickerId must be gone afterwards, so the save overwrites the whole row and does not merge.
    a.FileName = "second.png";
    a.StickerId.reset();
    a.IsVoiceMessage = true;
    sync(store->SaveAttachmentMetaAsync(a));
    AttachmentRecord b = attachment("a2", "m1", "video/mp4");
    b.IsGif = true;
    sync(store->SaveAttachmentMetaAsync(b));

    auto list = sync(store->ListAttachmentsAsync("m1"));
    std::sort(list.begin(), list.end(), [](const auto &x, const auto &y) { return x.Id < y.Id; });
    EXPECT_EQ(list, (QList<AttachmentRecord>{a, b}));
    EXPECT_TRUE(sync(store->ListAttachmentsAsync("M1")).isEmpty());

    const auto infos = get("m1")->Attachments;
    ASSERT_EQ(infos.size(), 2);
    const AttachmentInfo &first = infos[0].Id == "a1" ? infos[0] : infos[1];
    // The sent time, outgoing flag and sender keep their defaults here (0, false, none), although
    // the message was sent at 1. The media list further down fills them in.
    EXPECT_EQ(first, (AttachmentInfo{"a1", "m1", "second.png", "image/png", 42, std::nullopt, 0, true, false, false,
                                     "pack", std::nullopt, false, std::nullopt}));
}

TEST_F(MessagePartsTest, TheMediaListHoldsOnlyShownImagesAndVideosNewestFirst)
{
    sync(store->UpsertConversationAsync(conversation("dm")));
    // The kind of conversation matters to the media list: an image sent as a story reply is listed
    // in the direct chat but left out in the group.
    sync(store->UpsertConversationAsync(conversation("group", true)));
    struct Case {
        QString id;
        QString cid;
        qint64 sent;
        QString contentType;
        std::function<void(ChatMessage &, AttachmentRecord &)> tweak;
        bool listed;
    };
    const auto none = [](ChatMessage &, AttachmentRecord &) {};
    const Case cases[] = {
        {"png", "dm", 10, "image/png", none, true},
        {"upper", "dm", 11, "IMAGE/PNG", none, true},
        {"gif", "dm", 12, "video/mp4", [](ChatMessage &, AttachmentRecord &a) { a.IsGif = true; }, true},
        {"dmreply", "dm", 13, "image/jpeg",
         [](ChatMessage &m, AttachmentRecord &) {
             m.StoryContext = MessageStoryContext{"a", 1};
         },
         true},
        {"audio", "dm", 14, "audio/ogg", none, false},
        {"pdf", "dm", 15, "application/pdf", none, false},
        {"nulltype", "dm", 16, QString(), none, false},
        {"sticker", "dm", 17, "image/webp", [](ChatMessage &, AttachmentRecord &a) { a.IsSticker = true; }, false},
        {"deleted", "dm", 18, "image/png", [](ChatMessage &m, AttachmentRecord &) { m.IsDeleted = true; }, false},
        {"viewonce", "dm", 19, "image/png", [](ChatMessage &m, AttachmentRecord &) { m.IsViewOnce = true; }, false},
        {"opened", "dm", 20, "image/png", [](ChatMessage &m, AttachmentRecord &) { m.IsViewOnceOpened = true; }, false},
        {"other", "group", 21, "image/png", none, false},
    };
    for (const Case &c : cases) {
        ChatMessage m = message(c.id, c.cid, c.sent);
        // Just png is outgoing, so the flag checked in its media entry has to come from its own
        // message.
        m.IsOutgoing = c.id == "png";
        AttachmentRecord a = attachment("a-" + c.id, c.id, c.contentType);
        // An unset type differs from an empty text, so the optional is cleared to cover an
        // attachment with no type at all.
        if (c.contentType.isNull())
            a.ContentType.reset();
        c.tweak(m, a);
        add(m);
        sync(store->SaveAttachmentMetaAsync(a));
    }
    ChatMessage groupReply = message("groupreply", "group", 30);
    groupReply.StoryContext = MessageStoryContext{"a", 1};
    add(groupReply);
    sync(store->SaveAttachmentMetaAsync(attachment("a-groupreply", "groupreply")));

    const auto media = sync(store->ListConversationMediaAsync("dm"));
    QStringList ids;
    for (const auto &i : media)
        ids << i.Id;
    // Sent times 13, 12, 11 and 10. The audio, document, untyped, sticker, deleted and view-once
    // items are all newer than these and would stand in front if they were let through.
    EXPECT_EQ(ids, (QStringList{"a-dmreply", "a-gif", "a-upper", "a-png"}));
    EXPECT_EQ(media[1].IsGif, true);
    EXPECT_EQ(media[3], (AttachmentInfo{"a-png", "png", "a-png.bin", "image/png", 42, std::nullopt, 10, false, false,
                                        false, std::nullopt, std::nullopt, true, "peer"}));
    // The one entry is other; the story reply sent at 30 is missing.
    EXPECT_TRUE(sync(store->ListConversationMediaAsync("group")).size() == 1);
    EXPECT_EQ(sync(store->ListConversationMediaAsync("dm", 0)).size(), 1);
    // Limits below 1 are raised to 1. SQLite reads a negative LIMIT as no limit, so passing -3
    // straight through would return all four.
    EXPECT_EQ(sync(store->ListConversationMediaAsync("dm", -3)).size(), 1);
}

TEST_F(MessagePartsTest, TheMediaListDefaultsTo80Items)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 90; ++i)
        messages << message(QStringLiteral("m%1").arg(i), "c1", i);
    sync(store->AddMessagesAsync(messages));
    {
        // One transaction holds the 90 inserts, so they are committed together at the end instead
        // of one by one.
        Sql::Transaction bulk(*raw);
        for (int i = 0; i < 90; ++i) {
            auto st = raw->prepare(
                "INSERT INTO attachments(id, message_id, size, content_type) VALUES($id, $mid, 1, 'image/png');");
            st.bind("$id", QStringLiteral("a%1").arg(i)).bind("$mid", QStringLiteral("m%1").arg(i)).run();
        }
        bulk.commit();
    }
    const auto media = sync(store->ListConversationMediaAsync("c1"));
    ASSERT_EQ(media.size(), 80);
    // With sent times from 0 to 89, the 80 newest are a89 down to a10, so the ten oldest are the
    // ones cut off.
    EXPECT_EQ(media.first().Id, "a89");
}
