// Received stories, their expiry and the receipts for the account's own stories.

#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;

namespace {

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr qint64 Day = 86'400'000;

class Stories : public ReceiveTest {
protected:
    // The story content has no time of its own here. The time under which it is stored comes from
    // the envelope's clientTimestamp.
    static rovoziservice::Content TextStory(const QString &text)
    {
        rovoziservice::Content content;
        content.mutable_storymessage()->mutable_textattachment()->set_text(text.toStdString());
        content.mutable_storymessage()->set_allowsreplies(true);
        return content;
    }
    // Author and time together are the key of a story, so a wrong time gives no value just as a
    // dropped story does.
    std::optional<Models::StoryItem> Story(const QString &author, qint64 ts)
    {
        return Corvanti::Testing::waitFor(store().GetStoryAsync(author, ts));
    }
    // Stores a story of the account directly. With ts 1000 its expiry is 86,401,000, far in the
    // past, yet receipts in these tests still find it because they look it up by author and time.
    void OwnStory(qint64 ts)
    {
        Models::StoryItem story;
        story.AuthorServiceId = SelfAci;
        story.TimestampMs = ts;
        story.ExpiresAtMs = ts + Day;
        story.IsOutgoing = true;
        story.ConversationId = SelfAci;
        story.Preview = QStringLiteral("mine");
        Corvanti::Testing::waitFor(store().UpsertStoryAsync(story));
    }
    // Differs from a chat receipt by the story flag, which sends the times to the account's
    // stories instead of its messages.
    void StoryReceipt(const QString &from, rovoziservice::ReceiptMessage_Type type, quint64 ts)
    {
        rovoziservice::Content content;
        content.mutable_receiptmessage()->set_type(type);
        content.mutable_receiptmessage()->add_timestamp(ts);
        rovoziservice::Envelope envelope = Envelope(content, from);
        envelope.set_story(true);
        Handle(envelope);
    }
};

} // namespace

TEST_F(Stories, AStoryExactlyADayOldIsDroppedOneMillisecondYoungerIsKept)
{
    // This story's day ends exactly at now, so the limit itself already counts as expired. The
    // next one ends at now + 1 and is kept. The frozen clock makes the one-millisecond difference
    // reliable.
    Handle(Envelope(TextStory(QStringLiteral("old")), OtherAci, 1, quint64(now - Day)));
    Handle(Envelope(TextStory(QStringLiteral("young")), OtherAci, 1, quint64(now - Day + 1)));
    EXPECT_FALSE(Story(OtherAci, now - Day));
    const auto kept = Story(OtherAci, now - Day + 1);
    ASSERT_TRUE(kept) << Log().toStdString();
    // Two stories came in but one change is announced, so the dropped one stayed silent.
    EXPECT_EQ(OfKind<SidecarEvent::StoriesChanged>(Events()).size(), 1);
    EXPECT_TRUE(Log().contains(
        QStringLiteral("stored story author=%1 ts=%2 group=False out=False").arg(OtherAci).arg(now - Day + 1)));
}

TEST_F(Stories, NoStoryIsKeptWhenStoriesAreOffOrTheAuthorIsBlocked)
{
    // The block lives on the conversation row, so the author needs a stored chat before the story
    // arrives.
    StoreConversation(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"), false, true);
    Handle(Envelope(TextStory(QStringLiteral("blocked")), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"), 1,
                    quint64(now - 10)));
    EXPECT_FALSE(Story(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"), now - 10));

    auto account = MakeAccount();
    account.StoriesDisabled = true;
    // The account in the state is constant, so a changed copy replaces it. The same protocol is
    // passed again to keep decryption working.
    instance->client->State().SetAccountAndProtocol(std::make_shared<const Models::AccountCredentials>(account),
                                                    protocol);
    Handle(Envelope(TextStory(QStringLiteral("off")), OtherAci, 1, quint64(now - 10)));
    // The account's own story is handed to the story handler directly, which shows that the switch
    // is checked there and not just on the envelope path.
    instance->OnInstance([&] {
        return handler().HandleStoryMessageAsync(SelfAci, now - 5, TextStory(QStringLiteral("own")).storymessage(),
                                                 true);
    });
    EXPECT_FALSE(Story(OtherAci, now - 10));
    EXPECT_FALSE(Story(SelfAci, now - 5));
}

TEST_F(Stories, AGroupStoryFromANonMemberIsDropped)
{
    rovoziservice::Content content = TextStory(QStringLiteral("group"));
    // No group is stored for this key, so OtherAci cannot be found among its members.
    content.mutable_storymessage()->mutable_group()->set_masterkey(std::string(32, '\x33'));
    Handle(Envelope(content, OtherAci, 1, quint64(now - 10)));
    EXPECT_FALSE(Story(OtherAci, now - 10));
    EXPECT_TRUE(Log().contains(QStringLiteral("drop: group story from non-member"))) << Log().toStdString();
}

TEST_F(Stories, SendStatesOnlyRiseAndViewersAreAccountsOtherThanTheOwn)
{
    OwnStory(1000);
    // READ comes before DELIVERY on purpose: the later, lower receipt must leave the state at
    // Read.
    StoryReceipt(OtherAci, rovoziservice::ReceiptMessage_Type_READ, 1000);
    StoryReceipt(OtherAci, rovoziservice::ReceiptMessage_Type_DELIVERY, 1000);
    const auto states = Corvanti::Testing::waitFor(store().ListStorySendStatesAsync(SelfAci, 1000));
    // Both receipts come from one recipient, so they have to share one row.
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0].RecipientServiceId, OtherAci);
    EXPECT_EQ(states[0].Status, Models::StorySendStatus::Read);

    // A viewer with the PNI prefix is not an account id, and the account itself is no viewer of
    // its own story. Neither may enter the list.
    StoryReceipt(QStringLiteral("PNI:") + OtherAci, rovoziservice::ReceiptMessage_Type_VIEWED, 1000);
    StoryReceipt(SelfAci, rovoziservice::ReceiptMessage_Type_VIEWED, 1000);
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().ListStoryViewersAsync(SelfAci, 1000)).isEmpty());
    // The same receipt from a plain account id is recorded, which shows that the empty list above
    // was due to the senders.
    StoryReceipt(OtherAci, rovoziservice::ReceiptMessage_Type_VIEWED, 1000);
    const auto viewers = Corvanti::Testing::waitFor(store().ListStoryViewersAsync(SelfAci, 1000));
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers[0].ViewerServiceId, OtherAci);
}

TEST_F(Stories, ADeleteForEveryoneRemovesTheAuthorsStoryWithoutAMissedLine)
{
    Handle(Envelope(TextStory(QStringLiteral("soon gone")), OtherAci, 1, quint64(now - 10)));
    ASSERT_TRUE(Story(OtherAci, now - 10));
    rovoziservice::Content del;
    del.mutable_datamessage()->set_timestamp(quint64(now));
    // The delete has its own time, now, and names the story by the time it was sent, now - 10. The
    // author is not in the message; it is taken from the envelope's sender.
    del.mutable_datamessage()->mutable_delete_()->set_targetsenttimestamp(quint64(now - 10));
    Handle(Envelope(del, QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002")));
    EXPECT_TRUE(Story(OtherAci, now - 10)); // someone else's delete
    // The identical content now comes from the story's author, so the sender alone decides that it
    // takes effect.
    Handle(Envelope(del, OtherAci));
    EXPECT_FALSE(Story(OtherAci, now - 10));
    EXPECT_TRUE(Log().contains(QStringLiteral("deleted story author=%1").arg(OtherAci)));
    // No chat message was sent at that time, so a search in the chat finds nothing. Since the
    // story was deleted, that must not be logged as a miss.
    EXPECT_FALSE(Log().contains(QStringLiteral("delete missed ts=%1 conv=%2").arg(now - 10).arg(OtherAci)));
}

TEST_F(Stories, AHiddenGroupStoryReplyIsNotifiedOnlyForOwnStoriesAndNotWhenMuted)
{
    OwnStory(1000);
    StoreConversation(QStringLiteral("group-1"), true);
    // The reply is built but not stored. Its context names the story by author and the time 1000,
    // which matches the row from OwnStory when the author is SelfAci.
    const auto reply = [](const QString &storyAuthor) {
        Models::ChatMessage m;
        m.Id = QStringLiteral("r-") + storyAuthor;
        m.ConversationId = QStringLiteral("group-1");
        m.SenderServiceId = OtherAci;
        m.Body = QStringLiteral("nice");
        m.StoryContext = Models::MessageStoryContext{storyAuthor, 1000};
        return m;
    };
    const auto notified = [&](const Models::ChatMessage &m) {
        // Discards earlier events so that the result belongs to this call alone.
        Events();
        instance->OnInstance([&] {
            return handler().MaybeNotifyHiddenStoryReplyAsync(m, true, QStringLiteral("Otto"), QString(),
                                                              QStringLiteral("group-1"), {}, SelfAci);
        });
        return OfKind<SidecarEvent::DesktopNotification>(Events());
    };

    const auto notes = notified(reply(SelfAci));
    ASSERT_EQ(notes.size(), 1);
    // The notification points to the group where the reply was written, not to the story's own
    // conversation.
    EXPECT_EQ(notes[0].ConversationId, QStringLiteral("group-1"));
    // Someone else's story the account never replied to, or one not stored: no notification.
    EXPECT_TRUE(notified(reply(OtherAci)).isEmpty());
    // A muted group stays quiet.
    Corvanti::Testing::waitFor(store().SetConversationMutedUntilAsync(QStringLiteral("group-1"), now + Day));
    // This is the reply that was notified first, so the mute is the one thing that changed.
    EXPECT_TRUE(notified(reply(SelfAci)).isEmpty());
}
