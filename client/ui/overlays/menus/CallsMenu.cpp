/*
 * Builds the layer and card of the calls menu and wires them to the view model. The layer is tied
 * to the IsCallsMenuOpen flag and its backdrop to the close command, so nothing here shows or
 * hides the menu by itself. The single row sits in a stack inside the card, and the card inside
 * the returned layer.
 */
#include "client/ui/overlays/menus/CallsMenu.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/viewmodels/MainViewModel.h"

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

QWidget *CallsMenu::BuildCallsMenuOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *root = ViewBlocks::MenuLayer(QStringLiteral("callsMenu"), 50, QStringLiteral("IsCallsMenuOpen"),
                                          QStringLiteral("callsMenuBackdrop"), QStringLiteral("#14000000"),
                                          CommandAction(vm, QStringLiteral("CloseCallsMenuCommand")), &vm, zoom);

    BorderBox *card =
        ViewBlocks::MenuCard(QStringLiteral("callsMenuCard"), QStringLiteral("#F7F7F7"), QStringLiteral("#E5E5E5"),
                             QStringLiteral("12"), QStringLiteral("6,6,6,6"), &vm, zoom);
    SetWidth(card, zoom, Length::Px(200));
    // With both alignments at the start, these margins are the card's position: 72 from the left
    // and 48 from the top, before zoom.
    SetMargin(card, zoom, 72, 48, 0, 0);
    Place(card, zoom, [](Placement &p) {
        p.Horizontal = Align::Start;
        p.Vertical = Align::Start;
    });
    card->SetClipToBounds(true);
    QWidget *rows = StackPanel(Qt::Vertical);
    SetWidth(rows, zoom, Length::Percent(100));
    ContentButton *clear = ViewBlocks::ChatMenuItem(
        QStringLiteral("🗑"), QStringLiteral("清空通话记录"), false,
        [&vm] {
            // Looked up at the click, and a name without a command does nothing.
            if (auto *c = vm.Command(QStringLiteral("ClearCallHistoryCommand")))
                c->Execute();
        },
        &vm, zoom);
    clear->setObjectName(QStringLiteral("clearCallHistory"));
    OverlayShell::AddContent(rows, clear);
    card->SetChild(rows);
    OverlayShell::AddContent(root, card);
    return root;
}

} // namespace Quelvan::Controls::Overlays
