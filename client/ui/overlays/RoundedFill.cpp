/*
 * Renders a rounded rectangle into a transparent image at device resolution and returns it as a
 * texture brush, whose transform maps the image back onto the logical rectangle.
 */
#include "client/ui/overlays/RoundedFill.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace Quelvan::Controls::Overlays {

RoundedFill::RoundedFill(const QString &colour, float radius) : m_colour(QColor::fromString(colour)), m_radius(radius)
{}

QBrush RoundedFill::CreateBrush(const QRectF &rect, float scaling) const
{
    const int w = int(std::ceil(rect.width() * scaling));
    const int h = int(std::ceil(rect.height() * scaling));
    if (w <= 0 || h <= 0)
        return QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern);

    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The painter ends with this scope, also when drawing throws.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        const qreal r = qreal(m_radius) * scaling;
        painter.drawRoundedRect(QRectF(0, 0, w, h), r, r);
    }
    QBrush brush(picture);
    QTransform transform;
    if (std::abs(scaling - 1.0f) > 0.001f)
        transform = QTransform::fromScale(1.0 / scaling, 1.0 / scaling);
    // Qt applies the left factor first, so the picture shrinks before it moves. In the other order
    // the offset would shrink too: at scaling 1.5, x = 30 would land at 20.
    brush.setTransform(transform * QTransform::fromTranslate(rect.x(), rect.y()));
    return brush;
}

} // namespace Quelvan::Controls::Overlays
