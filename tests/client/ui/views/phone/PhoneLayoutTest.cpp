// The phone view's pane mode and page switching, back navigation, the bottom tab bar, the thread's
// back button and the history that keeps a reader's place.

#include "tests/client/ui/views/phone/PhoneFixture.h"

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"

#include <QScrollBar>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::Length;
using Controls::Overlays::PlacementOf;
using Core::Models::ChatMessage;
using Row = MainViewModel::MessageRow;

// Opens a chat without loading a chat list. The selection is handed only a raw pointer, so Held
// keeps a reference to the wrapped row for as long as this object lives, or until the next Select.
struct OpenChat {
    std::shared_ptr<QObject> Held;
    void Select(MainViewModel &vm, const QString &id = QStringLiteral("c1"))
    {
        Core::Models::Conversation chat;
        chat.Id = id;
        chat.ServiceId = QStringLiteral("peer-") + id;
        chat.Title = QStringLiteral("Peer ") + id;
        Held = vm.WrapConversation(chat);
        vm.setSelectedConversation(Held.get());
    }
};

// Builds rows numbered from first, all in chat c1. A later call can continue an earlier one: after
// rowsOf(vm, 60), which ends at m59, rowsOf(vm, 1, 60) adds m60.
QList<Row> rowsOf(MainViewModel &vm, int count, int first = 0)
{
    QList<Row> rows;
    for (int i = first; i < first + count; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = QStringLiteral("c1");
        m.SenderServiceId = QStringLiteral("peer");
        m.Body = QStringLiteral("message number %1 with a few words to fill a line").arg(i);
        // One minute apart, so the times rise with the numbers and the row with the highest number
        // is the newest.
        m.SentAtMs = 1'700'000'000'000 + i * 60'000;
        // Numbers 0, 3, 6 and so on are outgoing, so a list of two or more rows holds both
        // directions.
        m.IsOutgoing = i % 3 == 0;
        rows << vm.BindMessage(m);
    }
    return rows;
}

// Finds a bottom tab by its Label property; the labels are Chinese, hence UTF-8. Returns null when
// no tab carries the label.
QAbstractButton *tab(RovoziAppMobileView &view, const char *label)
{
    return ButtonWith(&view, "BottomTab", "Label", QString::fromUtf8(label));
}

// Checks both sides of the threshold by passing widths in directly, and then once through a real
// layout.
TEST(PhoneView, FromExactly720PixelsTheListAndTheThreadStandSideBySide)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    // The widths are fractional: 719.9 must stay in one pane, which it would not if the width were
    // rounded to 720 first.
    const struct {
        double Width;
        bool TwoPane;
    } cases[] = {{720, true}, {719.9, false}, {1000, true}, {400, false}};
    for (const auto &c : cases) {
        // A new view for each width, so no case inherits the mode of the one before it.
        auto view = f.MakeView();
        view->ApplyPaneModeIfWidthChanged(c.Width);
        drainUiLoop();
        EXPECT_EQ(view->IsTwoPane(), c.TwoPane) << c.Width;
        EXPECT_EQ(Shown(view->ListPaneDivider()), c.TwoPane) << c.Width;
        // Beside the thread the list has a fixed 320 pixels; alone it takes the full width.
        EXPECT_EQ(PlacementOf(view->ListPage()).Width, c.TwoPane ? Length::Px(320) : Length::Percent(100)) << c.Width;
        EXPECT_TRUE(Shown(view->ListPage()));
        // No chat is selected here, so in one pane the list is the page that shows and the thread
        // stays hidden.
        EXPECT_EQ(Shown(view->ThreadPage()), c.TwoPane) << c.Width;
    }
    // A real layout pass decides the same way, and the list is 320 wide on screen.
    auto view = f.MakeView();
    // The view is made 400 wide, so becoming two panes has to come from this resize and the layout
    // after it, which the wait allows for.
    view->resize(900, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsTwoPane() && view->ListPage()->width() == 320; }, 5000));
}

// Reapplying the pages on every resize step would be wasted work; the PagesApplied counter shows
// that only crossing the threshold causes it.
TEST(PhoneView, PagesAreReappliedOnlyWhenThePaneModeChanges)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    view->ApplyPaneModeIfWidthChanged(700);
    drainUiLoop();
    // The count is taken once the first mode has settled, so the checks below measure only what
    // later widths add.
    const int start = view->PagesApplied();
    view->ApplyPaneModeIfWidthChanged(700.4);
    drainUiLoop();
    EXPECT_EQ(view->PagesApplied(), start);
    view->ApplyPaneModeIfWidthChanged(800);
    drainUiLoop();
    EXPECT_EQ(view->PagesApplied(), start + 1);
    // Tiny and large changes alike, but all at 720 or more, so the mode stays and the count with
    // it.
    for (double w : {800.0, 800.3, 1024.0, 800.0}) {
        view->ApplyPaneModeIfWidthChanged(w);
        drainUiLoop();
    }
    EXPECT_EQ(view->PagesApplied(), start + 1);
    // No width yet (or none at all) decides nothing.
    view->ApplyPaneModeIfWidthChanged(0);
    view->ApplyPaneModeIfWidthChanged(std::nan(""));
    drainUiLoop();
    EXPECT_TRUE(view->IsTwoPane());
}

// Walks one narrow view through its states. Each step adds to the one before, so the last one has
// both a chat and the settings open.
TEST(PhoneView, SinglePaneShowsTheListTheThreadOrTheSettings)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    drainUiLoop();
    EXPECT_TRUE(Shown(view->InstallPage()));
    EXPECT_FALSE(Shown(view->ChatShell()));

    // Registration alone replaces the install page with the chat shell; the view is not built
    // again.
    f.ViewModel->setIsRegistered(true);
    drainUiLoop();
    EXPECT_FALSE(Shown(view->InstallPage()));
    EXPECT_TRUE(Shown(view->ListPage()));
    EXPECT_TRUE(Shown(view->BottomBar()));
    EXPECT_FALSE(Shown(view->ThreadPage()));

    OpenChat chat;
    chat.Select(*f.ViewModel);
    drainUiLoop();
    EXPECT_FALSE(Shown(view->ListPage()));
    EXPECT_TRUE(Shown(view->ThreadPage()));
    EXPECT_FALSE(Shown(view->BottomBar())) << "the open thread hides the tab bar";

    // The chat is still selected, yet the settings win over the thread and bring the tab bar back.
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop();
    EXPECT_TRUE(Shown(view->SettingsPage()));
    EXPECT_TRUE(Shown(view->BottomBar()));
    EXPECT_FALSE(Shown(view->ListPage()));
}

// Each call to TryGoBack removes one layer: first the platform page, then the connections page,
// then the settings themselves.
TEST(PhoneView, BackClosesTheSettingsSubPagesInnermostFirst)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop();
    view->ShowConnections();
    view->ShowConnectPlatform();
    // Both layers up at once: the one on top closes first.
    view->ConnectionsPage()->show();
    ASSERT_TRUE(Shown(view->PlatformPage()));

    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(Shown(view->PlatformPage()));
    EXPECT_TRUE(Shown(view->ConnectionsPage()));
    EXPECT_TRUE(f.ViewModel->SettingsOpen());

    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(Shown(view->ConnectionsPage()));
    EXPECT_TRUE(f.ViewModel->SettingsOpen());

    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(f.ViewModel->SettingsOpen());
}

// Three layers are up: the settings, their connections page and the shortcut guide. One step back
// may close only the guide, though the settings have a page of their own to close.
TEST(PhoneView, BackWithAnOverlayOpenClosesOnlyTheOverlay)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop();
    view->ShowConnections();
    f.ViewModel->setIsShortcutGuideOpen(true);
    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(f.ViewModel->IsShortcutGuideOpen());
    EXPECT_TRUE(f.ViewModel->SettingsOpen());
    EXPECT_TRUE(Shown(view->ConnectionsPage()));
}

// Before registration TryGoBack returns false, which tells the caller that the step was not used,
// and even an open overlay stays.
TEST(PhoneView, BackBeforeRegistrationDismissesNothing)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    f.ViewModel->setIsShortcutGuideOpen(true);
    EXPECT_FALSE(view->TryGoBack());
    EXPECT_TRUE(f.ViewModel->IsShortcutGuideOpen());
}

// The same open chat gets a different answer in each pane mode, so the test changes the width
// under it.
TEST(PhoneView, BackLeavesTheThreadInOnePaneOnlyAndClosesTheNewChat)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    OpenChat chat;
    chat.Select(*f.ViewModel);
    view->ApplyPaneModeIfWidthChanged(900);
    drainUiLoop();
    // In two panes the list is already visible beside the thread, so there is nothing to go back
    // to: the call returns false and the chat stays selected.
    EXPECT_FALSE(view->TryGoBack());
    EXPECT_TRUE(f.ViewModel->HasSelectedConversation());

    view->ApplyPaneModeIfWidthChanged(500);
    drainUiLoop();
    // The new chat lies over the open thread, so the first step back closes it and only the second
    // leaves the thread.
    f.ViewModel->setIsNewChatOpen(true);
    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(f.ViewModel->IsNewChatOpen());
    EXPECT_TRUE(f.ViewModel->HasSelectedConversation());
    EXPECT_TRUE(view->TryGoBack());
    EXPECT_FALSE(f.ViewModel->HasSelectedConversation());
    drainUiLoop();
    EXPECT_TRUE(Shown(view->ListPage()));
    // With the list showing and nothing over it, no step is left and the call returns false.
    EXPECT_FALSE(view->TryGoBack());
}

// The tab opens the settings and never closes them; leaving them takes another tab or a step back.
TEST(PhoneView, TappingMeAgainLeavesTheSettingsOpen)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    drainUiLoop();
    QAbstractButton *me = tab(*view, "我");
    ASSERT_NE(me, nullptr);
    me->click();
    EXPECT_TRUE(f.ViewModel->SettingsOpen());
    EXPECT_TRUE(me->property("Active").toBool());
    me->click();
    EXPECT_TRUE(f.ViewModel->SettingsOpen()) << "a second tap runs no toggle";
}

// The tab has to undo two states at once, so the test starts on the calls tab with the settings
// open.
TEST(PhoneView, ThePinnedTabShowsPinnedChatsAndLeavesTheSettings)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    f.ViewModel->ShowCallsTab();
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop();
    ASSERT_FALSE(f.ViewModel->IsShowingChatsTab());
    QAbstractButton *pinned = tab(*view, "常用");
    ASSERT_NE(pinned, nullptr);
    pinned->click();
    EXPECT_TRUE(f.ViewModel->ShowPinnedChats());
    EXPECT_FALSE(f.ViewModel->SettingsOpen());
    // The pinned filter and the settings change within the click itself, but the switch to the
    // chats tab may finish later, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ViewModel->IsShowingChatsTab(); }, 5000))
        << "the chats tab command ran";
    EXPECT_TRUE(pinned->property("Active").toBool());
    // Both tabs lead to the chats tab; the pinned filter alone decides which of them is active.
    EXPECT_FALSE(tab(*view, "消息")->property("Active").toBool());

    tab(*view, "消息")->click();
    EXPECT_FALSE(f.ViewModel->ShowPinnedChats());
    EXPECT_TRUE(tab(*view, "消息")->property("Active").toBool());
}

// The button depends on both the selection and the pane mode, so each is changed while the other
// stays fixed.
TEST(PhoneView, TheThreadsBackButtonShowsInOnePaneAndFollowsThePaneMode)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    view->ApplyPaneModeIfWidthChanged(900);
    OpenChat chat;
    chat.Select(*f.ViewModel);
    drainUiLoop();
    EXPECT_FALSE(Shown(view->ThreadBackButton())) << "selected in two panes";

    // Narrowed with the chat open: the thread fills the view and the way back shows.
    view->ApplyPaneModeIfWidthChanged(500);
    drainUiLoop();
    EXPECT_TRUE(Shown(view->ThreadPage()));
    EXPECT_FALSE(Shown(view->BottomBar()));
    EXPECT_TRUE(Shown(view->ThreadBackButton()));
    qobject_cast<QAbstractButton *>(view->ThreadBackButton())->click();
    // Checked with no turn of the loop in between, so the click itself clears the selection and
    // hides the button.
    EXPECT_FALSE(f.ViewModel->HasSelectedConversation());
    EXPECT_FALSE(Shown(view->ThreadBackButton()));

    chat.Select(*f.ViewModel, QStringLiteral("c2"));
    drainUiLoop();
    EXPECT_TRUE(Shown(view->ThreadBackButton())) << "selected in one pane";
    view->ApplyPaneModeIfWidthChanged(900);
    // No drain here either: the button is hidden before the call returns.
    EXPECT_FALSE(Shown(view->ThreadBackButton()));
}

// The history follows new messages while it stands at its end, stops once the reader scrolls up,
// and follows again after ScrollChatToLatest.
TEST(PhoneView, AReaderOfOlderMessagesKeepsHisPlaceUntilTheNewestIsAskedFor)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView(400, 600);
    // The view has to be on screen, since the scroll bar gets a usable range only from a real
    // layout.
    view->show();
    OpenChat chat;
    chat.Select(*f.ViewModel);
    drainUiLoop(10);
    auto rows = rowsOf(*f.ViewModel, 60);
    // The view model gets a copy, because the test keeps its own list and adds to it below.
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    auto *box = qobject_cast<Controls::Rendering::HistoryTextBox *>(view->MessageHistory());
    ASSERT_NE(box, nullptr);
    QScrollBar *bar = box->verticalScrollBar();
    // Sixty rows do not fit into 600 pixels, and a newly filled history starts at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));
    EXPECT_EQ(box->Rows().size(), 60);

    // Page steps go through the scroll bar's own action, as a user's scrolling does.
    for (int i = 0; i < 3; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int reading = bar->value();
    // If the bar were still at its end, keeping the place and following the newest message would
    // look the same.
    ASSERT_LT(reading, bar->maximum());
    // A new message, and a page update (settings opened and closed): he stays where he is.
    rows << rowsOf(*f.ViewModel, 1, 60);
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop(10);
    f.ViewModel->setSettingsOpen(false);
    drainUiLoop(10);
    // Staying put gives no event to wait for, so a late scroll gets a little time to show itself.
    QTest::qWait(50);
    EXPECT_EQ(box->Rows().size(), 61);
    EXPECT_LT(bar->value(), bar->maximum());
    // A difference of up to 2 is allowed, since a new layout may shift the position slightly.
    EXPECT_NEAR(bar->value(), reading, 2);

    f.ViewModel->ScrollChatToLatest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));
    rows << rowsOf(*f.ViewModel, 1, 61);
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop(10);
    // The row count belongs in the condition: without it, the bar at the end of the old 61 rows
    // would already satisfy the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->Rows().size() == 62 && bar->value() == bar->maximum(); }, 5000));
}

// Changes to the rows only schedule a rebuild for the next turn of the loop, and that rebuild
// reads the rows as they are by then.
TEST(PhoneView, ABurstOfRowChangesRebuildsTheHistoryOnceFromTheLast)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    OpenChat chat;
    chat.Select(*f.ViewModel);
    drainUiLoop();
    auto *box = qobject_cast<Controls::Rendering::HistoryTextBox *>(view->MessageHistory());
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 2)));
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 5)));
    // Two changes have been made, of 2 and then 5 rows, and none of them shows yet; after the
    // drain there are 5, so the list of 2 was never left on screen.
    EXPECT_EQ(box->Rows().size(), 0) << "rebuilt after the current turn";
    drainUiLoop();
    EXPECT_EQ(box->Rows().size(), 5);

    // A view closed while its rebuild waits for the next turn: the rebuild does nothing.
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 3)));
    // Destroys the view while its rebuild is still queued. The drain then runs the loop with the
    // view gone, and the rebuild must not touch it.
    view.reset();
    drainUiLoop();
    EXPECT_EQ(f.ViewModel->Messages()->size(), 3);
}

// The same view is checked before and after DisposeView; the object itself still exists, so its
// pages can still be asked for.
TEST(PhoneView, TheComposerFollowsComposeTextAndTheDisposedViewNothing)
{
    PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    f.ViewModel->setComposeText(QStringLiteral("你好"));
    // Read through the plainText property, so the test needs no particular text box class. There
    // is no drain, so the text has to arrive at once.
    EXPECT_EQ(view->ComposeBox()->property("plainText").toString(), QStringLiteral("你好"));
    view->DisposeView();
    f.ViewModel->setSettingsOpen(true);
    drainUiLoop();
    // The view model did change, but a disposed view no longer listens to it, so the page stays
    // hidden.
    EXPECT_FALSE(Shown(view->SettingsPage()));
}

// Each argument is null once while the other is valid, so each of the two checks in the
// constructor is proved by itself.
TEST(PhoneView, ConstructionNeedsAViewModelAndAHost)
{
    PhoneViewFixture f;
    EXPECT_THROW(RovoziAppMobileView(nullptr, &f.Captcha), std::invalid_argument);
    EXPECT_THROW(RovoziAppMobileView(f.ViewModel.get(), nullptr), std::invalid_argument);
}

} // namespace
} // namespace Quelvan::Testing
