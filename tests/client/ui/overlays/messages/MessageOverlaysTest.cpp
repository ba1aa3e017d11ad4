// The overlays of one message over the real session view model on the fake facade, in a shown
// desktop view: the menu's rows for each kind of message and its fixed place, the details card's
// lines, and the forward picker's filter, its rows and how a chat is chosen (a click or Enter,
// never a move through the list).

#include "tests/client/ui/messageactions/MessageActionsFixture.h"
#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/menus/MessageOverlays.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include "tests/support/Screenshots.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::ForwardPickListItem;
using Controls::Overlays::ForwardTargetList;

// The desktop view over the fixture's view model, shown with the chat "A" open.
struct ShownView {
    // Declared before the view, which keeps a pointer to it, so the host is destroyed after the
    // view.
    RecordingHost host;
    std::unique_ptr<RovoziAppView> view;
    explicit ShownView(ActionsFixture &f)
    {
        f.vm->setIsRegistered(true);
        view = std::make_unique<RovoziAppView>(f.vm.get(), &host);
        view->resize(1100, 720);
        // The view has to be really shown: in a hidden window isVisible() is false for all
        // children, and clickAt needs the native window handle.
        view->show();
        settle(f);
    }
    ~ShownView()
    {
        if (view)
            view->DisposeView();
    }
    // Runs the work posted by the view model and then the UI events, three times over, because
    // either can queue more of the other. Call it after a change or a click and before looking at
    // widgets.
    void settle(ActionsFixture &f)
    {
        for (int i = 0; i < 3; ++i) {
            f.RunPosts();
            drainUiLoop();
        }
    }
    // Finds a widget by object name, or gives null; callers that need a special type cast the
    // result themselves.
    QWidget *child(const QString &name) const { return view->findChild<QWidget *>(name); }
    // The labels of the menu's shown rows, top to bottom.
    QStringList menuRows() const
    {
        // The card holds the rows for all kinds of message and hides those that do not apply, so
        // only visible buttons count. findChildren follows the object tree rather than the screen,
        // hence the sort by height. The comparison finds rows by name again, so names must be
        // unique within the card.
        QStringList out;
        QWidget *card = child(QStringLiteral("messageMenuCard"));
        for (auto *row : card->findChildren<QAbstractButton *>())
            if (row->isVisible())
                out << row->objectName();
        std::sort(out.begin(), out.end(), [&](const QString &a, const QString &b) {
            return card->findChild<QWidget *>(a)->mapTo(card, QPoint()).y() <
                   card->findChild<QWidget *>(b)->mapTo(card, QPoint()).y();
        });
        return out;
    }
    void clickAt(QWidget *widget, QPoint at = {})
    {
        // A null point, which is also (0, 0), means the centre of the widget; QPoint(2, 2) is
        // taken as it stands, from the widget's own top left corner.
        const QPoint local = at.isNull() ? widget->rect().center() : at;
        // The press goes to the window and not to the widget, so Qt picks the receiver by position
        // as for a real mouse. A widget lying on top would get it instead.
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, widget->mapTo(view.get(), local));
    }
};

// Takes the message by value and returns the changed copy, so a message built by the caller stays
// as it was. ViewOnce works the same way.
ChatMessage Deleted(ChatMessage m)
{
    m.IsDeleted = true;
    return m;
}
ChatMessage ViewOnce(ChatMessage m)
{
    m.IsViewOnce = true;
    return m;
}

// ---- The menu -----------------------------------------------------------------------------------

TEST(MessageMenuView, RowsFollowTheMessageAndTheCardKeepsItsPlace)
{
    ActionsFixture f;
    ShownView v(f);
    const QString picture = f.dir.filePath(QStringLiteral("p.png"));
    // A real image has to be on disk, since the expected rows of the picture case include those
    // for an existing file.
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    const QString file = f.File(QStringLiteral("doc.pdf"));
    // The row is made by a function so that a message enters the chat only when its case has its
    // turn, not when the table is built.
    struct Case {
        const char *name;
        std::function<RowPtr()> make;
        QStringList rows;
    };
    // The labels double as the rows' object names. The lists are split at spaces, so a label with
    // a space in it could not be written this way.
    const QString all = QStringLiteral("回复 转发 复制 编辑 详情 删除");
    // A file's name is its clipboard text; a file gone from disk leaves nothing to forward or save.
    const QList<Case> table = {
        {"own text", [&] { return f.AddText(QStringLiteral("t"), true, TimelineNow - 9000, QStringLiteral("own")); },
         all.split(u' ')},
        // The history hides a deleted message; a row it still held when the deletion came is one.
        {"deleted",
         [&] {
             return std::make_shared<MessageItemViewModel>(
                 Deleted(Msg(QStringLiteral("d"), QStringLiteral("A"), true, TimelineNow - 8000)),
                 QStringLiteral("aci-self"));
         },
         {QStringLiteral("详情")}},
        {"own view-once",
         [&] { return f.Add(ViewOnce(Msg(QStringLiteral("vo"), QStringLiteral("A"), true, TimelineNow - 7000))); },
         {QStringLiteral("详情"), QStringLiteral("删除")}},
        {"incoming view-once",
         [&] { return f.Add(ViewOnce(Msg(QStringLiteral("vi"), QStringLiteral("A"), false, TimelineNow - 6000))); },
         {QStringLiteral("详情")}},
        {"file on disk",
         [&] {
             return f.AddFile(QStringLiteral("f"), file, QStringLiteral("doc.pdf"), QStringLiteral("application/pdf"),
                              TimelineNow - 5000);
         },
         QStringLiteral("回复 转发 复制 另存为 在文件夹中显示 编辑 详情 删除").split(u' ')},
        {"picture on disk",
         [&] {
             // A picture gets one row more than another file, "复制图片" straight after "复制", which
             // makes nine rows.
             return f.AddFile(QStringLiteral("p"), picture, QStringLiteral("p.png"), QStringLiteral("image/png"),
                              TimelineNow - 4000);
         },
         QStringLiteral("回复 转发 复制 复制图片 另存为 在文件夹中显示 编辑 详情 删除").split(u' ')},
        {"file gone from disk",
         [&] {
             // Nothing creates this path. Against the file on disk the row for forwarding and the
             // two for saving and showing are missing, while copying stays.
             return f.AddFile(QStringLiteral("g"), f.dir.filePath(QStringLiteral("gone.pdf")),
                              QStringLiteral("gone.pdf"), QStringLiteral("application/pdf"), TimelineNow - 3000);
         },
         QStringLiteral("回复 复制 编辑 详情 删除").split(u' ')},
    };
    // Looked up once and used for all cases: the overlay stays the same widget and only its rows
    // are shown or hidden.
    QWidget *layer = v.child(QStringLiteral("MessageContextMenuOverlay"));
    QWidget *card = v.child(QStringLiteral("messageMenuCard"));
    QWidget *save = v.child(QStringLiteral("MessageMenuCanSave"));
    QWidget *showInFolder = v.child(QStringLiteral("MessageMenuCanShowInFolder"));
    ASSERT_TRUE(layer && card && save && showInFolder);
    EXPECT_FALSE(layer->isVisible());
    for (const auto &c : table) {
        const RowPtr row = c.make();
        ASSERT_TRUE(row) << c.name;
        f.vm->OpenMessageContextMenu(row);
        v.settle(f);
        ASSERT_TRUE(layer->isVisible()) << c.name;
        EXPECT_EQ(v.menuRows(), c.rows) << c.name << ": " << v.menuRows().join(u' ').toStdString();
        // Show in folder stands exactly where save does.
        EXPECT_EQ(showInFolder->isVisible(), save->isVisible()) << c.name;
        // The card stands at top 48 and right 24 of the message area and shrinks to its rows.
        const QRect at(card->mapTo(layer, QPoint()), card->size());
        EXPECT_EQ(at.top(), 48) << c.name;
        // QRect::right() is left + width - 1, hence the extra 1. With a layer 1000 wide the card
        // starts at 776, right() gives 975, and 1000 - 975 - 1 is 24.
        EXPECT_EQ(layer->width() - at.right() - 1, 24) << c.name;
        EXPECT_EQ(card->width(), 200) << c.name;
        // 32 for each row and 8 for the padding together: six rows make 200, the single row of a
        // deleted message makes 40.
        EXPECT_EQ(card->height(), c.rows.size() * 32 + 8) << c.name;
        f.vm->CloseMessageContextMenu();
        v.settle(f);
    }
}

TEST(MessageMenuView, APressOutsideClosesTheCardsPaddingDoesNothingAndARowActsOnce)
{
    ActionsFixture f;
    ShownView v(f);
    const RowPtr row = f.AddText(QStringLiteral("m"), true, TimelineNow - 5000, QStringLiteral("copy me"));
    QWidget *layer = v.child(QStringLiteral("MessageContextMenuOverlay"));
    QWidget *card = v.child(QStringLiteral("messageMenuCard"));

    // Opened again for another message, the menu follows it.
    const RowPtr other = f.Add(ViewOnce(Msg(QStringLiteral("vo"), QStringLiteral("A"), false, TimelineNow - 4000)));
    f.vm->OpenMessageContextMenu(row);
    v.settle(f);
    // The six rows of an own text become one below without closing the menu in between, so rows
    // left over from the first message would be noticed.
    EXPECT_EQ(v.menuRows().size(), 6);
    f.vm->OpenMessageContextMenu(other);
    v.settle(f);
    EXPECT_EQ(v.menuRows(), QStringList{QStringLiteral("详情")});

    f.vm->OpenMessageContextMenu(row);
    v.settle(f);
    v.clickAt(card, QPoint(2, 2)); // inside its padding
    v.settle(f);
    EXPECT_TRUE(f.vm->IsMessageContextMenuOpen());
    // Near the bottom left corner, far from the card, which stands at the right and with six rows
    // ends at 48 + 200 = 248 from the top.
    v.clickAt(layer, QPoint(20, layer->height() - 20));
    v.settle(f);
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_FALSE(layer->isVisible());
    // Closing also lets go of the message, so no later action can fall on it.
    EXPECT_EQ(f.vm->ContextMenuMessage(), nullptr);

    // "详情" closes the menu and opens the details card.
    f.vm->OpenMessageContextMenu(row);
    v.settle(f);
    v.clickAt(v.child(QStringLiteral("详情")));
    v.settle(f);
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_TRUE(f.vm->IsMessageDetailsOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("消息详情"));
    EXPECT_TRUE(v.child(QStringLiteral("MessageDetailsOverlay"))->isVisible());
    v.clickAt(v.child(QStringLiteral("messageDetailsClose")));
    v.settle(f);
    EXPECT_FALSE(f.vm->IsMessageDetailsOpen());

    // "编辑" puts the text into the composer.
    f.vm->OpenMessageContextMenu(row);
    v.settle(f);
    v.clickAt(v.child(QStringLiteral("编辑")));
    v.settle(f);
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("copy me"));
}

// ---- The details card ---------------------------------------------------------------------------

TEST(MessageDetailsView, TheLinesOfEachKindOfMessage)
{
    ActionsFixture f;
    ShownView v(f);
    // The expected times show that TimelineNow reads as 10:00:00, so 60 seconds earlier is
    // 09:59:00.
    auto delivered = Msg(QStringLiteral("out"), QStringLiteral("A"), true, TimelineNow - 60'000);
    delivered.Status = MessageStatus::Delivered;
    auto incoming = Msg(QStringLiteral("in"), QStringLiteral("A"), false, TimelineNow - 50'000);
    // One second after sending: sent at 09:59:10 and received at 09:59:11, so a card that showed
    // the sending time in the received line would fail.
    incoming.ReceivedAtMs = TimelineNow - 49'000;
    // A time of 0 means that none is known and has to give a dash, not a date in 1970.
    auto untimed = Msg(QStringLiteral("nt"), QStringLiteral("A"), true, 0);
    untimed.Status = MessageStatus::Delivered;
    auto gone = Deleted(Msg(QStringLiteral("del"), QStringLiteral("A"), true, TimelineNow - 40'000));
    // Marked as delivered too, so the case shows that deletion wins over the delivery state in the
    // status line.
    gone.Status = MessageStatus::Delivered;
    // The entries of "has" must equal a whole line of the card, whereas those of "hasNot" may not
    // occur anywhere in its text. That is why "收到" with its two spaces is enough to rule out the
    // received line.
    struct Case {
        ChatMessage message;
        QStringList has;
        QStringList hasNot;
    };
    const QList<Case> table = {
        {gone, {QStringLiteral("状态  已删除")}, {QStringLiteral("已送达")}},
        {delivered,
         {QStringLiteral("状态  已送达"), QStringLiteral("发送  2024年1月7日 09:59:00")},
         {QStringLiteral("收到  ")}},
        {incoming, {QStringLiteral("状态  已接收"), QStringLiteral("收到  2024年1月7日 09:59:11")}, {}},
        {untimed, {QStringLiteral("发送  —")}, {}},
    };
    auto *text = qobject_cast<QLabel *>(v.child(QStringLiteral("messageDetailsText")));
    QWidget *username = v.child(QStringLiteral("messageDetailsUsername"));
    ASSERT_TRUE(text && username);
    for (const auto &c : table) {
        // A deleted message is not shown; its row is made as the history held it before.
        const RowPtr row = c.message.IsDeleted
                               ? std::make_shared<MessageItemViewModel>(c.message, QStringLiteral("aci-self"))
                               : f.Add(c.message);
        ASSERT_TRUE(row) << c.message.Id.toStdString();
        f.vm->OpenMessageContextMenu(row);
        v.settle(f);
        // The card is reached through the menu's own row, so this also covers the way from the
        // menu to the details for each message.
        v.clickAt(v.child(QStringLiteral("详情")));
        v.settle(f);
        ASSERT_TRUE(text->isVisible()) << c.message.Id.toStdString();
        const QStringList lines = text->text().split(u'\n');
        for (const auto &line : c.has)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in " << text->text().toStdString();
        for (const auto &part : c.hasNot)
            EXPECT_FALSE(text->text().contains(part)) << part.toStdString() << " in " << text->text().toStdString();
        // An own message has no sender line.
        if (c.message.IsOutgoing)
            EXPECT_FALSE(username->isVisible());
        f.vm->CloseMessageDetails();
        v.settle(f);
        EXPECT_FALSE(text->isVisible());
    }
}

// The menu and the details card as a user sees them, in both themes.
TEST(MessageOverlaysLook, TheMenuAndTheDetailsCardInBothThemes)
{
    // Made before the fixture, so that what is logged while the view is built counts in the check
    // at the end.
    LogLines log;
    ActionsFixture f;
    ShownView v(f);
    auto incoming = Msg(QStringLiteral("in"), QStringLiteral("A"), false, TimelineNow - 50'000,
                        QStringLiteral("下午三点在老地方见"));
    incoming.ReceivedAtMs = TimelineNow - 49'000;
    // Without an edit time the details card would have no "编辑" line to look for further down.
    incoming.EditedAtMs = TimelineNow - 20'000;
    const ChatMessage answer =
        Msg(QStringLiteral("own"), QStringLiteral("A"), true, TimelineNow - 10'000, QStringLiteral("好的，不见不散"));
    // A switch of theme loads the chat's page again.
    f.client->AnswerValue(QStringLiteral("GetMessagesAsync"), QList<ChatMessage>{incoming, answer});
    f.Add(incoming);
    f.Add(answer);
    for (const bool dark : {false, true}) {
        f.vm->setIsDarkTheme(dark);
        v.settle(f);
        // Fetched anew in each pass: the theme switch reloads the page, and a row kept from before
        // need not be the one now in the history.
        const RowPtr row = f.Shown(incoming.Id);
        const RowPtr own = f.Shown(answer.Id);
        ASSERT_TRUE(row && own) << dark;
        EXPECT_TRUE(shownWith(v.view.get(), QStringLiteral("不见不散"))) << dark;
        f.vm->OpenMessageContextMenu(own);
        v.settle(f);
        // Lets real time pass for anything that runs on timers before the picture is taken;
        // settling again handles what that has posted.
        QTest::qWait(300);
        v.settle(f);
        EXPECT_TRUE(shownWith(v.view.get(), QStringLiteral("在文件夹中显示")) == nullptr);
        // A row's label draws in the theme's text colour (it stands inside a button).
        auto *label = v.child(QStringLiteral("回复"))->findChild<QLabel *>(QStringLiteral("label"));
        ASSERT_TRUE(label);
        // Asks for the role the label really draws with, since a label inside a button need not
        // use the default text role.
        EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(f.vm->ThemeText())) << dark;
        Corvanti::Testing::saveShot(v.view.get(),
                                    dark ? QStringLiteral("message-menu-dark") : QStringLiteral("message-menu-light"));
        f.vm->CloseMessageContextMenu();
        f.vm->ShowMessageDetails(row);
        v.settle(f);
        QTest::qWait(300);
        v.settle(f);
        // The two spaces belong to the label of a details line, which keeps it apart from the menu
        // row "编辑".
        EXPECT_TRUE(shownWith(v.view.get(), QStringLiteral("编辑  ")));
        Corvanti::Testing::saveShot(v.view.get(), dark ? QStringLiteral("message-details-dark")
                                                       : QStringLiteral("message-details-light"));
        f.vm->CloseMessageDetails();
    }
    // The last pass ends dark. Switching back comes before the log check, so the log covers this
    // change too.
    f.vm->setIsDarkTheme(false);
    v.settle(f);
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

// ---- The forward picker -------------------------------------------------------------------------

struct PickerFixture {
    // The view is built on this fixture and declared after it, so it is taken down first.
    ActionsFixture f;
    std::unique_ptr<ShownView> v;
    PickerFixture()
    {
        // The chats are chosen to collide: "Wong" has a username starting with "ali", and the
        // group has "ali" as its whole title. A filter that ignored the at sign would find both.
        Conversation alice = ChatOf(QStringLiteral("al"));
        alice.Title = QStringLiteral("Wong");
        alice.Username = QStringLiteral("alice.01");
        Conversation group = ChatOf(QStringLiteral("g"), 0, true);
        group.Title = QStringLiteral("ali");
        group.ServiceId.reset();
        Conversation bea = ChatOf(QStringLiteral("B"));
        bea.Title = QStringLiteral("Bea");
        f.LoadChats({ChatOf(QStringLiteral("A")), alice, group, bea});
        f.Select(QStringLiteral("A"));
        // Built last, so that the view starts with the chats loaded and "A" already open.
        v = std::make_unique<ShownView>(f);
    }
    ForwardTargetList *list() const
    {
        return v->view->findChild<ForwardTargetList *>(QStringLiteral("ForwardTargetList"));
    }
    // Titles in the order of the list's current rows; read it again after a filter change has
    // settled.
    QStringList shownTitles() const
    {
        QStringList out;
        for (auto *row : list()->Rows())
            out << row->DataContext()->Title();
        return out;
    }
    // Goes the user's way: selection mode, a mark on each message, then the forward command, which
    // opens the picker. Marks are toggled by id, so a message given twice, or still marked from
    // before, would drop out of the selection.
    void open(QList<RowPtr> rows)
    {
        f.vm->EnterMessageSelection();
        for (const auto &r : rows)
            f.vm->ToggleMessageSelected(r->Id());
        Corvanti::Testing::waitFor(f.vm->ForwardSelectionAsync());
        v->settle(f);
    }
    // Counts since the fixture was made, so a test compares it with the total of all its sends.
    int sends() const { return f.client->CallCount(QStringLiteral("SendTextMessageAsync")); }
};

TEST(ForwardPickerView, TheFilterFindsTheChatByItsUsernameButNotAGroupOfThatTitle)
{
    PickerFixture p;
    p.open({p.f.AddText(QStringLiteral("m"), true, TimelineNow - 1000, QStringLiteral("fwd"))});
    ASSERT_TRUE(p.v->child(QStringLiteral("ForwardPickerOverlay"))->isVisible());
    // All four chats are offered, the open one included.
    EXPECT_EQ(p.shownTitles().size(), 4);
    auto *box = qobject_cast<QLineEdit *>(p.v->child(QStringLiteral("ForwardFilterBox")));
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("@ali"));
    p.v->settle(p.f);
    EXPECT_EQ(p.f.vm->ForwardFilter(), QStringLiteral("@ali"));
    // "@ali" looks at usernames only: it fits "alice.01", while the group titled "ali" has to stay
    // out.
    EXPECT_EQ(p.shownTitles(), QStringList{QStringLiteral("Wong")});
    // Its username line is shown in place of the preview.
    auto *row = p.list()->Rows().value(0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->findChild<QWidget *>(QStringLiteral("forwardRowUsername"))->isVisible());
    EXPECT_FALSE(row->findChild<QWidget *>(QStringLiteral("forwardRowPreview"))->isVisible());
    // Spaces around and another case still find it; the group's title without the at sign does too.
    box->setText(QStringLiteral("  WON "));
    p.v->settle(p.f);
    EXPECT_EQ(p.shownTitles(), QStringList{QStringLiteral("Wong")});
    box->setText(QStringLiteral("ali"));
    p.v->settle(p.f);
    // Only asks that the group is there, since "Wong" may be listed too through its username.
    EXPECT_TRUE(p.shownTitles().contains(QStringLiteral("ali")));
    EXPECT_EQ(p.sends(), 0);

    // A click on the blue username line copies it and forwards nothing.
    box->setText(QStringLiteral("@ali"));
    p.v->settle(p.f);
    // The filter has changed twice since the row was last fetched, so the old pointer may belong
    // to a row that is gone.
    row = p.list()->Rows().value(0);
    // The line lies inside a row whose own click forwards, so it must keep the press to itself.
    p.v->clickAt(row->findChild<QWidget *>(QStringLiteral("forwardRowUsername")));
    p.v->settle(p.f);
    EXPECT_EQ(clipboardText(), QStringLiteral("@alice.01"));
    EXPECT_TRUE(p.f.vm->IsForwardPickerOpen());
    EXPECT_EQ(p.sends(), 0);
}

TEST(ForwardPickerView, ArrowKeysSendNothingAndEnterActsOnce)
{
    PickerFixture p;
    p.open({p.f.AddText(QStringLiteral("m"), true, TimelineNow - 1000, QStringLiteral("fwd"))});
    ForwardTargetList *list = p.list();
    ASSERT_TRUE(list);
    list->setFocus();
    // Moves in both directions and ends on some row, which is read from the list below instead of
    // being assumed.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Down);
    p.v->settle(p.f);
    EXPECT_EQ(p.sends(), 0);
    // The list's current row is only a cursor; the view model learns of a target when one is
    // chosen.
    EXPECT_EQ(p.f.vm->SelectedForwardTarget(), nullptr);
    EXPECT_TRUE(p.f.vm->IsForwardPickerOpen());
    const int current = list->currentRow();
    // currentRow() is -1 when there is none, and at() below must not be given that.
    ASSERT_GE(current, 0);
    // Copied out now, because the rows are gone once the forward has closed the picker.
    const QString chosen = list->Rows().at(current)->DataContext()->Title();

    // The second Enter follows without settling in between, as with a nervous finger, and must not
    // start another forward.
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Return);
    // Forwarding is asynchronous, so its status text with the chosen title is the sign that it has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return p.f.vm->StatusText() == QStringLiteral("已转发到 ") + chosen; }))
        << p.f.vm->StatusText().toStdString();
    p.v->settle(p.f);
    EXPECT_EQ(p.sends(), 1);
    EXPECT_FALSE(p.v->child(QStringLiteral("ForwardPickerOverlay"))->isVisible());
    EXPECT_TRUE(list->Rows().isEmpty());
}

TEST(ForwardPickerView, AClickForwardsThreeMessagesOnceAndReportsTheCount)
{
    PickerFixture p;
    const QList<RowPtr> rows = {p.f.AddText(QStringLiteral("t1"), true, TimelineNow - 3000, QStringLiteral("one")),
                                p.f.AddText(QStringLiteral("t2"), true, TimelineNow - 2000, QStringLiteral("two")),
                                p.f.AddText(QStringLiteral("t3"), true, TimelineNow - 1000, QStringLiteral("three"))};
    p.open(rows);
    auto *box = qobject_cast<QLineEdit *>(p.v->child(QStringLiteral("ForwardFilterBox")));
    // Narrows the list to one row, so the click has a known target; the lower case still finds
    // "Bea".
    box->setText(QStringLiteral("bea"));
    p.v->settle(p.f);
    ASSERT_EQ(p.shownTitles(), QStringList{QStringLiteral("Bea")});
    ForwardPickListItem *row = p.list()->Rows().at(0);
    p.v->clickAt(row);
    // A double press on the same row. Three messages forwarded once make 3 sends; acting on both
    // presses would make 6.
    p.v->clickAt(row);
    ASSERT_TRUE(waitUntil([&] { return p.f.vm->StatusText() == QStringLiteral("已转发 3 条到 Bea"); }))
        << p.f.vm->StatusText().toStdString();
    p.v->settle(p.f);
    EXPECT_EQ(p.sends(), 3);
    // The first argument is the id of the target chat, "B", not its title.
    EXPECT_EQ(p.f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).value(0), QStringLiteral("B"));
    EXPECT_FALSE(p.f.vm->IsForwardPickerOpen());
    // Closing clears the filter, so the next opening starts with the full list.
    EXPECT_TRUE(box->text().isEmpty());
}

// The picker as a user sees it, in both themes.
TEST(ForwardPickerLook, ThePickerInBothThemes)
{
    PickerFixture p;
    const ChatMessage fwd =
        Msg(QStringLiteral("m"), QStringLiteral("A"), true, TimelineNow - 1000, QStringLiteral("fwd"));
    // A switch of theme loads the chat's page again.
    p.f.client->AnswerValue(QStringLiteral("GetMessagesAsync"), QList<ChatMessage>{fwd});
    // The row is kept through both passes although the page reloads, because open() uses nothing
    // of it but its id.
    const RowPtr message = p.f.Add(fwd);
    // The body has no colour of its own to ask for here, so the loop climbs to the nearest
    // BorderBox around it. Without one it ends at null and the assertion stops the test.
    QWidget *card = p.v->child(QStringLiteral("forwardPickerBody"));
    while (card && !qobject_cast<Controls::Overlays::BorderBox *>(card))
        card = card->parentWidget();
    ASSERT_TRUE(card);
    for (const bool dark : {false, true}) {
        // Opened in the theme: the rows take its text colour when they are built.
        p.f.vm->setIsDarkTheme(dark);
        p.v->settle(p.f);
        p.open({message});
        QTest::qWait(100);
        ASSERT_TRUE(p.v->child(QStringLiteral("ForwardPickerOverlay"))->isVisible()) << dark;
        EXPECT_TRUE(shownWith(p.v->view.get(), QStringLiteral("转发给"))) << dark;
        // The card stands in the theme's overlay colour behind them.
        EXPECT_EQ(QColor(static_cast<Controls::Overlays::BorderBox *>(card)->Background()),
                  QColor(p.f.vm->ThemeOverlay()))
            << dark;
        auto *title = p.list()->Rows().value(0)->findChild<QLabel *>(QStringLiteral("forwardRowTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->palette().color(title->foregroundRole()), QColor(p.f.vm->ThemeText())) << dark;
        // The selected message's mark is drawn in an ink that shows on the theme's history.
        int marks = 0;
        // Hidden marks are skipped, and the count makes sure that at least one was really
        // measured.
        for (auto *mark : p.v->view->findChildren<QPushButton *>(QStringLiteral("SelectionMark")))
            if (mark->isVisible()) {
                ++marks;
                // qGray runs from 0 for black to 255 for white: the dark theme needs a light ink
                // of 180 or more, the light theme a dark one of 100 or less.
                const int ink = qGray(mark->palette().color(QPalette::ButtonText).rgb());
                EXPECT_TRUE(dark ? ink >= 180 : ink <= 100) << ink << " " << dark;
            }
        EXPECT_GT(marks, 0) << dark;
        Corvanti::Testing::saveShot(p.v->view.get(), dark ? QStringLiteral("forward-picker-dark")
                                                          : QStringLiteral("forward-picker-light"));
        // Both are undone, so that the toggle in the next open() marks the message instead of
        // taking its mark away.
        p.f.vm->CloseForwardPicker();
        p.f.vm->CancelMessageSelection();
    }
    p.f.vm->setIsDarkTheme(false);
}

} // namespace
} // namespace Quelvan::Testing
