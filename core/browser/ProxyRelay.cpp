#include "core/browser/ProxyRelay.h"
#include "core/browser/RelaySession.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/crypto/Crypto.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/IocUtil.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <atomic>
#include <memory>

namespace Corvanti::Core {

namespace {

QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

// One client connection over Qt's sockets; what to do with its bytes is the session's. The
// sockets towards the first hop never take a proxy of the application's own.
class RelayConnection final : public QObject, public RelayIo {
public:
    RelayConnection(QTcpSocket *client, RelaySession::AccountOf account, RelaySession::RouteOf route)
        : QObject(client),
          m_client(client),
          m_session(*this, std::move(account), std::move(route), QByteArray(ProxyRelay::Realm))
    {
        // Bytes the session does not take yet wait in the socket, whose buffer is bounded.
        client->setReadBufferSize(RelaySession::MaxHeadBytes);
        connect(client, &QTcpSocket::readyRead, this, &RelayConnection::pump);
        connect(client, &QTcpSocket::disconnected, this, [this] {
            m_session.OnClientClosed();
            m_client->deleteLater();
        });
    }

    void WriteClient(const QByteArray &data) override { m_client->write(data); }
    void CloseClient() override
    {
        dropUpstream();
        QMetaObject::invokeMethod(m_client, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
    }
    void OpenUpstream(const QString &host, quint16 port) override
    {
        dropUpstream();
        auto *socket = new QTcpSocket(this);
        m_upstream = socket;
        const quint64 id = ++m_upstreams;
        const auto current = [this, id] { return m_upstream && id == m_upstreams; };
        socket->setProxy(QNetworkProxy::NoProxy);
        connect(socket, &QTcpSocket::connected, this, [this, current] {
            if (current())
                event([this] { m_session.OnUpstreamConnected(); });
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, current] {
            if (current())
                event([this, data = m_upstream->readAll()] { m_session.OnUpstreamData(data); });
        });
        // Failures come queued: a refused connection may be reported within connectToHost.
        const auto closed = [this, current] {
            if (!current())
                return;
            const QByteArray rest = m_upstream->readAll();
            dropUpstream();
            event([this, rest] {
                m_session.OnUpstreamData(rest);
                m_session.OnUpstreamClosed();
            });
        };
        connect(socket, &QTcpSocket::disconnected, this, closed, Qt::QueuedConnection);
        connect(socket, &QTcpSocket::errorOccurred, this, closed, Qt::QueuedConnection);
        socket->connectToHost(host, port);
    }
    void WriteUpstream(const QByteArray &data) override
    {
        if (m_upstream)
            m_upstream->write(data);
    }
    void CloseUpstream() override { dropUpstream(); }

private:
    template <typename F>
    void event(F &&f)
    {
        f();
        pump();
    }

    // Hands the client's waiting bytes to the session as far as it takes them.
    void pump()
    {
        if (m_pumping)
            return;
        m_pumping = true;
        while (!m_session.Closed() && m_session.WantsClientData() && m_client->bytesAvailable() > 0)
            m_session.OnClientData(m_client->read(RelaySession::MaxHeadBytes));
        m_pumping = false;
    }

    void dropUpstream()
    {
        if (QTcpSocket *socket = std::exchange(m_upstream, nullptr)) {
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    RelaySession m_session;
    quint64 m_upstreams = 0; // the current connection's number: late signals of earlier ones are dropped
    bool m_pumping = false;
};

} // namespace

ProxyRelay::ProxyRelay(QObject *parent) : QObject(parent) {}

ProxyRelay::~ProxyRelay() = default;

ProxyRelay &ProxyRelay::Instance()
{
    static ProxyRelay *relay = new ProxyRelay;
    return *relay;
}

bool ProxyRelay::Listen()
{
    if (m_server && m_server->isListening())
        return true;
    m_server = new QTcpServer(this);
    m_server->setProxy(QNetworkProxy::NoProxy);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            adopt(socket);
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        Log::warning(QStringLiteral("the proxy relay could not listen: %1").arg(m_server->errorString()));
        return false;
    }
    return true;
}

void ProxyRelay::Close()
{
    if (!m_server)
        return;
    m_server->close();
    // Accepted connections are the server's children; each takes its upstream with it.
    for (QTcpSocket *client : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        client->abort();
        client->deleteLater();
    }
}

quint16 ProxyRelay::Port() const
{
    return m_server ? m_server->serverPort() : 0;
}

RelayCredentials ProxyRelay::CredentialsFor(const QString &accountId)
{
    QMutexLocker lock(&m_mutex);
    auto found = m_credentials.constFind(accountId);
    if (found != m_credentials.constEnd())
        return *found;
    RelayCredentials c{QStringLiteral("acct-") + QString::fromLatin1(Crypto::randomBytes(8).toHex()),
                       QString::fromLatin1(Crypto::randomBytes(24).toBase64(QByteArray::Base64UrlEncoding))};
    m_credentials.insert(accountId, c);
    m_byAuthorization.insert(basic(c.user, c.password), accountId);
    return c;
}

void ProxyRelay::SetUpstream(const QString &accountId, const UpstreamProxy &upstream)
{
    QMutexLocker lock(&m_mutex);
    m_upstreams.insert(accountId, upstream);
}

void ProxyRelay::ClearUpstream(const QString &accountId)
{
    QMutexLocker lock(&m_mutex);
    m_upstreams.remove(accountId);
}

void ProxyRelay::SetDefaultUpstream(const UpstreamProxy &upstream)
{
    QMutexLocker lock(&m_mutex);
    m_default = upstream;
}

UpstreamProxy ProxyRelay::Upstream(const QString &accountId) const
{
    QMutexLocker lock(&m_mutex);
    return m_upstreams.value(accountId, m_default);
}

namespace {

std::atomic_bool g_engineProxy{false};

} // namespace

bool ProxyRelay::UseForEngine()
{
    ProxyRelay &relay = Instance();
    if (!relay.Listen())
        return false;
    // The relay is the engine's proxy by the engine's own switch, read once when it starts: an
    // application-wide proxy would reach every socket of the process as well, and sockets cannot
    // go through an HTTP proxy. Every page is proxied, so WebRTC may send UDP only through the
    // proxy (which carries none): no page leaves around the account's proxy that way.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    flags += " --proxy-server=http://127.0.0.1:" + QByteArray::number(relay.Port()) +
             " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    g_engineProxy = true;
    return true;
}

bool ProxyRelay::IsEngineProxy()
{
    return g_engineProxy;
}

void ProxyRelay::RouteAccount(const QString &accountId)
{
    if (!g_engineProxy)
        return;
    try {
        auto proxies = Utils::IocUtil::Instance().Resolve<Service::ISystemProxyService>();
        if (!proxies)
            return;
        const QString user = Utils::CurrentUserUtil::Instance().CurrentUser.userId;
        const auto fields = [](const Models::SystemProxyModel &r) {
            return UpstreamProxy::FromFields(r.UseProxy, r.ProxyProtocol, r.Host, r.Port, r.UserName, r.Password);
        };
        ProxyRelay &relay = Instance();
        const auto global = proxies->GetSystemProxy(user, QStringLiteral("globel"));
        relay.SetDefaultUpstream(global ? fields(*global) : UpstreamProxy{});
        if (accountId.isEmpty() || accountId == QLatin1String("globel"))
            return;
        const auto own = proxies->GetSystemProxy(user, accountId);
        if (own && own->UseProxy)
            relay.SetUpstream(accountId, fields(*own));
        else
            relay.ClearUpstream(accountId);
    } catch (const std::exception &e) {
        Log::tellUser(QStringLiteral("The proxy settings of account %1 could not be read: %2.").arg(accountId, describeException(e)));
    }
}

std::optional<RelayCredentials> ProxyRelay::AnswerChallenge(const QString &accountId, const QString &proxyHost)
{
    if (!g_engineProxy || accountId.isEmpty())
        return std::nullopt;
    const QString host = proxyHost.section(QLatin1Char(':'), 0, 0);
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return std::nullopt;
    return Instance().CredentialsFor(accountId);
}

QString ProxyRelay::accountFor(const QByteArray &proxyAuthorization) const
{
    if (proxyAuthorization.isEmpty())
        return {};
    QMutexLocker lock(&m_mutex);
    for (auto it = m_byAuthorization.constBegin(); it != m_byAuthorization.constEnd(); ++it)
        if (Crypto::constantTimeEquals(it.key(), proxyAuthorization))
            return it.value();
    return {};
}

void ProxyRelay::adopt(QTcpSocket *client)
{
    new RelayConnection(
        client, [this](const QByteArray &authorization) { return accountFor(authorization); },
        [this](const QString &account) { return Upstream(account); });
}

} // namespace Corvanti::Core
