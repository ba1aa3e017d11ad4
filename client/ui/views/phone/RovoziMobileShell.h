#pragma once
// The phone layout for several client accounts: the account rail on the left, the account picker
// page and at most one RovoziAppMobileView, that of the account shown. It is the workspace's window
// bridge: where the desktop opens a window per account, the shell swaps its one phone view.
//
// No host selects this layout yet; a host that does creates the AccountWorkspace first, then the
// shell with it, and shows the shell; the shell opens the primary account by itself. UI thread only.

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/AccountWindowRegistry.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Quelvan::Controls::ViewModels {
class AccountSlotViewModel;
class AccountWorkspace;
class MainViewModel;
} // namespace Quelvan::Controls::ViewModels

namespace Quelvan::Controls {

class RovoziAppMobileView;
using Host::IRovoziAppHost;

// One row of the picker: avatar initial, title, online line, unread badge and the switch button,
// bound to its AccountSlotViewModel.
struct MobileAccountListItem {
    static QWidget *Build(ViewModels::AccountSlotViewModel *slot, Rendering::ZoomMetrics &zoom);
};

// The picker page: "账号" with its back button, "添加账号", and the workspace's accounts (the list
// follows the workspace's rows).
class AccountPickerMobileView : public QWidget {
    Q_OBJECT
public:
    static constexpr float TopBarHeight = 56;
    using Report = std::function<void(const QString &)>;

    // Fails with an invalid-argument error naming "workspace" when it is missing. reportFailure
    // (optional) shows what adding an account failed with.
    AccountPickerMobileView(ViewModels::AccountWorkspace *workspace, std::function<void()> close,
                            Rendering::ZoomMetrics &zoom, Report reportFailure = {}, QWidget *parent = nullptr);

    void InitializeComponent();
    QWidget *List() const { return m_list; }

private:
    void rebuild();

    QPointer<ViewModels::AccountWorkspace> m_workspace;
    const std::function<void()> m_close;
    Rendering::ZoomMetrics &m_zoom;
    Report m_report;
    QWidget *m_list = nullptr;
};

class RovoziMobileShell : public QWidget, public ViewModels::IPhoneAccountShell {
    Q_OBJECT
public:
    // Fails with an invalid-argument error naming "workspace" or "host"; attaches the shell to the
    // workspace as its window bridge. The tree is built by InitializeComponent, and the primary
    // account opened by OnInitialized (both run at the first show when nobody ran them before).
    RovoziMobileShell(ViewModels::AccountWorkspace *workspace, IRovoziAppHost *host, QWidget *parent = nullptr);
    ~RovoziMobileShell() override;

    void InitializeComponent();
    void OnInitialized();

    // The shown account's view, or none while the picker shows.
    RovoziAppMobileView *CurrentView() const;
    ViewModels::MainViewModel *CurrentViewModel() const { return _current; }
    AccountPickerMobileView *Picker() const { return _picker; }
    // How many account views the shell has made.
    int ViewsCreated() const { return _viewsCreated; }

    // The window bridge.
    void Present(ViewModels::MainViewModel *viewModel) override { ShowSession(viewModel); }
    void Activate(ViewModels::MainViewModel *viewModel) override { ShowSession(viewModel); }
    void ShowAccountList() override { ShowPicker(); }
    // The shown view stays in place.
    void Close(ViewModels::MainViewModel *) override {}
    void ShowPicker() override;
    void ShowSession(ViewModels::MainViewModel *viewModel) override;

    bool TryGoBack();
    void ReturnToCurrentAccount();
    void DisposeView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> StartSessionAsync(QPointer<ViewModels::MainViewModel> viewModel,
                                        QPointer<RovoziAppMobileView> view);
    QCoro::Task<void> OpenPendingAsync(QPointer<ViewModels::MainViewModel> viewModel);
    // Logs a failure of what and shows it on the view model's status line.
    static void reportFailure(ViewModels::MainViewModel *viewModel, const QString &what, const std::exception &e);
    bool confirmDelete(ViewModels::AccountSlotViewModel *slot);

    QPointer<ViewModels::AccountWorkspace> _workspace;
    IRovoziAppHost *_host = nullptr;
    Rendering::ZoomMetrics _zoom;
    QPointer<QWidget> _root;
    QPointer<AccountPickerMobileView> _picker;
    QPointer<RovoziAppMobileView> _appView;
    QPointer<ViewModels::MainViewModel> _current;
    bool _opened = false;
    int _viewsCreated = 0;
};

} // namespace Quelvan::Controls
