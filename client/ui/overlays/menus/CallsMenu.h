#pragma once
// The calls tab's menu: an in-window layer over the tab with one row, "清空通话记录". A press
// on its backdrop, Escape (the view model's registry) or its row closes it.

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class CallsMenu {
public:
    static QWidget *BuildCallsMenuOverlay(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Overlays
