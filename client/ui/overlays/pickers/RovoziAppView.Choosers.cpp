// The three small choosers of the account window: the account picker card, the two rows of the
// preferred-reaction editor the chats settings page places, and the disappearing-message timer
// drop-down. Each is built once and acts only through the view model.

#include "client/ui/views/RovoziAppView.h"
#include "client/ui/views/AccountRows.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"

#include <memory>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using ViewModels::AccountSlotViewModel;
using ViewModels::AccountWorkspace;

namespace {

// The account picker's list: one AccountListItem per workspace row, rebuilt whenever the view
// model hands out another list or the workspace rebuilds its rows.
O::BoundRows *accountPickerList(ViewModels::MainViewModel *vm, Rendering::ZoomMetrics &zoom)
{
    const QPointer<ViewModels::MainViewModel> model(vm);
    auto *list = new O::BoundRows(
        vm, {QStringLiteral("Accounts")},
        [model, &zoom](QWidget *rows) {
            if (model)
                for (AccountSlotViewModel *row : model->Accounts())
                    O::OverlayShell::AddContent(rows, AccountListItem::Build(row, zoom));
        },
        zoom);
    list->setObjectName(QStringLiteral("AccountPickerList"));
    list->Rows()->setObjectName(QStringLiteral("AccountPickerRows"));
    auto followed = std::make_shared<QPointer<AccountWorkspace>>();
    const auto follow = [list, model, followed] {
        AccountWorkspace *workspace = model ? model->AccountWorkspace() : nullptr;
        if (workspace == *followed)
            return;
        if (*followed)
            QObject::disconnect(*followed, nullptr, list, nullptr);
        *followed = workspace;
        if (workspace)
            QObject::connect(workspace, &AccountWorkspace::AccountsChanged, list, [list] { list->Rebuild(); });
    };
    QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, list, [follow](const QString &name) {
        if (name == QLatin1String("Accounts"))
            follow();
    });
    follow();
    return list;
}

// The sixteen emoji a preferred reaction can be replaced with, in their order.
const QStringList &reactionCandidates()
{
    static const QStringList candidates{
        QStringLiteral(u"\u2764\uFE0F"),  QString::fromUcs4(U"\U0001F44D"), QString::fromUcs4(U"\U0001F44E"),
        QString::fromUcs4(U"\U0001F602"), QString::fromUcs4(U"\U0001F62E"), QString::fromUcs4(U"\U0001F622"),
        QString::fromUcs4(U"\U0001F389"), QString::fromUcs4(U"\U0001F525"), QString::fromUcs4(U"\U0001F4AF"),
        QString::fromUcs4(U"\U0001F64F"), QString::fromUcs4(U"\U0001F60D"), QString::fromUcs4(U"\U0001F62D"),
        QString::fromUcs4(U"\U0001F621"), QString::fromUcs4(U"\U0001F914"), QString::fromUcs4(U"\U0001F440"),
        QString::fromUcs4(U"\u2705"),
    };
    return candidates;
}

} // namespace

QWidget *RovoziAppView::BuildAccountPickerOverlay()
{
    auto *vm = _viewModel.data();
    std::unique_ptr<QWidget> content(O::DockPanel());
    content->setObjectName(QStringLiteral("AccountPickerContent"));
    O::SetSize(content.get(), _zoom, Length::Percent(100), Length::Percent(100));

    QWidget *top = O::StackPanel(Qt::Vertical);
    O::SetWidth(top, _zoom, Length::Percent(100));
    O::SetDock(top, _zoom, O::DockSide::Top);
    auto *heading = new O::TextBlock(_zoom, QStringLiteral("账号"), 16);
    heading->setObjectName(QStringLiteral("AccountPickerHeading"));
    heading->SetBold(true);
    heading->SetForeground(QStringLiteral("#1B1B1B"));
    heading->BindForeground(vm, QStringLiteral("ThemeText"));
    O::OverlayShell::AddContent(top, heading);
    auto *add = O::TextButton(QStringLiteral("添加账号"),
                              O::ButtonLook{.Height = 32,
                                            .Background = QStringLiteral("#3B45FD"),
                                            .Foreground = QStringLiteral("#FFFFFF"),
                                            .BorderFill = QStringLiteral("Transparent"),
                                            .CornerRadius = QStringLiteral("8")},
                              _zoom);
    add->setObjectName(QStringLiteral("AccountPickerAdd"));
    O::SetWidth(add, _zoom, Length::Percent(100));
    O::SetMargin(add, _zoom, 0, 8, 0, 0);
    O::RunOnClick(add, CommandAction(QStringLiteral("AddAccountCommand")));
    O::OverlayShell::AddContent(top, add);
    O::OverlayShell::AddContent(content.get(), top);

    auto *list = accountPickerList(vm, _zoom);
    O::SetSize(list, _zoom, Length::Percent(100), Length::Percent(100));
    O::SetMargin(list, _zoom, 0, 8, 0, 0);
    O::OverlayShell::AddContent(content.get(), list);

    const O::OverlayShape shape{
        .Id = OverlayId::AccountPicker,
        .VisibleProperty = QStringLiteral("IsAccountPickerOpen"),
        .ZIndex = 40,
        .Card =
            O::CardShape{
                .Width = Length::Px(280),
                .Height = Length::Px(320),
                .MarginTop = 48.0f,
                .MarginLeft = 64.0f,
                .CornerRadius = QStringLiteral("12"),
                .Background = QStringLiteral("#FFFFFF"),
                .BackgroundTheme = QStringLiteral("ThemeSurface"),
                .BorderFill = QStringLiteral("#E0E0E0"),
                .BorderFillTheme = QStringLiteral("ThemeBorder"),
                .BorderStroke = QStringLiteral("1"),
                .Padding = QStringLiteral("12"),
                .Kind = O::CardFrame::Border,
                .ClipToBounds = false,
            },
        .Content = content.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape,
        O::CloseOverlayAction(*vm, OverlayId::AccountPicker), vm, _zoom);
    content.release();
    layer->setObjectName(QStringLiteral("AccountPickerOverlay"));
    return layer;
}

QWidget *RovoziAppView::BuildPreferredReactionSlots()
{
    auto *vm = _viewModel.data();
    QWidget *row = O::StackPanel(Qt::Horizontal);
    row->setObjectName(QStringLiteral("PreferredReactionSlots"));
    O::SetMargin(row, _zoom, 0, 8, 0, 0);
    for (int i = 0; i < 6; ++i) {
        auto *slot = O::TextButton(QString(),
                                   O::ButtonLook{.Width = 40,
                                                 .Height = 36,
                                                 .Background = QStringLiteral("#E7E7E7"),
                                                 .Foreground = QStringLiteral("#1B1B1B"),
                                                 .BorderFill = QStringLiteral("Transparent"),
                                                 .CornerRadius = QStringLiteral("8"),
                                                 .FontSize = 18},
                                   _zoom);
        slot->setObjectName(QStringLiteral("PreferredReactionSlot%1").arg(i));
        O::SetMargin(slot, _zoom, 0, 0, 6, 0);
        O::BindValue(slot, vm, QStringLiteral("PreferredReaction%1").arg(i), [slot, this](const QVariant &v) {
            slot->setText(v.toString());
            slot->SetContent(O::ViewBlocks::Icon(v.toString(), 18, QStringLiteral("#1B1B1B"), _zoom));
        });
        O::RunOnClick(slot, CommandAction(QStringLiteral("BeginPickPreferredReactionCommand"), i));
        O::OverlayShell::AddContent(row, slot);
    }
    return row;
}

QWidget *RovoziAppView::BuildPreferredReactionCandidates()
{
    // As many to a line as the settings card holds.
    QWidget *row = O::WrapPanel(_zoom, 32, 4, false);
    row->setObjectName(QStringLiteral("PreferredReactionCandidates"));
    O::SetMargin(row, _zoom, 0, 8, 0, 0);
    for (const QString &emoji : reactionCandidates()) {
        auto *candidate = O::TextButton(emoji,
                                        O::ButtonLook{.Width = 36,
                                                      .Height = 32,
                                                      .Background = QStringLiteral("#F0F0F0"),
                                                      .Foreground = QStringLiteral("#1B1B1B"),
                                                      .BorderFill = QStringLiteral("Transparent"),
                                                      .CornerRadius = QStringLiteral("8"),
                                                      .FontSize = 16},
                                        _zoom);
        candidate->setObjectName(QStringLiteral("PreferredReactionCandidate"));
        candidate->SetContent(O::ViewBlocks::Icon(emoji, 16, QStringLiteral("#1B1B1B"), _zoom));
        O::SetMargin(candidate, _zoom, 0, 0, 4, 0);
        O::RunOnClick(candidate, CommandAction(QStringLiteral("ApplyPreferredReactionCommand"), emoji));
        O::OverlayShell::AddContent(row, candidate);
    }
    return row;
}

QWidget *RovoziAppView::BuildExpirePickerOverlay()
{
    auto *vm = _viewModel.data();
    static const std::pair<const char16_t *, const char *> choices[] = {
        {u"关闭", "0"},      {u"30 秒", "30"},   {u"5 分钟", "300"},
        {u"1 小时", "3600"}, {u"1 天", "86400"}, {u"1 周", "604800"},
    };
    std::unique_ptr<QWidget> content(O::StackPanel(Qt::Vertical));
    content->setObjectName(QStringLiteral("ExpirePickerRows"));
    O::SetWidth(content.get(), _zoom, Length::Percent(100));
    for (const auto &[label, seconds] : choices) {
        // Without the view model the labels keep their dark colour: the card stays light in the dark
        // theme, where the theme's text colour would not show on it.
        QWidget *row = O::ViewBlocks::ChatMenuItem(
            QStringLiteral("⏱"), QString::fromUtf16(label), false,
            CommandAction(QStringLiteral("SetExpireTimerCommand"), QString::fromLatin1(seconds)), nullptr, _zoom);
        row->setObjectName(QStringLiteral("ExpireChoice"));
        row->setProperty("Seconds", QString::fromLatin1(seconds));
        O::OverlayShell::AddContent(content.get(), row);
    }

    const O::OverlayShape shape{
        .Id = OverlayId::ExpirePicker,
        .VisibleProperty = QStringLiteral("IsExpirePickerOpen"),
        .ZIndex = 51,
        .Backdrop = O::BackdropShape{.Color = QStringLiteral("#01000000"), .ClickCloses = true},
        .Card =
            O::CardShape{
                .Width = Length::Px(260),
                .MarginTop = 8.0f,
                .MarginRight = 12.0f,
                .CornerRadius = QStringLiteral("14"),
                .Background = QStringLiteral("#F7F7F7"),
                .BorderFill = QStringLiteral("#E5E5E5"),
                .BorderStroke = QStringLiteral("1"),
                .Padding = QStringLiteral("6,6,6,6"),
                .Kind = O::CardFrame::Border,
                .ClipToBounds = false,
            },
        .Content = content.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape,
        O::CloseOverlayAction(*vm, OverlayId::ExpirePicker), vm, _zoom);
    content.release();
    layer->setObjectName(QStringLiteral("ExpirePickerOverlay"));
    return layer;
}

QWidget *RovoziAppView::BuildExpirePickerOverSettings()
{
    auto *vm = _viewModel.data();
    QWidget *outer = O::LayerPanel();
    outer->setObjectName(QStringLiteral("ExpirePickerOverSettings"));
    O::SetSize(outer, _zoom, Length::Percent(100), Length::Percent(100));
    O::SetZIndex(outer, _zoom, 51);
    QWidget *picker = BuildExpirePickerOverlay();
    picker->setObjectName(QStringLiteral("ExpirePickerOverSettingsLayer"));
    O::OverlayShell::AddContent(outer, picker);
    // The chats tab, and the picker in its thread column, is hidden while the settings page shows.
    struct Shown {
        bool Open = false;
        bool Settings = false;
    };
    auto shown = std::make_shared<Shown>();
    const auto apply = [shown, keep = O::KeepVisibility(outer)] { keep(shown->Open && shown->Settings); };
    O::BindValue(outer, vm, QStringLiteral("IsExpirePickerOpen"), [shown, apply](const QVariant &v) {
        shown->Open = v.toBool();
        apply();
    });
    O::BindValue(outer, vm, QStringLiteral("IsShowingSettings"), [shown, apply](const QVariant &v) {
        shown->Settings = v.toBool();
        apply();
    });
    return outer;
}

} // namespace Quelvan::Controls
