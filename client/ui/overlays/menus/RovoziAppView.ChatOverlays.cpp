// The open chat's header menu and its settings page, placed by the thread column.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/menus/ChatMenu.h"
#include "client/ui/overlays/chatsettings/ChatSettings.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildChatMenuOverlay()
{
    return Overlays::ChatMenu::BuildChatMenuOverlay(*_viewModel, _zoom);
}

QWidget *RovoziAppView::ChatMenuDivider()
{
    return Overlays::ChatMenu::ChatMenuDivider(_zoom);
}

QWidget *RovoziAppView::BuildChatSettingsOverlay()
{
    return Overlays::ChatSettings::BuildChatSettingsOverlay(*_viewModel, _zoom);
}

} // namespace Quelvan::Controls
