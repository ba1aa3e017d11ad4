#pragma once
// Reads the colours a shown window really uses and lists every text and glyph whose contrast to
// what lies behind it is below the WCAG minimum. The text's colour is the one its style applied
// (the widget's palette after polishing); the background is what the window paints there, the
// colour most of the widget's pixels take in a picture of the window (a text covers the fewer).

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QList>
#include <QPair>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Corvanti::Testing {

namespace contrastcheck {

inline double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// A colour with alpha as it shows over the background.
inline QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

inline int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The colour most of the area's pixels take, leaving out those in the text's own colour (a large
// glyph may cover most of its box). Where nearly all are in the text's colour, the text does not
// show: its colour is the background's.
inline QColor dominant(const QImage &picture, const QRect &area, const QColor &text)
{
    // Counted by shade (a gradient's pixels fall into few), answered as the shade's mean colour.
    struct Shade {
        int count = 0;
        qint64 r = 0, g = 0, b = 0;
    };
    QHash<QRgb, Shade> shades;
    int total = 0, own = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y) | 0xFF000000u;
            ++total;
            if (distance(pixel, text.rgb()) < 12) {
                ++own;
                continue;
            }
            Shade &s = shades[pixel & 0xFFF0F0F0u];
            ++s.count;
            s.r += qRed(pixel);
            s.g += qGreen(pixel);
            s.b += qBlue(pixel);
        }
    if (total == 0 || own * 100 >= total * 85 || shades.isEmpty())
        return text;
    const Shade *best = nullptr;
    for (auto it = shades.cbegin(); it != shades.cend(); ++it)
        if (!best || it->count > best->count)
            best = &*it;
    return QColor(int(best->r / best->count), int(best->g / best->count), int(best->b / best->count));
}

// The design's own colours: texts and glyphs that keep them though they read below the minimum.
inline bool designPair(const QColor &text, const QColor &background)
{
    static const QList<QPair<QRgb, QRgb>> pairs = {
        {0xFFFFFF, 0x11998E}, // white captions on the accent: primary buttons, the selected strip tile
        {0x11998E, 0xFFFFFF}, // the accent on white: the selected strip caption, the link made
        {0x11998E, 0xEDFFFE}, // ... on its pale tint: the confirm-before-send window's translate button
        {0xFFFFFF, 0x409EFF}, // white captions on the blue primary buttons
        {0xFFFFFF, 0x14B8A6}, // ... and on the profile form's teal one
        {0xFFFFFF, 0x50B4AC}, // the agents' selected tab: a quarter white over the accent
        {0x45978B, 0xF2F6FC}, // the agents window's add button
        {0x909399, 0xEFEFEF}, // the grey captions of the confirm-before-send results
        {0xC0C4CC, 0xFFFFFF}, // the text boxes' and selects' placeholders
        {0xC0C4CC, 0xF6F6F6}, // ... on a drop-down's own face
        {0xF56C6C, 0xFFFFFF}, // the link not made, the pin switched on
        {0x303133, 0xF56C6C}, // the unread counts of the accounts
        {0x303133, 0xF74C31}, // ... and of the service kinds
        {0xFFFFFF, 0xDFE5E7}, // the strip's glyphs on their pale tiles
        {0x409EFF, 0xFFFFFF}, // the blue glyphs of the saved sign-in names (person, delete)
        {0x7E7E7E, 0xFFFFFF}, // ... and the grey of their last use
    };
    for (const auto &[t, b] : pairs)
        if (distance(text.rgb(), t) < 12 && distance(background.rgb(), b) < 12)
            return true;
    return false;
}

} // namespace contrastcheck

// The WCAG contrast ratio of two opaque colours (1 to 21).
inline double Contrast(const QColor &a, const QColor &b)
{
    const double la = contrastcheck::luminance(a), lb = contrastcheck::luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a control's drawing looks like, read from the window's pixels alone: the ground is the
// colour most of the area's pixels take, the ink the pixel that stands out most from it (the core of
// a stroke, not its softened edge). `area` is in the widget's own coordinates (the whole widget
// when empty).
struct Drawn {
    QColor ground;
    QColor ink;
    double contrast = 1.0;
};

inline Drawn DrawnColours(QWidget *widget, QRect area = {})
{
    QWidget *top = widget->window();
    const QImage picture = top->grab().toImage().scaled(top->size());
    if (area.isEmpty())
        area = widget->rect();
    const QRect inside = area.translated(widget->mapTo(top, QPoint(0, 0))).intersected(picture.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    Drawn drawn;
    if (counts.isEmpty())
        return drawn;
    QRgb background = counts.cbegin().key();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    drawn.ground = drawn.ink = QColor(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double ratio = Contrast(QColor(it.key()), QColor(background)); ratio > drawn.contrast) {
            drawn.contrast = ratio;
            drawn.ink = QColor(it.key());
        }
    return drawn;
}

// The contrast of a control's drawing to what it is drawn on, read from the window's pixels alone.
inline double RenderedContrast(QWidget *widget, QRect area = {})
{
    return DrawnColours(widget, area).contrast;
}

// Where a choice draws its ring (or box), in its own coordinates, as its style lays it out.
inline QRect IndicatorArea(const QAbstractButton *choice)
{
    QStyleOptionButton option;
    option.initFrom(choice);
    option.text = choice->text();
    const auto element = qobject_cast<const QRadioButton *>(choice) ? QStyle::SE_RadioButtonIndicator
                                                                    : QStyle::SE_CheckBoxIndicator;
    return choice->style()->subElementRect(element, &option, choice);
}

struct Glyph {
    QWidget *widget; // where it is drawn
    QColor colour;   // the colour it is drawn in
};

// Each visible label and button with a text below the roots (the whole window when none are
// given: parts that lie under another part are left out by naming the ones on top), and the extra
// glyphs given, whose colour stands out from its background by less than `minimum`.
// Pairs in `ownPairs` (text, background) are the design's own as well. Typed text of the inputs
// is read in the colour the input draws it.
inline QStringList ContrastFaults(QWidget *window, const QList<Glyph> &glyphs = {}, QList<QWidget *> roots = {},
                                  double minimum = 4.5, const QList<QPair<QRgb, QRgb>> &ownPairs = {})
{
    const QImage picture = window->grab().toImage().scaled(window->size());
    QList<Glyph> checked = glyphs;
    if (roots.isEmpty())
        roots << window;
    QList<QWidget *> widgets;
    for (QWidget *root : roots)
        widgets << root << root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(window) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0)
            continue;
        QString text;
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            if (!line->text().trimmed().isEmpty()) {
                w->ensurePolished();
                checked.append({w, w->palette().color(QPalette::Text)});
            }
            continue;
        }
        if (auto *edit = qobject_cast<QPlainTextEdit *>(w)) {
            if (!edit->toPlainText().trimmed().isEmpty()) {
                w->ensurePolished();
                checked.append({edit->viewport(), edit->palette().color(QPalette::Text)});
            }
            continue;
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
                continue; // its colours are in the text
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A button whose text a label of its own draws is checked through that label.
            bool drawnByLabel = false;
            for (QLabel *inner : button->findChildren<QLabel *>())
                drawnByLabel = drawnByLabel || (inner->isVisibleTo(button) && !inner->text().isEmpty());
            if (!drawnByLabel)
                text = button->text();
        }
        if (text.trimmed().isEmpty())
            continue;
        w->ensurePolished();
        checked.append({w, w->palette().color(w->foregroundRole())});
    }
    QStringList faults;
    for (const Glyph &g : checked) {
        QRect area(g.widget->mapTo(window, QPoint(0, 0)), g.widget->size());
        // Only what the window shows of it.
        for (QWidget *p = g.widget->parentWidget(); p && p != window; p = p->parentWidget())
            area &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        if (area.isEmpty())
            continue;
        const QColor background = contrastcheck::dominant(picture, area, g.colour);
        const QColor shown = contrastcheck::over(g.colour, background);
        const double ratio = Contrast(shown, background);
        bool own = contrastcheck::designPair(shown, background);
        for (const auto &[t, b] : ownPairs)
            own = own || (contrastcheck::distance(shown.rgb(), t) < 12 && contrastcheck::distance(background.rgb(), b) < 12);
        if (ratio < minimum && !own) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(g.widget))
                text = label->text();
            else if (auto *line = qobject_cast<QLineEdit *>(g.widget))
                text = line->text();
            else if (auto *edit = qobject_cast<QPlainTextEdit *>(g.widget->parentWidget()))
                text = edit->toPlainText();
            else if (auto *button = qobject_cast<QAbstractButton *>(g.widget))
                text = button->text();
            faults << QStringLiteral("%1#%2 \"%3\": %4 on %5 = %6")
                          .arg(QString::fromLatin1(g.widget->metaObject()->className()), g.widget->objectName(),
                               text.left(30).replace(QLatin1Char('\n'), QLatin1Char(' ')), shown.name(),
                               background.name())
                          .arg(ratio, 0, 'f', 2);
        }
    }
    return faults;
}

} // namespace Corvanti::Testing
