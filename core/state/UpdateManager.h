#pragma once
// What the shell needs of the installer and update framework: a manager on the update feed that
// checks for an update. The framework registers its factory with Globals; without one the program
// was not installed through it.

#include "common/Errors.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

namespace Corvanti::Core::Utils {

struct UpdateInfo {
    QString Version;         // the new version as the feed names it
    qint64 DownloadSize = 0; // bytes
    QString PackageUrl;      // where the package is fetched
    QByteArray Sha256;       // of the package, 32 bytes
    QByteArray Signature;    // Ed25519 over Sha256 by the release key, 64 bytes
};

// The program was not installed through the update framework, so it cannot update itself.
class NotInstalledException : public Corvanti::InvalidOperationException {
public:
    NotInstalledException()
        : InvalidOperationException(QStringLiteral("the program was not installed through the update framework"))
    {}
};

class IUpdateManager {
public:
    virtual ~IUpdateManager() = default;
    virtual QString FeedUrl() const = 0;
    // Nothing when the program is up to date.
    virtual QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() = 0;
    // Fetches the package, reporting whole percentages (possibly from another thread); a stop
    // request ends it with OperationCanceled.
    virtual QCoro::Task<void> DownloadUpdatesAsync(UpdateInfo info, std::function<void(int)> progress,
                                                   std::stop_token stop)
    {
        Q_UNUSED(info);
        Q_UNUSED(progress);
        Q_UNUSED(stop);
        throw NotInstalledException();
        co_return;
    }
    // Installs the downloaded package and restarts the program.
    virtual void ApplyUpdatesAndRestart(const UpdateInfo &info)
    {
        Q_UNUSED(info);
        throw NotInstalledException();
    }
};

} // namespace Corvanti::Core::Utils
