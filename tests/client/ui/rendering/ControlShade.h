#pragma once
// How light the style draws a check box's box or a scroll bar, as the mean grey (0 black, 255 white)
// of its pixels in a grab of the widget.

#include <QCheckBox>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

inline int MeanGrey(const QImage &image, QRect area)
{
    area = area.intersected(image.rect());
    if (area.isEmpty())
        return -1;
    long long sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return int(sum / (qint64(area.width()) * area.height()));
}

// The inside of the box (its outline left out), where an unchecked box shows only its fill.
inline int IndicatorGrey(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage image = box->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QRect inner = indicator.adjusted(3, 3, -3, -3);
    return MeanGrey(image, QRect(inner.topLeft() * ratio, inner.size() * ratio));
}

inline int BarGrey(QScrollBar *bar)
{
    const QImage image = bar->grab().toImage();
    return MeanGrey(image, image.rect());
}
