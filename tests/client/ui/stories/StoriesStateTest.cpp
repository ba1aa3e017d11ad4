// The stories list, filter, viewer and playback of the session view model on the fake facade.

#include "tests/client/ui/stories/StoriesFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Corvanti::Testing::waitFor;
using Corvanti::Testing::waitUntil;

// One fixture goes through four refreshes: unviewed onboarding stories, viewed ones, the same
// selected story in new rows, and a list without it. Each step relies on the state the one before
// left.
TEST(StoriesState, RefreshSortsTitlesAndKeepsTheSameStoryWithoutReopening)
{
    StoriesFixture f;
    f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    // Given out of order on purpose, so that the order checked below can only come from the view
    // model's own sorting.
    const QList<StoryItem> items{Story(QStringLiteral("aci-bo"), 3000, QStringLiteral("aci-bo")),
                                 Story(Onboarding, 1000),
                                 Story(QStringLiteral("aci-self"), 2500, {}, true),
                                 Story(Onboarding, 2000),
                                 Story(QStringLiteral("aci-unknown"), 1500)};
    f.Refresh(items);
    // The unviewed onboarding stories lead, newest first (2000, 1000), although 3000 is the newest
    // of all. The rest follow by time: 3000, 2500, 1500. Titles come from the chat, from the
    // outgoing flag, or, with no chat known, from the bare author id.
    EXPECT_EQ(f.Titles(f.vm->Stories()),
              (QStringList{"Rovozi", "Rovozi", "Bo Lin", "我的动态", "aci-unknown"}));
    EXPECT_EQ(f.vm->Stories()[0]->TimestampMs(), 2000);
    EXPECT_EQ(f.vm->Stories()[1]->TimestampMs(), 1000);

    // Once viewed the onboarding stories sort by time like the others.
    QList<StoryItem> viewed = items;
    // Indexes 1 and 3 are places in the input list, where the two onboarding stories stand, not
    // places in the sorted rows.
    viewed[1].Viewed = viewed[3].Viewed = true;
    f.Refresh(viewed);
    // The full order is now 3000, 2500, 2000, 1500, 1000, so the onboarding stories have lost the
    // lead.
    EXPECT_EQ(f.vm->Stories()[0]->TimestampMs(), 3000);
    EXPECT_EQ(f.vm->Stories()[1]->TimestampMs(), 2500);

    f.Select(0);
    ASSERT_EQ(f.vm->StoryViewerText(), QStringLiteral("hi"));
    // The half-typed reply and the open details card are markers: opening the story afresh would
    // wipe them.
    f.vm->setStoryReplyText(QStringLiteral("half a rep"));
    f.vm->ShowStoryDetails();
    ASSERT_TRUE(f.vm->IsStoryDetailsOpen());
    // Kept only to compare addresses. The refresh replaces the rows, so this pointer must not be
    // followed afterwards.
    auto *before = f.vm->SelectedStory();

    // Same author (another letter case) and timestamp: a new row, nothing reopened or wiped.
    QList<StoryItem> again = viewed;
    again[0].AuthorServiceId = QStringLiteral("ACI-BO");
    f.Refresh(again);
    // Gives a wrongly started open time to reach the client before the calls are counted.
    f.Settle();
    ASSERT_NE(f.vm->SelectedStory(), nullptr);
    EXPECT_NE(f.vm->SelectedStory(), before);
    EXPECT_EQ(f.vm->SelectedStory()->TimestampMs(), 3000);
    // The one call is the open made by Select(0); none of the refreshes added another.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("OpenStoryAsync")), 1);
    EXPECT_EQ(f.vm->StoryReplyText(), QStringLiteral("half a rep"));
    EXPECT_TRUE(f.vm->IsStoryDetailsOpen());

    // The story gone: no selection, an empty viewer.
    f.Refresh({items[1]});
    f.Settle();
    // The remaining onboarding story is not picked as a substitute, and the reply draft goes with
    // the story it was meant for.
    EXPECT_EQ(f.vm->SelectedStory(), nullptr);
    EXPECT_TRUE(f.vm->ShowStoryViewerEmpty());
    EXPECT_EQ(f.vm->StoryViewerText(), QString());
    EXPECT_EQ(f.vm->StoryReplyText(), QString());
}

TEST(StoriesState, FilterNeverChangesTheSelectionAndPlaybackWalksTheWholeList)
{
    StoriesFixture f;
    // The titles come from these chats, and the filter below is matched against them.
    f.Chats({Chat(QStringLiteral("aci-a"), QStringLiteral("ABCD")), Chat(QStringLiteral("aci-x"), QStringLiteral("xyz"))});
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    f.Refresh({Story(QStringLiteral("aci-a"), 2000, QStringLiteral("aci-a")),
               Story(QStringLiteral("aci-x"), 1000, QStringLiteral("aci-x"))});

    // A filter of blanks alone counts as no filter, so both stories stay listed.
    f.vm->setStoriesFilter(QStringLiteral("   "));
    EXPECT_EQ(f.Titles(f.vm->FilteredStories()), (QStringList{"ABCD", "xyz"}));
    EXPECT_TRUE(f.vm->HasEmptyStoriesFilter());
    // Matches part of the title and ignores letter case: abc finds ABCD.
    f.vm->setStoriesFilter(QStringLiteral("abc"));
    EXPECT_EQ(f.Titles(f.vm->FilteredStories()), (QStringList{"ABCD"}));

    // Select indexes the unfiltered list; 0 is ABCD there as well as in the filtered one.
    f.Select(0);
    auto *selected = f.vm->SelectedStory();
    f.vm->setStoriesFilter(QStringLiteral("nothing"));
    EXPECT_EQ(f.vm->SelectedStory(), selected);
    EXPECT_TRUE(f.vm->HasNoFilteredStories());
    // Brings ABCD back and leaves xyz hidden, so the step to xyz below can only come from the
    // whole list.
    f.vm->setStoriesFilter(QStringLiteral("abc"));

    // "hi" plays 5 s; at 100 % the next story of the unfiltered list follows, though filtered out.
    const int opens = f.client->CallCount(QStringLiteral("OpenStoryAsync"));
    f.mono += 5000;
    f.vm->TickStoryPlayback();
    ASSERT_NE(f.vm->SelectedStory(), nullptr);
    EXPECT_EQ(f.vm->SelectedStory()->Title(), QStringLiteral("xyz"));
    // The next story has to be opened and applied before the clock moves again, or the 5000 ms
    // below would not count as its own playing time.
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("OpenStoryAsync")) > opens; }));
    f.Settle();

    // The last story at 100 %: no selection, the empty viewer, playback stopped.
    f.mono += 5000;
    // Playback ends after the last row and does not wrap round to ABCD.
    f.vm->TickStoryPlayback();
    f.Settle();
    EXPECT_EQ(f.vm->SelectedStory(), nullptr);
    EXPECT_TRUE(f.vm->ShowStoryViewerEmpty());
    EXPECT_FALSE(f.vm->HasStoryPlaybackTimer());
    EXPECT_EQ(f.vm->StoryPlaybackProgress(), 0.0);
}

TEST(StoriesState, PlaybackCountsOnTheMonotonicClockAndOnlyTheLatestOpenShows)
{
    StoriesFixture f;
    // Every open gives the same two-letter text, so each story plays 5000 ms until the override is
    // set, and 1000 ms is 0.2 of it.
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000),
               Story(QStringLiteral("aci-c"), 1000)});
    f.Select(0);
    ASSERT_TRUE(f.vm->HasStoryPlaybackTimer());

    f.mono += 1000;
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.2);
    f.vm->ToggleStoryPlayback();
    EXPECT_EQ(f.vm->StoryPlaybackPauseLabel(), QStringLiteral("继续"));
    // Twice the whole duration passes while paused; if it counted, the story would end here and
    // the selection would move on.
    f.mono += 10'000;
    f.now -= 3'600'000; // a wall-clock jump counts for nothing
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.2);
    f.vm->ToggleStoryPlayback();
    // Only time spent playing adds up: 1000 ms before the pause and 1000 ms after it make 2000 of
    // 5000, or 0.4.
    f.mono += 1000;
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.4);
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-a"));

    // A duration of 0 plays for 1 ms: the first tick that counts anything moves on.
    f.vm->DurationOverride = 0;
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    // The story before lasted 5000 ms, so a duration of 1 shows both that the new open has been
    // applied and that 0 was raised to 1.
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryPlaybackDurationMs() == 1; }));
    f.mono += 1;
    f.vm->TickStoryPlayback();
    ASSERT_NE(f.vm->SelectedStory(), nullptr);
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-c"));
    // The clock is not moved again in this test, so the story now selected cannot run out during
    // the checks that follow.
    f.vm->DurationOverride.reset();
    f.Settle();

    // The progress as a width: a point in every locale.
    {
        // German writes a decimal comma, so a width formatted by the locale would read 37,5%. The
        // braces keep the pinned locale to these checks.
        PinnedTimeAndLocale pinned("UTC", QLocale(QLocale::German, QLocale::Germany));
        f.vm->setStoryPlaybackProgress(0.375);
        EXPECT_EQ(f.vm->StoryPlaybackFillWidth(), QStringLiteral("37.5%"));
        f.vm->setStoryPlaybackProgress(1.0);
        EXPECT_EQ(f.vm->StoryPlaybackFillWidth(), QStringLiteral("100%"));
    }

    // B chosen while A's open is still running: A's late answer is dropped.
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    // Opens records held calls only and was empty until now, so index 0 is the first choice and
    // index 1 the second.
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));
    EXPECT_EQ(f.client->Opens[0]->Author, QStringLiteral("aci-a"));
    // The newer open is answered first. In the other order the right text would end up on screen
    // even if late answers were not dropped.
    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story B"); }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    // Time for the late answer to arrive and, if it were not dropped, to overwrite story B.
    f.Settle();
    EXPECT_EQ(f.vm->StoryViewerText(), QStringLiteral("story B"));
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
}

// A story chosen while the one left still plays: that one's end, reached while the chosen story
// opens, neither moves the selection past the chosen story nor opens another in its place.
TEST(StoriesState, TheClockOfTheStoryLeftStopsWhileTheChosenOneOpens)
{
    StoriesFixture f;
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000),
               Story(QStringLiteral("aci-c"), 1000)});
    // Set after the refresh and before the first selection, so every open in this test is held and
    // counted in Opens.
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 1; }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A"); }));
    // 4900 of 5000 ms is 0.98. With 100 ms left, any further time counted for A would take it past
    // its end.
    f.mono += 4900;
    f.vm->TickStoryPlayback();
    ASSERT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.98);

    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));
    // The progress falls to zero as soon as B is chosen, not only when its open answers.
    EXPECT_EQ(f.vm->StoryPlaybackProgress(), 0.0);
    f.mono += 5000;
    f.vm->TickStoryPlayback();
    // The second tick would show a step that the first had only prepared.
    f.vm->TickStoryPlayback();
    ASSERT_NE(f.vm->SelectedStory(), nullptr);
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
    // The two opens are A's and B's; a third would mean that A's end had moved playback on.
    EXPECT_EQ(f.client->Opens.size(), 2u) << "another story was opened while B's open ran";

    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story B"); }));
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
    // B's own time starts with it.
    f.mono += 1000;
    // B counts 1000 of 5000 ms. Had its clock started at the choice, the 5000 ms spent opening
    // would already have used up its time.
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.2);
}

TEST(StoriesState, GoingBackToTheShownStoryDropsTheOpenStillRunning)
{
    StoriesFixture f;
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000)});
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 1; }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A"); }));

    // B chosen, then A again before B's open answers: A is still shown, and B's late answer is dropped.
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));
    // A's text is still on screen, so choosing A again has to make B's open out of date without
    // relying on a new answer for A.
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    // The held open ignores cancellation and does deliver story B; the two pauses leave room for
    // it to be shown by mistake.
    f.Settle();
    f.Settle();
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-a"));
    EXPECT_EQ(f.vm->StoryViewerText(), QStringLiteral("story A"));
}

// The shown story chosen again while another one opens: its clock goes on from where it stood (the
// wait for the other open not counted), and its end moves on as it would have.
TEST(StoriesState, TheShownStoryChosenAgainWhileAnotherOpensPlaysOnToItsEnd)
{
    StoriesFixture f;
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000),
               Story(QStringLiteral("aci-c"), 1000)});
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 1; }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A"); }));
    // A stands at 2000 of 5000 ms, the place it has to come back to.
    f.mono += 2000;
    f.vm->TickStoryPlayback();
    ASSERT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.4);

    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));
    // Were this wait added to A's 2000 ms, the sum of 6000 would pass its end at 5000. The tick
    // gives that mistake a chance to show.
    f.mono += 4000;
    f.vm->TickStoryPlayback();
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    f.Settle();
    ASSERT_EQ(f.vm->StoryViewerText(), QStringLiteral("story A"));
    // The test makes no tick between choosing A again and this check, so the choice itself must
    // bring the progress back.
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.4) << "A's place on its clock";

    // 2000 ms before and 1000 ms now are 3000 of 5000, or 0.6. With the 4000 ms wait included A
    // would be over.
    f.mono += 1000;
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.6) << "A's clock does not go on, or counted the wait";
    // Completes A's 5000 ms: 2000, 1000 and 2000.
    f.mono += 2000;
    f.vm->TickStoryPlayback();
    // The third open is a second one for B. The answer dropped earlier is not reused, so B is
    // asked for again.
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 3; })) << "A's end, reached, opened no next story";
    EXPECT_EQ(f.client->Opens[2]->Author, QStringLiteral("aci-b"));
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
}

// A story whose time ran out, chosen again while the next one opens (a user clicking back to it):
// it opens again and plays from its start, and its end moves on once more.
TEST(StoriesState, AStoryWhoseTimeRanOutChosenAgainWhileTheNextOpensPlaysAnew)
{
    StoriesFixture f;
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000),
               Story(QStringLiteral("aci-c"), 1000)});
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 1; }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A"); }));
    // The whole duration in one step: A ends, and the tick itself selects B, whose open then stays
    // held.
    f.mono += 5000;
    f.vm->TickStoryPlayback();
    ASSERT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));

    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    // Unlike a story left halfway, which resumes without a new open, a finished one has no time
    // left to resume and must be opened again.
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 3; })) << "A, over, was taken as still shown";
    // Both pending opens are answered. B's is out of date by now and must not replace A's.
    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    // A different text from the first answer, since story A may still be on screen and would
    // satisfy the wait too early.
    f.client->Opens[2]->Answer = TextView(QStringLiteral("story A again"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A again"); }));
    f.Settle();
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-a"));
    EXPECT_EQ(f.vm->StoryPlaybackProgress(), 0.0);
    f.mono += 1000;
    f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.2) << "A's clock is dead";
    // 1000 and 4000 ms fill A's second run of 5000, so the fourth open is the step on to B.
    f.mono += 4000;
    f.vm->TickStoryPlayback();
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 4; }));
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
}

// A story whose playback stopped as the user left the tab, chosen again on the way back while
// another opens (a click on it just after a click on the other): it opens and plays from its start.
TEST(StoriesState, AStoryStoppedByLeavingTheTabChosenAgainWhileAnotherOpensPlaysAnew)
{
    StoriesFixture f;
    f.Refresh({Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000)});
    // The tab has to be showing first, otherwise the later switch to the chats would not count as
    // leaving it.
    f.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Stories);
    f.client->HoldOpens = true;
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 1; }));
    f.client->Opens[0]->Answer = TextView(QStringLiteral("story A"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A"); }));
    f.mono += 2000;
    f.vm->TickStoryPlayback();
    ASSERT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.4);

    // Leaving stops the playback but keeps the selection, so A is still chosen on return although
    // its clock no longer runs.
    f.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Chats);
    f.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Stories);
    ASSERT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-a"));
    // A is already the selected story, so the way back to it leads through another choice, B,
    // whose open is still held.
    f.vm->SetSelectedStory(f.vm->Stories().at(1));
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 2; }));
    f.vm->SetSelectedStory(f.vm->Stories().at(0));
    // A was left at 0.4, not at its end, yet it is opened again because its playback had been
    // stopped.
    ASSERT_TRUE(waitUntil([&] { return f.client->Opens.size() == 3; })) << "A, stopped, was taken as still shown";
    f.client->Opens[1]->Answer = TextView(QStringLiteral("story B"));
    f.client->Opens[2]->Answer = TextView(QStringLiteral("story A again"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StoryViewerText() == QStringLiteral("story A again"); }));
    f.Settle();
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-a"));
    f.mono += 1000;
    f.vm->TickStoryPlayback();
    // 1000 of 5000 ms. Going on from the old place would give 3000 of 5000, or 0.6.
    EXPECT_DOUBLE_EQ(f.vm->StoryPlaybackProgress(), 0.2) << "A's clock is dead";
}

TEST(StoriesState, ASelectionMadeWhileTheListIsReadIsTheOneRestored)
{
    StoriesFixture f;
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    const QList<StoryItem> items{Story(QStringLiteral("aci-a"), 3000), Story(QStringLiteral("aci-b"), 2000)};
    f.Refresh(items);
    f.Select(0);
    // Holds the list read only; opens are still answered at once, so Select works while the
    // refresh waits.
    f.client->Hold(QStringLiteral("ListStoriesAsync"));
    auto refreshing = f.vm->RefreshStoriesAsync();
    // Makes sure the refresh has reached the facade, so the selection below really falls in the
    // middle of the read.
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("ListStoriesAsync")) == 1; }));
    // Picks from the rows of the previous list, as the new ones are not there yet.
    f.Select(1);
    f.client->Release(QStringLiteral("ListStoriesAsync"));
    Corvanti::Testing::waitFor(std::move(refreshing));
    ASSERT_NE(f.vm->SelectedStory(), nullptr);
    // A refresh that remembered the selection from before its read would bring back aci-a here.
    EXPECT_EQ(f.vm->SelectedStory()->AuthorServiceId(), QStringLiteral("aci-b"));
}

TEST(StoriesState, AFileStoryIsNeverStartedAndAnEmptyViewIsNone)
{
    StoriesFixture f;
    QTemporaryDir dir;
    // A real file with content, so the refusal below cannot be put down to a missing path.
    const QString path = dir.filePath(QStringLiteral("story.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    StoryView fileView;
    fileView.Kind = StoryViewKind::File;
    fileView.LocalPath = path;
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), fileView);
    f.Refresh({Story(QStringLiteral("aci-a"), 2000), Story(QStringLiteral("aci-b"), 1000)});
    f.Select(0);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("动态无法打开"));
    // Checked at the point where media would be handed over: the file's path never got that far.
    EXPECT_TRUE(f.vm->Media.isEmpty());
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
    EXPECT_EQ(f.vm->StoryPlaybackDurationMs(), 5000); // playback goes on

    // A default view has neither text nor a path, so there is nothing to show and nothing to time.
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), StoryView{});
    // Both failures give the same message. Without this reset the check below would pass on the
    // text left by the first one.
    f.vm->setStatusText(QStringLiteral("-"));
    f.Select(1);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("动态无法打开"));
    // Here the playback stops, whereas the file story above kept its 5000 ms and would move on by
    // itself.
    EXPECT_FALSE(f.vm->HasStoryPlaybackTimer());
}

} // namespace
} // namespace Quelvan::Testing
