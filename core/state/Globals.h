#pragma once
// The process-wide shell state that windows bind to and services read.

#include "common/viewmodel/ObservableObject.h"
#include "core/state/UpdateManager.h"
#include "core/state/WelcomeRouteVM.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace Corvanti::Platform {
class IOverlayIcon;
}

namespace Corvanti::Core::Utils {

using Corvanti::ViewModel::WelcomeRouteVM;
using CultureName = QPair<QString, QString>; // (display name, culture code)

class Globals : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(Corvanti::ViewModel::WelcomeRouteVM *CurrentRoute READ CurrentRoute WRITE setCurrentRoute)
    Q_PROPERTY(bool IsConnected READ IsConnected WRITE setIsConnected)
    Q_PROPERTY(int UnreadAppCount READ UnreadAppCount WRITE setUnreadAppCount)
    Q_PROPERTY(QImage Icon READ Icon WRITE setIcon)
    Q_PROPERTY(QString GlobalCultureName READ GlobalCultureName WRITE setGlobalCultureName)
    Q_PROPERTY(QList<Corvanti::ViewModel::WelcomeRouteVM *> Routes READ Routes)
    Q_PROPERTY(QList<Corvanti::Core::Utils::CultureName> CultureNames READ CultureNames)
    CORVANTI_OBSERVABLE(bool, IsConnected)
    CORVANTI_OBSERVABLE(int, UnreadAppCount)
    CORVANTI_OBSERVABLE(QImage, Icon)
public:
    static constexpr const char *SOFTWARE_VERSION = "1.2.6";

    static Globals &Instance();

    WelcomeRouteVM *CurrentRoute() const { return m_CurrentRoute; }
    void setCurrentRoute(WelcomeRouteVM *route);

    // Safe to read from any thread (lookups of the UI-language tables run on workers too).
    QString GlobalCultureName() const;
    void setGlobalCultureName(const QString &name);

    QList<WelcomeRouteVM *> Routes() const { return m_Routes; }
    // Replaces the route list as a whole; takes the routes over and drops the earlier ones.
    void setRoutes(const QList<WelcomeRouteVM *> &routes);
    QList<CultureName> CultureNames() const { return m_CultureNames; }

    // The chosen route's base address; any thread.
    static QString RouteUrl();

    // The translation languages: Chinese display name -> engine language code, in this order.
    static const QList<QPair<QString, QString>> &LanguageMap();
    static QStringList GetLangCode();
    static QStringList GetLangCodeWithAuto();

    // SHA-256 of the UTF-8 bytes as 64 upper-case hex digits.
    static QString GenerateHash(const QString &text);

    // Measures one route address in whole milliseconds, -1 for no answer. Without one set, the
    // route servers' latency probe (RoutePing::Ping) measures.
    using RoutePinger = std::function<QCoro::Task<int>(QString address)>;
    void SetRoutePinger(RoutePinger pinger) { m_pinger = std::move(pinger); }

    // The taskbar badge object the start-up hands over; the main window draws the unread count with it.
    std::shared_ptr<Platform::IOverlayIcon> OverlayIcon() const { return m_overlayIcon; }
    void SetOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon) { m_overlayIcon = std::move(overlayIcon); }

    // Rebuilds Routes from the configured route servers (none when none is configured) and starts
    // ping. Never raises.
    void getRootes();
    // Fire-and-forget form of PingAsync.
    void ping();
    // Measures every route in turn and chooses the fastest that answered (the first when none did).
    QCoro::Task<void> PingAsync();

    // The update feed's base address (a setting, from configuration).
    static QString UPDATE_URL();

    // The installer and update framework makes its managers through this; none is registered
    // on this platform unless an installation provides one.
    using UpdateManagerFactory = std::function<std::shared_ptr<IUpdateManager>(const QString &feedUrl)>;
    static void SetUpdateFramework(UpdateManagerFactory factory);
    // A new manager on UPDATE_URL; NotInstalledException without an update framework.
    static std::shared_ptr<IUpdateManager> CreateUpdateManager();

    // Shows the update window for a found update as a modal dialog and completes when it closes.
    using UpdatePresenter = std::function<QCoro::Task<void>(std::shared_ptr<IUpdateManager>, UpdateInfo)>;
    void SetUpdatePresenter(UpdatePresenter presenter) { m_updatePresenter = std::move(presenter); }

    // The update check: shows the update window when there is an update. Without an update
    // framework it writes one line and returns; any other failure reaches the caller.
    QCoro::Task<void> AutoUpdate();

    // Runs on every change of GlobalCultureName: renames routes and culture names, translates the
    // open windows and sets the logo.
    QCoro::Task<void> GlobalCultureNameChanges();

private:
    explicit Globals(QObject *parent = nullptr);

    QPointer<WelcomeRouteVM> m_CurrentRoute;
    mutable QMutex m_cultureMutex;
    QString m_GlobalCultureName;
    QList<WelcomeRouteVM *> m_Routes;
    quint64 m_routesGeneration = 0;
    QList<CultureName> m_CultureNames;
    RoutePinger m_pinger;
    std::shared_ptr<Platform::IOverlayIcon> m_overlayIcon;
    UpdatePresenter m_updatePresenter;
};

} // namespace Corvanti::Core::Utils
