// What reaches the engine's proxy relay: a client's requests (heads, bodies, kept-alive and
// pipelined ones, tunnels) and what the first hop answers (an origin's responses, an upstream
// proxy's CONNECT reply, a SOCKS5 server's replies), in any order the network could deliver them.
// The input is a script: a route byte, then events, each an event byte and, for data, a 16-bit
// length and the bytes.
#include "core/browser/RelaySession.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdlib>

namespace Corvanti::Fuzz {

namespace {

using Core::RelaySession;
using Core::UpstreamProxy;

enum Event : quint8 { ClientData, UpstreamConnected, UpstreamData, UpstreamClosed, ClientClosed, EventCount };

// Records what the session asks and aborts on what a relay must never do.
class ScriptIo final : public Core::RelayIo {
public:
    explicit ScriptIo(bool direct) : m_direct(direct) {}

    void WriteClient(const QByteArray &data) override
    {
        if (m_clientClosed)
            std::abort(); // written after the end
        if (data == "HTTP/1.1 200 Connection established\r\n\r\n")
            m_tunnel = true; // what the client sends from now on is its own
    }
    void CloseClient() override { m_clientClosed = true; }
    void OpenUpstream(const QString &host, quint16 port) override
    {
        if (host.isEmpty() || port == 0 || m_clientClosed)
            std::abort();
        m_open = true;
        m_connected = false;
        m_first = true;
        m_tunnel = false;
    }
    void WriteUpstream(const QByteArray &data) override
    {
        if (!m_open || !m_connected)
            std::abort(); // bytes for a first hop that is not there
        if (m_direct && m_first && !m_tunnel)
            checkOriginForm(data);
        m_first = false;
    }
    void CloseUpstream() override
    {
        m_open = false;
        m_connected = false;
    }

    bool m_open = false, m_connected = false, m_clientClosed = false;

private:
    // A request that leaves for an origin is in origin form and carries nothing of the proxy.
    static void checkOriginForm(const QByteArray &data)
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        const QByteArray head = (end < 0 ? data : data.left(end)).toLower();
        const QList<QByteArray> start = head.left(head.indexOf("\r\n")).split(' ');
        if (start.size() != 3 || !start.at(1).startsWith('/') || head.contains("\r\nproxy-authorization:") ||
            head.contains("\r\nproxy-connection:") || head.contains("\r\nkeep-alive:"))
            std::abort();
    }

    bool m_direct;
    bool m_first = false;
    bool m_tunnel = false;
};

class Script {
public:
    explicit Script(quint8 route) { m_bytes.append(char(route)); }
    Script &client(const QByteArray &data) { return data_(ClientData, data); }
    Script &upstream(const QByteArray &data) { return data_(UpstreamData, data); }
    Script &connected() { return event(UpstreamConnected); }
    Script &upstreamClosed() { return event(UpstreamClosed); }
    Script &clientClosed() { return event(ClientClosed); }
    QByteArray bytes() const { return m_bytes; }

private:
    Script &event(Event e)
    {
        m_bytes.append(char(e));
        return *this;
    }
    Script &data_(Event e, const QByteArray &data)
    {
        event(e);
        m_bytes.append(char(data.size() >> 8)).append(char(data.size() & 0xff)).append(data);
        return *this;
    }
    QByteArray m_bytes;
};

const QByteArray Authorization = "Basic " + QByteArray("acct-1:secret").toBase64();

// Route byte: bits 0-1 the kind (direct, HTTP, SOCKS5), bit 2 credentials towards the upstream,
// bit 3 any Proxy-Authorization names the account (else only the right one).
constexpr quint8 DirectRoute = 0, HttpRoute = 1, SocksRoute = 2, WithUser = 4;

} // namespace

void RunProxyRelay(QByteArrayView data)
{
    InputReader in(data);
    const quint8 route = in.byte();
    UpstreamProxy upstream;
    upstream.kind = (route & 3) == HttpRoute    ? UpstreamProxy::Kind::Http
                    : (route & 3) == SocksRoute ? UpstreamProxy::Kind::Socks5
                                                : UpstreamProxy::Kind::Direct;
    if (upstream.kind != UpstreamProxy::Kind::Direct) {
        upstream.host = QStringLiteral("upstream.test");
        upstream.port = 3128;
    }
    if (route & WithUser) {
        upstream.user = QStringLiteral("alice");
        upstream.password = QStringLiteral("secret-a");
    }
    const bool anyAuthorization = route & 8;
    ScriptIo io(upstream.kind == UpstreamProxy::Kind::Direct);
    RelaySession session(
        io,
        [anyAuthorization](const QByteArray &authorization) {
            return (anyAuthorization ? !authorization.isEmpty() : authorization == Authorization) ? QStringLiteral("A")
                                                                                                  : QString();
        },
        [upstream](const QString &account) {
            if (account != QLatin1String("A"))
                std::abort(); // routed without the account's own credentials
            return upstream;
        },
        "Corvanti");
    while (!in.atEnd() && !session.Closed()) {
        const quint8 event = in.byte() % EventCount;
        QByteArray payload;
        if (event == ClientData || event == UpstreamData) {
            const int length = (in.byte() << 8) | in.byte();
            payload = in.take(length);
        }
        switch (event) {
        case ClientData:
            session.OnClientData(payload);
            break;
        case UpstreamConnected:
            if (io.m_open && !io.m_connected) {
                io.m_connected = true;
                session.OnUpstreamConnected();
            }
            break;
        case UpstreamData:
            if (io.m_connected)
                session.OnUpstreamData(payload);
            break;
        case UpstreamClosed:
            if (io.m_open) {
                io.m_open = io.m_connected = false;
                session.OnUpstreamClosed();
            }
            break;
        case ClientClosed:
            session.OnClientClosed();
            break;
        }
    }
    session.OnClientClosed();
    if (io.m_open)
        std::abort(); // a first-hop connection outlived its client
}

QList<QByteArray> ProxyRelaySeeds()
{
    const QByteArray auth = "Proxy-Authorization: " + Authorization + "\r\n";
    const QByteArray get = "GET http://a.test/one?x=1 HTTP/1.1\r\nHost: a.test\r\n" + auth +
                           "Proxy-Connection: keep-alive\r\nConnection: keep-alive, X-Drop\r\nX-Drop: 1\r\n\r\n";
    const QByteArray post = "POST http://b.test:8080/form HTTP/1.1\r\nHost: b.test:8080\r\n" + auth +
                            "Transfer-Encoding: chunked\r\n\r\n5;ext\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nKeep-Alive: timeout=5\r\n\r\nhello";
    const QByteArray chunkedOk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    return {
        // Two kept-alive requests to two hosts, the second pipelined, answered by length and by chunks.
        Script(DirectRoute)
            .client(get + post)
            .connected()
            .upstream(ok)
            .connected()
            .upstream(chunkedOk)
            .clientClosed()
            .bytes(),
        // An answer until the close, an interim answer, a HEAD and an answer without body.
        Script(DirectRoute)
            .client("HEAD http://a.test/ HTTP/1.1\r\n" + auth + "\r\n")
            .connected()
            .upstream("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n")
            .client("POST http://a.test/ HTTP/1.1\r\n" + auth + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n")
            .connected()
            .upstream("HTTP/1.1 100 Continue\r\n\r\n")
            .client("abc")
            .upstream("HTTP/1.1 204 No Content\r\n\r\n")
            .client("GET http://a.test/stream HTTP/1.0\r\n" + auth + "\r\n")
            .connected()
            .upstream("HTTP/1.0 200 OK\r\n\r\nuntil the end")
            .upstreamClosed()
            .bytes(),
        // A tunnel through an HTTP upstream with credentials.
        Script(HttpRoute | WithUser)
            .client("CONNECT a.test:443 HTTP/1.1\r\nHost: a.test:443\r\n" + auth + "\r\n\x16\x03\x01")
            .connected()
            .upstream("HTTP/1.1 200 Connection established\r\nVia: upstream\r\n\r\n\x16\x03\x03")
            .client("more")
            .upstream("reply")
            .upstreamClosed()
            .bytes(),
        // A plain request through SOCKS5 with user and password, then a domain-form reply.
        Script(SocksRoute | WithUser)
            .client(get)
            .connected()
            .upstream(QByteArray("\x05\x02", 2))
            .upstream(QByteArray("\x01\x00", 2))
            .upstream(QByteArray("\x05\x00\x00\x03\x06"
                                 "a.test"
                                 "\x00\x50",
                                 13) +
                      ok)
            .bytes(),
        Script(SocksRoute)
            .client("CONNECT [2001:db8::1]:443 HTTP/1.1\r\n" + auth + "\r\n")
            .connected()
            .upstream(QByteArray("\x05\x00\x05\x00\x00\x04", 6) + QByteArray(16, '\x01') + QByteArray("\x01\xbb", 2))
            .upstream("tls")
            .bytes(),
        // Without credentials, then with them on the same connection; a refused upstream.
        Script(HttpRoute)
            .client("GET http://a.test/ HTTP/1.1\r\n\r\n")
            .client(get)
            .connected()
            .upstream("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")
            .bytes(),
        // What is refused: a smuggling head, a folded line, an oversized chunk line.
        Script(DirectRoute | 8)
            .client("POST http://a.test/ HTTP/1.1\r\n" + auth +
                    "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            .bytes(),
        Script(DirectRoute | 8).client("GET http://a.test/ HTTP/1.1\r\n" + auth + "X: a\r\n b\r\n\r\n").bytes(),
        Script(DirectRoute)
            .client(get)
            .connected()
            .upstream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(5000, 'f'))
            .bytes(),
    };
}

} // namespace Corvanti::Fuzz
