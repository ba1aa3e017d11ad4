#include "platform/ui/BadgeIconHelper.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace Corvanti::Platform {

QImage BadgeIconHelper::CreateBadgeIcon(int count, int size)
{
    QImage image(qMax(size, 0), qMax(size, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (count <= 0 || size <= 0)
        return image;

    const int radius = size / 2;
    const QPointF centre(size * 0.5, size * 0.5);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFFF0000));
    painter.drawEllipse(centre, radius, radius);

    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(qMax(radius, 1));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const QRectF box = QFontMetricsF(font).boundingRect(text);
    painter.setPen(QColor::fromRgba(0xFFFFFFFF));
    // The measured box sits centred on the disc; drawText positions by baseline.
    painter.drawText(QPointF(centre.x() - box.width() / 2 - box.left(), centre.y() - box.height() / 2 - box.top()),
                     text);
    painter.end();
    return image;
}

} // namespace Corvanti::Platform
