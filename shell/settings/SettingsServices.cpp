#include "shell/settings/SettingsServices.h"

#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "platform/PlatformOptions.h"
#include "shell/settings/FeedUpdater.h"
#include "shell/settings/SystemProxyVM.h"
#include "shell/settings/SystemSettingCenterVM.h"
#include "shell/settings/UpdateWindow.h"
#include "shell/settings/UpdateWindowVM.h"

#include <QFileInfo>

namespace Corvanti::Settings {

using Core::Utils::ServiceProvider;

void AddSettingsViewModels(Core::Utils::ServiceCollection &services)
{
    services.AddTransient<SystemSettingCenterVM>(
        std::function<std::shared_ptr<SystemSettingCenterVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<SystemSettingCenterVM>(p.GetService<Core::Service::ISystemSettingService>(),
                                                           p.GetService<Core::Service::ISystemProxyService>(),
                                                           p.GetService<Core::Service::IChatListService>());
        }));
    services.AddTransient<SystemProxyVM>(
        std::function<std::shared_ptr<SystemProxyVM>(ServiceProvider &)>([](ServiceProvider &p) {
            return std::make_shared<SystemProxyVM>(p.GetService<Core::Service::ISystemProxyService>());
        }));
    services.AddTransient<UpdateWindowVM>(std::function<std::shared_ptr<UpdateWindowVM>(ServiceProvider &)>(
        [](ServiceProvider &) { return std::make_shared<UpdateWindowVM>(); }));
}

void UseFeedUpdater()
{
    if (!QFileInfo(Platform::LinuxPlatformOptions::ProgramPath()).isFile())
        return;
    Core::Utils::Globals::SetUpdateFramework([](const QString &feed) -> std::shared_ptr<Core::Utils::IUpdateManager> {
        if (feed.isEmpty())
            return nullptr;
        return std::make_shared<FeedUpdateManager>(feed);
    });
    Core::Utils::Globals::Instance().SetUpdatePresenter(
        [](std::shared_ptr<Core::Utils::IUpdateManager> manager, Core::Utils::UpdateInfo info) -> QCoro::Task<void> {
            UpdateWindowVM vm(std::move(manager), info);
            UpdateWindow window(&vm);
            window.exec();
            co_return;
        });
}

} // namespace Corvanti::Settings
