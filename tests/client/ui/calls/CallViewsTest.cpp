// The calls tab, the in-call card and the chat-list row menu as widgets over the real view model
// on the fake facade, shown in a window (under Xvfb in the suite).

#include "client/ui/calls/CallHistoryListItem.h"
#include "client/ui/calls/CallOverlay.h"
#include "client/ui/calls/CallsTab.h"
#include "client/ui/overlays/menus/ConversationListMenu.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/views/RovoziAppView.h"

#include "tests/client/ui/calls/CallsFixture.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using namespace Quelvan::Controls;
using Corvanti::Testing::waitUntil;
using Overlays::ContentButton;
using Overlays::IsCollapsed;
using Overlays::TextBlock;

namespace {

// A window with the account view's layer stack holding what a test builds.
struct ViewHost {
    QWidget window;
    QWidget *layers = Overlays::LayerPanel(&window);
    Rendering::ZoomMetrics zoom;

    explicit ViewHost(QSize size = {1100, 720})
    {
        window.resize(size);
        layers->setGeometry(0, 0, size.width(), size.height());
    }
    void Add(QWidget *layer)
    {
        layers->layout()->addWidget(layer);
        if (auto *stack = qobject_cast<Overlays::LayerStack *>(layers->layout()))
            stack->Restack();
    }
    void Show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        Settle();
    }
    template <typename T = QWidget>
    T *Find(const char *name) const
    {
        return window.findChild<T *>(QString::fromLatin1(name));
    }
    // Shown on screen: not collapsed, nor inside a collapsed parent.
    static bool Shown(const QWidget *w) { return w && w->isVisibleTo(w->window()) && w->isVisible(); }
};

void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QString textOf(const ViewHost &host, const char *name)
{
    auto *block = host.Find<QLabel>(name);
    return block ? block->text() : QStringLiteral("<missing>");
}

} // namespace

TEST(CallsTabView, EmptyHistoryFilterUnseenPreviewAndTheMenu)
{
    CallsFixture f;
    f.vm->ShowCallsTab();
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("ListCallHistoryAsync")) >= 1; }));
    ViewHost host;
    host.Add(Calls::CallsTab::BuildCallsTab(*f.vm, host.zoom));
    host.Show();
    EXPECT_TRUE(ViewHost::Shown(host.Find("callsTab")));
    EXPECT_TRUE(ViewHost::Shown(host.Find("callsEmpty")));
    EXPECT_EQ(textOf(host, "callsEmptyTitle"), QStringLiteral("没有通话"));
    EXPECT_EQ(textOf(host, "callsEmptySubtitle"), QStringLiteral("最近的通话将会在这里显示。"));
    EXPECT_FALSE(ViewHost::Shown(host.Find("callHistoryList")));
    // The hint row: "点击", the phone icon, then the rest, left to right.
    ASSERT_TRUE(ViewHost::Shown(host.Find("callHint")));
    QWidget *tap = host.Find("hintTap");
    QWidget *icon = host.Find("hintIcon");
    QWidget *rest = host.Find("hintRest");
    EXPECT_EQ(textOf(host, "hintTap"), QStringLiteral("点击"));
    EXPECT_EQ(textOf(host, "hintRest"), QStringLiteral("来开始发起一个新的语音或视频通话吧。"));
    ASSERT_TRUE(ViewHost::Shown(icon));
    EXPECT_LT(tap->geometry().right(), icon->geometry().left());
    EXPECT_LT(icon->geometry().right(), rest->geometry().left());
    EXPECT_FALSE(ViewHost::Shown(host.Find("callBack")));
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("calls-tab-empty"));

    // The missed filter: tinted while on, with its own empty texts.
    auto *missed = host.Find<ContentButton>("missedFilter");
    EXPECT_EQ(missed->Background(), QStringLiteral("Transparent"));
    click(missed);
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsMissedCallsFilterOn(); }));
    EXPECT_EQ(missed->Background(), QStringLiteral("#E1E3FF"));
    EXPECT_EQ(textOf(host, "callsEmptyTitle"), QStringLiteral("没有未接来电"));
    click(missed);
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsMissedCallsFilterOn(); }));

    // "清空通话记录" with nothing to clear only closes the menu.
    f.vm->setStatusText(QStringLiteral("before"));
    click(host.Find("callsMenuButton"));
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(host.Find("callsMenuCard")); }));
    click(host.Find("clearCallHistory"));
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsCallsMenuOpen() && f.vm->RunningCommands() == 0; }));
    EXPECT_FALSE(ViewHost::Shown(host.Find("callsMenu")));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("ClearCallHistoryAsync")), 0);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));

    // An unseen call: its preview starts "未读 · " in red; selecting it shows the call-back pane.
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.calls->History = {Entry(1, QStringLiteral("aci-bob"), f.clock.Now - 60'000, DirectCallEndReason::Missed, true),
                        Entry(2, QStringLiteral("aci-amy"), f.clock.Now - 90'000)};
    f.Refresh();
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(host.Find("callHistoryList")); }));
    const auto items = host.Find<Calls::CallHistoryList>("callHistoryList")->Items();
    ASSERT_EQ(items.size(), 2);
    auto *preview = items[0]->findChild<TextBlock *>(QStringLiteral("preview"));
    EXPECT_TRUE(preview->text().startsWith(QStringLiteral("未读 · "))) << preview->text().toStdString();
    EXPECT_EQ(preview->Foreground(), QStringLiteral("#C33B3B"));
    EXPECT_EQ(items[1]->findChild<TextBlock *>(QStringLiteral("preview"))->Foreground(), QStringLiteral("#8E8E8E"));
    EXPECT_FALSE(ViewHost::Shown(host.Find("callsEmpty")));
    click(items[0]);
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(host.Find("callBack")); }));
    EXPECT_EQ(f.vm->SelectedCallHistory(), items[0]->Row());
    EXPECT_TRUE(items[0]->IsSelected());
    EXPECT_EQ(textOf(host, "callDetailTitle"), QStringLiteral("Bob"));
    EXPECT_FALSE(ViewHost::Shown(host.Find("callHint")));
    EXPECT_FALSE(ViewHost::Shown(host.Find("callLinkEditor"))) << "not a call link";
    // Typing filters at once and hides the placeholder.
    auto *search = host.Find<QLineEdit>("callsSearch");
    QTest::keyClicks(search, QStringLiteral("am"));
    EXPECT_EQ(f.vm->CallHistoryFilter(), QStringLiteral("am"));
    EXPECT_FALSE(ViewHost::Shown(host.Find("searchPlaceholder")));
    const auto filtered = host.Find<Calls::CallHistoryList>("callHistoryList")->Items();
    ASSERT_EQ(filtered.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(filtered[0]) && filtered[0]->height() > 0; }));
    EXPECT_EQ(filtered[0]->findChild<TextBlock *>(QStringLiteral("title"))->text(), QStringLiteral("aci-amy"));
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("calls-tab-history"));
}

TEST(CallOverlayView, RingingCardBackdropAndTheScrollingControlRow)
{
    CallsFixture f;
    f.calls->EstablishCalls = false;
    ViewHost host;
    host.Add(Calls::CallOverlay::BuildCallOverlay(*f.vm, host.zoom));
    host.Show();
    EXPECT_FALSE(ViewHost::Shown(host.Find("callOverlay")));
    f.Call(Session(DirectCallPhase::IncomingRinging));
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(host.Find("callOverlay")); }));
    QWidget *card = host.Find("callBody")->parentWidget()->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return card->width() == 360; })) << card->width();
    auto *accept = host.Find<ContentButton>("accept");
    EXPECT_EQ(accept->text(), QStringLiteral("需要 Telvoro 才能接听"));
    EXPECT_TRUE(ViewHost::Shown(accept));
    EXPECT_TRUE(ViewHost::Shown(host.Find("decline")));
    EXPECT_FALSE(ViewHost::Shown(host.Find("hangup")));
    EXPECT_FALSE(ViewHost::Shown(host.Find("mute")));
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("call-incoming"));
    // A press on the dim backdrop leaves the call alone.
    QWidget *backdrop = host.Find("callOverlay")->childAt(10, 10);
    ASSERT_NE(backdrop, nullptr);
    QTest::mousePress(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    Settle();
    EXPECT_TRUE(f.vm->IsCallOverlayOpen());
    EXPECT_TRUE(f.calls->Calls().isEmpty());
    // The accept button stays clickable without the engine.
    click(accept);
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("AcceptIncomingCallAsync")) == 1; }));

    // A connected call-link call that this account administers shows every control; in the
    // narrow card the row wraps onto more lines, each control whole inside the card.
    DirectCallSession link = GroupSession(DirectCallPhase::Connected, 3);
    link.IsCallLink = true;
    link.CallLinkAdminPasskey = QByteArray("admin");
    link.PendingCount = 1;
    link.PendingJoiners = {{55, QStringLiteral("Dee")}};
    link.LocalDemuxId = 11;
    link.ActiveJoiners = {{11, QStringLiteral("Me")}, {22, QStringLiteral("Ana")}};
    f.Call(link);
    ASSERT_TRUE(waitUntil([&] { return card->width() == 520; }));
    EXPECT_EQ(host.Find<ContentButton>("approve")->text(), QStringLiteral("同意 Dee"));
    auto *hangup = host.Find<ContentButton>("hangup");
    int shown = 0;
    QList<int> lines;
    Settle();
    for (auto *button : host.Find("callButtons")->findChildren<ContentButton *>(Qt::FindDirectChildrenOnly)) {
        if (!ViewHost::Shown(button))
            continue;
        ++shown;
        const QRect inCard(button->mapTo(card, QPoint()), button->size());
        EXPECT_TRUE(card->rect().contains(inCard)) << button->objectName().toStdString() << " outside the card";
        if (!lines.contains(inCard.y()))
            lines << inCard.y();
    }
    EXPECT_EQ(shown, 13) << "all but accept and decline";
    EXPECT_GE(lines.size(), 3) << "the row wraps";
    EXPECT_FALSE(ViewHost::Shown(host.Find("accept")));
    // Nothing in the card lies over another control (the body grew with the lines).
    EXPECT_TRUE(card->rect().contains(QRect(hangup->mapTo(card, QPoint()), hangup->size())));
    click(hangup);
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("HangupCallAsync")) == 1; }));
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("call-in-call"));
}

// Down the drawn card from the middle of "挂断" (the view's own grab, left of its text): the
// button's red, then the card's fill; how many pixels of fill lie below the button before the
// card's edge, and whether a darker backdrop follows it.
struct BelowHangUp {
    int fill = 0;
    bool edge = false;
};

BelowHangUp drawnBelowHangUp(QWidget *view, QWidget *hangup)
{
    BelowHangUp out;
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(view->size());
    const QRect button(hangup->mapTo(view, QPoint()), hangup->size());
    const int x = button.left() + 10;
    const auto red = [](const QColor &c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; };
    int y = button.center().y();
    if (!red(shot.pixelColor(x, y)))
        return out;
    while (y < shot.height() && red(shot.pixelColor(x, y)))
        ++y;
    const QColor fill = shot.pixelColor(x, std::min(y + 2, shot.height() - 1));
    const int start = y;
    while (y < shot.height() && std::abs(shot.pixelColor(x, y).lightness() - fill.lightness()) < 24)
        ++y;
    out.fill = y - start;
    out.edge = y + 3 < shot.height() && shot.pixelColor(x, y + 3).lightness() < fill.lightness() - 40;
    return out;
}

// A video call's card in the account view of a low window (the workstation's 1280 x 800 leaves the
// client some 450 pixels) and of a tall one: drawn whole in the room without scrolling, "挂断" with
// the card's padding below it and the card's edge drawn above the backdrop. In the low room the space
// above the card gives way before the video does; in the tall one the card keeps its design.
TEST(CallOverlayView, AVideoCallsCardIsWholeInALowRoomAndKeepsItsDesignInATallOne)
{
    CallsFixture f;
    RecordingHost host;
    RovoziAppView view(f.vm.get(), &host);
    view.resize(1113, 445);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    DirectCallSession ringing = Session(DirectCallPhase::OutgoingRinging);
    ringing.Media = DirectCallMediaKind::Video;
    ringing.IsOutgoing = true;
    f.Call(ringing);
    f.Deliver(SidecarEvent::Error{QString(Quelvan::Core::Models::SidecarErrorCode::CallNotice),
                                  QStringLiteral("没有可用的麦克风和扬声器：双方都听不到 · 没有可用的摄像头：对方看不到你")});
    auto *hangup = view.findChild<ContentButton *>(QStringLiteral("hangup"));
    ASSERT_NE(hangup, nullptr);
    QWidget *card = view.findChild<QWidget *>(QStringLiteral("callBody"))->parentWidget()->parentWidget();
    QWidget *video = view.findChild<QWidget *>(QStringLiteral("callVideo"));
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("callOverlayScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ViewHost::Shown(hangup) && card->width() == 520; }));
    const struct {
        int height;
        int top;   // the card's distance from the room's top
        int video; // the video's height
    } rooms[] = {{445, 12, 171}, {800, 80, 266}, {445, 12, 171}};
    for (const auto &room : rooms) {
        SCOPED_TRACE(room.height);
        view.resize(1113, room.height);
        // Laid out for the room: the card at its place, the video at its height.
        EXPECT_TRUE(waitUntil([&] { return card->y() == room.top && std::abs(video->height() - room.video) <= 2; }))
            << "card at " << card->y() << ", video " << video->height();
        drainUiLoop();
        const QRect inRoom(card->mapTo(scroll->viewport(), QPoint()), card->size());
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_LE(inRoom.bottom() + 12, scroll->viewport()->height()) << "the card ends at " << inRoom.bottom();
        const BelowHangUp drawn = drawnBelowHangUp(&view, hangup);
        EXPECT_GE(drawn.fill, 18) << "the card's padding drawn below 挂断";
        EXPECT_TRUE(drawn.edge) << "the card's lower edge over the backdrop";
    }
    Corvanti::Testing::saveShot(&view, QStringLiteral("call-video-low-window"));
}

TEST(ConversationListMenuView, FollowsTheRowPointerFocusAndMuteLabel)
{
    CallsFixture f;
    Quelvan::Core::Models::Conversation muted = Chat(QStringLiteral("aci-amy"), QStringLiteral("Amy"));
    muted.MutedUntilMs = f.clock.Now + 3'600'000;
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob")), muted});
    ViewHost host;
    auto *other = new QLineEdit(&host.window);
    other->setObjectName(QStringLiteral("elsewhere"));
    other->setGeometry(900, 650, 150, 30);
    QPointer<Overlays::ConversationListMenu> field;
    Overlays::ConversationListMenu *menu =
        Overlays::ConversationListMenu::Ensure(field, &host.window, *f.vm, host.zoom);
    EXPECT_EQ(Overlays::ConversationListMenu::Ensure(field, &host.window, *f.vm, host.zoom), menu) << "made once";
    EXPECT_FALSE(menu->isWindow()) << "an in-window child, not a popup";
    host.Show();
    // Bob's chat is open; a right click on any row opens that row's menu and leaves Bob's chat open.
    f.vm->setSelectedConversation(f.vm->Conversations().at(0).get());
    ASSERT_EQ(f.vm->SelectedConversationId(), std::optional<QString>(QStringLiteral("aci-bob")));

    QCursor::setPos(host.window.mapToGlobal(QPoint(100, 120)));
    f.vm->OpenConversationListMenu(f.vm->Conversations().at(0).get());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), QPoint(100, 120));
    auto *mute = menu->findChild<ContentButton *>(QStringLiteral("mute"));
    EXPECT_EQ(mute->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("静音通知"));
    // A second row: the menu opens again at the new pointer with that row's labels; the open chat stays.
    QCursor::setPos(host.window.mapToGlobal(QPoint(300, 200)));
    f.vm->OpenConversationListMenu(f.vm->Conversations().at(1).get());
    ASSERT_TRUE(waitUntil([&] { return menu->pos() == QPoint(300, 200); })) << menu->pos().x();
    EXPECT_EQ(f.vm->SelectedConversationId(), std::optional<QString>(QStringLiteral("aci-bob")));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(mute->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("取消静音"));
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("conversation-list-menu"));
    // The focus goes elsewhere: the flag clears and the menu goes.
    ASSERT_TRUE(waitUntil([&] { return menu->hasFocus(); }));
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsConversationListMenuOpen(); }));
    EXPECT_FALSE(menu->isVisible());
    // It opens again at once; a press elsewhere closes it too.
    f.vm->OpenConversationListMenu(f.vm->Conversations().at(0).get());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsConversationListMenuOpen(); }));
    // Its mute row runs the chat action on the row it opened for, not on the open chat.
    f.vm->OpenConversationListMenu(f.vm->Conversations().at(1).get());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    click(mute);
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("SetConversationMutedUntilAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")).value(0), QStringLiteral("aci-amy"));
    EXPECT_EQ(f.vm->SelectedConversationId(), std::optional<QString>(QStringLiteral("aci-bob")));
}
