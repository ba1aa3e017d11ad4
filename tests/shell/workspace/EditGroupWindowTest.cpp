// The account groups editor over a real store and the main view model's accounts.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/controls/Inputs.h"
#include "shell/workspace/EditGroupWindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::BaseAppVM;

namespace {

class Groups : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        auto &apps = Core::Utils::CurrentAppUtil::Instance();
        for (const char *name : {"A", "B"}) {
            ViewModel::AppItemVM group(QString::fromLatin1(name), int(ViewModel::enumAppType::UserDefined), true, true);
            apps.SaveAppList(&group);
        }
        Core::Utils::CurrentUserUtil::Instance().setIsGroupView(true);
        apps.setAppList(Core::Utils::CurrentAppUtil::AppListItem(true));
        saveAccounts({{"a1", "WhatsApp", 0, "A"},
                      {"n1", "Line", 1, nullptr},
                      {"a2", "Telegram", 2, "A"},
                      {"b1", "Skype", 3, "B"},
                      {"a3", "Zalo", 4, "A"},
                      {"x1", "Discord", 5, "gone"}});
        open();
        vm = std::make_unique<ViewModel::EditGroupWindowVM>(mainVm.get());
    }

    void TearDown() override
    {
        vm.reset();
        Core::Utils::CurrentAppUtil::Instance().setAppList({});
        Core::Utils::CurrentUserUtil::Instance().setIsGroupView(false);
        WorkspaceTest::TearDown();
    }

    QStringList names() const
    {
        QStringList out;
        for (const ViewModel::AppItemVM *g : vm->GroupNames())
            out << g->AppName();
        return out;
    }
    static QStringList idsOf(const QList<BaseAppVM *> &apps)
    {
        QStringList out;
        for (const BaseAppVM *a : apps)
            out << a->ID();
        return out;
    }
    BaseAppVM *account(const char *id) const
    {
        for (BaseAppVM *a : mainVm->AppList)
            if (a->ID() == QLatin1String(id))
                return a;
        return nullptr;
    }
    QString storedGroup(const char *id) { return chats->GetChat(QString::fromLatin1(id))->AppGroup; }
    QStringList liveColumn() const
    {
        QStringList out;
        for (const ViewModel::AppItemVM *e : Core::Utils::CurrentAppUtil::Instance().AppList())
            out << e->AppName();
        return out;
    }

    std::unique_ptr<ViewModel::EditGroupWindowVM> vm;
};

} // namespace

TEST_F(Groups, TheEditorListsTheStoredGroupsAndSortsTheAccounts)
{
    EXPECT_EQ(names(), QStringList({"A", "B"})); // never the system entry
    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("A"));
    EXPECT_EQ(vm->EditingGroupName(), QStringLiteral("A"));
    EXPECT_EQ(idsOf(vm->AppsInGroup()), QStringList({"a1", "a2", "a3"}));
    EXPECT_EQ(idsOf(vm->AppsNotInGroup()), QStringList({"n1", "x1"})); // no group, or one that is gone
}

TEST_F(Groups, AddingAnExistingOrEmptyNameDoesNothingAndSaysWhy)
{
    // The system entry's name is not a group's: the left column holds it already; nor is a service
    // kind's, under which its entry is stored.
    const QList<QPair<const char *, QString>> refused = {
        {"  A ", QStringLiteral("已有同名的分组，请换一个名称。")},
        {"", QStringLiteral("请输入分组名称。")},
        {"   ", QStringLiteral("请输入分组名称。")},
        {Core::Utils::CurrentAppUtil::SystemGroupName, QStringLiteral("该名称是系统分组的名称，请换一个名称。")},
        {"WhatsApp", QStringLiteral("该名称是系统分组的名称，请换一个名称。")},
    };
    for (const auto &[name, why] : refused) {
        vm->setEditingGroupName(QString::fromUtf8(name));
        EXPECT_EQ(vm->AddGroup(), why) << name;
    }
    EXPECT_EQ(names(), QStringList({"A", "B"}));
    EXPECT_EQ(Core::Utils::CurrentAppUtil::AppListItem(true).size(), 3);

    vm->setEditingGroupName(QStringLiteral(" C "));
    EXPECT_EQ(vm->AddGroup(), QString());
    EXPECT_EQ(names(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("C"));
    EXPECT_TRUE(liveColumn().contains(QStringLiteral("C")));
}

// A renamed group stays where it stood in the left column, under its new name, stored in the same
// place of the order, and its entry opens its accounts: a group with accounts and an empty one.
TEST_F(Groups, RenamingMovesTheAccountsToTheNewNameAndKeepsTheGroupsPlace)
{
    const QString system = QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName);
    vm->DropExchange(QStringLiteral("B"), QStringLiteral("A")); // B stands before A, stored so
    vm->setSelectedGroup(vm->GroupNames().value(1));
    ASSERT_EQ(vm->SelectedGroupName(), QStringLiteral("A"));
    // The workspace shows the group while it is renamed.
    ViewModel::AppItemVM *shownGroup = Core::Utils::CurrentAppUtil::Instance().AppList().value(2);
    ASSERT_TRUE(shownGroup);
    ASSERT_EQ(shownGroup->AppName(), QStringLiteral("A"));
    view->setCurrentAppType(shownGroup);
    for (const QString &taken : {QStringLiteral("B"), system}) {
        vm->setEditingGroupName(taken);
        // Taken by another group, or by the system entry: said so.
        EXPECT_FALSE(vm->RenameGroup().isEmpty()) << taken.toStdString();
        EXPECT_EQ(names(), QStringList({"B", "A"})) << taken.toStdString();
        EXPECT_EQ(liveColumn(), QStringList({system, "B", "A"})) << taken.toStdString();
    }

    vm->setEditingGroupName(QStringLiteral(" Sales "));
    vm->RenameGroup();
    EXPECT_EQ(names(), QStringList({"B", "Sales"}));
    for (const char *id : {"a1", "a2", "a3"}) {
        EXPECT_EQ(account(id)->AppGroup(), QStringLiteral("Sales")) << id;
        EXPECT_EQ(storedGroup(id), QStringLiteral("Sales")) << id;
    }
    EXPECT_EQ(storedGroup("b1"), QStringLiteral("B"));
    EXPECT_EQ(idsOf(vm->AppsInGroup()), QStringList({"a1", "a2", "a3"}));
    // The editor closed, the main window rebuilds the tab list: the header names the group anew.
    view->InitTabControlItems();
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("headerName"))->text(), QStringLiteral("Sales"));
    EXPECT_EQ(ids(view->AppListHeader()), QStringList({"a1", "a2", "a3"}));

    EXPECT_EQ(liveColumn(), QStringList({system, "B", "Sales"}));
    Core::Service::AppSuportListService stored(store);
    const auto row = stored.GetApp(QStringLiteral("Sales"), Core::Utils::CurrentUserUtil::Instance().CurrentUser.ID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->AppOrder, 1);
    EXPECT_FALSE(stored.GetApp(QStringLiteral("A"), Core::Utils::CurrentUserUtil::Instance().CurrentUser.ID));
    // The next start builds the column in the same order.
    QStringList rebuilt;
    for (ViewModel::AppItemVM *e : Core::Utils::CurrentAppUtil::AppListItem(true)) {
        rebuilt << e->AppName();
        delete e;
    }
    EXPECT_EQ(rebuilt, QStringList({system, "B", "Sales"}));

    vm->setEditingGroupName(QStringLiteral("Empty"));
    vm->AddGroup();
    vm->setEditingGroupName(QStringLiteral("Still empty"));
    vm->RenameGroup();
    EXPECT_EQ(liveColumn(), QStringList({system, "B", "Sales", "Still empty"}));

    // The renamed entry of the live column opens the group's accounts.
    view->setCurrentAppType(Core::Utils::CurrentAppUtil::Instance().AppList().value(2));
    EXPECT_EQ(ids(view->AppListHeader()), QStringList({"a1", "a2", "a3"}));
}

// A rename the store refuses (a row of another kind already under the new name) keeps the group
// under its old name, stored as it was, and says so: the rename is one update, never a delete and a
// write.
TEST_F(Groups, ARenameTheStoreRefusesKeepsTheGroupAndSaysSo)
{
    Core::Service::AppSuportListService stored(store);
    const QString user = Core::Utils::CurrentUserUtil::Instance().CurrentUser.ID;
    Core::Models::AppSuportListModel other;
    other.ID = QStringLiteral("Orphan");
    other.AppName = QStringLiteral("Orphan");
    other.UserId = user;
    other.IsUsed = true;
    stored.Update(other);
    ASSERT_EQ(vm->SelectedGroupName(), QStringLiteral("A"));
    vm->setEditingGroupName(QStringLiteral("Orphan"));
    EXPECT_EQ(vm->RenameGroup(), QStringLiteral("分组未能重命名，请换一个名称。"));
    const auto group = stored.GetApp(QStringLiteral("A"), user);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->IsGroup);
    const auto kept = stored.GetApp(QStringLiteral("Orphan"), user);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->IsGroup);
}

TEST_F(Groups, DeletingAGroupLeavesItsAccountsUngroupedEverywhere)
{
    vm->DeleteGroup();
    EXPECT_EQ(names(), QStringList({"B"}));
    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("B"));
    EXPECT_TRUE(storedGroup("a1").isEmpty());
    EXPECT_EQ(idsOf(vm->AppsNotInGroup()), QStringList({"a1", "n1", "a2", "a3", "x1"}));
    // The workspace's system entry shows them.
    QObject entries;
    view->setCurrentAppType(groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), &entries));
    EXPECT_EQ(ids(view->AppListHeader()), QStringList({"a1", "n1", "a2", "a3"}));
}

TEST_F(Groups, MovingWithinAGroupSwapsWithTheNeighbourAndRenumbersEveryAccount)
{
    vm->MoveAppUpInGroup(account("a1"));   // already first: nothing
    vm->MoveAppDownInGroup(account("a3")); // already last: nothing
    EXPECT_EQ(account("a3")->AppOrder(), 4);

    vm->MoveAppUpInGroup(account("a3")); // passes b1, lands where a2 was
    QStringList order;
    for (BaseAppVM *a : mainVm->AppList)
        order << a->ID() + QLatin1Char('=') + QString::number(a->AppOrder());
    EXPECT_EQ(order, QStringList({"a1=0", "n1=1", "a3=2", "b1=3", "a2=4", "x1=5"}));
    EXPECT_EQ(chats->GetChat(QStringLiteral("a3"))->AppOrder, 2);
    EXPECT_EQ(idsOf(vm->AppsInGroup()), QStringList({"a1", "a3", "a2"}));
}

TEST_F(Groups, MovingAccountsInAndOutOfTheSelectedGroup)
{
    vm->AddAppToGroup(account("n1"));
    EXPECT_EQ(storedGroup("n1"), QStringLiteral("A"));
    vm->RemoveAppFromGroup(account("a2"));
    EXPECT_TRUE(storedGroup("a2").isEmpty());
    EXPECT_EQ(idsOf(vm->AppsInGroup()), QStringList({"a1", "n1", "a3"}));
}

TEST_F(Groups, DroppingAGroupOnItselfOrAnUnknownNameDoesNothing)
{
    vm->DropExchange(QStringLiteral("A"), QStringLiteral("A"));
    vm->DropExchange(QStringLiteral("A"), QStringLiteral("nope"));
    EXPECT_EQ(names(), QStringList({"A", "B"}));
    EXPECT_EQ(liveColumn(), QStringList({QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), "A", "B"}));

    vm->DropExchange(QStringLiteral("B"), QStringLiteral("A"));
    EXPECT_EQ(names(), QStringList({"B", "A"}));
    EXPECT_EQ(liveColumn(), QStringList({QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), "B", "A"}));
}

TEST_F(Groups, TheWindowShowsTheGroupsAndMovesTheSelectedRows)
{
    View::EditGroupWindow window(vm.get());
    window.show();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("groupList"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("A"));
    auto *notIn = window.findChild<QTableWidget *>(QStringLiteral("dataGridNotInGroup"));
    auto *in = window.findChild<QTableWidget *>(QStringLiteral("dataGridInGroup"));
    EXPECT_EQ(notIn->rowCount(), 2);
    EXPECT_EQ(in->rowCount(), 3);
    notIn->selectRow(0);
    window.findChild<QPushButton *>(QStringLiteral("toGroup"))->click();
    EXPECT_EQ(storedGroup("n1"), QStringLiteral("A"));
    EXPECT_EQ(in->rowCount(), 4);
    list->setCurrentRow(1);
    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("B"));
    EXPECT_EQ(in->rowCount(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows' old cells
    int moveButtons = 0;
    for (const QPushButton *b : in->findChildren<QPushButton *>())
        moveButtons += b->text() == QStringLiteral("上移") ? 1 : 0;
    EXPECT_EQ(moveButtons, 1); // one row, one pair of move buttons
    if (const QByteArray dir = qgetenv("CORVANTI_SCREENSHOTS"); !dir.isEmpty())
        window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/EditGroupWindow.png"));
}

// The switch is the group view itself: the left column's entries draw tiles or logos by it, so the
// click changes it as well as the column's entries; a change made elsewhere moves the switch.
TEST_F(Groups, TheSwitchTurnsTheGroupViewOffAndOnAndFollowsIt)
{
    auto &user = Core::Utils::CurrentUserUtil::Instance();
    View::EditGroupWindow window(vm.get());
    window.show();
    auto *toggle = window.findChild<Controls::ElSwitch *>(QStringLiteral("groupViewSwitch"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    const QStringList groups = {QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), "A", "B"};

    toggle->click();
    EXPECT_FALSE(user.IsGroupView());
    ASSERT_EQ(liveColumn().size(), 11);
    EXPECT_EQ(liveColumn().first(), QStringLiteral("WhatsApp"));
    toggle->click();
    EXPECT_TRUE(user.IsGroupView());
    EXPECT_EQ(liveColumn(), groups);

    user.setIsGroupView(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(liveColumn().first(), QStringLiteral("WhatsApp"));
}

TEST_F(Groups, AMoveCellWithoutTheEditorsViewModelUsesTheFirstOpenEditorOrNone)
{
    View::EditGroupAppOperationCellTemplate cell(account("a3"), nullptr);
    cell.UpButton()->click(); // no editor open
    cell.DownButton()->click();
    EXPECT_EQ(account("a3")->AppOrder(), 4);

    ViewModel::EditGroupWindowVM second(mainVm.get());
    auto first = std::make_unique<View::EditGroupWindow>(vm.get());
    View::EditGroupWindow later(&second);
    EXPECT_EQ(View::EditGroupAppOperationCellTemplate::FindEditorViewModel(), vm.get());
    cell.UpButton()->click();
    EXPECT_EQ(account("a3")->AppOrder(), 2);
    first->show();
    first->close(); // a closed editor leaves the list
    EXPECT_EQ(View::EditGroupAppOperationCellTemplate::FindEditorViewModel(), &second);
    first.reset();

    QObject stranger;
    View::EditGroupWindow oddFirst(&second); // created after `later`: not the first
    later.SetDataContext(&stranger);         // the first editor presents something else
    EXPECT_EQ(View::EditGroupAppOperationCellTemplate::FindEditorViewModel(), nullptr);
    cell.DownButton()->click();
    EXPECT_EQ(account("a3")->AppOrder(), 2);
}
