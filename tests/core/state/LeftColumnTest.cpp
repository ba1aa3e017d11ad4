#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStoreModule.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Core::Models;
using namespace Corvanti::Core::Service;
using namespace Corvanti::Core::Store;
using namespace Corvanti::Core::Utils;
using Corvanti::ViewModel::AppItemVM;
using Corvanti::ViewModel::enumAppType;

namespace {

// The left column works on the process's container, as it does in the program: one store for the
// test binary, and a user of its own for every test.
class ProcessStore : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto &ioc = IocUtil::Instance();
        DocumentStoreModule::AddDocumentStore(ioc.Builder(), dir.filePath("store.db"));
        ioc.Builder().AddTransient<IAppSuportListService, AppSuportListService>();
        ioc.Builder().AddTransient<ISystemSettingService, SystemSettingService>();
        ioc.RegisterServices();
    }
    QTemporaryDir dir;
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new ProcessStore);

class LeftColumn : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        user = QStringLiteral("user%1@test").arg(++n);
        CurrentUserUtil::Instance().CurrentUser.ID = user;
        CurrentUserUtil::Instance().CurrentUser.userId = user + "-id";
    }
    static QStringList names(const QList<AppItemVM *> &list)
    {
        QStringList out;
        for (const AppItemVM *e : list)
            out.append(e->AppName() + (e->IsUsed() ? "" : "(hidden)"));
        return out;
    }
    AppSuportListService entries;
    QString user;
};

AppSuportListModel stored(const QString &id, const QString &user, bool used, bool group, int order = 0)
{
    AppSuportListModel m;
    m.ID = m.AppName = id;
    m.UserId = user;
    m.IsUsed = used;
    m.IsGroup = group;
    m.AppOrder = order;
    return m;
}

} // namespace

TEST_F(LeftColumn, KindViewHasTheElevenDefaultsAndStoredChoices)
{
    const QStringList defaults = {"WhatsApp",     "Telegram",  "Facebook",       "Messenger",       "Line",
                                  "Zalo(hidden)", "Instagram", "Tiktok(hidden)", "Discord(hidden)", "Skype(hidden)",
                                  "Rovozi"};
    auto list = CurrentAppUtil::AppListItem(false);
    EXPECT_EQ(names(list), defaults);
    EXPECT_EQ(list[10]->AppType(), int(enumAppType::Rovozi));
    qDeleteAll(list);

    entries.Update(stored("Zalo", user, true, false));
    entries.Update(stored("WhatsApp", "someone else", false, false));
    list = CurrentAppUtil::AppListItem(false);
    EXPECT_EQ(list[5]->AppName(), "Zalo");
    EXPECT_TRUE(list[5]->IsUsed());
    EXPECT_TRUE(list[0]->IsUsed()); // another user's choice does not count
    qDeleteAll(list);
}

TEST_F(LeftColumn, GroupViewStartsWithTheSystemGroup)
{
    entries.Update(stored("B", user, true, true, 2));
    entries.Update(stored("A", user, true, true, 1));
    entries.Update(stored("Zalo", user, true, false));
    auto list = CurrentAppUtil::AppListItem(true);
    EXPECT_EQ(names(list), (QStringList{QStringLiteral("未分组(系统)"), "A", "B"}));
    for (const AppItemVM *e : list) {
        EXPECT_TRUE(e->IsGroup());
        EXPECT_EQ(e->AppType(), int(enumAppType::UserDefined));
    }
    qDeleteAll(list);
}

TEST_F(LeftColumn, SaveUpdateAndDeleteStoreEntriesForTheUser)
{
    AppItemVM system(QStringLiteral("未分组(系统)"), 16, true, true);
    const auto before = entries.ListApp(user).size();
    CurrentAppUtil::Instance().SaveAppList(&system);
    EXPECT_EQ(entries.ListApp(user).size(), before); // never stored

    AppItemVM zalo("Zalo", int(enumAppType::Zalo), true, false);
    AppItemVM groupA("A", 16, true, true);
    AppItemVM groupGone("Gone", 16, true, true);
    for (const AppItemVM *e : {&zalo, &groupA, &groupGone})
        CurrentAppUtil::Instance().SaveAppList(e);
    EXPECT_TRUE(entries.GetApp("Zalo", user)->IsUsed);
    EXPECT_EQ(entries.GetApp("A", user)->UserId, user);

    // An ownerless row found by the lookup becomes the user's.
    entries.Update(stored("Shared", "", false, true));
    AppItemVM shared("Shared", 16, true, true);
    CurrentAppUtil::Instance().SaveAppList(&shared);
    EXPECT_EQ(entries.GetApp("Shared", user)->UserId, user);

    QList<AppItemVM *> order{&system, &groupA, &zalo, &shared};
    CurrentAppUtil::Instance().UpdateList(order);
    EXPECT_EQ(order.size(), 3); // the caller's list lost the system group
    EXPECT_EQ(entries.GetApp("A", user)->AppOrder, 0);
    EXPECT_EQ(entries.GetApp("Zalo", user)->AppOrder, 1);
    EXPECT_EQ(entries.GetApp("Shared", user)->AppOrder, 2);
    EXPECT_EQ(entries.GetApp("Gone", user)->AppOrder, -1);

    CurrentAppUtil::Instance().DelAppList(&groupGone);
    EXPECT_FALSE(entries.GetApp("Gone", user).has_value());
}

TEST_F(LeftColumn, EntriesSaveTheirChoiceAndImagesFollowTheKind)
{
    auto &apps = CurrentAppUtil::Instance();
    apps.setAppList({new AppItemVM("Zalo", int(enumAppType::Zalo), false, false),
                     new AppItemVM("Zalo", int(enumAppType::Zalo), false, false)});
    AppItemVM zalo("Zalo", int(enumAppType::Zalo), true, false);
    zalo.SaveTranslationSettings();
    EXPECT_TRUE(apps.AppList()[0]->IsUsed());
    EXPECT_FALSE(apps.AppList()[1]->IsUsed()); // only the first of the same name
    EXPECT_TRUE(entries.GetApp("Zalo", user)->IsUsed);
    AppItemVM line("Line", int(enumAppType::Line), true, false);
    line.SaveTranslationSettings(); // not in the live list: only the stored row changes
    EXPECT_EQ(apps.AppList().size(), 2);
    EXPECT_TRUE(entries.GetApp("Line", user).has_value());

    EXPECT_EQ(CurrentAppUtil::GetImage(enumAppType::UserDefined), "");
    EXPECT_EQ(CurrentAppUtil::GetImage(enumAppType::AI), "");
    EXPECT_EQ(CurrentAppUtil::GetImage(enumAppType::Rovozi), "res://Corvanti/Resources/logo/Rovozi.png");
    EXPECT_EQ(CurrentAppUtil::GetImage(enumAppType::FacebookBusiness), "res://Corvanti/Resources/logo/facebook.png");
    line.setAppType(int(enumAppType::Telegram));
    EXPECT_EQ(line.AppImage(), "res://Corvanti/Resources/logo/telegramZ.png");
}

TEST_F(LeftColumn, ReloadRebuildsTheListAndStoresTheChoice)
{
    SystemSettingService settings;
    SystemSettingModel s;
    s.ID = s.UserId = CurrentUserUtil::Instance().CurrentUser.userId;
    settings.AddSystemSetting(s);
    CurrentUserUtil::Instance().ReloadAppList(true);
    EXPECT_EQ(CurrentAppUtil::Instance().AppList().first()->AppName(), QStringLiteral("未分组(系统)"));
    EXPECT_TRUE(settings.GetSystemSetting(s.ID)->IsGroupView);
    CurrentUserUtil::Instance().ReloadAppList(false);
    EXPECT_EQ(CurrentAppUtil::Instance().AppList().size(), 11);
    EXPECT_FALSE(settings.GetSystemSetting(s.ID)->IsGroupView);

    EXPECT_EQ(ViewModel::ParseEnumAppType("Rovozi"), enumAppType::Rovozi);
    EXPECT_EQ(ViewModel::ParseEnumAppType("3"), enumAppType::Telegram);
    EXPECT_FALSE(ViewModel::ParseEnumAppType("whatsapp").has_value());
}
