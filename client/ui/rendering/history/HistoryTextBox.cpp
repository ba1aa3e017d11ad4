#include "client/ui/rendering/history/HistoryTextBox.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace Quelvan::Controls::Rendering {

namespace {

// A page's layout remembers its heights at the last widths asked: the column asks its pages at
// more than one width in a pass (its minimum's and its own), and a page that did not change
// answers without walking its blocks again.
class PageLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override { return remembered(m_heights, width, false); }
    int minimumHeightForWidth(int width) const override { return remembered(m_minimumHeights, width, true); }
    void invalidate() override
    {
        m_heights.clear();
        m_minimumHeights.clear();
        QVBoxLayout::invalidate();
    }

private:
    int remembered(QList<QPair<int, int>> &known, int width, bool minimum) const
    {
        for (const auto &[at, height] : known)
            if (at == width)
                return height;
        const int height = minimum ? QVBoxLayout::minimumHeightForWidth(width) : QVBoxLayout::heightForWidth(width);
        if (known.size() >= 4)
            known.removeFirst();
        known.append({width, height});
        return height;
    }

    mutable QList<QPair<int, int>> m_heights;
    mutable QList<QPair<int, int>> m_minimumHeights;
};

// The column and each page fill themselves in the box's colour. Opaque, a page is drawn on its
// own, so a paint of the column does not walk the blocks of every page to find what covers what.
class FilledArea : public QWidget {
public:
    FilledArea(const QColor *fill, QWidget *parent) : QWidget(parent), m_fill(fill)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), *m_fill);
    }

private:
    const QColor *m_fill;
};

} // namespace

HistoryTextBox::HistoryTextBox(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("HistoryTextBox"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Resized with the viewport, the column covers all of it.
    auto *column = new FilledArea(&m_background, nullptr);
    column->setObjectName(QStringLiteral("HistoryColumn"));
    column->setMouseTracking(true);
    setWidget(column);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    ResetBlocks();
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { ApplyScrollIntent(); });
    // Any scroll of the reader's own ends the pin to the end and the kept row.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_intent = Intent::None; });
    // So does a scroll made by the program (a jump to a message, a widget brought into view): from
    // then on the pin follows where the view is, at its end or not.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_applyingIntent)
            return;
        m_intent = value >= verticalScrollBar()->maximum() ? Intent::End : Intent::None;
    });
}

HistoryTextBox::~HistoryTextBox()
{
    ClearDocumentBindings();
}

bool HistoryTextBox::TryMarkTranslation(const QObject *bubble)
{
    if (m_translationSlots.contains(bubble))
        return false;
    m_translationSlots.insert(bubble);
    return true;
}

void HistoryTextBox::ForgetTranslation(const QObject *bubble)
{
    m_translationSlots.remove(bubble);
}

void HistoryTextBox::AddDetach(std::function<void()> action)
{
    m_detach.append(std::move(action));
}

void HistoryTextBox::ClearDocumentBindings()
{
    const auto detach = std::exchange(m_detach, {});
    for (const auto &action : detach)
        if (action)
            action();
    m_translationSlots.clear();
    if (m_shown)
        m_shown->SetShown(false);
    m_shown = nullptr;
    m_hoverRows.clear();
}

void HistoryTextBox::TrackHover(QWidget *row, MessageHoverActions *toolbar)
{
    m_hoverRows.append({row, toolbar});
    if (!toolbar || toolbar->property("quelvanTracked").toBool())
        return;
    // A reused toolbar is connected once: its handlers look it up again at every event.
    toolbar->setProperty("quelvanTracked", true);
    connect(toolbar, &MessageHoverActions::PointerEntered, this, [this, toolbar] {
        for (const auto &pair : m_hoverRows)
            if (pair.second == toolbar) {
                ShowHover(toolbar->DataContext() && toolbar->DataContext()->IsSelectionMode() ? nullptr : toolbar);
                return;
            }
    });
    connect(toolbar, &MessageHoverActions::PointerLeft, this, [this, toolbar] {
        if (m_shown == toolbar) {
            toolbar->SetShown(false);
            m_shown = nullptr;
        }
    });
}

void HistoryTextBox::PinToEnd()
{
    m_intent = Intent::End;
    ApplyScrollIntent();
}

int HistoryTextBox::ScrollY() const
{
    return verticalScrollBar()->value();
}

void HistoryTextBox::UpdateHover(int y)
{
    const int d = ScrollY() + y;
    MessageHoverActions *target = nullptr;
    for (const auto &[row, toolbar] : m_hoverRows) {
        if (!row || !RowContains(row, d))
            continue;
        const auto *message = toolbar ? toolbar->DataContext() : nullptr;
        target = message && message->IsSelectionMode() ? nullptr : toolbar.data();
        break;
    }
    ShowHover(target);
}

bool HistoryTextBox::RowContains(const QWidget *row, int d) const
{
    // Only a row laid out in a page of this box's column is hit.
    const QWidget *page = row ? row->parentWidget() : nullptr;
    if (!page || page->parentWidget() != widget() || row->isHidden() || page->isHidden() ||
        m_layout->indexOf(page) < 0 || !page->layout() || page->layout()->indexOf(row) < 0)
        return false;
    const QRect geometry = ColumnGeometry(row);
    return geometry.top() <= d && d < geometry.top() + geometry.height();
}

void HistoryTextBox::ShowHover(MessageHoverActions *toolbar)
{
    if (toolbar == m_shown)
        return;
    if (m_shown)
        m_shown->SetShown(false);
    m_shown = toolbar;
    if (toolbar)
        toolbar->SetShown(true);
}

void HistoryTextBox::hideShownUnlessUnderPointer()
{
    if (m_shown && m_shown->underMouse())
        return;
    ShowHover(nullptr);
}

int HistoryTextBox::Style(const QString &foreground, double size, const QString &background)
{
    const QString back = background.isEmpty() ? QStringLiteral("Transparent") : background;
    for (int i = 0; i < m_styles.size(); ++i) {
        const TextStyle &s = m_styles[i];
        if (std::abs(s.Size - size) <= 0.1 && s.Foreground.compare(foreground, Qt::CaseInsensitive) == 0 &&
            s.Background.compare(back, Qt::CaseInsensitive) == 0)
            return i;
    }
    // Runs refer to styles by a signed 16-bit index.
    if (m_styles.size() >= 0x7FFF)
        return 0x7FFE;
    m_styles.append({size, AppFonts::UiFontFamily, foreground, back});
    return int(m_styles.size() - 1);
}

QTextCharFormat HistoryTextBox::StyleFormat(int index) const
{
    QTextCharFormat format;
    if (index < 0 || index >= m_styles.size())
        return format;
    const TextStyle &s = m_styles[index];
    format.setFontFamilies({s.Family});
    format.setProperty(QTextFormat::FontPixelSize, std::max(1, int(std::lround(s.Size))));
    format.setForeground(Parts::ColourOf(s.Foreground));
    const QColor back = Parts::ColourOf(s.Background);
    if (back.alpha() > 0)
        format.setBackground(back);
    return format;
}

QWidget *HistoryTextBox::Column() const
{
    return widget();
}

QList<QWidget *> HistoryTextBox::Blocks() const
{
    QList<QWidget *> blocks;
    for (const Entry &e : m_entries) {
        if (e.DayHeader)
            blocks << e.DayHeader;
        if (e.RowBlock)
            blocks << e.RowBlock;
    }
    return blocks;
}

QList<QWidget *> HistoryTextBox::Rows() const
{
    QList<QWidget *> rows;
    for (const Entry &e : m_entries)
        if (e.RowBlock)
            rows << e.RowBlock;
    return rows;
}

void HistoryTextBox::ResetBlocks()
{
    // The first row in view keeps its place over the rebuild, unless the end is pinned.
    AnchorFirstRowInView();
    SweepParked();
    for (Entry &e : m_entries)
        m_parked.insert(e.Row.get(), std::move(e));
    m_entries.clear();
    // A new layout: re-adding thousands of kept rows to the old one would search it each time.
    delete m_layout;
    m_layout = new QVBoxLayout(widget());
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    m_taken.clear();
    m_openPage = nullptr;
    m_openIndex = -1;
    m_openCount = 0;
    if (!m_parked.isEmpty())
        QTimer::singleShot(0, this, [this] { SweepParked(); });
}

QWidget *HistoryTextBox::NewPage()
{
    auto *page = new FilledArea(&m_background, widget());
    page->setObjectName(QStringLiteral("HistoryPage"));
    page->setMouseTracking(true);
    page->setAttribute(Qt::WA_WState_ExplicitShowHide); // hidden until its blocks are in
    page->setAttribute(Qt::WA_WState_Hidden);
    auto *layout = new PageLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages << page;
    return page;
}

QWidget *HistoryTextBox::PageForNewBlock()
{
    if (!m_openPage || m_openCount >= PageBlocks)
        OpenPage(NewPage());
    return m_openPage;
}

void HistoryTextBox::OpenPage(QWidget *page)
{
    m_layout->insertWidget(m_layout->count() - 1, page); // before the closing stretch
    m_taken.insert(page);
    m_openPage = page;
    m_openIndex = -1;
    m_openCount = 0;
}

void HistoryTextBox::PlaceBlock(QWidget *block)
{
    QWidget *page = block->parentWidget();
    if (page != m_openPage) {
        if (page && page != widget() && m_pages.contains(page) && !m_taken.contains(page) && m_openCount < PageBlocks)
            OpenPage(page);
        else
            page = PageForNewBlock(); // moved there
    }
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    const int at = block->parentWidget() == page ? layout->indexOf(block) : -1;
    if (at > m_openIndex) {
        m_openIndex = at;
    } else {
        if (at >= 0) {
            layout->removeWidget(block);
            --m_openIndex;
        }
        layout->insertWidget(++m_openIndex, block);
    }
    ++m_openCount;
    // Shown now, not at the layout's queued show: the column's height counts them at once. A block
    // taken back after an earlier rebuild hid it shows again.
    if (block->isHidden())
        ShowBlock(block);
}

void HistoryTextBox::ShowPage(QWidget *page)
{
    // Sized as the column will size it before it shows (a widget shown lays its children out at
    // its size): its blocks are laid out once, at their width, not first at a page's default one.
    const int width = widget()->width();
    page->resize(width, page->layout()->totalHeightForWidth(width));
    page->show();
}

void HistoryTextBox::ShowBlock(QWidget *block)
{
    const int width = widget()->width();
    if (block->width() != width)
        block->resize(width, block->hasHeightForWidth() ? block->heightForWidth(width) : block->sizeHint().height());
    block->show();
}

void HistoryTextBox::EndRebuild()
{
    for (const Entry &e : std::as_const(m_parked))
        for (QWidget *block : {e.DayHeader.data(), e.RowBlock.data()})
            if (block)
                block->hide();
    QList<QPointer<QWidget>> kept;
    for (const QPointer<QWidget> &page : std::as_const(m_pages)) {
        if (!page)
            continue;
        if (m_taken.contains(page)) {
            kept << page;
            if (page->isHidden())
                ShowPage(page);
        } else {
            page->hide();
            m_parkedPages << page;
        }
    }
    m_pages = kept;
    m_openPage = nullptr;
    if (!m_parkedPages.isEmpty())
        QTimer::singleShot(0, this, [this] { SweepParked(); });
}

QRect HistoryTextBox::ColumnGeometry(const QWidget *block) const
{
    if (!block)
        return {};
    QRect geometry = block->geometry();
    if (const QWidget *page = block->parentWidget(); page && page != widget())
        geometry.translate(page->pos());
    return geometry;
}

void HistoryTextBox::AnchorFirstRowInView()
{
    if (m_intent == Intent::End)
        return;
    m_intent = Intent::None;
    const int top = ScrollY();
    for (const Entry &e : m_entries) {
        QWidget *first = e.DayHeader ? e.DayHeader.data() : e.RowBlock.data();
        QWidget *last = e.RowBlock ? e.RowBlock.data() : first;
        if (!first || !last || ColumnGeometry(last).bottom() < top)
            continue;
        m_intent = Intent::Anchor;
        m_anchorRow = e.Row.get();
        m_anchorOffset = ColumnGeometry(first).y() - top;
        break;
    }
}

void HistoryTextBox::HoldLayout(bool held)
{
    if (!m_layout || m_layout->isEnabled() == !held)
        return;
    m_layout->setEnabled(!held);
    if (!held) {
        m_layout->invalidate();
        QCoreApplication::postEvent(widget(), new QEvent(QEvent::LayoutRequest));
    }
}

void HistoryTextBox::PrependEntries(QWidget *page, QList<Entry> entries)
{
    AnchorFirstRowInView();
    HoldLayout(true);
    m_layout->insertWidget(0, page);
    ShowPage(page);
    entries.append(std::move(m_entries));
    m_entries = std::move(entries);
    HoldLayout(false);
}

void HistoryTextBox::AppendEntry(Entry entry)
{
    for (QWidget *block : {entry.DayHeader.data(), entry.RowBlock.data()})
        if (block)
            PlaceBlock(block);
    m_entries.append(std::move(entry));
}

std::optional<HistoryTextBox::Entry> HistoryTextBox::TakeParked(const ViewModels::MessageItemViewModel *row,
                                                                const QString &key)
{
    auto found = m_parked.find(row);
    if (found == m_parked.end() || found->Key != key || !found->RowBlock)
        return std::nullopt;
    Entry entry = std::move(*found);
    m_parked.erase(found);
    ++m_reused;
    return entry;
}

void HistoryTextBox::SweepParked()
{
    const auto parked = std::exchange(m_parked, {});
    for (const Entry &e : parked) {
        delete e.DayHeader.data();
        delete e.RowBlock.data();
    }
    const auto pages = std::exchange(m_parkedPages, {});
    for (const QPointer<QWidget> &page : pages)
        delete page.data();
}

void HistoryTextBox::SettleAnchor()
{
    if (m_intent != Intent::Anchor || !isVisible())
        return;
    // The kept row is back in place before anything is drawn.
    LayOutColumn();
    ApplyScrollIntent();
}

void HistoryTextBox::LayOutColumn()
{
    QLayout *layout = widget()->layout();
    // Sized first, then laid out once at that size: a layout done before the resize is done again.
    const int width = viewport()->width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    widget()->resize(width, std::max(height, viewport()->height()));
    layout->activate();
}

bool HistoryTextBox::BringRowIntoView(const ViewModels::MessageItemViewModel *row)
{
    const Entry *entry = nullptr;
    for (const Entry &e : m_entries)
        if (row && e.Row.get() == row && e.RowBlock) {
            entry = &e;
            break;
        }
    if (!entry)
        return false;
    // The offsets of the rows as they are now, not as the last pass left them.
    if (isVisible())
        LayOutColumn();
    const QWidget *first = entry->DayHeader ? entry->DayHeader.data() : entry->RowBlock.data();
    const int top = ColumnGeometry(first).y();
    const int bottom = ColumnGeometry(entry->RowBlock).bottom();
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    int target = bar->value();
    if (top < target || bottom - top + 1 > height)
        target = top;
    else if (bottom >= target + height)
        target = bottom - height + 1;
    // A scroll of the program like any other: the pin follows it.
    bar->setValue(target);
    return true;
}

void HistoryTextBox::ApplyScrollIntent()
{
    QScrollBar *bar = verticalScrollBar();
    const QScopedValueRollback applying(m_applyingIntent, true);
    if (m_intent == Intent::End) {
        bar->setValue(bar->maximum());
        return;
    }
    if (m_intent != Intent::Anchor)
        return;
    for (const Entry &e : m_entries) {
        if (e.Row.get() != m_anchorRow)
            continue;
        QWidget *first = e.DayHeader ? e.DayHeader.data() : e.RowBlock.data();
        if (first)
            bar->setValue(ColumnGeometry(first).y() - m_anchorOffset);
        return;
    }

}

void HistoryTextBox::SetBackground(const QString &colour)
{
    const QColor fill = Parts::ColourOf(colour);
    if (fill == m_background)
        return;
    m_background = fill;
    widget()->update();
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        if (page)
            page->update();
}

bool HistoryTextBox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        UpdateHover(int(static_cast<QMouseEvent *>(event)->position().y()));
        break;
    case QEvent::Leave:
        hideShownUnlessUnderPointer();
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

bool HistoryTextBox::eventFilter(QObject *watched, QEvent *event)
{
    // The rows of text report the pointer's entry and its moves over their parts.
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        const QPointF global = event->type() == QEvent::Enter ? static_cast<QEnterEvent *>(event)->globalPosition()
                                                              : static_cast<QMouseEvent *>(event)->globalPosition();
        UpdateHover(viewport()->mapFromGlobal(global.toPoint()).y());
    }
    const bool result = QScrollArea::eventFilter(watched, event);
    // The column was laid out again: the kept row or the end goes back into place.
    if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        ApplyScrollIntent();
    return result;
}

void HistoryTextBox::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    ApplyScrollIntent();
}

} // namespace Quelvan::Controls::Rendering
