// Two accounts in two real windows: A finds B by its account id and writes; B's list shows the chat
// on top with its unread count, its history the message, and opening the chat (and accepting the
// request) clears the count and turns A's message to read. Then through the keys of each window: A
// sends a text with a bold range, B answers on two lines, and B's in-chat search steps between the
// hits of A's word. Then through the message menu and the hover bar of A's history, by pointer: A
// quotes B's answer and replies, which B reads when it turns to its window; A opens the details of
// its reply once B has read it, reacts to the answer with "👍", edits its own text, forwards the
// answer into Note to Self and deletes its first message for both; B's history shows each.

#include "tests/client/ui/views/TwoWindowsSteps.h"

#include "client/ui/overlays/menus/MessageOverlays.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::Overlays::ForwardTargetList;

TEST_F(TwoWindowsTest, AWritesToBByAccountIdAndBReadsItInItsWindow)
{
    startAndRegister(a, QStringLiteral("5550000141"));
    startAndRegister(b, QStringLiteral("5550000142"));
    // A puts "👍" first among its quick reactions (as its settings' reaction editor does).
    a.ViewModel->setPreferredReactionEmoji(QString::fromUcs4(U"\U0001F44D"));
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
    auto *requestBar = b.View->findChild<QWidget *>(QStringLiteral("MessageRequestBanner"));
    ASSERT_TRUE(requestBar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestBar->isVisible(); }, 10000));
    auto *accept = requestBar->findChild<QAbstractButton *>(QStringLiteral("接受"));
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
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

    // A types with a bold range and sends with Enter, all through the keys of its window.
    auto *composeA = qobject_cast<QPlainTextEdit *>(a.View->ComposeTextBox());
    ASSERT_TRUE(composeA);
    focus(a, composeA);
    QTest::keyClicks(composeA, QStringLiteral("bold move"));
    QTextCursor word = composeA->textCursor();
    word.setPosition(0);
    word.setPosition(4, QTextCursor::KeepAnchor);
    composeA->setTextCursor(word);
    QTest::keyClick(composeA, Qt::Key_B, Qt::ControlModifier);
    const QList<Core::Models::MessageTextStyle> bold = {{0, 4, Core::Models::MessageTextStyleKind::Bold}};
    EXPECT_EQ(vmA.ComposeTextStyles(), bold);
    EXPECT_TRUE(a.View->ComposeLookApplied());
    QTest::keyClick(composeA, Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return vmA.ComposeText().isEmpty() && composeA->toPlainText().isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *bubble = bubbleWith(b, QStringLiteral("bold move"));
            return bubble && bubble->Row()->TextStyles() == bold;
        },
        60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();

    // B answers on two lines: Shift+Enter breaks the line, Enter sends.
    auto *composeB = qobject_cast<QPlainTextEdit *>(b.View->ComposeTextBox());
    ASSERT_TRUE(composeB);
    focus(b, composeB);
    QTest::keyClicks(composeB, QStringLiteral("bold reply"));
    QTest::keyClick(composeB, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composeB, QStringLiteral("second line"));
    EXPECT_EQ(composeB->toPlainText(), QStringLiteral("bold reply\nsecond line"));
    QTest::keyClick(composeB, Qt::Key_Return);
    const QString answer = QStringLiteral("bold reply\nsecond line");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(a, answer) != nullptr; }, 60000))
        << shownTexts(a.View->HistoryDocument()).toStdString();

    // B opens the in-chat search with Ctrl+F, looks for A's word and steps between the two hits.
    QTest::keyClick(composeB, Qt::Key_F, Qt::ControlModifier);
    drainUiLoop();
    auto *search = qobject_cast<QLineEdit *>(b.View->ChatSearchBox());
    ASSERT_TRUE(search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->isVisible() && b.View->focusWidget() == search; }, 10000));
    QTest::keyClicks(search, QStringLiteral("bold"));
    auto &vmB = *b.ViewModel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CanStepChatSearch() && vmB.Messages()->size() == 2; }, 60000))
        << vmB.ChatSearchHitLabel().toStdString();
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(vmB.HighlightedMessage());
    const QString firstHit = vmB.HighlightedMessage()->Id();
    QTest::keyClick(search, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(vmB.HighlightedMessage());
    EXPECT_NE(vmB.HighlightedMessage()->Id(), firstHit);
    auto *counter = b.View->findChild<QLabel *>(QStringLiteral("ChatSearchHitLabel"));
    ASSERT_TRUE(counter);
    EXPECT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->text(), vmB.ChatSearchHitLabel());

    // A quotes B's answer from its message menu and replies.
    chooseFromMenu(a, answer, QStringLiteral("回复"));
    ASSERT_TRUE(vmA.HasReplyTarget());
    focus(a, composeA);
    QTest::keyClicks(composeA, QStringLiteral("quoted reply"));
    QTest::keyClick(composeA, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageWith(a, QStringLiteral("quoted reply")) != nullptr; }, 60000));
    // The reply arrives in B's open chat while B's window is in the background: it stays unread
    // until B turns to its window, which reads it.
    const auto readInA = [&] {
        auto *row = rowOf(messageWith(a, QStringLiteral("quoted reply")));
        return row && row->Status() == Core::Models::MessageStatus::Read;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageWith(b, QStringLiteral("quoted reply")) != nullptr; }, 60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();
    ASSERT_FALSE(b.View->isActiveWindow());
    drainUiLoop();
    EXPECT_FALSE(readInA());
    b.View->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.View->isActiveWindow(); }, 30000)) << "B's window was not activated";
    // B has read the reply; A's details card of it says so.
    ASSERT_TRUE(QTest::qWaitFor(readInA, 60000)) << vmA.StatusText().toStdString();

    // B closes its search: its chat shows the whole history again, the reply with its quote.
    QTest::keyClick(search, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search->isVisible() && vmB.Messages()->size() == 4; }, 60000))
        << vmB.Messages()->size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowOf(messageWith(b, QStringLiteral("quoted reply")));
            return row && row->HasQuote() && row->QuoteLabel().contains(QStringLiteral("bold reply"));
        },
        60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();

    chooseFromMenu(a, QStringLiteral("quoted reply"), QStringLiteral("详情"));
    auto *details = a.View->findChild<QLabel *>(QStringLiteral("messageDetailsText"));
    ASSERT_TRUE(details);
    ASSERT_TRUE(QTest::qWaitFor([&] { return details->isVisible(); }, 10000));
    EXPECT_TRUE(details->text().split(u'\n').contains(QStringLiteral("状态  已读"))) << details->text().toStdString();
    shot(a, QStringLiteral("two-windows-a-details"));
    click(a, a.View->findChild<QWidget *>(QStringLiteral("messageDetailsClose")));
    ASSERT_FALSE(vmA.IsMessageDetailsOpen());

    // A reacts to B's answer with its first quick reaction, "👍".
    const QString thumbsUp = QString::fromUcs4(U"\U0001F44D");
    pressHoverGlyph(a, messageWith(a, answer), QStringLiteral("♡"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowOf(messageWith(b, answer));
            return row && row->HasReactions() && row->ReactionsLabel().contains(thumbsUp);
        },
        60000))
        << vmA.StatusText().toStdString();

    // A edits its own text from the menu: the composer takes it, A adds a letter and sends.
    chooseFromMenu(a, QStringLiteral("bold move"), QStringLiteral("编辑"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return composeA->toPlainText() == QStringLiteral("bold move"); }, 10000));
    focus(a, composeA);
    QTest::keyClick(composeA, Qt::Key_End);
    QTest::keyClicks(composeA, QStringLiteral("d"));
    QTest::keyClick(composeA, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *row = rowOf(messageWith(b, QStringLiteral("bold moved")));
            return row && row->IsEdited();
        },
        60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();
    EXPECT_FALSE(messageWith(b, QStringLiteral("bold move")));

    // A forwards B's answer into Note to Self through the picker, with a click on that chat.
    chooseFromMenu(a, answer, QStringLiteral("转发"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.IsForwardPickerOpen(); }, 60000)) << vmA.StatusText().toStdString();
    auto *targets = a.View->findChild<ForwardTargetList *>(QStringLiteral("ForwardTargetList"));
    ASSERT_TRUE(targets);
    QWidget *noteToSelf = nullptr;
    QString noteTitle;
    for (auto *row : targets->Rows())
        if (row->DataContext()->Id() != b.Aci) {
            noteToSelf = row;
            noteTitle = row->DataContext()->Title();
        }
    ASSERT_TRUE(noteToSelf);
    shot(a, QStringLiteral("two-windows-a-forward"));
    click(a, noteToSelf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.StatusText() == QStringLiteral("已转发到 ") + noteTitle; }, 60000))
        << vmA.StatusText().toStdString();
    EXPECT_EQ(vmA.SelectedConversationId(), b.Aci);

    // A deletes its first message for both: it leaves B's history.
    chooseFromMenu(a, text, QStringLiteral("删除"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.StatusText() == QStringLiteral("已删除消息"); }, 60000))
        << vmA.StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messageWith(b, text) && !messageWith(a, text); }, 60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();
    EXPECT_TRUE(messageWith(b, QStringLiteral("quoted reply")));
    shot(b, QStringLiteral("two-windows-b-actions"));

    // A draft in each composer for the pictures.
    focus(a, composeA);
    QTest::keyClicks(composeA, QStringLiteral("draft of A "));
    // Typed through an input method: no key stands for an emoji.
    composeA->insertPlainText(QStringLiteral("😀"));
    QTest::keyClicks(composeB, QStringLiteral("draft of B"));
    shot(a, QStringLiteral("two-windows-a-draft"));
    shot(b, QStringLiteral("two-windows-b-draft"));
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
