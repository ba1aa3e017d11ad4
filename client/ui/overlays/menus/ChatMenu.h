#pragma once
// The open chat's header menu: a card of rows at the top right of the message area (timer, mute,
// chat settings, media, selection, unread, pin, archive, block, leave group, delete) and two side
// cards left of it, the timer choices with a field for a custom number of seconds and the mute
// durations. Built once with the thread column; every row runs a view-model command on the
// selected chat, and the view model's flags decide what is shown.

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class ChatMenu {
public:
    // The menu's layer over the message area.
    static QWidget *BuildChatMenuOverlay(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    // The thin line between the row groups of the menu.
    static QWidget *ChatMenuDivider(Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Overlays
