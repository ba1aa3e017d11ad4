#include "shell/settings/ProxyProbe.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/http/Client.h"
#include "shell/signin/SignInSettings.h"

#include <QAuthenticator>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QUrl>

#include <chrono>
#include <memory>

namespace Corvanti::Settings {

namespace {
constexpr std::chrono::milliseconds ProbeTimeout{15000};
constexpr qsizetype ProbeBodyLimit = 4096;
} // namespace

QNetworkProxy ProxyProbe::ToNetworkProxy(const ProxyEntry &entry)
{
    const QString scheme = entry.ProxyProtocol.trimmed().toUpper();
    QNetworkProxy::ProxyType type;
    if (scheme == QLatin1String("HTTP") || scheme == QLatin1String("HTTPS"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("SOCKS5"))
        type = QNetworkProxy::Socks5Proxy;
    else
        throw ArgumentException(
            Core::Utils::T::L(QStringLiteral("ProxySettingsView"), QStringLiteral("不支持的代理协议：%1"))
                .arg(entry.ProxyProtocol));
    // The address as the user would write it: scheme://host:port.
    const QUrl url(QStringLiteral("%1://%2:%3").arg(scheme.toLower(), entry.Host).arg(entry.Port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || entry.Port < 0 || entry.Port > 65535)
        throw ArgumentException(
            Core::Utils::T::L(QStringLiteral("ProxySettingsView"), QStringLiteral("无效的代理地址：%1://%2:%3"))
                .arg(entry.ProxyProtocol, entry.Host)
                .arg(entry.Port));
    QNetworkProxy proxy(type, url.host(), quint16(entry.Port));
    if (!entry.UserName.isEmpty()) {
        proxy.setUser(entry.UserName);
        proxy.setPassword(entry.Password);
    }
    return proxy;
}

QCoro::Task<QString> ProxyProbe::GetPublicIPAsync(ProxyEntry entry)
{
    const QNetworkProxy proxy = ToNetworkProxy(entry);
    const QString url = SignIn::SignInSettings::Current().PublicIpUrl;
    if (url.isEmpty())
        throw InvalidOperationException(QStringLiteral("no public IP echo service is configured"));
    QNetworkAccessManager network;
    network.setProxy(proxy);
    // The entered credentials answer the proxy's challenge once; a second challenge fails the test.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(&network, &QNetworkAccessManager::proxyAuthenticationRequired, &network,
                     [proxy, answered](const QNetworkProxy &, QAuthenticator *authenticator) {
                         if (*answered || proxy.user().isEmpty())
                             return;
                         *answered = true;
                         authenticator->setUser(proxy.user());
                         authenticator->setPassword(proxy.password());
                     });
    Http::Request request;
    request.url = QUrl(url);
    request.timeout = ProbeTimeout;
    request.bodyLimit = ProbeBodyLimit;
    QCoro::Task<Http::Response> sending = Http::SendAsync(&network, std::move(request));
    const Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw HttpRequestException(0, response.error);
    if (!response.IsSuccess())
        throw HttpRequestException(response.status,
                                   QStringLiteral("%1 %2").arg(response.status).arg(QString::fromUtf8(response.reason)),
                                   response.body);
    const QString body = QString::fromUtf8(response.body);
    co_return body;
}

QCoro::Task<std::optional<QString>> ProxyProbe::LocalIPv4Async()
{
    QCoro::Task<std::optional<QString>> lookup = runOnWorker([]() -> std::optional<QString> {
        const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
        if (info.error() != QHostInfo::NoError)
            return std::nullopt;
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                return a.toString();
        return std::nullopt;
    });
    std::optional<QString> address = co_await std::move(lookup);
    co_return address;
}

} // namespace Corvanti::Settings
