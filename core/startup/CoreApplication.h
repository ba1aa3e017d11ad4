#pragma once
// The application base: engine start with profile repair, the application's OnStartup, engine
// shut-down, and the containment of failures thrown by event handlers.

#include <QApplication>

#include <functional>
#include <memory>
#include <stdexcept>

namespace Corvanti::Platform {
class IOverlayIcon;
}

namespace Corvanti::Core {

class CoreApplication : public QApplication {
    Q_OBJECT
public:
    CoreApplication(int &argc, char **argv);
    ~CoreApplication() override;

    virtual void SetOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon);
    // Runs the UI until the program quits; returns the UI loop's exit code.
    virtual int OnStartup();

    // The whole life of the workstation after the start-up chain; returns when the program ends.
    int OnInitialize();

    // A failure escaping an event handler is written to the console and reported; the event counts
    // as not handled and the program carries on.
    bool notify(QObject *receiver, QEvent *event) override;

    // Where a contained failure goes (the backend's error table unless replaced).
    using FailureReporter = std::function<void(const std::exception &)>;
    static void SetFailureReporter(FailureReporter reporter);

private:
    static void containFailure(const std::exception &ex);
};

} // namespace Corvanti::Core
