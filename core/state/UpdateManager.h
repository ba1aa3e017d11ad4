#pragma once
// What the shell needs of the installer and update framework: a manager on the update feed that
// checks for an update. The framework registers its factory with Globals; without one the program
// was not installed through it.

#include "common/Errors.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace Corvanti::Core::Utils {

struct UpdateInfo {
    QString Version;         // the new version as the feed names it
    qint64 DownloadSize = 0; // bytes
};

class IUpdateManager {
public:
    virtual ~IUpdateManager() = default;
    virtual QString FeedUrl() const = 0;
    // Nothing when the program is up to date.
    virtual QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() = 0;
};

// The program was not installed through the update framework, so it cannot update itself.
class NotInstalledException : public Corvanti::InvalidOperationException {
public:
    NotInstalledException()
        : InvalidOperationException(QStringLiteral("the program was not installed through the update framework"))
    {}
};

} // namespace Corvanti::Core::Utils
