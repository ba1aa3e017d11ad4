/*
 * Keeps a table's stretching columns at least as wide as their headings need and shows cut cells
 * whole in a tip. FitColumnsToHeadings takes the stretching away from the header and leaves a
 * ColumnFitter as the view's child. The fitter works the widths out again when the viewport is
 * resized, the section count changes or a horizontal heading changes, and it answers the
 * viewport's tooltip events. The model and the columns' resize modes have to be in place before
 * the call, as they are read once.
 */
#include "shell/controls/Grids.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

namespace Corvanti::Controls {

namespace {

class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableView *view, QList<int> stretching)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_stretching(std::move(stretching))
    {
        view->viewport()->installEventFilter(this);
        QHeaderView *header = view->horizontalHeader();
        connect(header, &QHeaderView::sectionCountChanged, this, &ColumnFitter::fit);
        if (view->model())
            connect(view->model(), &QAbstractItemModel::headerDataChanged, this,
                    [this](Qt::Orientation o) {
                        if (o == Qt::Horizontal)
                            fit();
                    });
        fit();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Compared with the viewport kept, not read through the view: the viewport still sends
        // events while the view's own destructor has run.
        if (watched == m_viewport) {
            if (event->type() == QEvent::Resize)
                fit();
            else if (event->type() == QEvent::ToolTip)
                return showWhole(static_cast<QHelpEvent *>(event));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The width a heading needs: the style's size for the section with that text.
    int needed(int column) const
    {
        QHeaderView *header = m_view->horizontalHeader();
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = column;
        option.text = m_view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        return qMax(size.width() + 2, header->minimumSectionSize());
    }

    void fit()
    {
        QHeaderView *header = m_view->horizontalHeader();
        if (!m_view->model() || m_fitting)
            return;
        // Resizing a section can make a scroll bar come or go and so resize the viewport, which
        // would call fit() again from inside; the flag stops that.
        m_fitting = true;
        QList<int> open;
        int room = m_view->viewport()->width();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            if (m_stretching.contains(c))
                open << c;
            else
                room -= header->sectionSize(c);
        }
        // Shared out evenly, as stretching did; a column whose heading needs more takes that much,
        // and the rest share what is left.
        QHash<int, int> widths;
        // Take a room of 300 for columns needing 60, 150 and 80. The share is 100, so the second
        // takes 150; the share of the other two is then 75, so the third takes 80; the first gets
        // the remaining 70. Each find starts the round over, because the list and the share have
        // both changed. With no room left each column takes what it needs, and the total exceeds
        // the viewport.
        for (bool settled = false; !settled && !open.isEmpty();) {
            settled = true;
            const int share = qMax(0, room) / int(open.size());
            for (int c : std::as_const(open))
                if (needed(c) > share) {
                    widths[c] = needed(c);
                    room -= widths[c];
                    open.removeOne(c);
                    settled = false;
                    break;
                }
        }
        for (int i = 0; i < open.size(); ++i) {
            const int share = qMax(0, room) / int(open.size());
            // The last column takes the rounding remainder: 100 over three gives 33, 33 and 34.
            widths[open[i]] = i == open.size() - 1 ? qMax(share, qMax(0, room) - share * int(open.size() - 1)) : share;
        }
        for (auto it = widths.cbegin(); it != widths.cend(); ++it)
            header->resizeSection(it.key(), qMax(it.value(), needed(it.key())));
        m_fitting = false;
    }

    // A cell cut to its column shows its whole text in its tip.
    bool showWhole(QHelpEvent *event) const
    {
        const QModelIndex index = m_view->indexAt(event->pos());
        const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
        const QVariant own = index.isValid() ? index.data(Qt::ToolTipRole) : QVariant();
        // False passes the event on, so that the view shows the model's own tip.
        if (own.isValid() && !own.toString().isEmpty())
            return false;
        const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
        // Text counts as cut once it is wider than the cell less a margin on both sides: with a
        // metric of 2 the margin is 3, and a cell of 100 leaves 94.
        if (!text.isEmpty() &&
            m_view->fontMetrics().horizontalAdvance(text) > m_view->visualRect(index).width() - 2 * margin) {
            QToolTip::showText(event->globalPos(), text, m_view->viewport(), m_view->visualRect(index));
            return true;
        }
        // Clears a tip left from another cell; the event still counts as handled.
        QToolTip::hideText();
        return true;
    }

    QPointer<QTableView> m_view;
    const QObject *m_viewport;
    QList<int> m_stretching;
    bool m_fitting = false;
};

} // namespace

void FitColumnsToHeadings(QTableView *view)
{
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    QHeaderView *header = view->horizontalHeader();
    QList<int> stretching;
    for (int c = 0; c < header->count(); ++c)
        if (header->sectionResizeMode(c) == QHeaderView::Stretch) {
            stretching << c;
            // The header sizes Stretch sections itself, so widths set by fit() would not hold in
            // that mode.
            header->setSectionResizeMode(c, QHeaderView::Interactive);
        }
    header->setStretchLastSection(false);
    new ColumnFitter(view, stretching);
}

} // namespace Corvanti::Controls
