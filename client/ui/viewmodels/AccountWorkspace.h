#pragma once
// Several accounts side by side: the account catalogue ("accounts.json" of the root data folder),
// one open session per opened account (its client instance and view model), the rows of the
// account rail and picker, and the bridge through which sessions are shown. UI thread only; the
// asynchronous operations continue there.

#include "client/core/config/AccountCatalog.h"
#include "client/core/config/QuelvanApp.h"
#include "client/core/config/RovoziServerOptions.h"
#include "common/AsyncSemaphore.h"
#include "common/viewmodel/RelayCommand.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Quelvan::Controls::ViewModels {

class AccountSlotViewModel;
class IAccountWindowBridge;
class MainViewModel;

struct AccountSession {
    Core::AccountCatalogEntry Entry;
    std::shared_ptr<Core::QuelvanApp> App;
    std::shared_ptr<MainViewModel> ViewModel;
    QString InstanceName() const { return Entry.InstanceName; }
};

class AccountWorkspace : public QObject {
    Q_OBJECT
public:
    explicit AccountWorkspace(std::shared_ptr<Core::RovoziServerOptions> options, QObject *parent = nullptr);
    ~AccountWorkspace() override;

    const Core::AccountCatalogState &Catalog() const { return m_catalog; }
    const QList<AccountSlotViewModel *> &Accounts() const { return m_accounts; }
    QString CurrentInstanceName() const { return m_catalog.ActiveInstanceName; }
    bool HasOpenWindows() const { return !m_open.isEmpty(); }
    bool IsAccountRailOpen() const { return m_railOpen; }
    Corvanti::RelayCommand *SwitchCommand() const { return m_switchCommand; }
    Corvanti::RelayCommand *DeleteCommand() const { return m_deleteCommand; }

    // The bridge stays the caller's.
    void AttachWindows(IAccountWindowBridge *windows);
    void ToggleAccountRail() { SetAccountRailOpen(!m_railOpen); }
    void SetAccountRailOpen(bool open);
    void ShowAccountList();

    QList<AccountSession> OpenCredentialedSessions();
    std::optional<AccountSession> FindSession(MainViewModel *viewModel) const { return FindOpen(viewModel); }
    std::optional<AccountSession> FindSession(const QString &instanceName) const;
    AccountSession OpenPrimary();
    QCoro::Task<void> AddAccountAsync();
    QCoro::Task<void> SwitchToAsync(QString instanceName);
    QCoro::Task<void> DeleteAccountAsync(QString instanceName);
    QCoro::Task<void> ResetOnlyAccountAsync(Core::AccountCatalogEntry entry);
    QCoro::Task<void> CloseSessionAsync(MainViewModel *viewModel);
    QCoro::Task<void> DisposeAsync();

    // Removes the files of the account: an isolated account's folder under "instances", or the
    // legacy root's own files and media folders (never the catalogue, "instances" or the logs).
    void DeleteAccountStorage(const Core::AccountCatalogEntry &entry) const;
    void MarkRegistered(MainViewModel *viewModel);
    bool ShouldKeep(const AccountSession &session) const;
    void DiscardUnregisteredExcept(const QString &keepInstanceName);
    void NotifyReady(MainViewModel *viewModel);
    void NotifyFocused(MainViewModel *viewModel);
    AccountSession GetOrCreateOpen(const Core::AccountCatalogEntry &entry);
    std::optional<AccountSession> FindOpen(MainViewModel *viewModel) const;
    void SyncLabel(const std::optional<AccountSession> &session);
    void RebuildSlots();
    void PruneUnsignedAccounts();
    static QString FirstNonEmpty(const QStringList &values);

signals:
    void AccountRailOpenChanged();
    // The rows were rebuilt (some may have gone, some be new).
    void AccountsChanged();

private:
    static QString key(const QString &name) { return name.trimmed().toLower(); }
    void save();
    void present(MainViewModel *viewModel);
    void revealOrPresent(MainViewModel *viewModel);
    void subscribe(const AccountSession &session);
    void unsubscribe(const AccountSession &session);
    void onViewModelChanged(MainViewModel *viewModel, const QString &name);
    void closeWindow(MainViewModel *viewModel, bool forget);
    Core::AccountCatalogEntry *findEntry(const QString &name);

    std::shared_ptr<Core::RovoziServerOptions> m_rootOptions;
    Core::AccountCatalogState m_catalog;
    QHash<QString, AccountSession> m_open;
    Corvanti::RelayCommand *m_switchCommand = nullptr;
    Corvanti::RelayCommand *m_deleteCommand = nullptr;
    IAccountWindowBridge *m_windows = nullptr;
    std::atomic<int> m_disposed{0};
    // Held while the first disposal runs; later calls wait on it.
    Corvanti::AsyncSemaphore m_disposal{1, 1};
    // Session closes started without a caller waiting (each logs its own failure).
    std::vector<QCoro::Task<void>> m_closing;
    QCoro::Task<void> closeLoggedAsync(MainViewModel *viewModel);
    QList<AccountSlotViewModel *> m_accounts;
    bool m_railOpen = false;
    QHash<MainViewModel *, QMetaObject::Connection> m_subscriptions;
};

} // namespace Quelvan::Controls::ViewModels
