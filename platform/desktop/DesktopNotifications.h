#pragma once
// Desktop notices through the session's notification service (org.freedesktop.Notifications).

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace Corvanti::Platform::Desktop {

struct DesktopNotice {
    QString appName;
    QString summary;
    // Servers that read markup read the body as markup: the caller escapes what it must.
    QString body;
    // -1: the server's own default.
    int expireTimeoutMs = -1;
    bool suppressSound = false;
};

class INotificationSink {
public:
    virtual ~INotificationSink() = default;
    // Hands the notice over without waiting for an answer; a notice that cannot be shown is lost.
    virtual void Show(const DesktopNotice &notice) = 0;
};

// The Notify call on the bus given (the session bus in the program, a private one in tests).
std::unique_ptr<INotificationSink> CreateFreedesktopNotifications(const QDBusConnection &bus);

} // namespace Corvanti::Platform::Desktop
