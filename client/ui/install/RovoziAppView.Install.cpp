// The view's install screen: the link and register panels over the view's own view model and zoom.

#include "client/ui/install/InstallScreen.h"
#include "client/ui/views/RovoziAppView.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildInstallScreen()
{
    return Install::InstallScreen::BuildInstallScreen(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
