// The stories tab and the details card inside the account view: the navigation rail's stories
// button brings the tab up in place of the chats, with its stories listed and the card over it.

#include "client/ui/overlays/Elements.h"
#include "client/ui/stories/StoryListBox.h"

#include "tests/client/ui/stories/StoriesFixture.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Corvanti::Testing::waitUntil;

TEST(StoriesInView, TheRailsStoriesButtonShowsTheTabInThePlaceOfTheChats)
{
    StoriesFixture f;
    f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    f.Refresh({Story(QStringLiteral("aci-bo"), f.now - 1000, QStringLiteral("aci-bo"))});
    RecordingHost host;
    RovoziAppView view(f.vm.get(), &host);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drainUiLoop();

    auto *tab = view.findChild<QWidget *>(QStringLiteral("storiesTab"));
    auto *chats = view.findChild<QWidget *>(QStringLiteral("ChatsTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(chats, nullptr);
    EXPECT_FALSE(tab->isVisibleTo(&view));
    EXPECT_TRUE(chats->isVisibleTo(&view));

    // The rail's fourth button of its top group: chats, calls, stories after the rail toggle.
    QWidget *top = view.findChild<QWidget *>(QStringLiteral("NavTop"));
    ASSERT_NE(top, nullptr);
    QList<QAbstractButton *> buttons = top->findChildren<QAbstractButton *>(QStringLiteral("NavButton"));
    std::stable_sort(buttons.begin(), buttons.end(), [&](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
    });
    ASSERT_EQ(buttons.size(), 4);
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    drainUiLoop();
    ASSERT_TRUE(f.vm->IsShowingStoriesTab());
    EXPECT_TRUE(tab->isVisibleTo(&view));
    EXPECT_FALSE(chats->isVisibleTo(&view));
    // The tab fills the page beside the rail, and lists the story.
    EXPECT_GE(tab->width(), 1200 - 200);
    auto *list = view.findChild<Controls::Stories::StoryListBox *>(QStringLiteral("storyList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisibleTo(&view));
    EXPECT_EQ(list->count(), 1);

    // The details card lies over the tab.
    f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("hi")));
    f.Select(0);
    drainUiLoop();
    auto *card = view.findChild<QWidget *>(QStringLiteral("storyDetailsOverlay"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisibleTo(&view));
    f.vm->ShowStoryDetails();
    drainUiLoop();
    EXPECT_TRUE(card->isVisibleTo(&view));
    EXPECT_EQ(card->geometry().size(), card->parentWidget()->size());
    Corvanti::Testing::saveShot(&view, QStringLiteral("stories-in-view"));
    view.DisposeView();
}

} // namespace
} // namespace Quelvan::Testing
