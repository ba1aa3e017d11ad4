#pragma once
// The shell's application object: UI culture, backend client, service provider, built-in AI presets,
// the single-instance listener and the first window.

#include "core/startup/CoreApplication.h"

#include <QPointer>

#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace Corvanti::Platform {
class SingleInstanceServer;
}
namespace Corvanti::Core::Store {
class DocumentStore;
}

namespace Corvanti::Core {

class App : public CoreApplication {
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    void SetOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon) override;
    int OnStartup() override;

    static bool IsChineseCulture(const QString &name);

    // Starts the single-instance listener on the calling thread's event loop; the returned server
    // lives with the parent.
    static Platform::SingleInstanceServer *Listen(QObject *parent);
    // What "ACTIVATE" does: the open main window, when there is one, comes back normal and visible.
    static void ActivateMainWindow();
    // The first open top-level window whose class is MainWindow, or none.
    static QWidget *FindMainWindow();

    // Makes the first window: the sign-in window with its view model, which the shell provides. The
    // program ends when that window closes; every other window is disposed with it.
    using LoginWindowFactory = std::function<std::unique_ptr<QWidget>()>;
    static void SetLoginWindowFactory(LoginWindowFactory factory);
    // Once the window has really closed (a close it refuses leaves it shown), disposes every other
    // top-level window and ends the UI loop (or runs `exit` in its place).
    static void EndWithWindow(QWidget *window, std::function<void()> exit = {});

    // Replaces every built-in preset in the store with the current 12; presets users made stay.
    // Without a store given, the process's store is resolved.
    static void initAiPrompts(std::shared_ptr<Store::DocumentStore> store = nullptr);
};

} // namespace Corvanti::Core
