#pragma once
// The proxy through which the client reaches the service, and its one-time detection.

#include "client/core/config/Environment.h"

#include <QNetworkProxy>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Core {

struct SystemProxyConfig {
    QString Scheme;
    QString Host;
    qint32 Port = 0;
    std::optional<QString> Username{};
    std::optional<QString> Password{};

    bool operator==(const SystemProxyConfig &) const = default;

    // For logs: every field except the password's value.
    QString ToString() const;

    // The same proxy for Qt's own HTTP clients.
    QNetworkProxy ToNetworkProxy() const;

    // One proxy address, or a per-protocol list ("http=a:1;https=b:2"), or none when it names none.
    static std::optional<SystemProxyConfig> TryParse(const QString &raw);

    // The proxy that an explicitly configured but unusable address stands for: it points at a
    // name that never resolves, so connections fail instead of silently going out directly.
    static SystemProxyConfig FailClosed();
    bool IsFailClosed() const { return *this == FailClosed(); }

    // The desktop's proxy setting (on this platform through Qt's system proxy query).
    using SystemSource = std::function<std::optional<SystemProxyConfig>()>;
    static SystemSource QtSystemProxy();

    // QUELVAN_PROXY, then the usual proxy variables, then the desktop's setting; first success wins.
    static std::optional<SystemProxyConfig> Detect(const EnvironmentReader &environment = ProcessEnvironment(),
                                                   const SystemSource &system = QtSystemProxy());

    // The process's proxy, detected on first use; none means a direct connection.
    static std::optional<SystemProxyConfig> Current();
    static void SetCurrent(std::optional<SystemProxyConfig> proxy);
};

} // namespace Quelvan::Core
