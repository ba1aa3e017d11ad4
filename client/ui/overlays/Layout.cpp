/*
 * Lays out widgets from a Placement kept on each placed widget as a dynamic property: unscaled
 * lengths together with the zoom scale last applied. The setters go through Place, which edits a
 * copy and stores it back; storing fixes pixel sizes, asks for a new layout and restacks a
 * LayerStack parent. The dock, stack, layer and wrap layouts read that placement later through
 * DesiredSize, which is what a child asks for with its margins, and they skip collapsed widgets.
 * All but the wrap layout then let Arrange find the child's rectangle within its slot.
 */
#include "client/ui/overlays/Layout.h"

#include "client/ui/rendering/ZoomMetrics.h"

#include <QEvent>
#include <QList>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Quelvan::Controls::Overlays {

namespace {

// Dynamic property names on the widget: its placement, whether it already follows a zoom, and
// whether its fixed width or height was set from a placement.
const char *const PlacementKey = "quelvanPlacement";
const char *const ZoomedKey = "quelvanPlacementZoomed";
const char *const FixedWidthKey = "quelvanFixedWidth";
const char *const FixedHeightKey = "quelvanFixedHeight";

int px(float unscaled, float scale)
{
    // A positive length never rounds away: 0.4 at scale 1 gives 1 pixel, so hairlines and small
    // gaps survive zooming out. Zero stays zero and negative margins stay negative.
    const int value = int(std::lround(unscaled * scale));
    return unscaled > 0 && value < 1 ? 1 : value;
}

// A pixel width or height is also the widget's fixed size, so that the toolkit's own containers
// (the scroll viewer) see it too; leaving pixels frees the size again.
void applyFixed(QWidget *widget, const Placement &p)
{
    // The flag records that the fixed width came from here, so a widget that never had a pixel
    // width keeps whatever limits other code gave it.
    if (p.Width.Unit == Length::Kind::Pixels) {
        widget->setFixedWidth(px(p.Width.Value, p.Scale));
        widget->setProperty(FixedWidthKey, true);
    } else if (widget->property(FixedWidthKey).toBool()) {
        // setFixedWidth sets both the minimum and the maximum, so both have to be reset to free
        // the width.
        widget->setMinimumWidth(0);
        widget->setMaximumWidth(QWIDGETSIZE_MAX);
        widget->setProperty(FixedWidthKey, false);
    }
    if (p.Height.Unit == Length::Kind::Pixels) {
        widget->setFixedHeight(px(p.Height.Value, p.Scale));
        widget->setProperty(FixedHeightKey, true);
    } else if (widget->property(FixedHeightKey).toBool()) {
        widget->setMinimumHeight(0);
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        widget->setProperty(FixedHeightKey, false);
    }
}

void store(QWidget *widget, const Placement &p)
{
    // The property goes first, because the relayout and Restack below read the placement back from
    // the widget.
    widget->setProperty(PlacementKey, QVariant::fromValue(p));
    applyFixed(widget, p);
    // A new margin, percentage or alignment changes no Qt size limit, so the parent layout has to
    // be told explicitly.
    widget->updateGeometry();
    if (QWidget *parent = widget->parentWidget())
        if (auto *layers = qobject_cast<LayerStack *>(parent->layout()))
            layers->Restack();
}

QSize ownSize(const QWidget *widget)
{
    // The maximum wins over the hint and the minimum. A plain widget without a layout hints (-1,
    // -1), which ends up as (0, 0).
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).expandedTo({0, 0});
}

// One axis of Arrange: the offset and extent inside a span of the slot.
std::pair<int, int> arrangeAxis(int start, int span, const Length &length, Align align, int own, float scale)
{
    // Margins wider than the slot leave a negative span, which counts as empty.
    span = std::max(0, span);
    int extent = 0;
    switch (length.Unit) {
    case Length::Kind::Pixels:
        // Pixels are not limited to the span: 140 pixels centred in a span of 100 start 20 before
        // it and end 20 after it.
        extent = px(length.Value, scale);
        break;
    case Length::Kind::Percent:
        // The percentage is of the span after margins: 50% of a slot of 220 with margins of 10 on
        // both sides is 100.
        extent = int(std::lround(span * length.Value / 100.0f));
        break;
    case Length::Kind::Auto:
        // Only an Auto length can fill the span by stretching; with another alignment it takes the
        // widget's own size, cut to the span.
        extent = align == Align::Stretch ? span : std::min(own, span);
        break;
    }
    switch (align) {
    case Align::Start:
        return {start, extent};
    case Align::End:
        return {start + span - extent, extent};
    case Align::Stretch:
    case Align::Center:
        break;
    }
    // A stretched Auto extent equals the span, so its offset is zero; a stretched pixel or percent
    // extent is centred instead.
    return {start + (span - extent) / 2, extent};
}

std::vector<QWidget *> shownWidgets(const std::vector<QLayoutItem *> &items)
{
    // Order is kept, since docking, stacking and filling the last child depend on it. Items
    // without a widget are passed over.
    std::vector<QWidget *> out;
    for (QLayoutItem *item : items)
        if (QWidget *w = item->widget(); w && !IsCollapsed(w))
            out.push_back(w);
    return out;
}

} // namespace

Length Length::Parse(const QString &text)
{
    // Accepts "auto" in any case, "50%" (also "50 %") and plain numbers such as "12", which are
    // pixels. Blank text, other units and negative numbers end in the exception.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return Auto();
    bool ok = false;
    if (t.endsWith(u'%')) {
        const float value = t.chopped(1).trimmed().toFloat(&ok);
        if (ok && value >= 0)
            return Percent(value);
    } else {
        const float value = t.toFloat(&ok);
        if (ok && value >= 0)
            return Px(value);
    }
    throw std::invalid_argument("not a length: " + text.toStdString());
}

QString Length::ToString() const
{
    // Writes the forms Parse reads, but QString::number keeps six significant digits, so 1234.567
    // comes back as 1234.57.
    switch (Unit) {
    case Kind::Auto:
        return QStringLiteral("auto");
    case Kind::Percent:
        return QString::number(Value) + u'%';
    case Kind::Pixels:
        break;
    }
    return QString::number(Value);
}

size_t qHash(const Length &length, size_t seed)
{
    // The unit is hashed too, so that 50 pixels and 50% are told apart.
    return qHashMulti(seed, int(length.Unit), length.Value);
}

Placement PlacementOf(const QWidget *widget)
{
    // Returns a copy, or a default placement for a widget never placed; a change has no effect
    // until it goes back through store.
    const QVariant v = widget->property(PlacementKey);
    return v.isValid() ? v.value<Placement>() : Placement{};
}

void Place(QWidget *widget, ZoomMetrics &zoom, const std::function<void(Placement &)> &edit)
{
    Placement p = PlacementOf(widget);
    edit(p);
    // Only the first call for a widget registers with the zoom; later calls just store the edit,
    // and their zoom argument is not used. Without the flag every setter call would add another
    // callback.
    if (!widget->property(ZoomedKey).toBool()) {
        widget->setProperty(ZoomedKey, true);
        // Set after edit has run, so the scale comes from the zoom whatever the edit did to it.
        p.Scale = zoom.Scale();
        store(widget, p);
        zoom.Apply(widget, [widget](const ZoomMetrics &m) {
            // Reads the placement afresh instead of capturing p, so that a zoom change keeps the
            // edits made since the first call.
            Placement now = PlacementOf(widget);
            if (now.Scale == m.Scale())
                return;
            now.Scale = m.Scale();
            store(widget, now);
        });
        return;
    }
    store(widget, p);
}

void SetMargin(QWidget *widget, ZoomMetrics &zoom, float left, float top, float right, float bottom)
{
    Place(widget, zoom, [&](Placement &p) { p.Margin = QMarginsF(left, top, right, bottom); });
}

void SetWidth(QWidget *widget, ZoomMetrics &zoom, Length width)
{
    Place(widget, zoom, [&](Placement &p) { p.Width = width; });
}

void SetHeight(QWidget *widget, ZoomMetrics &zoom, Length height)
{
    Place(widget, zoom, [&](Placement &p) { p.Height = height; });
}

void SetSize(QWidget *widget, ZoomMetrics &zoom, Length width, Length height)
{
    Place(widget, zoom, [&](Placement &p) {
        p.Width = width;
        p.Height = height;
    });
}

void CentreHorizontally(QWidget *widget, ZoomMetrics &zoom)
{
    // This also changes the size of an Auto width: centred, it takes the widget's own width
    // instead of filling the slot.
    Place(widget, zoom, [](Placement &p) { p.Horizontal = Align::Center; });
}

void SetDock(QWidget *widget, ZoomMetrics &zoom, DockSide side)
{
    Place(widget, zoom, [&](Placement &p) { p.Dock = side; });
}

void SetZIndex(QWidget *widget, ZoomMetrics &zoom, int z)
{
    // In a LayerStack the new order shows at once, because store restacks the parent's layers.
    Place(widget, zoom, [&](Placement &p) { p.ZIndex = z; });
}

bool IsCollapsed(const QWidget *widget)
{
    // Qt marks a new child as hidden until it is first shown, so isHidden alone would leave such
    // widgets out of the size hints. The second attribute is set only once show or hide was called
    // for it.
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

QMargins MarginPixels(const QWidget *widget)
{
    const Placement p = PlacementOf(widget);
    // Sides are scaled and rounded one by one; DesiredSize and Arrange both use this result, so
    // the space asked for matches the space removed.
    return {px(float(p.Margin.left()), p.Scale), px(float(p.Margin.top()), p.Scale),
            px(float(p.Margin.right()), p.Scale), px(float(p.Margin.bottom()), p.Scale)};
}

QSize DesiredSize(const QWidget *widget)
{
    const Placement p = PlacementOf(widget);
    const QSize own = ownSize(widget);
    // Percent and Auto both ask for the widget's own size, as the slot is not known yet. A width
    // of 100 pixels with side margins of 10 asks, at scale 1.5, for 150 + 15 + 15 = 180.
    const int w = p.Width.Unit == Length::Kind::Pixels ? px(p.Width.Value, p.Scale) : own.width();
    const int h = p.Height.Unit == Length::Kind::Pixels ? px(p.Height.Value, p.Scale) : own.height();
    const QMargins m = MarginPixels(widget);
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QRect Arrange(const QRect &slot, const QWidget *widget)
{
    const Placement p = PlacementOf(widget);
    // Margins come off before anything else, so percentages and alignment work on what remains of
    // the slot.
    const QRect inner = slot.marginsRemoved(MarginPixels(widget));
    const QSize own = ownSize(widget);
    const auto [x, w] = arrangeAxis(inner.left(), inner.width(), p.Width, p.Horizontal, own.width(), p.Scale);
    const auto [y, h] = arrangeAxis(inner.top(), inner.height(), p.Height, p.Vertical, own.height(), p.Scale);
    return {x, y, w, h};
}

// ----- ItemListLayout

ItemListLayout::ItemListLayout(QWidget *parent) : QLayout(parent)
{
    // Replaces the margins and spacing of the platform style, so that distances come from the
    // placements alone.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

ItemListLayout::~ItemListLayout()
{
    // The layout owns its items and must delete them; deleting a widget's item leaves the widget
    // itself to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ItemListLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *ItemListLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index out of range is an
    // ordinary call.
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)] : nullptr;
}

QLayoutItem *ItemListLayout::takeAt(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        return nullptr;
    // Ownership of the item passes to the caller.
    QLayoutItem *item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int ItemListLayout::count() const
{
    return int(m_items.size());
}

// ----- DockLayout

DockLayout::DockLayout(QWidget *parent) : ItemListLayout(parent) {}

void DockLayout::SetLastChildFill(bool fill)
{
    m_lastChildFill = fill;
    invalidate();
}

DockSide DockLayout::sideOf(const QWidget *widget) const
{
    // StackLayout overrides this, which lets it share the size and geometry passes below.
    return PlacementOf(widget).Dock;
}

QSize DockLayout::sizeHint() const
{
    const std::vector<QWidget *> shown = shownWidgets(m_items);
    // usedW and usedH are what docked children have taken so far; width and height are the largest
    // totals any child needed across its dock direction. Left 50x20, then Top 80x10, then a
    // filling 30x40 gives 50 + 80 = 130 wide and 10 + 40 = 50 high.
    int usedW = 0, usedH = 0, width = 0, height = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const QSize d = DesiredSize(shown[i]);
        if (m_lastChildFill && i + 1 == shown.size()) {
            width = std::max(width, usedW + d.width());
            height = std::max(height, usedH + d.height());
            continue;
        }
        switch (sideOf(shown[i])) {
        case DockSide::Left:
        case DockSide::Right:
            height = std::max(height, usedH + d.height());
            usedW += d.width();
            break;
        case DockSide::Top:
        case DockSide::Bottom:
            width = std::max(width, usedW + d.width());
            usedH += d.height();
            break;
        }
    }
    const QMargins m = contentsMargins();
    // Used lengths count as well: two Left children of 50 with no filling child leave width at 0
    // but usedW at 100.
    return {std::max(width, usedW) + m.left() + m.right(), std::max(height, usedH) + m.top() + m.bottom()};
}

QSize DockLayout::minimumSize() const
{
    // A stack keeps its length along the stacking direction (a scroll viewer scrolls it); across
    // it, and in a dock, children may be narrowed.
    const QMargins m = contentsMargins();
    QSize min(m.left() + m.right(), m.top() + m.bottom());
    if (const auto *stack = qobject_cast<const StackLayout *>(this)) {
        // The hint already includes the contents margins, so it replaces the minimum along the
        // stack instead of adding to it.
        const QSize hint = sizeHint();
        if (stack->Orientation() == Qt::Vertical)
            min.setHeight(hint.height());
        else
            min.setWidth(hint.width());
    }
    return min;
}

void DockLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Children cut strips off this rectangle in order, so an earlier child gets the full edge and
    // a later one only what is left of its side.
    QRect rest = rect.marginsRemoved(contentsMargins());
    const std::vector<QWidget *> shown = shownWidgets(m_items);
    for (size_t i = 0; i < shown.size(); ++i) {
        QWidget *w = shown[i];
        // The last shown child takes the whole remainder and its dock side is ignored. If the last
        // one is collapsed, the one before it fills.
        if (m_lastChildFill && i + 1 == shown.size()) {
            w->setGeometry(Arrange(rest, w));
            break;
        }
        const QSize d = DesiredSize(w);
        QRect slot;
        switch (sideOf(w)) {
        case DockSide::Left: {
            // A child gets no more than the space left; once that is used up, later children get
            // empty slots.
            const int take = std::min(d.width(), std::max(0, rest.width()));
            slot = QRect(rest.left(), rest.top(), take, rest.height());
            rest.setLeft(rest.left() + take);
            break;
        }
        case DockSide::Right: {
            const int take = std::min(d.width(), std::max(0, rest.width()));
            // QRect::right() is left + width - 1, hence the + 1. Taking 30 from columns 0 to 99
            // gives a slot from 70 to 99 and leaves 0 to 69.
            slot = QRect(rest.right() + 1 - take, rest.top(), take, rest.height());
            rest.setRight(rest.right() - take);
            break;
        }
        case DockSide::Top: {
            const int take = std::min(d.height(), std::max(0, rest.height()));
            slot = QRect(rest.left(), rest.top(), rest.width(), take);
            rest.setTop(rest.top() + take);
            break;
        }
        case DockSide::Bottom: {
            const int take = std::min(d.height(), std::max(0, rest.height()));
            slot = QRect(rest.left(), rest.bottom() + 1 - take, rest.width(), take);
            rest.setBottom(rest.bottom() - take);
            break;
        }
        }
        w->setGeometry(Arrange(slot, w));
    }
}

// ----- StackLayout

StackLayout::StackLayout(Qt::Orientation orientation, QWidget *parent) : DockLayout(parent), m_orientation(orientation)
{
    // In a stack the last child keeps its own length too, and the space after it stays empty.
    SetLastChildFill(false);
}

DockSide StackLayout::sideOf(const QWidget *) const
{
    // The side set with SetDock is ignored here; only the orientation counts.
    return m_orientation == Qt::Vertical ? DockSide::Top : DockSide::Left;
}

// ----- LayerStack

LayerStack::LayerStack(QWidget *parent) : ItemListLayout(parent) {}

void LayerStack::Restack()
{
    // Collapsed widgets are sorted too, so that they appear at the right level when shown.
    std::vector<QWidget *> widgets;
    for (QLayoutItem *item : m_items)
        if (QWidget *w = item->widget())
            widgets.push_back(w);
    // Raising in ascending order leaves the highest ZIndex on top. The sort is stable, so among
    // equal values the later added lies above: 1, 0, 0 is raised as second, third, first.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [](const QWidget *a, const QWidget *b) { return PlacementOf(a).ZIndex < PlacementOf(b).ZIndex; });
    for (QWidget *w : widgets)
        w->raise();
}

void LayerStack::addItem(QLayoutItem *item)
{
    ItemListLayout::addItem(item);
    // A ZIndex set before the widget was added takes effect here, since store could not find this
    // stack then.
    Restack();
}

QSize LayerStack::sizeHint() const
{
    // Layers overlap, so the largest width and height count, not their sum: 100x20 and 40x60 ask
    // for 100x60.
    QSize size(0, 0);
    for (QWidget *w : shownWidgets(m_items))
        size = size.expandedTo(DesiredSize(w));
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

QSize LayerStack::minimumSize() const
{
    const QMargins m = contentsMargins();
    // Only the margins are insisted on, so the stack may be made smaller than its layers.
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void LayerStack::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    for (QWidget *w : shownWidgets(m_items))
        w->setGeometry(Arrange(inner, w));
}

// ----- panels

QWidget *DockPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    // A layout constructed with a widget installs itself on it and belongs to it, so no pointer is
    // kept.
    new DockLayout(panel);
    return panel;
}

QWidget *StackPanel(Qt::Orientation orientation, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    new StackLayout(orientation, panel);
    return panel;
}

QWidget *LayerPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    new LayerStack(panel);
    return panel;
}

namespace {

// Holds the panel at no less than the size its content asks for.
class ContentAtLeast : public QWidget {
public:
    ContentAtLeast(QWidget *content, Qt::Orientations held) : m_content(content), m_held(held)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        setAutoFillBackground(false);
        // What the content holds may grow (a step shown): the viewer asks for its size again.
        content->installEventFilter(this);
    }
    QSize minimumSizeHint() const override
    {
        // An axis that is not held reports 1, so the panel may be squeezed there below what the
        // content asks for.
        const QSize wanted = m_content->sizeHint().expandedTo(QSize(1, 1));
        return {m_held & Qt::Horizontal ? wanted.width() : 1, m_held & Qt::Vertical ? wanted.height() : 1};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The event is not consumed, so the content still handles its own layout request.
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget *m_content;
    Qt::Orientations m_held;
};

} // namespace

namespace {

// The shown children in order, as many to a line as the width holds; a line that starts after a
// wrap drops its first child's left margin. The panel is as high as its lines.
class WrapLayout : public QLayout {
public:
    WrapLayout(QWidget *parent, ZoomMetrics &zoom, float lineHeight, float lineGap, bool centred)
        : QLayout(parent), m_zoom(zoom), ButtonHeight(lineHeight), LineGap(lineGap), m_centred(centred)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~WrapLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override
    {
        // Asks for the width of a single line with all margins counted.
        int width = 0, height = 0;
        for (QWidget *w : shown()) {
            const QSize d = DesiredSize(w);
            width += d.width();
            height = std::max(height, d.height());
        }
        return {width, height};
    }
    QSize minimumSize() const override
    {
        // The narrowest usable width is that of the widest child alone on a line, where its left
        // margin is dropped. No height is asked for, since setGeometry sets it on the panel.
        int width = 0;
        for (QWidget *w : shown())
            width = std::max(width, DesiredSize(w).width() - MarginPixels(w).left());
        return {width, 0};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QList<QList<QWidget *>> lines = wrap(rect.width());
        const int gap = int(std::lround(LineGap * m_zoom.Scale()));
        int y = rect.top();
        for (const QList<QWidget *> &line : lines) {
            int width = 0, height = 0;
            for (int i = 0; i < line.size(); ++i) {
                // Counts the line as wrap does, without the first left margin, so that centring
                // uses the width really drawn.
                width += DesiredSize(line[i]).width() - (i == 0 ? MarginPixels(line[i]).left() : 0);
                height = std::max(height, DesiredSize(line[i]).height());
            }
            // A line wider than the panel starts at the left edge instead of at a negative offset.
            int x = rect.left() + (m_centred ? std::max(0, (rect.width() - width) / 2) : 0);
            for (int i = 0; i < line.size(); ++i) {
                const QSize d = DesiredSize(line[i]);
                const QMargins m = MarginPixels(line[i]);
                if (i > 0)
                    x += m.left();
                // DesiredSize includes the margins, so they come off again here. Two children of
                // 60 with a left margin of 10 lie at 0 to 50 and 60 to 110.
                line[i]->setGeometry(x, y + m.top(), d.width() - m.left() - m.right(), d.height() - m.top() - m.bottom());
                x += d.width() - m.left();
            }
            y += height + gap;
        }
        // The row's height follows its lines (unscaled, as the view's lengths are kept).
        const float wanted = lines.isEmpty() ? ButtonHeight
                                             : float(lines.size()) * ButtonHeight + float(lines.size() - 1) * LineGap;
        // Three lines of 30 with gaps of 8 want 3 * 30 + 2 * 8 = 106; an empty panel keeps one
        // line. The change is queued because setting a height now would disturb the layout pass
        // under way, and the comparison ends the cycle once the height fits. With row as context,
        // the call is dropped if the panel is destroyed first.
        if (QWidget *row = parentWidget(); row && PlacementOf(row).Height != Length::Px(wanted))
            QMetaObject::invokeMethod(
                row, [row, wanted, &zoom = m_zoom] { SetHeight(row, zoom, Length::Px(wanted)); }, Qt::QueuedConnection);
    }

private:
    QList<QWidget *> shown() const
    {
        QList<QWidget *> out;
        for (QLayoutItem *item : m_items)
            if (QWidget *w = item->widget(); w && !IsCollapsed(w))
                out << w;
        return out;
    }
    QList<QList<QWidget *>> wrap(int width) const
    {
        QList<QList<QWidget *>> lines;
        int used = 0;
        for (QWidget *w : shown()) {
            const int whole = DesiredSize(w).width();
            const int first = whole - MarginPixels(w).left();
            // The empty check comes first because last() needs a line. A child wider than the
            // panel still gets a line of its own. With children of 60 and left margins of 10, a
            // width of 110 holds two (50 + 60) and 109 only one.
            if (lines.isEmpty() || used + whole > width) {
                lines.append({w});
                used = first;
            } else {
                lines.last().append(w);
                used += whole;
            }
        }
        return lines;
    }

    ZoomMetrics &m_zoom;
    // Both lengths are unscaled: LineGap is multiplied by the zoom when lines are placed, and the
    // panel's height is scaled by its placement.
    const float ButtonHeight;
    const float LineGap;
    bool m_centred;
    QList<QLayoutItem *> m_items;
};

} // namespace

QWidget *WrapPanel(ZoomMetrics &zoom, float lineHeight, float lineGap, bool centred)
{
    auto *panel = new QWidget;
    new WrapLayout(panel, zoom, lineHeight, lineGap, centred);
    // Starts at one line; the first layout pass corrects the height once the real width is known.
    SetSize(panel, zoom, Length::Percent(100), Length::Px(lineHeight));
    return panel;
}

QWidget *ScrollWhenShort(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the viewport, while ContentAtLeast stops it from shrinking below
    // its wanted size; from there on the scroll bars appear.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget switches auto-fill on for the widget it receives, so it can only be switched off
    // after this call.
    scroll->setWidget(new ContentAtLeast(content, Qt::Horizontal | Qt::Vertical));
    // The viewer fills what it is given; the page's own fill shows through.
    scroll->widget()->setAutoFillBackground(false);
    return scroll;
}

QWidget *HeldAtItsContentHeight(QWidget *content)
{
    // The width is left free, so only the height resists being squeezed.
    return new ContentAtLeast(content, Qt::Vertical);
}

bool IsStackPanel(const QWidget *widget)
{
    // A null widget or one without a layout gives false.
    return widget && qobject_cast<const StackLayout *>(widget->layout());
}

bool IsDockPanel(const QWidget *widget)
{
    // StackLayout derives from DockLayout, so the cast alone would accept stacks as well.
    return widget && qobject_cast<const DockLayout *>(widget->layout()) && !IsStackPanel(widget);
}

void RetireChildren(QWidget *panel)
{
    // The list is a copy, so children can be taken out during the loop. Direct children that are
    // not in the layout are retired as well.
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (panel->layout())
            panel->layout()->removeWidget(child);
        child->hide();
        // Deletion waits for the event loop, so a child may be retired from within its own signal
        // handler. Until then it remains a child of the panel, but hidden and out of the layout.
        child->deleteLater();
    }
}

} // namespace Quelvan::Controls::Overlays
