#pragma once
// A fill of a rounded rectangle in one colour, drawn into a picture at the display's pixel size
// so that one picture pixel lands on one device pixel (the message bubbles' backgrounds).

#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QString>

namespace Quelvan::Controls::Overlays {

class RoundedFill {
public:
    // The colour is read once ("#AARRGGBB" or "#RRGGBB"); the radius is in logical pixels.
    RoundedFill(const QString &colour, float radius);

    QColor Colour() const { return m_colour; }
    float Radius() const { return m_radius; }

    // The brush that paints rect at the given display scaling: a picture of ceiling(w * scaling) by
    // ceiling(h * scaling) pixels, scaled back by 1 / scaling (unless scaling is within 0.001 of 1)
    // and moved to the rectangle's corner. An empty rectangle gives a fully transparent solid brush.
    QBrush CreateBrush(const QRectF &rect, float scaling) const;

private:
    QColor m_colour;
    float m_radius;
};

} // namespace Quelvan::Controls::Overlays
