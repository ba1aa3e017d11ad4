#pragma once
// The host side of the view's input: every key press and mouse press meant for an element inside
// the host's area reaches the desktop view first. Qt gives a focused input most keys itself and
// takes Tab, Backtab and shortcuts before keyPressEvent, so the router watches the application's
// events and runs the view's rules on the key's first delivery (ShortcutOverride, else KeyPress),
// taking the key exactly where a rule handled it; mouse presses are only reported, never taken.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace Quelvan::Controls {

class RovoziAppView;

class HostInputRouter : public QObject {
    Q_OBJECT
public:
    // area: the host's part of its window; view: the view in force now (may be none).
    HostInputRouter(QWidget *area, std::function<RovoziAppView *()> view, QObject *parent = nullptr);
    ~HostInputRouter() override;

    // Whether the view handled the last key it was handed.
    bool LastKeyHandled() const { return m_lastHandled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inArea(const QWidget *widget) const;
    // The widget of the area the event is delivered to, when it is one: for a key, the focused one.
    QWidget *ownWidget(const QObject *watched, QEvent::Type type) const;
    bool routeKey(QWidget *target, QKeyEvent *key);

    QPointer<QWidget> m_area;
    std::function<RovoziAppView *()> m_view;
    // The key whose ShortcutOverride the view has seen; its KeyPress is not run again.
    struct Pending {
        bool Set = false;
        int Key = 0;
        Qt::KeyboardModifiers Modifiers;
        quint64 Timestamp = 0;
        bool Handled = false;
    } m_pending;
    // The press last reported: its copies that climb to the parents are the same press.
    struct Press {
        bool Set = false;
        quint64 Timestamp = 0;
        QPointF Global;
        Qt::MouseButton Button = Qt::NoButton;
    } m_press;
    bool m_lastHandled = false;
};

} // namespace Quelvan::Controls
