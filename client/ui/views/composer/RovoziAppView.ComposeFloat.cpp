// The compose float: the dark strip above the composer bar with the host's translation preview,
// its close button and the refresh button whose glyph turns while the host translates.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/views/composer/ComposerBindings.h"
#include "client/ui/views/composer/RefreshSpinButton.h"

#include <QVariantAnimation>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using Composer::RefreshSpinButton;
using ViewModels::MainViewModel;

namespace {

// One turn of the refresh glyph.
constexpr int TurnMilliseconds = 750;

} // namespace

// Builds the strip as a dock with a right-hand column, the close button above the refresh row, and
// the preview text beside it. The banner is created without a parent, so the caller has to place
// it.
QWidget *RovoziAppView::CreateComposeFloatBanner()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *banner = new O::BorderBox(zoom);
    banner->setObjectName(QStringLiteral("ComposeFloatBanner"));
    O::SetDock(banner, zoom, O::DockSide::Top);
    O::SetSize(banner, zoom, Length::Percent(90), Length::Auto());
    O::Place(banner, zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(0, 0, 0, 6);
        p.Horizontal = O::Align::Center;
    });
    banner->SetPadding(QStringLiteral("12,8,8,8"));
    banner->SetBackground(QStringLiteral("#2C2C2E"));
    banner->SetCornerRadius(QStringLiteral("12"));
    banner->SetBorderStroke(QStringLiteral("0"));
    // The empty name list has the predicate checked at every notice of the view model. Follow also
    // runs it at once, so the strip already has the right visibility when it is returned.
    Composer::ShowWhile(banner, vm, {}, [vm] { return vm->HasComposeFloat(); });

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, zoom, Length::Percent(100), Length::Auto());
    QWidget *side = O::StackPanel();
    O::SetDock(side, zoom, O::DockSide::Right);
    O::SetMargin(side, zoom, 8, 0, 0, 0);

    auto *close = new O::ContentButton(zoom);
    close->setObjectName(QStringLiteral("ComposeFloatClose"));
    close->setText(QStringLiteral("✕"));
    O::SetSize(close, zoom, Length::Px(22), Length::Px(18));
    close->SetFontSize(11);
    close->SetForeground(QStringLiteral("#C8C8CC"));
    connect(close, &QAbstractButton::clicked, close, CommandAction(QStringLiteral("HideComposeFloatCommand")));
    O::OverlayShell::AddContent(side, close);

    QWidget *refreshRow = O::StackPanel(Qt::Horizontal);
    O::SetMargin(refreshRow, zoom, 0, 2, 0, 0);
    auto *arrows = new O::TextBlock(zoom, QStringLiteral("↕"), 12);
    arrows->SetForeground(QStringLiteral("#C8C8CC"));
    // The arrows are only decoration; mouse events pass through them to what lies beneath.
    arrows->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::SetMargin(arrows, zoom, 0, 0, 6, 0);
    O::OverlayShell::AddContent(refreshRow, arrows);
    O::OverlayShell::AddContent(refreshRow, CreateComposeFloatRefreshButton());
    O::OverlayShell::AddContent(side, refreshRow);
    O::OverlayShell::AddContent(dock, side);

    auto *preview = new O::TextBlock(zoom, QString(), 13);
    preview->setObjectName(QStringLiteral("ComposeFloatText"));
    preview->SetForeground(QStringLiteral("#F2F2F2"));
    preview->setWordWrap(true);
    O::SetMargin(preview, zoom, 0, 2, 0, 0);
    // Follow fills in the current text right away, which is why the block can be created with an
    // empty string.
    Composer::Follow(preview, vm, {QStringLiteral("ComposeFloatText")},
                     [vm, preview] { preview->setText(vm->ComposeFloatText()); });
    O::OverlayShell::AddContent(dock, preview);
    banner->SetChild(dock);
    return banner;
}

QWidget *RovoziAppView::CreateComposeFloatRefreshButton()
{
    MainViewModel *vm = _viewModel.data();
    auto *button = new RefreshSpinButton();
    button->setObjectName(QStringLiteral("ComposeFloatRefresh"));
    button->SetAngle(0);
    // Must be set before SyncComposeFloatRefreshSpin below, which finds the button through this
    // field and returns without doing anything when it is null.
    _composeFloatRefreshSpin = button;
    O::SetSize(button, _zoom, Length::Px(22), Length::Px(22));
    button->SetFontPixels(_zoom.Px(13));
    connect(button, &QAbstractButton::clicked, button,
            CommandAction(QStringLiteral("RequestComposeFloatRefreshCommand")));
    // A change of the refreshing state also reads the enabled state and the colour again. The
    // turning is not driven from here; it starts and stops in SyncComposeFloatRefreshSpin.
    Composer::Follow(button, vm, {QStringLiteral("IsComposeFloatRefreshing"), QStringLiteral("CanComposeFloatRefresh"),
                                  QStringLiteral("ComposeFloatRefreshForeground")},
                     [vm, button] {
                         button->setEnabled(vm->CanComposeFloatRefresh());
                         button->SetForeground(vm->ComposeFloatRefreshForeground());
                     });
    // Picks up a refresh that is already running when the button is built.
    SyncComposeFloatRefreshSpin();
    return button;
}

QVariantAnimation *RovoziAppView::ComposeFloatRefreshAnimation() const
{
    // Null until the first sync that finds a button, since the animation is created there.
    return _composeFloatRefreshStoryboard;
}

double RovoziAppView::ComposeFloatRefreshAngle() const
{
    // The angle comes from the button, not from the animation, so it is what the glyph is drawn
    // with; without a button it is 0.
    auto *button = qobject_cast<RefreshSpinButton *>(_composeFloatRefreshSpin.data());
    return button ? button->Angle() : 0.0;
}

// Brings the glyph in line with the view model: creates the animation on first use, resets it, and
// starts it only while a refresh is running. Calling it again during a refresh makes the glyph
// jump back to upright.
void RovoziAppView::SyncComposeFloatRefreshSpin()
{
    auto *button = qobject_cast<RefreshSpinButton *>(_composeFloatRefreshSpin.data());
    if (!button)
        return;
    if (!_composeFloatRefreshStoryboard) {
        // The animation is a child of the button and is deleted with it.
        auto *turn = new QVariantAnimation(button);
        turn->setStartValue(0.0);
        turn->setEndValue(360.0);
        turn->setDuration(TurnMilliseconds);
        // A loop count of -1 runs until stop(). As 360 degrees looks the same as 0, the turns join
        // without a jump; with the default linear easing, 250 of the 750 milliseconds give 120
        // degrees.
        turn->setLoopCount(-1);
        QPointer<RefreshSpinButton> weak(button);
        connect(turn, &QVariantAnimation::valueChanged, button, [weak](const QVariant &angle) {
            if (weak)
                weak->SetAngle(angle.toDouble());
        });
        _composeFloatRefreshStoryboard = turn;
    }
    // Every sync starts the turn again from upright.
    _composeFloatRefreshStoryboard->stop();
    // stop() leaves the glyph at its last angle, so without this a refresh that ends at 120
    // degrees would leave it tilted.
    button->SetAngle(0);
    if (_viewModel && _viewModel->IsComposeFloatRefreshing())
        _composeFloatRefreshStoryboard->start();
}

// Halts the turn without asking the view model, so the glyph stands still even if a refresh is
// running; a later sync can start it again.
void RovoziAppView::StopComposeFloatRefreshSpin()
{
    auto *button = qobject_cast<RefreshSpinButton *>(_composeFloatRefreshSpin.data());
    if (!button || !_composeFloatRefreshStoryboard)
        return;
    _composeFloatRefreshStoryboard->stop();
    button->SetAngle(0);
}

} // namespace Quelvan::Controls
