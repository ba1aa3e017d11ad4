#pragma once
// The group settings card of the selected group: name and description, the admin-only switches,
// the invite link, the change log, the own member label, the members with their actions, adding
// members, leaving and ending the group. Every field and action is the view model's; rights are
// kept by the enabled states the view model hands out and by its commands.

#include "client/ui/overlays/OverlayShape.h"

class QWidget;

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}
namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Overlays {

class GroupSettingsOverlay {
public:
    // The card's description with the given body.
    static OverlayShape Shape(QWidget *content);
    // The overlay's layer, bound to the view model.
    static QWidget *Build(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Overlays
