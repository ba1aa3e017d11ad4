#pragma once
// The layout check's reading of what is drawn: the checks of LayoutCheck.h reckon with widths and
// heights; these read the pixels the widgets draw, as a user sees them: a text whose glyphs go on
// past the edge of its own box, a drawing (a badge's round end) cut off by the box that holds it, a
// text partly covered by another control or run up against one, a line of several texts side by side that each wrap on
// their own, a table's cell whose lines do not fit its row and a column heading cut.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QWidget>

#include <functional>

namespace Corvanti::Testing {

namespace drawncheck {

inline qreal ratioOf(const QWidget *w)
{
    return w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1;
}

inline QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    QString in;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            in = p->objectName();
            break;
        }
    return QStringLiteral("%1%2 \"%3\" in %4")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName(), text.left(40), in);
}

// The device pixel a logical one starts at.
inline QPoint device(QPoint logical, qreal ratio)
{
    return {int(logical.x() * ratio), int(logical.y() * ratio)};
}

// The window as drawn, once per check.
struct Picture {
    const QWidget *window = nullptr;
    QImage image;
    qreal ratio = 1;
    static Picture Of(const QWidget *window)
    {
        return {window, const_cast<QWidget *>(window)->grab().toImage(), ratioOf(window)};
    }
    QRgb at(const QWidget *w, QPoint local) const
    {
        const QPoint p = device(w->mapTo(window, local), ratio);
        return image.rect().contains(p) ? image.pixel(p) : 0;
    }
};

// A widget's own drawing, without its children, on a transparent ground.
inline QImage ownDrawing(const QWidget *w, qreal ratio)
{
    QImage image((QSizeF(w->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const_cast<QWidget *>(w)->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

inline int difference(QRgb a, QRgb b)
{
    return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
}

// The text a label or a button draws, or none.
inline QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return {};
}

inline void setTextQuietly(QWidget *w, const QString &text)
{
    const QSignalBlocker quiet(w);
    const QString tip = w->toolTip();
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    w->setToolTip(tip);
}

// Where the text's glyphs are: how much the drawing with its text differs from the same drawing
// without it (0 none .. 255 a glyph's core), and the drawing itself.
struct Ink {
    QImage drawing;
    QImage strength; // Format_Grayscale8, one value a device pixel
    bool empty = true;
};

inline Ink inkOf(const QWidget *w, qreal ratio)
{
    Ink ink;
    const QString text = textOf(w);
    if (text.trimmed().isEmpty())
        return ink;
    ink.drawing = ownDrawing(w, ratio);
    auto *writable = const_cast<QWidget *>(w);
    setTextQuietly(writable, QString());
    const QImage bare = ownDrawing(w, ratio);
    setTextQuietly(writable, text);
    ink.strength = QImage(ink.drawing.size(), QImage::Format_Grayscale8);
    ink.strength.fill(0);
    for (int y = 0; y < ink.drawing.height(); ++y) {
        auto *out = ink.strength.scanLine(y);
        for (int x = 0; x < ink.drawing.width(); ++x) {
            const int d = difference(ink.drawing.pixel(x, y), bare.pixel(x, y));
            out[x] = uchar(d);
            if (d >= 128)
                ink.empty = false;
        }
    }
    return ink;
}

inline int strong(const QImage &strength, int x, int y)
{
    return strength.constScanLine(y)[x] >= 128 ? 1 : 0;
}

// The ink of the text drawn in a box with more room on each side, the widget put back after.
inline Ink inkWithRoom(const QWidget *w, qreal ratio, int left, int top, int right, int bottom)
{
    auto *writable = const_cast<QWidget *>(w);
    const QRect was = w->geometry();
    const QSize least = w->minimumSize(), most = w->maximumSize();
    writable->setMinimumSize(0, 0);
    writable->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect larger = was.adjusted(-left, -top, right, bottom);
    writable->setGeometry(larger);
    const Ink ink = w->geometry() == larger ? inkOf(w, ratio) : Ink();
    writable->setMinimumSize(least);
    writable->setMaximumSize(most);
    writable->setGeometry(was);
    return ink;
}

// Glyphs that go on past the edge of their own box are cut there. The box is drawn again with a
// little more room on the sides its text does not move from (its alignment keeps the text where it
// is): ink in that room is text the box cuts off. A whole text may touch its edge; it does not go on.
inline void checkInkPastEdges(const QWidget *w, const QRect &visible, qreal ratio, QStringList &faults)
{
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    // A button of its own drawing is read as centring its caption (as a push button does; a check
    // box or a radio button sets it after its mark), which it may not: see below.
    const bool ownButton = qobject_cast<const QAbstractButton *>(w) && !qobject_cast<const QPushButton *>(w) &&
                           !qobject_cast<const QCheckBox *>(w) && !qobject_cast<const QRadioButton *>(w);
    if (auto *label = qobject_cast<const QLabel *>(w))
        align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    else if (qobject_cast<const QPushButton *>(w) || ownButton)
        align = Qt::AlignCenter;
    // A text that shows cut with "…" says so, and is read as such.
    if (w->property("Elided").toBool())
        return;
    // Room for what a cut may hide: past a line's end, the next word (more than a space); below a
    // wrapped text, its next line. A word longer than a wrapped line runs on without a gap, and so
    // do a glyph's strokes above or below: a few pixels show them.
    auto *label = qobject_cast<const QLabel *>(w);
    const bool wraps = label && label->wordWrap();
    const int across = wraps ? 3 : w->fontMetrics().height();
    const int down = wraps ? w->fontMetrics().lineSpacing() : 3;
    const bool toLeft = (align & Qt::AlignRight) || (align & Qt::AlignHCenter);
    const bool toRight = (align & Qt::AlignLeft) || (align & Qt::AlignHCenter);
    const bool up = (align & Qt::AlignBottom) || (align & Qt::AlignVCenter);
    const bool downward = (align & Qt::AlignTop) || (align & Qt::AlignVCenter);
    // The edges that are shown: an edge a parent hides is reported as outside instead.
    const QRect shown = QRect(QPoint(0, 0), w->size()).intersected(visible);
    QStringList edges;
    // Strong ink in a band of the text drawn with room around it.
    const auto count = [ratio](const Ink &ink, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = int(y0 * ratio); y < int(y1 * ratio); ++y)
            for (int x = int(x0 * ratio); x < int(x1 * ratio); ++x)
                n += strong(ink.strength, x, y);
        return n;
    };
    const auto look = [&](int left, int top, int right, int bottom) {
        const Ink ink = inkWithRoom(w, ratio, left, top, right, bottom);
        if (ink.empty)
            return;
        // More room beside a wrapped text may lay it out anew (a word that now fits the line), and
        // a button of its own drawing may set its caption at fixed places, not centred: then the
        // room says nothing of the text as it stands. A text centred stays where it is.
        if ((wraps && (left || right)) || ownButton) {
            const Ink now = inkOf(w, ratio);
            int moved = 0, all = 0;
            for (int y = 0; y < now.strength.height(); ++y)
                for (int x = 0; x < now.strength.width(); ++x) {
                    const int was = strong(now.strength, x, y);
                    const int then = strong(ink.strength, x + int(left * ratio), y + int(top * ratio));
                    all += was;
                    moved += was != then;
                }
            if (moved > qMax(4, all / 30))
                return;
        }
        const int width = w->width() + left + right, height = w->height() + top + bottom;
        if (left && count(ink, 0, left, 0, height) >= 2 && shown.left() <= 0)
            edges << QStringLiteral("left");
        if (right && count(ink, width - right, width, 0, height) >= 2 && shown.right() >= w->width() - 1)
            edges << QStringLiteral("right");
        if (top && count(ink, 0, width, 0, top) >= 2 && shown.top() <= 0)
            edges << QStringLiteral("upper");
        if (bottom && count(ink, 0, width, height - bottom, height) >= 2 && shown.bottom() >= w->height() - 1)
            edges << QStringLiteral("lower");
    };
    if (wraps) {
        // Below and above first, at the width it wraps at; then beside it.
        look(0, up ? down : 0, 0, downward ? down : 0);
        look(toLeft ? across : 0, 0, toRight ? across : 0, 0);
    } else {
        look(toLeft ? across : 0, up ? down : 0, toRight ? across : 0, downward ? down : 0);
    }
    if (!edges.isEmpty())
        faults << QStringLiteral("text drawn past its %1 edge: %2").arg(edges.join(QLatin1Char('/')), describe(w));
}

// Another control drawn over part of a text (or of the box it draws for it, a pill): the text's own
// drawing and the window's differ there, and the window shows something else on top of it. A text
// hidden whole (a page laid over a page) is not cut and is not reported.
inline void checkCovered(const QWidget *w, const Ink &ink, const QRect &visible, const Picture &picture,
                         QStringList &faults)
{
    if (ink.empty || !picture.window)
        return;
    const qreal ratio = picture.ratio;
    int compared = 0, covered = 0;
    const QWidget *cover = nullptr;
    // What of it is on screen now: a part scrolled out of its view is not covered.
    QRect shown = QRect(QPoint(0, 0), w->size()).intersected(visible);
    for (const QWidget *p = w->parentWidget(); p && shown.isValid(); p = p->isWindow() ? nullptr : p->parentWidget())
        shown &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    for (int y = 0; y < ink.drawing.height(); ++y)
        for (int x = 0; x < ink.drawing.width(); ++x) {
            const QRgb own = ink.drawing.pixel(x, y);
            if (qAlpha(own) < 230)
                continue;
            const QPoint local(int(x / ratio), int(y / ratio));
            if (!shown.contains(local))
                continue;
            // Parts the widget holds are drawn over it by design.
            if (const QWidget *part = w->childAt(local); part && !part->isWindow())
                continue;
            ++compared;
            if (difference(own, picture.at(w, local)) <= 48)
                continue;
            const QWidget *top = picture.window->childAt(w->mapTo(picture.window, local));
            if (!top || top == w || w->isAncestorOf(top) || top->isAncestorOf(w))
                continue;
            // What lies over it, up to where its branch meets the text's: a page laid over the
            // page the text is on hides it, a control beside it (a badge) covers it.
            const QWidget *over = top;
            while (over->parentWidget() && !over->parentWidget()->isAncestorOf(w))
                over = over->parentWidget();
            if (over->width() * over->height() > 4 * w->width() * w->height())
                continue;
            ++covered;
            if (!cover)
                cover = top;
        }
    if (covered >= 3 && covered < compared)
        faults << QStringLiteral("text partly covered (%1 of %2 px) by %3: %4")
                      .arg(covered)
                      .arg(compared)
                      .arg(describe(cover), describe(w));
}

// A text whose glyphs run to the edge of its box (within a pixel) where another control is drawn
// right beside it (a badge against a state pill): the glyphs touch that control and read as lying
// under it.
inline void checkTouching(const QWidget *w, const Ink &ink, const Picture &picture, QStringList &faults)
{
    if (ink.empty || !picture.window)
        return;
    const qreal ratio = picture.ratio;
    const int width = ink.strength.width(), height = ink.strength.height();
    int touching = 0;
    const QWidget *other = nullptr;
    // What of it its parents show: an edge scrolled out of its view touches nothing beyond it.
    QRect shown(QPoint(0, 0), w->size());
    for (const QWidget *p = w->parentWidget(); p && shown.isValid(); p = p->isWindow() ? nullptr : p->parentWidget())
        shown &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    const bool edgeShown[] = {shown.left() <= 0, shown.right() >= w->width() - 1, shown.top() <= 0,
                              shown.bottom() >= w->height() - 1};
    // Glyphs within a pixel of the edge, and what is drawn just outside it.
    const auto beside = [&](int x, int y, QPoint step) {
        const int inner = qBound(0, x - step.x(), width - 1), below = qBound(0, y - step.y(), height - 1);
        if (!strong(ink.strength, x, y) && !strong(ink.strength, inner, below))
            return;
        const QPoint glyph(int(x / ratio), int(y / ratio));
        if (!shown.contains(glyph) ||
            !edgeShown[step.x() < 0 ? 0 : step.x() > 0 ? 1 : step.y() < 0 ? 2 : 3])
            return;
        const QPoint local(step.x() < 0 ? -1 : step.x() > 0 ? w->width() : int(x / ratio),
                           step.y() < 0 ? -1 : step.y() > 0 ? w->height() : int(y / ratio));
        const QWidget *top = picture.window->childAt(w->mapTo(picture.window, local));
        if (!top || top == w || w->isAncestorOf(top) || top->isAncestorOf(w) || !picture.window->isAncestorOf(top))
            return;
        const QWidget *over = top;
        while (over->parentWidget() && !over->parentWidget()->isAncestorOf(w))
            over = over->parentWidget();
        if (over->width() * over->height() > 4 * w->width() * w->height())
            return;
        // Where that control draws something of its own there (not a transparent part of it).
        const QImage drawing = ownDrawing(over, ratio);
        const QPoint inWindow = w->mapTo(picture.window, local);
        const QPoint at = device(over->mapFrom(picture.window, inWindow), ratio);
        if (!drawing.rect().contains(at) || qAlpha(drawing.pixel(at)) < 128)
            return;
        // A text laid on that control (a placeholder on its box) goes on over the same ground
        // there: it stands on it, not against it. A frame line it runs into differs.
        const QPoint under = device(over->mapFrom(picture.window, w->mapTo(picture.window, glyph)), ratio);
        if (drawing.rect().contains(under) && qAlpha(drawing.pixel(under)) >= 128 &&
            difference(drawing.pixel(under), drawing.pixel(at)) <= 24)
            return;
        ++touching;
        if (!other)
            other = over;
    };
    for (int y = 0; y < height; ++y) {
        beside(0, y, {-1, 0});
        beside(width - 1, y, {1, 0});
    }
    for (int x = 0; x < width; ++x) {
        beside(x, 0, {0, -1});
        beside(x, height - 1, {0, 1});
    }
    if (touching >= 2)
        faults << QStringLiteral("text touching %1: %2").arg(describe(other), describe(w));
}

// What a box draws beyond the part its parents show, where that part ends its shape (a badge's
// round end, a border): the user sees it cut off. A plain fill that goes on past the edge shows
// nothing cut.
inline void checkDrawingCut(const QWidget *w, const QRect &visible, qreal ratio, QStringList &faults)
{
    const QRect whole(QPoint(0, 0), w->size());
    const QRect shown = whole.intersected(visible);
    if (shown == whole || shown.isEmpty())
        return;
    const QImage drawing = ownDrawing(w, ratio);
    int cut = 0;
    for (int y = 0; y < drawing.height(); ++y)
        for (int x = 0; x < drawing.width(); ++x) {
            const QPoint local(int(x / ratio), int(y / ratio));
            if (shown.contains(local))
                continue;
            // The nearest pixel that is shown, in the same row or column.
            const QPoint edge(qBound(shown.left(), local.x(), shown.right()), qBound(shown.top(), local.y(), shown.bottom()));
            const QPoint ep = device(edge, ratio);
            const QRgb beyond = drawing.pixel(x, y), atEdge = drawing.pixel(qMin(ep.x(), drawing.width() - 1), qMin(ep.y(), drawing.height() - 1));
            if (qAlpha(atEdge) >= 128 && difference(beyond, atEdge) > 60)
                ++cut;
        }
    if (cut >= 3)
        faults << QStringLiteral("drawing cut off by the edge of what its parents show (%1 px): %2")
                      .arg(cut)
                      .arg(describe(w));
}

// The number of lines a text is drawn on: the bands of rows its glyphs take.
inline int drawnLines(const Ink &ink, int lineSpacing, qreal ratio)
{
    int lines = 0;
    bool inBand = false;
    int bandStart = 0;
    for (int y = 0; y <= ink.strength.height(); ++y) {
        bool any = false;
        if (y < ink.strength.height())
            for (int x = 0; x < ink.strength.width() && !any; ++x)
                any = ink.strength.constScanLine(y)[x] >= 96;
        if (any && !inBand) {
            inBand = true;
            bandStart = y;
        } else if (!any && inBand) {
            inBand = false;
            // A band as tall as two lines holds two (CJK lines may touch).
            lines += qMax(1, int((y - bandStart) / (1.6 * lineSpacing * ratio)) + 1);
        }
    }
    return lines;
}

// Texts a layout sets side by side (one line of a sentence, a name and what follows it) where one
// wraps on its own: the line reads as a grid of fragments.
inline void checkPiecesWrapped(const QWidget *w, qreal ratio, QStringList &faults, const QStringList &ignored)
{
    if (!w->layout())
        return;
    QList<const QLabel *> pieces;
    std::function<void(QLayout *)> gather = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i)
            if (QLayoutItem *item = layout->itemAt(i)) {
                if (auto *label = qobject_cast<const QLabel *>(item->widget());
                    label && label->isVisible() && !label->text().trimmed().isEmpty() &&
                    !ignored.contains(label->objectName()))
                    pieces << label;
                else if (item->layout())
                    gather(item->layout());
            }
    };
    gather(w->layout());
    const auto besides = [](const QLabel *a, const QLabel *b) {
        const QRect ga = a->geometry(), gb = b->geometry();
        const int overlap = qMin(ga.bottom(), gb.bottom()) - qMax(ga.top(), gb.top());
        return a != b && (ga.right() < gb.left() || gb.right() < ga.left()) &&
               overlap >= qMin(ga.height(), gb.height()) / 2;
    };
    for (const QLabel *a : pieces) {
        if (!a->wordWrap())
            continue;
        QStringList row;
        for (const QLabel *b : pieces)
            if (besides(a, b))
                row << QStringLiteral("\"%1\"").arg(b->text().left(30));
        if (row.isEmpty() || drawnLines(inkOf(a, ratio), a->fontMetrics().lineSpacing(), ratio) < 2)
            continue;
        // One fault for the line, at its first piece that wraps.
        faults << QStringLiteral("a line in pieces, \"%1\" wrapped on its own beside %2 in %3")
                      .arg(a->text().left(30), row.join(QStringLiteral(", ")), describe(w));
        return;
    }
}

// A table's cells as its viewport draws them: a text whose glyphs reach the cell's edge is cut
// there (a second line shown in part); a column heading narrower than the style's size for it.
inline void checkTable(const QAbstractItemView *view, QStringList &faults)
{
    const QAbstractItemModel *model = view->model();
    auto *table = qobject_cast<const QTableView *>(view);
    if (!model || !table)
        return;
    if (QHeaderView *header = table->horizontalHeader(); header && header->isVisible())
        for (int c = 0; c < model->columnCount(); ++c) {
            if (header->isSectionHidden(c) || header->sectionSize(c) <= 0)
                continue;
            const QString heading = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            if (heading.trimmed().isEmpty())
                continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = heading;
            option.section = c;
            const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
            const int text = header->fontMetrics().horizontalAdvance(heading);
            const int room = header->sectionSize(c) - (needed.width() - text);
            if (text > room + 1)
                faults << QStringLiteral("column heading cut (%1 > %2): \"%3\" in %4")
                              .arg(text)
                              .arg(room)
                              .arg(heading, describe(view));
        }
    // A cell whose wrapped lines need a taller row than it has shows only its first ones.
    if (table->wordWrap())
        for (int r = 0; r < model->rowCount(); ++r)
            if (!table->isRowHidden(r) && table->rowHeight(r) > 0 &&
                static_cast<const QAbstractItemView *>(table)->sizeHintForRow(r) > table->rowHeight(r) + 1) {
                QString longest;
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QString text = model->data(model->index(r, c), Qt::DisplayRole).toString();
                    if (!table->isColumnHidden(c) && text.size() > longest.size())
                        longest = text;
                }
                faults << QStringLiteral("cell text wraps past its row (%1 > %2 high): \"%3\" in row %4 of %5")
                              .arg(static_cast<const QAbstractItemView *>(table)->sizeHintForRow(r))
                              .arg(table->rowHeight(r))
                              .arg(longest.left(40))
                              .arg(r)
                              .arg(describe(view));
            }
    QWidget *port = view->viewport();
    const qreal ratio = ratioOf(port);
    const QImage image = port->grab().toImage();
    const int grid = table->showGrid() ? 1 : 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (table->isRowHidden(r))
            continue;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            const QRect rect = view->visualRect(index);
            if (table->isColumnHidden(c) || rect.isEmpty() || !port->rect().contains(rect) ||
                view->indexWidget(index) || model->data(index, Qt::DisplayRole).toString().trimmed().isEmpty())
                continue;
            const QRect cell = QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.width() - grid, rect.height() - grid) * ratio).toRect();
            // The cell's ground: the colour most of its pixels have.
            QHash<QRgb, int> counts;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    ++counts[image.pixel(x, y)];
            QRgb ground = 0;
            int most = -1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > most)
                    most = it.value(), ground = it.key();
            int top = 0, bottom = 0;
            for (int x = cell.left(); x <= cell.right(); ++x) {
                top += difference(image.pixel(x, cell.top()), ground) >= 128;
                bottom += difference(image.pixel(x, cell.bottom()), ground) >= 128;
            }
            if (top >= 2 || bottom >= 2)
                faults << QStringLiteral("cell text cut at its %1 edge: \"%2\" in row %3 of %4")
                              .arg(bottom >= 2 ? QStringLiteral("lower") : QStringLiteral("upper"),
                                   model->data(index, Qt::DisplayRole).toString().left(40))
                              .arg(r)
                              .arg(describe(view));
        }
    }
}

// The drawn checks of one widget the layout check walks to: `text` where its text is to be read
// whole, `holder` where it holds other widgets (a control outside what is shown is reported as such).
inline void checkDrawn(const QWidget *w, const QRect &visible, const Picture &picture, bool text, bool holder,
                       QStringList &faults)
{
    if (text && !textOf(w).trimmed().isEmpty()) {
        checkInkPastEdges(w, visible, picture.ratio, faults);
        const Ink ink = inkOf(w, picture.ratio);
        checkCovered(w, ink, visible, picture, faults);
        checkTouching(w, ink, picture, faults);
    }
    if (holder)
        checkDrawingCut(w, visible, picture.ratio, faults);
    if (auto *view = qobject_cast<const QAbstractItemView *>(w))
        checkTable(view, faults);
}

} // namespace drawncheck

} // namespace Corvanti::Testing
