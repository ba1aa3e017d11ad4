#pragma once
// Builds the message history into a HistoryTextBox, one block per message (and a day header
// before it when it has one). A message that is nothing but text is a bubble with its hover
// toolbar beside it (and, when it carries what a bubble cannot show, a message item after them);
// every other message is a message item. The caller resets and adds every row again after each
// change of the rows: blocks of rows whose message and shape did not change are reused. Older rows
// put before the ones shown (a page up) are built alone by Prepend, at a cost of the page's size.

#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QList>
#include <QWidget>

namespace Quelvan::Controls::Rendering {

class HistoryTextBox;
class HistoryBubble;

class MessageHistoryDocument {
public:
    static constexpr double BodyWidthRatio = 0.7;

    static HistoryTextBox *Create(QWidget *parent = nullptr);
    static void PinToEnd(QWidget *box);
    static void Reset(QWidget *box);
    static void Add(QWidget *box, const QList<ViewModels::MainViewModel::MessageRow> &rows);
    static double BodyPixelWidth(QWidget *box);
    // When the rows are the rows shown (the same rows, in order) with older ones before them, and
    // the first row shown keeps its shape: builds the older rows' blocks above the others, keeps
    // the reader's row in place, and answers true. Else changes nothing and answers false.
    static bool Prepend(QWidget *box, const QList<ViewModels::MainViewModel::MessageRow> &rows);

    // The rules Add decides by.
    static bool IsPlainText(const ViewModels::MessageItemViewModel &row);
    static bool NeedsFullItem(const ViewModels::MessageItemViewModel &row);
    // The index of the style in the box's table (see HistoryTextBox::Style); -1 for no history box.
    static int Style(QWidget *box, const QString &foreground, double size, const QString &background = {});
    // Fills the bubble again from its row, its translation line included.
    static void FillBubble(HistoryTextBox *box, HistoryBubble *bubble);
    // Appends the translation line once, when the row has a processed line.
    static void EnsureTranslation(HistoryTextBox *box, HistoryBubble *bubble);
    // The parts of a message's row block in order: the unread divider when the row has one, bubble
    // and toolbar (toolbar first for an outgoing message), then the message item; or the message
    // item alone.
    static QList<QWidget *> RowParts(const QWidget *row);

private:
    // The blocks of a row not shown before.
    static HistoryTextBox::Entry buildEntry(HistoryTextBox *history, const ViewModels::MainViewModel::MessageRow &shared,
                                            const QString &key, bool plain, bool full, double bodyWidth,
                                            QWidget *page);
};

} // namespace Quelvan::Controls::Rendering
