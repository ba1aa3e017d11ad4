#include "core/browser/ProxyRelay.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/crypto/Crypto.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/IocUtil.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <atomic>
#include <memory>

namespace Corvanti::Core {

namespace {

constexpr int MaxHeaderBytes = 64 * 1024;

QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

struct Head {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QByteArray> lines; // header lines without the proxy ones
    QByteArray proxyAuthorization;
};

std::optional<Head> parseHead(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3)
        return std::nullopt;
    Head h{start.at(0), start.at(1), start.at(2), {}, {}};
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "proxy-authorization")
            h.proxyAuthorization = line.mid(colon + 1).trimmed();
        else if (name != "proxy-connection" && name != "connection" && name != "keep-alive")
            h.lines << line;
    }
    return h;
}

// One client connection: the challenge, then one tunnel to the target through the account's upstream.
class RelayConnection : public QObject {
public:
    RelayConnection(QTcpSocket *client, std::function<QString(const QByteArray &)> account,
                    std::function<UpstreamProxy(const QString &)> upstreamOf)
        : QObject(client), m_client(client), m_account(std::move(account)), m_upstreamOf(std::move(upstreamOf))
    {
        // While the route is being opened the client's data waits in the socket, whose buffer is bounded.
        client->setReadBufferSize(MaxHeaderBytes);
        connect(client, &QTcpSocket::readyRead, this, &RelayConnection::onClientData);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    enum class State { Head, Upstream, Tunnel, Closed };

    void onClientData()
    {
        if (m_state == State::Upstream || m_state == State::Closed)
            return;
        m_buffer += m_client->readAll();
        if (m_state == State::Tunnel) {
            m_upstream->write(m_buffer);
            m_buffer.clear();
            return;
        }
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 || end > MaxHeaderBytes) {
            if (end > MaxHeaderBytes || m_buffer.size() > MaxHeaderBytes)
                fail("431 Request Header Fields Too Large");
            return;
        }
        std::optional<Head> head = parseHead(m_buffer.left(end));
        m_buffer.remove(0, end + 4);
        if (!head)
            return fail("400 Bad Request");
        const QString account = m_account(head->proxyAuthorization);
        if (account.isEmpty()) {
            // The profile answers with its own credentials on this connection.
            m_client->write(
                QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"") +
                ProxyRelay::Realm + "\"\r\nContent-Length: 0\r\n\r\n");
            if (!m_buffer.isEmpty())
                onClientData();
            return;
        }
        QString host;
        quint16 port = 0;
        if (head->method == "CONNECT") {
            const QUrl url(QStringLiteral("//") + QString::fromLatin1(head->target));
            host = url.host();
            port = quint16(url.port(443));
            m_connect = true;
        } else {
            const QUrl url(QString::fromLatin1(head->target));
            if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
                return fail("400 Bad Request");
            host = url.host();
            port = quint16(url.port(80));
            QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
            if (path.isEmpty())
                path = "/";
            if (url.hasQuery())
                path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            m_pending = head->method + ' ' + path + ' ' + head->version + "\r\n";
            for (const QByteArray &line : head->lines)
                m_pending += line + "\r\n";
            m_pending += "Connection: close\r\n\r\n" + m_buffer;
            m_buffer.clear();
        }
        if (host.isEmpty() || port == 0)
            return fail("400 Bad Request");
        m_targetHost = host;
        m_targetPort = port;
        m_route = m_upstreamOf(account);
        openUpstream();
    }

    void openUpstream()
    {
        m_state = State::Upstream;
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, &RelayConnection::onUpstreamConnected);
        connect(m_upstream, &QTcpSocket::readyRead, this, &RelayConnection::onUpstreamData);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (m_state == State::Upstream)
                fail("502 Bad Gateway");
        });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            if (m_state == State::Tunnel)
                m_client->disconnectFromHost();
        });
        if (m_route.kind == UpstreamProxy::Kind::Direct)
            m_upstream->connectToHost(m_targetHost, m_targetPort);
        else
            m_upstream->connectToHost(m_route.host, m_route.port);
    }

    void onUpstreamConnected()
    {
        switch (m_route.kind) {
        case UpstreamProxy::Kind::Direct:
            established();
            break;
        case UpstreamProxy::Kind::Http: {
            const QByteArray authority = (m_targetHost.contains(QLatin1Char(':')) ? '[' + m_targetHost.toLatin1() + ']'
                                                                                  : m_targetHost.toLatin1()) +
                                         ':' + QByteArray::number(m_targetPort);
            QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
            if (!m_route.user.isEmpty())
                request += "Proxy-Authorization: " + basic(m_route.user, m_route.password) + "\r\n";
            m_upstream->write(request + "\r\n");
            m_step = 1;
            break;
        }
        case UpstreamProxy::Kind::Socks5:
            m_upstream->write(m_route.user.isEmpty() ? QByteArray("\x05\x01\x00", 3)
                                                     : QByteArray("\x05\x02\x00\x02", 4));
            m_step = 1;
            break;
        }
    }

    void onUpstreamData()
    {
        if (m_state == State::Tunnel) {
            m_client->write(m_upstream->readAll());
            return;
        }
        if (m_state != State::Upstream)
            return;
        m_reply += m_upstream->readAll();
        if (m_route.kind == UpstreamProxy::Kind::Http) {
            const int end = m_reply.indexOf("\r\n\r\n");
            if (end < 0 || end > MaxHeaderBytes) {
                if (end > MaxHeaderBytes || m_reply.size() > MaxHeaderBytes)
                    fail("502 Bad Gateway");
                return;
            }
            const QList<QByteArray> status = m_reply.left(m_reply.indexOf('\n')).trimmed().split(' ');
            const QByteArray rest = m_reply.mid(end + 4);
            m_reply.clear();
            if (status.value(1) != "200")
                return fail("502 Bad Gateway");
            established();
            if (!rest.isEmpty())
                m_client->write(rest);
            return;
        }
        socksStep();
    }

    void socksStep()
    {
        if (m_step == 1) {
            if (m_reply.size() < 2)
                return;
            const char method = m_reply.at(1);
            m_reply.remove(0, 2);
            if (method == '\x02' && !m_route.user.isEmpty()) {
                const QByteArray user = m_route.user.toUtf8().left(255), password = m_route.password.toUtf8().left(255);
                m_upstream->write(QByteArray("\x01", 1) + char(user.size()) + user + char(password.size()) + password);
                m_step = 2;
                return;
            }
            if (method != '\x00')
                return fail("502 Bad Gateway");
            socksConnect();
            return;
        }
        if (m_step == 2) {
            if (m_reply.size() < 2)
                return;
            const bool ok = m_reply.at(1) == '\x00';
            m_reply.remove(0, 2);
            if (!ok)
                return fail("502 Bad Gateway");
            socksConnect();
            return;
        }
        if (m_step == 3) {
            if (m_reply.size() < 5)
                return;
            if (m_reply.at(1) != '\x00')
                return fail("502 Bad Gateway");
            const char type = m_reply.at(3);
            const int length = type == '\x01' ? 4 : type == '\x04' ? 16 : 1 + quint8(m_reply.at(4));
            if (m_reply.size() < 4 + length + 2)
                return;
            const QByteArray rest = m_reply.mid(4 + length + 2);
            m_reply.clear();
            established();
            if (!rest.isEmpty())
                m_client->write(rest);
        }
    }

    void socksConnect()
    {
        const QByteArray host = m_targetHost.toUtf8().left(255);
        QByteArray request("\x05\x01\x00\x03", 4);
        request += char(host.size()) + host;
        request += char(m_targetPort >> 8);
        request += char(m_targetPort & 0xff);
        m_upstream->write(request);
        m_step = 3;
    }

    void established()
    {
        m_state = State::Tunnel;
        if (m_connect)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        else
            m_upstream->write(m_pending);
        m_pending.clear();
        if (!m_buffer.isEmpty()) {
            m_upstream->write(m_buffer);
            m_buffer.clear();
        }
        m_client->setReadBufferSize(0);
        if (m_client->bytesAvailable() > 0)
            m_upstream->write(m_client->readAll());
        connect(m_client, &QTcpSocket::disconnected, m_upstream, [up = QPointer<QTcpSocket>(m_upstream)] {
            if (up)
                up->disconnectFromHost();
        });
    }

    void fail(const char *status)
    {
        if (m_state == State::Tunnel || m_state == State::Closed)
            return;
        m_state = State::Closed; // nothing more is read
        m_client->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    std::function<QString(const QByteArray &)> m_account;
    std::function<UpstreamProxy(const QString &)> m_upstreamOf;
    State m_state = State::Head;
    QByteArray m_buffer, m_pending, m_reply;
    bool m_connect = false;
    QString m_targetHost;
    quint16 m_targetPort = 0;
    UpstreamProxy m_route;
    int m_step = 0;
};

} // namespace

UpstreamProxy UpstreamProxy::FromFields(bool useProxy, const QString &protocol, const QString &host, int port,
                                        const QString &user, const QString &password)
{
    UpstreamProxy p;
    const QString scheme = protocol.trimmed().toUpper();
    if (!useProxy || host.trimmed().isEmpty() || port <= 0 || port > 65535)
        return p;
    if (scheme == QLatin1String("HTTP") || scheme == QLatin1String("HTTPS"))
        p.kind = Kind::Http;
    else if (scheme == QLatin1String("SOCKS5"))
        p.kind = Kind::Socks5;
    else
        return p;
    p.host = host.trimmed();
    p.port = quint16(port);
    p.user = user;
    p.password = password;
    return p;
}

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

// The engine asks for the application-level proxy with an empty query; everything else the
// process sends keeps its own (no) proxy.
class EngineProxyFactory : public QNetworkProxyFactory {
public:
    explicit EngineProxyFactory(quint16 port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.url().isEmpty() && query.peerHostName().isEmpty() && query.peerPort() == -1)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    quint16 m_port;
};

} // namespace

bool ProxyRelay::UseForEngine()
{
    ProxyRelay &relay = Instance();
    if (!relay.Listen())
        return false;
    QNetworkProxyFactory::setApplicationProxyFactory(new EngineProxyFactory(relay.Port()));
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
        Log::warning(QStringLiteral("the proxy route of %1 was not read: %2").arg(accountId, describeException(e)));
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
