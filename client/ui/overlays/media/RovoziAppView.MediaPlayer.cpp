// The media player layer of the account view; the view hands its video to the host itself.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/overlays/media/MediaPlayerOverlay.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildMediaPlayerOverlay()
{
    return Overlays::MediaPlayerOverlay::BuildMediaPlayerOverlay(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
