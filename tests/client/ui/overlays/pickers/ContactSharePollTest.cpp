// The contact share picker and the poll composer of the open chat over the real view model on the
// fake facade, in a host window, used as a user would: a contact is shared only when chosen (a
// click, or Enter on a row), never by moving through the list; the poll's options are read one per
// line and a poll the rules refuse leaves the composer open with what was typed.

#include "tests/client/ui/overlays/pickers/PickerTestSupport.h"

#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QListView>
#include <QPlainTextEdit>

using namespace Quelvan::Testing;
namespace O = Quelvan::Controls::Overlays;
using Quelvan::Core::Models::ContactInfo;
namespace Testing = Corvanti::Testing;

namespace {

// Leaves Username untouched when the argument is empty, so of the contacts listed in ShareFixture
// only Ann gets one; Bob and Cy stand for people without.
ContactInfo Person(const QString &id, const QString &name, const QString &username = QString())
{
    ContactInfo c;
    c.ServiceId = id;
    c.ProfileName = name;
    if (!username.isEmpty())
        c.Username = username;
    return c;
}

// Adds three contacts to the host window and keeps pointers to the share picker's overlay and
// list, both looked up by object name inside the view. The new chat test uses it too, for the
// contacts alone, without opening the picker.
struct ShareFixture : HostWindowFixture {
    QListView *list = nullptr;
    QWidget *overlay = nullptr;

    ShareFixture()
    {
        // The answer has to be in place before RefreshContactsAsync asks for it. The tests address
        // rows by number and rely on this order: 0 is Ann, 1 is Bob, 2 is Cy.
        client->AnswerValue(
            QStringLiteral("ListContactsAsync"),
            QList<ContactInfo>{Person(QStringLiteral("aci-ann"), QStringLiteral("Ann"), QStringLiteral("ann.01")),
                               Person(QStringLiteral("aci-bob"), QStringLiteral("Bob")),
                               Person(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
        Testing::waitFor(vm->RefreshContactsAsync());
        overlay = Named(view, "ContactShareOverlay");
        list = Named<QListView>(view, "ContactShareList");
    }
    void Open()
    {
        vm->OpenContactSharePicker();
        drainUiLoop();
    }
    // Counts over the whole life of the fixture, so a test that shares twice expects 1 and then 2.
    int Shares() const { return client->CallCount(QStringLiteral("SendContactMessageAsync")); }
};

} // namespace

TEST(ContactSharePicker, ArrowKeysShareNothingAndEnterOrAClickSharesOnce)
{
    ShareFixture f;
    ASSERT_NE(f.overlay, nullptr);
    ASSERT_NE(f.list, nullptr);
    f.Open();
    ASSERT_TRUE(f.vm->IsContactSharePickerOpen());
    ASSERT_TRUE(f.list->isVisible());
    ASSERT_EQ(f.list->model()->rowCount(), 3);
    // The cast gives null for any other delegate, so this pins the list to the shared contact row.
    EXPECT_NE(qobject_cast<O::ContactPickListItem *>(f.list->itemDelegate()), nullptr);
    // The filter, 32 high, and below it the list down to the card's inner edge.
    const QRect filterAt = InView(f, Named(f.overlay, "ContactShareFilter"));
    const QRect listAt = InView(f, f.list);
    EXPECT_EQ(filterAt.height(), 32);
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1 before the gap
    // of 8. A filter at top 100 with height 32 has bottom 131, and the list must start at 140.
    EXPECT_EQ(listAt.top(), filterAt.bottom() + 1 + 8);
    // Three rows of 56 make 168, so the whole contact list fits without scrolling and row 2 can be
    // clicked below.
    EXPECT_GT(listAt.height(), 3 * 56);
    EXPECT_LE(listAt.height(), 340);
    Testing::saveShot(f.window.get(), QStringLiteral("contact-share-picker"));

    // Through the rows by the keyboard: nothing is shared.
    f.Focus(f.list);
    f.list->setCurrentIndex(f.list->model()->index(0, 0));
    // From row 0 the keys go to 1, 2 and back to 1, which leaves Bob current for the Enter that
    // follows.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
        f.Press(f.list, key);
    // Work started by the keys gets its turn before the count is read; otherwise a share still
    // waiting to run would pass as none.
    LetRun();
    EXPECT_EQ(f.list->currentIndex().row(), 1);
    EXPECT_EQ(f.Shares(), 0);
    EXPECT_FALSE(f.vm->SelectedShareContact().has_value());
    EXPECT_TRUE(f.vm->IsContactSharePickerOpen());

    // Enter shares the current row, once, and closes the picker.
    f.Press(f.list, Qt::Key_Return);
    ASSERT_TRUE(Testing::waitUntil([&] { return !f.vm->IsContactSharePickerOpen(); }));
    // The picker is already closed here; running on lets a second, unwanted send show up in the
    // count.
    LetRun();
    EXPECT_EQ(f.Shares(), 1);
    EXPECT_TRUE(
        f.client->LastArgs(QStringLiteral("SendContactMessageAsync")).join(u'|').contains(QStringLiteral("aci-bob")));

    // Again: a double click on a row shares it once.
    f.Open();
    ASSERT_TRUE(f.vm->IsContactSharePickerOpen());
    // The centre is in viewport coordinates, while the click goes to the window's handle, so it is
    // mapped to the host window first.
    const QPoint row = f.list->visualRect(f.list->model()->index(2, 0)).center();
    QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, {}, f.list->viewport()->mapTo(f.window.get(), row));
    ASSERT_TRUE(Testing::waitUntil([&] { return !f.vm->IsContactSharePickerOpen(); }));
    LetRun();
    // One from Enter plus one from the double click: its two presses must not count as two shares.
    EXPECT_EQ(f.Shares(), 2);
    EXPECT_TRUE(
        f.client->LastArgs(QStringLiteral("SendContactMessageAsync")).join(u'|').contains(QStringLiteral("aci-cy")));
}

TEST(ContactSharePicker, TheUsernameLineCopiesWithoutSharingAndTheFilterNarrowsTheList)
{
    ShareFixture f;
    f.Open();
    auto *row = qobject_cast<O::ContactPickListItem *>(f.list->itemDelegate());
    ASSERT_NE(row, nullptr);
    const QModelIndex ann = f.list->model()->index(0, 0);
    // The delegate's own layout tells where the username line is, in the same viewport coordinates
    // as visualRect, so the click follows the row if its measures change.
    const auto g = row->Layout(f.list->visualRect(ann), O::ContactPickListItem::RowOf(ann));
    ClickAt(f, f.list->viewport(), g.UsernameLine.center());
    LetRun();
    // The contact holds "ann.01" but the copied text carries the @ that the row shows.
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("CopyTextToClipboard")),
              QStringList{QStringLiteral("CopyTextToClipboard(@ann.01)")});
    EXPECT_EQ(f.Shares(), 0);
    EXPECT_TRUE(f.vm->IsContactSharePickerOpen());

    auto *filter = Named<QLineEdit>(f.overlay, "ContactShareFilter");
    ASSERT_NE(filter, nullptr);
    ClickAt(f, filter);
    QTest::keyClicks(filter, QStringLiteral("cy"));
    drainUiLoop();
    EXPECT_EQ(f.vm->ContactFilter(), QStringLiteral("cy"));
    EXPECT_EQ(f.list->model()->rowCount(), 1);
    EXPECT_EQ(f.Shares(), 0);
}

TEST(NewChatContactLists, ArrowKeysStartAndAddNothingAndEnterOrAClickActsOnce)
{
    ShareFixture f;
    f.vm->ToggleNewChat();
    drainUiLoop();
    ASSERT_TRUE(f.vm->IsShowingNewChatPanel());
    auto *home = Named<QListView>(f.view, "NewChatContacts");
    auto *group = Named<QListView>(f.view, "NewGroupContacts");
    ASSERT_TRUE(home && group);
    ASSERT_TRUE(Testing::waitUntil([&] { return home->isVisible() && home->model()->rowCount() == 3; }));
    // Both lists get the same walk, 0 to 1 to 2 to 1, so in each of them the next Enter acts on
    // Bob.
    const auto moveAbout = [&](QListView *list) {
        f.Focus(list);
        list->setCurrentIndex(list->model()->index(0, 0));
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
            f.Press(list, key);
        LetRun();
        EXPECT_EQ(list->currentIndex().row(), 1);
    };

    // The create-group step: moving adds nobody; Enter adds the current row, a click another.
    ASSERT_TRUE(f.vm->OpenNewGroup());
    drainUiLoop();
    ASSERT_TRUE(group->isVisible());
    moveAbout(group);
    EXPECT_TRUE(f.vm->NewGroupMembersText().isEmpty());
    f.Press(group, Qt::Key_Return);
    EXPECT_EQ(f.vm->NewGroupMembersText(), QStringLiteral("aci-bob"));
    ClickAt(f, group->viewport(), group->visualRect(group->model()->index(2, 0)).center());
    // Each choice is appended to the ids already there, separated by a comma and a blank.
    EXPECT_EQ(f.vm->NewGroupMembersText(), QStringLiteral("aci-bob, aci-cy"));
    EXPECT_EQ(f.vm->SelectedComposeContact(), nullptr);

    // Home: moving starts no chat; Enter starts the one with the current row, once.
    f.vm->NewChatBack();
    drainUiLoop();
    ASSERT_TRUE(f.vm->IsNewChatHome());
    ASSERT_TRUE(home->isVisible());
    // Kept for comparison, since earlier steps may have left a text in the status; moving must not
    // change it, whatever it is.
    const QString before = f.vm->StatusText();
    moveAbout(home);
    EXPECT_TRUE(f.vm->IsNewChatOpen());
    EXPECT_EQ(f.vm->StatusText(), before);
    // The list the client gives once the contact is stored: the chat opened with it.
    f.client->AnswerValue(
        QStringLiteral("ListConversationsAsync"),
        QList<Quelvan::Core::Models::Conversation>{Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.Press(home, Qt::Key_Return);
    ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已打开与 Bob 的会话"); }));
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-bob"));
}

TEST(PollComposer, OptionsAreReadOnePerLineAndARefusedPollKeepsTheComposerOpen)
{
    HostWindowFixture f;
    f.vm->OpenPollComposer();
    drainUiLoop();
    ASSERT_TRUE(f.vm->IsPollComposerOpen());
    QWidget *overlay = Named(f.view, "PollComposerOverlay");
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());
    auto *question = Named<QLineEdit>(overlay, "PollQuestionBox");
    auto *options = Named<QPlainTextEdit>(overlay, "PollOptionsBox");
    auto *multiple = Named<QCheckBox>(overlay, "PollAllowMultipleBox");
    QWidget *send = Named(overlay, "PollSendButton");
    ASSERT_TRUE(question && options && multiple && send);
    EXPECT_EQ(options->height(), 120);

    // An empty status selects the branch that expects a sent poll, and only that branch reads
    // sentOptions.
    struct Case {
        const char *what;
        QString question;
        QString options;
        QString status; // empty: sent
        QString sentOptions;
    };
    // The first case splits into "A", "" and "  B  ": the blank line is dropped and B trimmed,
    // giving "A,B". The other two are one past the limit, 101 characters against 100 and 11
    // options against 10.
    const Case cases[] = {
        {"a blank line and blanks around an option", QStringLiteral("午饭？"), QStringLiteral("A\n\n  B  "), QString(),
         QStringLiteral("A,B")},
        {"a question of 101 characters", QString(101, u'问'), QStringLiteral("A\nB"),
         QStringLiteral("发送投票失败：问题最多 100 字"), QString()},
        {"eleven options", QStringLiteral("几？"), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"),
         QStringLiteral("发送投票失败：投票需要 2 到 10 个选项"), QString()},
    };
    for (const Case &c : cases) {
        // Every case ends with the composer closed, by sending or by Cancel, so each one after the
        // first has to open it again.
        if (!f.vm->IsPollComposerOpen()) {
            f.vm->OpenPollComposer();
            drainUiLoop();
        }
        // The client's count runs on across the cases, so each compares with its own starting
        // value.
        const int before = f.client->CallCount(QStringLiteral("SendPollCreateAsync"));
        ClickAt(f, question);
        // Typed (the test keyboard knows no Chinese keys).
        question->insert(c.question);
        ClickAt(f, options);
        // Typed with Enter between the lines, as a user types them.
        const QStringList lines = c.options.split(u'\n');
        // Enter comes before every line but the first. For the blank line insertPlainText adds
        // nothing, and the two Enters around it make the empty line.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(options, Qt::Key_Return);
            options->insertPlainText(lines[i]);
        }
        drainUiLoop();
        // The view model holds the text exactly as typed, blanks included; the cleaning shows only
        // in what is sent. Text left over from the previous case would fail here too.
        EXPECT_EQ(f.vm->PollOptionsText(), c.options) << c.what;
        if (c.status.isEmpty())
            Testing::saveShot(f.window.get(), QStringLiteral("poll-composer"));
        ClickAt(f, send);
        LetRun();
        if (c.status.isEmpty()) {
            ASSERT_TRUE(Testing::waitUntil([&] { return !f.vm->IsPollComposerOpen(); })) << c.what;
            ASSERT_EQ(f.client->CallCount(QStringLiteral("SendPollCreateAsync")), before + 1) << c.what;
            // value(3) gives an empty string if there are fewer than four arguments, so a short
            // call fails the comparison instead of reading past the end.
            EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendPollCreateAsync")).value(3), c.sentOptions) << c.what;
            EXPECT_FALSE(overlay->isVisible());
        } else {
            EXPECT_EQ(f.vm->StatusText(), c.status) << c.what;
            EXPECT_EQ(f.client->CallCount(QStringLiteral("SendPollCreateAsync")), before) << c.what;
            EXPECT_TRUE(f.vm->IsPollComposerOpen()) << c.what;
            EXPECT_TRUE(overlay->isVisible()) << c.what;
            // All 101 characters must still be there, so the box itself may not cut the question
            // to the limit.
            EXPECT_EQ(question->text(), c.question) << c.what;
            EXPECT_EQ(options->toPlainText(), c.options) << c.what;
            ClickAt(f, Named(overlay, "PollCancelButton"));
            EXPECT_FALSE(f.vm->IsPollComposerOpen()) << c.what;
        }
    }
}
