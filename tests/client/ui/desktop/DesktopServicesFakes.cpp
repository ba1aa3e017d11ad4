/*
 * Puts two recording objects on a D-Bus connection under the freedesktop names that clients call,
 * and keeps the calls that arrive in lists for the tests to read.
 */
#include "DesktopServicesFakes.h"

namespace Quelvan::Testing {

bool FakeNotificationService::registerOn(QDBusConnection connection)
{
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object.
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int expireTimeout)
{
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // The id is the count after appending: 1 for the first notice, never 0. A replacing notice
    // gets a new id too.
    return uint(received.size());
}

bool FakeFileManager::registerOn(QDBusConnection connection)
{
    return connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

void FakeFileManager::ShowItems(const QStringList &uris, const QString &)
{
    shown.append(uris);
}

} // namespace Quelvan::Testing
