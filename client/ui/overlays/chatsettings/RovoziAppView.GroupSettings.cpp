// The group settings card of the account view.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/overlays/chatsettings/GroupSettingsOverlay.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildGroupSettingsOverlay()
{
    return Overlays::GroupSettingsOverlay::Build(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
