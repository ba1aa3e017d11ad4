/*
 * Puts two navigation predicates and a step callback in front of the text box's own key handling.
 */
#include "client/ui/views/search/ChatSearchBox.h"

#include "client/core/input/KeyboardShortcuts.h"

#include <QKeyEvent>

namespace Quelvan::Controls::Search {

namespace K = Core::Util;

ChatSearchBox::ChatSearchBox(Overlays::ZoomMetrics &zoom, Step step, QWidget *parent)
    : Overlays::TextBox(zoom, parent), m_step(std::move(step))
{}

void ChatSearchBox::keyPressEvent(QKeyEvent *event)
{
    const auto k = K::KeyChord::FromQt(event->key(), event->modifiers());
    const bool newer = K::ChatSearchNav::ShouldStepNextEnter(k);
    const bool older = K::ChatSearchNav::ShouldStepPreviousEnter(k);
    // An empty callback, or one that returns false, lets the key go on to the base class like
    // ordinary typing.
    if ((newer || older) && m_step && m_step(newer)) {
        event->accept();
        return;
    }
    Overlays::TextBox::keyPressEvent(event);
}

} // namespace Quelvan::Controls::Search
