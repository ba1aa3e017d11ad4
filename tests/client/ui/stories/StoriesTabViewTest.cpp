// The stories tab in a shown window over the stories view model: the list column's empty states,
// the list and its filter, and what the viewer pane shows for nothing, a text story, one's own story
// and one's own story after its day.

#include "client/ui/overlays/Elements.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/viewmodels/stories/StoryListItem.h"

#include "tests/client/ui/stories/StoriesViewFixture.h"
#include "tests/support/RealClick.h"
#include "tests/support/RealKey.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::TextBlock;
using Controls::Stories::StoryListBox;
using Corvanti::Testing::waitUntil;

void selectRow(StoriesView &s, int index)
{
    auto *list = s.Find<StoryListBox>(QStringLiteral("storyList"));
    const int opens = s.f.client->CallCount(QStringLiteral("OpenStoryAsync"));
    s.Click(list->viewport(), list->visualItemRect(list->item(index)).center());
    ASSERT_TRUE(waitUntil([&] { return s.f.client->CallCount(QStringLiteral("OpenStoryAsync")) > opens; }));
    s.Settle();
}

TEST(StoriesTabView, EachEmptyStateShowsAloneAndStoriesOffHideComposing)
{
    StoriesView s;
    ASSERT_TRUE(s.Shown(QStringLiteral("storiesTab")));
    // No stories: only the empty block below the my-story row.
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesEmpty")));
    EXPECT_EQ(s.ShownTexts(QStringLiteral("storiesEmpty")),
              (QStringList{QStringLiteral("暂无动态"), QStringLiteral("联系人发布的动态会显示在这里。")}));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyList")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesNoMatch")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesDisabled")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesActions")));
    EXPECT_TRUE(s.Shown(QStringLiteral("myStoryRow")));

    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin")),
               Chat(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo")),
                 Story(QStringLiteral("aci-cy"), s.f.now - 2000, QStringLiteral("aci-cy"))});
    s.Settle();
    auto *list = s.Find<StoryListBox>(QStringLiteral("storyList"));
    ASSERT_TRUE(s.Shown(QStringLiteral("storyList")));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->Row(0)->Story().Title(), QStringLiteral("Bo Lin"));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesEmpty")));
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-tab-list"));

    // A filter that matches nothing, typed into the box: only "没有匹配的动态".
    auto *filter = s.Find<QLineEdit>(QStringLiteral("storiesFilter"));
    QTest::keyClicks(filter, QStringLiteral("zzz"));
    EXPECT_EQ(s.f.vm->StoriesFilter(), QStringLiteral("zzz"));
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesNoMatch")));
    EXPECT_EQ(s.ShownTexts(QStringLiteral("storiesNoMatch")), QStringList{QStringLiteral("没有匹配的动态")});
    EXPECT_FALSE(s.Shown(QStringLiteral("storyList")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesSearchPlaceholder")));
    filter->clear();
    EXPECT_TRUE(s.Shown(QStringLiteral("storyList")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesSearchPlaceholder")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesNoMatch")));

    // Stories turned off: the column shows its header, the search box and the one block.
    s.f.vm->setStoriesDisabled(true);
    s.Settle();
    EXPECT_EQ(s.ShownTexts(QStringLiteral("storiesListColumn")),
              (QStringList{QStringLiteral("动态"), QStringLiteral("搜索"), QStringLiteral("动态已关闭"),
                           QStringLiteral("设置里可重新开启。关闭期间不会看到或发布动态。")}));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesActions")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesCompose")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storiesLists")));
    EXPECT_FALSE(s.Shown(QStringLiteral("myStoryRow")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyList")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesFilter")));
    EXPECT_TRUE(filter->isEnabled());
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-tab-disabled"));
}

TEST(StoriesTabView, StoriesTurnedOffInLoadedSettingsHideTheListAtOnce)
{
    StoriesView s;
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo"))});
    s.Settle();
    ASSERT_TRUE(s.Shown(QStringLiteral("storyList")));
    // Another device turned them off: the settings are read again, nothing else is.
    Core::Models::ClientSettings off;
    off.StoriesDisabled = true;
    s.f.client->AnswerValue(QStringLiteral("GetSettingsAsync"), off);
    Corvanti::Testing::waitFor(s.f.vm->RefreshSettingsAsync());
    s.Settle();
    ASSERT_TRUE(s.f.vm->StoriesDisabled());
    EXPECT_FALSE(s.Shown(QStringLiteral("storyList")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storiesDisabled")));
}

TEST(StoriesTabView, TheViewerShowsThePlaceholderTheTextChipAndOwnStoriesViewers)
{
    StoriesView s;
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo")),
                 Story(QStringLiteral("aci-self"), s.f.now - 2000, {}, true),
                 Story(QStringLiteral("aci-self"), s.f.now - 25 * 3'600'000LL, {}, true)});
    s.Settle();

    // Nothing selected: the placeholder alone.
    EXPECT_TRUE(s.Shown(QStringLiteral("storyViewerEmpty")));
    EXPECT_EQ(s.ShownTexts(QStringLiteral("storyViewerEmpty")), QStringList{QStringLiteral("点击查看动态")});
    for (const char *name :
         {"storyPlaybackBar", "storyCanvas", "storyReplyBar", "storyViewersPanel", "storyRepliesPanel"})
        EXPECT_FALSE(s.Shown(QString::fromLatin1(name))) << name;

    // Someone's text story without a preview: the chip only, on the story's colour without its alpha.
    StoryView text = TextView(QStringLiteral("早上好"));
    text.BackgroundColor = 0x80112233;
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), text);
    selectRow(s, 0);
    ASSERT_TRUE(s.Shown(QStringLiteral("storyCanvas")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyViewerEmpty")));
    auto *canvas = s.Find<BorderBox>(QStringLiteral("storyCanvas"));
    EXPECT_EQ(canvas->Background(), QStringLiteral("#112233"));
    EXPECT_EQ(canvas->grab().toImage().pixelColor(4, canvas->height() - 4), QColor(0x11, 0x22, 0x33));
    EXPECT_TRUE(s.Shown(QStringLiteral("storyTextChip")));
    EXPECT_EQ(s.Find<BorderBox>(QStringLiteral("storyTextChip"))->Background(), QStringLiteral("Transparent"));
    auto *chipText = s.Find<TextBlock>(QStringLiteral("storyText"));
    EXPECT_EQ(chipText->text(), QStringLiteral("早上好"));
    EXPECT_EQ(chipText->FontSize(), 28);
    EXPECT_EQ(chipText->font().pixelSize(), 28);
    EXPECT_FALSE(s.Shown(QStringLiteral("storyPreviewCard")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storyPlaybackBar")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storyReplyBar")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyViewersPanel")));
    EXPECT_TRUE(s.Find<StoryListBox>(QStringLiteral("storyList"))->Row(0)->IsSelected());
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-viewer-text"));

    // One's own story: the viewers panel instead of the reply bar, with "删除" within its day.
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("mine")));
    selectRow(s, 1);
    ASSERT_TRUE(s.f.vm->HasSelectedOutgoingStory());
    EXPECT_TRUE(s.Shown(QStringLiteral("storyViewersPanel")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyReplyBar")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storyDelete")));

    // Older than 24 hours: the panel stays, without "删除".
    selectRow(s, 2);
    ASSERT_TRUE(s.f.vm->HasSelectedOutgoingStory());
    EXPECT_TRUE(s.Shown(QStringLiteral("storyViewersPanel")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyReplyBar")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyDelete")));
}

TEST(StoriesTabView, ThePlaybackBarIsDarkAndItsFillFollowsTheProgressInPixels)
{
    StoriesView s;
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo"))});
    s.f.vm->DurationOverride = 1000;
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    selectRow(s, 0);
    auto *bar = s.Find(QStringLiteral("storyPlaybackBar"));
    ASSERT_TRUE(s.Shown(QStringLiteral("storyPlaybackBar")));
    EXPECT_EQ(bar->grab().toImage().pixelColor(2, 2), QColor(0x16, 0x16, 0x16));

    // A quarter of the story's time: the fill is a quarter of the track, to the pixel.
    s.f.vm->ToggleStoryPlayback(); // paused: the ticker leaves the progress where the test puts it
    s.f.mono += 250;
    s.f.vm->setStoryPlaybackProgress(0.25);
    s.Settle();
    auto *track = s.Find(QStringLiteral("storyProgressTrack"));
    auto *fillBox = s.Find(QStringLiteral("storyProgressFill"));
    EXPECT_EQ(fillBox->width(), qRound(track->width() * 0.25));
    EXPECT_EQ(fillBox->x(), 0);
    s.f.vm->setStoryPlaybackProgress(0.375);
    s.Settle();
    EXPECT_EQ(fillBox->width(), qRound(track->width() * 0.375));
    EXPECT_EQ(s.Find<Controls::Overlays::ContentButton>(QStringLiteral("storyPause"))->text(), QStringLiteral("继续"));
}

} // namespace
} // namespace Quelvan::Testing

namespace Quelvan::Testing {
namespace {

TEST(StoriesTabView, TheStoryWaitsForAReplyBeingWrittenAndAReplyLeftUnsentIsSaid)
{
    StoriesView s;
    // The user works in this window: it is the active one.
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin")), Chat(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo")),
                 Story(QStringLiteral("aci-cy"), s.f.now - 2000, QStringLiteral("aci-cy"))});
    s.Settle();
    selectRow(s, 0);
    ASSERT_EQ(s.f.vm->StoryPlaybackDurationMs(), 5000);
    const auto showing = [&] {
        return s.f.vm->SelectedStory() ? s.f.vm->SelectedStory()->AuthorServiceId() : QStringLiteral("none");
    };

    // The user clicks into the reply box: however long the story's time runs out, it stays.
    auto *box = s.Find<QLineEdit>(QStringLiteral("storyReplyBox"));
    s.Click(box);
    ASSERT_EQ(QApplication::focusWidget(), box);
    s.f.mono += 6000;
    s.f.vm->TickStoryPlayback();
    EXPECT_EQ(showing(), QStringLiteral("aci-bo"));
    EXPECT_EQ(s.f.vm->StoryPlaybackProgress(), 0.0);

    // Another window takes the keyboard for a while (a prompt, a notification): the box keeps it
    // for when the user is back, and the story waits on, though the box saw its focus go.
    {
        QWidget other;
        other.resize(120, 60);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_FALSE(box->hasFocus());
        s.f.mono += 6000;
        s.f.vm->TickStoryPlayback();
        EXPECT_EQ(showing(), QStringLiteral("aci-bo"));
        EXPECT_EQ(s.f.vm->StoryPlaybackProgress(), 0.0);
    }
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClicks(box, QStringLiteral("So nice"));
    EXPECT_EQ(s.f.vm->StoryReplyText(), QStringLiteral("So nice"));

    // The keyboard elsewhere, the text still waiting in the box: the story still waits.
    s.Click(s.Find<QLineEdit>(QStringLiteral("storiesFilter")));
    ASSERT_NE(QApplication::focusWidget(), box);
    s.f.mono += 6000;
    s.f.vm->TickStoryPlayback();
    EXPECT_EQ(showing(), QStringLiteral("aci-bo"));
    EXPECT_EQ(s.f.vm->StoryReplyText(), QStringLiteral("So nice"));

    // The user opens the next story with the reply unsent: the tab itself, over the reply box,
    // says what was not sent (not the chat column's status line, which is not on screen here).
    selectRow(s, 1);
    EXPECT_EQ(showing(), QStringLiteral("aci-cy"));
    EXPECT_EQ(s.f.vm->StoryReplyText(), QString());
    ASSERT_TRUE(s.Shown(QStringLiteral("storyNotice")));
    EXPECT_EQ(s.Find<TextBlock>(QStringLiteral("storyNotice"))->text(), QStringLiteral("回复未发送：So nice"));
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-reply-unsent"));

    // Nothing being written: the story plays out and the viewer moves on.
    ASSERT_NE(QApplication::focusWidget(), box);
    s.f.mono += 2500;
    s.f.vm->TickStoryPlayback();
    EXPECT_DOUBLE_EQ(s.f.vm->StoryPlaybackProgress(), 0.5);
    s.f.mono += 2500;
    s.f.vm->TickStoryPlayback();
    s.Settle();
    EXPECT_EQ(showing(), QStringLiteral("none"));
    // With the viewer empty the line still gives the words back, until the tab is entered anew.
    EXPECT_TRUE(s.Shown(QStringLiteral("storyNotice")));
    s.f.vm->ShowStoriesTab();
    s.Settle();
    EXPECT_FALSE(s.Shown(QStringLiteral("storyNotice")));
}

// The user's press on the reply box, made by the X server, while another window (a terminal, a
// prompt) has the keyboard: from that press the story waits, before any key; the window is the
// active one again, the box has the keyboard, and the keys typed after it land in the box.
TEST(StoriesTabView, APressOnTheReplyBoxHoldsTheStoryBeforeAnyKeyAndTheKeysLandInTheBox)
{
    StoriesView s;
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin")), Chat(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    s.f.Refresh({Story(QStringLiteral("aci-bo"), s.f.now - 1000, QStringLiteral("aci-bo")),
                 Story(QStringLiteral("aci-cy"), s.f.now - 2000, QStringLiteral("aci-cy"))});
    s.Settle();
    selectRow(s, 0);
    ASSERT_EQ(s.f.vm->StoryPlaybackDurationMs(), 5000);
    auto *box = s.Find<QLineEdit>(QStringLiteral("storyReplyBox"));
    ASSERT_TRUE(box && box->isVisible());

    // The other window, beside the stories, holds the keyboard in its own line.
    QWidget other;
    auto *otherLine = new QLineEdit(&other);
    (new QVBoxLayout(&other))->addWidget(otherLine);
    other.setGeometry(s.window.geometry().right() + 40, s.window.geometry().top(), 200, 60);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    otherLine->setFocus();
    ASSERT_TRUE(waitUntil([&] { return otherLine->hasFocus(); }));

    ASSERT_TRUE(Corvanti::Testing::realClick(box->mapToGlobal(box->rect().center())));
    // The press reached the box before anything is looked at.
    ASSERT_TRUE(waitUntil([&] { return s.window.isActiveWindow() || box->window()->focusWidget() == box; }, std::chrono::seconds(5)));
    // The story's time is up long before a key: it still shows, its clock stands still.
    s.f.mono += 6000;
    s.f.vm->TickStoryPlayback();
    s.Settle();
    EXPECT_EQ(s.f.vm->SelectedStory() ? s.f.vm->SelectedStory()->AuthorServiceId() : QStringLiteral("none"),
              QStringLiteral("aci-bo"));
    EXPECT_EQ(s.f.vm->StoryPlaybackProgress(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return s.window.isActiveWindow() && box->hasFocus(); }, std::chrono::seconds(5)))
        << "the active window: " << (QApplication::activeWindow() == &other ? "the other one" : "another")
        << "; the keyboard is with " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
    for (const unsigned long key : {XK_o, XK_k})
        ASSERT_TRUE(Corvanti::Testing::realKey(key));
    EXPECT_TRUE(waitUntil([&] { return box->text() == QStringLiteral("ok"); }, std::chrono::seconds(5)))
        << "the box holds \"" << box->text().toStdString() << "\", the other window's line \""
        << otherLine->text().toStdString() << "\"";
    EXPECT_EQ(otherLine->text(), QString());
    EXPECT_EQ(s.f.vm->StoryReplyText(), QStringLiteral("ok"));

    // Pressed again, and then the program hands the keyboard on by itself (as a hand-on after a
    // hide does), no key typed yet: the press still holds the story.
    box->clear();
    ASSERT_TRUE(Corvanti::Testing::realClick(box->mapToGlobal(box->rect().center())));
    ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }, std::chrono::seconds(5)));
    auto *filter = s.Find<QLineEdit>(QStringLiteral("storiesFilter"));
    filter->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return filter->hasFocus(); }, std::chrono::seconds(5)));
    s.f.mono += 6000;
    s.f.vm->TickStoryPlayback();
    s.Settle();
    EXPECT_EQ(s.f.vm->SelectedStory() ? s.f.vm->SelectedStory()->AuthorServiceId() : QStringLiteral("none"),
              QStringLiteral("aci-bo"))
        << "the story did not wait for the pressed box once the keyboard was handed on";
    EXPECT_EQ(s.f.vm->StoryPlaybackProgress(), 0.0);

    // The user's own click elsewhere, the box empty: the hold of the press is over, and the story
    // plays out.
    ASSERT_TRUE(Corvanti::Testing::realClick(box->mapToGlobal(box->rect().center())));
    ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(Corvanti::Testing::realClick(filter->mapToGlobal(QPoint(10, 10))));
    ASSERT_TRUE(waitUntil([&] { return filter->hasFocus(); }, std::chrono::seconds(5)));
    s.f.mono += 6000;
    s.f.vm->TickStoryPlayback();
    s.Settle();
    EXPECT_EQ(s.f.vm->SelectedStory() ? s.f.vm->SelectedStory()->AuthorServiceId() : QStringLiteral("none"),
              QStringLiteral("aci-cy"));
}

} // namespace
} // namespace Quelvan::Testing
