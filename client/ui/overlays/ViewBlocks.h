#pragma once
// The pieces every menu, popup, header and search box of the account view shares: the round icon
// button of the headers, the menu row, the search magnifier, two icon placements and the two
// boolean-to-visibility converters. Each call builds a new element.

#include "client/ui/overlays/Elements.h"

#include "common/viewmodel/ObservableObject.h"

#include <functional>

namespace Quelvan::Controls::Overlays {

class ViewBlocks {
public:
    using Action = std::function<void()>;

    // A 32 x 32 round, transparent button with a 20 icon; the theme's row-hover fill while the
    // pointer is over it; a click runs onClick once.
    static ContentButton *HeaderIconButton(const QString &content, Action onClick, Corvanti::ObservableObject *context,
                                           ZoomMetrics &zoom);
    // One 32-high row of a menu: a chevron docked right (shown with showChevron), a 14 icon docked
    // left and the label (bound to bindLabelTo when given, else labelText) filling the rest.
    // Without a context (a popup not given the view model) the label keeps its literal colour.
    static ContentButton *ChatMenuItem(const QString &icon, const QString &labelText, bool showChevron, Action onClick,
                                       Corvanti::ObservableObject *context, ZoomMetrics &zoom,
                                       const QString &bindLabelTo = {});
    // The full-window layer of a menu, shown while visibleProperty is true: a backdrop of that fill
    // under the menu's cards, whose press runs close.
    static QWidget *MenuLayer(const QString &name, int zIndex, const QString &visibleProperty,
                              const QString &backdropName, const QString &backdropFill, Action close,
                              Corvanti::ObservableObject *context, ZoomMetrics &zoom);
    // A menu card with a 1 line, its fill and line following the theme's menu and border colours.
    static BorderBox *MenuCard(const QString &name, const QString &background, const QString &border,
                               const QString &radius, const QString &padding, Corvanti::ObservableObject *context,
                               ZoomMetrics &zoom);
    // A full-width frame around one row of a menu, added to rows and shown while flag is true.
    static QWidget *ShownWhile(QWidget *rows, const QString &name, QWidget *row, const QString &flag,
                               Corvanti::ObservableObject *context, ZoomMetrics &zoom);
    // The magnifier docked left in a search box.
    static QWidget *SearchFieldIcon(ZoomMetrics &zoom);
    // A row of rowWidth x size with the icon centred across it.
    static QWidget *CenteredIcon(const QString &glyph, float size, const QString &color, float rowWidth,
                                 ZoomMetrics &zoom);
    // An icon standing inside a line of text (margins left 5, right 5, top 2).
    static QWidget *InlineIcon(const QString &glyph, float size, const QString &color, ZoomMetrics &zoom);

    static QVariant BoolToVisibility(const QVariant &value) { return Overlays::BoolToVisibility(value); }
    static QVariant InverseBoolToVisibility(const QVariant &value) { return Overlays::InverseBoolToVisibility(value); }

    // The icon element of a glyph at a size, stroked in color or, when none, in the theme's icon
    // colour (following its switches); it never takes a click.
    static QWidget *Icon(const QString &glyph, float size, const QString &color, ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Overlays
