#pragma once
// The in-call card over the whole account window: title and subtitle, the remote video with the
// own preview in its corner, and one row of call controls in a horizontal scroll area (so every
// button stays reachable in the narrow card). Built once and shown while the view model's
// IsCallOverlayOpen is true; its backdrop takes presses and does nothing with them.

#include "client/ui/overlays/OverlayShape.h"

#include <QString>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {
class ContentButton;
}

namespace Quelvan::Controls::Calls {

class CallOverlay {
public:
    // The card's description, with the given body.
    static Overlays::OverlayShape Shape(QWidget *content);
    // The overlay's root layer.
    static QWidget *BuildCallOverlay(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    // Keeps the card inside the room (the page it is shown over): the video is lowered, down to a
    // least height, by as much as the card would run past the room's bottom, and raised again
    // when the room grows.
    static void FitToRoom(QWidget *layer, QWidget *room, Rendering::ZoomMetrics &zoom);
    // A quick reaction showing the emoji of the named text property; a click sends that emoji.
    static Overlays::ContentButton *BuildCallReactionButton(const QString &property, ViewModels::MainViewModel &viewModel,
                                                            Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Calls
