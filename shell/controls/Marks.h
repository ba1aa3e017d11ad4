#pragma once
// The pictures the program draws itself where its resources hold none: a mark per chat service
// (a short label on a colour of its own), the product mark and the round initial picture of a
// person without a photo. Every view that shows a service logo gets the mark through
// ResourceImages, which falls back to it for the logo addresses.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace Corvanti::Controls {

class Marks {
public:
    struct Service {
        QString name;  // the service as the user knows it
        QString label; // what the mark shows
        QColor fill;
    };

    // The service a logo address ("res://Corvanti/Resources/logo/<file>", or
    // "res://Corvanti/Resources/App/<name>.png") names; empty name for any other address.
    static Service ServiceOfLogo(const QString &address);
    // The mark of the service a logo address names, size × size; a null image for any other address.
    static QImage LogoMark(const QString &address, int size = 64);
    // A rounded tile with the label centred on the fill.
    static QImage Tile(const QString &label, const QColor &fill, int size);
    // The product mark: the product's symbol and its name ("科文迪" in Chinese, else "Corvanti"),
    // for either theme (light text on the product's colour).
    static QImage Product(QSize size, bool chinese = false);
    // The product mark in the interface's language.
    static QImage ProductLogo(QSize size);
    // A round picture with the name's first letter on a colour that the name picks.
    static QImage Initial(const QString &name, int size);
    // The colour Initial uses for a name.
    static QColor InitialFill(const QString &name);
};

} // namespace Corvanti::Controls
