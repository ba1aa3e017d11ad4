/*
 * Keeps the catalogue of accounts, the open session of each and the rows that show them. Opening
 * goes through GetOrCreateOpen, closing through CloseSessionAsync, and both end in RebuildSlots,
 * which brings the rows in line with the catalogue and with m_open. Changes in a session's view
 * model arrive through a subscription and reach its row and catalogue entry through SyncLabel.
 * Windows are reached through the attached bridge. Code that changes the catalogue saves it, and
 * DisposeAsync ends the remaining sessions and waits for closes still running.
 */
#include "client/ui/viewmodels/AccountWorkspace.h"

#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWindowRegistry.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;

namespace {

// What an instance in the root folder keeps there besides the catalogue, "instances" and the logs.
const char *const LegacyRootFiles[] = {"credentials.bin", "credentials.key", "quelvan.db",  "quelvan.db-wal",
                                       "quelvan.db-shm",  "quelvan.db.key",  "ui-prefs.json"};
const char *const LegacyRootFolders[] = {"attachments", "avatars", "stickers", "stories"};

// Compares names without outer spaces and case, so " Work " and "work" are the same instance.
bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

// The commands must exist before RebuildSlots, which hands them to each row it creates. That call
// also prunes the loaded catalogue and makes sure it has at least one account.
AccountWorkspace::AccountWorkspace(std::shared_ptr<RovoziServerOptions> options, QObject *parent) : QObject(parent)
{
    if (!options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
    m_rootOptions = std::move(options);
    m_catalog = AccountCatalog::LoadOrCreate(*m_rootOptions);
    m_switchCommand = new Corvanti::RelayCommand(
        [this](const QVariant &name) {
            Corvanti::fireAndForget(SwitchToAsync(name.toString()), QStringLiteral("SwitchToAsync"));
        },
        {}, this);
    m_deleteCommand = new Corvanti::RelayCommand(
        [this](const QVariant &name) {
            Corvanti::fireAndForget(DeleteAccountAsync(name.toString()), QStringLiteral("DeleteAccountAsync"));
        },
        {}, this);
    RebuildSlots();
}

// Drops the subscriptions alone. Ending the sessions takes awaiting, so it is done in
// DisposeAsync, which should have finished before.
AccountWorkspace::~AccountWorkspace()
{
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end(); ++it)
        QObject::disconnect(it.value());
}

// The destructor does not delete the bridge, so its owner must keep it alive as long as sessions
// are shown. Before a bridge is attached, present and closeWindow do nothing.
void AccountWorkspace::AttachWindows(IAccountWindowBridge *windows)
{
    if (!windows)
        throw Corvanti::ArgumentNullException(QStringLiteral("windows"));
    m_windows = windows;
}

void AccountWorkspace::SetAccountRailOpen(bool open)
{
    if (m_railOpen == open)
        return;
    m_railOpen = open;
    emit AccountRailOpenChanged();
}

// Has an effect just on the phone layout; with desktop windows there is no picker page to go to.
void AccountWorkspace::ShowAccountList()
{
    if (auto *phone = dynamic_cast<IPhoneAccountShell *>(m_windows))
        phone->ShowPicker();
}

void AccountWorkspace::save()
{
    AccountCatalog::Save(*m_rootOptions, m_catalog);
}

// SyncLabel changes the catalogue through this pointer, so it leads into the catalogue's own list.
// Adding or removing accounts can leave it dangling: copy the entry or look it up again after such
// a call.
AccountCatalogEntry *AccountWorkspace::findEntry(const QString &name)
{
    return AccountCatalog::Find(m_catalog, name);
}

// The phone shell is tested first because it is a bridge too; its session page is shown through
// ShowSession instead of Present.
void AccountWorkspace::present(MainViewModel *viewModel)
{
    if (auto *phone = dynamic_cast<IPhoneAccountShell *>(m_windows))
        phone->ShowSession(viewModel);
    else if (m_windows)
        m_windows->Present(viewModel);
}

// With desktop windows a stored window is brought forward and one is made only if none is stored.
// The phone shell has no window per session, so it takes the way of present.
void AccountWorkspace::revealOrPresent(MainViewModel *viewModel)
{
    if (auto *desktop = dynamic_cast<AccountWindowRegistry *>(m_windows)) {
        if (!desktop->TryReveal(viewModel))
            desktop->Present(viewModel);
        return;
    }
    present(viewModel);
}

// Acts on desktop windows alone: the phone shell has a single window, which must outlive the
// session.
void AccountWorkspace::closeWindow(MainViewModel *viewModel, bool forget)
{
    Q_UNUSED(forget);
    if (auto *desktop = dynamic_cast<AccountWindowRegistry *>(m_windows))
        desktop->Close(viewModel);
}

// ---- Sessions -----------------------------------------------------------------------------------

std::optional<AccountSession> AccountWorkspace::FindSession(const QString &instanceName) const
{
    // A blank name finds nothing. The result is a copy that shares the app and the view model with
    // the stored session, so it stays usable after the session leaves m_open.
    if (instanceName.trimmed().isEmpty())
        return std::nullopt;
    const auto it = m_open.constFind(key(instanceName));
    if (it == m_open.constEnd())
        return std::nullopt;
    return *it;
}

// Searches by address, since m_open is keyed by instance name. A session that CloseSessionAsync
// has begun to close is no longer found, which makes late notifications from its window harmless
// no-ops.
std::optional<AccountSession> AccountWorkspace::FindOpen(MainViewModel *viewModel) const
{
    for (const AccountSession &session : m_open)
        if (session.ViewModel.get() == viewModel)
            return session;
    return std::nullopt;
}

// The connection is stored per view model so that unsubscribe can cut exactly this one. The lambda
// holds a plain pointer: a shared one would let the view model's own connection keep it alive.
void AccountWorkspace::subscribe(const AccountSession &session)
{
    MainViewModel *vm = session.ViewModel.get();
    m_subscriptions.insert(vm, QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, this,
                                                [this, vm](const QString &name) { onViewModelChanged(vm, name); }));
}

void AccountWorkspace::unsubscribe(const AccountSession &session)
{
    QObject::disconnect(m_subscriptions.take(session.ViewModel.get()));
}

// Returns the open session of the entry or starts one, so an instance is not opened twice. The
// entry should not be a reference into m_catalog, because SyncLabel at the end can prune that
// list.
AccountSession AccountWorkspace::GetOrCreateOpen(const AccountCatalogEntry &entry)
{
    if (const auto open = FindSession(entry.InstanceName))
        return *open;
    AccountSession session;
    session.Entry = entry;
    session.App = std::shared_ptr<QuelvanApp>(AccountCatalog::OpenApp(entry, *m_rootOptions));
    // The facade offers the call commands beside its other ones.
    session.ViewModel = std::make_shared<MainViewModel>(
        session.App->Client(), std::dynamic_pointer_cast<Core::Abstractions::ICallCommands>(session.App->Client()));
    session.ViewModel->AttachAccountWorkspace(this);
    subscribe(session);
    // Stored before SyncLabel, whose RebuildSlots looks into m_open to mark the row as open and to
    // spare an account without credentials from pruning.
    m_open.insert(key(entry.InstanceName), session);
    SyncLabel(session);
    return session;
}

QList<AccountSession> AccountWorkspace::OpenCredentialedSessions()
{
    QList<AccountSession> sessions;
    // A copy, since opening a session can prune m_catalog.Accounts while the loop runs.
    const QList<AccountCatalogEntry> snapshot = m_catalog.Accounts;
    for (const AccountCatalogEntry &entry : snapshot)
        if (AccountCatalog::HasCredentials(entry, *m_rootOptions))
            sessions << GetOrCreateOpen(entry);
    RebuildSlots();
    return sessions;
}

// Chooses the active account, or the first when the active name is unknown. If that one has no
// credentials, the first account that has them is taken instead. With A active but signed out, B
// signed out and C signed in, C opens and becomes active; if none is signed in, A stays chosen.
AccountSession AccountWorkspace::OpenPrimary()
{
    const AccountCatalogEntry *chosen = AccountCatalog::Find(m_catalog, m_catalog.ActiveInstanceName);
    if (!chosen && !m_catalog.Accounts.isEmpty())
        chosen = &m_catalog.Accounts.first();
    if (chosen && !AccountCatalog::HasCredentials(*chosen, *m_rootOptions))
        for (const AccountCatalogEntry &entry : m_catalog.Accounts)
            if (AccountCatalog::HasCredentials(entry, *m_rootOptions)) {
                chosen = &entry;
                break;
            }
    // The constructor has left at least one account in the catalogue, so chosen points to an
    // entry. It is copied because opening the session can change the list.
    const AccountCatalogEntry entry = *chosen;
    m_catalog.ActiveInstanceName = entry.InstanceName;
    save();
    AccountSession session = GetOrCreateOpen(entry);
    RebuildSlots();
    return session;
}

// Adds an account under a new instance name, makes it active and shows its session. The entry is
// in the catalogue before anyone signs in, and DiscardUnregisteredExcept removes it again if the
// user switches away without signing in.
QCoro::Task<void> AccountWorkspace::AddAccountAsync()
{
    QStringList names;
    for (const AccountCatalogEntry &entry : m_catalog.Accounts)
        names << entry.InstanceName;
    AccountCatalogEntry entry;
    entry.InstanceName = AccountCatalog::NextInstanceName(names);
    entry.UseLegacyRoot = false;
    entry.DisplayName = QStringLiteral("未登录");
    m_catalog.Accounts << entry;
    // Active before the session opens, so that the first rebuild already marks the new row as
    // current.
    m_catalog.ActiveInstanceName = entry.InstanceName;
    save();
    const AccountSession session = GetOrCreateOpen(entry);
    RebuildSlots();
    session.ViewModel->PrepareAccountSwitch();
    present(session.ViewModel.get());
    co_return;
}

// The name is taken by value: the coroutine keeps its own copy, whereas a reference to the
// command's temporary string could dangle after an await. A blank or unknown name does nothing.
QCoro::Task<void> AccountWorkspace::SwitchToAsync(QString instanceName)
{
    if (instanceName.trimmed().isEmpty())
        co_return;
    AccountCatalogEntry *found = findEntry(instanceName);
    if (!found)
        co_return;
    // Copied, since the calls below can prune the list that found points into.
    const AccountCatalogEntry entry = *found;
    m_catalog.ActiveInstanceName = entry.InstanceName;
    save();
    if (const auto open = FindSession(entry.InstanceName)) {
        // The view model is prepared before its window is shown, here as well as for a newly
        // opened session.
        open->ViewModel->PrepareAccountSwitch();
        RebuildSlots();
        revealOrPresent(open->ViewModel.get());
    } else {
        const AccountSession session = GetOrCreateOpen(entry);
        session.ViewModel->PrepareAccountSwitch();
        RebuildSlots();
        present(session.ViewModel.get());
    }
    // Comes last, when the chosen session is open and shown, and ends other sessions that never
    // signed in.
    DiscardUnregisteredExcept(entry.InstanceName);
}

// Removes an account with its session, catalogue entry and files. The order matters: another
// account takes over first, then the session closes, and the files go last, as the running app
// works with them. The only account is reset instead, so that the catalogue does not become empty.
QCoro::Task<void> AccountWorkspace::DeleteAccountAsync(QString instanceName)
{
    if (instanceName.trimmed().isEmpty())
        co_return;
    const AccountCatalogEntry *found = findEntry(instanceName);
    if (!found)
        co_return;
    const AccountCatalogEntry entry = *found;
    std::optional<AccountCatalogEntry> other;
    for (const AccountCatalogEntry &e : m_catalog.Accounts)
        if (!sameName(e.InstanceName, entry.InstanceName)) {
            other = e;
            break;
        }
    if (!other) {
        co_await ResetOnlyAccountAsync(entry);
        co_return;
    }
    // Only an active account needs a successor. When an inactive one is deleted, the current
    // window stays as it is.
    if (sameName(m_catalog.ActiveInstanceName, entry.InstanceName))
        co_await SwitchToAsync(other->InstanceName);
    if (const auto open = FindSession(entry.InstanceName)) {
        const std::shared_ptr<MainViewModel> vm = open->ViewModel;
        // An error in the shutdown leaves the function here, before the entry and its files are
        // removed.
        co_await CloseSessionAsync(vm.get());
        closeWindow(vm.get(), true);
    }
    m_catalog.Accounts.removeIf([&](const AccountCatalogEntry &e) { return sameName(e.InstanceName, entry.InstanceName); });
    // If the active name no longer has an entry, the first remaining account takes its place, so
    // the saved catalogue names an existing one.
    if (!AccountCatalog::Find(m_catalog, m_catalog.ActiveInstanceName) && !m_catalog.Accounts.isEmpty())
        m_catalog.ActiveInstanceName = m_catalog.Accounts.first().InstanceName;
    save();
    DeleteAccountStorage(entry);
    RebuildSlots();
}

// Closes the session, deletes its storage and opens the same instance again. Deletion must lie
// between the two: the old app has to be finished with the files, and the new one has to start
// without them.
QCoro::Task<void> AccountWorkspace::ResetOnlyAccountAsync(AccountCatalogEntry entry)
{
    if (const auto open = FindSession(entry.InstanceName)) {
        const std::shared_ptr<MainViewModel> vm = open->ViewModel;
        co_await CloseSessionAsync(vm.get());
        closeWindow(vm.get(), true);
    }
    DeleteAccountStorage(entry);
    // Closing can drop an entry that ShouldKeep rejects, and the rebuild then fills the empty
    // catalogue with the legacy account and makes that active. So the name is set again here, and
    // the entry is put back if it is missing.
    m_catalog.ActiveInstanceName = entry.InstanceName;
    // A reset account starts again as it was added: not signed in.
    if (!AccountCatalog::Contains(m_catalog, entry.InstanceName))
        m_catalog.Accounts << entry;
    save();
    const AccountSession session = GetOrCreateOpen(entry);
    session.ViewModel->PrepareAccountSwitch();
    RebuildSlots();
    present(session.ViewModel.get());
}

// Ends one session. Without credentials or sign-in its catalogue entry and window go too;
// otherwise the entry stays and the account appears as closed.
QCoro::Task<void> AccountWorkspace::CloseSessionAsync(MainViewModel *viewModel)
{
    const auto found = FindOpen(viewModel);
    if (!found)
        co_return;
    // This copy keeps the app and the view model alive during the awaits below, after the map has
    // let go of them.
    const AccountSession session = *found;
    // Taken out before the first await, so a second close of the same view model finds nothing and
    // returns, and the name is free for a new session.
    m_open.remove(key(session.InstanceName()));
    unsubscribe(session);
    if (!ShouldKeep(session)) {
        m_catalog.Accounts.removeIf(
            [&](const AccountCatalogEntry &e) { return sameName(e.InstanceName, session.InstanceName()); });
        save();
        closeWindow(viewModel, true);
    }
    std::exception_ptr failure;
    // An error is held back until the rows are rebuilt; otherwise a failed shutdown would leave
    // the row marked as open. The view model stops first, because it works on the app's client.
    try {
        co_await session.ViewModel->ShutdownAsync();
        auto disposing = session.App->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
        failure = std::current_exception();
    }
    RebuildSlots();
    if (failure)
        std::rethrow_exception(failure);
}

// Ends all sessions once, however often it is called. The first caller does the work while holding
// m_disposal; later callers wait for it.
QCoro::Task<void> AccountWorkspace::DisposeAsync()
{
    if (m_disposed.exchange(1) != 0) {
        // A later call ends with the first one, not before: its caller may let the workspace go then.
        auto waiting = m_disposal.WaitAsync();
        co_await std::move(waiting);
        // Passes the turn on, so that further waiting callers end as well.
        m_disposal.Release();
        co_return;
    }
    // Free until now: the first call holds it at once, before any later call can ask.
    auto holding = m_disposal.WaitAsync();
    co_await std::move(holding);
    // Closes a switch started end first: their instances are still being disposed.
    std::vector<QCoro::Task<void>> closing = std::move(m_closing);
    m_closing.clear();
    for (QCoro::Task<void> &close : closing)
        co_await std::move(close);
    // A copy, as m_open could change during the awaits in the loop.
    const QList<AccountSession> sessions = m_open.values();
    for (const AccountSession &session : sessions) {
        unsubscribe(session);
        try {
            co_await session.ViewModel->ShutdownAsync();
            auto disposing = session.App->DisposeAsync();
            co_await std::move(disposing);
        } catch (const std::exception &e) {
            // Logged and not thrown, so one failing session does not keep the next ones from being
            // closed.
            Corvanti::Log::warning(QStringLiteral("account session disposal: ") + Corvanti::describeException(e));
        }
    }
    m_open.clear();
    m_disposal.Release();
}

// ---- Storage and state --------------------------------------------------------------------------

void AccountWorkspace::DeleteAccountStorage(const AccountCatalogEntry &entry) const
{
    const QDir root(m_rootOptions->DataDirectory);
    // Decided by the name alone, as the catalogue opens an instance: a flag set on another name
    // must not take the root account's keys with it.
    if (sameName(entry.InstanceName, AccountCatalog::LegacyInstanceName)) {
        for (const char *file : LegacyRootFiles)
            QFile::remove(root.filePath(QString::fromLatin1(file)));
        for (const char *folder : LegacyRootFolders) {
            const QString path = root.filePath(QString::fromLatin1(folder));
            // isDir is also true for a link to a folder, so links are told apart first: for a link
            // just the link is removed and its target stays untouched.
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else if (QFileInfo(path).isSymLink())
                QFile::remove(path);
        }
        return;
    }
    // Only a folder of a valid instance name directly below "instances" (no link out of it) goes.
    QString normalized;
    // A name that had to be altered to become valid is refused, because the folder of the altered
    // name could belong to another account.
    if (!QuelvanApp::TryNormalizeInstanceName(entry.InstanceName, normalized) ||
        normalized != entry.InstanceName.trimmed())
        return;
    const QDir instances(root.filePath(QStringLiteral("instances")));
    const QFileInfo folder(instances.filePath(normalized));
    if (!folder.exists() || folder.isSymLink() || !folder.isDir())
        return;
    // Compares real paths after links are resolved: for /data/instances/work the parent is
    // /data/instances, which must equal the resolved instances folder. A folder that really lies
    // elsewhere is left alone.
    if (QFileInfo(folder.canonicalFilePath()).absolutePath() != QFileInfo(instances.path()).canonicalFilePath())
        return;
    QDir(folder.absoluteFilePath()).removeRecursively();
}

// Called with the view model of an account that has signed in: makes it the active account, closes
// the account rail and brings its window forward. A session that is no longer open is ignored.
void AccountWorkspace::MarkRegistered(MainViewModel *viewModel)
{
    const auto session = FindOpen(viewModel);
    if (!session)
        return;
    m_catalog.ActiveInstanceName = session->InstanceName();
    save();
    RebuildSlots();
    if (m_railOpen) {
        m_railOpen = false;
        emit AccountRailOpenChanged();
    }
    revealOrPresent(viewModel);
}

// Tells whether an account outlives its session. The root account is kept even when signed out;
// another one needs a signed-in view model or stored credentials.
bool AccountWorkspace::ShouldKeep(const AccountSession &session) const
{
    return session.Entry.UseLegacyRoot || session.ViewModel->IsRegistered() ||
           AccountCatalog::HasCredentials(session.Entry, *m_rootOptions);
}

void AccountWorkspace::DiscardUnregisteredExcept(const QString &keepInstanceName)
{
    // These closes run on their own; the workspace's disposal waits for the ones still running.
    std::erase_if(m_closing, [](const QCoro::Task<void> &closing) { return closing.isReady(); });
    // A copy is needed: the coroutines start at once, and CloseSessionAsync removes its session
    // from m_open before it first waits, which would disturb a loop over the map itself.
    const QList<AccountSession> sessions = m_open.values();
    for (const AccountSession &session : sessions)
        if (!sameName(session.InstanceName(), keepInstanceName) && !ShouldKeep(session))
            m_closing.push_back(closeLoggedAsync(session.ViewModel.get()));
}

// Wraps a close that nobody awaits at the time. Errors are logged here, so that DisposeAsync can
// later await the stored task without meeting them.
QCoro::Task<void> AccountWorkspace::closeLoggedAsync(MainViewModel *viewModel)
{
    try {
        auto closing = CloseSessionAsync(viewModel);
        co_await std::move(closing);
    } catch (const std::exception &e) {
        Corvanti::Log::warning(QStringLiteral("CloseSessionAsync: ") + Corvanti::describeException(e));
    }
}

void AccountWorkspace::NotifyReady(MainViewModel *viewModel)
{
    SyncLabel(FindOpen(viewModel));
}

// Makes the account of the focused window the active one, which is the one OpenPrimary prefers at
// the next start.
void AccountWorkspace::NotifyFocused(MainViewModel *viewModel)
{
    const auto session = FindOpen(viewModel);
    if (!session)
        return;
    // A window without a signed-in account does not become active while another open one is signed
    // in. With A signed in, focusing the sign-in window of a new B leaves A active.
    if (!viewModel->IsRegistered())
        for (const AccountSession &open : m_open)
            if (open.ViewModel->IsRegistered())
                return;
    // Focus changes often; this spares a save and a rebuild when the account is active already.
    if (sameName(m_catalog.ActiveInstanceName, session->InstanceName()))
        return;
    m_catalog.ActiveInstanceName = session->InstanceName();
    save();
    RebuildSlots();
}

void AccountWorkspace::onViewModelChanged(MainViewModel *viewModel, const QString &name)
{
    // These are the view model properties that SyncLabel reads. If it comes to show another one,
    // the name must be added here, or the row will not follow its changes.
    static const QStringList watched{QStringLiteral("IsRegistered"), QStringLiteral("OwnPhoneNumber"),
                                     QStringLiteral("OwnSavedProfileName"), QStringLiteral("DeviceName"),
                                     QStringLiteral("UnreadBadgeCount")};
    if (watched.contains(name))
        SyncLabel(FindOpen(viewModel));
}

// Returns the first value that is more than spaces, trimmed: "", "  ", " Anna " gives "Anna". If
// all are blank, a general word for an account is returned, so a title is not empty.
QString AccountWorkspace::FirstNonEmpty(const QStringList &values)
{
    for (const QString &value : values)
        if (!value.trimmed().isEmpty())
            return value.trimmed();
    return QStringLiteral("账号");
}

// Copies name, sign-in state and unread count from an open session to its row, and the name and
// count to the catalogue, so that they can be shown while the account is closed. No session means
// nothing to do.
void AccountWorkspace::SyncLabel(const std::optional<AccountSession> &session)
{
    if (!session)
        return;
    MainViewModel *vm = session->ViewModel.get();
    AccountCatalogEntry *entry = findEntry(session->InstanceName());
    // The catalogue's entry is preferred; if the account has been removed from it, the copy in the
    // session still gives the fallback names.
    const AccountCatalogEntry &known = entry ? *entry : session->Entry;
    const QString fallback = known.UseLegacyRoot ? QStringLiteral("默认账号") : known.InstanceName;
    // The order is the preference: profile name, phone number, device name, stored name, fallback.
    // The device name counts only when signed in: with no profile name or number but a device
    // called "Laptop", the title is "Laptop".
    const QString title = FirstNonEmpty({vm->OwnSavedProfileName(), vm->OwnPhoneNumber(),
                                         vm->IsRegistered() ? vm->DeviceName() : QString(),
                                         known.DisplayName.value_or(QString()), fallback});
    const QString subtitle = FirstNonEmpty(
        {vm->OwnPhoneNumber(), vm->IsRegistered() ? QStringLiteral("已登录") : QStringLiteral("未登录"),
         known.InstanceName});
    if (entry && entry->DisplayName != title) {
        entry->DisplayName = title;
        save();
    }
    // Run before the row is written, so that an account new to the catalogue has a row by then.
    RebuildSlots();
    for (AccountSlotViewModel *row : m_accounts)
        if (sameName(row->InstanceName(), session->InstanceName())) {
            row->setTitle(title);
            row->setSubtitle(subtitle);
            row->setUnreadCount(vm->UnreadBadgeCount());
            row->setIsOnline(vm->IsRegistered());
        }
    // Looked up again, because the rebuild can prune the list and leave the earlier pointer
    // dangling.
    entry = findEntry(session->InstanceName());
    if (entry && entry->LastUnread != vm->UnreadBadgeCount()) {
        entry->LastUnread = vm->UnreadBadgeCount();
        save();
    }
}

// Removes accounts that are neither active, open nor provided with credentials, such as one added
// but not signed in to. The catalogue is saved only if something changed.
void AccountWorkspace::PruneUnsignedAccounts()
{
    bool changed = false;
    // Runs backwards, so a removal does not shift the entries still to be visited.
    for (qsizetype i = m_catalog.Accounts.size() - 1; i >= 0; --i) {
        const AccountCatalogEntry &entry = m_catalog.Accounts[i];
        if (sameName(entry.InstanceName, m_catalog.ActiveInstanceName))
            continue;
        if (!m_open.contains(key(entry.InstanceName)) && !AccountCatalog::HasCredentials(entry, *m_rootOptions)) {
            m_catalog.Accounts.removeAt(i);
            changed = true;
        }
    }
    // The active account is spared above, so this happens when no entry matched the active name.
    // The root account is then added, since OpenPrimary relies on a catalogue with an entry.
    if (m_catalog.Accounts.isEmpty()) {
        AccountCatalogEntry legacy;
        legacy.InstanceName = AccountCatalog::LegacyInstanceName;
        legacy.UseLegacyRoot = true;
        m_catalog.Accounts << legacy;
        m_catalog.ActiveInstanceName = legacy.InstanceName;
        changed = true;
    }
    if (changed)
        save();
}

// Brings the rows in line with the catalogue. Rows whose account remains are reused, so views keep
// their objects; new accounts get a row at the end. AccountsChanged is sent on each call, even
// when nothing differs.
void AccountWorkspace::RebuildSlots()
{
    PruneUnsignedAccounts();
    for (qsizetype i = m_accounts.size() - 1; i >= 0; --i)
        if (!AccountCatalog::Contains(m_catalog, m_accounts[i]->InstanceName()))
            m_accounts.takeAt(i)->deleteLater();
    for (const AccountCatalogEntry &entry : m_catalog.Accounts) {
        AccountSlotViewModel *row = nullptr;
        for (AccountSlotViewModel *r : m_accounts)
            if (sameName(r->InstanceName(), entry.InstanceName))
                row = r;
        if (!row) {
            row = new AccountSlotViewModel(entry.InstanceName, entry.UseLegacyRoot, m_switchCommand, m_deleteCommand,
                                           this);
            // Starting texts for an account whose session has not reported yet; SyncLabel replaces
            // them once it is open.
            row->setTitle(entry.DisplayName ? *entry.DisplayName
                          : entry.UseLegacyRoot ? QStringLiteral("默认账号")
                                                : entry.InstanceName);
            row->setSubtitle(entry.UseLegacyRoot ? QStringLiteral("本机默认数据目录") : entry.InstanceName);
            m_accounts << row;
        }
        row->setIsCurrent(sameName(entry.InstanceName, m_catalog.ActiveInstanceName));
        const bool open = m_open.contains(key(entry.InstanceName));
        row->setIsOpen(open);
        // A closed account has no view model to ask, so it is shown offline with the last stored
        // unread count. For an open one these values belong to SyncLabel and are left alone.
        if (!open) {
            row->setIsOnline(false);
            row->setUnreadCount(entry.LastUnread);
        }
        if (row->Title().trimmed().isEmpty())
            row->setTitle(entry.DisplayName.value_or(entry.InstanceName));
    }
    emit AccountsChanged();
}

} // namespace Quelvan::Controls::ViewModels
