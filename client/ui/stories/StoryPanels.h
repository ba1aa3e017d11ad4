#pragma once
// The two editing panels of the stories tab, lying on the viewer's canvas: the composer (audience,
// the story's text with its style, background and text background, publishing a text or a file)
// and the list editor (My Story's privacy and the custom audience lists). Both are 420 wide and
// centred; each shows while its flag of the view model is true.

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Stories {

class StoryPanels {
public:
    static constexpr float Width = 420;
    static QWidget *BuildComposerPanel(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildListEditorPanel(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Stories
