// The members of several accounts side by side: the attached workspace and its rows, the account
// rail and picker, adding an account, and the short hold of the conversation list on a switch.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/ui/viewmodels/AccountWorkspace.h"
#include "common/Errors.h"

namespace Quelvan::Controls::ViewModels {

namespace {

const QList<AccountSlotViewModel *> &noAccounts()
{
    static const QList<AccountSlotViewModel *> empty;
    return empty;
}

} // namespace

const QList<AccountSlotViewModel *> &MainViewModel::Accounts() const
{
    return m_workspace ? m_workspace->Accounts() : noAccounts();
}

void MainViewModel::AttachAccountWorkspace(ViewModels::AccountWorkspace *workspace)
{
    if (!workspace)
        throw Corvanti::ArgumentNullException(QStringLiteral("workspace"));
    m_workspace = workspace;
    raise({"AccountWorkspace", "HasAccountWorkspace", "Accounts"});
}

void MainViewModel::OpenAccountList()
{
    if (m_workspace)
        m_workspace->ShowAccountList();
}

void MainViewModel::ToggleAccountRail()
{
    if (m_workspace)
        m_workspace->SetAccountRailOpen(!m_workspace->IsAccountRailOpen());
}

void MainViewModel::setIsAccountPickerOpen(const bool &value)
{
    set(m_IsAccountPickerOpen, value, "IsAccountPickerOpen");
}

void MainViewModel::ToggleAccountPicker()
{
    if (!m_workspace)
        return;
    setIsAccountPickerOpen(!IsAccountPickerOpen());
    if (IsAccountPickerOpen())
        setSettingsOpen(false);
}

void MainViewModel::CloseAccountPicker()
{
    setIsAccountPickerOpen(false);
}

QCoro::Task<void> MainViewModel::AddAccountAsync()
{
    setIsAccountPickerOpen(false);
    if (m_workspace) {
        auto adding = m_workspace->AddAccountAsync();
        co_await std::move(adding);
    }
}

void MainViewModel::PrepareAccountSwitch()
{
    const int token = ++m_blockAutoOpen;
    if (m_blockAutoOpen == 1)
        RaisePropertyChanged(QStringLiteral("IsHoldingConversationList"));
    if (SelectedConversation())
        setSelectedConversation(nullptr);
    setSettingsOpen(false);
    const std::weak_ptr<int> alive = m_alive;
    m_post([this, token, alive] {
        if (alive.expired() || token != m_blockAutoOpen)
            return;
        if (SelectedConversation())
            setSelectedConversation(nullptr);
        m_post([this, token, alive] {
            if (alive.expired() || token != m_blockAutoOpen)
                return;
            if (SelectedConversation())
                setSelectedConversation(nullptr);
            m_blockAutoOpen = 0;
            RaisePropertyChanged(QStringLiteral("IsHoldingConversationList"));
        });
    });
}

} // namespace Quelvan::Controls::ViewModels
