/*
 * Builds the calls menu as a full-size layer holding a faint backdrop and a small card with one
 * row. The view model's IsCallsMenuOpen alone shows and hides it: pressing the backdrop just runs
 * the close command. The handlers hold the view model by reference, so it must outlive the
 * overlay.
 */
#include "client/ui/overlays/CallsMenu.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/viewmodels/MainViewModel.h"

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

QWidget *CallsMenu::BuildCallsMenuOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *root = LayerPanel();
    root->setObjectName(QStringLiteral("callsMenu"));
    SetSize(root, zoom, Length::Percent(100), Length::Percent(100));
    SetZIndex(root, zoom, 50);
    BindVisibility(root, &vm, QStringLiteral("IsCallsMenuOpen"));

    auto *backdrop = new BorderBox(zoom);
    backdrop->setObjectName(QStringLiteral("callsMenuBackdrop"));
    SetSize(backdrop, zoom, Length::Percent(100), Length::Percent(100));
    backdrop->SetBorderStroke(QStringLiteral("0"));
    // Eight hex digits start with the alpha: 14 is 20 of 255, so the page behind is barely dimmed.
    backdrop->SetBackground(QStringLiteral("#14000000"));
    QObject::connect(backdrop, &BorderBox::Pressed, backdrop, [&vm] {
        if (auto *c = vm.Command(QStringLiteral("CloseCallsMenuCommand")))
            c->Execute();
    });
    OverlayShell::AddContent(root, backdrop);

    auto *card = new BorderBox(zoom);
    card->setObjectName(QStringLiteral("callsMenuCard"));
    SetWidth(card, zoom, Length::Px(200));
    SetMargin(card, zoom, 72, 48, 0, 0);
    // With Start on both axes, the margins of 72 and 48 are the card's distance from the layer's
    // starting corner.
    Place(card, zoom, [](Placement &p) {
        p.Horizontal = Align::Start;
        p.Vertical = Align::Start;
    });
    card->SetBackground(QStringLiteral("#F7F7F7"));
    // The literal fill stands until the theme delivers a colour that parses.
    BindColour(card, &vm, QStringLiteral("ThemeMenu"), [card](const QString &c) { card->SetBackground(c); });
    card->SetBorderFill(QStringLiteral("#E5E5E5"));
    BindColour(card, &vm, QStringLiteral("ThemeBorder"), [card](const QString &c) { card->SetBorderFill(c); });
    card->SetBorderStroke(QStringLiteral("1"));
    card->SetCornerRadius(QStringLiteral("12"));
    card->SetPadding(QStringLiteral("6,6,6,6"));
    // Masks the rows to the card's rounded corners, so that a row's background cannot show outside
    // them.
    card->SetClipToBounds(true);
    QWidget *rows = StackPanel(Qt::Vertical);
    SetWidth(rows, zoom, Length::Percent(100));
    ContentButton *clear = ViewBlocks::ChatMenuItem(
        QStringLiteral("🗑"), QStringLiteral("清空通话记录"), false,
        [&vm] {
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
