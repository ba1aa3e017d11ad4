// A new contact's first chat in two real windows. A starts it by B's bare account id: its title is
// that id. B opens A's first message without answering the request: the message reads as one row
// under the unread divider, and every unread count of B goes; A's message stays unread for A until
// B accepts. A deletes its newest message with a right click on it: both chat lists show the message
// before it, as both threads do. A sends a picture without a caption: it carries no text of its own,
// at A nor at B.

#include "tests/client/ui/views/TwoWindowsSteps.h"

#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"

#include <QImage>
#include <QLabel>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::Rendering::EmojiTextBlock;
using Controls::Rendering::HistoryTextBox;
using Controls::Rendering::MessageHistoryDocument;

// The history row block that holds the element.
QWidget *rowBlockOf(Window &w, QWidget *element)
{
    for (QWidget *row : w.View->HistoryDocument()->Rows())
        if (row->isAncestorOf(element))
            return row;
    return nullptr;
}

// The shown message item of a message with an attachment, or null.
MessageListItem *attachmentItem(Window &w)
{
    auto *history = w.View->HistoryDocument();
    if (!history)
        return nullptr;
    for (auto *item : history->findChildren<MessageListItem *>())
        if (item->isVisible() && item->DataContext() && item->DataContext()->HasAttachment())
            return item;
    return nullptr;
}

QRect onWindow(Window &w, QWidget *element)
{
    return QRect(element->mapTo(w.View.get(), QPoint(0, 0)), element->size());
}

TEST_F(TwoWindowsTest, ANewContactsFirstChatFromItsStartToADeleteAndAPicture)
{
    startAndRegister(a, QStringLiteral("5550000151"));
    startAndRegister(b, QStringLiteral("5550000152"));
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;

    // A starts the chat by B's bare id: nothing is known of B but the id, so the id is its title.
    vmA.Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
    vmA.Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
    vmA.setFindUsernameQuery(b.Aci);
    vmA.Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.SelectedConversationId() == b.Aci; }, 60000))
        << vmA.StatusText().toStdString();
    auto *title = a.View->findChild<QLabel *>(QStringLiteral("ChatTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), b.Aci);
    EXPECT_EQ(vmA.StatusText(), QStringLiteral("已打开与 ") + b.Aci + QStringLiteral(" 的会话"));
    ASSERT_FALSE(listRows(a).isEmpty());
    EXPECT_EQ(listRows(a)[0]->Title(), b.Aci);

    const QString first = QStringLiteral("first words");
    vmA.setComposeText(first);
    ASSERT_TRUE(vmA.TrySendCompose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(a, first) != nullptr; }, 60000));

    // B: one unread message, in its list and on the badge its host shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto rows = listRows(b);
            return !rows.isEmpty() && rows[0] && rows[0]->UnreadCount() == 1 && vmB.UnreadBadgeCount() == 1;
        },
        60000));
    EXPECT_TRUE(b.Host.Calls.contains(QStringLiteral("ApplyUnreadBadge(1)")));

    // B opens it from its list, and leaves the request unanswered.
    auto *list = b.View->findChild<QListView *>(QStringLiteral("ConversationList"));
    ASSERT_TRUE(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(b, first) != nullptr; }, 60000))
        << shownTexts(b.View->HistoryDocument()).toStdString();
    ASSERT_TRUE(vmB.IsSelectedConversationMessageRequest());

    // The message is one row: the divider above its bubble, its time in the bubble and nowhere else.
    auto *bubble = bubbleWith(b, first);
    QWidget *row = rowBlockOf(b, bubble);
    ASSERT_TRUE(row);
    const QList<QWidget *> parts = MessageHistoryDocument::RowParts(row);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_EQ(parts.first()->objectName(), QStringLiteral("UnreadDivider"));
    EXPECT_TRUE(parts.first()->isVisible());
    EXPECT_LT(onWindow(b, parts.first()).bottom(), onWindow(b, bubble).top());
    const QString meta = bubble->Row()->MetaLabel();
    ASSERT_FALSE(meta.isEmpty());
    EXPECT_TRUE(bubble->Text()->Document().toPlainText().contains(meta));
    for (QWidget *shown : b.View->HistoryDocument()->findChildren<QWidget *>())
        if (shown->isVisible() && !qobject_cast<Controls::Rendering::BubbleText *>(shown))
            EXPECT_NE(textOf(shown), meta) << shown->objectName().toStdString();
    shot(b, QStringLiteral("two-windows-first-message"));

    // Seen: no count is left, in the list, on the badge or with the host; A is told nothing yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto rows = listRows(b);
            return !rows.isEmpty() && rows[0] && rows[0]->UnreadCount() == 0 && vmB.UnreadBadgeCount() == 0;
        },
        60000));
    EXPECT_EQ(b.Host.Calls.filter(QStringLiteral("ApplyUnreadBadge")).last(), QStringLiteral("ApplyUnreadBadge(0)"));
    EXPECT_NE(bubbleWith(a, first)->Row()->Status(), Core::Models::MessageStatus::Read);

    // B accepts: now A learns that B read it.
    auto *requestBar = b.View->findChild<QWidget *>(QStringLiteral("MessageRequestBanner"));
    ASSERT_TRUE(requestBar);
    auto *accept = requestBar->findChild<QAbstractButton *>(QStringLiteral("接受"));
    ASSERT_TRUE(accept);
    click(b, accept);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *sent = bubbleWith(a, first);
            return sent && sent->Row()->Status() == Core::Models::MessageStatus::Read;
        },
        60000));

    // A's newest message goes for both, chosen from the menu a right click on it opens.
    const QString doomed = QStringLiteral("delete me");
    vmA.setComposeText(doomed);
    ASSERT_TRUE(vmA.TrySendCompose());
    const auto previews = [&](const QString &text) {
        const auto rowsA = listRows(a);
        const auto rowsB = listRows(b);
        return !rowsA.isEmpty() && !rowsB.isEmpty() && rowsA[0]->Preview() == text && rowsB[0]->Preview() == text;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubbleWith(a, doomed) && bubbleWith(b, doomed) && previews(doomed); }, 60000));
    auto *target = bubbleWith(a, doomed);
    ASSERT_TRUE(target);
    QTest::mouseClick(a.View->windowHandle(), Qt::RightButton, {},
                      target->mapTo(a.View.get(), target->rect().center()));
    drainUiLoop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.IsMessageContextMenuOpen(); }, 10000));
    ASSERT_TRUE(vmA.ContextMenuMessage());
    EXPECT_EQ(vmA.ContextMenuMessage()->Body(), doomed);
    shot(a, QStringLiteral("two-windows-right-click-menu"));
    auto *card = a.View->findChild<QWidget *>(QStringLiteral("messageMenuCard"));
    ASSERT_TRUE(card);
    click(a, card->findChild<QAbstractButton *>(QStringLiteral("删除")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubbleWith(a, doomed) && !bubbleWith(b, doomed); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews(first); }, 60000))
        << listRows(a)[0]->Preview().toStdString() << " / " << listRows(b)[0]->Preview().toStdString();
    shot(a, QStringLiteral("two-windows-after-delete"));

    // A picture without a caption: no text of its own under it, so nothing to translate.
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#3B8ED0")));
    const QString path = temp.file(QStringLiteral("test.png"));
    ASSERT_TRUE(picture.save(path));
    Corvanti::Testing::waitFor(vmA.SendPickedFileAsync(path, false), Long);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attachmentItem(a) != nullptr; }, 60000)) << vmA.StatusText().toStdString();
    EXPECT_FALSE(attachmentItem(a)->DataContext()->HasVisibleBody());
    EXPECT_EQ(shownWith(a.View->HistoryDocument(), QStringLiteral("[文件]")), nullptr);
    // The list keeps its line for it (the picture may go re-encoded, under its new name).
    EXPECT_TRUE(listRows(a)[0]->Preview().startsWith(QStringLiteral("[文件] test.")))
        << listRows(a)[0]->Preview().toStdString();

    // At B it carries no text either; an incoming item's time stands under its bubble.
    ASSERT_TRUE(QTest::qWaitFor([&] { return attachmentItem(b) != nullptr; }, 60000));
    MessageListItem *received = attachmentItem(b);
    EXPECT_FALSE(received->DataContext()->HasVisibleBody());
    auto *receivedBubble = received->findChild<QWidget *>(QStringLiteral("Bubble"));
    auto *time = received->findChild<EmojiTextBlock *>(QStringLiteral("MetaBelow"));
    ASSERT_TRUE(receivedBubble && time);
    EXPECT_TRUE(time->isVisible());
    EXPECT_EQ(time->Text(), received->DataContext()->MetaLabel());
    EXPECT_GE(onWindow(b, time).top(), onWindow(b, receivedBubble).bottom());
    shot(a, QStringLiteral("two-windows-picture-sent"));
    shot(b, QStringLiteral("two-windows-picture-received"));
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
