/*
 * Creates the one user-state object on first use and, on request, rebuilds the left column grouped
 * or ungrouped before recording that choice for the user.
 */
#include "core/state/CurrentUserUtil.h"

#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/utils/IocUtil.h"

#include <QCoreApplication>

namespace Corvanti::Core::Utils {

CurrentUserUtil &CurrentUserUtil::Instance()
{
    static CurrentUserUtil *instance = [] {
        auto *util = new CurrentUserUtil();
        // Whichever thread asks first creates the object, so it is moved to the application's
        // thread; without an application it stays where it was made.
        if (QCoreApplication::instance() && util->thread() != QCoreApplication::instance()->thread())
            util->moveToThread(QCoreApplication::instance()->thread());
        return util;
    }();
    return *instance;
}

void CurrentUserUtil::ReloadAppList(bool groupView)
{
    CurrentAppUtil::Instance().setAppList(CurrentAppUtil::AppListItem(groupView));
    auto settings = IocUtil::Instance().Resolve<Service::ISystemSettingService>();
    if (!settings)
        return;
    if (auto record = settings->GetSystemSetting(CurrentUser.userId)) {
        record->IsGroupView = groupView;
        settings->UpdateSystemSetting(*record);
    }
}

} // namespace Corvanti::Core::Utils
