// Where the keyboard goes after the user's click on a menu row or a header button that opens an
// input: into the view's input, never back to the host's controls around the view, in a host
// window over the real view model on the fake facade.

#include "tests/client/ui/views/keys/HostWindowFixture.h"

#include <QAbstractButton>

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
