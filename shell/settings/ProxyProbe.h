#pragma once
// What the proxy sections share: the proxy made from the entered fields, the public address seen
// through it (one GET to the public IP echo service) and this machine's own IPv4 address.

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkProxy;

namespace Corvanti::Settings {

struct ProxyEntry {
    QString ProxyProtocol;
    QString Host;
    int Port = 0;
    QString UserName; // credentials only when present
    QString Password;
};

struct ProxyProbe {
    // "HTTP" and "HTTPS" are HTTP proxies (CONNECT for secure targets), "SOCKS5" a SOCKS proxy; any
    // other scheme, or a host from which no address can be formed, raises ArgumentException.
    static QNetworkProxy ToNetworkProxy(const ProxyEntry &entry);

    // The echo service's body through the proxy, unchanged. A failed request or a status outside
    // 200-299 raises HttpRequestException with the reason as its message.
    static QCoro::Task<QString> GetPublicIPAsync(ProxyEntry entry);

    // The first IPv4 address of this machine's host name; nothing when the lookup fails or has none.
    static QCoro::Task<std::optional<QString>> LocalIPv4Async();
};

} // namespace Corvanti::Settings
