#pragma once
// A left-button press on an element runs an action; the press is taken only when the action says it
// acted, so an element can act for some presses and let the others reach its containers.

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace Quelvan::Controls::Overlays {

class LeftPress : public QObject {
public:
    // Lives as long as the element.
    LeftPress(QWidget *element, std::function<bool()> act) : QObject(element), m_act(std::move(act))
    {
        element->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        if (!m_act || !m_act())
            return false;
        // Taken: an ignored press would still reach the element's containers.
        event->accept();
        return true;
    }

private:
    std::function<bool()> m_act;
};

} // namespace Quelvan::Controls::Overlays
