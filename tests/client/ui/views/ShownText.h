#pragma once
// What a view shows as text, read from its widgets: labels, text documents of the history's
// bubbles and any widget with a text property; only widgets that are shown count.

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QWidget>

namespace Quelvan::Testing {

inline QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *bubble = qobject_cast<const Controls::Rendering::BubbleText *>(w))
        return bubble->Document().toPlainText();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    for (const char *name : {"Text", "text"})
        if (const QVariant v = w->property(name); v.isValid())
            return v.toString();
    return {};
}

// The shown widget whose text holds the needle, or null.
inline QWidget *shownWith(QWidget *root, const QString &needle)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisibleTo(root->window()) && w->isVisible() && textOf(w).contains(needle))
            return w;
    return nullptr;
}

// Every shown text under root, for a failure's message.
inline QString shownTexts(QWidget *root)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisible())
            if (const QString t = textOf(w).trimmed(); !t.isEmpty())
                out << t;
    return out.join(QStringLiteral(" | "));
}

} // namespace Quelvan::Testing
