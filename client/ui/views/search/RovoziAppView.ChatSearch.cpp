// The in-chat search bar under the thread header: the query box, the hit counter with its two
// step buttons, and the close button. The search itself is the view model's.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/views/search/ChatSearchBox.h"

#include "common/viewmodel/Binding.h"

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using ViewModels::MainViewModel;

// Fills one dock panel: the close button and then the hits are docked right, and the query box
// goes in last without a side. Visibility, counter text and button state come from bindings on the
// view model, so no code here refreshes them.
QWidget *RovoziAppView::BuildChatSearchBar()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *bar = new O::BorderBox(zoom);
    bar->setObjectName(QStringLiteral("ChatSearchBar"));
    O::SetDock(bar, zoom, O::DockSide::Top);
    O::SetSize(bar, zoom, Length::Percent(100), Length::Px(48));
    bar->SetBackground(QStringLiteral("#F7F7F7"));
    bar->SetBorderFill(QStringLiteral("#E8E8E8"));
    bar->SetBorderStroke(QStringLiteral("0,0,0,1"));
    bar->SetPadding(QStringLiteral("12,8,12,8"));
    O::BindVisibility(bar, vm, QStringLiteral("HasChatSearch"));

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, zoom, Length::Percent(100), Length::Percent(100));

    auto *close = new O::ContentButton(zoom);
    close->setObjectName(QStringLiteral("ChatSearchClose"));
    close->SetContent(Rendering::UiIcon::Create(QStringLiteral("✕"), 14));
    O::SetSize(close, zoom, Length::Px(32), Length::Px(32));
    O::SetDock(close, zoom, O::DockSide::Right);
    // The click does not hide the bar itself; it runs the command, and the bar's visibility
    // follows HasChatSearch. With the button as context object, the connection ends when the
    // button is destroyed.
    connect(close, &QAbstractButton::clicked, close, CommandAction(QStringLiteral("ToggleChatSearchCommand")));
    O::OverlayShell::AddContent(dock, close);

    // Shared by both step buttons and by the query box, so a click and Enter take the same path.
    // The result tells the query box whether to swallow the key.
    auto step = [this, vm](bool towardNewer) {
        QPointer<MainViewModel> weak(vm);
        return RunOperation(QStringLiteral("TryStepChatSearch(%1)").arg(towardNewer ? "true" : "false"),
                            [weak, towardNewer] { return weak && weak->TryStepChatSearch(towardNewer); });
    };

    QWidget *hits = O::StackPanel(Qt::Horizontal);
    hits->setObjectName(QStringLiteral("ChatSearchHits"));
    O::SetDock(hits, zoom, O::DockSide::Right);
    O::SetMargin(hits, zoom, 0, 0, 4, 0);
    // Bound apart from the bar: without hits the counter and arrows go, while the query box and
    // close button stay usable.
    O::BindVisibility(hits, vm, QStringLiteral("HasChatSearchHits"));
    auto *counter = new O::TextBlock(zoom, QString(), 12);
    counter->setObjectName(QStringLiteral("ChatSearchHitLabel"));
    counter->SetForeground(QStringLiteral("#616161"));
    counter->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the arrows from shifting as the counter's text grows or shrinks.
    O::SetSize(counter, zoom, Length::Px(56), Length::Px(32));
    counter->BindText(vm, QStringLiteral("ChatSearchHitLabel"));
    O::OverlayShell::AddContent(hits, counter);
    // The order of the list is the order on screen: false builds the older button first, then true
    // builds the newer one.
    for (const bool newer : {false, true}) {
        auto *button = new O::ContentButton(zoom);
        button->setObjectName(newer ? QStringLiteral("ChatSearchNewer") : QStringLiteral("ChatSearchOlder"));
        button->setText(newer ? QStringLiteral("▼") : QStringLiteral("▲"));
        O::SetSize(button, zoom, Length::Px(32), Length::Px(32));
        // Both arrows follow the same flag, so they are enabled and disabled together, whichever
        // way a step would go.
        O::BindValue(button, vm, QStringLiteral("CanStepChatSearch"),
                     [button](const QVariant &v) { button->setEnabled(v.toBool()); });
        // Captures a copy of step, because the local one is gone once this method returns. A click
        // has no use for the result.
        connect(button, &QAbstractButton::clicked, button, [step, newer] { step(newer); });
        O::OverlayShell::AddContent(hits, button);
    }
    O::OverlayShell::AddContent(dock, hits);

    auto *box = new Search::ChatSearchBox(zoom, step);
    box->setObjectName(QStringLiteral("ChatSearchBox"));
    O::SetSize(box, zoom, Length::Percent(100), Length::Px(32));
    box->SetBackground(QStringLiteral("#FFFFFF"));
    box->SetBorderFill(QStringLiteral("#E0E0E0"));
    // Half of the 32 px height, which makes the ends of the box fully round.
    box->SetCornerRadius(QStringLiteral("16"));
    box->SetPadding(QStringLiteral("12,6,12,6"));
    box->SetFontSize(14);
    Corvanti::Binding::bind(box, "text", vm, QStringLiteral("ChatSearchQuery"), Corvanti::BindingMode::TwoWay);
    // However the bar comes into view (the header's button, chat settings' "搜索", a key, the chat
    // settings closing over an open search), the search words are typed next.
    O::TakesKeyboardWhenShown(box);
    _chatSearchBox = box;
    O::OverlayShell::AddContent(dock, box);
    bar->SetChild(dock);
    return bar;
}

} // namespace Quelvan::Controls
