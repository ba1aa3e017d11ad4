/*
 * Sizes widgets and layouts from unscaled values, and does so again when the zoom changes. Each
 * setter wraps its values in a function, runs it at once and stores it under its owner; a zoom
 * change sets the new scale, runs the stored functions and then announces the percentage. Entries
 * of a named kind are replaced when set again, while custom ones pile up.
 */
#include "client/ui/rendering/ZoomMetrics.h"

#include "client/core/input/KeyboardShortcuts.h"

#include <QLayout>
#include <QWidget>

#include <cmath>

namespace Quelvan::Controls::Rendering {

namespace {
// The order matters, as kinds are re-applied from first to last: a widget given both a fixed size
// and a fixed width ends with the latter.
enum Kind { Size, Width, Height, MinSize, MaxWidth, WidgetMargins, LayoutMargins, LayoutSpacing, Font };
}

ZoomMetrics::ZoomMetrics(QObject *parent) : QObject(parent) {}

void ZoomMetrics::SetZoomPercent(int percent)
{
    percent = Core::Util::UiZoom::Clamp(percent);
    if (percent == m_percent)
        return;
    m_percent = percent;
    // Set before the loop, since the stored functions read the scale through Px.
    m_scale = Core::Util::UiZoom::Scale(percent);
    // By a copy of the owners, so that an owner an entry happens to destroy leaves safely.
    const QList<QObject *> owners = m_owners.keys();
    for (QObject *owner : owners) {
        const auto found = m_owners.constFind(owner);
        if (found == m_owners.constEnd())
            continue;
        // A copy, so that an entry may add to or remove its own owner while the loop runs.
        const Owned owned = *found;
        for (const auto &[kind, apply] : owned.ByKind)
            apply(*this);
        for (const auto &apply : owned.Custom)
            apply(*this);
    }
    emit ZoomChanged(m_percent);
}

// At a scale of 0.75, 10 gives 7.5 and so 8, while 0.5 rounds to 0 and is raised to 1; zero stays
// 0.
int ZoomMetrics::Px(float unscaled) const
{
    const int px = int(std::lround(unscaled * m_scale));
    return unscaled > 0 && px < 1 ? 1 : px;
}

ZoomMetrics::Owned &ZoomMetrics::ownedBy(QObject *owner)
{
    auto found = m_owners.find(owner);
    if (found == m_owners.end()) {
        // Connected once, when the owner is first seen. The pointer serves only as a key by then,
        // as the object is being destroyed.
        connect(owner, &QObject::destroyed, this, [this, owner] { m_owners.remove(owner); });
        found = m_owners.insert(owner, {});
    }
    return *found;
}

void ZoomMetrics::add(QObject *owner, int kind, std::function<void(const ZoomMetrics &)> apply)
{
    // Runs before the move, after which apply can no longer be relied on.
    apply(*this);
    ownedBy(owner).ByKind[kind] = std::move(apply);
}

void ZoomMetrics::FixedSize(QWidget *widget, float width, float height)
{
    add(widget, Size,
        [widget, width, height](const ZoomMetrics &m) { widget->setFixedSize(m.Px(width), m.Px(height)); });
}

void ZoomMetrics::FixedWidth(QWidget *widget, float width)
{
    add(widget, Width, [widget, width](const ZoomMetrics &m) { widget->setFixedWidth(m.Px(width)); });
}

void ZoomMetrics::FixedHeight(QWidget *widget, float height)
{
    add(widget, Height, [widget, height](const ZoomMetrics &m) { widget->setFixedHeight(m.Px(height)); });
}

void ZoomMetrics::MinimumSize(QWidget *widget, float width, float height)
{
    add(widget, MinSize,
        [widget, width, height](const ZoomMetrics &m) { widget->setMinimumSize(m.Px(width), m.Px(height)); });
}

void ZoomMetrics::MaximumWidth(QWidget *widget, float width)
{
    add(widget, MaxWidth, [widget, width](const ZoomMetrics &m) { widget->setMaximumWidth(m.Px(width)); });
}

void ZoomMetrics::Margins(QWidget *widget, float left, float top, float right, float bottom)
{
    add(widget, WidgetMargins,
        [=](const ZoomMetrics &m) { widget->setContentsMargins(m.Px(left), m.Px(top), m.Px(right), m.Px(bottom)); });
}

void ZoomMetrics::Margins(QLayout *layout, float left, float top, float right, float bottom)
{
    add(layout, LayoutMargins,
        [=](const ZoomMetrics &m) { layout->setContentsMargins(m.Px(left), m.Px(top), m.Px(right), m.Px(bottom)); });
}

void ZoomMetrics::Spacing(QLayout *layout, float spacing)
{
    add(layout, LayoutSpacing, [layout, spacing](const ZoomMetrics &m) { layout->setSpacing(m.Px(spacing)); });
}

void ZoomMetrics::FontPixelSize(QWidget *widget, float pixelSize)
{
    add(widget, Font, [widget, pixelSize](const ZoomMetrics &m) {
        // Read afresh each time, so a family or weight set later survives a zoom change.
        QFont font = widget->font();
        font.setPixelSize(std::max(1, m.Px(pixelSize)));
        widget->setFont(font);
    });
}

// Whatever apply captures has to live as long as owner.
void ZoomMetrics::Apply(QObject *owner, std::function<void(const ZoomMetrics &)> apply)
{
    apply(*this);
    ownedBy(owner).Custom.push_back(std::move(apply));
}

} // namespace Quelvan::Controls::Rendering
