#pragma once
// How the account workspace shows its sessions: one top-level window per session on the desktop
// (AccountWindowRegistry), or the session pages of the phone-layout shell.

#include <QHash>
#include <QPointer>

#include <functional>

class QWidget;

namespace Quelvan::Controls::ViewModels {

class MainViewModel;

class IAccountWindowBridge {
public:
    virtual ~IAccountWindowBridge() = default;
    virtual void Present(MainViewModel *viewModel) = 0;
    virtual void Activate(MainViewModel *viewModel) = 0;
    virtual void ShowAccountList() = 0;
    virtual void Close(MainViewModel *viewModel) = 0;
};

// The phone-layout shell: one window with an account picker page and a session page.
class IPhoneAccountShell : public IAccountWindowBridge {
public:
    virtual void ShowPicker() = 0;
    virtual void ShowSession(MainViewModel *viewModel) = 0;
};

class AccountWindowRegistry : public IAccountWindowBridge {
public:
    using WindowFactory = std::function<QWidget *(MainViewModel *)>;

    // Makes the top-level window of a session; the registry shows it.
    WindowFactory Factory;

    // Stores the window of the view model, replacing an earlier one.
    void Register(MainViewModel *viewModel, QWidget *window);
    void Unregister(MainViewModel *viewModel);
    QWidget *WindowOf(MainViewModel *viewModel) const;
    // Shows, restores, raises and focuses the stored window; false when none is stored.
    bool TryReveal(MainViewModel *viewModel);

    // Reveals the stored window, else makes one with Factory (an invalid-operation error when it
    // is not set), stores and shows it.
    void Present(MainViewModel *viewModel) override;
    void Activate(MainViewModel *viewModel) override;
    // Nothing on the desktop.
    void ShowAccountList() override {}
    // Forgets and closes the stored window; nothing when none is stored.
    void Close(MainViewModel *viewModel) override;

private:
    QHash<MainViewModel *, QPointer<QWidget>> m_windows;
};

} // namespace Quelvan::Controls::ViewModels
