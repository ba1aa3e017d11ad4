/*
 * Creates the history box and derives the width available to a message body from the width of that
 * box.
 */
#include "client/ui/rendering/MessageHistoryDocument.h"

#include "client/ui/rendering/HistoryTextBox.h"

#include <algorithm>

namespace Quelvan::Controls::Rendering {

HistoryTextBox *MessageHistoryDocument::Create(QWidget *parent)
{
    return new HistoryTextBox(parent);
}

void MessageHistoryDocument::PinToEnd(QWidget *) {}

void MessageHistoryDocument::Reset(QWidget *) {}

void MessageHistoryDocument::Add(QWidget *, const QList<ViewModels::MainViewModel::MessageRow> &) {}

double MessageHistoryDocument::BodyPixelWidth(QWidget *box)
{
    double width = box ? box->width() : 0;
    if (width < 80) // not laid out yet
        width = 800;
    // A null box or one under 80 counts as 800, giving (800 - 32) * 0.7 = 537.6; a width of 100
    // gives 47.6, raised to 120.
    return std::max(120.0, (width - 32) * BodyWidthRatio);
}

} // namespace Quelvan::Controls::Rendering
