#pragma once
// An HTTP proxy on 127.0.0.1 (or the address listenOn names) with a random port, on its own thread: CONNECT tunnels and
// requests in absolute form, forwarded to the target over plain TCP. It records every request it was asked (method,
// target, Proxy-Authorization) and, when given credentials, answers 407 to requests without them.

#include "tests/support/LocalServer.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <mutex>
#include <optional>

namespace Corvanti::Testing {

struct ProxyRequest {
    QByteArray method;
    QByteArray target;
    QByteArray proxyAuthorization; // empty when none was sent
};

class LocalProxyServer : public LocalServer {
public:
    LocalProxyServer();
    ~LocalProxyServer() override;

    // Requests without "Basic base64(user:password)" are answered 407.
    void requireCredentials(const QByteArray &user, const QByteArray &password);

    // Every tunnel and request goes to this port of 127.0.0.1, whatever host it names (for clients
    // that never send loopback addresses through a proxy).
    void forwardAllTo(quint16 port);

    // Only tunnels to this "host:port" are carried; any other request is recorded and answered 403.
    void allowOnly(const QByteArray &target);

    QList<ProxyRequest> requests() const;
    // True when any request carried these credentials (Basic).
    bool sawCredentials(const QByteArray &user, const QByteArray &password) const;
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

    struct Impl;

private:
    friend struct Impl;
    Listener *createListener() override;

    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_expected; // the Proxy-Authorization value required
    quint16 m_forwardPort = 0;
    std::optional<QByteArray> m_allowed; // the one CONNECT target carried
    QList<ProxyRequest> m_requests;
};

} // namespace Corvanti::Testing
