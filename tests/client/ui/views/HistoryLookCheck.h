#pragma once
// What the general layout and contrast checks cannot read in a chat's history, whose texts are
// documents of their own rather than labels: a text given less height than its lines take at its
// width, a message's time split around a run of text of the other direction, and a history pane
// not in the colour of the theme in force.

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

namespace Quelvan::Testing {

namespace historylook {

inline bool shownIn(const QWidget *w, const QWidget *window)
{
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

inline QString excerpt(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).left(40);
}

// The horizontal span of the glyphs of one run of the layout's text.
inline QList<QRectF> glyphBoxes(const QTextLayout &layout, int from, int length)
{
    QList<QRectF> boxes;
    if (length <= 0)
        return boxes;
    for (const QGlyphRun &run : layout.glyphRuns(from, length)) {
        const QList<QPointF> positions = run.positions();
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF box = font.boundingRect(glyphs[i]).translated(positions[i]);
            if (box.width() > 0)
                boxes << box;
        }
    }
    return boxes;
}

} // namespace historylook

// Each shown text of the history's documents (a bubble's text, a body, a translation line) whose
// height is less than its lines take at the width it is given: its last lines are cut off.
inline QStringList CutHistoryTexts(QWidget *root)
{
    using Controls::Rendering::BubbleText;
    using Controls::Rendering::EmojiTextBlock;
    QStringList faults;
    const QWidget *window = root->window();
    for (EmojiTextBlock *block : root->findChildren<EmojiTextBlock *>()) {
        if (!historylook::shownIn(block, window) || block->Text().trimmed().isEmpty())
            continue;
        const int needed = block->heightForWidth(block->width());
        if (block->height() + 1 < needed)
            faults << QStringLiteral("text cut (%1 high for %2 at %3 wide): EmojiTextBlock#%4 \"%5\"")
                          .arg(block->height())
                          .arg(needed)
                          .arg(block->width())
                          .arg(block->objectName(), historylook::excerpt(block->Text()));
    }
    for (BubbleText *text : root->findChildren<BubbleText *>()) {
        if (!historylook::shownIn(text, window))
            continue;
        const int needed = text->heightForWidth(text->width());
        if (text->height() + 1 < needed)
            faults << QStringLiteral("text cut (%1 high for %2 at %3 wide): BubbleText \"%4\"")
                          .arg(text->height())
                          .arg(needed)
                          .arg(text->width())
                          .arg(historylook::excerpt(text->Document().toPlainText()));
    }
    return faults;
}

// Each text bubble whose time (its row's meta label) does not stand whole at an end of its line: a
// glyph of the message's own text lies between the time's first and last glyph, or the text's
// glyphs stand on both sides of it.
inline QStringList SplitTimes(QWidget *root)
{
    using Controls::Rendering::HistoryBubble;
    QStringList faults;
    for (HistoryBubble *bubble : root->findChildren<HistoryBubble *>()) {
        if (!bubble->Row() || bubble->Row()->MetaLabel().isEmpty())
            continue;
        const QString meta = bubble->Row()->MetaLabel();
        QTextDocument &document = bubble->Text()->Document();
        const int at = int(document.toPlainText().lastIndexOf(meta));
        if (at < 0) {
            faults << QStringLiteral("no time \"%1\" in the bubble \"%2\"")
                          .arg(meta, historylook::excerpt(document.toPlainText()));
            continue;
        }
        const QTextBlock block = document.findBlock(at);
        document.documentLayout()->blockBoundingRect(block); // laid out
        const QTextLayout *layout = block.layout();
        const int start = at - block.position();
        const QTextLine line = layout ? layout->lineForTextPosition(start) : QTextLine();
        if (!line.isValid())
            continue;
        double left = 1e9, right = -1e9;
        for (const QRectF &box : historylook::glyphBoxes(*layout, start, int(meta.size()))) {
            left = std::min(left, box.left());
            right = std::max(right, box.right());
        }
        // The line's other glyphs: the message's text before the time and anything after it.
        const int end = start + int(meta.size());
        const int lineEnd = line.textStart() + line.textLength();
        QList<QRectF> others = historylook::glyphBoxes(*layout, line.textStart(), start - line.textStart());
        others += historylook::glyphBoxes(*layout, end, lineEnd - end);
        // Whole, and at an end of the line: the text's glyphs all on one side of it.
        int before = 0, inside = 0, after = 0;
        for (const QRectF &box : others) {
            const double centre = box.center().x();
            (centre < left ? before : centre > right ? after : inside) += 1;
        }
        if (inside > 0)
            faults << QStringLiteral("time \"%1\" split around the text of \"%2\"")
                          .arg(meta, historylook::excerpt(bubble->Row()->Body()));
        else if (before > 0 && after > 0)
            faults << QStringLiteral("time \"%1\" inside the text of \"%2\"")
                          .arg(meta, historylook::excerpt(bubble->Row()->Body()));
    }
    return faults;
}

// The history of the open chat where it shows no message (the colour most of its pixels take in a
// picture of the window) against the theme's surface colour.
inline QStringList HistoryPaneColour(QWidget *window)
{
    using Controls::Rendering::HistoryTextBox;
    QStringList faults;
    const QImage picture = window->grab().toImage().scaled(window->size());
    for (HistoryTextBox *history : window->findChildren<HistoryTextBox *>()) {
        if (!historylook::shownIn(history, window))
            continue;
        const QRect area = QRect(history->viewport()->mapTo(window, QPoint()), history->viewport()->size()) &
                           picture.rect();
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[picture.pixel(x, y) | 0xFF000000u];
        QRgb most = 0;
        int best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > best)
                best = it.value(), most = it.key();
        const QColor surface(Controls::Rendering::AppTheme::Surface());
        const QColor shown = QColor::fromRgb(most);
        const int distance = std::abs(shown.red() - surface.red()) + std::abs(shown.green() - surface.green()) +
                             std::abs(shown.blue() - surface.blue());
        if (best > 0 && distance >= 12)
            faults << QStringLiteral("the history pane %1 is %2, not the theme's surface %3")
                          .arg(history->objectName(), shown.name(), surface.name());
    }
    return faults;
}

} // namespace Quelvan::Testing
