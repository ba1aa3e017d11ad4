/*
 * Draws the button's text turned by a stored angle: the setters keep a value and have the button
 * repainted, and paintEvent reads the values afresh.
 */
#include "client/ui/views/composer/RefreshSpinButton.h"

#include <QPainter>

namespace Quelvan::Controls::Composer {

RefreshSpinButton::RefreshSpinButton(QWidget *parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("↻"));
    setCursor(Qt::PointingHandCursor);
}

void RefreshSpinButton::SetAngle(double degrees)
{
    if (degrees == m_angle)
        return;
    m_angle = degrees;
    update();
}

void RefreshSpinButton::SetForeground(const QString &colour)
{
    m_foreground = colour;
    update();
}

void RefreshSpinButton::SetFontPixels(int pixels)
{
    QFont f = font();
    // QFont takes only pixel sizes above zero, so a size scaled down to 0 becomes 1.
    f.setPixelSize(qMax(1, pixels));
    setFont(f);
}

void RefreshSpinButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The floating-point centre of a 22 by 22 button is (11, 11); QRect's own would be (10, 10),
    // and the glyph would wobble as it turns.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(m_angle);
    painter.translate(-centre);
    QColor colour = QColor::fromString(m_foreground);
    if (!isEnabled())
        colour.setAlphaF(0.6f);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace Quelvan::Controls::Composer
