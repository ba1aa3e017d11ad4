#pragma once
// The desktop's notification service and file manager as the tests stand them in on their private
// bus: each records the calls it is sent.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace Quelvan::Testing {

struct ReceivedNotice {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Registers itself on the connection; false when the name or path is taken.
    bool registerOn(QDBusConnection connection);
    QList<ReceivedNotice> received;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool registerOn(QDBusConnection connection);
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId);
};

} // namespace Quelvan::Testing
