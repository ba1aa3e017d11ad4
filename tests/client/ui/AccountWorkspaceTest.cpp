// Several accounts side by side: the catalogue, adding, switching, deleting and resetting
// accounts with their files, the rows, the list hold, and the desktop window registry.

#include "tests/client/ui/SessionFixture.h"

#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWindowRegistry.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "common/Errors.h"
#include "common/Json.h"

#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using namespace Quelvan::Core;
using Quelvan::Core::Models::AccountStatus;
using namespace Quelvan::Controls::ViewModels;
using Corvanti::Testing::TempDataDir;
using Corvanti::Testing::waitUntil;

namespace {

// Overrides nothing and can still be instantiated, so calls on it fall to the interface's own
// defaults.
struct NoCredentials : Abstractions::ICredentialStore {};
// Only disposal is replaced, with a coroutine that finishes at once, so this store never delays a
// shutdown.
struct NoMessages : Abstractions::IMessageStore {
    QCoro::Task<void> DisposeAsync() override { co_return; }
};
struct NoRest : Abstractions::IRovoziRestClient {
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

// Every instance the workspace opens gets a fake facade of its own, kept here in order.
struct Instances {
    // Entry i of both lists comes from the same opening. The index follows the order of openings,
    // not the account: an account that is closed and opened again gets a second entry. The shared
    // pointers keep each fake alive after its session ends, so its disposal count can still be
    // read.
    QList<std::shared_ptr<FakeSidecarClient>> Clients;
    QStringList Folders;
};

// Swaps the component factories for fakes and returns the record they fill. The swap is made
// through a static call rather than on one workspace, so it has to happen before a workspace opens
// its first session.
std::shared_ptr<Instances> installFakeInstances()
{
    auto made = std::make_shared<Instances>();
    QuelvanApp::Components c;
    c.Credentials = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoCredentials>(); };
    c.Messages = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoMessages>(); };
    c.Rest = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoRest>(); };
    // The factory captures the record by value, so the record lives as long as either the factory
    // or a test holds it.
    c.Client = [made](const QuelvanApp::OptionsPtr &o, const QuelvanApp::CredentialsPtr &,
                      const QuelvanApp::MessagesPtr &, const QuelvanApp::RestPtr &) {
        auto client = std::make_shared<FakeSidecarClient>();
        made->Clients << client;
        // Keeps the data folder the instance was opened on, which lets a test check that an
        // account got its own folder.
        made->Folders << o->DataDirectory;
        return client;
    };
    QuelvanApp::UseComponents(c);
    return made;
}

// The phone-layout shell: records what it is asked to show.
struct PhoneShell : IPhoneAccountShell {
    // Plain pointers, kept for comparison and not owned. Present, Activate and ShowSession all
    // append here, so a test sees which session was shown and in what order, but not by which
    // call.
    QList<MainViewModel *> Shown;
    int Pickers = 0;
    void Present(MainViewModel *vm) override { Shown << vm; }
    void Activate(MainViewModel *vm) override { Shown << vm; }
    void ShowAccountList() override { ++Pickers; }
    // Leaves Shown alone, so sessions closed since then stay in the list; tests after a close
    // therefore look at the last entry.
    void Close(MainViewModel *) override {}
    void ShowPicker() override { ++Pickers; }
    void ShowSession(MainViewModel *vm) override { Shown << vm; }
};

// Creates the file with its missing parent folders. An existing file is cut back to the single
// byte. A failed ASSERT_TRUE returns from this helper only; the calling test runs on, marked as
// failed.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Members are built in the order declared, so the temporary data folder and the fakes are in place
// before the options are read from the environment. Declare the fixture before the workspace: the
// workspace is then destroyed first, while the shell it was given by pointer still exists.
struct WorkspaceFixture {
    TempDataDir temp;
    std::shared_ptr<Instances> instances = installFakeInstances();
    std::shared_ptr<RovoziServerOptions> options =
        std::make_shared<RovoziServerOptions>(RovoziServerOptions::FromEnvironment());
    PhoneShell shell;

    QString root() const { return options->DataDirectory; }
    QString rootFile(const QString &name) const { return QDir(root()).filePath(name); }
    // Reads the catalogue from disk on each call, so a check against it covers what was really
    // written and not just the workspace's memory. A file that can't be opened gives a default
    // value.
    Corvanti::Json::Value catalogFile() const
    {
        QFile file(rootFile(QStringLiteral("accounts.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return Corvanti::Json::parse(file.readAll());
    }
};

} // namespace

TEST(AccountSlots, UnreadLabelsAndInitials)
{
    AccountSlotViewModel row(QStringLiteral("account-2"), false, nullptr, nullptr);
    // Both sides of the two limits: 99 is written out and 100 becomes "99+", while 1 has a label
    // and 0 and -1 have none.
    const std::pair<int, QString> unread[] = {{100, "99+"}, {99, "99"}, {1, "1"}, {0, ""}, {-1, ""}};
    for (const auto &[count, label] : unread) {
        row.setUnreadCount(count);
        EXPECT_EQ(row.UnreadLabel(), label) << count;
        EXPECT_EQ(row.HasUnread(), count > 0);
    }
    // The initial is the first character after leading blanks, in upper case, with "?" when
    // nothing is left. The cat takes two UTF-16 units in a QString, so taking a single QChar would
    // cut it in half.
    const std::pair<QString, QString> initials[] = {{" bob", "B"}, {"   ", "?"}, {"", "?"}, {"élan", "É"}, {" 🐱 Cat", "🐱"}};
    for (const auto &[title, initial] : initials) {
        row.setTitle(title);
        EXPECT_EQ(row.Initial(), initial) << title.toStdString();
    }
    Corvanti::Testing::NoticeRecorder notices(&row);
    row.setIsCurrent(true);
    // One setter has to announce the three values derived from it as well, or a view bound to them
    // would keep showing the old text. The recorder was attached after the loops, so their notices
    // are not in this list.
    EXPECT_EQ(notices.changed(), QStringList({"IsCurrent", "CurrentBadge", "ActionLabel", "CanSwitch"}));
    EXPECT_EQ(row.ActionLabel(), QStringLiteral("当前窗口"));
    row.setIsCurrent(false);
    row.setIsOpen(true);
    // The label depends on two flags: open but not current offers the switch, while current names
    // this window, as checked above.
    EXPECT_EQ(row.ActionLabel(), QStringLiteral("切换"));
}

TEST(AccountWorkspace, EmptyCatalogueAndAddingAnAccount)
{
    WorkspaceFixture f;
    // The data folder is still empty here, and the workspace nevertheless starts with one entry,
    // "default", which lives in the root folder itself. No session is opened by this.
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    ASSERT_EQ(workspace.Catalog().Accounts.size(), 1);
    EXPECT_EQ(workspace.Catalog().Accounts[0].InstanceName, QStringLiteral("default"));
    EXPECT_TRUE(workspace.Catalog().Accounts[0].UseLegacyRoot);
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("default"));
    ASSERT_EQ(workspace.Accounts().size(), 1);
    EXPECT_EQ(workspace.Accounts()[0]->Title(), QStringLiteral("默认账号"));
    EXPECT_EQ(workspace.Accounts()[0]->Subtitle(), QStringLiteral("本机默认数据目录"));

    Corvanti::Testing::waitFor(workspace.AddAccountAsync());
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("account-2"));
    // The new account is listed before anyone has signed in, so its stored name is the signed-out
    // text.
    const auto *added = AccountCatalog::Find(workspace.Catalog(), QStringLiteral("account-2"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->DisplayName, QStringLiteral("未登录"));
    const auto file = f.catalogFile();
    EXPECT_EQ(file["activeInstanceName"], "account-2");
    // The first account holds nothing and is not active any more, so the rebuild prunes it.
    ASSERT_EQ(file["accounts"].size(), 1u);
    EXPECT_EQ(file["accounts"][0]["instanceName"], "account-2");
    EXPECT_EQ(file["accounts"][0]["displayName"], "未登录");
    // Opened in its own folder under "instances", shown, and held for the switch.
    ASSERT_EQ(f.instances->Folders.size(), 1);
    // The default account was never opened in this test, so the first recorded folder belongs to
    // the added account.
    EXPECT_EQ(QDir(f.instances->Folders[0]).dirName(), QStringLiteral("account-2"));
    // Asked for in capitals on purpose: session lookup ignores letter case.
    const auto session = workspace.FindSession(QStringLiteral("ACCOUNT-2"));
    ASSERT_TRUE(session);
    EXPECT_EQ(f.shell.Shown, QList<MainViewModel *>({session->ViewModel.get()}));
    EXPECT_TRUE(session->ViewModel->IsHoldingConversationList());
    ASSERT_EQ(session->ViewModel->Accounts().size(), 1);
    EXPECT_TRUE(session->ViewModel->Accounts()[0]->IsCurrent());
    EXPECT_TRUE(session->ViewModel->Accounts()[0]->IsOpen());
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
    // At least one, as both the view model's shutdown and the instance's own disposal reach the
    // client; the disposal tests further down pin the exact number at 2.
    EXPECT_GE(f.instances->Clients[0]->Disposals(), 1);
}

TEST(AccountWorkspace, DeletingTheOnlyAccountClosesItRemovesItsFilesAndOpensItAfresh)
{
    WorkspaceFixture f;
    const QStringList accountFiles = {"credentials.bin", "credentials.key", "quelvan.db", "quelvan.db-wal",
                                      "quelvan.db-shm", "quelvan.db.key", "ui-prefs.json", "attachments/a.jpg",
                                      "avatars/b.png", "stickers/p/1.webp", "stories/s.mp4"};
    // The root folder also contains the other accounts' folders under "instances", so deleting the
    // root account has to pick out its own files and can't clear the folder as a whole.
    const QStringList keptFiles = {"logs/receive.log", "instances/notes.txt"};
    for (const QString &name : accountFiles + keptFiles)
        touch(f.rootFile(name));
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    const AccountSession first = workspace.OpenPrimary();
    ASSERT_EQ(f.instances->Clients.size(), 1);

    // There is no other account to switch to, so the deletion closes the session, removes the
    // files and then opens the same entry again.
    Corvanti::Testing::waitFor(workspace.DeleteAccountAsync(QStringLiteral("default")));
    EXPECT_GE(f.instances->Clients[0]->Disposals(), 1) << "the old session was shut down";
    for (const QString &name : accountFiles)
        EXPECT_FALSE(QFileInfo::exists(f.rootFile(name))) << name.toStdString();
    // The media folders must go themselves, not just the files in them.
    for (const char *folder : {"attachments", "avatars", "stickers", "stories"})
        EXPECT_FALSE(QFileInfo::exists(f.rootFile(QString::fromLatin1(folder)))) << folder;
    for (const QString &name : keptFiles + QStringList{"accounts.json"})
        EXPECT_TRUE(QFileInfo::exists(f.rootFile(name))) << name.toStdString();
    // The same entry, opened again on empty storage and shown.
    ASSERT_EQ(workspace.Catalog().Accounts.size(), 1);
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("default"));
    // The second client is the default account once more, opened after the deletion.
    ASSERT_EQ(f.instances->Clients.size(), 2);
    const auto fresh = workspace.FindSession(QStringLiteral("default"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->ViewModel.get(), first.ViewModel.get());
    EXPECT_FALSE(fresh->ViewModel->IsRegistered());
    EXPECT_EQ(f.catalogFile()["activeInstanceName"], "default");
    ASSERT_FALSE(f.shell.Shown.isEmpty()) << "the fresh account is shown";
    EXPECT_EQ(f.shell.Shown.last(), fresh->ViewModel.get());
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
}

TEST(AccountWorkspace, DeletingTheActiveAccountSwitchesFirst)
{
    WorkspaceFixture f;
    // Credentials in the root make the default account worth keeping. Without them it would be
    // pruned once another account became active, and there would be nothing to fall back to.
    touch(f.rootFile("credentials.bin"));
    touch(f.rootFile("instances/account-2/credentials.bin"));
    touch(f.rootFile("instances/account-2/quelvan.db"));
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    // The folder found under "instances" was enough to list account-2; no catalogue file was
    // written by hand. That is why the files are created before the workspace.
    ASSERT_EQ(workspace.Catalog().Accounts.size(), 2);
    Corvanti::Testing::waitFor(workspace.SwitchToAsync(QStringLiteral("account-2")));
    ASSERT_EQ(workspace.CurrentInstanceName(), QStringLiteral("account-2"));
    const auto second = workspace.FindSession(QStringLiteral("account-2"));
    ASSERT_TRUE(second);

    // The account being deleted is the current one, so another has to take its place. Afterwards
    // its session, its catalogue entry and its folder are gone, and the root account's files are
    // untouched.
    Corvanti::Testing::waitFor(workspace.DeleteAccountAsync(QStringLiteral("account-2")));
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("default"));
    const auto first = workspace.FindSession(QStringLiteral("default"));
    ASSERT_TRUE(first);
    EXPECT_EQ(f.shell.Shown.last(), first->ViewModel.get()) << "switched to the first other account";
    EXPECT_FALSE(workspace.FindSession(QStringLiteral("account-2")));
    EXPECT_FALSE(AccountCatalog::Contains(workspace.Catalog(), QStringLiteral("account-2")));
    EXPECT_FALSE(QFileInfo::exists(f.rootFile("instances/account-2")));
    EXPECT_TRUE(QFileInfo::exists(f.rootFile("credentials.bin")));
    EXPECT_EQ(f.catalogFile()["activeInstanceName"], "default");
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
}

TEST(AccountWorkspace, StorageOutsideTheInstanceFoldersIsNeverDeleted)
{
    WorkspaceFixture f;
    QTemporaryDir outside;
    touch(QDir(outside.path()).filePath("keep.txt"));
    QDir().mkpath(f.rootFile("instances"));
    // A valid instance name whose folder is really a link to a place outside the data folder.
    ASSERT_TRUE(QFile::link(outside.path(), f.rootFile("instances/account-3")));
    // CON is a reserved device name on Windows.
    touch(f.rootFile("instances/con/keep.txt"));
    AccountWorkspace workspace(f.options);
    // Joined to the "instances" folder, ".." would reach the data root and "../instances" would
    // lead back to the folder of all accounts. The blank and nested names must not be acted on
    // either.
    for (const QString name : {"account-3", "../instances", "a/b", "..", " ", "instances"})
        workspace.DeleteAccountStorage(AccountCatalogEntry{name, false, std::nullopt, 0});
    EXPECT_TRUE(QFileInfo::exists(QDir(outside.path()).filePath("keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(f.rootFile("instances")));
    // It lies directly in the data root, so it would have gone too had ".." been followed.
    EXPECT_TRUE(QFileInfo::exists(f.rootFile("accounts.json")));
    // A folder whose name the instance-name rule refuses is left alone too.
    workspace.DeleteAccountStorage(AccountCatalogEntry{"con", false, std::nullopt, 0});
    EXPECT_TRUE(QFileInfo::exists(f.rootFile("instances/con/keep.txt")));
    // A real folder of a valid name goes; a link inside it goes without what it points to.
    touch(f.rootFile("instances/account-4/credentials.bin"));
    // Recursive removal has to take the link itself and not walk through it, or it would empty the
    // outside folder.
    ASSERT_TRUE(QFile::link(outside.path(), f.rootFile("instances/account-4/attachments")));
    workspace.DeleteAccountStorage(AccountCatalogEntry{"account-4", false, std::nullopt, 0});
    EXPECT_FALSE(QFileInfo::exists(f.rootFile("instances/account-4")));
    EXPECT_TRUE(QFileInfo::exists(QDir(outside.path()).filePath("keep.txt")));
    // Only "default" lives in the root folder, whatever the entry's flag says: the files removed
    // are the ones the instance of that name opens, never the root account's keys.
    touch(f.rootFile("credentials.bin"));
    touch(f.rootFile("instances/account-5/credentials.bin"));
    // The flag says root folder but the name says otherwise, and the name wins: the root's
    // credentials stay and the account-5 folder goes.
    workspace.DeleteAccountStorage(AccountCatalogEntry{"account-5", true, std::nullopt, 0});
    EXPECT_TRUE(QFileInfo::exists(f.rootFile("credentials.bin")));
    EXPECT_FALSE(QFileInfo::exists(f.rootFile("instances/account-5")));
}

TEST(AccountWorkspace, LinkedMediaFoldersOfTheRootLoseTheLinkNotTheTarget)
{
    WorkspaceFixture f;
    QTemporaryDir outside;
    touch(QDir(outside.path()).filePath("photo.jpg"));
    touch(f.rootFile("credentials.bin"));
    ASSERT_TRUE(QFile::link(outside.path(), f.rootFile("attachments")));
    AccountWorkspace workspace(f.options);
    // Removes storage only. No session is open, and unlike DeleteAccountAsync nothing is opened
    // again afterwards.
    workspace.DeleteAccountStorage(*AccountCatalog::Find(workspace.Catalog(), QStringLiteral("default")));
    EXPECT_FALSE(QFileInfo::exists(f.rootFile("credentials.bin")));
    // isSymLink asks about the link itself. exists follows it, and would also report false if the
    // link had stayed and its target had been deleted.
    EXPECT_FALSE(QFileInfo(f.rootFile("attachments")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(outside.path()).filePath("photo.jpg")));
}

TEST(AccountSwitch, TwoSwitchesInOneTurnHoldUntilTheSecondsStepsRan)
{
    SessionFixture f;
    QObject chat;
    f.vm->setSelectedConversation(&chat);
    f.vm->setSettingsOpen(true);
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    // Both calls fall in the same turn. Each switch needs two turns for its steps, and the hold
    // may end only with the last step of the later one.
    f.vm->PrepareAccountSwitch();
    f.vm->PrepareAccountSwitch();
    EXPECT_TRUE(f.vm->IsHoldingConversationList());
    EXPECT_EQ(f.vm->SelectedConversation(), nullptr);
    EXPECT_FALSE(f.vm->SettingsOpen());
    // The second call finds the hold already on, so it is announced once; the release below makes
    // the count 2.
    EXPECT_EQ(notices.count(QStringLiteral("IsHoldingConversationList")), 1);
    f.RunOneTurn();
    EXPECT_TRUE(f.vm->IsHoldingConversationList());
    // A chat opened automatically meanwhile is undone by the second turn.
    f.vm->setSelectedConversation(&chat);
    f.RunOneTurn();
    EXPECT_FALSE(f.vm->IsHoldingConversationList());
    EXPECT_EQ(f.vm->SelectedConversation(), nullptr);
    EXPECT_EQ(notices.count(QStringLiteral("IsHoldingConversationList")), 2);
    EXPECT_TRUE(f.posted.empty());

    // A switch one turn after another: the first one's last step runs in the turn that the second
    // one's first step runs in, and must not end the hold.
    f.vm->PrepareAccountSwitch();
    f.RunOneTurn();
    f.vm->PrepareAccountSwitch();
    f.RunOneTurn();
    EXPECT_TRUE(f.vm->IsHoldingConversationList());
    // With turns numbered from the first of these two switches, it uses turns 1 and 2 and the
    // second uses 2 and 3. The hold therefore survives turn 2 and ends here in turn 3.
    f.RunOneTurn();
    EXPECT_FALSE(f.vm->IsHoldingConversationList());
}

TEST(AccountWindows, PresentNeedsAFactory)
{
    AccountWindowRegistry registry;
    SessionFixture f;
    // Caught by hand so that the message can be checked along with the type.
    try {
        registry.Present(f.vm.get());
        FAIL() << "no factory";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Account window factory is not set."));
    }
    int made = 0;
    registry.Factory = [&made](MainViewModel *) {
        ++made;
        auto *window = new QWidget;
        // The window has no parent and deletes itself on closing, so closing it is all the
        // registry has to do to free it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(320, 240);
        return window;
    };
    registry.Present(f.vm.get());
    QWidget *window = registry.WindowOf(f.vm.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Gives Activate something to undo. A minimized Qt window still counts as visible, so the
    // isMinimized check is the one that proves the reveal.
    window->showMinimized();
    registry.Activate(f.vm.get());
    EXPECT_EQ(made, 1) << "the stored window is revealed, not made again";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // Becomes null when the widget is destroyed. Qt deletes such a window later from the event
    // loop, hence the wait below, while the registry forgets it at once.
    QPointer<QWidget> watch(window);
    registry.Close(f.vm.get());
    EXPECT_EQ(registry.WindowOf(f.vm.get()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
    EXPECT_FALSE(registry.TryReveal(f.vm.get()));
}

// Climbs the fallback from the bottom: the fixed default title, the device name once registered,
// the phone number and finally the saved profile name.
TEST(AccountWorkspace, RowTitleFallsBackInOrder)
{
    WorkspaceFixture f;
    touch(f.rootFile("credentials.bin"));
    AccountWorkspace workspace(f.options);
    const AccountSession session = workspace.OpenPrimary();
    MainViewModel &vm = *session.ViewModel;
    // The same row is read through the whole test, so changes in the session have to reach it in
    // place.
    AccountSlotViewModel *row = workspace.Accounts().first();
    EXPECT_EQ(row->Title(), QStringLiteral("默认账号"));
    // The credentials file makes the account worth listing, but signed in or not comes from the
    // account status.
    EXPECT_EQ(row->Subtitle(), QStringLiteral("未登录"));
    vm.setDeviceName(QStringLiteral("Desk"));
    EXPECT_EQ(row->Title(), QStringLiteral("默认账号")) << "the device name counts only once registered";
    vm.ApplyAccount(AccountStatus{true, QStringLiteral("aci"), std::nullopt, 2, QStringLiteral("Desk"), std::nullopt});
    EXPECT_EQ(row->Title(), QStringLiteral("Desk"));
    EXPECT_EQ(row->Subtitle(), QStringLiteral("已登录"));
    EXPECT_TRUE(row->IsOnline());
    vm.setOwnPhoneNumber(QStringLiteral("+8613800000000"));
    EXPECT_EQ(row->Title(), QStringLiteral("+8613800000000"));
    // A name typed but not saved is not the account's yet; the saved one is.
    vm.setOwnProfileName(QStringLiteral(" Ann "));
    EXPECT_EQ(row->Title(), QStringLiteral("+8613800000000"));
    f.instances->Clients[0]->Status.Number = QStringLiteral("+8613800000000");
    // Answers the profile request with the padded name, so the load below makes it the saved one;
    // the title then shows it trimmed.
    f.instances->Clients[0]->AnswerValue(QStringLiteral("GetOwnProfileAsync"),
                                         Quelvan::Core::Models::OwnProfile{QStringLiteral(" Ann "), QString(),
                                                                           std::nullopt, false, true, std::nullopt,
                                                                           std::nullopt});
    Corvanti::Testing::waitFor(vm.LoadOwnProfileIntoSettingsAsync());
    EXPECT_EQ(row->Title(), QStringLiteral("Ann"));
    vm.setUnreadBadgeCount(120);
    EXPECT_EQ(row->UnreadLabel(), QStringLiteral("99+"));
    EXPECT_EQ(f.catalogFile()["accounts"][0]["displayName"], "Ann");
    // The file keeps the real count of 120; the cap at "99+" belongs to the label alone.
    EXPECT_EQ(f.catalogFile()["accounts"][0]["lastUnread"], 120);
    EXPECT_EQ(AccountWorkspace::FirstNonEmpty({" ", ""}), QStringLiteral("账号"));
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
}

TEST(AccountWorkspace, ClosingKeepsOnlyAccountsWorthKeepingAndDisposalRunsOnce)
{
    WorkspaceFixture f;
    touch(f.rootFile("credentials.bin"));
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    workspace.OpenPrimary();
    // Adding an account leaves the previous empty one open, unlike switching away from it, so both
    // new accounts are there to be closed one by one.
    Corvanti::Testing::waitFor(workspace.AddAccountAsync());
    Corvanti::Testing::waitFor(workspace.AddAccountAsync());
    ASSERT_EQ(workspace.Catalog().Accounts.size(), 3) << "the open unregistered ones stay while open";
    const auto unregistered = workspace.FindSession(QStringLiteral("account-2"));
    const auto registered = workspace.FindSession(QStringLiteral("account-3"));
    ASSERT_TRUE(unregistered && registered);
    // Registration reaches this account only through its status, and that is enough for its entry
    // to outlive the close. The unregistered account-2 loses its entry.
    registered->ViewModel->ApplyAccount(
        AccountStatus{true, QStringLiteral("aci-3"), std::nullopt, 1, std::nullopt, QStringLiteral("+15550000003")});
    Corvanti::Testing::waitFor(workspace.CloseSessionAsync(unregistered->ViewModel.get()));
    EXPECT_FALSE(AccountCatalog::Contains(workspace.Catalog(), QStringLiteral("account-2")));
    Corvanti::Testing::waitFor(workspace.CloseSessionAsync(registered->ViewModel.get()));
    EXPECT_TRUE(AccountCatalog::Contains(workspace.Catalog(), QStringLiteral("account-3")));
    // The first client is the primary account, the one session still open, so its count shows
    // whether a disposal did any work.
    const int before = f.instances->Clients[0]->Disposals();
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
    EXPECT_GT(f.instances->Clients[0]->Disposals(), before);
    const int after = f.instances->Clients[0]->Disposals();
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
    EXPECT_EQ(f.instances->Clients[0]->Disposals(), after) << "the second disposal shut nothing down again";
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
    EXPECT_EQ(f.instances->Clients[0]->Disposals(), after);
    EXPECT_FALSE(workspace.HasOpenWindows());
}

TEST(AccountWorkspace, DisposalWaitsForTheClosesASwitchStarted)
{
    WorkspaceFixture f;
    touch(f.rootFile("credentials.bin"));
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    workspace.OpenPrimary();
    Corvanti::Testing::waitFor(workspace.AddAccountAsync());
    ASSERT_EQ(f.instances->Clients.size(), 2);
    // Switching back leaves the new, empty account behind: its close runs on its own.
    f.instances->Clients[1]->Hold(QStringLiteral("DisposeAsync"));
    // The switch completes although the client's disposal is held, which shows that it doesn't
    // wait for the close it starts.
    Corvanti::Testing::waitFor(workspace.SwitchToAsync(QStringLiteral("default")));
    ASSERT_TRUE(waitUntil([&] { return f.instances->Clients[1]->Waiting(QStringLiteral("DisposeAsync")) == 1; }));
    // The closing session has already left the workspace's list, so a disposal that went through
    // the open sessions alone would miss it.
    EXPECT_FALSE(workspace.FindSession(QStringLiteral("account-2")));
    auto disposing = workspace.DisposeAsync();
    // Gives a disposal that failed to wait the chance to finish, so the check below means
    // something.
    Settle();
    EXPECT_FALSE(disposing.isReady()) << "the workspace counted as disposed while an instance's disposal still ran";
    f.instances->Clients[1]->Release(QStringLiteral("DisposeAsync"));
    Corvanti::Testing::waitFor(std::move(disposing));
    for (const auto &client : f.instances->Clients)
        EXPECT_EQ(client->Disposals(), 2) << "one view-model shutdown and one instance disposal";
}

TEST(AccountWorkspace, TwoDisposalsAtOnceShutEachSessionDownOnce)
{
    WorkspaceFixture f;
    touch(f.rootFile("credentials.bin"));
    AccountWorkspace workspace(f.options);
    workspace.AttachWindows(&f.shell);
    workspace.OpenPrimary();
    Corvanti::Testing::waitFor(workspace.AddAccountAsync());
    ASSERT_EQ(f.instances->Clients.size(), 2);
    // The first disposal waits in the first session's shutdown while the second one is asked for.
    f.instances->Clients[0]->Hold(QStringLiteral("DisposeAsync"));
    auto first = workspace.DisposeAsync();
    // The second disposal is asked for only once the first is known to be stuck inside the
    // shutdown; otherwise the two might not overlap.
    ASSERT_TRUE(waitUntil([&] { return f.instances->Clients[0]->Waiting(QStringLiteral("DisposeAsync")) == 1; }));
    // The second call ends with the first, not before: its caller may let the workspace go then.
    auto second = workspace.DisposeAsync();
    Settle();
    EXPECT_FALSE(second.isReady()) << "the second disposal ended while the first still ran";
    // One release is enough for both calls, as the second waits on the first and starts no
    // shutdown of its own. A repeated shutdown would push the counts below past 2.
    f.instances->Clients[0]->Release(QStringLiteral("DisposeAsync"));
    Corvanti::Testing::waitFor(std::move(first));
    Corvanti::Testing::waitFor(std::move(second));
    for (const auto &client : f.instances->Clients)
        EXPECT_EQ(client->Disposals(), 2) << "one view-model shutdown and one instance disposal";
    // Once disposed, a call ends at once.
    EXPECT_TRUE(workspace.DisposeAsync().isReady());
}
