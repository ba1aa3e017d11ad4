// Entry of Corvanti.Windows: the start-up chain. An orderly stop ends the process with status 0; a
// stop that outlives its bound ends it with status 1 (see OrderlyStop).
#include "client/calling/media/MediaThreads.h"
#include "client/client/RealComponents.h"
#include "common/Logging.h"
#include "core/browser/BrowserRuntime.h"
#include "core/startup/App.h"
#include "core/startup/AppBuilder.h"
#include "core/startup/OrderlyStop.h"
#include "core/utils/IocUtil.h"
#include "platform/ui/OverlayIcon.h"
#include "platform/PlatformOptions.h"
#include "shell/assistant/AssistantServices.h"
#include "shell/settings/SettingsServices.h"
#include "shell/signin/Login.h"
#include "shell/tools/CustomerCenter.h"

using namespace Corvanti;

int main(int argc, char **argv)
{
    // The toolkit's and the engine's own messages are debug lines (CORVANTI_DEBUG=1).
    Log::RouteToolkitMessages();
    // From the first moment: a stop signal during start-up stops the program as cleanly as later.
    Core::OrderlyStop::InstallSignalHandlers();
    Core::MyWebBrowserOptions browser(argc, argv);
    // Before the first Rovozi page opens its client runtime.
    Quelvan::Client::InstallRealComponents();
    Core::App::SetLoginWindowFactory(&SignIn::Login::CreateFirstWindow);
    Tools::AddCustomerTools(Core::Utils::IocUtil::Instance().Builder());
    ViewModel::AddAssistantViewModels(Core::Utils::IocUtil::Instance().Builder());
    Settings::AddSettingsViewModels(Core::Utils::IocUtil::Instance().Builder());
    Settings::UseFeedUpdater();
    auto builder = Core::AppBuilder::Configure<Core::App>(argc, argv);
    builder.UseWebBrowser(browser)
        .SingleInstance()
        .UsePlatform(std::make_shared<Platform::LinuxPlatformOptions>())
        .UseOverlayIcon(std::make_shared<Platform::TaskbarOverlay>())
        .Initialize();
    // The calls' own threads end before the process does.
    Quelvan::Core::Util::MediaThreads::JoinAll(std::chrono::seconds(3));
    return 0;
}
