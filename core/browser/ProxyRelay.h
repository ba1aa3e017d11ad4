#pragma once
// The engine has one proxy per process; this relay on 127.0.0.1 is that proxy. Each account's
// profile answers the relay's Basic challenge with the account's own relay credentials (the
// engine keeps one authentication cache per profile), and the relay carries the account's traffic
// through the account's upstream HTTP or SOCKS5 proxy with its credentials, through the global
// proxy when the account has none, or directly without either. Each request is routed on its own
// (RelaySession). A request without valid relay credentials is answered 407 and goes nowhere.

#include "core/browser/RelaySession.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace Corvanti::Core {

struct RelayCredentials {
    QString user;
    QString password;
};

class ProxyRelay : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Realm = "Corvanti";

    explicit ProxyRelay(QObject *parent = nullptr);
    ~ProxyRelay() override;

    // The process's relay (made on first use, on the UI thread).
    static ProxyRelay &Instance();

    // Listens on 127.0.0.1 with a free port; true when listening.
    bool Listen();
    quint16 Port() const;
    // Stops listening and drops every connection (the last part of the program's stop).
    void Close();

    // The account's relay credentials, made once per account and process (random).
    RelayCredentials CredentialsFor(const QString &accountId);
    // Where the account's traffic goes from now on (each request and tunnel from now on).
    void SetUpstream(const QString &accountId, const UpstreamProxy &upstream);
    // The account follows the default (global) upstream again.
    void ClearUpstream(const QString &accountId);
    void SetDefaultUpstream(const UpstreamProxy &upstream);
    UpstreamProxy Upstream(const QString &accountId) const;

    // Listens and makes the relay the engine's proxy, by the engine's switches; before the engine
    // starts. The process's own sockets and network managers keep going without a proxy, and
    // WebRTC in the pages sends no UDP outside the proxy.
    static bool UseForEngine();
    static bool IsEngineProxy();
    // Reads the signed-in user's stored proxy rows anew: the account's own when switched on, else the
    // global one ("globel") when switched on, else direct. Nothing before UseForEngine.
    static void RouteAccount(const QString &accountId);
    // The credentials a page of this account answers the relay's challenge with; none when the
    // challenge is not the relay's.
    static std::optional<RelayCredentials> AnswerChallenge(const QString &accountId, const QString &proxyHost);

private:
    void adopt(QTcpSocket *client);
    // The account whose relay credentials the Proxy-Authorization value carries; empty when none.
    QString accountFor(const QByteArray &proxyAuthorization) const;

    QTcpServer *m_server = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, RelayCredentials> m_credentials; // by account
    QHash<QByteArray, QString> m_byAuthorization;   // "Basic ..." -> account
    QHash<QString, UpstreamProxy> m_upstreams;
    UpstreamProxy m_default;
};

} // namespace Corvanti::Core
