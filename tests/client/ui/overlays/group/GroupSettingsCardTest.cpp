// The group settings card over the real view model on the fake facade: which member actions a
// selection enables, the admin-only switches, ending a group in two presses (and what disarms it),
// the failure prefixes of each action, the member action row that scrolls to every button, and the
// card inside the account view in both themes.

#include "client/ui/overlays/chatsettings/GroupSettingsOverlay.h"

#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "common/Errors.h"

#include "tests/client/ui/people/PeopleFixture.h"
#include "tests/client/ui/rendering/ControlShade.h"
#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace Quelvan::Testing {
namespace {

namespace O = Controls::Overlays;
namespace Waits = Corvanti::Testing;

// The first press on terminateGroup sets this status and only arms the action; the facade is not
// called until a second press.
const QString Confirm = QStringLiteral("再点一次「结束群组」以确认。此操作无法撤销，所有成员都将无法再发消息。");

// The nine member actions from the left, as the row shows them.
const QStringList ActionNames = {"messageMember",      "copyMemberNumber", "copyMemberUsername",
                                 "memberSafetyNumber", "removeMember",     "toggleMemberAdmin",
                                 "leaveGroup",         "terminateGroup",   "closeGroupSettings"};

// The card's layer alone in a window over the view model.
struct CardWindow {
    // Build receives zoom, so it is declared before window. Members are destroyed in reverse
    // order, and the widgets are gone before the metrics they were built with.
    Controls::Rendering::ZoomMetrics zoom;
    std::unique_ptr<QWidget> window{O::LayerPanel()};
    QWidget *layer = nullptr;

    // The view model is used by reference and must outlive this window. Showing the window and
    // draining the loop completes the first layout, so sizes and visibility can be read
    // afterwards.
    CardWindow(MainViewModel &vm, QSize size)
    {
        layer = O::GroupSettingsOverlay::Build(vm, zoom);
        O::OverlayShell::AddContent(window.get(), layer);
        window->resize(size);
        window->show();
        drainUiLoop();
    }
};

// The card over the fixture's view model, opened on group "g".
struct CardFixture : PeopleFixture {
    std::unique_ptr<CardWindow> shown;
    QWidget *layer = nullptr;

    explicit CardFixture(bool admin = true, QSize size = {900, 1400})
    {
        // The group is selected before the card is built, and the panel is opened once the card
        // exists to react to it.
        SelectGroup(TeamDetails(admin));
        shown = std::make_unique<CardWindow>(*vm, size);
        // Here layer is the whole window, while shown->layer is the card's own layer. Searches
        // therefore cover everything in the window, and windowHandle() is usable because this
        // widget is top-level.
        layer = shown->window.get();
        OpenPanel();
        Settle();
    }
    // The window is destroyed here, before the PeopleFixture base releases the view model that the
    // card was built over.
    ~CardFixture() { shown.reset(); }

    void Settle()
    {
        // Commands finish asynchronously, so the wait is for none to be running, and the loop is
        // then drained to let the widgets catch up. The result of the wait is not checked: a
        // command stuck for 30 seconds shows up in the assertions that follow.
        Waits::waitUntil([this] { return vm->RunningCommands() == 0; }, std::chrono::seconds(30));
        drainUiLoop();
    }
    O::ContentButton *Button(const QString &name) const
    {
        auto *b = layer->findChild<O::ContentButton *>(name);
        // A missing button is recorded with its name and returned as null, so callers test the
        // pointer before using it.
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
    void Click(const QString &name)
    {
        O::ContentButton *b = Button(name);
        // Qt ignores click() on a disabled button, so the check turns that silent case into a
        // failure. The ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(b && b->isEnabled()) << name.toStdString();
        b->click();
        Settle();
    }
    QStringList EnabledActions() const
    {
        QStringList out;
        // The result follows ActionNames, so expected lists must name the buttons in their order
        // from left to right.
        for (const QString &name : ActionNames)
            if (O::ContentButton *b = Button(name); b && b->isEnabled())
                out << name;
        return out;
    }
    // Picks the member row in the list, as a click does.
    void PickMember(int row)
    {
        auto *list = layer->findChild<QListView *>(QStringLiteral("groupMembers"));
        ASSERT_NE(list, nullptr);
        // The tests rely on the rows of the team: 0 is the user's own entry, 1 another
        // administrator and 2 an ordinary member.
        list->setCurrentIndex(list->model()->index(row, 0));
        drainUiLoop();
    }
    void TypeInto(const char *box, const QString &text)
    {
        auto *edit = layer->findChild<O::TextBox *>(QString::fromLatin1(box));
        ASSERT_NE(edit, nullptr) << box;
        edit->setText(text);
    }
    QString BoxText(const char *box) const
    {
        auto *edit = layer->findChild<O::TextBox *>(QString::fromLatin1(box));
        // The marker text keeps a missing box from being mistaken for an empty one.
        return edit ? edit->text() : QStringLiteral("no box");
    }
};

TEST(GroupSettingsCard, WithoutAMemberOnlyLeaveEndAndCloseAreEnabled)
{
    // These three come last in ActionNames, so they can be appended to the buttons that a selected
    // member adds.
    const QStringList always = {"leaveGroup", "terminateGroup", "closeGroupSettings"};
    struct Case {
        const char *what;
        bool admin;
        int pick; // -1: none
        QStringList enabled;
        QString toggleLabel;
    };
    // The toggle's label follows the selected member, not the user's own rights: row 1 is an
    // administrator and gives the removing label, row 2 the granting one. The user's own entry
    // also changes the label although the button stays disabled. The copy buttons are missing from
    // every case because no contact supplies a number or username yet.
    const Case cases[] = {
        {"admin, nobody selected", true, -1, always, QStringLiteral("设为管理员")},
        {"admin, own entry", true, 0, always, QStringLiteral("取消管理员")},
        {"admin, another member", true, 2,
         QStringList{"messageMember", "memberSafetyNumber", "removeMember", "toggleMemberAdmin"} + always,
         QStringLiteral("设为管理员")},
        {"admin, another admin", true, 1,
         QStringList{"messageMember", "memberSafetyNumber", "removeMember", "toggleMemberAdmin"} + always,
         QStringLiteral("取消管理员")},
        {"member, nobody selected", false, -1, {"leaveGroup", "closeGroupSettings"}, QStringLiteral("设为管理员")},
        {"member, another member",
         false,
         2,
         {"messageMember", "memberSafetyNumber", "leaveGroup", "closeGroupSettings"},
         QStringLiteral("设为管理员")},
    };
    for (const Case &c : cases) {
        // Each case gets its own card, so no selection or view model state carries over from the
        // one before.
        CardFixture f(c.admin);
        if (c.pick >= 0)
            f.PickMember(c.pick);
        EXPECT_EQ(f.EnabledActions(), c.enabled) << c.what;
        EXPECT_EQ(f.Button(QStringLiteral("toggleMemberAdmin"))->text(), c.toggleLabel) << c.what;
    }

    // A member with a known number and username in the contacts may have both copied.
    CardFixture f;
    // The service id matches the member in row 2. That match is how the member gets the number and
    // username that enable the copy buttons.
    f.client->AnswerValue(QStringLiteral("ListContactsAsync"),
                          QList<ContactInfo>{Contact(QStringLiteral("aci-bob"), QStringLiteral("Bob"),
                                                     QStringLiteral("+15550001"), QStringLiteral("bob.22"))});
    Waits::waitFor(f.vm->RefreshContactsAsync());
    f.PickMember(2);
    EXPECT_TRUE(f.Button(QStringLiteral("copyMemberNumber"))->isEnabled());
    EXPECT_TRUE(f.Button(QStringLiteral("copyMemberUsername"))->isEnabled());
    f.Click(QStringLiteral("copyMemberUsername"));
    // The username is stored as "bob.22" and copied with a leading "@". Comparing the whole list
    // also shows that one click copies once.
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("CopyTextToClipboard")),
              QStringList{QStringLiteral("CopyTextToClipboard(@bob.22)")});
}

TEST(GroupSettingsCard, TheLinkCopyAndTheChangeLogAuthorCopyOnlyWhatThereIs)
{
    CardFixture f;
    auto *author = f.layer->findChild<QWidget *>(QStringLiteral("changeLogUsername"));
    ASSERT_NE(author, nullptr);
    EXPECT_FALSE(author->isVisible());
    EXPECT_FALSE(f.Button(QStringLiteral("copyInviteLink"))->isEnabled()) << "no link yet";
    // Spaces alone do not count as a link, so the button stays disabled although the box is not
    // empty.
    f.TypeInto("groupInviteLink", QStringLiteral("   "));
    EXPECT_FALSE(f.Button(QStringLiteral("copyInviteLink"))->isEnabled()) << "a blank link";

    auto details = TeamDetails(true);
    details.InviteLinkUrl = QStringLiteral("https://rovozi.group/#CjQKIHd");
    details.RecentChanges = {Core::Models::GroupChangeLogEntry{4, QStringLiteral("@ann.11 加入了群组")}};
    f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), details);
    // The card still shows the details loaded in the constructor. Opening it again fetches the new
    // answer with the link and the change log.
    f.OpenPanel();
    f.Settle();
    EXPECT_TRUE(f.Button(QStringLiteral("copyInviteLink"))->isEnabled());
    ASSERT_TRUE(author->isVisible());
    // The author is looked up as a plain widget, which has no click(), so a real mouse press is
    // sent to the window at its position. Out of the whole entry, just the leading "@ann.11" is
    // copied.
    QTest::mouseClick(f.layer->windowHandle(), Qt::LeftButton, {}, author->mapTo(f.layer, QPoint(4, 4)));
    f.Settle();
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("CopyTextToClipboard")),
              QStringList{QStringLiteral("CopyTextToClipboard(@ann.11)")});
}

TEST(GroupSettingsCard, AContactPickedInTheAddListIsTheOneAdded)
{
    CardFixture f;
    f.client->AnswerValue(QStringLiteral("ListContactsAsync"),
                          QList<ContactInfo>{Contact(QStringLiteral("aci-dan"), QStringLiteral("Dan"))});
    Waits::waitFor(f.vm->RefreshContactsAsync());
    // The constructor opened the panel before Dan was a known contact, so it is opened again after
    // the refresh.
    f.OpenPanel();
    f.Settle();
    auto *list = f.layer->findChild<QListView *>(QStringLiteral("groupAddContacts"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->setCurrentIndex(list->model()->index(0, 0));
    drainUiLoop();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已选 Dan"));
    // Picking a contact writes the service id into the add box and clears the list's selection.
    // From then on the text box holds the choice, and the add button sends what is in it.
    EXPECT_EQ(f.BoxText("groupAddText"), QStringLiteral("aci-dan"));
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty()) << "the list is left without a selection";
    f.Click(QStringLiteral("addGroupMember"));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("AddGroupMembersAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("aci-dan")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已添加成员"));
}

TEST(GroupSettingsCard, TheAdminOnlySwitchesAreForAnAdministratorOnly)
{
    for (const bool admin : {true, false}) {
        CardFixture f(admin);
        for (const char *name : {"attributesAdminsOnly", "addMembersAdminsOnly"}) {
            auto *box = f.layer->findChild<QCheckBox *>(QString::fromLatin1(name));
            ASSERT_NE(box, nullptr) << name;
            EXPECT_EQ(box->isEnabled(), admin) << name << " admin " << admin;
        }
        // The two invite link switches are enabled for members as well as administrators, unlike
        // the two above.
        for (const char *name : {"inviteLinkEnabled", "inviteLinkRequireAdmin"})
            EXPECT_TRUE(f.layer->findChild<QCheckBox *>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    // An administrator's tick is the view model's and goes out with the save.
    CardFixture f(true);
    f.layer->findChild<QCheckBox *>(QStringLiteral("addMembersAdminsOnly"))->click();
    EXPECT_TRUE(f.vm->GroupSettingsAddMembersAdminsOnly());
    f.Click(QStringLiteral("saveGroupSettings"));
    // The arguments are the group, the attributes switch and the add-members switch. The first
    // switch was not touched and stays "false"; the ticked one arrives as "true".
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetGroupAccessAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("false"), QStringLiteral("true")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("群资料已更新"));
}

TEST(GroupSettingsCard, EndingNeedsTwoPressesAndClosingOrAnotherChatDisarms)
{
    CardFixture f;
    const auto pressEnd = [&] { f.Click(QStringLiteral("terminateGroup")); };
    struct Way {
        const char *what;
        std::function<void()> close;
    };
    // Four ways to leave an armed card. Each must close it and also forget the first press.
    const Way ways[] = {
        {"the close button", [&] { f.Click(QStringLiteral("closeGroupSettings")); }},
        {"the backdrop",
         [&] {
             // Eight pixels in from the bottom left corner lies outside the card, so the press
             // lands on the backdrop.
             QTest::mouseClick(f.layer->windowHandle(), Qt::LeftButton, {}, QPoint(8, f.layer->height() - 8));
             f.Settle();
         }},
        {"Escape", [&] { EXPECT_TRUE(f.vm->TryDismissRegisteredOverlay()); }},
        {"another chat",
         [&] {
             // The test comes back to group g, so the card could be opened for it again. Returning
             // must neither reopen the card nor keep it armed.
             f.Select(QStringLiteral("h"));
             f.Select(QStringLiteral("g"));
         }},
    };
    // Each round arms the card, leaves it, reopens it and presses once more. Had the arming
    // survived, that press would be the second one and would end the group, so the call count must
    // still be 0.
    for (const Way &way : ways) {
        pressEnd();
        EXPECT_EQ(f.vm->StatusText(), Confirm) << way.what;
        way.close();
        EXPECT_FALSE(f.vm->IsGroupSettingsOpen()) << way.what;
        f.OpenPanel();
        f.Settle();
        // The status is cleared so that the confirmation text from the first press cannot satisfy
        // the next check.
        f.vm->setStatusText(QString());
        pressEnd();
        EXPECT_EQ(f.vm->StatusText(), Confirm) << way.what << ": the press after reopening only armed";
        EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), 0) << way.what;
        // The last press armed the card again. Closing it here makes the next round start
        // disarmed.
        f.Click(QStringLiteral("closeGroupSettings"));
        f.OpenPanel();
        f.Settle();
    }

    auto ended = TeamDetails(true);
    ended.IsTerminated = true;
    // The new answer is for details fetched from now on. The open card still holds the old ones,
    // so its notice is hidden until the group has really been ended.
    f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), ended);
    auto *notice = f.layer->findChild<QWidget *>(QStringLiteral("groupEndedNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // The first press arms and the count stays at 0; the second makes the call for "g".
    pressEnd();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), 0);
    pressEnd();
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("TerminateGroupAsync")), QStringList{QStringLiteral("g")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("群组已结束"));
    EXPECT_TRUE(notice->isVisible()) << f.vm->GroupSettingsTerminated() << f.vm->IsGroupSettingsOpen()
                                     << f.vm->StatusText().toStdString();
    // Once the group has ended, the button is disabled and cannot be armed again.
    EXPECT_FALSE(f.Button(QStringLiteral("terminateGroup"))->isEnabled());
}

TEST(GroupSettingsCard, EachFailureNamesItsActionAndKeepsTheCardAsTyped)
{
    struct Case {
        const char *button;
        const char *call;
        QString prefix;
        // By default no member is picked and one press is enough; the table overrides this for
        // member actions and for ending the group.
        int pick = -1;
        int presses = 1;
    };
    // Removing a member and leaving the group go through the same facade call, so the prefix is
    // what tells the two apart. Ending the group needs two presses, and as the first one only
    // arms, the call count is 1 there too.
    const Case cases[] = {
        {"saveGroupSettings", "UpdateGroupTitleAsync", QStringLiteral("无法更新群资料：")},
        {"saveInviteLink", "SetGroupInviteLinkAsync", QStringLiteral("无法更新群链接：")},
        {"resetInviteLink", "ResetGroupInviteLinkAsync", QStringLiteral("无法重置群链接：")},
        {"saveMemberLabel", "SetGroupMemberLabelAsync", QStringLiteral("无法保存成员标签：")},
        {"addGroupMember", "AddGroupMembersAsync", QStringLiteral("无法添加成员：")},
        {"removeMember", "RemoveGroupMemberAsync", QStringLiteral("无法移除成员："), 2},
        {"toggleMemberAdmin", "SetGroupMemberAdminAsync", QStringLiteral("无法更改管理员："), 2},
        {"leaveGroup", "RemoveGroupMemberAsync", QStringLiteral("无法退出群组：")},
        {"terminateGroup", "TerminateGroupAsync", QStringLiteral("无法结束群组："), -1, 2},
    };
    for (const Case &c : cases) {
        CardFixture f;
        if (c.pick >= 0)
            f.PickMember(c.pick);
        // The title is typed in every case, not just for saving, so each failure can be checked
        // for leaving the user's input alone. The text in the add box gives addGroupMember
        // something to send.
        f.TypeInto("groupTitle", QStringLiteral("Typed name"));
        f.TypeInto("groupAddText", QStringLiteral("aci-dan"));
        // The failure is set after the card has loaded, so opening succeeds and the tested action
        // is the one that fails.
        f.client->Fail(QString::fromLatin1(c.call), Corvanti::InvalidOperationException(QStringLiteral("服务器拒绝")));
        for (int i = 0; i < c.presses; ++i)
            f.Click(QString::fromLatin1(c.button));
        EXPECT_EQ(f.client->CallCount(QString::fromLatin1(c.call)), 1) << c.button;
        // The status joins the action's prefix and the facade's message, for example
        // "无法移除成员：服务器拒绝".
        EXPECT_EQ(f.vm->StatusText(), c.prefix + QStringLiteral("服务器拒绝"))
            << c.button << ": " << f.vm->StatusText().toStdString();
        EXPECT_TRUE(f.vm->IsGroupSettingsOpen()) << c.button;
        EXPECT_TRUE(f.shown->layer->isVisible()) << c.button;
        EXPECT_EQ(f.BoxText("groupTitle"), QStringLiteral("Typed name")) << c.button;
    }

    // A failed first load leaves the card shut.
    PeopleFixture f;
    // The plain fixture is used because CardFixture opens the panel in its constructor, before a
    // failure could be set up.
    f.SelectGroup(TeamDetails(true));
    CardWindow shut(*f.vm, {900, 1400});
    f.client->Fail(QStringLiteral("GetGroupDetailsAsync"), Corvanti::InvalidOperationException(QStringLiteral("断开")));
    Waits::waitFor(f.vm->OpenGroupSettingsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法打开群设置：断开"));
    EXPECT_FALSE(shut.layer->isVisible());
}

TEST(GroupSettingsCard, TheMemberActionRowScrollsSoEveryButtonIsReachable)
{
    // A window shorter than the card, as on a laptop; unscaled and zoomed.
    CardFixture f(true, {900, 640});
    for (const int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        // The zoom changes on a card that is already built, so its buttons have to be resized in
        // place.
        f.shown->zoom.SetZoomPercent(percent);
        // The round at 100 percent ends by closing the card, so the next one has to open it again.
        if (!f.vm->IsGroupSettingsOpen())
            f.OpenPanel();
        f.PickMember(2);
        drainUiLoop();
        const float scale = percent / 100.0f;
        // Unscaled widths in the order of ActionNames. They add up to 752, and eight gaps of 8
        // bring the row to 816. At 150 percent, a 72 wide button becomes 108, a gap 12, the height
        // 48 and the row 1224.
        const int widths[] = {72, 88, 96, 72, 72, 104, 88, 88, 72};
        int right = -1;
        for (int i = 0; i < ActionNames.size(); ++i) {
            O::ContentButton *b = f.Button(ActionNames[i]);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->width(), int(widths[i] * scale)) << ActionNames[i].toStdString();
            EXPECT_EQ(b->height(), int(32 * scale)) << ActionNames[i].toStdString();
            // Each button must begin one gap after the previous one ends. At 100 percent the first
            // covers 0 to 72 and the second starts at 80. A right edge of -1 marks the first
            // button, which has no neighbour.
            if (right >= 0)
                EXPECT_EQ(b->x(), right + int(8 * scale)) << ActionNames[i].toStdString() << ": in one line, in order";
            else
                EXPECT_EQ(b->x(), 0);
            EXPECT_EQ(b->y(), f.Button(ActionNames[0])->y());
            right = b->x() + b->width();
        }
        EXPECT_EQ(right, int(816 * scale));

        auto *strip = f.layer->findChild<QScrollArea *>(QStringLiteral("memberActionRow"));
        auto *fields = f.layer->findChild<QScrollArea *>(QStringLiteral("groupSettingsScroll"));
        ASSERT_TRUE(strip && fields);
        // The row is wider than the space for it at both zoom levels, so without scrolling the
        // last buttons would be out of reach.
        EXPECT_LT(strip->viewport()->width(), right);
        EXPECT_GE(strip->viewport()->height(), f.Button(ActionNames[0])->height()) << "the row is not cut";
        EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
        EXPECT_GT(fields->verticalScrollBar()->maximum(), 0) << "the card is taller than the window";

        // The user pages down the card and then along the row with the bars, as a click on each
        // bar's far end does, until the last button is wholly shown; a real click on it then lands.
        O::ContentButton *close = f.Button(QStringLiteral("closeGroupSettings"));
        const auto pageUntilShown = [&](QScrollBar *bar, QWidget *target) {
            // An ASSERT inside the lambda returns from the lambda alone, so the test checks again
            // after both calls that the button is fully shown.
            ASSERT_TRUE(bar->isVisible()) << "a bar the user can reach";
            const QPoint farEnd = bar->orientation() == Qt::Horizontal ? QPoint(bar->width() - 2, bar->height() / 2)
                                                                       : QPoint(bar->width() / 2, bar->height() - 2);
            // visibleRegion() leaves out what parent widgets clip, so it equals the full rectangle
            // only when the whole target is in view. The limit of 40 clicks ends the loop if that
            // never happens.
            for (int i = 0; i < 40 && target->visibleRegion().boundingRect() != target->rect(); ++i) {
                QTest::mouseClick(f.layer->windowHandle(), Qt::LeftButton, {}, bar->mapTo(f.layer, farEnd));
                drainUiLoop();
            }
        };
        // The card is scrolled down first, because the row's own bar has to be inside the window
        // before it can be clicked.
        pageUntilShown(fields->verticalScrollBar(), strip);
        pageUntilShown(strip->horizontalScrollBar(), close);
        ASSERT_EQ(close->visibleRegion().boundingRect(), close->rect());
        const QRect inWindow(close->mapTo(f.layer, QPoint(0, 0)), close->size());
        EXPECT_TRUE(f.layer->rect().contains(inWindow));
        // A mouse press at the button's place in the window, unlike click(), also shows that
        // nothing lies over the button.
        QTest::mouseClick(f.layer->windowHandle(), Qt::LeftButton, {}, inWindow.center());
        EXPECT_TRUE(Waits::waitUntil([&] { return !f.vm->IsGroupSettingsOpen(); }, std::chrono::seconds(30)));
    }
}

TEST(GroupSettingsLook, TheCardInTheAccountViewInBothThemes)
{
    PeopleFixture f;
    // The host and the fixture are declared before the view that uses them, so they are destroyed
    // after it.
    RecordingHost host;
    auto details = TeamDetails(true);
    details.InviteLinkEnabled = true;
    details.InviteLinkUrl = QStringLiteral("https://rovozi.group/#CjQKIHd");
    details.RecentChanges = {Core::Models::GroupChangeLogEntry{7, QStringLiteral("@ann.11 更改了群名")},
                             Core::Models::GroupChangeLogEntry{8, QStringLiteral("你设置了描述")}};
    f.client->AnswerValue(QStringLiteral("ListContactsAsync"),
                          QList<ContactInfo>{Contact(QStringLiteral("aci-dan"), QStringLiteral("Dan"))});
    // The contacts are loaded before the panel is opened, so the add list has a row whose colours
    // can be checked.
    Waits::waitFor(f.vm->RefreshContactsAsync());
    f.SelectGroup(details);
    Controls::RovoziAppView view(f.vm.get(), &host);
    // Tall enough for the whole card.
    view.resize(1000, 1460);
    view.show();
    drainUiLoop();
    f.OpenPanel();
    auto *members = view.findChild<QListView *>(QStringLiteral("groupMembers"));
    ASSERT_NE(members, nullptr);
    // Selecting row 2 puts a selected member and its enabled actions in the screenshots.
    members->setCurrentIndex(members->model()->index(2, 0));
    for (const bool dark : {false, true}) {
        f.vm->setIsDarkTheme(dark);
        drainUiLoop();
        for (const QString &text : {QStringLiteral("群组"), QStringLiteral("群名"), QStringLiteral("操作记录"),
                                    QStringLiteral("@ann.11"), QStringLiteral("成员"), QStringLiteral("从通讯录添加"),
                                    QStringLiteral("保存资料"), QStringLiteral("发消息")})
            EXPECT_TRUE(shownWith(&view, text)) << text.toStdString() << ": " << shownTexts(&view).toStdString();
        EXPECT_EQ(members->model()->rowCount(), 4);
        // The card is light in either theme: its rows keep the light palette's name and selection.
        const O::ContactPickListItem light(nullptr, nullptr, O::ContactPickListItem::Palette::Light);
        for (const char *name : {"groupMembers", "groupAddContacts"}) {
            auto *list = view.findChild<QListView *>(QString::fromLatin1(name));
            // The cast gives null when the list is missing or has another kind of delegate. Both
            // cases stop the test here, before the colours are read.
            auto *rows = list ? qobject_cast<O::ContactPickListItem *>(list->itemDelegate()) : nullptr;
            ASSERT_NE(rows, nullptr) << name;
            EXPECT_EQ(rows->NameColour(), light.NameColour()) << name << " dark " << dark;
            EXPECT_EQ(rows->SelectedColour(), light.SelectedColour()) << name << " dark " << dark;
        }
        // So are its unchecked boxes and the members' scroll bar.
        int unchecked = 0;
        // Checked and hidden boxes are skipped. The count makes sure at least one box was
        // measured, as the loop would otherwise pass without testing anything.
        for (QCheckBox *box : view.findChildren<QCheckBox *>())
            if (box->isVisible() && !box->isChecked()) {
                ++unchecked;
                // The grey value must reach 180 in both passes, so a box that turned dark along
                // with the rest of the view fails.
                EXPECT_GE(IndicatorGrey(box), 180) << box->text().toStdString() << " dark " << dark;
            }
        EXPECT_GT(unchecked, 0);
        // The bar has to be on screen for its grey to mean anything, so a member list too short to
        // scroll stops the test.
        ASSERT_TRUE(members->verticalScrollBar()->isVisible());
        EXPECT_GE(BarGrey(members->verticalScrollBar()), 180) << dark;
        // The event loop runs for another 50 ms so that pending repaints are done before the
        // picture is taken.
        QTest::qWait(50);
        Corvanti::Testing::saveShot(&view, dark ? QStringLiteral("group-settings-dark")
                                                : QStringLiteral("group-settings-light"));
    }
    // The loop ends in the dark theme, so the light one is put back before the view is destroyed.
    f.vm->setIsDarkTheme(false);
}

} // namespace
} // namespace Quelvan::Testing
