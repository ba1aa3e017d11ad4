// The view's install screen: the link and register panels over the view's own view model and zoom.

#include "client/ui/install/InstallScreen.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/views/RovoziAppView.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildInstallScreen()
{
    // A host page lower or narrower than a panel's card scrolls it instead of cutting it off.
    QWidget *screen = Overlays::ScrollWhenShort(Install::InstallScreen::BuildInstallScreen(*_viewModel, _zoom));
    Overlays::SetSize(screen, _zoom, Overlays::Length::Percent(100), Overlays::Length::Percent(100));
    return screen;
}

} // namespace Quelvan::Controls
