#pragma once
// The start-up chain of the process. Every step after Configure does nothing once an exit code is
// decided: 0 when a running workstation was woken, a helper's code when the engine ran a helper.

#include "core/browser/BrowserRuntime.h"
#include "core/startup/CoreApplication.h"
#include "platform/ui/OverlayIcon.h"
#include "platform/PlatformOptions.h"

#include <functional>
#include <memory>

namespace Corvanti::Core {

class AppBuilder {
public:
    using Factory = std::function<std::unique_ptr<CoreApplication>(int &argc, char **argv)>;

    template <class TApp>
    static AppBuilder Configure(int &argc, char **argv)
    {
        return AppBuilder(argc, argv, [](int &c, char **v) { return std::make_unique<TApp>(c, v); });
    }

    AppBuilder &Self() { return *this; }
    AppBuilder &UseWebBrowser(IWebBrowerOptions &options);
    AppBuilder &SingleInstance();
    AppBuilder &UsePlatform(std::shared_ptr<Platform::IPlatformOptions> options);
    AppBuilder &UseOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon);
    // Data root, store, services, the application object and its whole life.
    AppBuilder &Initialize();

    int ExitCode() const { return m_exitCode; }
    CoreApplication *Instance() const { return m_instance.get(); }

    // The data root: $XDG_DATA_HOME (default ~/.local/share) joined with "Brevanto"; read anew each time.
    static QString Root();
    // Makes the data root (owner-only) and takes every right of other users from it and from what it holds.
    static void PreparePrivateRoot(const QString &root);
    // The desktop shortcut action of the platform options (empty before UsePlatform).
    static std::function<Platform::ShortcutResult()> AddToDeskTop;

private:
    AppBuilder(int &argc, char **argv, Factory factory);

    int &m_argc;
    char **m_argv;
    Factory m_factory;
    std::unique_ptr<CoreApplication> m_instance;
    std::shared_ptr<Platform::IPlatformOptions> m_platform;
    std::shared_ptr<Platform::IOverlayIcon> m_overlayIcon;
    int m_exitCode = -1;
};

} // namespace Corvanti::Core
