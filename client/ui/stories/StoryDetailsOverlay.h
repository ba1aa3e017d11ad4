#pragma once
// The story details card over the account view: sender, sent time, file size, time left and, for
// one's own story, the delivery per recipient. Read-only; closing it leaves a paused playback paused.

#include "client/ui/overlays/OverlayShape.h"

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Stories {

class StoryDetailsOverlay {
public:
    static Overlays::OverlayShape Shape(QWidget *content);
    static QWidget *BuildStoryDetailsOverlay(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildBody(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Stories
