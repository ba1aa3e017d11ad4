#include "platform/desktop/DesktopNotifications.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace Corvanti::Platform::Desktop {
namespace {

class FreedesktopNotifications : public INotificationSink {
public:
    explicit FreedesktopNotifications(const QDBusConnection &bus) : m_bus(bus) {}

    void Show(const DesktopNotice &notice) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        if (notice.suppressSound)
            hints.insert(QStringLiteral("suppress-sound"), true);
        call << notice.appName << uint(0) << QString() << notice.summary << notice.body << QStringList()
             << hints << qint32(notice.expireTimeoutMs);
        // The id the server answers with is of no use: nothing replaces or closes a notice.
        m_bus.send(call);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

std::unique_ptr<INotificationSink> CreateFreedesktopNotifications(const QDBusConnection &bus)
{
    return std::make_unique<FreedesktopNotifications>(bus);
}

} // namespace Corvanti::Platform::Desktop
