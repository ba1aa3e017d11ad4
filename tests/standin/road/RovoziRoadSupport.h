#pragma once
// What the Rovozi road's steps read of the client's views: shown children, the rail's buttons, the
// messages the history shows with their translation lines, the chat list's rows.
#include "tests/standin/road/RoadDriver.h"

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "client/ui/views/RovoziAppView.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QSet>

namespace Corvanti::Road {

using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::Rendering::HistoryBubble;
using Quelvan::Controls::Rendering::MessageListItem;
using Quelvan::Controls::ViewModels::ConversationItemViewModel;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

template <typename T = QWidget>
inline T *shownChild(QWidget *in, const QString &name)
{
    for (T *w : in ? in->findChildren<T *>(name) : QList<T *>())
        if (shown(w))
            return w;
    return nullptr;
}

// The navigation rail's button of the glyph ("💬" chats, "📞" calls, "◫" stories).
inline QWidget *navButton(QWidget *view, const QString &glyph)
{
    for (QWidget *b : view ? view->findChildren<QWidget *>(QStringLiteral("NavButton")) : QList<QWidget *>())
        if (shown(b) && b->property("NavIcon").toString() == glyph)
            return b;
    return nullptr;
}

// One message the history shows: the element a user points at and the row it shows.
struct ShownMessage {
    QWidget *element = nullptr;
    MessageItemViewModel *row = nullptr;
};

inline QList<ShownMessage> shownMessages(RovoziAppView *view)
{
    QList<ShownMessage> out;
    QWidget *history = view ? view->HistoryDocument() : nullptr;
    if (!shown(history))
        return out;
    QSet<MessageItemViewModel *> seen;
    for (auto *bubble : history->findChildren<HistoryBubble *>())
        if (shown(bubble) && bubble->Row() && !seen.contains(bubble->Row())) {
            seen.insert(bubble->Row());
            out << ShownMessage{bubble, bubble->Row()};
        }
    for (auto *item : history->findChildren<MessageListItem *>())
        if (shown(item) && item->DataContext() && !seen.contains(item->DataContext())) {
            seen.insert(item->DataContext());
            out << ShownMessage{item, item->DataContext()};
        }
    return out;
}

inline std::optional<ShownMessage> messageWith(RovoziAppView *view, const QString &body)
{
    for (const ShownMessage &m : shownMessages(view))
        if (m.row->Body() == body)
            return m;
    return std::nullopt;
}

// The translation line the message shows under it; empty without one.
inline QString lineUnder(QWidget *message)
{
    QWidget *text = shownChild(message, QStringLiteral("TranslationText"));
    return text ? text->property("Text").toString().trimmed() : QString();
}

// The newest shown message of the direction (outgoing or not), with a text of its own.
inline std::optional<ShownMessage> newestText(RovoziAppView *view, bool outgoing)
{
    std::optional<ShownMessage> found;
    for (const ShownMessage &m : shownMessages(view))
        if (m.row->IsOutgoing() == outgoing && !m.row->HasAttachment() && !m.row->Body().isEmpty() &&
            (!found || m.row->SentAtMs() >= found->row->SentAtMs()))
            found = m;
    return found;
}

inline QList<ConversationItemViewModel *> chatRows(RovoziAppView *view)
{
    QList<ConversationItemViewModel *> out;
    auto *list = view ? view->findChild<QListView *>(QStringLiteral("ConversationList")) : nullptr;
    if (!shown(list) || !list->model())
        return out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        if (auto *row = qobject_cast<ConversationItemViewModel *>(
                list->model()->index(i, 0).data(Qt::UserRole + 1).value<QObject *>()))
            out << row;
    return out;
}

// The texts of the shown labels below a widget, in order.
inline QStringList shownTexts(QWidget *in)
{
    QStringList out;
    for (QLabel *label : in ? in->findChildren<QLabel *>() : QList<QLabel *>())
        if (shown(label) && !label->text().trimmed().isEmpty())
            out << label->text().trimmed();
    return out;
}


} // namespace Corvanti::Road
