// The stories tab and the story details card of the account view.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/stories/StoriesTab.h"
#include "client/ui/stories/StoryDetailsOverlay.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildStoriesTab()
{
    return Stories::StoriesTab::BuildStoriesTab(*_viewModel, _zoom);
}

QWidget *RovoziAppView::BuildStoryDetailsOverlay()
{
    return Stories::StoryDetailsOverlay::BuildStoryDetailsOverlay(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
