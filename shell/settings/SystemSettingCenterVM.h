#pragma once
// The view model of the system settings centre: layout and theme of the signed-in user, the global
// proxy row with its test, this machine's address, and the size and cleaning of the browser
// profiles' caches and the updater's leftovers in the data root.

#include "common/viewmodel/ObservableObject.h"

#include <QSet>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace Corvanti::Core::Models {
struct SystemSettingModel;
} // namespace Corvanti::Core::Models

namespace Corvanti::Core::Service {
class ISystemSettingService;
class ISystemProxyService;
class IChatListService;
} // namespace Corvanti::Core::Service

namespace Corvanti::Settings {

class SystemSettingCenterVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool LandscapeMode READ LandscapeMode WRITE setLandscapeMode)
    Q_PROPERTY(bool DayMode READ DayMode WRITE setDayMode)
    Q_PROPERTY(bool UseProxy READ UseProxy WRITE setUseProxy)
    Q_PROPERTY(QString ProxyProtocol READ ProxyProtocol WRITE setProxyProtocol)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(QString localIP READ localIP WRITE setlocalIP)
    Q_PROPERTY(QString ProxyIP READ ProxyIP WRITE setProxyIP)
    Q_PROPERTY(QString totalCount READ totalCount WRITE settotalCount)
    CORVANTI_OBSERVABLE(bool, LandscapeMode)
    CORVANTI_OBSERVABLE(bool, DayMode)
    CORVANTI_OBSERVABLE(bool, UseProxy)
    CORVANTI_OBSERVABLE(QString, ProxyProtocol)
    CORVANTI_OBSERVABLE(QString, Host)
    CORVANTI_OBSERVABLE(int, Port)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, Password)
    CORVANTI_OBSERVABLE(QString, localIP)
    CORVANTI_OBSERVABLE(QString, ProxyIP)
    CORVANTI_OBSERVABLE(QString, totalCount)
public:
    static constexpr const char *GlobalProxyAppId = "globel";

    // The sub-folders of a profile that hold caches only. Logins (the cookie store, which the engine
    // keeps in "Network" or at the profile's top), local storage and databases are never listed.
    static const QStringList &cacheDirs();

    SystemSettingCenterVM(std::shared_ptr<Core::Service::ISystemSettingService> settings,
                          std::shared_ptr<Core::Service::ISystemProxyService> proxies,
                          std::shared_ptr<Core::Service::IChatListService> chats, QObject *parent = nullptr);
    ~SystemSettingCenterVM() override;

    QCoro::Task<void> Init();
    void Save();
    // The interface language the user chose, written to the user's settings record so that the
    // next sign-in restores it; false when the store did not take it.
    bool SaveCultureName(const QString &culture);
    // Stores the global proxy section in the user's "globel" row.
    void ApplyProxy();
    QCoro::Task<QString> TestPoxy();
    // Sets localIP.
    QCoro::Task<void> GetPublicIPAsync();

    // Measures on a worker and sets totalCount back on this object's thread.
    QCoro::Task<void> GetTempFilesInRoaming();
    // The cache measured before and after a cleaning, and what of it could not be removed (a folder
    // or file that stayed although it was meant to go).
    struct Cleaning {
        qint64 before = 0;
        qint64 after = 0;
        qint64 notRemoved = 0;
        qint64 held = 0; // of `after`: what the engine holds of its open profiles (engineHeldDirs), which stays
        qint64 heldBefore = 0; // of `before`: the same before the cleaning (it grows as the pages draw)
    };
    // Has the engine drop the HTTP cache of the profiles it has open (cookies and storage stay),
    // then empties "update", deletes "update.zip" and cleans the profiles the engine has not open,
    // on a worker; measures again and sets totalCount. Failures of the updater leftovers reach the
    // caller. The sizes before and after count what the engine holds of an open profile
    // (engineHeldDirs) too: it stays, and `held` says how much of `after` it is.
    QCoro::Task<Cleaning> ClearTempFilesInRoaming();
    // How long a cleaning waits at most for the engine to remove the files of the caches it dropped.
    static constexpr int EngineClearingBoundMs = 3000;

    static QStringList GetAllFolderIdsFromLocalStorage(const QString &root);
    // known: ids of the local account list; inUse: ids whose profile the engine has open. Both
    // answer the bytes of what they meant to remove and could not.
    static qint64 CleanInvalidFolders(const QString &root, const QSet<QString> &known, const QSet<QString> &inUse);
    static qint64 DeleteCacheFiles(const QString &profileFolder);
    // `open`: the engine has the profile open; its GPU process then holds the shader caches
    // (engineHeldDirs), which no cleaning can remove while it runs: they are left out here
    // (MeasureHeldCaches counts them).
    static qint64 GetCacheSize(const QString &profileFolder, bool open = false);
    static const QStringList &engineHeldDirs();
    static qint64 GetDirectorySize(const QString &folder);
    static QString FormatSize(qint64 bytes);
    // Account ids are generated numbers or UUIDs; anything else below the root is the engine's own.
    static bool LooksLikeAccountId(const QString &name);

    // The ids of the profiles the engine has open (the browser controls alive); tests set their own.
    using InUseProfiles = std::function<QSet<QString>()>;
    static void SetInUseProfiles(InUseProfiles query);
    // Asks the engine to drop the open profiles' HTTP caches and answers the ids asked; tests set
    // their own (an engine that starts late).
    using HttpCacheClearing = std::function<QSet<QString>()>;
    static void SetHttpCacheClearing(HttpCacheClearing clearing);
    // The bytes of cache below the root's profile folders (GetCacheSize of each; open: the ids the
    // engine has open), of those in `only` where it is given.
    static qint64 MeasureCaches(const QString &root, const QSet<QString> &open, const QSet<QString> &only = {});
    // The bytes of what the engine holds of the open profiles (engineHeldDirs), which no cleaning
    // removes while it runs; the shown sizes count it.
    static qint64 MeasureHeldCaches(const QString &root, const QSet<QString> &open);

private:
    QString userId() const;
    // Lets `change` edit the user's settings record (a new one from the values shown when there is
    // none) and writes it; false when the stored record could not be replaced.
    bool storeSetting(const std::function<void(Core::Models::SystemSettingModel &)> &change);

    std::shared_ptr<Core::Service::ISystemSettingService> m_settings;
    std::shared_ptr<Core::Service::ISystemProxyService> m_proxies;
    std::shared_ptr<Core::Service::IChatListService> m_chats;
    std::shared_ptr<bool> m_alive;
};

} // namespace Corvanti::Settings
