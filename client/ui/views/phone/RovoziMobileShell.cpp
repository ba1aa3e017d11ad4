#include "client/ui/views/phone/RovoziMobileShell.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/views/AccountRows.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/views/phone/PhoneElements.h"
#include "client/ui/views/phone/RovoziAppMobileView.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QEvent>
#include <QScrollArea>

#include <stdexcept>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using ViewModels::AccountSlotViewModel;
using ViewModels::AccountWorkspace;
using ViewModels::MainViewModel;
using namespace Phone;

namespace {

AccountWorkspace *requireWorkspace(AccountWorkspace *workspace)
{
    if (!workspace)
        throw std::invalid_argument("workspace");
    return workspace;
}

IRovoziAppHost *requireHost(IRovoziAppHost *host)
{
    if (!host)
        throw std::invalid_argument("host");
    return host;
}

void paintWindow(QWidget *widget, const QString &colour)
{
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, O::ParseColour(colour));
    widget->setPalette(p);
}

// Adds an account; a failure is logged and reported, not lost.
QCoro::Task<void> addAccountReportingAsync(QPointer<AccountWorkspace> workspace,
                                           std::function<void(const QString &)> report)
{
    if (!workspace)
        co_return;
    try {
        auto adding = workspace->AddAccountAsync();
        co_await std::move(adding);
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("添加账号失败：") + Corvanti::describeException(e);
        Corvanti::Log::warning(QStringLiteral("AddAccountAsync: ") + Corvanti::describeException(e));
        if (report)
            report(message);
    }
}

} // namespace

// ---- the shell ----------------------------------------------------------------------------------

RovoziMobileShell::RovoziMobileShell(AccountWorkspace *workspace, IRovoziAppHost *host, QWidget *parent)
    : QWidget(parent), _workspace(requireWorkspace(workspace)), _host(requireHost(host))
{
    setObjectName(QStringLiteral("RovoziMobileShell"));
    workspace->AttachWindows(this);
}

RovoziMobileShell::~RovoziMobileShell() = default;

void RovoziMobileShell::InitializeComponent()
{
    if (_root)
        return;
    paintWindow(this, AppTheme::Window());
    QPointer<RovoziMobileShell> self(this);
    auto *picker = new AccountPickerMobileView(
        _workspace,
        [self] {
            if (self)
                self->ReturnToCurrentAccount();
        },
        _zoom, [self](const QString &message) {
            if (self && self->_current)
                self->_current->setStatusText(message);
        });
    picker->setObjectName(QStringLiteral("AccountPicker"));
    picker->hide();
    _picker = picker;

    QWidget *root = O::LayerPanel();
    root->setObjectName(QStringLiteral("ShellRoot"));
    Fill(root, _zoom);
    Add(root, picker);
    _root = root;

    auto *rail = new AccountRailView(
        _workspace,
        [self](AccountSlotViewModel *slot) {
            if (self)
                self->confirmDelete(slot);
        },
        _zoom);
    rail->setObjectName(QStringLiteral("ShellAccountRail"));
    O::SetDock(rail, _zoom, O::DockSide::Left);

    auto *dock = new O::DockLayout(this);
    (void)dock;
    Add(this, rail);
    Add(this, root);
    rail->setVisible(_workspace->IsAccountRailOpen());
}

void RovoziMobileShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_root)
        InitializeComponent();
    if (!_opened)
        OnInitialized();
}

void RovoziMobileShell::OnInitialized()
{
    if (_opened || !_workspace)
        return;
    InitializeComponent();
    _opened = true;
    const ViewModels::AccountSession primary = _workspace->OpenPrimary();
    ShowSession(primary.ViewModel.get());
}

RovoziAppMobileView *RovoziMobileShell::CurrentView() const
{
    return _appView && !_appView->isHidden() ? _appView.data() : nullptr;
}

bool RovoziMobileShell::confirmDelete(AccountSlotViewModel *slot)
{
    QPointer<AccountSlotViewModel> weak(slot);
    if (!slot || !RovoziAppView::AskToDeleteAccount(this, slot) || !weak || !weak->DeleteCommand())
        return false;
    weak->DeleteCommand()->Execute(weak->InstanceName());
    return true;
}

void RovoziMobileShell::ShowSession(MainViewModel *viewModel)
{
    if (!_root || !_picker || !viewModel)
        return;
    if (viewModel == _current && _appView) {
        _picker->hide();
        _appView->show();
        _appView->ApplyHostState();
        Corvanti::fireAndForget(OpenPendingAsync(viewModel), QStringLiteral("OpenPendingAsync"));
        return;
    }
    if (_appView) {
        RovoziAppMobileView *old = _appView;
        old->DisposeView();
        _root->layout()->removeWidget(old);
        old->hide();
        // The switch may come from a click inside the old view: it goes on a later turn.
        old->deleteLater();
        _appView = nullptr;
    }
    _current = viewModel;
    auto *view = new RovoziAppMobileView(viewModel, _host);
    ++_viewsCreated;
    Fill(view, _zoom);
    Add(_root, view);
    view->show();
    _appView = view;
    _picker->hide();
    Corvanti::fireAndForget(StartSessionAsync(viewModel, view), QStringLiteral("StartSessionAsync"));
}

void RovoziMobileShell::reportFailure(MainViewModel *viewModel, const QString &what, const std::exception &e)
{
    Corvanti::Log::warning(what + QStringLiteral(": ") + Corvanti::describeException(e));
    if (viewModel)
        viewModel->setStatusText(QStringLiteral("启动失败：") + Corvanti::describeException(e));
}

QCoro::Task<void> RovoziMobileShell::StartSessionAsync(QPointer<MainViewModel> viewModel,
                                                       QPointer<RovoziAppMobileView> view)
{
    QPointer<RovoziMobileShell> self(this);
    try {
        auto initializing = viewModel->InitializeAsync();
        co_await std::move(initializing);
        // Another account was shown meanwhile: this one takes neither the focus nor the hold.
        if (!self || !viewModel || !self->_workspace || self->_current != viewModel)
            co_return;
        self->_workspace->SyncLabel(self->_workspace->FindOpen(viewModel));
        self->_workspace->NotifyFocused(viewModel);
        viewModel->PrepareAccountSwitch();
        if (view)
            view->ApplyHostState();
    } catch (const std::exception &e) {
        reportFailure(viewModel, QStringLiteral("StartSessionAsync"), e);
        co_return;
    }
    if (!self)
        co_return;
    auto opening = self->OpenPendingAsync(viewModel);
    co_await std::move(opening);
}

QCoro::Task<void> RovoziMobileShell::OpenPendingAsync(QPointer<MainViewModel> viewModel)
{
    if (!viewModel)
        co_return;
    const std::optional<QString> id = viewModel->PendingNotificationConversationId;
    if (!id || id->trimmed().isEmpty())
        co_return;
    try {
        auto initializing = viewModel->InitializeAsync();
        co_await std::move(initializing);
        if (!viewModel)
            co_return;
        // An account switch holds the list and clears the selection for a few turns: open after it.
        while (viewModel && viewModel->IsHoldingConversationList())
            co_await NextTurn{};
        if (!viewModel)
            co_return;
        auto opening = viewModel->OpenConversationFromNotificationAsync(*id);
        co_await std::move(opening);
        // Kept until the chat is open, so that a failed start or open does not lose it.
        const std::optional<QString> open = viewModel ? viewModel->SelectedConversationId() : std::nullopt;
        if (open && open->compare(id->trimmed(), Qt::CaseInsensitive) == 0 &&
            viewModel->PendingNotificationConversationId == id)
            viewModel->PendingNotificationConversationId.reset();
    } catch (const std::exception &e) {
        reportFailure(viewModel, QStringLiteral("OpenPendingAsync"), e);
    }
}

void RovoziMobileShell::ShowPicker()
{
    if (!_picker)
        return;
    if (_appView)
        _appView->hide();
    _picker->show();
    _picker->raise();
}

void RovoziMobileShell::ReturnToCurrentAccount()
{
    if (!_picker || !_appView)
        return;
    _picker->hide();
    _appView->show();
}

bool RovoziMobileShell::TryGoBack()
{
    if (_appView && !_appView->isHidden())
        return _appView->TryGoBack();
    return false;
}

void RovoziMobileShell::DisposeView()
{
    if (_appView)
        _appView->DisposeView();
}

// ---- the picker ---------------------------------------------------------------------------------

AccountPickerMobileView::AccountPickerMobileView(AccountWorkspace *workspace, std::function<void()> close,
                                                 Rendering::ZoomMetrics &zoom, Report reportFailure, QWidget *parent)
    : QWidget(parent), m_workspace(requireWorkspace(workspace)), m_close(std::move(close)), m_zoom(zoom),
      m_report(std::move(reportFailure))
{
    InitializeComponent();
}

void AccountPickerMobileView::InitializeComponent()
{
    if (m_list)
        return;
    paintWindow(this, AppTheme::Surface());
    auto *dock = new O::DockLayout(this);
    (void)dock;

    auto *header = new O::BorderBox(m_zoom);
    header->setObjectName(QStringLiteral("PickerHeader"));
    O::SetSize(header, m_zoom, Length::Percent(100), Length::Px(TopBarHeight));
    O::SetDock(header, m_zoom, O::DockSide::Top);
    header->SetBackground(AppTheme::Surface());
    header->SetBorderFill(AppTheme::Border());
    header->SetBorderStroke(QStringLiteral("0,0,0,1"));
    QWidget *bar = O::LayerPanel();
    Fill(bar, m_zoom);
    auto *back = FlatButton(m_zoom, QStringLiteral("返回"), 15, QStringLiteral("Transparent"), QStringLiteral("#3B45FD"));
    back->setObjectName(QStringLiteral("PickerBack"));
    O::Place(back, m_zoom, [](O::Placement &p) {
        p.Width = Length::Px(64);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(8, 10, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    OnClick(back, [close = m_close] {
        if (close)
            close();
    });
    auto *title = Phone::Text(m_zoom, QStringLiteral("账号"), 20, AppTheme::Text(), true);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(title, m_zoom, Length::Percent(100));
    O::SetMargin(title, m_zoom, 0, 15, 0, 0);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    Add(bar, title);
    Add(bar, back);
    header->SetChild(bar);
    Add(this, header);

    auto *addRow = new O::BorderBox(m_zoom);
    O::SetWidth(addRow, m_zoom, Length::Percent(100));
    O::SetDock(addRow, m_zoom, O::DockSide::Top);
    addRow->SetPadding(QStringLiteral("16,16,16,8"));
    addRow->SetBorderFill(QStringLiteral("Transparent"));
    auto *add = FlatButton(m_zoom, QStringLiteral("添加账号"), 16, QStringLiteral("#3B45FD"), QStringLiteral("#FFFFFF"),
                           QStringLiteral("24"));
    add->setObjectName(QStringLiteral("PickerAdd"));
    O::SetSize(add, m_zoom, Length::Percent(100), Length::Px(48));
    QPointer<AccountWorkspace> weak(m_workspace);
    OnClick(add, [weak, report = m_report] {
        Corvanti::fireAndForget(addAccountReportingAsync(weak, report), QStringLiteral("AddAccountAsync"));
    });
    addRow->SetChild(add);
    Add(this, addRow);

    auto *note = Phone::Text(m_zoom, QStringLiteral("每个账号使用独立的本机数据目录。新账号需用手机 Rovozi 扫码关联。"), 12,
                             AppTheme::Muted());
    O::SetWidth(note, m_zoom, Length::Percent(100));
    O::SetMargin(note, m_zoom, 16, 4, 16, 0);
    O::SetDock(note, m_zoom, O::DockSide::Top);
    Add(this, note);

    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    Fill(scroller, m_zoom);
    O::SetMargin(scroller, m_zoom, 0, 8, 0, 0);
    auto *padding = new O::BorderBox(m_zoom);
    padding->SetPadding(QStringLiteral("8,0,8,16"));
    padding->SetBorderFill(QStringLiteral("Transparent"));
    m_list = O::StackPanel(Qt::Vertical);
    m_list->setObjectName(QStringLiteral("PickerList"));
    O::SetWidth(m_list, m_zoom, Length::Percent(100));
    padding->SetChild(m_list);
    scroller->setWidget(padding);
    padding->setAutoFillBackground(false);
    Add(this, scroller);

    connect(m_workspace, &AccountWorkspace::AccountsChanged, this, [this] { rebuild(); });
    rebuild();
}

void AccountPickerMobileView::rebuild()
{
    Overlays::RetireChildren(m_list);
    if (!m_workspace)
        return;
    for (AccountSlotViewModel *slot : m_workspace->Accounts())
        Add(m_list, MobileAccountListItem::Build(slot, m_zoom));
}

QWidget *MobileAccountListItem::Build(AccountSlotViewModel *slot, Rendering::ZoomMetrics &zoom)
{
    auto *item = new O::BorderBox(zoom);
    item->setObjectName(QStringLiteral("MobileAccountListItem"));
    item->setProperty("InstanceName", slot->InstanceName());
    O::SetSize(item, zoom, Length::Percent(100), Length::Px(72));
    O::SetMargin(item, zoom, 0, 2, 0, 2);
    item->SetBackground(QStringLiteral("Transparent"));
    item->SetBorderFill(QStringLiteral("Transparent"));
    item->SetCornerRadius(QStringLiteral("12"));
    item->setAttribute(Qt::WA_Hover);
    struct Hover : QObject {
        O::BorderBox *Box;
        explicit Hover(O::BorderBox *box) : QObject(box), Box(box) { box->installEventFilter(this); }
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::HoverEnter)
                Box->SetBackground(AppTheme::RowHover());
            else if (e->type() == QEvent::HoverLeave)
                Box->SetBackground(QStringLiteral("Transparent"));
            return false;
        }
    };
    new Hover(item);

    QWidget *panel = O::LayerPanel();
    Fill(panel, zoom);
    const auto at = [&zoom](QWidget *w, float left, float top, float right, O::Align horizontal = O::Align::Stretch) {
        O::Place(w, zoom, [=](O::Placement &p) {
            p.Margin = QMarginsF(left, top, right, 0);
            p.Horizontal = horizontal;
            p.Vertical = O::Align::Start;
        });
    };

    auto *avatar = new O::BorderBox(zoom);
    at(avatar, 12, 12, 0, O::Align::Start);
    O::SetSize(avatar, zoom, Length::Px(40), Length::Px(40));
    avatar->SetBackground(AppTheme::Avatar());
    avatar->SetCornerRadius(QStringLiteral("20"));
    auto *initial = Phone::Text(zoom, QString(), 15, QStringLiteral("#FFFFFF"), true);
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(initial, zoom, Length::Px(40));
    O::SetMargin(initial, zoom, 0, 9, 0, 0);
    initial->BindText(slot, QStringLiteral("Initial"));
    avatar->SetChild(initial);
    Add(panel, avatar);

    auto *title = Phone::Text(zoom, QString(), 15, AppTheme::Text(), true);
    title->setObjectName(QStringLiteral("AccountTitle"));
    at(title, 64, 12, 104);
    title->BindText(slot, QStringLiteral("Title"));
    Add(panel, title);

    auto *online = Phone::Text(zoom, QString(), 12, AppTheme::Muted());
    online->setObjectName(QStringLiteral("AccountOnline"));
    at(online, 64, 36, 148);
    online->BindText(slot, QStringLiteral("OnlineLabel"));
    O::BindValue(online, slot, QStringLiteral("IsOnline"), [online](const QVariant &v) {
        online->SetForeground(v.typeId() == QMetaType::Bool && v.toBool() ? QStringLiteral("#3BA55D") : AppTheme::Muted());
    });
    Add(panel, online);

    auto *badge = new O::BorderBox(zoom);
    badge->setObjectName(QStringLiteral("AccountUnread"));
    at(badge, 0, 25, 96, O::Align::End);
    O::SetSize(badge, zoom, Length::Px(28), Length::Px(22));
    badge->SetCornerRadius(QStringLiteral("11"));
    badge->SetBackground(QStringLiteral("#3B45FD"));
    badge->SetBorderFill(QStringLiteral("Transparent"));
    auto *count = Phone::Text(zoom, QString(), 11, QStringLiteral("#FFFFFF"));
    count->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(count, zoom, Length::Px(28));
    O::SetMargin(count, zoom, 0, 3, 0, 0);
    count->BindText(slot, QStringLiteral("UnreadLabel"));
    badge->SetChild(count);
    O::BindVisibility(badge, slot, QStringLiteral("HasUnread"));
    Add(panel, badge);

    auto *action = FlatButton(zoom, QString(), 13, AppTheme::Input(), AppTheme::Text(), QStringLiteral("17"));
    action->setObjectName(QStringLiteral("AccountAction"));
    at(action, 0, 15, 12, O::Align::End);
    O::SetSize(action, zoom, Length::Px(76), Length::Px(34));
    O::BindValue(action, slot, QStringLiteral("ActionLabel"), [action](const QVariant &v) { action->setText(v.toString()); });
    QPointer<AccountSlotViewModel> weak(slot);
    OnClick(action, [weak] {
        if (weak && weak->SwitchCommand())
            weak->SwitchCommand()->Execute(weak->InstanceName());
    });
    Add(panel, action);
    item->SetChild(panel);
    return item;
}

} // namespace Quelvan::Controls
