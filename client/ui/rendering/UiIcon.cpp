/*
 * Turns a glyph text into an icon widget and paints two logo marks. A glyph is looked up in an
 * index built once from the drawing table. On a hit its path data is scaled from the 24-unit grid,
 * written into an SVG document and painted by a renderer; on a miss an emoji image or a text label
 * takes its place. Scaling happens before the vector widget is built, so the widget holds data in
 * its own size. A theme switch rebuilds the document, since the stroke colour is part of it.
 */
#include "client/ui/rendering/UiIcon.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"

#include <QColor>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Quelvan::Controls::Rendering {

namespace {

// The drawings on the 24-unit grid, stroked with round caps; dots are strokes of length 0.01.
const QList<QPair<QString, QString>> &iconTable()
{
    static const QList<QPair<QString, QString>> table = [] {
        const QString pencilSquare = QStringLiteral(
            "M11 4H5a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h13a2 2 0 0 0 2-2v-6 M18.5 2.5a2.1 2.1 0 0 1 3 3L12 15l-4 1 1-4z");
        const QString magnifier = QStringLiteral("M11 3a8 8 0 1 0 0 16a8 8 0 1 0 0-16 M21 21l-4.35-4.35");
        const QString handset =
            QStringLiteral("M5 3h3l2 5-2.5 1.5a11 11 0 0 0 6 6L15 13l5 2v3a2 2 0 0 1-2 2A16 16 0 0 1 3 5a2 2 0 0 1 2-2z");
        const QString plus = QStringLiteral("M5 12h14 M12 5v14");
        const QString padlock =
            QStringLiteral("M6 11h12a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z M8 11V7a4 4 0 0 1 8 0v4");
        const QString circle = QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18");
        return QList<QPair<QString, QString>>{
            {QStringLiteral("☰"), QStringLiteral("M4 6h16 M4 12h16 M4 18h16")},
            {QStringLiteral("≡"), QStringLiteral("M3 6h18 M7 12h10 M10 18h4")},
            {QStringLiteral("⋮"), QStringLiteral("M12 5.5h.01 M12 12h.01 M12 18.5h.01")},
            {QStringLiteral("⋯"), QStringLiteral("M5.5 12h.01 M12 12h.01 M18.5 12h.01")},
            {QStringLiteral("✎"), pencilSquare},
            {QStringLiteral("✏"), QStringLiteral("M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z M14.5 5.5l3 3")},
            {QStringLiteral("📝"), pencilSquare},
            {QStringLiteral("🔍"), magnifier},
            {QStringLiteral("🔎"), magnifier},
            {QStringLiteral("📞"), handset},
            {QStringLiteral("📞+"), handset + QStringLiteral(" M18 2v6 M15 5h6")},
            {QStringLiteral("⏚"), QStringLiteral("M3 4h18l-7 8.5V19l-4 2v-8.5z")},
            {QStringLiteral("📹"),
             QStringLiteral("M3 7a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z M16 10l5-3v10l-5-3")},
            {QStringLiteral("☺"), circle + QStringLiteral(" M8 14a5 5 0 0 0 8 0 M9 9.5h.01 M15 9.5h.01")},
            {QStringLiteral("🎤"), QStringLiteral("M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0z M5 11a7 7 0 0 0 14 0 M12 18v3 M9 21h6")},
            {QStringLiteral("➤"), QStringLiteral("M12 19V5 M6 11l6-6 6 6")},
            {QStringLiteral("+"), plus},
            {QStringLiteral("＋"), plus},
            {QStringLiteral("✕"), QStringLiteral("M18 6 6 18 M6 6l12 12")},
            {QStringLiteral("✓"), QStringLiteral("M20 6 9 17l-5-5")},
            {QStringLiteral("←"), QStringLiteral("M19 12H5 M11 6l-6 6 6 6")},
            {QStringLiteral("⌄"), QStringLiteral("m6 9 6 6 6-6")},
            {QStringLiteral("→"), QStringLiteral("M5 12h14 M13 6l6 6-6 6")},
            {QStringLiteral("↻"), QStringLiteral("M20 11a8 8 0 0 0-14.3-4.9L4 8 M4 4v4h4 M4 13a8 8 0 0 0 14.3 4.9L20 16 "
                                                 "M20 20v-4h-4")},
            {QStringLiteral("⚙"), QStringLiteral("M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6 M12 6a6 6 0 1 0 0 12a6 6 0 1 0 0-12 "
                                                 "M12 2v4 M12 18v4 M2 12h4 M18 12h4 M4.9 4.9l2.8 2.8 M16.3 16.3l2.8 2.8 "
                                                 "M4.9 19.1l2.8-2.8 M16.3 7.7l2.8-2.8")},
            {QStringLiteral("👤"), QStringLiteral("M12 4a4 4 0 1 0 0 8a4 4 0 1 0 0-8 M4 21a8 8 0 0 1 16 0")},
            {QStringLiteral("👥"), QStringLiteral("M9 4a4 4 0 1 0 0 8a4 4 0 1 0 0-8 M2 21a7 7 0 0 1 14 0 "
                                                 "M16 4.5a3.5 3.5 0 0 1 0 7 M18 14.5a6 6 0 0 1 4 6.5")},
            {QStringLiteral("💬"), QStringLiteral("M7.9 20A9 9 0 1 0 4 16.1L2 22z")},
            {QStringLiteral("◫"), QStringLiteral("M8 4h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z "
                                                 "M4 8v10a2 2 0 0 0 2 2h10")},
            {QStringLiteral("▢"),
             QStringLiteral("M20.69 9.67A9 9 0 0 1 20.69 14.33 M19.79 16.5A9 9 0 0 1 16.5 19.79 "
                            "M14.33 20.69A9 9 0 0 1 9.67 20.69 M7.5 19.79A9 9 0 0 1 4.21 16.5 "
                            "M3.31 14.33A9 9 0 0 1 3.31 9.67 M4.21 7.5A9 9 0 0 1 7.5 4.21 "
                            "M9.67 3.31A9 9 0 0 1 14.33 3.31 M16.5 4.21A9 9 0 0 1 19.79 7.5")},
            {QStringLiteral("⏱"), QStringLiteral("M12 5a8 8 0 1 0 0 16a8 8 0 1 0 0-16 M12 9v4l2.5 2.5 M10 2h4 M12 2v3 "
                                                 "M19 6l1.5-1.5")},
            {QStringLiteral("🖼"), QStringLiteral("M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z "
                                                 "M8.5 7a1.5 1.5 0 1 0 0 3a1.5 1.5 0 1 0 0-3 M21 15l-5-5L5 21")},
            {QStringLiteral("🔗"), QStringLiteral("M10 13a5 5 0 0 0 7.1.5l3-3a5 5 0 0 0-7.1-7.1l-1.7 1.7 "
                                                 "M14 11a5 5 0 0 0-7.1-.5l-3 3a5 5 0 0 0 7.1 7.1l1.7-1.7")},
            {QStringLiteral("💾"), QStringLiteral("M12 3v12 M7 10l5 5 5-5 M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4")},
            {QStringLiteral("👁"), QStringLiteral("M2 12C5 7 8.5 5 12 5s7 2 10 7c-3 5-6.5 7-10 7s-7-2-10-7z "
                                                 "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6")},
            {QStringLiteral("ℹ"), circle + QStringLiteral(" M12 11v5 M12 8h.01")},
            {QStringLiteral("🚫"), circle + QStringLiteral(" M5.6 5.6l12.8 12.8")},
            {QStringLiteral("🔐"), padlock},
            {QStringLiteral("🔒"), padlock},
            {QStringLiteral("📦"), QStringLiteral("M3 4h18v4H3z M5 8v11a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8 M10 12h4")},
            {QStringLiteral("📄"), QStringLiteral("M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z M14 3v5h5")},
            {QStringLiteral("📋"), QStringLiteral("M11 9h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-8a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2z "
                                                 "M5 15a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2")},
            {QStringLiteral("📱"), QStringLiteral("M8 2h8a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z "
                                                 "M12 18h.01")},
            {QStringLiteral("🏷"), QStringLiteral("M3 3h8l10 10-8 8L3 11z M7.5 7.5h.01")},
            {QStringLiteral("🗑"), QStringLiteral("M3 6h18 M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2 "
                                                 "M5 6l1 14a2 2 0 0 0 2 1h8a2 2 0 0 0 2-1l1-14 M10 11v6 M14 11v6")},
            {QStringLiteral("📌"), QStringLiteral("M9 3h6 M10 3v6l-3 4h10l-3-4V3 M12 13v8")},
            {QStringLiteral("🔔"), QStringLiteral("M6 9a6 6 0 0 1 12 0c0 6 3 8 3 8H3s3-2 3-8 M10 21a2 2 0 0 0 4 0")},
            {QStringLiteral("📎"), QStringLiteral("M21 11l-8.5 8.5a5 5 0 0 1-7-7L14 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L15 7")},
            // Copy: the fonts in use have no glyph for it.
            {QStringLiteral("⎘"), QStringLiteral("M10 9h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1V10a1 1 0 0 1 1-1z "
                                                 "M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1")},
            {QStringLiteral("↩"), QStringLiteral("M20 20v-7a4 4 0 0 0-4-4H4 M9 14l-5-5 5-5")},
            {QStringLiteral("↪"), QStringLiteral("M4 20v-7a4 4 0 0 1 4-4h12 M15 14l5-5-5-5")},
            {QStringLiteral("@"), QStringLiteral("M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8 M16 12v1.5a2.5 2.5 0 0 0 5 0V12a9 9 0 1 0-3.5 7.1")},
        };
    }();
    return table;
}

// Keyed by the exact glyph text, so a glyph with a variation selector appended misses. A glyph
// listed twice would keep its last path here.
const QHash<QString, QString> &iconIndex()
{
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> out;
        for (const auto &[glyph, path] : iconTable())
            out.insert(glyph, path);
        return out;
    }();
    return index;
}

// QChar::isDigit also accepts digits of other scripts, which std::from_chars cannot read.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "0.###" from the exact binary value: at most three decimals, exact ties away from zero, trailing
// zeros and the point dropped; a value that rounds to zero is "0".
QString formatScaled(double value)
{
    // Infinity and NaN print without a decimal point, which the slicing below relies on.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // A double has at most 1074 binary fraction digits, so this many decimals are its exact value.
    static constexpr int ExactDecimals = 1074;
    // The largest double has 309 digits before the point; with the point and 1074 decimals that
    // makes 1384 characters.
    std::string text(1500, '\0');
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), std::fabs(value), std::chars_format::fixed, ExactDecimals);
    if (error != std::errc())
        return QStringLiteral("0");
    text.resize(end - text.data());
    const auto point = text.find('.');
    // Whole part and three decimals are joined so that one carry can run through both: 12.34375
    // gives 12343, the next decimal, 7, raises it to 12344, and the split below reads 12.344.
    std::string digits = text.substr(0, point) + text.substr(point + 1, 3);
    // The digits are exact, so the fourth decimal alone decides: 0.0625 becomes 0.063.
    if (text[point + 4] >= '5') {
        int i = int(digits.size()) - 1;
        for (; i >= 0 && digits[i] == '9'; --i)
            digits[i] = '0';
        // Every digit was a nine: 9.9999 has turned from 9999 to 0000 and needs a leading 1 to
        // print as 10.
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    std::string whole = digits.substr(0, digits.size() - 3);
    std::string decimals = digits.substr(digits.size() - 3);
    while (!decimals.empty() && decimals.back() == '0')
        decimals.pop_back();
    // Tested before the sign goes on, so -0.0004 gives 0 and not -0.
    if (whole.find_first_not_of('0') == std::string::npos && decimals.empty())
        return QStringLiteral("0");
    std::string out = value < 0 ? "-" : "";
    out += whole;
    if (!decimals.empty())
        out += '.' + decimals;
    return QString::fromLatin1(out);
}

} // namespace

const QList<QPair<QString, QString>> &UiIcon::IconPaths()
{
    return iconTable();
}

bool UiIcon::HasVector(const QString &glyph)
{
    return iconIndex().contains(glyph);
}

QString UiIcon::PathOf(const QString &glyph)
{
    return iconIndex().value(glyph);
}

// The floor holds below 15.4 pixels: size 12 would give 1.09 and gets 1.4, while size 22 gives 2.
double UiIcon::StrokeWidth(double size)
{
    return std::max(1.4, size / 11.0);
}

// Walks the text once, copying command letters, scaling numbers and reducing anything else to a
// single space. One factor fits absolute and relative commands alike, as the grid is scaled about
// its origin. With 0.5, M11 4H5 becomes M5.5 2 H2.5 and a closing space. Numbers have to be plain
// decimals, because an exponent's e would be taken for a command.
QString UiIcon::ScalePathData(const QString &path, double factor)
{
    QString out;
    out.reserve(path.size() * 2);
    int arc = -1; // off, or the position within an arc's seven parameters
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = path[i];
        if (c.isLetter()) {
            out += c;
            // Each letter restarts the count, so the numbers of a line after an arc are all scaled
            // again.
            arc = (c == u'A' || c == u'a') ? 0 : -1;
            ++i;
            continue;
        }
        if (isAsciiDigit(c) || c == u'-' || c == u'.') {
            const qsizetype start = i;
            if (c == u'-')
                ++i;
            // A minus sign or a second point ends the number, as SVG lets numbers touch: 3-3 is 3
            // and -3, 4.9.5 is 4.9 and .5.
            bool point = false;
            while (i < n) {
                if (isAsciiDigit(path[i])) {
                    ++i;
                } else if (path[i] == u'.' && !point) {
                    point = true;
                    ++i;
                } else {
                    break;
                }
            }
            const QStringView number = QStringView(path).mid(start, i - start);
            // Radii (0, 1) and end point (5, 6) are lengths and scale; a flag must stay 0 or 1,
            // and at size 20 a scaled 1 would become 0.833. Flags have to be written apart, as two
            // run together would count as one number and shift the rest.
            if (arc >= 2 && arc <= 4) {
                out += number; // an arc's rotation and flags
            } else {
                // from_chars ignores the locale, so a point is the decimal mark on every system.
                // 18.5 at size 20 becomes 15.417.
                const QByteArray ascii = number.toLatin1();
                float value = 0.0f;
                const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
                if (error == std::errc() && end == ascii.data() + ascii.size())
                    out += formatScaled(double(value) * factor);
                else
                    out += number; // no number after all ("-" alone)
            }
            out += u' ';
            // Wraps because one arc letter may be followed by several sets of seven parameters.
            if (arc >= 0)
                arc = (arc + 1) % 7;
            continue;
        }
        if (!out.isEmpty() && !out.endsWith(u' '))
            out += u' ';
        ++i;
    }
    return out;
}

// The path must still be on the 24-unit grid, as scaled data would be scaled twice. Size 18 gives
// a factor of 0.75. Without a parent the caller has to delete the widget.
VectorIcon *UiIcon::Vector(const QString &path, double size, const std::optional<QString> &stroke, QWidget *parent)
{
    return new VectorIcon(ScalePathData(path, size / 24.0), size, stroke, parent);
}

// Tries the drawing, then the image, then text, so the result is never null, but its class differs
// from glyph to glyph.
QWidget *UiIcon::Create(const QString &glyph, double size, const std::optional<QString> &stroke, QWidget *parent)
{
    if (const auto found = iconIndex().constFind(glyph); found != iconIndex().constEnd())
        return Vector(*found, size, stroke, parent);
    const QImage image = Emoji::EmojiImageLoader::GetImage(glyph);
    if (!image.isNull())
        return new PictureIcon(image, size, parent);
    auto *label = new QLabel(Emoji::EmojiImageLoader::CanonicalGlyph(glyph), parent);
    QFont font = label->font();
    font.setFamilies({AppFonts::EmojiFontFamily});
    font.setPixelSize(std::max(1, int(std::lround(size))));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Expects path data already in the icon's size. Whether a stroke was given is kept apart from the
// colour, since a given colour may equal the theme's.
VectorIcon::VectorIcon(const QString &pathData, double size, const std::optional<QString> &stroke, QWidget *parent)
    : QWidget(parent),
      m_pathData(pathData),
      m_size(size),
      m_stroke(stroke ? *stroke : AppTheme::Icon()),
      m_followsTheme(!stroke)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounded up so that a fractional size is not cut off: 18.5 gets a widget of 19 pixels.
    const int side = std::max(1, int(std::ceil(size)));
    setFixedSize(side, side);
    render();
    if (m_followsTheme)
        connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, this, [this] {
            // The colour goes in before the document is rebuilt from it; update asks for the
            // repaint that swapping the renderer does not cause.
            m_stroke = AppTheme::Icon();
            render();
            update();
        });
}

// Defined here because the header only forward-declares QSvgRenderer, and unique_ptr needs the
// whole type to delete it.
VectorIcon::~VectorIcon() = default;

double VectorIcon::StrokeWidth() const
{
    return UiIcon::StrokeWidth(m_size);
}

// The view box has the icon's size, so the scaled path and the stroke width need no further
// conversion.
QString VectorIcon::SvgDocument() const
{
    const QColor colour = QColor::fromString(m_stroke);
    const QString size = QString::number(m_size, 'g', 10);
    // SVG's hex colours have no leading alpha as Qt's do, so colour and opacity are written apart:
    // #803B45FD gives #3b45fd with an opacity of 0.502. Text that QColor cannot read goes in
    // unchanged.
    QString paint = QStringLiteral("stroke=\"%1\"").arg(colour.isValid() ? colour.name(QColor::HexRgb) : m_stroke);
    if (colour.isValid() && colour.alpha() != 255)
        paint += QStringLiteral(" stroke-opacity=\"%1\"").arg(colour.alphaF(), 0, 'g', 4);
    // One arg call fills in all the values, so a percent sign inside one is not taken for a place
    // marker.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">"
                          "<path d=\"%2\" fill=\"none\" %3 stroke-width=\"%4\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\"/></svg>")
        .arg(size, m_pathData.trimmed(), paint, QString::number(StrokeWidth(), 'g', 10));
}

// The document is a snapshot, so whatever changes the stroke has to call this again.
void VectorIcon::render()
{
    m_renderer = std::make_unique<QSvgRenderer>(SvgDocument().toUtf8());
}

QSize VectorIcon::sizeHint() const
{
    return size();
}

void VectorIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A view that sizes the icon for its zoom scales the drawing with it.
    const double side = m_size * std::min(width(), height()) / std::max(1.0, std::ceil(m_size));
    // For an icon of 18.5 in its widget of 19 pixels, side is 18.5; resized to 38 pixels it is 37.
    // The shorter edge counts, so the drawing stays square and sits at the top left.
    m_renderer->render(&painter, QRectF(0, 0, side, side));
}

PictureIcon::PictureIcon(QImage image, double size, QWidget *parent)
    : QWidget(parent), m_image(std::move(image)), m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = std::max(1, int(std::ceil(size)));
    setFixedSize(side, side);
}

QSize PictureIcon::sizeHint() const
{
    return size();
}

void PictureIcon::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = m_size * std::min(width(), height()) / std::max(1.0, std::ceil(m_size));
    QSizeF shown = QSizeF(m_image.size()).scaled(side, side, Qt::KeepAspectRatio);
    // A picture of 72 by 36 in a square of 18 is shown 18 by 9, with 4.5 above and below.
    const QRectF target((side - shown.width()) / 2, (side - shown.height()) / 2, shown.width(), shown.height());
    painter.drawImage(target, m_image);
}

// The paint code counts on this size, as its coordinates are absolute.
RovoziHeroLogo::RovoziHeroLogo(QWidget *parent) : QWidget(parent)
{
    setFixedSize(120, 120);
}

void RovoziHeroLogo::paintEvent(QPaintEvent *)
{
    const QColor blue = QColor::fromString(QStringView(RovoziBlue));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dash lengths count in pen widths: with a pen of 5, 3.2 and 2.2 mean 16 pixels on and 11 off.
    // The round caps add 2.5 at each end, so 21 are seen and 6 left open.
    QPen ring(blue, 5, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    ring.setDashPattern({3.2, 2.2});
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the ellipse's outline, as the drawing's own shapes are.
    painter.drawEllipse(QRectF(4 + 2.5, 4 + 2.5, 112 - 5, 112 - 5));
    // The ring's pen would otherwise give the disc and the tail a dashed edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QRectF(24, 22, 72, 72));
    QPainterPath tail;
    // Two corners lie within the disc and the third, at (26, 96), juts out at the lower left, so
    // disc and tail join into one shape.
    tail.moveTo(22 + 8, 70 + 0);
    tail.lineTo(22 + 26, 70 + 12);
    tail.lineTo(22 + 4, 70 + 26);
    tail.closeSubpath();
    painter.drawPath(tail);
}

RovoziLogo::RovoziLogo(QWidget *parent) : QWidget(parent)
{
    setFixedSize(112, 32);
}

void RovoziLogo::paintEvent(QPaintEvent *)
{
    const QColor blue = QColor::fromString(QStringView(RovoziBlue));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QRectF(0, 2, 28, 28));
    QFont font = this->font();
    font.setFamilies({AppFonts::UiFontFamily});
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    // Text is drawn with the pen, which was switched off for the disc.
    painter.setPen(blue);
    const QFontMetrics metrics(font);
    // drawText takes the baseline, so the ascent puts the top of the line at 2, level with the
    // disc, and 36 leaves 8 pixels beside it.
    painter.drawText(QPointF(36, 2 + metrics.ascent()), QStringLiteral("Rovozi"));
}

} // namespace Quelvan::Controls::Rendering
