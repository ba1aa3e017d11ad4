#pragma once
// Our own updater over the update feed. The feed's "releases.json" names the newest release:
//   {"version": "1.2.7", "size": 52428800, "package": "Corvanti-1.2.7.zip",
//    "sha256": "<64 hex digits>", "signature": "<Base64 of 64 bytes>"}
// where the signature is Ed25519 by the release key over the 32 bytes of the package's SHA-256. A
// package is written to "update.zip" in the data root and installed only after both verify.

#include "core/state/UpdateManager.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Corvanti::Settings {

class FeedUpdateManager : public Core::Utils::IUpdateManager {
public:
    // The release key's public half (hex); CORVANTI_UPDATE_PUBLIC_KEY replaces it.
    static constexpr const char *BuiltInReleaseKey = "aea897b39a863bf703da28b90af472d60d885d7a83a2a9db97abe917170858ab";

    explicit FeedUpdateManager(QString feedUrl, QString currentVersion = {}, QString dataRoot = {});

    QString FeedUrl() const override { return m_feed; }
    QCoro::Task<std::optional<Core::Utils::UpdateInfo>> CheckForUpdatesAsync() override;
    QCoro::Task<void> DownloadUpdatesAsync(Core::Utils::UpdateInfo info, std::function<void(int)> progress,
                                           std::stop_token stop) override;
    void ApplyUpdatesAndRestart(const Core::Utils::UpdateInfo &info) override;

    QString PackagePath() const;

    // The feed's text as the release it offers; none when that is not newer than currentVersion.
    // Throws FormatException for a text that is not the feed's record.
    static std::optional<Core::Utils::UpdateInfo> ReadFeed(const QByteArray &body, const QString &feedUrl,
                                                           const QString &currentVersion);

    // Whether the file's SHA-256 is the release's and the release key signed it.
    static bool VerifyPackage(const QString &path, const Core::Utils::UpdateInfo &info);
    static QByteArray ReleaseKey();

    // Installs a verified package and restarts; the default unpacks it beside the installed program,
    // makes it the current one and starts it. Tests set their own.
    using Installer = std::function<void(const QString &packagePath, const Core::Utils::UpdateInfo &info)>;
    static void SetInstaller(Installer installer);

    // Feeds are fetched over HTTPS; plain HTTP only from this machine (a local mirror).
    static bool IsAcceptableSource(const QUrl &url);

private:
    QString m_feed;
    QString m_currentVersion;
    QString m_dataRoot;
};

} // namespace Corvanti::Settings
