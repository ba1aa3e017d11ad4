#include "client/ui/views/keys/HostInputRouter.h"

#include "client/ui/views/RovoziAppView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Quelvan::Controls {

HostInputRouter::HostInputRouter(QWidget *area, std::function<RovoziAppView *()> view, QObject *parent)
    : QObject(parent), m_area(area), m_view(std::move(view))
{
    if (qApp)
        qApp->installEventFilter(this);
}

HostInputRouter::~HostInputRouter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool HostInputRouter::inArea(const QWidget *widget) const
{
    return widget && m_area && (widget == m_area || m_area->isAncestorOf(widget));
}

bool HostInputRouter::routeKey(QWidget *target, QKeyEvent *key)
{
    RovoziAppView *view = m_view ? m_view() : nullptr;
    if (!view || (target != view && !view->isAncestorOf(target) && !inArea(target)))
        return false;
    const bool was = key->isAccepted();
    view->HandleKeyDown(key);
    const bool handled = key->isAccepted();
    if (!handled)
        key->setAccepted(was);
    m_lastHandled = handled;
    return handled;
}

QWidget *HostInputRouter::ownWidget(const QObject *watched, QEvent::Type type) const
{
    if (!m_area)
        return nullptr;
    // Found by address among the widgets of the area, never by a call on the object: the filter sees
    // every object of the program, the engine's own items among them, whose types the toolkit's
    // libraries keep to themselves.
    if (type != QEvent::MouseButtonPress) {
        // A key's first delivery is to the focused widget of the area's window.
        QWidget *window = m_area->window();
        QWidget *focused = window->focusWidget() ? window->focusWidget() : window;
        return static_cast<const QObject *>(focused) == watched && inArea(focused) ? focused : nullptr;
    }
    if (static_cast<const QObject *>(m_area.data()) == watched)
        return m_area;
    for (QWidget *w : m_area->findChildren<QWidget *>())
        if (static_cast<const QObject *>(w) == watched)
            return inArea(w) ? w : nullptr;
    return nullptr;
}

bool HostInputRouter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return false;
    QWidget *widget = ownWidget(watched, type);
    if (!widget)
        return false;

    if (type == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        const bool same = m_press.Set && m_press.Timestamp == press->timestamp()
                          && m_press.Global == press->globalPosition() && m_press.Button == press->button();
        if (same)
            return false;
        m_press = {true, press->timestamp(), press->globalPosition(), press->button()};
        if (RovoziAppView *view = m_view ? m_view() : nullptr)
            view->HandlePreviewMouseDown(press);
        return false;
    }

    // A key climbs from the focused element to its parents; only its first delivery counts (the
    // widget is the focused one, see ownWidget).
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        const bool handled = routeKey(widget, key);
        m_pending = {true, key->key(), key->modifiers(), key->timestamp(), handled};
        return handled;
    }
    if (m_pending.Set && m_pending.Key == key->key() && m_pending.Modifiers == key->modifiers()
        && m_pending.Timestamp == key->timestamp()) {
        // Run already at its ShortcutOverride.
        m_pending.Set = false;
        if (m_pending.Handled) {
            key->accept();
            return true;
        }
        return false;
    }
    m_pending.Set = false;
    return routeKey(widget, key);
}

} // namespace Quelvan::Controls
