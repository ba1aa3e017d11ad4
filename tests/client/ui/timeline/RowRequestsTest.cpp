// What a bound row's requests reach: the facade's actions with their statuses, the story reply's
// quote, the link router, the operations other features serve, the open details following a status,
// and the release of the rows an update dropped.

#include "tests/client/ui/SessionFixture.h"
#include "tests/client/ui/timeline/TimelineFixture.h"

#include "client/ui/rendering/AppTheme.h"
#include "common/Errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace Quelvan::Testing {
namespace {

using Core::Models::PollInfo;
using Core::Models::PollVoteInfo;
using Corvanti::Testing::waitUntil;

// Records the operations that other features serve, as the rows hand them over.
class RecordingViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;
    // The overrides append one prefixed entry per call, in call order. Comparing the whole list
    // therefore catches a missing, doubled or reordered request as well as a wrong id.
    QStringList Asked;

    // A QCoro task starts running at once and this body never suspends, so the entry is in Asked
    // before the call returns. The test can compare the list right after the requests, without a
    // wait.
    QCoro::Task<void> OpenForwardPickerAsync(MessageRow row) override
    {
        Asked << QStringLiteral("forward:") + row->Id();
        co_return;
    }
    void JumpToQuotedMessage(MessageRow row) override { Asked << QStringLiteral("quote:") + row->Id(); }
    QCoro::Task<void> OpenChatFromMentionAsync(QString serviceId) override
    {
        Asked << QStringLiteral("mention:") + serviceId;
        co_return;
    }
    void CopyMessage(MessageRow row) override { Asked << QStringLiteral("copy:") + row->Id(); }
    void SaveAttachment(MessageRow row) override { Asked << QStringLiteral("save:") + row->Id(); }
    void OpenMessageContextMenu(MessageRow row) override { Asked << QStringLiteral("menu:") + row->Id(); }
    QCoro::Task<void> OpenViewOnceAsync(MessageRow row) override
    {
        Asked << QStringLiteral("viewonce:") + row->Id();
        co_return;
    }
    void OpenInAppAttachment(MessageRow row) override { Asked << QStringLiteral("media:") + row->Id(); }
    void ToggleMessageSelected(const QString &messageId) override { Asked << QStringLiteral("select:") + messageId; }
    // Unlike the other overrides this one still runs the base operation, because the decision
    // whether a link belongs to the app is itself under test. The base goes first since its answer
    // becomes part of the entry, and it is passed on unchanged so that the caller behaves as it
    // would without the recording.
    bool TryOpenRovoziAppLink(const QString &url) override
    {
        const bool taken = MainViewModel::TryOpenRovoziAppLink(url);
        Asked << QStringLiteral("link:") + url + (taken ? QStringLiteral(" taken") : QString());
        return taken;
    }
};

// Matches the fixture's ViewModelFactory. The derived object comes back as a base pointer, so a
// test that wants Asked has to cast.
std::unique_ptr<MainViewModel> recording(std::shared_ptr<FakeSidecarClient> client)
{
    return std::make_unique<RecordingViewModel>(std::move(client));
}

TEST(TimelineRequests, EveryRowRequestReachesTheOperationThatServesIt)
{
    TimelineFixture f(recording);
    // The cast holds because this fixture was built with recording. With the default factory the
    // object would be a plain MainViewModel and the cast undefined behaviour.
    auto &vm = static_cast<RecordingViewModel &>(*f.vm);
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {});

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    ChatMessage m = Msg(QStringLiteral("m1"), QStringLiteral("A"), false, TimelineNow - 1000,
                        QStringLiteral("hi \uFFFC see https://rvzi.me/#p/+8613800000001"));
    m.Mentions = {{3, 1, QStringLiteral("aci-friend-0001")}};
    m.Quote =
        Core::Models::MessageQuote{QStringLiteral("aci-peer-0001"), TimelineNow - HourMs, QStringLiteral("earlier")};
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("p.png");
    a.ContentType = QStringLiteral("image/png");
    // The attachment points to a real picture file written above. It lives in the temporary
    // directory, which is removed when dir goes out of scope at the end of the test.
    a.LocalPath = picture;
    m.Attachments = {a};
    f.vm->AppendMessage(m);
    const auto row = f.Shown(QStringLiteral("m1"));
    // Shown returns null for an id that is not in the list, so this has to hold before the row is
    // dereferenced below.
    ASSERT_TRUE(row);

    // Through the views' interfaces only.
    Controls::Rendering::IMessageItemActions &actions = *row;
    actions.RequestForward();
    actions.RequestJumpToQuote();
    // The chip is addressed by its index among the mentions, but the operation receives the
    // service id found there: index 0 gives "aci-friend-0001".
    actions.OpenMentionChip(0);
    actions.RequestCopy();
    actions.RequestSave();
    actions.RequestContextMenu();
    actions.RequestViewOnce();
    actions.OpenAttachment();
    actions.RequestToggleSelection();
    EXPECT_EQ(vm.Asked,
              (QStringList{QStringLiteral("forward:m1"), QStringLiteral("quote:m1"),
                           QStringLiteral("mention:aci-friend-0001"), QStringLiteral("copy:m1"),
                           QStringLiteral("save:m1"), QStringLiteral("menu:m1"), QStringLiteral("viewonce:m1"),
                           QStringLiteral("media:m1"), QStringLiteral("select:m1")}));

    // The service's own link stays in the app; a web address goes to the browser.
    OpenedUrls opened({QStringLiteral("http"), QStringLiteral("https")});
    // Drops the nine entries compared above, so that the next comparison sees the link request
    // alone.
    vm.Asked.clear();
    actions.OpenBodyLink();
    // The " taken" suffix shows that the base operation accepted the link. The empty list of
    // opened addresses shows that it was not handed to the browser as well.
    EXPECT_EQ(vm.Asked, QStringList{QStringLiteral("link:https://rvzi.me/#p/+8613800000001 taken")});
    EXPECT_TRUE(opened.Opened.isEmpty());
    ChatMessage web = Msg(QStringLiteral("m2"), QStringLiteral("A"), false, TimelineNow - 900,
                          QStringLiteral("read https://example.org/a"));
    // The row is used straight from BindMessage. The returned pointer is a temporary that keeps it
    // alive until the end of this statement, which is enough because the opened address is checked
    // without a wait.
    f.vm->BindMessage(web)->OpenBodyLink();
    ASSERT_EQ(opened.Opened.size(), 1);
    EXPECT_EQ(opened.Opened.first().toString(), QStringLiteral("https://example.org/a"));

    // The text-style source and spoiler target the styled text reads.
    Controls::Rendering::ISpoilerRevealTarget &spoilers = *row;
    // Taken before the reveal, because the signature has to change with it: code that compares
    // signatures to decide whether styled text is stale would otherwise keep the hidden spoiler.
    const QString signature = row->TextStyleSignature();
    spoilers.RevealSpoiler(2);
    EXPECT_TRUE(spoilers.IsSpoilerRevealed(2));
    EXPECT_NE(row->TextStyleSignature(), signature);
    const Controls::Rendering::IEmojiTextStyleSource &styles = *row;
    // Compares addresses, not contents: the interface has to hand out the row's own style object,
    // and an equal copy would fail.
    EXPECT_EQ(&styles.TextStyles(), &row->DisplayStyles());
}

// Each step waits for its own status text and then reads the arguments of the latest call. The
// awaited texts all differ, so a status left over from the step before cannot end a wait early.
// Keep them distinct when adding a step.
TEST(TimelineRequests, DeleteReactVoteAndEndGoThroughTheFacadeAndReportTheirOutcome)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {});
    ChatMessage m = Msg(QStringLiteral("m1"), QStringLiteral("A"), true, TimelineNow - 1000);
    // Two options, with indexes 0 and 1, and no votes yet. The request for option 1 below is
    // therefore a new vote, not a withdrawal.
    m.Poll = PollInfo{QStringLiteral("Lunch?"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    const auto row = f.vm->BindMessage(m);
    const auto last = [&](const QString &name) { return f.client->LastArgs(name); };

    row->RequestDelete();
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"已删除消息"; }));
    EXPECT_EQ(last(QStringLiteral("DeleteMessageAsync")), (QStringList{QStringLiteral("A"), QStringLiteral("m1")}));
    row->RequestReact(QStringLiteral("👍"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"已发送反应 👍"; }));
    EXPECT_EQ(last(QStringLiteral("SendReactionAsync")),
              (QStringList{QStringLiteral("A"), QStringLiteral("m1"), QStringLiteral("👍")}));
    // The option travels as its index, so the second option "b" is recorded as "1".
    row->RequestPollVote(1);
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"已投票"; }));
    EXPECT_EQ(last(QStringLiteral("SendPollVoteAsync")),
              (QStringList{QStringLiteral("A"), QStringLiteral("m1"), QStringLiteral("1")}));
    row->RequestPollEnd();
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"已结束投票"; }));
    EXPECT_EQ(last(QStringLiteral("SendPollTerminateAsync")), (QStringList{QStringLiteral("A"), QStringLiteral("m1")}));

    // Clicking the only option of one's own single-choice vote withdraws it.
    ChatMessage voted = m;
    // The voter id has to equal the account id the fixture signs in with, "aci-self", or the vote
    // would count as someone else's. The copy leaves m without votes for the ended poll further
    // down.
    voted.Poll->Votes = {PollVoteInfo{QStringLiteral("aci-self"), {1}, 1}};
    f.vm->BindMessage(voted)->RequestPollVote(1);
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"已取消投票"; }));
    // Option 1 was the whole selection, so withdrawing it leaves nothing selected and the third
    // argument is empty.
    EXPECT_EQ(last(QStringLiteral("SendPollVoteAsync")),
              (QStringList{QStringLiteral("A"), QStringLiteral("m1"), QString()}));

    // A failed call reports its reason; a vote on an ended poll sends nothing.
    f.client->Fail(QStringLiteral("DeleteMessageAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("不能删除")));
    // The exception ends up in the status instead of reaching the caller: the prefix "删除失败："
    // followed by the exception's own message.
    row->RequestDelete();
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == u"删除失败：不能删除"; }));
    // Votes were already sent by the steps above, so the check compares with this count and not
    // with zero.
    const int votes = f.client->CallCount(QStringLiteral("SendPollVoteAsync"));
    ChatMessage ended = m;
    ended.Poll->IsTerminated = true;
    // Called directly and not through a row, because this gives a task to wait for. Checking right
    // after a request that returns nothing could pass merely because the call had not been made
    // yet.
    Corvanti::Testing::waitFor(f.vm->VotePollAsync(ended, 0));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendPollVoteAsync")), votes);
}

TEST(TimelineRequests, AStoryReplyTakesItsQuoteFromTheStoredStoryAndOpensIt)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {});
    ChatMessage m = Msg(QStringLiteral("m1"), QStringLiteral("A"), false, TimelineNow - 1000);
    m.StoryContext = Core::Models::MessageStoryContext{QStringLiteral("aci-peer-0001"), TimelineNow - HourMs};
    // Author and timestamp repeat those of the message's story context, so the answer is the very
    // story replied to. The preview "海边" is what the label shows after its prefix.
    Core::Models::StoryItem story;
    story.AuthorServiceId = QStringLiteral("aci-peer-0001");
    story.TimestampMs = TimelineNow - HourMs;
    story.Preview = QStringLiteral("海边");
    // The answer has to be in place before the append, since no later step of the test asks for
    // the story again.
    f.client->AnswerValue(QStringLiteral("GetStoryAsync"), story);
    f.vm->AppendMessage(m);
    const auto row = f.Shown(QStringLiteral("m1"));
    // The row is shown first and its label is completed when the stored story arrives, hence the
    // wait instead of a direct comparison.
    ASSERT_TRUE(waitUntil([&] { return row->StoryReplyLabel() == u"回复动态：海边"; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("GetStoryAsync")).first(), QStringLiteral("aci-peer-0001"));

    row->RequestOpenStory();
    ASSERT_TRUE(waitUntil([&] { return f.vm->CurrentNavTab() == Controls::ViewModels::MainNavTab::Stories; }));
}

TEST(TimelineUpkeep, TheOpenDetailsFollowTheStatusOfTheirMessage)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("m1"), QStringLiteral("A"), true, TimelineNow - 1000),
                                 Msg(QStringLiteral("m2"), QStringLiteral("A"), true, TimelineNow - 900)});
    f.vm->setIsMessageDetailsOpen(true);
    // The upper-case "M1" is deliberate. The shown row is "m1", so the update below reaches the
    // details only if the ids are compared without regard to case.
    f.vm->SetDetailsMessageId(QStringLiteral("M1"));
    f.vm->setMessageDetailsText(QStringLiteral("old"));
    // The details belong to the other message, so this status must leave the marker text "old"
    // alone. Refreshing on any status would replace it.
    f.vm->ApplyMessageStatus(QStringLiteral("m2"), MessageStatus::Delivered);
    EXPECT_EQ(f.vm->MessageDetailsText(), QStringLiteral("old"));
    f.vm->ApplyMessageStatus(QStringLiteral("m1"), MessageStatus::Read);
    // Looked up after the status, so the expected text comes from the row as it is shown now. It
    // is formatted with the fixture's clock and the view model's current indicator setting, the
    // inputs the details must have used.
    const auto row = f.Shown(QStringLiteral("m1"));
    EXPECT_EQ(f.vm->MessageDetailsText(), row->FormatDetails(f.now, f.vm->SealedSenderIndicatorsEnabled()));
    EXPECT_NE(f.vm->MessageDetailsText(), QStringLiteral("old"));

    // Closed details are left as they are.
    f.vm->setIsMessageDetailsOpen(false);
    f.vm->setMessageDetailsText(QStringLiteral("closed"));
    f.vm->ApplyMessageStatus(QStringLiteral("m1"), MessageStatus::Read);
    EXPECT_EQ(f.vm->MessageDetailsText(), QStringLiteral("closed"));
}

TEST(TimelineUpkeep, AThemeSwitchReloadsTheChatWithRowsInTheNewColours)
{
    TimelineFixture f;
    // The theme is read through static functions and so is shared by the whole process. Whatever
    // this test switches on stays on for the tests after it unless it is switched back.
    Controls::Rendering::AppTheme::Follow(*f.vm);
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("m1"), QStringLiteral("A"), false, TimelineNow - 1000)});
    EXPECT_EQ(f.Shown(QStringLiteral("m1"))->BubbleBackground(), QStringLiteral("#E9E9EB"));
    f.vm->setIsDarkTheme(true);
    // The result is kept instead of asserted, because a failed assertion would return here and
    // leave the dark theme on. Each turn runs the queued posts and looks the row up again, since
    // the reload replaces it and it may be absent for a moment.
    const bool followed = waitUntil([&] {
        f.RunPosts();
        const auto row = f.Shown(QStringLiteral("m1"));
        return row && row->BubbleBackground() == u"#2E2F36" && row->BubbleForeground() == u"#F2F2F4";
    });
    // Back to light, and waited for, before the stored result is checked.
    f.vm->setIsDarkTheme(false);
    EXPECT_TRUE(waitUntil([&] { return !Controls::Rendering::AppTheme::IsDark(); }));
    EXPECT_TRUE(followed);
}

TEST(TimelineUpkeep, RowsAnUpdateDroppedGoOnceNoProcessingWorkIsLeft)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("m1"), QStringLiteral("A"), false, TimelineNow - 1000),
                                 Msg(QStringLiteral("m2"), QStringLiteral("A"), false, TimelineNow - 900)});
    ChatMessage edited = Msg(QStringLiteral("m1"), QStringLiteral("A"), false, TimelineNow - 1000, QStringLiteral("v"));
    // Each round drops the row of the round before. No processor is enabled yet, so no work holds
    // on to them and the count ends at zero.
    for (int i = 0; i < 5; ++i) {
        edited.Body = QStringLiteral("v%1").arg(i);
        f.vm->ReplaceOrAppendMessage(edited);
    }
    EXPECT_EQ(f.vm->RetiredMessageCount(), 0);

    // While the processor holds a row's work, the row it was queued for stays alive.
    std::atomic<bool> go = false;
    std::atomic<int> started = 0;
    // The callback uses go and started by reference from another thread. The test therefore has to
    // see the processor idle before these locals go out of scope.
    f.vm->MessageProcessing().TryEnable([&](const Controls::Host::MessageProcessRequest &, std::stop_token) {
        ++started;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::optional<QString>(QStringLiteral("译"));
    });
    edited.Body = QStringLiteral("held");
    f.vm->ReplaceOrAppendMessage(edited);
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    // A weak pointer, so that the test itself does not keep the row alive. The shared pointer from
    // Shown ends with this statement.
    std::weak_ptr<MessageItemViewModel> held = f.Shown(QStringLiteral("m1"));
    edited.Body = QStringLiteral("again");
    f.vm->ReplaceOrAppendMessage(edited);
    // The two are the "v4" row, dropped by the "held" edit while its successor's work was running,
    // and the "held" row, dropped by "again".
    EXPECT_EQ(f.vm->RetiredMessageCount(), 2);
    EXPECT_FALSE(held.expired());
    go = true;
    // Results come back through the queued UI posts, so the posts have to run inside the wait.
    ASSERT_TRUE(waitUntil([&] {
        f.RunPosts();
        return f.vm->MessageProcessing().IsIdle();
    }));
    // The dropped row still receives its result. The locked pointer is a temporary and is gone
    // again before expired() is checked below.
    EXPECT_EQ(held.lock()->ProcessedLine(), QStringLiteral("译"));

    // The next update finds nothing queued and lets them go.
    ChatMessage removed = Msg(QStringLiteral("m2"), QStringLiteral("A"), false, TimelineNow - 900);
    // A deletion binds no new row, so nothing is queued with the processor, which is still
    // enabled. Another edit would queue work and keep the dropped rows alive.
    removed.IsDeleted = true;
    f.vm->ReplaceOrAppendMessage(removed);
    EXPECT_EQ(f.vm->RetiredMessageCount(), 0);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(f.Ids(), QStringList{QStringLiteral("m1")});
}

} // namespace
} // namespace Quelvan::Testing
