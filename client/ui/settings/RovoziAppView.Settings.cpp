// The view's settings tab: the panel over the view's own view model and zoom.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/settings/SettingsPanel.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildSettingsPanel()
{
    return Settings::SettingsPanel(*this).BuildSettingsPanel();
}

} // namespace Quelvan::Controls
