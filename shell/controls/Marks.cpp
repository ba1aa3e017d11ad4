#include "shell/controls/Marks.h"

#include "core/state/Globals.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace Corvanti::Controls {

namespace {

constexpr const char *LogoPrefix = "res://Corvanti/Resources/logo/";
constexpr const char *AppPrefix = "res://Corvanti/Resources/App/";

struct Entry {
    const char *file;
    const char *name;
    const char *label;
    QRgb fill;
};

// Dark enough that the white label keeps its contrast; no two alike.
constexpr Entry Services[] = {
    {"whatsapp.png", "WhatsApp", "W", 0xFF1B7F4C},
    {"whatsappplus.png", "WhatsApp+", "W+", 0xFF0E5E45},
    {"telegramZ.png", "Telegram", "T", 0xFF1F6FB2},
    {"telegramK.png", "TelegramK", "TK", 0xFF174E80},
    {"facebook.png", "Facebook", "F", 0xFF3A56A0},
    {"messenger.png", "Messenger", "M", 0xFF7442C8},
    {"line.png", "Line", "L", 0xFF2A7D2E},
    {"zalo.png", "Zalo", "Z", 0xFF0A6E84},
    {"instagram.png", "Instagram", "IG", 0xFFB0306A},
    {"google-voice.png", "Google Voice", "GV", 0xFFB35A0F},
    {"tiktok.png", "Tiktok", "TT", 0xFF202124},
    {"discord.png", "Discord", "D", 0xFF4B4FB5},
    {"skype.png", "Skype", "S", 0xFF0D6FA3},
    {"wechat.png", "WeChat", "WC", 0xFF4C7F1A},
    {"Rovozi.png", "Rovozi", "R", 0xFFA23E2C},
};

constexpr QRgb ProductFill = 0xFF0B7A71;

// Initial pictures: a colour per name, each dark enough for the white letter.
constexpr QRgb InitialFills[] = {0xFF0B7A71, 0xFF1F6FB2, 0xFF7442C8, 0xFFB0306A,
                                 0xFFB35A0F, 0xFF2A7D2E, 0xFF4B4FB5, 0xFF5A6270};

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The largest bold font in which the text fits the box.
QFont fitted(const QString &text, const QSizeF &box)
{
    QFont font;
    font.setBold(true);
    qreal px = box.height();
    font.setPixelSize(qMax(1, int(px)));
    while (px > 4) {
        QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height() * 1.25)
            break;
        px -= 1;
        font.setPixelSize(int(px));
    }
    return font;
}

void drawCentred(QPainter &p, const QRectF &box, const QString &text, const QColor &colour)
{
    p.setFont(fitted(text, box.size()));
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

Marks::Service Marks::ServiceOfLogo(const QString &address)
{
    const auto found = [](const Entry &e) {
        return Service{QString::fromUtf8(e.name), QString::fromUtf8(e.label), QColor::fromRgba(e.fill)};
    };
    if (address.startsWith(QLatin1String(LogoPrefix))) {
        const QStringView file = QStringView(address).mid(qsizetype(qstrlen(LogoPrefix)));
        for (const Entry &e : Services)
            if (file == QLatin1String(e.file))
                return found(e);
    } else if (address.startsWith(QLatin1String(AppPrefix)) && address.endsWith(QLatin1String(".png"))) {
        const QStringView name = QStringView(address).mid(qsizetype(qstrlen(AppPrefix))).chopped(4);
        for (const Entry &e : Services)
            if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
                return found(e);
    }
    return {};
}

QImage Marks::LogoMark(const QString &address, int size)
{
    const Service service = ServiceOfLogo(address);
    if (service.name.isEmpty())
        return {};
    return Tile(service.label, service.fill, size);
}

QImage Marks::Tile(const QString &label, const QColor &fill, int size)
{
    QImage image = blank(QSize(size, size));
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    p.fillPath(tile, fill);
    const qreal inset = size * (label.size() > 1 ? 0.14 : 0.2);
    drawCentred(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), label, Qt::white);
    return image;
}

QImage Marks::Product(QSize size, bool chinese)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const qreal h = size.height();
    QPainterPath pill;
    pill.addRoundedRect(QRectF(0, 0, size.width(), h), h * 0.3, h * 0.3);
    p.fillPath(pill, QColor::fromRgba(ProductFill));
    // The symbol: a speech bubble with a small tail, light on the product's colour.
    const QRectF bubble(h * 0.18, h * 0.2, h * 0.64, h * 0.5);
    QPainterPath symbol;
    symbol.addRoundedRect(bubble, h * 0.12, h * 0.12);
    QPolygonF tail({QPointF(bubble.left() + h * 0.14, bubble.bottom() - 1),
                    QPointF(bubble.left() + h * 0.12, bubble.bottom() + h * 0.16),
                    QPointF(bubble.left() + h * 0.32, bubble.bottom() - 1)});
    symbol.addPolygon(tail);
    p.fillPath(symbol.simplified(), Qt::white);
    const QString name = chinese ? QStringLiteral("科文迪") : QStringLiteral("Corvanti");
    const QRectF text(h * 0.95, h * 0.12, size.width() - h * 1.1, h * 0.76);
    drawCentred(p, text, name, Qt::white);
    return image;
}

QImage Marks::ProductLogo(QSize size)
{
    return Product(size, Core::Utils::Globals::Instance().GlobalCultureName() == QLatin1String("zh-CN"));
}

QColor Marks::InitialFill(const QString &name)
{
    const QString key = name.trimmed();
    const size_t slot = key.isEmpty() ? 0 : size_t(qHash(key, 0)) % std::size(InitialFills);
    return QColor::fromRgba(InitialFills[slot]);
}

QImage Marks::Initial(const QString &name, int size)
{
    const QString key = name.trimmed();
    // The first letter (a whole surrogate pair), upper case; "?" without a name.
    QString letter = key.isEmpty() ? QStringLiteral("?") : key.left(key.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    QImage image = blank(QSize(size, size));
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(InitialFill(key));
    p.drawEllipse(QRectF(0, 0, size, size));
    const qreal inset = size * 0.24;
    drawCentred(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), letter, Qt::white);
    return image;
}

} // namespace Corvanti::Controls
