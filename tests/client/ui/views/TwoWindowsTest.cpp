// Two accounts in two real windows: A finds B by its account id and writes; B's list shows the chat
// on top with its unread count, its history the message, and opening the chat (and accepting the
// request) clears the count and turns A's message to read.

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QAbstractItemModel>
#include <QListView>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::Rendering::HistoryBubble;
using Controls::ViewModels::ConversationItemViewModel;
using Controls::ViewModels::MessageItemViewModel;

// The rows of the window's conversation list, as its list model holds them.
QList<ConversationItemViewModel *> listRows(Window &w)
{
    QList<ConversationItemViewModel *> out;
    auto *list = w.View->findChild<QListView *>(QStringLiteral("ConversationList"));
    if (!list || !list->model())
        return out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out << qobject_cast<ConversationItemViewModel *>(
            list->model()->index(i, 0).data(Qt::UserRole + 1).value<QObject *>());
    return out;
}

// The history's bubble that shows the body, or null.
HistoryBubble *bubbleWith(Window &w, const QString &body)
{
    auto *history = w.View->HistoryDocument();
    if (!history)
        return nullptr;
    for (auto *bubble : history->findChildren<HistoryBubble *>())
        if (bubble->isVisible() && bubble->Row() && bubble->Row()->Body() == body)
            return bubble;
    return nullptr;
}

TEST_F(TwoWindowsTest, AWritesToBByAccountIdAndBReadsItInItsWindow)
{
    startAndRegister(a, QStringLiteral("5550000141"));
    startAndRegister(b, QStringLiteral("5550000142"));
    drainUiLoop();
    EXPECT_FALSE(a.View->ChatScreen()->isHidden());
    EXPECT_TRUE(a.View->InstallScreen()->isHidden());

    // A finds B by its bare account id in the new-chat panel's find-by-username step.
    auto &vmA = *a.ViewModel;
    vmA.Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
    vmA.Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
    ASSERT_TRUE(vmA.IsNewChatFindUsername());
    vmA.setFindUsernameQuery(b.Aci);
    vmA.Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.SelectedConversationId() == b.Aci; }, 60000))
        << vmA.StatusText().toStdString();

    const QString text = QStringLiteral("你好，B：第一条消息");
    vmA.setComposeText(text);
    ASSERT_TRUE(vmA.TrySendCompose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(a, text) != nullptr; }, 60000))
        << shownTexts(a.View->HistoryDocument()).toStdString();

    // B's list shows the chat on top with one unread message.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto rows = listRows(b);
            return !rows.isEmpty() && rows[0] && rows[0]->Id() == a.Aci && rows[0]->UnreadCount() == 1;
        },
        60000))
        << b.ViewModel->StatusText().toStdString();
    shot(b, QStringLiteral("two-windows-b-unread"));

    // B opens it from its list: the history shows the message, the count goes.
    auto *list = b.View->findChild<QListView *>(QStringLiteral("ConversationList"));
    ASSERT_TRUE(list);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.ViewModel->SelectedConversationId() == a.Aci; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(b, text) != nullptr; }, 60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();
    // A first message from someone unknown is a request: B accepts it, as its request bar offers,
    // and from then on reading it is told.
    ASSERT_TRUE(b.ViewModel->IsSelectedConversationMessageRequest());
    b.ViewModel->Command(QStringLiteral("AcceptMessageRequestCommand"))->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.ViewModel->IsSelectedConversationMessageRequest(); }, 60000))
        << b.ViewModel->StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto rows = listRows(b);
            return !rows.isEmpty() && rows[0] && rows[0]->Id() == a.Aci && rows[0]->UnreadCount() == 0;
        },
        60000));

    // A's message turns to read in A's history.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *bubble = bubbleWith(a, text);
            return bubble && bubble->Row()->Status() == Core::Models::MessageStatus::Read;
        },
        60000))
        << vmA.StatusText().toStdString();
    shot(a, QStringLiteral("two-windows-a-read"));
    shot(b, QStringLiteral("two-windows-b-open"));
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
