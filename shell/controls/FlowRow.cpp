/*
 * Lays parts out from left to right and breaks them onto further lines when the width runs out.
 * The height thus depends on the width: heightForWidth runs arrange only to measure and
 * setGeometry runs it to place the parts, so both break lines by the same rule. Empty items take
 * no space in either.
 */
#include "shell/controls/FlowRow.h"

#include <QWidget>

namespace Corvanti::Controls {

FlowRow::FlowRow(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowRow::~FlowRow()
{
    // The layout owns its items until takeAt hands one over; the caller then has to delete it.
    qDeleteAll(m_items);
}

void FlowRow::addItem(QLayoutItem *item)
{
    m_items << item;
}

int FlowRow::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowRow::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowRow::expandingDirections() const
{
    return {};
}

bool FlowRow::hasHeightForWidth() const
{
    return true;
}

int FlowRow::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize FlowRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

// Asks for all parts on one line: widths of 40, 50 and 60 with a spacing of 10 give 170, plus the
// margins.
QSize FlowRow::sizeHint() const
{
    int width = 0, height = 0, parts = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
        ++parts;
    }
    const QMargins m = contentsMargins();
    return {width + qMax(0, parts - 1) * qMax(0, spacing()) + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int FlowRow::arrange(const QRect &rect, bool apply) const
{
    // The parts of each line, in order.
    const int gap = qMax(0, spacing());
    QList<QList<QLayoutItem *>> lines(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int width = item->sizeHint().width();
        // With a width of 100 and a gap of 10, parts of 40 and 50 just fit (40 + 10 + 50), and a
        // further one of 30 starts a new line. The test of x keeps a too wide part from leaving an
        // empty line before it.
        if (x > 0 && x + gap + width > rect.width()) {
            lines.append(QList<QLayoutItem *>());
            x = 0;
        }
        x += (x > 0 ? gap : 0) + width;
        lines.last() << item;
    }
    int total = 0;
    QList<int> heights;
    for (const auto &line : lines) {
        int height = 0;
        for (const QLayoutItem *item : line)
            height = qMax(height, item->sizeHint().height());
        heights << height;
        total += height;
    }
    if (!apply)
        return total;
    int y = rect.y() + qMax(0, (rect.height() - total) / 2);
    for (int i = 0; i < lines.size(); ++i) {
        int left = rect.x();
        for (QLayoutItem *item : lines[i]) {
            const QSize hint = item->sizeHint();
            // right() is the last column inside the rectangle, hence the + 1. A part wider than
            // the room left is narrowed to it.
            const int width = qMin(hint.width(), rect.right() + 1 - left);
            item->setGeometry(QRect(left, y + (heights[i] - hint.height()) / 2, width, hint.height()));
            left += width + gap;
        }
        y += heights[i];
    }
    return total;
}

} // namespace Corvanti::Controls
