#pragma once
// Placement of the overlay and settings views: a length that is pixels, a share of the parent or
// "auto"; outer margins and alignment kept on each widget in unscaled pixels; a dock layout (and the
// stack layout built on it) and a layer stack whose children all cover the parent, raised in their
// z order. Every length is scaled by the view's zoom when the layouts place a widget.

#include <QLayout>
#include <QMarginsF>
#include <QMetaType>
#include <QString>

#include <functional>
#include <vector>

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

using Rendering::ZoomMetrics;

struct Length {
    enum class Kind { Auto, Pixels, Percent };
    Kind Unit = Kind::Auto;
    float Value = 0;

    static Length Auto() { return {}; }
    static Length Px(float pixels) { return {Kind::Pixels, pixels}; }
    static Length Percent(float percent) { return {Kind::Percent, percent}; }
    // "auto", "100%" or a number of pixels; any other text is an argument error.
    static Length Parse(const QString &text);

    bool operator==(const Length &) const = default;
    // "auto", "100%" or "480".
    QString ToString() const;
};
size_t qHash(const Length &length, size_t seed = 0);

enum class Align { Stretch, Start, Center, End };
enum class DockSide { Left, Top, Right, Bottom };

// Where a widget sits in the slot its parent's layout gives it. Margins and pixel lengths are
// unscaled; Scale is the view's zoom when they were last applied.
struct Placement {
    QMarginsF Margin{};
    Length Width{};
    Length Height{};
    Align Horizontal = Align::Stretch;
    Align Vertical = Align::Stretch;
    DockSide Dock = DockSide::Left;
    int ZIndex = 0;
    float Scale = 1.0f;
};

Placement PlacementOf(const QWidget *widget);
// Changes the widget's placement and keeps it scaled with the zoom.
void Place(QWidget *widget, ZoomMetrics &zoom, const std::function<void(Placement &)> &edit);
void SetMargin(QWidget *widget, ZoomMetrics &zoom, float left, float top, float right, float bottom);
void SetWidth(QWidget *widget, ZoomMetrics &zoom, Length width);
void SetHeight(QWidget *widget, ZoomMetrics &zoom, Length height);
void SetSize(QWidget *widget, ZoomMetrics &zoom, Length width, Length height);
// Margins "auto" on both sides of an axis: the widget keeps its own size and is centred.
void CentreHorizontally(QWidget *widget, ZoomMetrics &zoom);
void SetDock(QWidget *widget, ZoomMetrics &zoom, DockSide side);
void SetZIndex(QWidget *widget, ZoomMetrics &zoom, int z);

// Hidden on purpose (collapsed): takes no space in the layouts. A widget that is only not yet
// shown with its window is not collapsed.
bool IsCollapsed(const QWidget *widget);

// The widget's margins in pixels at its zoom.
QMargins MarginPixels(const QWidget *widget);
// The size the widget asks for, its margins included.
QSize DesiredSize(const QWidget *widget);
// The widget's rectangle inside a slot: margins taken off, then its width and height (pixels, a
// share of the slot or, for "auto", its own size unless it stretches) aligned in what is left.
QRect Arrange(const QRect &slot, const QWidget *widget);

// A layout that keeps its items in a list, in the order they were added.
class ItemListLayout : public QLayout {
    Q_OBJECT
public:
    explicit ItemListLayout(QWidget *parent = nullptr);
    ~ItemListLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

protected:
    std::vector<QLayoutItem *> m_items;
};

// Children docked to the sides in order (each taking its own width or height off the space left);
// the last child fills what remains unless LastChildFill is off.
class DockLayout : public ItemListLayout {
    Q_OBJECT
public:
    explicit DockLayout(QWidget *parent = nullptr);

    bool LastChildFill() const { return m_lastChildFill; }
    void SetLastChildFill(bool fill);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

protected:
    // The side a child docks to (a stack layout docks every child to the same side).
    virtual DockSide sideOf(const QWidget *widget) const;

private:
    bool m_lastChildFill = true;
};

// Children one after another, top to bottom or left to right, each at its own height (width).
class StackLayout : public DockLayout {
    Q_OBJECT
public:
    explicit StackLayout(Qt::Orientation orientation, QWidget *parent = nullptr);
    Qt::Orientation Orientation() const { return m_orientation; }

protected:
    DockSide sideOf(const QWidget *widget) const override;

private:
    Qt::Orientation m_orientation;
};

// Every child covers the parent (as its placement allows); a higher ZIndex is drawn above.
class LayerStack : public ItemListLayout {
    Q_OBJECT
public:
    explicit LayerStack(QWidget *parent = nullptr);

    // Raises the children in z order (equal z: in the order they were added).
    void Restack();

    void addItem(QLayoutItem *item) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
};

// Empty panels carrying one of the layouts.
QWidget *DockPanel(QWidget *parent = nullptr);
QWidget *StackPanel(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);
QWidget *LayerPanel(QWidget *parent = nullptr);
// A panel of the full width whose children run in lines of the given height, as many to a line as
// its width holds (each line centred, or from the left); it is as high as its lines.
QWidget *WrapPanel(ZoomMetrics &zoom, float lineHeight, float lineGap, bool centred);
// A scroll viewer around a panel: the panel fills the viewer while the viewer has room for what it
// holds, and keeps the size its content asks for, scrolled, where the viewer is smaller.
QWidget *ScrollWhenShort(QWidget *content);
// A holder that fills a vertical scroll viewer and is never lower than its content asks for, so
// that the viewer scrolls a content taller than it instead of squeezing it.
QWidget *HeldAtItsContentHeight(QWidget *content);
bool IsStackPanel(const QWidget *widget);
bool IsDockPanel(const QWidget *widget); // a dock layout that is not a stack
// Takes every direct child of the panel out of its layout and hides it now, and deletes it after
// the running event: a list may be rebuilt from a click of one of its own rows.
void RetireChildren(QWidget *panel);

} // namespace Quelvan::Controls::Overlays

Q_DECLARE_METATYPE(Quelvan::Controls::Overlays::Placement)
