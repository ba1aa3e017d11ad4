#include "shell/settings/SystemProxyVM.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/ProxyRelay.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/settings/ProxyProbe.h"
#include "shell/settings/SettingsPrompts.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace Corvanti::Settings {

using Core::Models::SystemProxyModel;

namespace {
const QStringList &proxyProperties()
{
    static const QStringList names = {QStringLiteral("UseProxy"), QStringLiteral("ProxyProtocol"),
                                      QStringLiteral("Host"),     QStringLiteral("Port"),
                                      QStringLiteral("UserName"), QStringLiteral("Password")};
    return names;
}

// The panel's own texts, in the interface's language.
QString panelText(const char16_t *chinese)
{
    return Core::Utils::T::L(QStringLiteral("ProxySettingsView"), QString::fromUtf16(chinese));
}

QString currentUserId()
{
    return Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
}
} // namespace

SystemProxyVM::SystemProxyVM(std::shared_ptr<Core::Service::ISystemProxyService> systemProxyService, QObject *parent)
    : ObservableObject(parent), m_proxies(std::move(systemProxyService)), m_alive(std::make_shared<bool>(true))
{
    if (!m_proxies)
        throw ArgumentException(QStringLiteral("systemProxyService is required"), QStringLiteral("systemProxyService"));
    connect(this, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (m_loading || !proxyProperties().contains(name))
            return;
        fireAndForget(SaveChanged(name), QStringLiteral("proxy change"));
    });
}

SystemProxyVM::~SystemProxyVM()
{
    *m_alive = false;
}

QString SystemProxyVM::ProbeAddress()
{
    return qEnvironmentVariable("CORVANTI_SYSTEM_PROXY_PROBE_URL").trimmed();
}

bool SystemProxyVM::accountSelected() const
{
    return Core::Utils::CurrentAppUtil::Instance().App() != nullptr;
}

QString SystemProxyVM::selectedAccountId() const
{
    QObject *app = Core::Utils::CurrentAppUtil::Instance().App();
    return app ? app->property("ID").toString() : QString();
}

void SystemProxyVM::Init(ObservableObject *vm)
{
    ++m_generation;
    fireAndForget(GetPublicIPAsync(), QStringLiteral("local address"));
    bool probeAfterLoad = false;
    {
        m_loading = true;
        // A record that is not found starts empty, never with the previous account's values.
        setUseProxy(false);
        setProxyProtocol(QString());
        setHost(QString());
        setPort(0);
        setUserName(QString());
        setPassword(QString());
        setProxyIP(QString());
        if (!vm) {
            GetSystemWebProxy();
            m_loading = false;
            return;
        }
        setAppID(vm->GetValue(QStringLiteral("ID")).toString());
        try {
            if (std::optional<SystemProxyModel> row = m_proxies->GetSystemProxy(currentUserId(), AppID())) {
                setUseProxy(row->UseProxy);
                setProxyProtocol(row->ProxyProtocol);
                setHost(row->Host);
                setPort(row->Port);
                setUserName(row->UserName);
                setPassword(row->Password);
                probeAfterLoad = true;
            } else {
                GetSystemWebProxy();
                if (!AppID().isEmpty())
                    store(AppID(), ProxyEntry{ProxyProtocol(), Host(), Port(), UserName(), Password()}, UseProxy());
            }
        } catch (...) {
            m_loading = false;
            throw;
        }
        m_loading = false;
    }
    if (!UseProxy())
        setProxyIP(QString::fromLatin1(ProxyOff));
    else if (probeAfterLoad)
        fireAndForget(SaveChanged(QStringLiteral("UseProxy")), QStringLiteral("proxy load"));
}

void SystemProxyVM::GetSystemWebProxy()
{
    const QString probe = ProbeAddress();
    if (probe.isEmpty()) {
        // No address of ours is built in: without one the system is not asked, the fields stay empty.
        static const bool said = [] {
            Log::info(QStringLiteral("system proxy not consulted: CORVANTI_SYSTEM_PROXY_PROBE_URL is not set"));
            return true;
        }();
        (void)said;
        return;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(probe)));
    for (const QNetworkProxy &p : proxies) {
        QString scheme;
        if (p.type() == QNetworkProxy::HttpProxy || p.type() == QNetworkProxy::HttpCachingProxy)
            scheme = QStringLiteral("HTTP");
        else if (p.type() == QNetworkProxy::Socks5Proxy)
            scheme = QStringLiteral("SOCKS5");
        else
            continue;
        setProxyProtocol(scheme);
        setHost(p.hostName());
        setPort(p.port());
        return;
    }
}

QCoro::Task<void> SystemProxyVM::GetPublicIPAsync()
{
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> lookup = ProxyProbe::LocalIPv4Async();
    const std::optional<QString> address = co_await std::move(lookup);
    if (*alive && address)
        setlocalIP(*address);
}

void SystemProxyVM::store(const QString &appId, const ProxyEntry &entry, bool useProxy)
{
    const QString user = currentUserId();
    std::optional<SystemProxyModel> row = m_proxies->GetSystemProxy(user, appId);
    SystemProxyModel record = row.value_or(SystemProxyModel{});
    record.AppID = appId;
    record.UserId = user;
    record.UseProxy = useProxy;
    record.ProxyProtocol = entry.ProxyProtocol;
    record.Host = entry.Host;
    record.Port = entry.Port;
    record.UserName = entry.UserName;
    record.Password = entry.Password;
    if (row)
        m_proxies->UpdateSystemProxy(record);
    else
        m_proxies->AddSystemProxy(record);
    Core::ProxyRelay::RouteAccount(appId);
}

QCoro::Task<void> SystemProxyVM::SaveChanged(QString attribute)
{
    Q_UNUSED(attribute);
    if (m_loading || !accountSelected())
        co_return;
    if (!UseProxy()) {
        // A test still on its way belongs to the proxy that was on: its answer shows nothing now.
        ++m_generation;
        setProxyIP(QString::fromLatin1(ProxyOff));
        // Switched off, it is stored off: the next load and the relay find it off.
        if (!AppID().isEmpty())
            store(AppID(), ProxyEntry{ProxyProtocol(), Host(), Port(), UserName(), Password()}, false);
        co_return;
    }
    if (ProxyProtocol().isEmpty() || Host().isEmpty())
        co_return;
    // One snapshot of this account's fields: the store and the probe use the same ones.
    const ProxyEntry entry{ProxyProtocol(), Host(), Port(), UserName(), Password()};
    const QString appId = AppID();
    ProxyProbe::ToNetworkProxy(entry); // an entry from which no proxy can be formed raises here
    if (appId.isEmpty())
        co_return;
    store(appId, entry, true);
    // The newest test's answer is the one shown.
    const quint64 generation = ++m_generation;
    std::shared_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<QString> probe = ProxyProbe::GetPublicIPAsync(entry);
        const QString address = co_await std::move(probe);
        if (*alive && generation == m_generation)
            setProxyIP(address);
    } catch (const std::exception &) {
        // The exit address keeps its value.
    }
}

QCoro::Task<void> SystemProxyVM::Save()
{
    if (!accountSelected())
        co_return;
    // A test that cannot start says at once what it lacks.
    if (ProxyProtocol().isEmpty() || Host().isEmpty()) {
        SettingsPrompts::Notify(panelText(ProxyProtocol().isEmpty() ? u"代理协议不能为空" : u"主机不能为空"),
                                panelText(u"错误"), true);
        co_return;
    }
    const ProxyEntry entry{ProxyProtocol(), Host(), Port(), UserName(), Password()};
    try {
        ProxyProbe::ToNetworkProxy(entry);
    } catch (const std::exception &e) {
        SettingsPrompts::Notify(panelText(u"测试代理错误，错误消息") + describeException(e), panelText(u"错误"), true);
        co_return;
    }
    {
        const bool wasLoading = m_loading;
        m_loading = true; // the id of the selected page is not a proxy field
        setAppID(selectedAccountId());
        m_loading = wasLoading;
    }
    store(AppID(), entry, UseProxy());
    const quint64 generation = ++m_generation;
    std::shared_ptr<bool> alive = m_alive;
    QString failure;
    bool ok = false;
    try {
        QCoro::Task<QString> probe = ProxyProbe::GetPublicIPAsync(entry);
        const QString address = co_await std::move(probe);
        if (!*alive)
            co_return;
        // Shown unless the proxy was switched off or tested again meanwhile.
        if (generation == m_generation)
            setProxyIP(address);
        ok = true;
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    if (!*alive)
        co_return;
    if (ok)
        SettingsPrompts::Notify(panelText(u"测试代理成功"), panelText(u"提示"));
    else
        SettingsPrompts::Notify(panelText(u"测试代理错误，错误消息") + failure, panelText(u"错误"), true);
}

} // namespace Corvanti::Settings
