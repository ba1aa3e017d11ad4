#pragma once
// Whether a one-line label shows its whole text, read from what it draws: the ink of its grab
// against the same text drawn with its font and colour in ample room.

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QString>

#include <cstdlib>
#include <utility>

namespace Corvanti::Testing {

// The first and last columns of the picture whose pixels stand out from its first pixel; -1 without.
inline std::pair<int, int> InkColumns(const QImage &picture)
{
    const QColor ground = picture.pixelColor(0, 0);
    int first = -1;
    int last = -1;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) > 90) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

// Why the label does not show the whole text; empty when it does. Its text starts at the left of
// its contents and its first pixel is its background.
inline QString DrawnCutFault(QLabel *label, const QString &whole)
{
    if (!label || !label->isVisible())
        return QStringLiteral("the line does not show");
    const QImage drawn = label->grab().toImage().scaled(label->size());
    const auto [from, to] = InkColumns(drawn);
    QImage ample(label->width() * 3, label->height(), QImage::Format_RGB32);
    ample.fill(drawn.pixelColor(0, 0));
    {
        QPainter p(&ample);
        p.setFont(label->font());
        p.setPen(label->palette().color(label->foregroundRole()));
        p.drawText(QRect(label->contentsRect().left(), 0, ample.width(), ample.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   whole);
    }
    const auto [wholeFrom, wholeTo] = InkColumns(ample);
    const QString seen = QStringLiteral("drawn %1..%2 of %3, \"%4\" whole %5..%6")
                             .arg(from)
                             .arg(to)
                             .arg(label->width())
                             .arg(whole)
                             .arg(wholeFrom)
                             .arg(wholeTo);
    if (from < 0 || wholeFrom < 0)
        return QStringLiteral("no ink: ") + seen;
    if (to >= label->width() - 1)
        return QStringLiteral("the ink runs into the edge: ") + seen;
    if (to - from < wholeTo - wholeFrom - 2)
        return QStringLiteral("less is drawn than the whole text: ") + seen;
    return {};
}

} // namespace Corvanti::Testing
