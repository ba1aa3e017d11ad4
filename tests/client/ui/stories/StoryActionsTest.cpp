// Hiding a sender, the sender's chat, deleting an own story, replies and the details card.

#include "tests/client/ui/stories/StoriesFixture.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Core::Models::ChatMessage;
using Corvanti::Testing::waitUntil;

// Drives the story view model through a fixture with a fake client, and checks both the calls that
// reach the client and the state the view model shows afterwards. Each test builds its own
// fixture, so nothing carries over between them. Answers are scripted before the action that asks
// for them, because selecting a story already starts loading its content and replies. The helper
// below builds one reply, whose outgoing flag also decides whose id it carries as sender.
ChatMessage Reply(const QString &id, const QString &body, bool outgoing = false)
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = QStringLiteral("aci-bo");
    m.SenderServiceId = outgoing ? QStringLiteral("aci-self") : QStringLiteral("aci-bo");
    m.Body = body;
    m.IsOutgoing = outgoing;
    return m;
}

TEST(StoryActions, HideOpenChatAndDeleteEndWithNoStorySelected)
{
    StoriesFixture f;
    f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo"))});
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    // Positions matter, as the steps below pick stories by index. The last one is 90'000'000 ms
    // old, which is 25 hours, so it lies one hour past a day of 86'400'000 ms while the second is
    // two seconds old.
    const QList<StoryItem> items{Story(QStringLiteral("aci-bo"), f.now - 1000, QStringLiteral("aci-bo")),
                                 Story(QStringLiteral("aci-self"), f.now - 2000, {}, true),
                                 Story(QStringLiteral("aci-self"), f.now - 90'000'000, {}, true)};
    f.Refresh(items);

    f.Select(0);
    ASSERT_TRUE(f.vm->CanHideSelectedStory());
    Corvanti::Testing::waitFor(f.vm->HideSelectedStoryAsync());
    // The fake records arguments as strings, so the flag is compared as "true".
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationHideStoryAsync")),
              (QStringList{"aci-bo", "true"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已隐藏对方动态"));
    EXPECT_EQ(f.vm->SelectedStory(), nullptr);

    // Bo's story can be selected again at index 0, as the chat opened below shows.
    f.Select(0);
    // Start from the stories tab, so that the check for the chats tab proves the switch was made
    // by opening the chat.
    f.vm->ShowStoriesTab();
    Corvanti::Testing::waitFor(f.vm->OpenStoryChatAsync());
    EXPECT_TRUE(f.vm->IsShowingChatsTab());
    EXPECT_EQ(f.vm->SelectedStory(), nullptr);
    // Stop here on null, since the next line dereferences the row.
    ASSERT_NE(f.vm->SelectedRow(), nullptr);
    EXPECT_EQ(f.vm->SelectedRow()->Id(), QStringLiteral("aci-bo"));

    // An own story: deleted within its day, not after.
    f.vm->SetSelectedStory(f.vm->Stories().at(2));
    f.Settle();
    EXPECT_FALSE(f.vm->CanDeleteStory());
    // One's own story has no sender to hide, whatever its age.
    EXPECT_FALSE(f.vm->CanHideSelectedStory());
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    f.Settle();
    ASSERT_TRUE(f.vm->CanDeleteStory());
    // The exception's message is appended to the view model's own prefix in the status text.
    f.client->Fail(QStringLiteral("DeleteStoryAsync"), Corvanti::InvalidOperationException(QStringLiteral("离线")));
    Corvanti::Testing::waitFor(f.vm->DeleteStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("删除动态失败：离线"));
    // The story must stay selected after a failure, because the retry below deletes the selected
    // story without picking it again.
    EXPECT_NE(f.vm->SelectedStory(), nullptr);
    // The busy flag has to drop on failure as well as on success.
    EXPECT_FALSE(f.vm->IsDeletingStory());
    f.client->ClearAnswer(QStringLiteral("DeleteStoryAsync"));
    Corvanti::Testing::waitFor(f.vm->DeleteStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已删除动态"));
    EXPECT_EQ(f.vm->SelectedStory(), nullptr);
}

// Two reply loads overlap and finish in the opposite order. The answer for the story left behind
// must not replace the replies of the one now selected.
TEST(StoryActions, ARepliesReloadForAnotherStoryIsDropped)
{
    StoriesFixture f;
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    f.Refresh({Story(QStringLiteral("aci-a"), 2000), Story(QStringLiteral("aci-b"), 1000)});
    // Must be set before the first selection, so that both requests wait in Replies until the test
    // gives them an Answer.
    f.client->HoldReplies = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    // Both requests must have arrived before they are addressed by index. The author check then
    // confirms that entry 0 belongs to the first story.
    ASSERT_TRUE(waitUntil([&] { return f.client->Replies.size() == 2; }));
    ASSERT_EQ(f.client->Replies[0]->Author, QStringLiteral("aci-a"));
    f.client->Replies[1]->Answer = QList<ChatMessage>{Reply(QStringLiteral("rb"), QStringLiteral("for B"))};
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryReplies().size() == 1; }));
    // The late answer holds two replies against the one already shown, so accepting it would
    // change the count from 1 to 2 as well as the id.
    f.client->Replies[0]->Answer = QList<ChatMessage>{Reply(QStringLiteral("ra1"), QStringLiteral("for A")),
                                                      Reply(QStringLiteral("ra2"), QStringLiteral("for A"))};
    // There is no change to wait for here, so the test lets pending work run and then checks that
    // the list is still the same.
    f.Settle();
    ASSERT_EQ(f.vm->StoryReplies().size(), 1);
    EXPECT_EQ(f.vm->StoryReplies().first().Id, QStringLiteral("rb"));
}

TEST(StoryActions, RepliesReactionsAndTheDetailsCard)
{
    StoriesFixture f;
    f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo"))});
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    f.Refresh({Story(QStringLiteral("aci-bo"), f.now - 1000, QStringLiteral("aci-bo"))});
    // Scripted before the selection, which is what triggers the load.
    f.client->AnswerValue(QStringLiteral("ListStoryRepliesAsync"),
                          QList<ChatMessage>{Reply(QStringLiteral("r1"), QStringLiteral("yo")),
                                             Reply(QStringLiteral("r2"), QStringLiteral("mine"), true)});
    f.Select(0);
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryReplies().size() == 2; }));
    // An incoming reply is titled with the chat's name, not the sender's id, and an own reply with
    // "你".
    EXPECT_EQ(f.vm->StoryReplies()[0].Title, QStringLiteral("Bo"));
    EXPECT_EQ(f.vm->StoryReplies()[1].Title, QStringLiteral("你"));

    // Text made of spaces counts as empty and gives a prompt instead of a reply.
    f.vm->setStoryReplyText(QStringLiteral("  "));
    Corvanti::Testing::waitFor(f.vm->ReplyToStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入文字"));
    f.vm->setStoryReplyText(QStringLiteral("great"));
    f.client->Fail(QStringLiteral("ReplyToStoryAsync"), Corvanti::InvalidOperationException(QStringLiteral("离线")));
    Corvanti::Testing::waitFor(f.vm->ReplyToStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("回复动态失败：离线"));
    // The words stay in the box after a failure, so the second attempt sends them without setting
    // the text again.
    EXPECT_EQ(f.vm->StoryReplyText(), QStringLiteral("great"));
    // The stories tab says so too, over the box that still holds the words.
    EXPECT_TRUE(f.vm->HasStoryNotice());
    EXPECT_EQ(f.vm->StoryNotice(), QStringLiteral("回复未发送：great"));
    EXPECT_FALSE(f.vm->IsReplyingToStory());
    f.client->ClearAnswer(QStringLiteral("ReplyToStoryAsync"));
    Corvanti::Testing::waitFor(f.vm->ReplyToStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已回复动态"));
    // Success clears both the box and the notice left by the failed attempt.
    EXPECT_EQ(f.vm->StoryReplyText(), QString());
    EXPECT_FALSE(f.vm->HasStoryNotice());
    Corvanti::Testing::waitFor(f.vm->ReactToStoryAsync(QStringLiteral("👍")));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已对动态做出反应"));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ReactToStoryAsync")).last(), QStringLiteral("👍"));

    // Only an own reply can be deleted.
    f.vm->SetSelectedStoryReply(f.vm->StoryReplies()[0]);
    EXPECT_FALSE(f.vm->CanDeleteStoryReply());
    f.vm->SetSelectedStoryReply(f.vm->StoryReplies()[1]);
    ASSERT_TRUE(f.vm->CanDeleteStoryReply());
    Corvanti::Testing::waitFor(f.vm->DeleteStoryReplyAsync());
    // The reply is named by its own id, r2, the second entry of the loaded list.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("DeleteStoryReplyAsync")), (QStringList{"aci-bo", "r2"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已删除回复"));

    // The details card pauses playback; closing it does not resume.
    f.vm->ShowStoryDetails();
    EXPECT_TRUE(f.vm->IsStoryDetailsOpen());
    EXPECT_TRUE(f.vm->IsStoryPlaybackPaused());
    EXPECT_EQ(f.vm->StoryDetailsSender(), QStringLiteral("Bo"));
    // The story is a second old, so part of its day is still left to show.
    EXPECT_FALSE(f.vm->StoryDetailsRemaining().isEmpty());
    f.vm->CloseStoryDetails();
    EXPECT_FALSE(f.vm->IsStoryDetailsOpen());
    EXPECT_TRUE(f.vm->IsStoryPlaybackPaused());
    EXPECT_FALSE(f.vm->HasStoryDetailsSendStates()); // an incoming story has none
}

} // namespace
} // namespace Quelvan::Testing
