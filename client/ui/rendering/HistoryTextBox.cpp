/*
 * Sets up a frameless scroll area with an empty content widget that is resized along with the
 * viewport.
 */
#include "client/ui/rendering/HistoryTextBox.h"

namespace Quelvan::Controls::Rendering {

HistoryTextBox::HistoryTextBox(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setWidget(new QWidget(this));
}

HistoryTextBox::~HistoryTextBox() = default;

} // namespace Quelvan::Controls::Rendering
