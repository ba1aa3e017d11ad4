// Where the keyboard goes after the user's click on a menu row or a header button that opens an
// input: into the view's input, never back to the host's controls around the view, in a host
// window over the real view model on the fake facade.

#include "tests/client/ui/views/keys/HostWindowFixture.h"

#include <QAbstractButton>

#include <functional>

using namespace Quelvan::Testing;

namespace {

// An own text of the open chat, shown in its history.
MainViewModel::MessageRow ShowOwnText(HostWindowFixture &f, const QString &body)
{
    Quelvan::Core::Models::ChatMessage m;
    m.Id = QStringLiteral("own1");
    m.ConversationId = QStringLiteral("c1");
    m.SenderServiceId = QStringLiteral("aci-self");
    m.IsOutgoing = true;
    m.Body = body;
    m.SentAtMs = f.now - 10'000;
    MainViewModel::MessageRow row = f.vm->BindMessage(m);
    f.vm->setMessages(MainViewModel::CopyMessages({row}));
    drainUiLoop();
    return row;
}

QWidget *ShownChild(QWidget *in, const QString &name)
{
    for (QWidget *w : in->findChildren<QWidget *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TEST(FocusAfterMenus, AfterTheMenusEditTheUsersKeysLandInTheComposerNotInTheHost)
{
    HostWindowFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    MainViewModel::MessageRow row = ShowOwnText(f, QStringLiteral("see you at noon"));
    ASSERT_TRUE(row->CanEdit());
    // The user was last typing in the host's own field.
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), f.elsewhere);

    // The message's menu (as its "…" opens it), and a click on "编辑".
    f.vm->OpenMessageContextMenu(row);
    drainUiLoop();
    QWidget *edit = ShownChild(ShownChild(f.view, QStringLiteral("messageMenuCard")), QStringLiteral("编辑"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    drainUiLoop();
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("see you at noon"));
    ASSERT_EQ(QApplication::focusWidget(), f.Composer());

    // What the user types now goes where the focus is: the composer, at the end of the text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" sharp"));
    drainUiLoop();
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("see you at noon sharp"));
    EXPECT_EQ(f.elsewhere->text(), QString());
}

TEST(FocusAfterMenus, TheHeadersSearchButtonOpensTheSearchBarWithTheKeyboardInIt)
{
    HostWindowFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), f.elsewhere);
    QWidget *actions = ShownChild(f.view, QStringLiteral("ChatHeaderActions"));
    ASSERT_NE(actions, nullptr);
    // The header's buttons in order: video, voice, search, menu.
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *b : actions->findChildren<QAbstractButton *>())
        if (b->isVisible())
            buttons << b;
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton *a, QAbstractButton *b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
    ASSERT_EQ(buttons.size(), 4);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    drainUiLoop();
    ASSERT_TRUE(f.vm->HasChatSearch());
    ASSERT_EQ(QApplication::focusWidget(), f.view->ChatSearchBox());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cherry"));
    drainUiLoop();
    EXPECT_EQ(f.vm->ChatSearchQuery(), QStringLiteral("cherry"));
    EXPECT_EQ(f.elsewhere->text(), QString());
}

namespace {

// One way the user comes to type: what is clicked, and the box the keys must land in then.
struct TypingPath {
    const char *name;
    std::function<void(HostWindowFixture &, MainViewModel::MessageRow)> open;
    std::function<QWidget *(HostWindowFixture &)> box;
};

QWidget *named(HostWindowFixture &f, const char *name)
{
    return ShownChild(f.view, QString::fromLatin1(name));
}

void clickMenuRow(HostWindowFixture &f, MainViewModel::MessageRow row, const char *label)
{
    f.vm->OpenMessageContextMenu(std::move(row));
    drainUiLoop();
    QWidget *item = ShownChild(ShownChild(f.view, QStringLiteral("messageMenuCard")), QString::fromUtf8(label));
    ASSERT_NE(item, nullptr) << label;
    // A menu row is clicked, never given the keyboard.
    EXPECT_EQ(item->focusPolicy(), Qt::NoFocus) << label;
    QTest::mouseClick(item, Qt::LeftButton);
}

void clickNamed(HostWindowFixture &f, const char *name)
{
    QWidget *w = named(f, name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

TEST(FocusAfterMenus, EveryPathThatLeadsToTypingGivesTheKeyboardToItsBoxAndAClosingPanelKeepsItInTheView)
{
    const QList<TypingPath> paths = {
        {"the message menu's 回复", [](HostWindowFixture &f, auto row) { clickMenuRow(f, row, "回复"); },
         [](HostWindowFixture &f) -> QWidget * { return f.Composer(); }},
        {"the message menu's 转发", [](HostWindowFixture &f, auto row) { clickMenuRow(f, row, "转发"); },
         [](HostWindowFixture &f) { return named(f, "ForwardFilterBox"); }},
        {"chat settings' 搜索",
         [](HostWindowFixture &f, auto) {
             f.vm->OpenChatSettings();
             drainUiLoop();
             clickNamed(f, "searchAction");
         },
         [](HostWindowFixture &f) -> QWidget * { return f.view->ChatSearchBox(); }},
        {"chat settings' 搜索 over a search already open",
         [](HostWindowFixture &f, auto) {
             f.vm->OpenChatSearch();
             drainUiLoop();
             QTest::mouseClick(f.elsewhere, Qt::LeftButton);
             f.vm->OpenChatSettings();
             drainUiLoop();
             clickNamed(f, "searchAction");
         },
         [](HostWindowFixture &f) -> QWidget * { return f.view->ChatSearchBox(); }},
        {"the new-chat panel", [](HostWindowFixture &f, auto) { f.vm->OpenNewChat(); },
         [](HostWindowFixture &f) { return named(f, "ContactFilterBox"); }},
        {"the attach menu's 投票",
         [](HostWindowFixture &f, auto) {
             clickNamed(f, "AttachButton");
             drainUiLoop();
             clickNamed(f, "OpenPollComposer");
         },
         [](HostWindowFixture &f) { return named(f, "PollQuestionBox"); }},
    };
    for (const TypingPath &path : paths) {
        SCOPED_TRACE(path.name);
        HostWindowFixture f;
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        MainViewModel::MessageRow row = ShowOwnText(f, QStringLiteral("see you at noon"));
        // The user was last typing in the host's own field.
        QTest::mouseClick(f.elsewhere, Qt::LeftButton);
        drainUiLoop();
        ASSERT_EQ(QApplication::focusWidget(), f.elsewhere);
        path.open(f, row);
        drainUiLoop();
        QWidget *box = path.box(f);
        ASSERT_NE(box, nullptr);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, box) << "the keyboard is at " << (focus ? focus->objectName().toStdString() : "nothing");
        if (focus)
            QTest::keyClicks(focus, QStringLiteral("abc"));
        drainUiLoop();
        EXPECT_EQ(f.elsewhere->text(), QString());
    }
}

TEST(FocusAfterMenus, APanelClosedUnderTheKeyboardLeavesItInTheComposerNotTheHost)
{
    HostWindowFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    MainViewModel::MessageRow row = ShowOwnText(f, QStringLiteral("see you at noon"));
    clickMenuRow(f, row, "转发");
    drainUiLoop();
    ASSERT_EQ(QApplication::focusWidget(), named(f, "ForwardFilterBox"));
    // "取消" takes the keyboard as it is clicked and hides with it.
    clickNamed(f, "forwardPickerCancel");
    drainUiLoop();
    ASSERT_FALSE(f.vm->IsForwardPickerOpen());
    QWidget *focus = QApplication::focusWidget();
    EXPECT_EQ(focus, f.Composer()) << "the keyboard is at " << (focus ? focus->objectName().toStdString() : "nothing");
    if (focus)
        QTest::keyClicks(focus, QStringLiteral(" ok"));
    drainUiLoop();
    EXPECT_EQ(f.elsewhere->text(), QString());
}

TEST(FocusAfterMenus, AnOpenPanelLeavesTheKeyboardInTheHostWhenTheViewComesBackIntoView)
{
    HostWindowFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    MainViewModel::MessageRow row = ShowOwnText(f, QStringLiteral("see you at noon"));
    clickMenuRow(f, row, "转发");
    drainUiLoop();
    QWidget *filter = named(f, "ForwardFilterBox");
    ASSERT_EQ(QApplication::focusWidget(), filter);
    // The picker stays open while the user types in the host's own field.
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), f.elsewhere);
    const auto keysStayInTheHost = [&](const char *how) {
        SCOPED_TRACE(how);
        drainUiLoop();
        ASSERT_TRUE(filter->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), f.elsewhere);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        drainUiLoop();
        EXPECT_EQ(f.vm->ForwardFilter(), QString());
    };
    // Its page hidden and shown again (the host's account tabs switched away and back).
    f.view->hide();
    drainUiLoop();
    f.view->show();
    keysStayInTheHost("the view shown again");
    // The window restored from the task bar: every widget in it hears it is shown again.
    QWindowStateChangeEvent restored(Qt::WindowMinimized);
    QApplication::sendEvent(f.window.get(), &restored);
    keysStayInTheHost("the window restored");
    EXPECT_EQ(f.elsewhere->text(), QStringLiteral("xx"));
}
