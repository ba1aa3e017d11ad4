#pragma once
// Steps of a user in the two windows of TwoWindowsFixture.h: reading the chat list, finding a
// message in the history, pointer clicks and the message menu through the hover bar.

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QListView>

namespace Quelvan::Testing::TwoWindows {

using Controls::Rendering::HistoryBubble;
using Controls::Rendering::HoverGlyph;
using Controls::Rendering::MessageHoverActions;
using Controls::Rendering::MessageListItem;
using Controls::ViewModels::ConversationItemViewModel;
using Controls::ViewModels::MessageItemViewModel;

// The rows of the window's conversation list, as its list model holds them.
inline QList<ConversationItemViewModel *> listRows(Window &w)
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

// Gives the element its window's keyboard focus (the window is asked to be active too; without a
// window manager it may stay inactive, and keys still go to its focus element).
inline void focus(Window &w, QWidget *element)
{
    w.View->activateWindow();
    element->setFocus(Qt::OtherFocusReason);
    // The keys that follow show whether it took.
    static_cast<void>(QTest::qWaitFor([&] { return w.View->focusWidget() == element; }, 5000));
}

// The history's bubble that shows the body, or null.
inline HistoryBubble *bubbleWith(Window &w, const QString &body)
{
    auto *history = w.View->HistoryDocument();
    if (!history)
        return nullptr;
    for (auto *bubble : history->findChildren<HistoryBubble *>())
        if (bubble->isVisible() && bubble->Row() && bubble->Row()->Body() == body)
            return bubble;
    return nullptr;
}

// A left click at the middle of a shown element, through its window as a user's pointer.
inline void click(Window &w, QWidget *element)
{
    ASSERT_TRUE(element);
    ASSERT_TRUE(QTest::qWaitFor([&] { return element->isVisible(); }, 10000)) << element->objectName().toStdString();
    QTest::mouseClick(w.View->windowHandle(), Qt::LeftButton, {},
                      element->mapTo(w.View.get(), element->rect().center()));
    drainUiLoop();
}

// The shown element of the history that holds the body: a plain text's bubble, or the full item of
// a message with more (a quote, reactions).
inline QWidget *messageWith(Window &w, const QString &body)
{
    if (auto *bubble = bubbleWith(w, body))
        return bubble;
    auto *history = w.View->HistoryDocument();
    if (!history)
        return nullptr;
    for (auto *item : history->findChildren<MessageListItem *>())
        if (item->isVisible() && item->DataContext() && item->DataContext()->Body() == body)
            return item;
    return nullptr;
}

inline MessageItemViewModel *rowOf(QWidget *message)
{
    if (auto *bubble = qobject_cast<HistoryBubble *>(message))
        return bubble->Row();
    if (auto *item = qobject_cast<MessageListItem *>(message))
        return item->DataContext();
    return nullptr;
}

// Moves the pointer over the message and presses the glyph of its hover bar ("…" the menu, "♡" the
// first quick reaction).
inline void pressHoverGlyph(Window &w, QWidget *message, const QString &glyph)
{
    ASSERT_TRUE(message);
    // From outside the history, so that the message sees the pointer come in.
    QTest::mouseMove(w.View->windowHandle(), QPoint(5, 5));
    drainUiLoop();
    QTest::mouseMove(w.View->windowHandle(), message->mapTo(w.View.get(), message->rect().center()));
    QWidget *bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (auto *item = qobject_cast<MessageListItem *>(message)) {
                bar = item->HoverOpacity() > 0.99 ? item : nullptr;
                return bar != nullptr;
            }
            for (auto *b : w.View->HistoryDocument()->findChildren<MessageHoverActions *>())
                if (b->DataContext() == rowOf(message) && b->IsShown())
                    bar = b;
            return bar != nullptr;
        },
        10000));
    HoverGlyph *target = nullptr;
    for (auto *g : bar->findChildren<HoverGlyph *>())
        if (g->Glyph() == glyph)
            target = g;
    ASSERT_TRUE(target) << glyph.toStdString();
    QTest::mouseClick(w.View->windowHandle(), Qt::LeftButton, {}, target->mapTo(w.View.get(), target->rect().center()));
    drainUiLoop();
}

// Opens the message menu of the message from its hover bar and chooses the row.
inline void chooseFromMenu(Window &w, const QString &body, const QString &row)
{
    pressHoverGlyph(w, messageWith(w, body), QStringLiteral("…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ViewModel->IsMessageContextMenuOpen(); }, 10000));
    auto *card = w.View->findChild<QWidget *>(QStringLiteral("messageMenuCard"));
    ASSERT_TRUE(card);
    click(w, card->findChild<QAbstractButton *>(row));
    ASSERT_FALSE(w.ViewModel->IsMessageContextMenuOpen());
}

} // namespace Quelvan::Testing::TwoWindows
