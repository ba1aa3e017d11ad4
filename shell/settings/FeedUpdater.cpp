#include "shell/settings/FeedUpdater.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Json.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"
#include "common/http/Client.h"
#include "core/startup/AppBuilder.h"
#include "core/state/Globals.h"
#include "platform/PlatformOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QUrl>
#include <QVersionNumber>

#include <quazip/JlCompress.h>

namespace Corvanti::Settings {

namespace {

struct ReleaseFeed {
    QString version;
    qint64 size = 0;
    QString package;
    QString sha256;
    QString signature;
};

} // namespace
} // namespace Corvanti::Settings

CORVANTI_JSON_RECORD(Corvanti::Settings::ReleaseFeed, version, size, package, sha256, signature)

namespace Corvanti::Settings {

using Core::Utils::UpdateInfo;

namespace {

constexpr qsizetype FeedBodyLimit = 64 * 1024;
constexpr std::chrono::milliseconds StallTimeout{60000};

FeedUpdateManager::Installer &installer()
{
    static FeedUpdateManager::Installer hook;
    return hook;
}

QString joinUrl(const QString &base, const QString &name)
{
    QString b = base;
    if (!b.endsWith(QLatin1Char('/')))
        b += QLatin1Char('/');
    return QUrl(b).resolved(QUrl(name)).toString();
}

void defaultInstall(const QString &packagePath, const UpdateInfo &info)
{
    const QFileInfo program(Platform::LinuxPlatformOptions::ProgramPath());
    QDir installRoot = program.absoluteDir();
    installRoot.cdUp();
    const QString staged = installRoot.filePath(QStringLiteral("app-") + info.Version);
    QDir(staged).removeRecursively();
    if (JlCompress::extractDir(packagePath, staged).isEmpty())
        throw StorageException(QStringLiteral("the update package could not be unpacked"));
    const QString current = program.absolutePath();
    const QString previous = installRoot.filePath(QStringLiteral("previous"));
    QDir(previous).removeRecursively();
    if (QFileInfo::exists(current) && !QDir().rename(current, previous))
        throw StorageException(QStringLiteral("the installed program could not be moved aside"));
    if (!QDir().rename(staged, current)) {
        QDir().rename(previous, current);
        throw StorageException(QStringLiteral("the new version could not be put in place"));
    }
    QProcess::startDetached(program.absoluteFilePath(), {});
    QCoreApplication::quit();
}

} // namespace

FeedUpdateManager::FeedUpdateManager(QString feedUrl, QString currentVersion, QString dataRoot)
    : m_feed(std::move(feedUrl)),
      m_currentVersion(currentVersion.isEmpty() ? QString::fromLatin1(Core::Utils::Globals::SOFTWARE_VERSION)
                                                : std::move(currentVersion)),
      m_dataRoot(dataRoot.isEmpty() ? Core::AppBuilder::Root() : std::move(dataRoot))
{}

QString FeedUpdateManager::PackagePath() const
{
    return QDir(m_dataRoot).filePath(QStringLiteral("update.zip"));
}

bool FeedUpdateManager::IsAcceptableSource(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

QByteArray FeedUpdateManager::ReleaseKey()
{
    const QString configured = qEnvironmentVariable("CORVANTI_UPDATE_PUBLIC_KEY").trimmed();
    return QByteArray::fromHex((configured.isEmpty() ? QString::fromLatin1(BuiltInReleaseKey) : configured).toLatin1());
}

void FeedUpdateManager::SetInstaller(Installer hook)
{
    installer() = std::move(hook);
}

QCoro::Task<std::optional<UpdateInfo>> FeedUpdateManager::CheckForUpdatesAsync()
{
    const QUrl url(joinUrl(m_feed, QStringLiteral("releases.json")));
    if (!IsAcceptableSource(url))
        throw InvalidOperationException(QStringLiteral("the update feed must be an https address"));
    Http::Request request;
    request.url = url;
    request.timeout = StallTimeout;
    request.bodyLimit = FeedBodyLimit;
    QCoro::Task<Http::Response> sending = Http::SendAsync(nullptr, std::move(request));
    const Http::Response response = co_await std::move(sending);
    Http::EnsureSuccess(response);
    co_return ReadFeed(response.body, m_feed, m_currentVersion);
}

std::optional<UpdateInfo> FeedUpdateManager::ReadFeed(const QByteArray &body, const QString &feedUrl,
                                                      const QString &currentVersion)
{
    const ReleaseFeed feed = Json::fromText<ReleaseFeed>(body, Json::Formats::ClientStored.strict());
    const QVersionNumber offered = QVersionNumber::fromString(feed.version);
    if (offered.isNull() || offered <= QVersionNumber::fromString(currentVersion))
        return std::nullopt;
    UpdateInfo info;
    info.Version = offered.normalized().toString();
    info.DownloadSize = feed.size;
    info.PackageUrl = joinUrl(feedUrl, feed.package);
    info.Sha256 = QByteArray::fromHex(feed.sha256.toLatin1());
    info.Signature = QByteArray::fromBase64(feed.signature.toLatin1());
    return info;
}

QCoro::Task<void> FeedUpdateManager::DownloadUpdatesAsync(UpdateInfo info, std::function<void(int)> progress,
                                                          std::stop_token stop)
{
    const QUrl url(info.PackageUrl);
    if (!IsAcceptableSource(url))
        throw InvalidOperationException(QStringLiteral("the update package must come from an https address"));
    QDir().mkpath(m_dataRoot);
    const QString target = PackagePath();
    const QString partial = target + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StorageException(QStringLiteral("could not write %1").arg(partial));
    bool finished = false;
    // The partial file goes whatever ends the download.
    auto cleanup = qScopeGuard([&] {
        if (!finished) {
            file.close();
            QFile::remove(partial);
        }
    });
    Http::Request request;
    request.url = url;
    request.timeout = StallTimeout;
    request.redirects = Http::Redirects::NoLessSafe;
    Http::ResponseStream stream = Http::ResponseStream::Open(nullptr, std::move(request), stop);
    QCoro::Task<Http::Response> heading = stream.HeadAsync();
    const Http::Response head = co_await std::move(heading);
    Http::EnsureSuccess(head);
    qint64 total = info.DownloadSize;
    if (total <= 0)
        total = head.header("Content-Length").toLongLong();
    Crypto::Sha256Stream hash;
    qint64 received = 0;
    int reported = -1;
    for (;;) {
        QCoro::Task<QByteArray> reading = stream.ReadAsync();
        const QByteArray chunk = co_await std::move(reading);
        if (chunk.isEmpty())
            break;
        if (file.write(chunk) != chunk.size())
            throw StorageException(QStringLiteral("could not write %1").arg(partial));
        hash.update(chunk.constData(), chunk.size());
        received += chunk.size();
        if (total > 0 && progress) {
            const int percent = int(qMin<qint64>(100, received * 100 / total));
            if (percent != reported) {
                reported = percent;
                progress(percent);
            }
        }
    }
    file.close();
    const QByteArray digest = hash.final();
    if (!Crypto::constantTimeEquals(digest, info.Sha256) ||
        !Crypto::ed25519Verify(ReleaseKey(), info.Sha256, info.Signature))
        throw CryptographicException(
            Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("更新包校验失败，已丢弃")));
    QFile::remove(target);
    if (!QFile::rename(partial, target))
        throw StorageException(QStringLiteral("could not move the package to %1").arg(target));
    finished = true;
    if (progress && reported != 100)
        progress(100);
}

bool FeedUpdateManager::VerifyPackage(const QString &path, const UpdateInfo &info)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Crypto::Sha256Stream hash;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        hash.update(chunk.constData(), chunk.size());
    }
    return Crypto::constantTimeEquals(hash.final(), info.Sha256) &&
           Crypto::ed25519Verify(ReleaseKey(), info.Sha256, info.Signature);
}

void FeedUpdateManager::ApplyUpdatesAndRestart(const UpdateInfo &info)
{
    // Checked again on disk: the file may have changed since it was downloaded.
    const QString package = PackagePath();
    if (!VerifyPackage(package, info)) {
        QFile::remove(package);
        throw CryptographicException(
            Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("更新包校验失败，已丢弃")));
    }
    if (installer())
        installer()(package, info);
    else
        defaultInstall(package, info);
}

} // namespace Corvanti::Settings
