// The chat screen: the navigation rail, the four pages with the full-window overlays above them,
// and the account rail left of everything; the shared header button and search magnifier; the
// confirmations before an account is deleted or the device relinked.

#include "client/ui/views/AccountRows.h"
#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/menus/ShortcutGuide.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "common/Tasks.h"

#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using ViewModels::AccountSlotViewModel;
using ViewModels::AccountWorkspace;
namespace O = Overlays;
using O::Length;

// Assembles the chat screen as a tree of overlay elements whose colours, text and visibility
// follow view-model properties by name, while presses run commands that CommandAction finds by
// name. BuildChatScreen starts the tree, and MakeNavButton turns a set of property names into a
// rail entry. The account rail is built apart from that tree: it is refilled when the workspace
// reports AccountsChanged, and its rows hand a delete press back to ConfirmAndDeleteAccount
// through a callback. The confirmations wait in a nested event loop, so code that runs after them
// has to test again what it still holds.
std::function<void()> RovoziAppView::CommandAction(const QString &name, QVariant parameter)
{
    // The next line dereferences the view-model, so its absence is reported with an exception that
    // names the command. A builder that asks for a command without a view-model fails while it
    // builds, not at a later press.
    if (!_viewModel)
        throw std::invalid_argument("no view-model command " + name.toStdString());
    return O::CommandAction(*_viewModel, name, std::move(parameter));
}

// Fills in the view-model and the zoom for the builders of this class, which then give just a
// glyph and an action, usually one made by CommandAction.
QWidget *RovoziAppView::HeaderIconButton(const QString &glyph, std::function<void()> onClick)
{
    return O::ViewBlocks::HeaderIconButton(glyph, std::move(onClick), _viewModel, _zoom);
}

QWidget *RovoziAppView::SearchFieldIcon()
{
    return O::ViewBlocks::SearchFieldIcon(_zoom);
}

// Needs a view-model: it is passed on by reference, so a null one must not get this far.
QWidget *RovoziAppView::BuildShortcutGuideOverlay()
{
    return O::ShortcutGuide::BuildShortcutGuideOverlay(*_viewModel, _zoom);
}

// Returns the root without a parent, so the caller has to place it. The order of the AddContent
// calls is the stacking order from back to front.
QWidget *RovoziAppView::BuildChatScreen()
{
    auto *vm = _viewModel.data();
    auto *screen = new O::BorderBox(_zoom);
    screen->setObjectName(QStringLiteral("ChatScreenRoot"));
    O::SetSize(screen, _zoom, Length::Percent(100), Length::Percent(100));
    // A starting colour from the palette; the binding on the next line replaces it with the value
    // of ThemeSurface and follows later theme changes.
    screen->SetBackground(AppTheme::Surface());
    O::BindColour(screen, vm, QStringLiteral("ThemeSurface"), [screen](const QString &c) { screen->SetBackground(c); });

    QWidget *layers = O::LayerPanel();
    O::SetSize(layers, _zoom, Length::Percent(100), Length::Percent(100));

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));
    // The rail carries a dock side and goes in before the pages, which have none and fill the rest
    // at 100 percent. Keep that order in the dock panels here: docked parts first, the filling
    // part last.
    QWidget *rail = BuildChatNavRail();
    O::SetDock(rail, _zoom, O::DockSide::Left);
    O::OverlayShell::AddContent(dock, rail);

    // The pages share one layer panel and are built together, once. Switching between them is a
    // matter of visibility, as BuildChatsTab shows with IsShowingChatsTab, so a page that is left
    // keeps its widgets and its state.
    QWidget *pages = O::LayerPanel();
    pages->setObjectName(QStringLiteral("Pages"));
    O::SetSize(pages, _zoom, Length::Percent(100), Length::Percent(100));
    O::OverlayShell::AddContent(pages, BuildChatsTab());
    O::OverlayShell::AddContent(pages, BuildCallsTab());
    O::OverlayShell::AddContent(pages, BuildStoriesTab());
    O::OverlayShell::AddContent(pages, BuildSettingsPanel());
    O::OverlayShell::AddContent(dock, pages);

    // The dock goes in first, so the overlays added after it lie over the navigation rail as well
    // as the pages. An overlay put inside the pages panel would leave the rail uncovered.
    O::OverlayShell::AddContent(layers, dock);
    O::OverlayShell::AddContent(layers, BuildAccountPickerOverlay());
    O::OverlayShell::AddContent(layers, BuildExpirePickerOverSettings());
    O::OverlayShell::AddContent(layers, BuildShortcutGuideOverlay());
    O::OverlayShell::AddContent(layers, BuildMediaPlayerOverlay());
    O::OverlayShell::AddContent(layers, BuildStoryDetailsOverlay());
    O::OverlayShell::AddContent(layers, BuildCallOverlay());
    screen->SetChild(layers);
    return screen;
}

// Two columns: the chat list docked left at its own width, and the thread column in the space that
// remains. The tab stays built while another page is shown, so the history box inside it can still
// be refreshed then.
QWidget *RovoziAppView::BuildChatsTab()
{
    auto *vm = _viewModel.data();
    auto *tab = new O::BorderBox(_zoom);
    tab->setObjectName(QStringLiteral("ChatsTab"));
    O::SetSize(tab, _zoom, Length::Percent(100), Length::Percent(100));
    O::BindColour(tab, vm, QStringLiteral("ThemeSurface"), [tab](const QString &c) { tab->SetBackground(c); });
    O::BindVisibility(tab, vm, QStringLiteral("IsShowingChatsTab"));
    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));
    QWidget *list = BuildChatListColumn();
    O::SetDock(list, _zoom, O::DockSide::Left);
    O::OverlayShell::AddContent(dock, list);
    O::OverlayShell::AddContent(dock, BuildChatThreadColumn());
    tab->SetChild(dock);
    return tab;
}

QWidget *RovoziAppView::BuildChatNavRail()
{
    auto *vm = _viewModel.data();
    auto *rail = new O::BorderBox(_zoom);
    rail->setObjectName(QStringLiteral("NavRail"));
    O::SetSize(rail, _zoom, Length::Px(UiMetrics::NavRailWidth), Length::Percent(100));
    O::SetDock(rail, _zoom, O::DockSide::Left);
    rail->SetBackground(QStringLiteral("#F2F2F2"));
    rail->SetBorderFill(QStringLiteral("#E0E0E0"));
    // The four numbers are left, top, right and bottom, in the same order as the margins.
    // "0,0,1,0" therefore draws one line on the right edge, where the rail meets the pages.
    rail->SetBorderStroke(QStringLiteral("0,0,1,0"));
    O::BindColour(rail, vm, QStringLiteral("ThemeListBg"), [rail](const QString &c) { rail->SetBackground(c); });
    O::BindColour(rail, vm, QStringLiteral("ThemeBorder"), [rail](const QString &c) { rail->SetBorderFill(c); });
    // The ☰ button sits inside this rail and is hidden along with it while IsNavRailVisible is
    // false.
    O::BindVisibility(rail, vm, QStringLiteral("IsNavRailVisible"));

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));

    // The bottom group is added to the dock before the top group, so it holds the foot of the rail
    // and the top group gets the space above it.
    QWidget *bottom = O::StackPanel(Qt::Vertical);
    bottom->setObjectName(QStringLiteral("NavBottom"));
    O::SetWidth(bottom, _zoom, Length::Percent(100));
    O::SetMargin(bottom, _zoom, 0, 0, 0, 10);
    O::SetDock(bottom, _zoom, O::DockSide::Bottom);
    // The empty names switch off the selected look and the badge for this entry. The last name
    // ties the whole entry to IsMultiAccountButtonVisible.
    O::OverlayShell::AddContent(bottom, MakeNavButton(QStringLiteral("👤"), CommandAction(QStringLiteral("ToggleAccountPickerCommand")),
                                                     {}, 0, {}, QStringLiteral("IsMultiAccountButtonVisible")));
    O::OverlayShell::AddContent(bottom, MakeNavButton(QStringLiteral("⚙"), CommandAction(QStringLiteral("ToggleSettingsCommand")),
                                                     QStringLiteral("IsSettingsNavSelected"), 4, {}, {}));
    O::OverlayShell::AddContent(dock, bottom);

    QWidget *top = O::StackPanel(Qt::Vertical);
    top->setObjectName(QStringLiteral("NavTop"));
    O::SetWidth(top, _zoom, Length::Percent(100));
    O::SetMargin(top, _zoom, 0, 8, 0, 0);
    O::OverlayShell::AddContent(top, MakeNavButton(QStringLiteral("☰"), CommandAction(QStringLiteral("ToggleNavRailCommand")),
                                                  {}, 0, {}, {}));
    // A top margin of 10 sets the page buttons apart from ☰, while the pages that follow keep 6
    // between them.
    O::OverlayShell::AddContent(top, MakeNavButton(QStringLiteral("💬"), CommandAction(QStringLiteral("ShowChatsTabCommand")),
                                                  QStringLiteral("IsChatsNavSelected"), 10,
                                                  QStringLiteral("UnreadBadgeCount"), {}));
    O::OverlayShell::AddContent(top, MakeNavButton(QStringLiteral("📞"), CommandAction(QStringLiteral("ShowCallsTabCommand")),
                                                  QStringLiteral("IsCallsNavSelected"), 6,
                                                  QStringLiteral("CallsUnseenBadgeCount"), {}));
    O::OverlayShell::AddContent(top, MakeNavButton(QStringLiteral("◫"), CommandAction(QStringLiteral("ShowStoriesTabCommand")),
                                                  QStringLiteral("IsStoriesNavSelected"), 6, {}, {}));
    O::OverlayShell::AddContent(dock, top);
    rail->SetChild(dock);
    return rail;
}

// Returns the host panel, not the button: margin, badge and visibility belong to the host. An
// empty property name leaves its feature out. For example, ☰ passes three empty names and gets a
// plain button with a fixed icon, no badge and no visibility binding.
QWidget *RovoziAppView::MakeNavButton(const QString &icon, std::function<void()> onClick,
                                      const QString &selectedProperty, float topMargin, const QString &badgeProperty,
                                      const QString &shownByProperty)
{
    auto *vm = _viewModel.data();
    auto *button = new O::ContentButton(_zoom);
    button->setObjectName(QStringLiteral("NavButton"));
    button->setProperty("NavIcon", icon);
    O::SetSize(button, _zoom, Length::Px(UiMetrics::NavButtonSize), Length::Px(UiMetrics::NavButtonSize));
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetCornerRadius(QStringLiteral("10"));
    button->SetForeground(AppTheme::Icon());
    // The icon in a stroke colour; without one a drawn icon follows the theme's icon colour.
    const auto setIcon = [this, button, icon](const std::optional<QString> &stroke) {
        // A change of stroke makes a new icon element and puts it in as the button's content, so
        // don't keep a pointer to the icon outside this lambda.
        QWidget *element = Rendering::UiIcon::Create(icon, 20, stroke);
        element->setObjectName(QStringLiteral("NavIcon"));
        element->setProperty("Stroke", stroke.value_or(QString()));
        O::SetSize(element, _zoom, Length::Px(20), Length::Px(20));
        // The icon may come back as a text label instead of a drawing. A label takes its colour
        // from a style sheet and its size from the font, so both are set here; without a stroke it
        // gets the theme's icon colour.
        if (auto *label = qobject_cast<QLabel *>(element)) {
            _zoom.FontPixelSize(label, 20);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(stroke.value_or(AppTheme::Icon())));
        }
        button->SetContent(element);
    };
    // An empty function is allowed and makes the press do nothing. The button is also the context
    // object, so the connection ends with it.
    QObject::connect(button, &QAbstractButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    if (!selectedProperty.isEmpty()) {
        // Two bindings listen to the same property: this one fills the background, the next one
        // replaces the icon in the matching colour. The icon comes from that second binding, which
        // is why setIcon is not called directly in this branch. A string from the converter always
        // counts as a given stroke, so the converter has to supply a usable colour.
        O::BindValue(button, vm, selectedProperty,
                     [button](const QVariant &v) { button->SetBackground(v.toString()); },
                     NavSelectedBackgroundConverter());
        O::BindValue(button, vm, selectedProperty,
                     [setIcon](const QVariant &v) { setIcon(v.toString()); }, NavSelectedIconConverter());
    } else {
        // With no selection property there is no binding to supply an icon, so it is set once
        // here, without a stroke.
        setIcon(std::nullopt);
    }

    // The host has the same size as the button and layers the badge over it. The left margin and
    // the caller's top margin go on the host, so the two move together.
    QWidget *host = O::LayerPanel();
    host->setObjectName(QStringLiteral("NavButtonHost"));
    O::SetSize(host, _zoom, Length::Px(UiMetrics::NavButtonSize), Length::Px(UiMetrics::NavButtonSize));
    O::SetMargin(host, _zoom, 8, topMargin, 0, 0);
    O::Place(host, _zoom, [](O::Placement &p) { p.Horizontal = O::Align::Start; });
    O::OverlayShell::AddContent(host, button);

    if (!badgeProperty.isEmpty()) {
        auto *badge = new O::BorderBox(_zoom);
        badge->setObjectName(QStringLiteral("NavBadge"));
        O::Place(badge, _zoom, [](O::Placement &p) {
            p.Height = Length::Px(16);
            p.Width = Length::Auto();
            // Inside the button's corner: the host shows nothing beyond its own square.
            p.Margin = QMarginsF(0, 0, 0, 0);
            p.Horizontal = O::Align::End;
            p.Vertical = O::Align::Start;
        });
        // The width is automatic with a floor of 16. With 4 of padding on either side, text up to
        // 8 wide keeps a 16 by 16 badge, which the corner radius of 8 makes a circle. Text 14 wide
        // gives 4 + 14 + 4 = 22, and the badge becomes a pill.
        _zoom.MinimumSize(badge, 16, 16);
        badge->SetPadding(QStringLiteral("4,0,4,0"));
        badge->SetBackground(QStringLiteral("#E5392E"));
        badge->SetCornerRadius(QStringLiteral("8"));
        // Mouse events pass through the badge to the button beneath, so a press on the number
        // still opens the page.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *text = new O::TextBlock(_zoom, QString(), 10);
        text->setObjectName(QStringLiteral("NavBadgeText"));
        text->SetBold(true);
        text->SetForeground(QStringLiteral("#FFFFFF"));
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        O::SetMargin(text, _zoom, 0, 1, 0, 0);
        O::BindValue(text, vm, badgeProperty, [text](const QVariant &v) { text->setText(v.toString()); },
                     BadgeTextConverter());
        badge->SetChild(text);
        // A separate object owns the visibility binding, beside the one that the text element owns
        // for the same property. As a child of the badge it is destroyed with it, which ends the
        // binding's use of the captured pointer.
        auto *keeper = new QObject(badge);
        O::BindValue(keeper, vm, badgeProperty,
                     [badge](const QVariant &v) {
                         // The wish is stored apart from the actual visibility. While the badge
                         // has no parent, setVisible(true) would open it as a window of its own,
                         // so it stays hidden and the property remembers that it should show.
                         badge->setProperty("BadgeShown", v.value<O::Visibility>() == O::Visibility::Visible);
                         badge->setVisible(v.value<O::Visibility>() == O::Visibility::Visible &&
                                           badge->parentWidget() != nullptr);
                     },
                     PositiveToVisibleConverter());
        O::OverlayShell::AddContent(host, badge);
        // Now that the badge has been put in the host, the stored wish can be applied. Without
        // this line a count that arrived before AddContent would stay hidden until the next
        // change. If no value has arrived, the property is invalid, reads as false, and the badge
        // stays hidden.
        badge->setVisible(badge->property("BadgeShown").toBool());
        O::SetZIndex(badge, _zoom, 1);
    }
    // The binding is on the host, so the margin and the badge disappear together with the button.
    if (!shownByProperty.isEmpty())
        O::BindVisibility(host, vm, shownByProperty);
    return host;
}

// The rail starts hidden and follows IsAccountRailOpen of the workspace. Without a workspace the
// caller still gets a docked box, with an empty child, that stays hidden, so it needs no special
// case. The view-model itself must exist.
QWidget *RovoziAppView::BuildAccountRail()
{
    auto *border = new O::BorderBox(_zoom);
    border->setObjectName(QStringLiteral("AccountRail"));
    O::SetSize(border, _zoom, Length::Px(58), Length::Percent(100));
    O::SetDock(border, _zoom, O::DockSide::Left);
    border->SetBorderFill(QStringLiteral("Transparent"));
    border->hide();
    AccountWorkspace *workspace = _viewModel->AccountWorkspace();
    if (!workspace) {
        border->SetChild(new QWidget);
        return border;
    }
    // The rail keeps this callback and copies it into its rows. The guarded pointer turns a press
    // into nothing once this view is gone; a raw this would dangle.
    QPointer<RovoziAppView> self(this);
    border->SetChild(new AccountRailView(
        workspace,
        [self](AccountSlotViewModel *row) {
            if (self)
                self->ConfirmAndDeleteAccount(row);
        },
        _zoom));
    QPointer<AccountWorkspace> weak(workspace);
    // The border can be captured as a raw pointer because it is also the context of the connection
    // below, which ends with it. The workspace has its own lifetime, so it is held weakly, and one
    // that is gone counts as closed.
    const auto apply = [border, weak] { border->setVisible(weak && weak->IsAccountRailOpen()); };
    connect(workspace, &AccountWorkspace::AccountRailOpenChanged, border, apply);
    apply();
    return border;
}

// Blocks in a nested event loop until the box is answered, and returns true just for a press on
// the accept button. Escape, closing the box and losing the box while it waits count as a refusal.
// Other events go on being handled meanwhile, so callers must recheck what they hold afterwards.
bool RovoziAppView::Confirm(QWidget *over, const QString &title, const QString &text, const QString &acceptText)
{
    // On the heap: the view it sits over may be deleted while it waits, and takes the box along.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, over);
    box->setObjectName(QStringLiteral("ConfirmDialog"));
    QPushButton *accept = box->addButton(acceptText, QMessageBox::DestructiveRole);
    accept->setObjectName(QStringLiteral("ConfirmAccept"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ConfirmCancel"));
    // Enter on the freshly opened box presses cancel, so a destructive action needs a deliberate
    // choice.
    box->setDefaultButton(cancel);
    // Names the button that Escape and the window's close control stand for, instead of leaving
    // the choice to Qt's detection.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // The guarded pointer is null when the widget underneath was destroyed during exec() and took
    // its child box along. The two button pointers are dead then too, so this test must come
    // before they are compared.
    if (!box)
        return false;
    // Compared before the box is deleted, since the box owns both buttons.
    const bool accepted = box->clickedButton() == accept;
    delete box.data();
    return accepted;
}

// True means that the delete command was executed, not that the account is already gone. False
// covers a null row, a disposed view, a refusal, a row that vanished during the question and a row
// without a delete command.
bool RovoziAppView::ConfirmAndDeleteAccount(AccountSlotViewModel *row)
{
    if (!row || _disposed)
        return false;
    QPointer<AccountSlotViewModel> weak(row);
    // The order of the tests matters: the question runs first and may outlast the row, so the weak
    // pointer is read after it and before the command is fetched. From here on the code goes
    // through the weak pointer and no longer through row.
    if (!AskToDeleteAccount(this, row) || !weak || !weak->DeleteCommand())
        return false;
    weak->DeleteCommand()->Execute(weak->InstanceName());
    return true;
}

// Takes the widget to sit over as a parameter, so the question can be asked from another window
// too. It does nothing beyond asking: the caller carries out the deletion. The row is read before
// the box opens and not touched afterwards.
bool RovoziAppView::AskToDeleteAccount(QWidget *over, AccountSlotViewModel *row)
{
    if (!row)
        return false;
    // A title made up of spaces counts as empty. " Work " is shown as "Work", while "   " falls
    // back to the instance name, so the question names an account by more than blanks.
    const QString name = row->Title().trimmed().isEmpty() ? row->InstanceName() : row->Title().trimmed();
    return Confirm(over, QStringLiteral("删除账户"),
                   QStringLiteral("删除账户「%1」？\n这会关闭它的会话，并删除它在本机保存的全部数据（消息、凭据）。")
                       .arg(name),
                   QStringLiteral("删除"));
}

bool RovoziAppView::ConfirmAndRelinkDevice()
{
    if (!_viewModel || _disposed)
        return false;
    // Fetched before the question, while the view-model is known to exist. CommandAction throws
    // without one, and fetching it later could raise that after the user has already accepted.
    auto relink = CommandAction(QStringLiteral("RelinkDeviceCommand"));
    const QString name = _viewModel->OwnDisplayName().trimmed();
    // A display name "Work" gives 账户「Work」, and an empty or blank one gives 此账户. The result is put
    // into the sentence by a single arg() call, so a "%1" inside the name is left as it is.
    const QString who = name.isEmpty() ? QStringLiteral("此账户") : QStringLiteral("账户「%1」").arg(name);
    const bool accepted =
        Confirm(this, QStringLiteral("重新扫码"),
                QStringLiteral("重新关联%1？\n这会解除本设备的关联、移除本机的登录并清空列表；手机需要重新扫码才能再次关联。")
                    .arg(who),
                QStringLiteral("重新扫码"));
    // The view may be disposed while the box waits, so the flag is tested again and not just at
    // the start.
    if (!accepted || _disposed)
        return false;
    relink();
    return true;
}

// ---- account rail and rows ----------------------------------------------------------------------

AccountRailView::AccountRailView(AccountWorkspace *workspace, AccountDeleteRequest onDelete,
                                 Rendering::ZoomMetrics &zoom, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_onDelete(std::move(onDelete)), m_zoom(zoom)
{
    // The connections below need a live workspace. BuildAccountRail tests for one before it
    // creates this view, so the exception concerns other callers.
    if (!workspace)
        throw std::invalid_argument("workspace");
    setObjectName(QStringLiteral("AccountRailView"));
    O::SetSize(this, zoom, Length::Px(58), Length::Percent(100));
    // A plain QWidget fills its own background when this flag is on, using the palette's Window
    // colour set below. The ring around the online dot uses the same #E8E8EA and has to change
    // with it.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(QStringLiteral("#E8E8EA")));
    setPalette(p);

    // Passing this installs the layout on the widget, which then owns it, so the pointer isn't
    // kept. The add button and the list below are arranged by it.
    auto *layout = new O::DockLayout(this);
    (void)layout;
    auto *add = new O::ContentButton(zoom);
    add->setObjectName(QStringLiteral("AddAccount"));
    auto *plus = new O::TextBlock(zoom, QStringLiteral("+"), 22);
    plus->SetForeground(QStringLiteral("#5C5C66"));
    plus->setAlignment(Qt::AlignCenter);
    add->SetContent(plus);
    O::SetSize(add, zoom, Length::Px(36), Length::Px(36));
    // The left margin centres the button in the rail: (58 - 36) / 2 = 11. The corner radius of 18
    // is half of 36 and makes it round.
    O::SetMargin(add, zoom, 11, 8, 0, 12);
    O::SetDock(add, zoom, O::DockSide::Bottom);
    O::Place(add, zoom, [](O::Placement &pl) { pl.Horizontal = O::Align::Start; });
    add->SetBackground(QStringLiteral("#FFFFFF"));
    add->SetBorderFill(QStringLiteral("Transparent"));
    add->SetCornerRadius(QStringLiteral("18"));
    add->SetFontSize(22);
    QPointer<AccountWorkspace> weak(workspace);
    // The press starts the asynchronous call and returns without waiting for it. This handler
    // doesn't touch the list, which is refilled through AccountsChanged.
    connect(add, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            Corvanti::fireAndForget(weak->AddAccountAsync(), QStringLiteral("AddAccountAsync"));
    });
    O::OverlayShell::AddContent(this, add);

    m_list = O::StackPanel(Qt::Vertical);
    m_list->setObjectName(QStringLiteral("AccountRailList"));
    O::SetSize(m_list, zoom, Length::Percent(100), Length::Percent(100));
    O::SetMargin(m_list, zoom, 0, 8, 0, 0);
    O::OverlayShell::AddContent(this, m_list);

    // Both connections use this view as their context, so they end with it and the handlers may
    // use its members. The two calls after them set up the state that was there before the first
    // signal.
    connect(workspace, &AccountWorkspace::AccountRailOpenChanged, this, [this] { applyOpen(); });
    connect(workspace, &AccountWorkspace::AccountsChanged, this, [this] { rebuild(); });
    rebuild();
    applyOpen();
}

// A widget without a parent would open as a window of its own when made visible, so one without a
// parent stays hidden even while the rail is open. A workspace that is gone hides it too.
void AccountRailView::applyOpen()
{
    setVisible(m_workspace && m_workspace->IsAccountRailOpen() && parentWidget());
}

// Drops the old entries and builds a new one for each account, in the order of Accounts(). This
// can run while a button of an old entry is still inside its click handler, so the old entries
// must go through RetireChildren and not a plain delete.
void AccountRailView::rebuild()
{
    // An entry's own avatar press switches accounts, which rebuilds the rail.
    Overlays::RetireChildren(m_list);
    // Tested after the old entries are cleared, so a workspace that is gone leaves an empty list
    // instead of stale accounts.
    if (!m_workspace)
        return;
    for (AccountSlotViewModel *row : m_workspace->Accounts())
        O::OverlayShell::AddContent(m_list, AccountRailItem::Build(row, m_onDelete, m_zoom));
}

// Needs a non-null row, whose instance name is read at once. That name is stored as a plain
// property and isn't updated; the rest of the entry follows the row through bindings. The parts
// are placed by margins from the top left corner of a cell 58 high.
QWidget *AccountRailItem::Build(AccountSlotViewModel *row, AccountDeleteRequest onDelete, Rendering::ZoomMetrics &zoom)
{
    QWidget *item = O::LayerPanel();
    item->setObjectName(QStringLiteral("AccountRailItem"));
    item->setProperty("InstanceName", row->InstanceName());
    O::SetSize(item, zoom, Length::Percent(100), Length::Px(58));

    auto *marker = new O::BorderBox(zoom);
    marker->setObjectName(QStringLiteral("CurrentMarker"));
    O::Place(marker, zoom, [](O::Placement &p) {
        p.Width = Length::Px(3);
        p.Height = Length::Px(24);
        p.Margin = QMarginsF(0, 14, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    marker->SetCornerRadius(QStringLiteral("0,2,2,0"));
    marker->SetBorderFill(QStringLiteral("Transparent"));
    // The converter turns the flag into a colour, so the marker of an account that isn't current
    // is transparent but stays in place.
    O::BindValue(marker, row, QStringLiteral("IsCurrent"), [marker](const QVariant &v) { marker->SetBackground(v.toString()); },
                 RovoziAppView::ColourWhenTrueConverter(QStringLiteral("#2C6BED"), QStringLiteral("Transparent")));
    O::OverlayShell::AddContent(item, marker);

    auto *close = new O::ContentButton(zoom);
    close->setObjectName(QStringLiteral("AccountClose"));
    auto *cross = new O::TextBlock(zoom, QStringLiteral("×"), 11);
    cross->SetForeground(QStringLiteral("#FFFFFF"));
    cross->setAlignment(Qt::AlignCenter);
    close->SetContent(cross);
    // The cross covers x 40 to 56 and y 0 to 16 of the cell. The avatar button covers x 12 to 52
    // and y 10 to 50, so they share x 40 to 52 and y 10 to 16. That overlap is why the cross is
    // added last and given a higher z-index.
    O::Place(close, zoom, [](O::Placement &p) {
        p.Width = Length::Px(16);
        p.Height = Length::Px(16);
        p.Margin = QMarginsF(40, 0, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    close->SetFontSize(11);
    close->SetForeground(QStringLiteral("#FFFFFF"));
    close->SetBackground(QStringLiteral("#F23C4C"));
    close->SetBorderFill(QStringLiteral("Transparent"));
    close->SetCornerRadius(QStringLiteral("8"));
    QPointer<AccountSlotViewModel> weak(row);
    // The callback is copied into the handler, so it doesn't depend on the lifetime of this
    // function's parameter. A row that is already gone makes the press do nothing.
    QObject::connect(close, &QAbstractButton::clicked, close, [weak, onDelete] {
        if (weak && onDelete)
            onDelete(weak.data());
    });

    auto *avatarButton = new O::ContentButton(zoom);
    avatarButton->setObjectName(QStringLiteral("AccountAvatar"));
    O::Place(avatarButton, zoom, [](O::Placement &p) {
        p.Width = Length::Px(40);
        p.Height = Length::Px(40);
        p.Margin = QMarginsF(12, 10, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    avatarButton->SetBackground(QStringLiteral("Transparent"));
    avatarButton->SetBorderFill(QStringLiteral("Transparent"));
    QObject::connect(avatarButton, &QAbstractButton::clicked, avatarButton, [weak] {
        // The current account is shown already: nothing to switch to.
        if (weak && !weak->IsCurrent() && weak->SwitchCommand())
            weak->SwitchCommand()->Execute(weak->InstanceName());
    });
    // The avatar, the dot and the unread badge share this panel, which becomes the button's
    // content. Margins below this point count from the corner of the button and not of the cell.
    QWidget *face = O::LayerPanel();
    O::SetSize(face, zoom, Length::Px(40), Length::Px(40));
    auto *avatar = new O::BorderBox(zoom);
    O::Place(avatar, zoom, [](O::Placement &p) {
        p.Width = Length::Px(36);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(0, 2, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    avatar->SetCornerRadius(QStringLiteral("18"));
    avatar->SetBackground(QStringLiteral("#2C6BED"));
    avatar->SetBorderFill(QStringLiteral("Transparent"));
    auto *initial = new O::TextBlock(zoom, QString(), 15);
    initial->setObjectName(QStringLiteral("AccountInitial"));
    initial->SetBold(true);
    initial->SetForeground(QStringLiteral("#FFFFFF"));
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetMargin(initial, zoom, 0, 8, 0, 0);
    O::SetWidth(initial, zoom, Length::Px(36));
    initial->BindText(row, QStringLiteral("Initial"));
    avatar->SetChild(initial);
    O::OverlayShell::AddContent(face, avatar);

    auto *dot = new O::BorderBox(zoom);
    dot->setObjectName(QStringLiteral("OnlineDot"));
    // The dot spans 26 to 36 in both directions, over the lower right of the avatar. Its ring in
    // the rail's background colour makes it look cut out of the circle.
    O::Place(dot, zoom, [](O::Placement &p) {
        p.Width = Length::Px(10);
        p.Height = Length::Px(10);
        p.Margin = QMarginsF(26, 26, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    dot->SetCornerRadius(QStringLiteral("5"));
    dot->SetBorderFill(QStringLiteral("#E8E8EA"));
    dot->SetBorderStroke(QStringLiteral("2"));
    // The dot is shown in both states, and just its fill changes.
    O::BindValue(dot, row, QStringLiteral("IsOnline"), [dot](const QVariant &v) { dot->SetBackground(v.toString()); },
                 RovoziAppView::ColourWhenTrueConverter(QStringLiteral("#3BA55D"), QStringLiteral("#B0B0B8")));
    O::OverlayShell::AddContent(face, dot);

    auto *badge = new O::BorderBox(zoom);
    badge->setObjectName(QStringLiteral("AccountUnread"));
    // The width is fixed at 16, unlike the navigation badge, which grows with its text.
    // UnreadLabel therefore has to stay short enough to fit.
    O::Place(badge, zoom, [](O::Placement &p) {
        p.Width = Length::Px(16);
        p.Height = Length::Px(16);
        p.Margin = QMarginsF(22, 0, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    badge->SetCornerRadius(QStringLiteral("8"));
    badge->SetBackground(QStringLiteral("#F23C4C"));
    badge->SetBorderFill(QStringLiteral("Transparent"));
    auto *count = new O::TextBlock(zoom, QString(), 9);
    count->setObjectName(QStringLiteral("AccountUnreadText"));
    count->SetForeground(QStringLiteral("#FFFFFF"));
    count->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetMargin(count, zoom, 0, 1, 0, 0);
    O::SetWidth(count, zoom, Length::Px(16));
    count->BindText(row, QStringLiteral("UnreadLabel"));
    badge->SetChild(count);
    O::OverlayShell::AddContent(face, badge);
    O::BindVisibility(badge, row, QStringLiteral("HasUnread"));
    avatarButton->SetContent(face);

    O::OverlayShell::AddContent(item, avatarButton);
    // The "×" overlaps the avatar's corner and takes its presses first.
    O::OverlayShell::AddContent(item, close);
    O::SetZIndex(close, zoom, 1);
    return item;
}

// The wide form of an account row, with title, subtitle and a labelled action. It has no delete
// button, so it takes no callback. The row must not be null.
QWidget *AccountListItem::Build(AccountSlotViewModel *row, Rendering::ZoomMetrics &zoom)
{
    auto *item = new O::BorderBox(zoom);
    item->setObjectName(QStringLiteral("AccountListItem"));
    item->setProperty("InstanceName", row->InstanceName());
    O::SetSize(item, zoom, Length::Percent(100), Length::Px(56));
    O::SetMargin(item, zoom, 0, 2, 0, 2);
    item->SetBackground(QStringLiteral("Transparent"));
    item->SetCornerRadius(QStringLiteral("10"));
    // Makes Qt send the hover events to this box; without the attribute the filter below would get
    // none.
    item->setAttribute(Qt::WA_Hover);
    // The hover fill: a filter on the row, as the row is a plain box.
    struct Hover : QObject {
        // Created as a child of the box it watches, so box and filter are destroyed together and
        // nobody has to keep the pointer.
        O::BorderBox *Box;
        explicit Hover(O::BorderBox *box) : QObject(box), Box(box) { box->installEventFilter(this); }
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The hover colour is fetched at each entry and not stored, so the next hover after a
            // theme change uses the new one.
            if (e->type() == QEvent::HoverEnter)
                Box->SetBackground(AppTheme::RowHover());
            else if (e->type() == QEvent::HoverLeave)
                Box->SetBackground(QStringLiteral("Transparent"));
            // Returning false lets the event go on to the box; the filter just watches.
            return false;
        }
    };
    new Hover(item);

    QWidget *panel = O::LayerPanel();
    O::SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));

    auto *avatar = new O::BorderBox(zoom);
    O::Place(avatar, zoom, [](O::Placement &p) {
        p.Width = Length::Px(36);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(10, 10, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    avatar->SetBackground(QStringLiteral("#C5C8CE"));
    avatar->SetCornerRadius(QStringLiteral("18"));
    auto *initial = new O::TextBlock(zoom, QString(), 14);
    initial->SetBold(true);
    initial->SetForeground(QStringLiteral("#FFFFFF"));
    O::SetMargin(initial, zoom, 12, 7, 0, 0);
    initial->BindText(row, QStringLiteral("Initial"));
    avatar->SetChild(initial);
    O::OverlayShell::AddContent(panel, avatar);

    auto *title = new O::TextBlock(zoom, QString(), 14);
    title->setObjectName(QStringLiteral("AccountTitle"));
    title->SetBold(true);
    title->SetForeground(AppTheme::Text());
    // The left margin clears the avatar: 10 + 36 = 46, plus a gap of 10. The right margin clears
    // the action button: 72 wide plus its 12 margin is 84, plus a gap of 12 gives 96. The subtitle
    // uses the same two values, so change them together.
    O::Place(title, zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(56, 10, 96, 0);
        p.Vertical = O::Align::Start;
    });
    title->BindText(row, QStringLiteral("Title"));
    O::OverlayShell::AddContent(panel, title);

    auto *subtitle = new O::TextBlock(zoom, QString(), 12);
    subtitle->setObjectName(QStringLiteral("AccountSubtitle"));
    subtitle->SetForeground(QStringLiteral("#6B6B6B"));
    O::Place(subtitle, zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(56, 30, 96, 0);
        p.Vertical = O::Align::Start;
    });
    subtitle->BindText(row, QStringLiteral("Subtitle"));
    O::OverlayShell::AddContent(panel, subtitle);

    auto *action = new O::ContentButton(zoom);
    action->setObjectName(QStringLiteral("AccountAction"));
    O::Place(action, zoom, [](O::Placement &p) {
        p.Width = Length::Px(72);
        p.Height = Length::Px(28);
        // Centres the button in the row: (56 - 28) / 2 = 14.
        p.Margin = QMarginsF(0, 14, 12, 0);
        p.Horizontal = O::Align::End;
        p.Vertical = O::Align::Start;
    });
    action->SetBackground(QStringLiteral("#E7E7E7"));
    action->SetForeground(QStringLiteral("#1B1B1B"));
    action->SetBorderFill(QStringLiteral("Transparent"));
    action->SetCornerRadius(QStringLiteral("8"));
    action->SetFontSize(12);
    O::BindValue(action, row, QStringLiteral("ActionLabel"), [action](const QVariant &v) { action->setText(v.toString()); });
    // A disabled button emits no click, so CanSwitch is what blocks a switch here. The handler
    // doesn't test IsCurrent itself, as the one on the rail's avatar does.
    O::BindValue(action, row, QStringLiteral("CanSwitch"), [action](const QVariant &v) { action->setEnabled(v.toBool()); });
    QPointer<AccountSlotViewModel> weak(row);
    QObject::connect(action, &QAbstractButton::clicked, action, [weak] {
        if (weak && weak->SwitchCommand())
            weak->SwitchCommand()->Execute(weak->InstanceName());
    });
    O::OverlayShell::AddContent(panel, action);
    item->SetChild(panel);
    return item;
}

} // namespace Quelvan::Controls
