// The desktop view's calls tab, in-call overlay and chat-list row menu (built by their own classes).

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/calls/CallOverlay.h"
#include "client/ui/calls/CallsTab.h"
#include "client/ui/overlays/menus/ConversationListMenu.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"

namespace Quelvan::Controls {

QWidget *RovoziAppView::BuildCallsTab()
{
    return Calls::CallsTab::BuildCallsTab(*_viewModel, _zoom);
}

QWidget *RovoziAppView::BuildCallOverlay()
{
    // A page lower than the card scrolls it, so that its controls are reached under the video.
    QWidget *layer = Calls::CallOverlay::BuildCallOverlay(*_viewModel, _zoom);
    const int z = Overlays::PlacementOf(layer).ZIndex;
    QWidget *scroll = Overlays::ScrollWhenShort(layer);
    scroll->setObjectName(QStringLiteral("callOverlayScroll"));
    Overlays::SetSize(scroll, _zoom, Overlays::Length::Percent(100), Overlays::Length::Percent(100));
    Overlays::SetZIndex(scroll, _zoom, z);
    Overlays::BindVisibility(scroll, _viewModel.data(), QStringLiteral("IsCallOverlayOpen"));
    // The card fits the room where the video can give way; the page scrolls only below that.
    Calls::CallOverlay::FitToRoom(layer, scroll, _zoom);
    return scroll;
}

void RovoziAppView::SyncConversationListMenuPopup(bool open)
{
    if (!_viewModel)
        return;
    // A child of the view raised above it, made on first use; the view's reaction drives it.
    QPointer<Overlays::ConversationListMenu> menu = qobject_cast<Overlays::ConversationListMenu *>(_conversationListMenuPopup.data());
    Overlays::ConversationListMenu::Ensure(menu, this, *_viewModel, _zoom, false);
    _conversationListMenuPopup = menu.data();
    menu->Sync(open);
}

} // namespace Quelvan::Controls
