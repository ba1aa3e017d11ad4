#pragma once
// Counts the pixels of a picture that show a colour: alpha equal, each channel within tolerance.

#include <QColor>
#include <QImage>

#include <cstdlib>

inline int CountPixels(const QImage &image, const QColor &colour, int tolerance = 0)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.alpha() == colour.alpha() && std::abs(c.red() - colour.red()) <= tolerance &&
                 std::abs(c.green() - colour.green()) <= tolerance && std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}
