// The story composer, the My Story privacy gate and the list editor on the fake facade.

#include "client/core/stories/StoryRules.h"
#include "tests/client/ui/stories/StoriesFixture.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::ViewModels::StoryComposerTargetKind;
using Core::Models::StoryDistributionList;
using Corvanti::Testing::waitUntil;

// Exercises writing and publishing a story, choosing who may see it, and editing the recipient
// lists, all against a fake client. The privacy flag steers the flow: while it is unset, choosing
// My Story or publishing without a target opens the list editor, and saving or cancelling there
// leads back to the composer with the draft intact. Call counts prove that a refused action did
// not reach the client. Held calls freeze a request midway, so that the state during it can be
// checked before it is released.
StoryDistributionList MyStory()
{
    StoryDistributionList list;
    list.Id = QString(Core::Util::StorySend::MyStoryId);
    list.IsBlockList = true;
    list.AllowsReplies = true;
    return list;
}

TEST(StoryComposer, ThePrivacyGateComesBackToTheComposerWithItsText)
{
    StoriesFixture f;
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    ASSERT_TRUE(f.vm->IsStoryComposerOpen());
    // With the privacy flag unset the composer opens with no target chosen, and the entry's title
    // asks the user to choose who can see it.
    EXPECT_FALSE(f.vm->SelectedStoryComposerTarget().has_value());
    ASSERT_FALSE(f.vm->StoryComposerTargets().isEmpty());
    EXPECT_EQ(f.vm->StoryComposerTargets().first().Title, QStringLiteral("My Story（选择谁可以看）"));
    // The outer spaces show that the draft is carried through the editor and back unchanged, not
    // trimmed.
    f.vm->setStoryComposerText(QStringLiteral("  first post "));

    // Picking My Story opens its privacy editor instead.
    f.vm->SetSelectedStoryComposerTarget(f.vm->StoryComposerTargets().first());
    // The pick is refused at once, while the editor opens a little later, which is why the next
    // check waits.
    EXPECT_FALSE(f.vm->SelectedStoryComposerTarget().has_value());
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsStoryListEditorOpen(); }));
    EXPECT_FALSE(f.vm->IsStoryComposerOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择谁可以看 My Story"));
    // Stop if there is no target, as the next line dereferences the optional.
    ASSERT_TRUE(f.vm->SelectedStoryListTarget().has_value());
    EXPECT_EQ(f.vm->SelectedStoryListTarget()->Kind, StoryComposerTargetKind::MyStory);
    EXPECT_EQ(f.vm->StoryListEditorTitle(), QStringLiteral("My Story 隐私"));

    // Saving hands back the stored list, so the answer must be in place before the save.
    f.client->AnswerValue(QStringLiteral("SaveStoryDistributionListAsync"), MyStory());
    Corvanti::Testing::waitFor(f.vm->SaveStoryListAsync());
    EXPECT_FALSE(f.vm->IsStoryListEditorOpen());
    EXPECT_TRUE(f.vm->IsStoryComposerOpen());
    EXPECT_EQ(f.vm->StoryComposerText(), QStringLiteral("  first post "));
    ASSERT_TRUE(f.vm->SelectedStoryComposerTarget().has_value());
    // The save completes the pick that was refused earlier: My Story is now the target without a
    // second selection.
    EXPECT_EQ(f.vm->SelectedStoryComposerTarget()->Kind, StoryComposerTargetKind::MyStory);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存 My Story 隐私"));
    EXPECT_TRUE(f.vm->HasSetMyStoriesPrivacy());
}

TEST(StoryComposer, ClosingTheGatesEditorReturnsWithNoTarget)
{
    StoriesFixture f;
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    f.vm->setStoryComposerText(QStringLiteral("draft"));
    // Publishing with no target is a My Story send: the gate again.
    Corvanti::Testing::waitFor(f.vm->PublishTextStoryAsync());
    // The gate steps in before anything is sent, so the draft is not published to an audience
    // nobody chose.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PublishTextStoryAsync")), 0);
    ASSERT_TRUE(f.vm->IsStoryListEditorOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择谁可以看 My Story"));
    f.vm->CancelStoryListEditor();
    EXPECT_TRUE(f.vm->IsStoryComposerOpen());
    EXPECT_EQ(f.vm->StoryComposerText(), QStringLiteral("draft"));
    // Cancelling sets neither a target nor the flag.
    EXPECT_FALSE(f.vm->SelectedStoryComposerTarget().has_value());
    EXPECT_FALSE(f.vm->HasSetMyStoriesPrivacy());
}

TEST(StoryComposer, PublishTextsAndWhatStaysAfterwards)
{
    StoriesFixture f;
    Core::Models::ClientSettings settings;
    settings.HasSetMyStoriesPrivacy = true;
    f.client->AnswerValue(QStringLiteral("GetSettingsAsync"), settings); // read again by each refresh
    // The flag is set here as well as in the settings answer, so a refresh that reads the settings
    // finds the same value instead of undoing this one.
    f.vm->setHasSetMyStoriesPrivacy(true);
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    // With the flag set the composer opens with a target, so the publishes below do not run into
    // the gate.
    ASSERT_TRUE(f.vm->SelectedStoryComposerTarget().has_value());

    f.vm->setStoryComposerText(QStringLiteral("   "));
    Corvanti::Testing::waitFor(f.vm->PublishTextStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入文字"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PublishTextStoryAsync")), 0);

    // A failure keeps the composer and its content.
    f.vm->setStoryComposerText(QStringLiteral("hello"));
    // One press moves each choice one step, from index 0 to 1. The values checked after the
    // successful publish depend on these presses outliving the failed one.
    f.vm->CycleStoryTextStyle();
    f.vm->CycleStoryBackground();
    f.vm->CycleStoryTextBackground();
    f.client->Fail(QStringLiteral("PublishTextStoryAsync"), Corvanti::InvalidOperationException(QStringLiteral("已关闭动态")));
    Corvanti::Testing::waitFor(f.vm->PublishTextStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("发布动态失败：已关闭动态"));
    EXPECT_TRUE(f.vm->IsStoryComposerOpen());
    EXPECT_EQ(f.vm->StoryComposerText(), QStringLiteral("hello"));
    EXPECT_FALSE(f.vm->IsPublishingStory());

    // Replaces the scripted failure. The number returned is the count shown in the status, here 3.
    f.client->AnswerValue(QStringLiteral("PublishTextStoryAsync"), qint32(3));
    Corvanti::Testing::waitFor(f.vm->PublishTextStoryAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("PublishTextStoryAsync")).first(), QStringLiteral("hello"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发布动态（3 人）"));
    EXPECT_FALSE(f.vm->IsStoryComposerOpen());
    // A text publish keeps the text style at 1 but puts both backgrounds back to 0.
    EXPECT_EQ(f.vm->StoryComposerTextStyle(), 1);
    EXPECT_EQ(f.vm->StoryComposerBackground(), 0);
    EXPECT_EQ(f.vm->StoryComposerTextBackground(), 0);

    // A file story keeps the style and background; a count of 0 has no number.
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    f.vm->CycleStoryTextStyle();
    f.vm->CycleStoryBackground();
    f.vm->setStoryComposerText(QStringLiteral("caption"));
    // Stands in for the file dialog and returns a fixed path at once, so the test needs no user
    // input.
    f.vm->SetPickFile([](const QString &, const QList<std::pair<QString, QString>> &) {
        return std::optional<QString>(QStringLiteral("/tmp/pic.png"));
    });
    f.client->AnswerValue(QStringLiteral("PublishFileStoryAsync"), qint32(0));
    Corvanti::Testing::waitFor(f.vm->PublishFileStoryAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发布动态"));
    EXPECT_FALSE(f.vm->IsStoryComposerOpen());
    // The caption is cleared although the style and background are kept.
    EXPECT_EQ(f.vm->StoryComposerText(), QString());
    // The style was still 1 from the text story, so one press makes it 2. The background had gone
    // back to 0, so one press makes it 1.
    EXPECT_EQ(f.vm->StoryComposerTextStyle(), 2);
    EXPECT_EQ(f.vm->StoryComposerBackground(), 1);
}

// Closing the composer does not stop a publish that is already running. Until it ends a second
// publish is refused, and when it ends it must leave the newly opened composer alone.
TEST(StoryComposer, ACancelledPublishNeitherPostsTwiceNorEmptiesTheReopenedComposer)
{
    StoriesFixture f;
    f.vm->setHasSetMyStoriesPrivacy(true);
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    f.vm->setStoryComposerText(QStringLiteral("one"));
    f.client->AnswerValue(QStringLiteral("PublishTextStoryAsync"), qint32(2));
    // Makes the call wait inside the fake until Release, so the steps in between run while the
    // publish is in progress.
    f.client->Hold(QStringLiteral("PublishTextStoryAsync"));
    auto publishing = f.vm->PublishTextStoryAsync();
    // Waiting for this publish here would block, because it cannot finish before the release
    // further down.
    Corvanti::fireAndForget(std::move(publishing), QStringLiteral("publish"));
    // Make sure the call has reached the client before cancelling. Otherwise the cancel might come
    // before the publish had started.
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("PublishTextStoryAsync")) == 1; }));
    f.vm->CancelStoryComposer();
    EXPECT_TRUE(f.vm->IsPublishingStory());
    Corvanti::Testing::waitFor(f.vm->ShowStoryComposerAsync());
    f.vm->setStoryComposerText(QStringLiteral("two"));
    Corvanti::Testing::waitFor(f.vm->PublishTextStoryAsync()); // refused while the first one runs
    f.client->Release(QStringLiteral("PublishTextStoryAsync"));
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsPublishingStory(); }));
    // The count of 1 is the first publish alone; the second was turned away without a call.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PublishTextStoryAsync")), 1);
    EXPECT_TRUE(f.vm->IsStoryComposerOpen());
    // The end of the first publish would normally close and empty the composer. Here the open one
    // holds a different draft, which must survive.
    EXPECT_EQ(f.vm->StoryComposerText(), QStringLiteral("two"));
}

TEST(StoryComposer, AFailedListReadLeavesSaveAndDeleteOff)
{
    StoriesFixture f;
    StoryDistributionList friends;
    friends.Id = QStringLiteral("7f0c4b5e-1111-4222-8333-444455556666");
    friends.Name = QStringLiteral("Friends");
    f.client->AnswerValue(QStringLiteral("ListStoryDistributionListsAsync"), QList<StoryDistributionList>{friends});
    Corvanti::Testing::waitFor(f.vm->ShowStoryListEditorAsync());
    // The three entries are the new list, My Story and Friends, in that order, so Friends is at
    // index 2.
    ASSERT_EQ(f.vm->StoryListTargets().size(), 3);
    EXPECT_EQ(f.vm->StoryListEditorTitle(), QStringLiteral("新建名单"));
    f.client->Fail(QStringLiteral("GetStoryDistributionListAsync"), Corvanti::InvalidOperationException(QStringLiteral("磁盘错误")));
    f.vm->SetSelectedStoryListTarget(f.vm->StoryListTargets().at(2));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText().startsWith(QStringLiteral("加载名单失败：")); }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("加载名单失败：磁盘错误"));
    // The name is already known from the list of lists, but the members come from the read that
    // failed. Saving now could write the list back without them.
    EXPECT_EQ(f.vm->StoryListName(), QStringLiteral("Friends"));
    EXPECT_FALSE(f.vm->CanSaveStoryList());
    EXPECT_FALSE(f.vm->CanDeleteStoryList());
    // Called directly, without regard to the disabled state, to show that the methods themselves
    // refuse and do not rely on a disabled button.
    Corvanti::Testing::waitFor(f.vm->SaveStoryListAsync());
    Corvanti::Testing::waitFor(f.vm->DeleteStoryListAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SaveStoryDistributionListAsync")), 0);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("DeleteStoryDistributionListAsync")), 0);

    friends.RecipientServiceIds = {QStringLiteral("aci-a")};
    f.client->AnswerValue(QStringLiteral("GetStoryDistributionListAsync"), friends);
    // Reading the same entry again is enough to recover; the selection need not change.
    Corvanti::Testing::waitFor(f.vm->LoadSelectedStoryListAsync());
    EXPECT_TRUE(f.vm->CanSaveStoryList());
    EXPECT_TRUE(f.vm->CanDeleteStoryList());
    EXPECT_EQ(f.vm->StoryListMembersText(), QStringLiteral("aci-a"));
}

TEST(StoryComposer, AListStillBeingReadIsNotSavedWithThePreviousEntrysFields)
{
    StoriesFixture f;
    Corvanti::Testing::waitFor(f.vm->ShowStoryListEditorAsync());
    ASSERT_EQ(f.vm->StoryListTargets().at(1).Kind, Controls::ViewModels::StoryComposerTargetKind::MyStory);
    ASSERT_TRUE(f.vm->CanSaveStoryList()); // the new list's empty fields
    f.client->Hold(QStringLiteral("GetStoryDistributionListAsync"));
    f.vm->SetSelectedStoryListTarget(f.vm->StoryListTargets().at(1));
    // Checked without waiting: saving must be off as soon as the selection changes, while the
    // fields still belong to the previous entry.
    EXPECT_FALSE(f.vm->CanSaveStoryList());
    // A save here would pair My Story's id with the new list's fields, so it must end without a
    // call.
    Corvanti::Testing::waitFor(f.vm->SaveStoryListAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SaveStoryDistributionListAsync")), 0);
    f.client->Release(QStringLiteral("GetStoryDistributionListAsync"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->CanSaveStoryList(); }));
    EXPECT_TRUE(f.vm->StoryListIsBlockList()); // My Story's own defaults: everyone but those listed
}

} // namespace
} // namespace Quelvan::Testing
