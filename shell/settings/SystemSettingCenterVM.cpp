#include "shell/settings/SystemSettingCenterVM.h"

#include "common/Errors.h"
#include "common/Identifiers.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/MyWebBrowser.h"
#include "core/browser/ProxyRelay.h"
#include "core/service/LocalServices.h"
#include "core/startup/AppBuilder.h"
#include "core/startup/Culture.h"
#include "core/startup/LastChoices.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/settings/ProxyProbe.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>

#include <array>

namespace Corvanti::Settings {

using Core::Models::SystemProxyModel;
using Core::Models::SystemSettingModel;
using Core::Utils::CurrentUserUtil;

namespace {

SystemSettingCenterVM::InUseProfiles &inUseQuery()
{
    static SystemSettingCenterVM::InUseProfiles query;
    return query;
}

QSet<QString> profilesInUse()
{
    if (inUseQuery())
        return inUseQuery()();
    return Core::MyWebBrowser::OpenProfileIds();
}

SystemSettingCenterVM::HttpCacheClearing &httpCacheClearing()
{
    static SystemSettingCenterVM::HttpCacheClearing clearing;
    return clearing;
}

QString cacheRoot()
{
    return QDir(Core::AppBuilder::Root()).filePath(QStringLiteral("LocalStorage"));
}

} // namespace

const QStringList &SystemSettingCenterVM::cacheDirs()
{
    // The engine's HTTP, script, GPU and shader caches, and the transient folders of the earlier list.
    static const QStringList dirs = {
        QStringLiteral("Cache"),
        QStringLiteral("Code Cache"),
        QStringLiteral("GPUCache"),
        QStringLiteral("DawnCache"),
        QStringLiteral("GrShaderCache"),
        QStringLiteral("ShaderCache"),
        QStringLiteral("blob_storage"),
        QStringLiteral("JumpListIconsMostVisited"),
        QStringLiteral("JumpListIconsRecentClosed"),
        QStringLiteral("VideoDecodeStats"),
    };
    return dirs;
}

SystemSettingCenterVM::SystemSettingCenterVM(std::shared_ptr<Core::Service::ISystemSettingService> settings,
                                             std::shared_ptr<Core::Service::ISystemProxyService> proxies,
                                             std::shared_ptr<Core::Service::IChatListService> chats, QObject *parent)
    : ObservableObject(parent),
      m_settings(std::move(settings)),
      m_proxies(std::move(proxies)),
      m_chats(std::move(chats)),
      m_alive(std::make_shared<bool>(true))
{}

SystemSettingCenterVM::~SystemSettingCenterVM()
{
    *m_alive = false;
}

void SystemSettingCenterVM::SetInUseProfiles(InUseProfiles query)
{
    inUseQuery() = std::move(query);
}

void SystemSettingCenterVM::SetHttpCacheClearing(HttpCacheClearing clearing)
{
    httpCacheClearing() = std::move(clearing);
}

QString SystemSettingCenterVM::userId() const
{
    return CurrentUserUtil::Instance().CurrentUser.userId;
}

QCoro::Task<void> SystemSettingCenterVM::Init()
{
    fireAndForget(GetPublicIPAsync(), QStringLiteral("local address"));
    fireAndForget(GetTempFilesInRoaming(), QStringLiteral("cache size"));

    const QString u = userId();
    auto &current = CurrentUserUtil::Instance();
    if (std::optional<SystemSettingModel> stored = m_settings->GetSystemSetting(u)) {
        setLandscapeMode(stored->LandscapeMode);
        // The theme shown is the one in force (the main window's); the record follows it.
        setDayMode(current.DayMode());
        if (stored->DayMode != DayMode()) {
            stored->DayMode = DayMode();
            m_settings->UpdateSystemSetting(*stored);
        }
    } else {
        SystemSettingModel fresh;
        fresh.ID = u;
        fresh.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
        fresh.LandscapeMode = true;
        // The theme in force (the main window's), never a flip of it.
        fresh.DayMode = current.DayMode();
        fresh.IsGroupView = current.IsGroupView();
        fresh.GlobalCultureName = Core::Culture::InstalledUICultureName();
        m_settings->AddSystemSetting(fresh);
        setLandscapeMode(true);
        setDayMode(fresh.DayMode);
    }
    current.setLandscapeMode(LandscapeMode());
    current.setDayMode(DayMode());

    // The global row only: the user's per-account rows carry their own credentials.
    if (std::optional<SystemProxyModel> row = m_proxies->GetSystemProxy(u, QString::fromLatin1(GlobalProxyAppId))) {
        setUseProxy(row->UseProxy);
        setProxyProtocol(row->ProxyProtocol);
        setHost(row->Host);
        setPort(row->Port);
        setUserName(row->UserName);
        setPassword(row->Password);
    } else {
        SystemProxyModel fresh;
        fresh.UserId = u;
        fresh.AppID = QString::fromLatin1(GlobalProxyAppId);
        fresh.UseProxy = UseProxy();
        fresh.ProxyProtocol = ProxyProtocol();
        fresh.Host = Host();
        fresh.Port = Port();
        fresh.UserName = UserName();
        fresh.Password = Password();
        m_proxies->AddSystemProxy(fresh);
    }
    co_return;
}

void SystemSettingCenterVM::Save()
{
    storeSetting([this](SystemSettingModel &record) {
        record.LandscapeMode = LandscapeMode();
        // The record holds the look in force (see Init): one that differs is the user's switch.
        if (record.DayMode != DayMode())
            record.LookChosen = true;
        record.DayMode = DayMode();
    });
    auto &current = CurrentUserUtil::Instance();
    current.setLandscapeMode(LandscapeMode());
    current.setDayMode(DayMode());
    // The sign-in window of the next start shows it too.
    Core::LastChoices::KeepDayMode(DayMode());
}

bool SystemSettingCenterVM::SaveCultureName(const QString &culture)
{
    Core::LastChoices::KeepCulture(culture);
    try {
        return storeSetting([&culture](SystemSettingModel &record) { record.GlobalCultureName = culture; });
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("the interface language was not stored: ") + describeException(e));
        return false;
    }
}

bool SystemSettingCenterVM::storeSetting(const std::function<void(SystemSettingModel &)> &change)
{
    const QString u = userId();
    if (std::optional<SystemSettingModel> stored = m_settings->GetSystemSetting(u)) {
        change(*stored);
        return m_settings->UpdateSystemSetting(*stored);
    }
    SystemSettingModel fresh;
    fresh.ID = u;
    fresh.UserId = u;
    fresh.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
    fresh.LandscapeMode = LandscapeMode();
    fresh.DayMode = DayMode();
    fresh.IsGroupView = CurrentUserUtil::Instance().IsGroupView();
    change(fresh);
    m_settings->AddSystemSetting(fresh);
    return true;
}

void SystemSettingCenterVM::ApplyProxy()
{
    const QString u = userId();
    const QString app = QString::fromLatin1(GlobalProxyAppId);
    std::optional<SystemProxyModel> row = m_proxies->GetSystemProxy(u, app);
    SystemProxyModel record = row.value_or(SystemProxyModel{});
    record.AppID = app;
    record.UserId = u;
    record.UseProxy = UseProxy();
    record.ProxyProtocol = ProxyProtocol();
    record.Host = Host();
    record.Port = Port();
    record.UserName = UserName();
    record.Password = Password();
    if (row)
        m_proxies->UpdateSystemProxy(record);
    else
        m_proxies->AddSystemProxy(record);
    Core::ProxyRelay::RouteAccount(app);
}

QCoro::Task<QString> SystemSettingCenterVM::TestPoxy()
{
    if (ProxyProtocol().isNull())
        co_return QStringLiteral("代理协议不能为空");
    if (Host().isNull())
        co_return QStringLiteral("主机不能为空");
    ProxyEntry entry{ProxyProtocol(), Host(), Port(), UserName(), Password()};
    std::shared_ptr<bool> alive = m_alive;
    QString failure;
    try {
        QCoro::Task<QString> probe = ProxyProbe::GetPublicIPAsync(entry);
        const QString address = co_await std::move(probe);
        if (!*alive)
            co_return QString();
        setProxyIP(address);
        co_return QStringLiteral("测试代理成功");
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    co_return QStringLiteral("测试代理错误，错误消息") + failure;
}

QCoro::Task<void> SystemSettingCenterVM::GetPublicIPAsync()
{
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> lookup = ProxyProbe::LocalIPv4Async();
    const std::optional<QString> address = co_await std::move(lookup);
    if (*alive && address)
        setlocalIP(*address);
}

const QStringList &SystemSettingCenterVM::engineHeldDirs()
{
    static const QStringList dirs = {QStringLiteral("GPUCache"), QStringLiteral("DawnCache"),
                                     QStringLiteral("GrShaderCache"), QStringLiteral("ShaderCache")};
    return dirs;
}

qint64 SystemSettingCenterVM::MeasureCaches(const QString &root, const QSet<QString> &open, const QSet<QString> &only)
{
    qint64 total = 0;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root)) {
        const QString folder = QDir(root).filePath(id);
        if ((only.isEmpty() || only.contains(id)) && QFileInfo(folder).isDir())
            total += GetCacheSize(folder, open.contains(id));
    }
    return total;
}

qint64 SystemSettingCenterVM::MeasureHeldCaches(const QString &root, const QSet<QString> &open)
{
    qint64 total = 0;
    for (const QString &id : open) {
        const QDir profile(QDir(root).filePath(id));
        for (const QString &name : engineHeldDirs()) {
            const QFileInfo info(profile.filePath(name));
            if (info.isDir() && !info.isSymLink())
                total += GetDirectorySize(info.absoluteFilePath());
        }
    }
    return total;
}

QCoro::Task<void> SystemSettingCenterVM::GetTempFilesInRoaming()
{
    QPointer<SystemSettingCenterVM> self(this);
    const QString root = cacheRoot();
    const QSet<QString> open = profilesInUse();
    QCoro::Task<qint64> measuring =
        runOnWorker([root, open] { return MeasureCaches(root, open) + MeasureHeldCaches(root, open); });
    const qint64 total = co_await std::move(measuring);
    if (self)
        self->settotalCount(FormatSize(total));
}

QCoro::Task<SystemSettingCenterVM::Cleaning> SystemSettingCenterVM::ClearTempFilesInRoaming()
{
    QPointer<SystemSettingCenterVM> self(this);
    const QString dataRoot = Core::AppBuilder::Root();
    const QString root = cacheRoot();
    // Which folders are accounts, and which the engine has open, is asked here on the caller's thread.
    QSet<QString> known;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root))
        if (m_chats && m_chats->ExistsChat(id))
            known.insert(id);
    const QSet<QString> inUse = profilesInUse();
    // All of it, and the open profiles' share, which the engine's removal shows against.
    QCoro::Task<std::array<qint64, 3>> measuring = runOnWorker([root, inUse] {
        return std::array<qint64, 3>{MeasureCaches(root, inUse), MeasureHeldCaches(root, inUse),
                                     inUse.isEmpty() ? 0 : MeasureCaches(root, inUse, inUse)};
    });
    const std::array<qint64, 3> measured = co_await std::move(measuring);
    Cleaning result;
    result.heldBefore = measured[1];
    result.before = measured[0] + measured[1];
    const qint64 openBefore = measured[2];
    // An open profile's files are the engine's: it drops its HTTP cache itself.
    const QSet<QString> asked = httpCacheClearing() ? httpCacheClearing()() : Core::MyWebBrowser::ClearOpenHttpCaches();
    const QSet<QString> open = inUse | asked;
    QCoro::Task<qint64> cleaning = runOnWorker([dataRoot, root, known, inUse, open, asked, openBefore]() -> qint64 {
        const QDir data(dataRoot);
        const QString update = data.filePath(QStringLiteral("update"));
        if (QFileInfo(update).isDir()) {
            QDir dir(update);
            for (const QFileInfo &entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                const bool removed = entry.isDir() && !entry.isSymLink()
                                         ? QDir(entry.absoluteFilePath()).removeRecursively()
                                         : QFile::remove(entry.absoluteFilePath());
                if (!removed)
                    throw StorageException(QStringLiteral("could not delete %1").arg(entry.absoluteFilePath()));
            }
        }
        const QString package = data.filePath(QStringLiteral("update.zip"));
        if (QFileInfo::exists(package) && !QFile::remove(package))
            throw StorageException(QStringLiteral("could not delete %1").arg(package));
        const qint64 notRemoved = CleanInvalidFolders(root, known, open);
        // The engine removes the dropped entries on its own threads, some time after the request,
        // and tells nobody when it is done: done is when what it holds is below what it held before
        // and stops shrinking. A late start (a loaded machine) is waited for a while; all within a bound.
        if (asked.isEmpty())
            return notRemoved;
        QElapsedTimer waited;
        waited.start();
        qint64 last = openBefore;
        int steady = 0;
        for (;;) {
            // The same profiles as the measure before the request.
            const qint64 now = MeasureCaches(root, open, inUse);
            steady = now < last ? 0 : steady + 1;
            last = now;
            if (steady >= (now < openBefore ? 2 : 20) || waited.elapsed() >= EngineClearingBoundMs)
                break;
            QThread::msleep(50);
        }
        return notRemoved;
    });
    result.notRemoved = co_await std::move(cleaning);
    QCoro::Task<std::pair<qint64, qint64>> remeasuring =
        runOnWorker([root, open] { return std::pair(MeasureCaches(root, open), MeasureHeldCaches(root, open)); });
    const std::pair<qint64, qint64> remeasured = co_await std::move(remeasuring);
    // What stays is counted and said: the engine's own caches of the open profiles among it.
    result.held = remeasured.second;
    result.after = remeasured.first + remeasured.second;
    if (self)
        self->settotalCount(FormatSize(result.after));
    co_return result;
}

QStringList SystemSettingCenterVM::GetAllFolderIdsFromLocalStorage(const QString &root)
{
    QDir dir(root);
    if (!dir.exists())
        return {};
    if (!dir.isReadable()) {
        Log::info(QStringLiteral("Error retrieving folders from localStorage: %1 cannot be read").arg(root));
        return {};
    }
    QStringList ids;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        ids << entry.fileName();
    return ids;
}

bool SystemSettingCenterVM::LooksLikeAccountId(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool digits = name.size() <= 20;
    for (const QChar c : name)
        digits = digits && c.isDigit() && c.unicode() < 128;
    return digits || Uuid::TryParse(name).has_value();
}

qint64 SystemSettingCenterVM::CleanInvalidFolders(const QString &root, const QSet<QString> &known,
                                                  const QSet<QString> &inUse)
{
    qint64 notRemoved = 0;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root)) {
        const QString folder = QDir(root).filePath(id);
        if (inUse.contains(id))
            continue;
        if (known.contains(id)) {
            notRemoved += DeleteCacheFiles(folder);
            continue;
        }
        // Whatever the engine keeps beside the profiles is left alone.
        if (!LooksLikeAccountId(id))
            continue;
        QFileInfo info(folder);
        if (info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively()) {
            Log::info(QStringLiteral("Successfully deleted folder: %1").arg(folder));
        } else {
            Log::info(
                QStringLiteral("Error deleting folder %1: the folder or a file in it could not be removed").arg(id));
            notRemoved += GetDirectorySize(folder);
        }
    }
    return notRemoved;
}

qint64 SystemSettingCenterVM::DeleteCacheFiles(const QString &profileFolder)
{
    const QDir profile(profileFolder);
    if (!profile.exists())
        return 0;
    qint64 notRemoved = 0;
    for (const QString &name : cacheDirs()) {
        const QString path = profile.filePath(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        // A link is removed, never followed.
        const bool removed = info.isSymLink() || !info.isDir() ? QFile::remove(path) : QDir(path).removeRecursively();
        if (!removed) {
            Log::info(
                QStringLiteral("Error deleting cache files in %1: %2 could not be removed").arg(profileFolder, name));
            notRemoved += info.isDir() && !info.isSymLink() ? GetDirectorySize(path) : info.size();
        }
    }
    return notRemoved;
}

qint64 SystemSettingCenterVM::GetCacheSize(const QString &profileFolder, bool open)
{
    const QDir profile(profileFolder);
    if (!profile.exists())
        return 0;
    qint64 total = 0;
    for (const QString &name : cacheDirs()) {
        if (open && engineHeldDirs().contains(name))
            continue;
        const QFileInfo info(profile.filePath(name));
        if (info.isDir() && !info.isSymLink())
            total += GetDirectorySize(info.absoluteFilePath());
    }
    return total;
}

qint64 SystemSettingCenterVM::GetDirectorySize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const qint64 size = it.fileInfo().size();
        if (size > 0)
            total += size;
    }
    return total;
}

QString SystemSettingCenterVM::FormatSize(qint64 bytes)
{
    constexpr qint64 KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes >= GB)
        return QStringLiteral("%1 GB").arg(bytes / GB);
    if (bytes >= MB)
        return QStringLiteral("%1 MB").arg(bytes / MB);
    if (bytes >= KB)
        return QStringLiteral("%1 KB").arg(bytes / KB);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

} // namespace Corvanti::Settings
