// The overlays of one message that the thread column places: details, the forward picker and the menu.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/overlays/menus/MessageOverlays.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildMessageDetailsOverlay()
{
    return Overlays::MessageDetailsOverlay::Build(*_viewModel, _zoom);
}

QWidget *RovoziAppView::BuildForwardPickerOverlay()
{
    return Overlays::ForwardPickerOverlay::Build(*_viewModel, _zoom);
}

QWidget *RovoziAppView::BuildMessageContextMenuOverlay()
{
    return Overlays::MessageContextMenu::Build(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
