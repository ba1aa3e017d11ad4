#pragma once
// Turns an overlay's description into its layer of the account view: the backdrop, the card frame,
// the title and the body, with the layer's z order and its visibility bound to the view model's
// flag. A layer is built once with the view and only shown and hidden after that.

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShape.h"

#include "common/viewmodel/ObservableObject.h"

#include <functional>

class QWidget;

namespace Quelvan::Controls::Overlays {

class OverlayShell {
public:
    using Close = std::function<void()>;

    // The overlay's root element. The backdrop alone runs close. A missing shape, close action or
    // data context is an argument error naming it; an unknown property name is one as well.
    static QWidget *Build(const OverlayShape *shape, Close close, Corvanti::ObservableObject *context, ZoomMetrics &zoom);

    // Shown while the data context's property is boxed true, collapsed otherwise.
    static void BindVisibility(QWidget *element, Corvanti::ObservableObject *context, const QString &visibleProperty);

    // The steps of Build.
    static BorderBox *BuildBackdrop(const BackdropShape &shape, Close close, ZoomMetrics &zoom);
    static BorderBox *BuildCard(const CardShape &shape, const TitleShape *title, QWidget *body,
                                Corvanti::ObservableObject *context, ZoomMetrics &zoom);
    static void ApplyCard(BorderBox *border, const CardShape &shape, Corvanti::ObservableObject *context,
                          ZoomMetrics &zoom);
    static QWidget *BuildContent(const TitleShape *title, QWidget *body, Corvanti::ObservableObject *context,
                                 ZoomMetrics &zoom);
    static QWidget *BuildTitle(const TitleShape *title, Corvanti::ObservableObject *context, ZoomMetrics &zoom);
    static void AddContent(QWidget *panel, QWidget *element);
};

} // namespace Quelvan::Controls::Overlays
