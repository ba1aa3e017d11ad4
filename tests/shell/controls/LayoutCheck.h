#pragma once
// Walks a shown window and lists what a user could not see or read: a control outside the area
// its parents show, a text cut without elision (also at its upper or lower edge), a command-line
// option split over two lines at a hyphen, a window larger than the screen or off it; and what the
// window draws, read from its pixels (DrawnCheck.h).

#include "tests/shell/controls/DrawnCheck.h"

#include <QAbstractButton>
#include <QLayout>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QStringList>
#include <QPainterPath>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include "tests/support/WindowManager.h"

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <climits>
#include <functional>

namespace Corvanti::Testing {

namespace layoutcheck {

// What a window frame's title bar takes besides the title: its icon, its three buttons, margins
// (openbox's own take 80 px; a desktop's larger buttons or title font have some more).
constexpr int TitleBarFrame = 120;

inline QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    QString name = w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName();
    QString path;
    for (const QWidget *p = w->parentWidget(); p && path.size() < 120; p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            path = p->objectName();
            break;
        }
    return QStringLiteral("%1%2 \"%3\" in %4")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, text.left(40), path);
}

// The part of a widget's parent that is really shown: a scroll area's content is shown through its
// viewport, and only scrolls where its bar may appear.
inline bool scrollsHorizontally(const QWidget *viewport)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
    return area && area->viewport() == viewport && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

inline bool scrollsVertically(const QWidget *viewport)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
    return area && area->viewport() == viewport && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

inline bool isElided(const QString &shown, const QString &tip)
{
    return shown.contains(QChar(0x2026)) && !tip.isEmpty();
}

// The width a text needs in a widget's font, the widest of its lines.
inline int textWidth(const QWidget *w, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, w->fontMetrics().horizontalAdvance(line.trimmed()));
    return widest;
}

// A text the design trims with an ellipsis where it is longer than its place (a chat's name, a
// message's preview): the widget says so with the property "TrimmedByDesign".
inline bool trimmedByDesign(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (p->property("TrimmedByDesign").toBool())
            return true;
    return false;
}

// What a label draws: its text, or the form of it it shows where it draws one of its own.
inline QString shownText(const QLabel *label)
{
    const QVariant shown = label->property("ShownText");
    return shown.isValid() ? shown.toString() : label->text();
}

// Where a label draws its text: its contents less its margin and indent.
inline QRect textRoom(const QLabel *label)
{
    const int m = label->margin();
    QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    if (label->indent() > 0) {
        const Qt::Alignment a = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        if (a & Qt::AlignLeft)
            room.setLeft(room.left() + label->indent());
        else if (a & Qt::AlignRight)
            room.setRight(room.right() - label->indent());
        else if (a & Qt::AlignTop)
            room.setTop(room.top() + label->indent());
        else if (a & Qt::AlignBottom)
            room.setBottom(room.bottom() - label->indent());
    }
    return room;
}

// The text's lines laid out as the label's painter lays them out in that width (unbroken when
// it does not wrap), the fonts that stand in for missing glyphs included.
inline void layOut(QTextLayout &layout, const QLabel *label, const QString &text, int width, bool wraps)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(label->font());
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    const qreal leading = label->fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wraps ? width : 1e6);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

// A text's glyphs reaching past the top or bottom of the room the label draws in, or of what its
// parents show of it (`visible`, in its own coordinates), are cut off there.
inline void checkTextHeight(const QLabel *label, const QRect &visible, QStringList &faults)
{
    const QString text = shownText(label);
    const QRect room = textRoom(label);
    QTextLayout layout;
    layOut(layout, label, text, room.width(), label->wordWrap());
    if (layout.lineCount() == 0)
        return;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    const qreal height = last.y() + last.height();
    const Qt::Alignment a = label->alignment();
    const qreal top = (a & Qt::AlignBottom)    ? room.bottom() + 1 - height
                      : (a & Qt::AlignVCenter) ? room.top() + (room.height() - height) / 2
                                               : room.top();
    // The ink of the glyphs, each line on its own baseline.
    QRectF ink;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QPainterPath glyphs;
        glyphs.addText(QPointF(0, top + line.y() + line.ascent()), label->font(),
                       layout.text().mid(line.textStart(), line.textLength()));
        ink |= glyphs.boundingRect();
    }
    if (ink.isEmpty())
        return;
    // A label not shown at all is reported as outside what its parents show.
    const QRect shown = room & visible;
    if (shown.isEmpty())
        return;
    const qreal above = shown.top() - ink.top();
    const qreal below = ink.bottom() - (shown.bottom() + 1);
    // Half a pixel past the edge loses the glyphs' smoothed row there.
    if (above > 0.5 || below > 0.5)
        faults << QStringLiteral("text cut at its %1 edge (glyphs %2 to %3 in %4 to %5): %6")
                      .arg(above > 0.5 ? QStringLiteral("upper") : QStringLiteral("lower"))
                      .arg(ink.top(), 0, 'f', 1)
                      .arg(ink.bottom(), 0, 'f', 1)
                      .arg(shown.top())
                      .arg(shown.bottom() + 1)
                      .arg(describe(label));
}

// A wrapping text broken after a hyphen inside a command-line option ("--start-" over "in-tray"):
// a user reads two words, and the option copied from it is no longer the option.
inline void checkHyphenBreaks(const QLabel *label, QStringList &faults)
{
    const QString text = shownText(label);
    if (!text.contains(QLatin1Char('-')))
        return;
    QTextLayout layout;
    layOut(layout, label, text, textRoom(label).width(), true);
    const QString laid = layout.text();
    for (int i = 1; i < layout.lineCount(); ++i) {
        const int at = layout.lineAt(i).textStart();
        if (at == 0 || laid.at(at - 1) != QLatin1Char('-') || at >= laid.size() ||
            !(laid.at(at).isLetterOrNumber() || laid.at(at) == QLatin1Char('-')))
            continue;
        // The run of the split word, back to the space before it: an option starts with a hyphen.
        int start = at - 1;
        while (start > 0 && !laid.at(start - 1).isSpace())
            --start;
        if (laid.at(start) == QLatin1Char('-'))
            faults << QStringLiteral("word split at a hyphen (\"%1\" | \"%2\"): %3")
                          .arg(laid.mid(qMax(0, at - 12), qMin(at, 12)), laid.mid(at, 12), describe(label));
    }
}

// What a window draws, read back from a grab of it as it stands: what a text's box, its parents
// and the controls over it leave of the text is held against the same text drawn whole.
struct Drawn {
    const QWidget *window = nullptr;
    QImage image;

    static Drawn Of(const QWidget *window)
    {
        Drawn drawn{window, const_cast<QWidget *>(window)->grab().toImage()};
        if (drawn.image.size() != window->size())
            drawn.image = drawn.image.scaled(window->size());
        drawn.image = drawn.image.convertToFormat(QImage::Format_RGB32);
        return drawn;
    }
};

// The colour most pixels of `room` have, what the text stands on: the mean of the most common
// shade (a button's gradient is one background, not the frame drawn round it).
inline QRgb commonColour(const QImage &image, const QRect &room)
{
    struct Shade {
        int count = 0;
        qint64 r = 0, g = 0, b = 0;
    };
    QHash<int, Shade> shades;
    int common = -1, most = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int key = (qRed(pixel) / 24) << 16 | (qGreen(pixel) / 24) << 8 | (qBlue(pixel) / 24);
            Shade &shade = shades[key];
            ++shade.count, shade.r += qRed(pixel), shade.g += qGreen(pixel), shade.b += qBlue(pixel);
            if (shade.count > most)
                most = shade.count, common = key;
        }
    if (common < 0)
        return 0;
    const Shade &shade = shades[common];
    return qRgb(int(shade.r / shade.count), int(shade.g / shade.count), int(shade.b / shade.count));
}

// The box of the pixels of `room` that are the ink of a text of about the colour `ink` on
// `background`: near the line between the two colours (a border or a mark of another colour is no
// ink) and at least halfway along it to the strongest such pixel, the text's own colour as drawn
// (a sheet may draw it lighter than the palette says). Empty when there is none.
inline QRect inkBox(const QImage &image, const QRect &room, QRgb ink, QRgb background)
{
    const double v[3] = {double(qRed(ink)) - qRed(background), double(qGreen(ink)) - qGreen(background),
                         double(qBlue(ink)) - qBlue(background)};
    const double length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A text hardly apart from what it stands on cannot be read back (nor by a user).
    if (length2 < 40.0 * 40.0)
        return {};
    const auto along = [&](QRgb p) {
        const double d[3] = {double(qRed(p)) - qRed(background), double(qGreen(p)) - qGreen(background),
                             double(qBlue(p)) - qBlue(background)};
        const double a = (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / length2;
        double off = 0;
        for (int i = 0; i < 3; ++i)
            off += (d[i] - a * v[i]) * (d[i] - a * v[i]);
        return off > 0.2 * 0.2 * length2 ? 0.0 : a;
    };
    double strongest = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            strongest = qMax(strongest, along(image.pixel(x, y)));
    if (strongest < 0.3)
        return {};
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            if (along(image.pixel(x, y)) >= 0.5 * strongest)
                left = qMin(left, x), right = qMax(right, x), top = qMin(top, y), bottom = qMax(bottom, y);
    return left > right ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The ink of the whole text drawn alone in `font` (wrapped at `wrapWidth` when it is above 0), as
// the toolkit draws a widget's text: black on white, with room to spare. `overhang` is how far the
// glyphs of a line reach past the room the line takes (a "y" a pixel past its advance): a box
// as wide as the line cuts only that.
inline QRect wholeTextInk(const QFont &font, const QString &text, int wrapWidth, int flags, int *overhang = nullptr)
{
    // Laid out from the top left: where the widget puts its lines is read from the grab. A line
    // ends at a line feed, with a carriage return before it or not, as a label draws it.
    flags &= ~int(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
    const QString lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QFontMetrics metrics(font);
    const int width = wrapWidth > 0 ? wrapWidth : 1 << 14;
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 14), flags | Qt::AlignLeft | Qt::AlignTop, lines);
    constexpr int pad = 24;
    QImage image(QSize(qMax(bounds.width(), wrapWidth) + 2 * pad, bounds.height() + 2 * pad), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(pad, pad, wrapWidth > 0 ? wrapWidth : bounds.width() + pad, bounds.height() + pad),
                   flags | Qt::AlignLeft | Qt::AlignTop, lines);
    }
    const QRect ink = inkBox(image, image.rect(), qRgb(0, 0, 0), qRgb(255, 255, 255));
    if (overhang)
        *overhang = wrapWidth > 0 || ink.isEmpty()
                        ? 1
                        : qMax(0, pad - ink.left()) + qMax(0, ink.right() + 1 - (pad + bounds.width()));
    return ink;
}

// A text of `w` as the window shows it, in `reading` (the part of the widget its text is drawn in,
// in its own coordinates) as far as its parents show it (`visible`), held against the whole text:
// narrower or lower on screen, the box, a parent or a control over it cuts it.
inline void checkDrawn(const Drawn &drawn, const QWidget *w, const QString &text, const QFont &font,
                       QPalette::ColorRole role, QRect reading, const QRect &visible, int wrapWidth, int flags,
                       QStringList &faults, const QWidget *at = nullptr)
{
    // A glyph alone (a mark, an icon of a font) is no text to read; its thin strokes fade below
    // what the reading takes for ink.
    if (!drawn.window || text.trimmed().size() < 2)
        return;
    const QWidget *placed = at ? at : w;
    const QRect shown = reading & visible;
    if (shown.isEmpty())
        return;
    // Only a text wholly within what its parents and the window show is read: one a scroll area
    // has scrolled partly out of view is whole when scrolled to (one a parent cuts is reported as
    // outside).
    const QRect inWindow = QRect(placed->mapTo(drawn.window, shown.topLeft()), shown.size());
    QRect shownByParents = inWindow & drawn.image.rect();
    for (const QWidget *p = placed->parentWidget(); p && p != drawn.window; p = p->parentWidget())
        shownByParents &= QRect(p->mapTo(drawn.window, QPoint(0, 0)), p->size());
    if (inWindow.isEmpty() || shownByParents != inWindow)
        return;
    // A text that something of another branch covers wholly is not on screen at all (the home page
    // under a centre the window shows over it); covered in part, what covers it cuts it.
    bool onScreen = false;
    for (int i = 1; i <= 5 && !onScreen; ++i)
        for (int j = 1; j <= 3 && !onScreen; ++j) {
            const QPoint point(inWindow.left() + inWindow.width() * i / 6, inWindow.top() + inWindow.height() * j / 4);
            const QWidget *top = drawn.window->childAt(point);
            onScreen = !top || top == placed || placed->isAncestorOf(top) || top->isAncestorOf(placed);
        }
    if (!onScreen)
        return;
    int overhang = 0;
    const QRect whole = wholeTextInk(font, text, wrapWidth, flags, &overhang);
    if (whole.isEmpty())
        return;
    const QRgb background = commonColour(drawn.image, inWindow);
    const QPalette::ColorGroup group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
    QRect ink = inkBox(drawn.image, inWindow, w->palette().color(group, role).rgb(), background);
    if (ink.isEmpty()) {
        // A sheet's colour the palette does not carry: the ink is what stands out most.
        QRgb farthest = background;
        int distance = 0;
        for (int y = inWindow.top(); y <= inWindow.bottom(); ++y)
            for (int x = inWindow.left(); x <= inWindow.right(); ++x) {
                const QRgb p = drawn.image.pixel(x, y);
                const int d = qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) +
                              qAbs(qBlue(p) - qBlue(background));
                if (d > distance)
                    distance = d, farthest = p;
            }
        ink = inkBox(drawn.image, inWindow, farthest, background);
    }
    // A pixel less is the smoothing of a glyph's edge at another offset (two along a line of
    // glyphs placed at fractions of a pixel), unless the ink ends at the edge of what shows it
    // where the text runs on: a glyph cut there (at the end of a line, more than the glyphs reach
    // past the line's own room; a line's height holds its glyphs whole).
    const int lostWidth = whole.width() - ink.width(), lostHeight = whole.height() - ink.height();
    const int horizontal = flags & Qt::AlignHorizontal_Mask;
    const bool atSide =
        !ink.isEmpty() && (((horizontal & (Qt::AlignRight | Qt::AlignHCenter)) && ink.left() == inWindow.left()) ||
                           (!(horizontal & Qt::AlignRight) && ink.right() == inWindow.right()));
    const bool atEnd = !ink.isEmpty() && (ink.top() == inWindow.top() || ink.bottom() == inWindow.bottom());
    if (lostWidth > qMax(2, overhang) || lostHeight > 1 || (lostWidth > overhang && atSide) ||
        (lostHeight > 0 && atEnd))
        faults << QStringLiteral("text cut as drawn (%1x%2 of its %3x%4 shown): %5")
                      .arg(ink.width())
                      .arg(ink.height())
                      .arg(whole.width())
                      .arg(whole.height())
                      .arg(describe(w));
}

inline void checkText(const Drawn &drawn, const QWidget *w, const QRect &visible, QStringList &faults)
{
    // A tab draws its caption in the room its style leaves inside the tab: a tab narrower than
    // its caption (a width the sheet fixes) cuts it, without an ellipsis.
    if (auto *bar = qobject_cast<const QTabBar *>(w)) {
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            if (text.trimmed().isEmpty() || !bar->isTabVisible(i))
                continue;
            QStyleOptionTab option;
            option.initFrom(bar);
            option.rect = bar->tabRect(i);
            option.text = text;
            option.shape = bar->shape();
            option.documentMode = bar->documentMode();
            option.icon = bar->tabIcon(i);
            option.iconSize = bar->iconSize();
            const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
            const int needed = textWidth(bar, QString(text).remove(QLatin1Char('&')));
            if (needed > room.width() + 1)
                faults << QStringLiteral("tab text cut (%1 > %2): \"%3\" in %4")
                              .arg(needed)
                              .arg(room.width())
                              .arg(text, describe(w));
        }
        return;
    }
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        const QString text = label->text();
        if (text.trimmed().isEmpty() || Qt::mightBeRichText(text) || !label->pixmap().isNull())
            return;
        // Cut at an upper or lower edge is cut also where the design trims the end of a name.
        checkTextHeight(label, visible, faults);
        const QString shown = shownText(label);
        const int align = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
        if (label->wordWrap()) {
            checkHyphenBreaks(label, faults);
            checkDrawn(drawn, label, shown, label->font(), label->foregroundRole(), label->rect(), visible,
                       textRoom(label).width(), align | Qt::TextWordWrap, faults);
            return;
        }
        // A text block that draws itself cut carries the whole text as its tooltip: still cut for the
        // user, who reads only what it shows (a name the design trims says so).
        if (isElided(text, label->toolTip()) || (label->property("Elided").toBool() && label->toolTip() == text)) {
            if (!trimmedByDesign(w))
                faults << QStringLiteral("text elided: %1").arg(describe(w));
            return;
        }
        const int room = label->contentsRect().width() - label->indent();
        if (textWidth(label, text) > room + 1)
            faults << QStringLiteral("text cut (%1 > %2): %3").arg(textWidth(label, text)).arg(room).arg(describe(w));
        else
            checkDrawn(drawn, label, shown, label->font(), label->foregroundRole(), label->rect(), visible, 0, align,
                       faults);
        return;
    }
    // A drop-down draws its chosen text in the field its style leaves beside the arrow, cut where
    // it is longer; a list the user may type into shows a choice of its own in its text box, which
    // scrolls a longer one: the start of the text is then gone.
    if (auto *select = qobject_cast<const QComboBox *>(w)) {
        if (select->isEditable()) {
            if (const QLineEdit *box = select->lineEdit(); box && box->isVisible() && select->currentIndex() >= 0 &&
                                                           box->text() == select->itemText(select->currentIndex()))
                checkDrawn(drawn, box, box->text(), box->font(), QPalette::Text, box->geometry(), visible, 0,
                           Qt::TextSingleLine, faults, select);
            return;
        }
        if (select->currentIndex() < 0)
            return;
        QString shown = select->currentText();
        if (select->metaObject()->indexOfMethod("ShownChoice(int)") >= 0)
            QMetaObject::invokeMethod(const_cast<QComboBox *>(select), "ShownChoice", Q_RETURN_ARG(QString, shown),
                                      Q_ARG(int, select->currentIndex()));
        if (shown.trimmed().isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(select);
        option.currentText = shown;
        option.editable = false;
        const QRect room =
            select->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, select);
        const int needed = textWidth(select, shown);
        if (needed > room.width() + 1)
            faults << QStringLiteral("choice cut (%1 > %2): \"%3\" in %4")
                          .arg(needed)
                          .arg(room.width())
                          .arg(shown, describe(w));
        else
            checkDrawn(drawn, select, shown, select->font(), QPalette::Text, room, visible, 0, Qt::TextSingleLine,
                       faults);
        return;
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        const QString text = button->text();
        if (text.trimmed().isEmpty())
            return;
        // A button that draws its text cut keeps the whole text, also as its tooltip.
        if (isElided(text, button->toolTip()) || (button->property("Elided").toBool() && button->toolTip() == text)) {
            if (!trimmedByDesign(w))
                faults << QStringLiteral("text elided: %1").arg(describe(w));
            return;
        }
        // A plain push button's hint has a floor of the style's own (80 px in Fusion): its text is
        // cut when it does not fit the area the style leaves for it.
        if (button->metaObject() == &QPushButton::staticMetaObject) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = text;
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            int needed = textWidth(button, QString(text).remove(QLatin1Char('&')));
            if (!option.icon.isNull())
                needed += option.iconSize.width() + 4;
            if (needed > room.width() + 1)
                faults << QStringLiteral("text cut (%1 > %2): %3").arg(needed).arg(room.width()).arg(describe(w));
            else if (option.icon.isNull())
                // Centred in its room, a longer text runs past it both ways, up to the button's edges.
                checkDrawn(drawn, button, text, button->font(), QPalette::ButtonText, button->rect(), visible, 0,
                           Qt::AlignHCenter | Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextSingleLine,
                           faults);
            return;
        }
        if (qobject_cast<const QRadioButton *>(button) || qobject_cast<const QCheckBox *>(button))
            checkDrawn(drawn, button, text, button->font(), QPalette::WindowText, button->rect(), visible, 0,
                       Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextSingleLine, faults);
        // Other buttons draw their own margins: a hint wider than the button means the text is cut.
        const int needed = button->sizeHint().width();
        if (needed > button->width() + 2)
            faults << QStringLiteral("text cut (%1 > %2): %3").arg(needed).arg(button->width()).arg(describe(w));
    }
}

// What a user reads or works: texts, buttons, inputs, and any widget holding no other.
inline bool isControl(const QWidget *w)
{
    if (w->inherits("QLabel") || w->inherits("QAbstractButton") || w->inherits("QLineEdit") ||
        w->inherits("QComboBox") || w->inherits("QAbstractSlider") || w->inherits("QAbstractSpinBox") ||
        w->inherits("QTextEdit") || w->inherits("QPlainTextEdit"))
        return true;
    for (QObject *object : w->children())
        if (auto *child = qobject_cast<QWidget *>(object); child && !child->isWindow() && child->isVisible())
            return false;
    return true;
}

// Two controls one layout places that lie over each other: the one below is covered (a layout
// squeezed past its controls' fixed sizes does this). Containers may be layered on purpose.
inline void checkOverlaps(const QWidget *w, QStringList &faults, const QStringList &ignored)
{
    if (!w->layout())
        return;
    QList<const QWidget *> laid;
    // Widgets in nested layouts are the parent's children too: all of them are laid out by it.
    std::function<void(QLayout *)> nested = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i)
            if (QLayoutItem *item = layout->itemAt(i)) {
                // A placeholder laid over its input lets the presses through to it: not covering it.
                if (QWidget *child = item->widget(); child && child->isVisible() && child->width() > 0 &&
                                                      child->height() > 0 && isControl(child) &&
                                                      !child->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                                                      !laid.contains(child) && !ignored.contains(child->objectName()))
                    laid << child;
                else if (item->layout())
                    nested(item->layout());
            }
    };
    nested(w->layout());
    // The controls inside the containers the layout places (a form's rows in their own widget), where
    // they lie in this widget: a text placed by hand covers them as it covers a control placed here.
    QList<std::pair<const QWidget *, QRect>> inside;
    for (int i = 0; i < w->layout()->count(); ++i)
        if (QWidget *box = w->layout()->itemAt(i)->widget(); box && box->isVisible() && !laid.contains(box))
            for (const QWidget *control : box->findChildren<QWidget *>())
                if (!control->isWindow() && control->isVisibleTo(box) && control->width() > 0 &&
                    control->height() > 0 && isControl(control) &&
                    !control->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                    !ignored.contains(control->objectName()))
                    inside.append({control, QRect(control->mapTo(w, QPoint(0, 0)), control->size())});
    // A text placed by hand among what the layout places (a heading moved over a form) covers the
    // control under it where its letters are.
    for (QObject *object : w->children()) {
        auto *free = qobject_cast<const QLabel *>(object);
        if (!free || !free->isVisible() || free->text().trimmed().isEmpty() || laid.contains(free) ||
            w->layout()->indexOf(const_cast<QLabel *>(free)) >= 0 || ignored.contains(free->objectName()))
            continue;
        bool managed = false;
        std::function<void(QLayout *)> find = [&](QLayout *layout) {
            for (int i = 0; i < layout->count() && !managed; ++i)
                if (QLayoutItem *item = layout->itemAt(i)) {
                    managed = managed || item->widget() == free;
                    if (item->layout())
                        find(item->layout());
                }
        };
        find(w->layout());
        if (managed)
            continue;
        const QRect letters = QStyle::alignedRect(free->layoutDirection(), free->alignment(),
                                                  free->sizeHint().boundedTo(free->size()), free->geometry());
        QList<std::pair<const QWidget *, QRect>> under;
        for (const QWidget *other : laid)
            under.append({other, other->geometry()});
        under += inside;
        for (const auto &[other, where] : under) {
            const QRect both = letters & where;
            if (other != free && both.width() > 2 && both.height() > 2)
                faults << QStringLiteral("text over a control (%1x%2): %3 over %4")
                              .arg(both.width())
                              .arg(both.height())
                              .arg(describe(free), describe(other));
        }
    }
    for (int i = 0; i < laid.size(); ++i)
        for (int j = i + 1; j < laid.size(); ++j) {
            const QRect both = laid[i]->geometry() & laid[j]->geometry();
            if (both.width() > 2 && both.height() > 2)
                faults << QStringLiteral("overlap (%1x%2): %3 and %4")
                              .arg(both.width())
                              .arg(both.height())
                              .arg(describe(laid[i]), describe(laid[j]));
        }
}

inline void walk(const Drawn &drawn, const QWidget *w, QRect visible, QStringList &faults, const QStringList &ignored,
                 const drawncheck::Picture *picture = nullptr)
{
    checkOverlaps(w, faults, ignored);
    if (picture)
        drawncheck::checkPiecesWrapped(w, picture->ratio, faults, ignored);
    for (QObject *object : w->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible() || child->width() <= 0 || child->height() <= 0)
            continue;
        if (ignored.contains(child->objectName()))
            continue;
        // The child's rectangle in its parent, and the part of the parent shown on screen.
        const QRect own = child->geometry();
        QRect allowed = visible;
        if (scrollsHorizontally(w))
            allowed.setLeft(-1000000), allowed.setRight(1000000);
        if (scrollsVertically(w))
            allowed.setTop(-1000000), allowed.setBottom(1000000);
        // Scroll bars and size grips of a scroll area are laid out by it. A container may reach
        // past what is shown as long as what it holds does not: only controls are checked.
        const bool scrollPart = qobject_cast<const QAbstractScrollArea *>(w) != nullptr;
        if (!scrollPart && isControl(child) && !allowed.adjusted(-1, -1, 1, 1).contains(own))
            faults << QStringLiteral("outside (%1,%2 %3x%4 not within %5,%6 %7x%8): %9")
                          .arg(own.x())
                          .arg(own.y())
                          .arg(own.width())
                          .arg(own.height())
                          .arg(allowed.x())
                          .arg(allowed.y())
                          .arg(allowed.width())
                          .arg(allowed.height())
                          .arg(describe(child));
        // What the child may show in its own coordinates.
        const QRect inner = allowed.intersected(own).translated(-own.topLeft());
        checkText(drawn, child, inner, faults);
        // What it draws, read from the pixels (a control outside what is shown is reported above).
        if (picture)
            drawncheck::checkDrawn(child, inner, *picture, !trimmedByDesign(child), !isControl(child), faults);
        // A one-line box with a scroll bar beside its line: the bar covers the end of the text.
        if (auto *box = qobject_cast<const QAbstractScrollArea *>(child);
            box && (child->inherits("QTextEdit") || child->inherits("QPlainTextEdit")) && child->height() <= 34 &&
            box->verticalScrollBar()->isVisible())
            faults << QStringLiteral("scroll bar in a one-line box: %1").arg(describe(child));
        // A text to read (not to type) in a box of a few lines that scrolls: the rest is hidden
        // behind a bar of its own (a history or a log, taller, scrolls by design).
        if (auto *box = qobject_cast<const QAbstractScrollArea *>(child);
            box && !child->inherits("QTextBrowser") && box->verticalScrollBar()->maximum() > 0 &&
            box->viewport()->height() < 4 * child->fontMetrics().lineSpacing() &&
            ((qobject_cast<const QPlainTextEdit *>(child) && qobject_cast<const QPlainTextEdit *>(child)->isReadOnly()) ||
             (qobject_cast<const QTextEdit *>(child) && qobject_cast<const QTextEdit *>(child)->isReadOnly())))
            faults << QStringLiteral("text cut in a box of %1 px that scrolls: %2")
                          .arg(box->viewport()->height())
                          .arg(describe(child));
        // A button that holds its glyphs and caption in parts of its own shows them inside it, and
        // its glyphs whole (a glyph cut short is no glyph; a caption may be cut, whole in its tip).
        if (qobject_cast<const QAbstractButton *>(child))
            for (QObject *partObject : child->children()) {
                auto *part = qobject_cast<QWidget *>(partObject);
                if (!part || part->isWindow() || !part->isVisible() || part->width() <= 0 || part->height() <= 0)
                    continue;
                auto *text = qobject_cast<const QLabel *>(part);
                const bool glyph = text && text->text().trimmed().size() == 1;
                if (!child->rect().adjusted(-1, -1, 1, 1).contains(part->geometry()) ||
                    (text && !text->wordWrap() && textWidth(part, text->text()) > part->width() + 1 &&
                     (glyph || !part->property("Elided").toBool())))
                    faults << QStringLiteral("part cut (%1,%2 %3x%4 in %5x%6): %7")
                                  .arg(part->x())
                                  .arg(part->y())
                                  .arg(part->width())
                                  .arg(part->height())
                                  .arg(child->width())
                                  .arg(child->height())
                                  .arg(describe(part) + QStringLiteral(" of ") + describe(child));
                else if (text && !text->property("Elided").toBool() && !Qt::mightBeRichText(text->text()))
                    checkDrawn(drawn, text, shownText(text), text->font(), text->foregroundRole(), text->rect(),
                               (inner & part->geometry()).translated(-part->pos()),
                               text->wordWrap() ? textRoom(text).width() : 0,
                               int(QStyle::visualAlignment(text->layoutDirection(), text->alignment())) |
                                   (text->wordWrap() ? int(Qt::TextWordWrap) : 0),
                               faults);
            }
        // The parts of a control (a drop-down's text box) are its own business.
        if (!isControl(child))
            walk(drawn, child, inner.isEmpty() ? QRect() : inner, faults, ignored, picture);
    }
}

} // namespace layoutcheck

// Faults of one shown window and its controls; empty when everything is reachable and readable.
// Widgets named in `ignored` (decorations) are passed over with what they hold. A window checked
// for a smaller screen than the one it is shown on names that screen's size.
inline QStringList LayoutFaults(const QWidget *window, const QStringList &ignored = {}, QSize screenSize = {})
{
    QStringList faults;
    if (screenSize.isValid()) {
        const QSize frame = window->frameGeometry().size();
        if (frame.width() > screenSize.width() || frame.height() > screenSize.height())
            faults << QStringLiteral("window %1x%2 larger than a %3x%4 screen: %5")
                          .arg(frame.width())
                          .arg(frame.height())
                          .arg(screenSize.width())
                          .arg(screenSize.height())
                          .arg(layoutcheck::describe(window));
    }
    if (QScreen *screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (frame.width() > available.width() || frame.height() > available.height())
            faults << QStringLiteral("window %1x%2 larger than the screen %3x%4: %5")
                          .arg(frame.width())
                          .arg(frame.height())
                          .arg(available.width())
                          .arg(available.height())
                          .arg(layoutcheck::describe(window));
        else if (!available.contains(frame))
            faults << QStringLiteral("window off the screen: %1").arg(layoutcheck::describe(window));
    }
    // A framed window's title bar shows its title beside the frame's icon and buttons: narrower
    // than that, the frame cuts the title short. The title is the one the window manager is given
    // (the toolkit adds the program's name to it, or shows the name alone for a window without a
    // title); under a window manager it is read from the frame it draws.
    // A window without a title of its own the user reads one of is a dialog (a message box shows
    // the program's name); another is a page shown for a moment or a test's bare window.
    if (window->isWindow() && !(window->windowFlags() & Qt::FramelessWindowHint) &&
        (window->inherits("QDialog") || !window->windowTitle().isEmpty())) {
        if (Framed(window)) {
            faults << TitleBarFaults(const_cast<QWidget *>(window));
        } else if (const QString shown = WindowManagerTitle(window); !shown.isEmpty()) {
            QFont title = QApplication::font();
            title.setBold(true);
            const int needed = QFontMetrics(title).horizontalAdvance(shown) + layoutcheck::TitleBarFrame;
            if (window->width() < needed)
                faults << QStringLiteral("title cut (%1 wide, \"%2\" needs %3): %4")
                              .arg(window->width())
                              .arg(shown)
                              .arg(needed)
                              .arg(layoutcheck::describe(window));
        }
    }
    // A framed window's form scrolls sideways only when the user made the window smaller than it
    // opens (the main window's pages and panels may scroll by design).
    for (const QScrollArea *area : window->findChildren<QScrollArea *>())
        if (!(window->windowFlags() & Qt::FramelessWindowHint) && area->isVisible() &&
            area->horizontalScrollBar()->isVisible() && area->widget() && !ignored.contains(area->objectName()))
            faults << QStringLiteral("scrolls sideways (%1 in %2): %3")
                          .arg(area->widget()->width())
                          .arg(area->viewport()->width())
                          .arg(layoutcheck::describe(area->widget()));
    // What the window draws, as the user sees it.
    const drawncheck::Picture picture = drawncheck::Picture::Of(window);
    layoutcheck::walk(layoutcheck::Drawn::Of(window), window, window->rect(), faults, ignored, &picture);
    return faults;
}

// The faults of every page of every tab widget the window shows, each page brought forward as a
// click on its tab would; the window's own faults included. Each tab widget is left as it was.
inline QStringList TabbedLayoutFaults(QWidget *window, const QStringList &ignored = {}, QSize screenSize = {})
{
    QStringList faults = LayoutFaults(window, ignored, screenSize);
    for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == current)
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            for (const QString &fault : LayoutFaults(window, ignored, screenSize))
                if (!faults.contains(fault))
                    faults << QStringLiteral("tab \"%1\": %2").arg(tabs->tabText(i), fault);
        }
        tabs->setCurrentIndex(current);
        QApplication::processEvents();
    }
    return faults;
}

} // namespace Corvanti::Testing
