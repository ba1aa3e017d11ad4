#include "client/ui/install/CountryDialListItem.h"

#include "client/ui/install/InstallElements.h"
#include "client/ui/overlays/Layout.h"

#include <QMouseEvent>
#include <QPainter>

namespace Quelvan::Controls::Install {

using namespace Overlays;

CountryDialListItem::CountryDialListItem(const Core::Util::CountryDialOption &option, Rendering::ZoomMetrics &zoom,
                                         QWidget *parent)
    : QWidget(parent), m_option(option), m_zoom(zoom)
{
    InitializeComponent();
}

void CountryDialListItem::InitializeComponent()
{
    setObjectName(QStringLiteral("countryRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    new LayerStack(this);
    SetSize(this, m_zoom, Length::Percent(100), Length::Px(36));
    TextBlock *text = Elements::Text(m_zoom, m_option.Display(), 13, QStringLiteral("#1B1B1B"));
    text->setObjectName(QStringLiteral("countryName"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    Elements::Add(this, text);
    Place(text, m_zoom, [](Placement &p) {
        p.Margin = QMarginsF(12, 8, 12, 0);
        p.Vertical = Align::Start;
    });
}

void CountryDialListItem::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QString CountryDialListItem::Background() const
{
    if (m_selected)
        return QStringLiteral("#DBEAFE");
    return m_pointerOver ? QStringLiteral("#EEF2FF") : QStringLiteral("Transparent");
}

void CountryDialListItem::paintEvent(QPaintEvent *)
{
    const QColor fill = ParseColour(Background());
    if (fill.isValid() && fill.alpha() > 0)
        QPainter(this).fillRect(rect(), fill);
}

void CountryDialListItem::enterEvent(QEnterEvent *event)
{
    m_pointerOver = true;
    update();
    QWidget::enterEvent(event);
}

void CountryDialListItem::leaveEvent(QEvent *event)
{
    m_pointerOver = false;
    update();
    QWidget::leaveEvent(event);
}

void CountryDialListItem::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CountryDialListItem::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit Picked();
}

} // namespace Quelvan::Controls::Install
