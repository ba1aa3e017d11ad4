#pragma once
// What the proxy relay does with one client connection, without the sockets: the caller feeds it
// the client's bytes and what happens to the connection towards the first hop, and carries out
// what it asks through RelayIo. Every request of a kept-alive connection is read, checked and
// routed on its own: its account comes from its own Proxy-Authorization, its target from its own
// request line, and it leaves in origin form without hop-by-hop or proxy headers over a connection
// of its own. A CONNECT turns the connection into a tunnel.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace Corvanti::Core {

// Where one account's traffic leaves: straight to its target, or through an upstream proxy.
struct UpstreamProxy {
    enum class Kind { Direct, Http, Socks5 };
    Kind kind = Kind::Direct;
    QString host;
    quint16 port = 0;
    QString user; // none: an open proxy
    QString password;

    // "HTTP"/"HTTPS" -> Http, "SOCKS5" -> Socks5; off, or no protocol or host -> Direct.
    static UpstreamProxy FromFields(bool useProxy, const QString &protocol, const QString &host, int port,
                                    const QString &user, const QString &password);
};

class RelayIo {
public:
    virtual ~RelayIo() = default;
    virtual void WriteClient(const QByteArray &data) = 0;
    // Ends the client connection once what was written has left.
    virtual void CloseClient() = 0;
    // A new connection to the first hop (the target itself, or the upstream proxy); its outcome
    // comes back as OnUpstreamConnected or OnUpstreamClosed.
    virtual void OpenUpstream(const QString &host, quint16 port) = 0;
    virtual void WriteUpstream(const QByteArray &data) = 0;
    // Ends the current connection to the first hop; no event of it follows.
    virtual void CloseUpstream() = 0;
};

// How the bytes of one message body are delimited; it passes them through as they are.
class BodyFraming {
public:
    enum class Kind { None, Length, Chunked, UntilClose };

    static BodyFraming none() { return BodyFraming(Kind::None, 0); }
    static BodyFraming length(qint64 n) { return n == 0 ? none() : BodyFraming(Kind::Length, n); }
    static BodyFraming chunked() { return BodyFraming(Kind::Chunked, 0); }
    static BodyFraming untilClose() { return BodyFraming(Kind::UntilClose, 0); }

    Kind kind() const { return m_kind; }
    bool done() const { return m_kind == Kind::None || m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    // How many bytes at the front of data belong to the body; stops at its end or at a fault.
    qsizetype consume(QByteArrayView data);

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    BodyFraming(Kind kind, qint64 n) : m_kind(kind), m_remaining(n) {}

    Kind m_kind;
    qint64 m_remaining;
    State m_state = State::SizeLine;
    QByteArray m_line;
    qsizetype m_trailerBytes = 0;
};

// One message head as sent: its start line and its fields, the line ends taken off.
struct MessageHead {
    QByteArray startLine;
    QList<std::pair<QByteArray, QByteArray>> fields; // name as sent, value trimmed

    // Where the head at the front of buffer ends (after its empty line); -1 while incomplete.
    static qsizetype end(const QByteArray &buffer);
    // The head without its empty line; none when it is not well-formed (a folded line, a field
    // without a name, a name with white space, a bare CR or NUL).
    static std::optional<MessageHead> parse(QByteArrayView head);
    QList<QByteArray> values(const QByteArray &lowerName) const;
    // The comma-separated tokens of every field of this name, lower case.
    QList<QByteArray> tokens(const QByteArray &lowerName) const;
    bool has(const QByteArray &lowerName) const { return !values(lowerName).isEmpty(); }
};

class RelaySession {
public:
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;

    using AccountOf = std::function<QString(const QByteArray &proxyAuthorization)>;
    using RouteOf = std::function<UpstreamProxy(const QString &account)>;

    RelaySession(RelayIo &io, AccountOf accountOf, RouteOf routeOf, QByteArray realm);

    void OnClientData(QByteArrayView data);
    void OnClientClosed();
    void OnUpstreamConnected();
    void OnUpstreamData(QByteArrayView data);
    // The connection to the first hop failed or ended.
    void OnUpstreamClosed();

    // False while the relay cannot take more of the client's bytes (a route being opened, a
    // response still under way): they wait in the client's socket.
    bool WantsClientData() const;
    bool Closed() const { return m_phase == Phase::Closed; }

private:
    enum class Phase { Head, Opening, Handshake, Exchange, Tunnel, Closed };

    void advance();
    void readHead();
    void startConnect(const QByteArray &target, const QString &account);
    void startRequest(const MessageHead &head, const QByteArray &method, const QByteArray &target,
                      const BodyFraming &framing, const QString &account);
    void openRoute(const QString &account);
    void onHandshakeData();
    void socksStep();
    void established();
    void pumpRequestBody();
    void readResponse();
    void finishResponse();
    void answer(const QByteArray &status, bool close, const QByteArray &extra = {});
    // Answers with the status unless the client already has part of this request's answer, then closes.
    void fail(const QByteArray &status);
    void closeAll();
    // Ends the session and closes the upstream; false when it had already ended.
    bool release();

    RelayIo &m_io;
    AccountOf m_accountOf;
    RouteOf m_routeOf;
    QByteArray m_realm;

    Phase m_phase = Phase::Head;
    QByteArray m_client;   // client bytes not handled yet
    QByteArray m_upstream; // first-hop bytes not handled yet
    bool m_upstreamOpen = false;

    // The request under way.
    bool m_isConnect = false;
    QString m_targetHost;
    quint16 m_targetPort = 0;
    UpstreamProxy m_route;
    int m_step = 0;
    QByteArray m_outgoingHead;
    BodyFraming m_requestBody = BodyFraming::none();
    bool m_headRequest = false;
    bool m_keepAlive = false;
    bool m_exchangeWritten = false; // the client has part of this request's answer
    bool m_responseHeadSent = false;
    BodyFraming m_responseBody = BodyFraming::none();
};

} // namespace Corvanti::Core
