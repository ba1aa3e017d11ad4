#pragma once
// The view model of the per-account proxy panel: one stored proxy record per account and signed-in
// user, the machine's own address and the exit address seen through the proxy.
//
// Loading a record never runs the change hook: each account's fields are stored and probed only as
// that account's, after it has loaded, so one account's credentials never reach another's proxy.

#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace Corvanti::Core::Service {
class ISystemProxyService;
}

namespace Corvanti::Settings {

struct ProxyEntry;

class SystemProxyVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AppID READ AppID WRITE setAppID)
    Q_PROPERTY(bool UseProxy READ UseProxy WRITE setUseProxy)
    Q_PROPERTY(QString ProxyProtocol READ ProxyProtocol WRITE setProxyProtocol)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(QString localIP READ localIP WRITE setlocalIP)
    Q_PROPERTY(QString ProxyIP READ ProxyIP WRITE setProxyIP)
    CORVANTI_OBSERVABLE(QString, AppID)
    CORVANTI_OBSERVABLE(bool, UseProxy)
    CORVANTI_OBSERVABLE(QString, ProxyProtocol)
    CORVANTI_OBSERVABLE(QString, Host)
    CORVANTI_OBSERVABLE(int, Port)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, Password)
    CORVANTI_OBSERVABLE(QString, localIP)
    CORVANTI_OBSERVABLE(QString, ProxyIP)
public:
    static constexpr const char *ProxyOff = "-.-.-.-";

    explicit SystemProxyVM(std::shared_ptr<Core::Service::ISystemProxyService> systemProxyService,
                           QObject *parent = nullptr);
    ~SystemProxyVM() override;

    // Loads the panel for a page view model (its "ID" is the account id); none allowed.
    void Init(ObservableObject *vm);
    // Pre-fills protocol, host and port from the system's proxy for the probe address; without a
    // probe address it leaves them as they are.
    void GetSystemWebProxy();
    QCoro::Task<void> GetPublicIPAsync();
    // The change hook of the six proxy properties.
    QCoro::Task<void> SaveChanged(QString attribute);
    // The test button: stores whatever the switch says, then probes and reports.
    QCoro::Task<void> Save();

    // The plain-HTTP address the system proxy is asked about (CORVANTI_SYSTEM_PROXY_PROBE_URL); empty
    // when it is not set.
    static QString ProbeAddress();

private:
    bool accountSelected() const;
    QString selectedAccountId() const;
    void store(const QString &appId, const ProxyEntry &entry, bool useProxy);

    std::shared_ptr<Core::Service::ISystemProxyService> m_proxies;
    bool m_loading = false;
    quint64 m_generation = 0; // a new account drops the answers of the previous one's probes
    std::shared_ptr<bool> m_alive;
};

} // namespace Corvanti::Settings
