/*
 * Keeps a child widget of the view standing above its current anchor. ShowAt stores the anchor,
 * watches its events and calls place, which takes the raw position from Placed, clamps it into the
 * view and moves the popup there. While the popup is visible, resize, move and layout events of
 * the view or the anchor run place again. Close hides it and stops watching the anchor.
 */
#include "client/ui/overlays/AnchoredPopup.h"

#include <QEvent>

namespace Quelvan::Controls::Overlays {

AnchoredPopup::AnchoredPopup(QWidget *view) : QWidget(view)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The search box inside takes the typing.
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (view)
        view->installEventFilter(this);
}

void AnchoredPopup::SetMargins(const Margins &margins)
{
    m_margins = margins;
    if (isVisible())
        place();
}

QRect AnchoredPopup::Placed() const
{
    QWidget *view = parentWidget();
    if (!m_anchor || !view)
        return geometry();
    // mapTo requires the view to be an ancestor of the anchor.
    const QRect anchor(m_anchor->mapTo(view, QPoint(0, 0)), m_anchor->size());
    // QRect::right() would be one pixel short. With an anchor at 300, 40 wide, right is 340;
    // LeftFromRight -10 and OwnWidthLeft at a width of 200 give left = 130.
    const int right = anchor.left() + anchor.width();
    const int left = right + m_margins.LeftFromRight - (m_margins.OwnWidthLeft ? width() : 0);
    const int top = anchor.top() - m_margins.Gap - height();
    return {QPoint(left, top), size()};
}

void AnchoredPopup::place()
{
    QWidget *view = parentWidget();
    QRect at = Placed();
    if (view) {
        // qMax keeps the upper bound from going negative: a popup wider than the view is pinned to
        // its left edge.
        at.moveLeft(qBound(0, at.left(), qMax(0, view->width() - at.width())));
        at.moveTop(qBound(0, at.top(), qMax(0, view->height() - at.height())));
    }
    move(at.topLeft());
    raise();
}

void AnchoredPopup::ShowAt(QWidget *anchor)
{
    // Without this, the previous anchor would go on sending its events here.
    if (m_anchor && m_anchor != anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = anchor;
    if (!anchor) {
        Close();
        return;
    }
    anchor->installEventFilter(this);
    // Placed before it is shown, so it does not first appear at its old position.
    place();
    show();
    raise();
}

void AnchoredPopup::Close()
{
    hide();
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = nullptr;
}

bool AnchoredPopup::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (isVisible() && (type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest) &&
        (watched == parentWidget() || watched == m_anchor))
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace Quelvan::Controls::Overlays
