#include "shell/settings/SystemSettingCenterVM.h"

#include "common/Errors.h"
#include "common/Identifiers.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/ProxyRelay.h"
#include "core/service/LocalServices.h"
#include "core/startup/AppBuilder.h"
#include "core/startup/Culture.h"
#include "core/startup/LastChoices.h"
#include "core/state/CurrentUserUtil.h"
#include "platform/HeldFiles.h"
#include "shell/settings/ProxyProbe.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace Corvanti::Settings {

using Core::Models::SystemProxyModel;
using Core::Models::SystemSettingModel;
using Core::Utils::CurrentUserUtil;

namespace {

QString cacheRoot()
{
    return QDir(Core::AppBuilder::Root()).filePath(QStringLiteral("LocalStorage"));
}

} // namespace

const QStringList &SystemSettingCenterVM::cacheDirs()
{
    static const QStringList dirs = {
        QStringLiteral("AutofillStrikeDatabase"),
        QStringLiteral("blob_storage"),
        QStringLiteral("BudgetDatabase"),
        QStringLiteral("chrome_cart_db"),
        QStringLiteral("Download Service"),
        QStringLiteral("Extension Rules"),
        QStringLiteral("Extension Scripts"),
        QStringLiteral("Extension State"),
        QStringLiteral("Feature Engagement Tracker"),
        QStringLiteral("GCM Store"),
        QStringLiteral("JumpListIconsMostVisited"),
        QStringLiteral("JumpListIconsRecentClosed"),
        QStringLiteral("Local Extension Settings"),
        QStringLiteral("Network"),
        QStringLiteral("parcel_tracking_db"),
        QStringLiteral("PersistentOriginTrials"),
        QStringLiteral("Safe Browsing Network"),
        QStringLiteral("Segmentation Platform"),
        QStringLiteral("Service Worker"),
        QStringLiteral("Shared Dictionary"),
        QStringLiteral("shared_proto_db"),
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

qint64 SystemSettingCenterVM::MeasureCaches(const QString &root)
{
    qint64 total = 0;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root)) {
        const QString folder = QDir(root).filePath(id);
        // A link leads out of the data folder: what lies there is not ours to count.
        if (const QFileInfo info(folder); info.isDir() && !info.isSymLink())
            total += GetCacheSize(folder);
    }
    return total;
}

QCoro::Task<void> SystemSettingCenterVM::GetTempFilesInRoaming()
{
    QPointer<SystemSettingCenterVM> self(this);
    const QString root = cacheRoot();
    QCoro::Task<qint64> measuring = runOnWorker([root] { return MeasureCaches(root); });
    const qint64 total = co_await std::move(measuring);
    if (self)
        self->settotalCount(FormatSize(total));
}

QCoro::Task<SystemSettingCenterVM::Cleaning> SystemSettingCenterVM::ClearTempFilesInRoaming()
{
    QPointer<SystemSettingCenterVM> self(this);
    const QString dataRoot = Core::AppBuilder::Root();
    const QString root = cacheRoot();
    // Which folders are accounts is asked here, on the caller's thread.
    QSet<QString> known;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root))
        if (m_chats && m_chats->ExistsChat(id))
            known.insert(id);
    QCoro::Task<Cleaning> cleaning = runOnWorker([dataRoot, root, known] {
        Cleaning result;
        result.before = MeasureCaches(root);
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
        // What the browser engine works in right now: its open databases, its locks.
        result.removed = CleanInvalidFolders(root, known, Platform::HeldFiles::Now());
        result.after = MeasureCaches(root);
        return result;
    });
    const Cleaning result = co_await std::move(cleaning);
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
                                                  const QSet<QString> &held)
{
    qint64 removed = 0;
    for (const QString &id : GetAllFolderIdsFromLocalStorage(root)) {
        const QString folder = QDir(root).filePath(id);
        const QFileInfo info(folder);
        if (known.contains(id) || !LooksLikeAccountId(id)) {
            // Nothing is deleted through a link, which leads out of the data folder.
            if (!info.isSymLink())
                removed += DeleteCacheFiles(folder, held);
            continue;
        }
        if (!info.isSymLink() && Platform::HeldFiles::AnyBelow(held, folder)) {
            // A profile the engine still works in stays, as its files in use keep it on Windows;
            // its caches that nothing holds go.
            Log::info(QStringLiteral("Error deleting folder %1: the browser holds files in it").arg(id));
            removed += DeleteCacheFiles(folder, held);
            continue;
        }
        const qint64 cache = info.isSymLink() ? 0 : GetCacheSize(folder);
        if (info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively()) {
            Log::info(QStringLiteral("Successfully deleted folder: %1").arg(folder));
            removed += cache;
        } else {
            Log::info(
                QStringLiteral("Error deleting folder %1: the folder or a file in it could not be removed").arg(id));
            removed += cache - GetCacheSize(folder);
        }
    }
    return removed;
}

qint64 SystemSettingCenterVM::DeleteCacheFiles(const QString &profileFolder, const QSet<QString> &held)
{
    const QDir profile(profileFolder);
    if (!profile.exists())
        return 0;
    qint64 removed = 0;
    for (const QString &name : cacheDirs()) {
        const QString path = profile.filePath(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        const bool folder = info.isDir() && !info.isSymLink();
        if (folder && Platform::HeldFiles::AnyBelow(held, path)) {
            Log::info(QStringLiteral("Error deleting cache files in %1: %2 is in use").arg(profileFolder, name));
            continue;
        }
        // An engine that keeps the profile's cookies there ("Network") keeps the account's sign-in
        // there: deleting it would sign the account out.
        if (folder && QFileInfo::exists(QDir(path).filePath(QStringLiteral("Cookies")))) {
            Log::info(QStringLiteral("Error deleting cache files in %1: %2 holds the cookies").arg(profileFolder, name));
            continue;
        }
        const qint64 size = folder ? GetDirectorySize(path) : 0;
        // A link is removed, never followed.
        if (folder ? QDir(path).removeRecursively() : QFile::remove(path)) {
            removed += size;
        } else {
            Log::info(
                QStringLiteral("Error deleting cache files in %1: %2 could not be removed").arg(profileFolder, name));
            removed += size - GetDirectorySize(path);
        }
    }
    return removed;
}

qint64 SystemSettingCenterVM::GetCacheSize(const QString &profileFolder)
{
    const QDir profile(profileFolder);
    if (!profile.exists())
        return 0;
    qint64 total = 0;
    for (const QString &name : cacheDirs()) {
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
