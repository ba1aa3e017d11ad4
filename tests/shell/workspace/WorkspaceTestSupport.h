/*
 * Builds the setting in which the centre view is tested. The fixture makes its services over one
 * store, SetUp puts them into the process-wide container and fills the current user, and
 * saveAccounts writes rows for that user. After that, open builds the view model and then the view
 * on top of it, so accounts saved earlier are already in the store at that point. Tests read the
 * result back through ids and shownPages, and the two entry helpers make selections to hand to
 * open.
 */
#pragma once
// A workspace over a real store in a temporary data folder, with the process's container holding
// the local services, and pages that open nothing beyond this machine.

#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace Corvanti::Testing {

using Corvanti::View::AppCenterView;
using Corvanti::View::BaseApp;

struct Account {
    // Also gives the row its name: id "a1" is saved with AppName "name a1".
    const char *id;
    const char *type;
    int order;
    const char *group; // none: no group
};

class WorkspaceTest : public ::testing::Test {
protected:
    // Shared by the current user and the rows of saveAccounts, so both name the same owner.
    static constexpr const char *UserId = "user-1";

    void SetUp() override
    {
        allowEngineAsRoot();
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Store::DocumentStore>(store);
        ioc.Builder().AddSingleton<Core::Service::IChatListService>(chats);
        ioc.Builder().AddSingleton<Core::Service::ISystemSettingService>(settings);
        ioc.Builder().AddSingleton<Core::Service::IAccessTokenService>(logins);
        ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
            std::make_shared<Core::Service::AppSuportListService>(store));
        // The container keeps what earlier tests registered (the panels' view models among it):
        // what those need comes from this test's store.
        ioc.Builder().AddSingleton<Core::Service::ITranslateService>(
            std::make_shared<Core::Service::TranslateService>(store));
        ioc.RegisterServices();
        auto &user = Core::Utils::CurrentUserUtil::Instance();
        // The current user outlives a single test, so it is emptied first; otherwise fields not
        // set below would carry over.
        user.CurrentUser = {};
        user.CurrentUser.ID = QStringLiteral("login-1");
        user.CurrentUser.userId = QString::fromLatin1(UserId);
        user.setLandscapeMode(true);
    }

    void TearDown() override
    {
        // The view was built on the raw mainVm pointer and therefore goes first. Pending events
        // are then delivered while the store and services, being members, still exist.
        view.reset();
        mainVm.reset();
        QApplication::processEvents();
    }

    void saveAccounts(const QList<Account> &accounts)
    {
        for (const Account &a : accounts) {
            Core::Models::ChatListModel row;
            row.ID = QString::fromLatin1(a.id);
            row.UserId = QString::fromLatin1(UserId);
            row.AppType = QString::fromLatin1(a.type);
            row.AppName = QStringLiteral("name ") + row.ID;
            row.AppOrder = a.order;
            // Read as UTF-8, unlike the Latin-1 fields above, so a group name may hold Chinese
            // text.
            if (a.group)
                row.AppGroup = QString::fromUtf8(a.group);
            chats->AddChat(row);
        }
    }

    // The pages show a blank document, the browser being made only for the page on screen.
    static AppCenterView::PageFactory blankPages()
    {
        // Captures nothing, so the factory does not depend on the fixture's lifetime.
        return [](ViewModel::enumAppType type, const QString &id) {
            auto page = std::make_unique<BaseApp>(id);
            page->setAppType(type);
            page->setWebUrl(QStringLiteral("about:blank"));
            return page;
        };
    }

    // W can be a subclass that takes the same three constructor arguments. The returned pointer is
    // owned by `view` and must not be deleted by the test.
    template <typename W = AppCenterView>
    W *open(ViewModel::AppItemVM *entry = nullptr, AppCenterView::PageFactory pages = blankPages())
    {
        mainVm = std::make_unique<ViewModel::MainWindowVM>(chats, store);
        // Set before the view is constructed, so its constructor already finds the selection.
        mainVm->setCurrentAppType(entry);
        auto *made = new W(mainVm.get(), nullptr, std::move(pages));
        view.reset(made);
        return made;
    }

    static QStringList ids(const QList<BaseApp *> &pages)
    {
        QStringList out;
        for (const BaseApp *p : pages)
            out << p->ID();
        return out;
    }

    // Needs an earlier open. isHidden is asked, not isVisible, because a child page of a window
    // that was never shown is invisible without being hidden.
    QStringList shownPages() const
    {
        QStringList out;
        for (const BaseApp *p : view->AppList())
            if (!p->isHidden())
                out << p->ID();
        return out;
    }

    // Declared first: the store's path comes from it, and the folder outlives every member below.
    TempDataDir temp;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("data/Brevanto/store.db")));
    std::shared_ptr<Core::Service::ChatListService> chats = std::make_shared<Core::Service::ChatListService>(store);
    std::shared_ptr<Core::Service::SystemSettingService> settings =
        std::make_shared<Core::Service::SystemSettingService>(store);
    std::shared_ptr<Core::Service::AccessTokenService> logins =
        std::make_shared<Core::Service::AccessTokenService>(store);
    std::unique_ptr<ViewModel::MainWindowVM> mainVm;
    std::unique_ptr<AppCenterView> view;
};

inline ViewModel::AppItemVM *kindEntry(const char *name, ViewModel::enumAppType type, QObject *parent)
{
    return new ViewModel::AppItemVM(QString::fromLatin1(name), int(type), true, false, parent);
}

// Differs from kindEntry in the fixed UserDefined type and in the last flag, which is true here.
inline ViewModel::AppItemVM *groupEntry(const QString &name, QObject *parent)
{
    return new ViewModel::AppItemVM(name, int(ViewModel::enumAppType::UserDefined), true, true, parent);
}

} // namespace Corvanti::Testing
