#include "platform/desktop/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace Corvanti::Platform::Desktop {
namespace {

// A file manager that is not running is started by the bus; one that hangs is given up on.
constexpr int CallTimeoutMs = 10000;

class FreedesktopFileManager : public IFileManager {
public:
    explicit FreedesktopFileManager(const QDBusConnection &bus) : m_bus(bus) {}

    void ShowItems(const QStringList &uris, std::function<void(bool shown)> done) override
    {
        // Without a session bus (a desktop that runs none) no call ever answers: the answer is no.
        if (!m_bus.isConnected()) {
            QTimer::singleShot(0, [done = std::move(done)] {
                if (done)
                    done(false);
            });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                             const bool shown = !finished->isError();
                             finished->deleteLater();
                             if (done)
                                 done(shown);
                         });
    }

private:
    QDBusConnection m_bus;
};

} // namespace

std::unique_ptr<IFileManager> CreateFreedesktopFileManager(const QDBusConnection &bus)
{
    return std::make_unique<FreedesktopFileManager>(bus);
}

} // namespace Corvanti::Platform::Desktop
