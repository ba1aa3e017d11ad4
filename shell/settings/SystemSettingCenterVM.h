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

    // The sub-folders of a profile that cache cleaning deletes and cache measuring counts; everything
    // else of a profile (its cookies, local storage and databases among it) stays.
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

    // Measures on a worker and sets totalCount back on this object's thread: the bytes in the
    // cacheDirs of every profile folder (MeasureCaches).
    QCoro::Task<void> GetTempFilesInRoaming();
    // A cleaning's figures, each of them MeasureCaches, the figure the centre shows.
    struct Cleaning {
        qint64 before = 0;
        qint64 after = 0;   // what stayed: a folder in use or one that could not be removed
        qint64 removed = 0; // of `before`, what went
    };
    // Empties "update", deletes "update.zip" and cleans the profiles on a worker: of an account's
    // profile the cacheDirs the program's processes hold no file of (HeldFiles), where on Windows
    // the files in use make the deletion fail; a folder of no account goes whole, unless files in
    // it are held. Sets totalCount to the figure after. Failures of the updater leftovers reach the
    // caller.
    QCoro::Task<Cleaning> ClearTempFilesInRoaming();

    static QStringList GetAllFolderIdsFromLocalStorage(const QString &root);
    // known: the ids of the local account list; held: the files the program holds (HeldFiles::Now).
    // Answers the bytes of cache it removed.
    static qint64 CleanInvalidFolders(const QString &root, const QSet<QString> &known, const QSet<QString> &held);
    // Deletes the cacheDirs of one profile that hold none of `held` and not the profile's cookies;
    // answers the bytes removed.
    static qint64 DeleteCacheFiles(const QString &profileFolder, const QSet<QString> &held = {});
    static qint64 GetCacheSize(const QString &profileFolder);
    static qint64 GetDirectorySize(const QString &folder);
    static QString FormatSize(qint64 bytes);
    // Account ids are generated numbers or UUIDs; anything else below the root is the engine's own
    // or a page's of no account (the home page's): it never goes whole.
    static bool LooksLikeAccountId(const QString &name);
    // The bytes of cache below the root: GetCacheSize of each profile folder that is no link (a
    // link leads out of the data folder; a cleaning deletes nothing through one either).
    static qint64 MeasureCaches(const QString &root);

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
