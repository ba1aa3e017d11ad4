#pragma once
// The stories tab of the account view: the list column on the left (header, search box, the
// my-story row, the stories and the empty states) and the viewer pane on the right (playback bar,
// the story canvas, the replies and viewers panels and the reply bar), whose canvas also holds the
// composer and the list editor. Built once with the view; every element follows the view model.

#include <QString>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Stories {

class StoriesTab {
public:
    // The whole tab, shown while IsShowingStoriesTab.
    static QWidget *BuildStoriesTab(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildStoriesHeader(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildStoriesSearchRow(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildMyStoryRow(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildViewerPane(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom);
    // The reactions, the reply box and its send button, shown while CanReplyToStory; names starts
    // the elements' object names (the tab's bar, and the one the in-app player carries for a story).
    static QWidget *BuildReplyBar(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom,
                                  const QString &names = QStringLiteral("story"));

    // The dark fill behind the playback bar, so that its white buttons and track show on the tab.
    static inline const QString PlaybackBarBackground = QStringLiteral("#161616");
};

} // namespace Quelvan::Controls::Stories
