#include "core/browser/RelaySession.h"

#include <QUrl>

namespace Corvanti::Core {

namespace {

constexpr qsizetype MaxChunkLine = 4096;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fields that concern one connection only, and those of the proxy: none of them leaves the relay.
bool isHopByHop(const QByteArray &lowerName)
{
    static const QList<QByteArray> names = {"connection", "keep-alive", "proxy-connection", "proxy-authorization",
                                            "te",         "trailer",    "upgrade",          "proxy-authenticate"};
    return names.contains(lowerName);
}

// The fields to pass on: without the hop-by-hop ones, those the Connection field names, and the
// ones the caller drops. The body's framing fields always stay.
QByteArray passedFields(const MessageHead &head, const QList<QByteArray> &dropped)
{
    const QList<QByteArray> named = head.tokens("connection");
    QByteArray out;
    for (const auto &[name, value] : head.fields) {
        const QByteArray lower = name.toLower();
        const bool framing = lower == "content-length" || lower == "transfer-encoding";
        if (isHopByHop(lower) || dropped.contains(lower) || (!framing && named.contains(lower)))
            continue;
        out += name + ": " + value + "\r\n";
    }
    return out;
}

// A decimal length as a field holds it: digits only; none when absent, -1 when malformed or
// when several fields disagree.
std::optional<qint64> contentLength(const MessageHead &head)
{
    const QList<QByteArray> values = head.values("content-length");
    if (values.isEmpty())
        return std::nullopt;
    qint64 length = -1;
    for (const QByteArray &value : values) {
        for (const QByteArray &part : value.split(',')) {
            const QByteArray digits = part.trimmed();
            if (digits.isEmpty() || digits.size() > 15)
                return -1;
            for (char c : digits)
                if (c < '0' || c > '9')
                    return -1;
            const qint64 n = digits.toLongLong();
            if (length >= 0 && n != length)
                return -1;
            length = n;
        }
    }
    return length;
}

// How a request's body is framed; none when it cannot be framed safely (both a length and a
// transfer coding, a coding that does not end in chunked, a bad length).
std::optional<BodyFraming> requestFraming(const MessageHead &head)
{
    const std::optional<qint64> length = contentLength(head);
    if (head.has("transfer-encoding")) {
        const QList<QByteArray> codings = head.tokens("transfer-encoding");
        if (length || codings.isEmpty() || codings.constLast() != "chunked")
            return std::nullopt;
        return BodyFraming::chunked();
    }
    if (!length)
        return BodyFraming::none();
    if (*length < 0)
        return std::nullopt;
    return BodyFraming::length(*length);
}

// "HTTP/1.x NNN reason": the status code, or -1.
int statusCode(const QByteArray &startLine)
{
    if (!startLine.startsWith("HTTP/1.") || startLine.size() < 12 || startLine.at(8) != ' ')
        return -1;
    if (startLine.size() > 12 && startLine.at(12) != ' ')
        return -1;
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        const char c = startLine.at(i);
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

QByteArray basicChallenge(const QByteArray &realm)
{
    return "Proxy-Authenticate: Basic realm=\"" + realm + "\"\r\n";
}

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

qsizetype BodyFraming::consume(QByteArrayView data)
{
    switch (m_kind) {
    case Kind::None:
        return 0;
    case Kind::UntilClose:
        return data.size();
    case Kind::Length: {
        const qsizetype n = qsizetype(qMin<qint64>(m_remaining, data.size()));
        m_remaining -= n;
        if (m_remaining == 0)
            m_state = State::Done;
        return n;
    }
    case Kind::Chunked:
        break;
    }
    qsizetype i = 0;
    while (i < data.size() && m_state != State::Done && m_state != State::Failed) {
        switch (m_state) {
        case State::SizeLine:
        case State::Trailer: {
            const qsizetype nl = data.indexOf('\n', i);
            const qsizetype stop = nl < 0 ? data.size() : nl;
            m_line += data.sliced(i, stop - i);
            i = nl < 0 ? data.size() : nl + 1;
            if (m_line.size() > MaxChunkLine) {
                m_state = State::Failed;
                break;
            }
            if (nl < 0)
                break;
            QByteArray line = std::exchange(m_line, {});
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.contains('\r') || line.contains('\0')) {
                m_state = State::Failed;
                break;
            }
            if (m_state == State::Trailer) {
                m_trailerBytes += line.size() + 2;
                if (line.isEmpty())
                    m_state = State::Done;
                else if (m_trailerBytes > RelaySession::MaxHeadBytes)
                    m_state = State::Failed;
                break;
            }
            qint64 size = 0;
            qsizetype digits = 0;
            while (digits < line.size() && hexValue(line.at(digits)) >= 0) {
                if (digits == 15) { // no sound chunk is that large, and more digits would overflow
                    ++digits;
                    break;
                }
                size = size * 16 + hexValue(line.at(digits));
                ++digits;
            }
            const QByteArray rest = line.mid(digits).trimmed();
            if (digits == 0 || digits > 15 || !(rest.isEmpty() || rest.startsWith(';'))) {
                m_state = State::Failed;
                break;
            }
            if (size == 0) {
                m_state = State::Trailer;
            } else {
                m_remaining = size;
                m_state = State::Data;
            }
            break;
        }
        case State::Data: {
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, data.size() - i));
            i += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd: {
            m_line += data.at(i++);
            if (m_line == "\r\n" || m_line == "\n") {
                m_line.clear();
                m_state = State::SizeLine;
            } else if (m_line != "\r") {
                m_state = State::Failed;
            }
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    return i;
}

qsizetype MessageHead::end(const QByteArray &buffer)
{
    const qsizetype crlf = buffer.indexOf("\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf < 0 && lf < 0)
        return -1;
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return crlf + 3;
    return lf + 2;
}

std::optional<MessageHead> MessageHead::parse(QByteArrayView head)
{
    MessageHead out;
    bool first = true;
    qsizetype from = 0;
    while (from < head.size()) {
        const qsizetype nl = head.indexOf('\n', from);
        QByteArrayView line = head.sliced(from, (nl < 0 ? head.size() : nl) - from);
        from = nl < 0 ? head.size() : nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return std::nullopt;
        if (first) {
            out.startLine = line.toByteArray();
            first = false;
            continue;
        }
        if (line.isEmpty())
            break; // the head's own end
        if (line.front() == ' ' || line.front() == '\t')
            return std::nullopt; // folded lines are refused: they read differently to different parsers
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return std::nullopt;
        out.fields.append({line.first(colon).toByteArray(), line.sliced(colon + 1).toByteArray().trimmed()});
    }
    if (out.startLine.isEmpty())
        return std::nullopt;
    return out;
}

QList<QByteArray> MessageHead::values(const QByteArray &lowerName) const
{
    QList<QByteArray> out;
    for (const auto &[name, value] : fields)
        if (name.compare(lowerName, Qt::CaseInsensitive) == 0)
            out.append(value);
    return out;
}

QList<QByteArray> MessageHead::tokens(const QByteArray &lowerName) const
{
    QList<QByteArray> out;
    for (const QByteArray &value : values(lowerName))
        for (const QByteArray &part : value.split(','))
            if (const QByteArray token = part.trimmed().toLower(); !token.isEmpty())
                out.append(token);
    return out;
}

RelaySession::RelaySession(RelayIo &io, AccountOf accountOf, RouteOf routeOf, QByteArray realm)
    : m_io(io), m_accountOf(std::move(accountOf)), m_routeOf(std::move(routeOf)), m_realm(std::move(realm))
{}

bool RelaySession::WantsClientData() const
{
    switch (m_phase) {
    case Phase::Head:
    case Phase::Tunnel:
        return true;
    case Phase::Exchange:
        return !m_requestBody.done();
    default:
        return false;
    }
}

void RelaySession::OnClientData(QByteArrayView data)
{
    if (m_phase == Phase::Closed || data.isEmpty())
        return;
    if (m_phase == Phase::Tunnel && m_client.isEmpty()) {
        m_io.WriteUpstream(data.toByteArray());
        return;
    }
    m_client += data;
    advance();
}

void RelaySession::OnClientClosed()
{
    // The client is gone already: only the upstream is left to close.
    release();
}

void RelaySession::OnUpstreamConnected()
{
    if (m_phase != Phase::Opening || !m_upstreamOpen)
        return;
    switch (m_route.kind) {
    case UpstreamProxy::Kind::Direct:
        established();
        return;
    case UpstreamProxy::Kind::Http: {
        const QByteArray authority =
            (m_targetHost.contains(QLatin1Char(':')) ? '[' + m_targetHost.toLatin1() + ']' : m_targetHost.toLatin1()) +
            ':' + QByteArray::number(m_targetPort);
        QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!m_route.user.isEmpty())
            request += "Proxy-Authorization: Basic " +
                       (m_route.user.toUtf8() + ':' + m_route.password.toUtf8()).toBase64() + "\r\n";
        m_phase = Phase::Handshake;
        m_step = 1;
        m_io.WriteUpstream(request + "\r\n");
        return;
    }
    case UpstreamProxy::Kind::Socks5:
        m_phase = Phase::Handshake;
        m_step = 1;
        m_io.WriteUpstream(m_route.user.isEmpty() ? QByteArray("\x05\x01\x00", 3) : QByteArray("\x05\x02\x00\x02", 4));
        return;
    }
}

void RelaySession::OnUpstreamData(QByteArrayView data)
{
    if (!m_upstreamOpen || data.isEmpty())
        return;
    switch (m_phase) {
    case Phase::Tunnel:
        m_io.WriteClient(data.toByteArray());
        return;
    case Phase::Handshake:
        m_upstream += data;
        onHandshakeData();
        return;
    case Phase::Exchange:
        m_upstream += data;
        readResponse();
        return;
    default:
        return; // nothing was asked yet
    }
}

void RelaySession::OnUpstreamClosed()
{
    if (!std::exchange(m_upstreamOpen, false))
        return;
    switch (m_phase) {
    case Phase::Opening:
    case Phase::Handshake:
        fail("502 Bad Gateway");
        return;
    case Phase::Tunnel:
        closeAll();
        return;
    case Phase::Exchange:
        if (m_responseHeadSent && m_responseBody.kind() == BodyFraming::Kind::UntilClose)
            closeAll(); // the body's end, and the client was told the connection closes
        else
            fail("502 Bad Gateway");
        return;
    default:
        return;
    }
}

void RelaySession::advance()
{
    while (true) {
        switch (m_phase) {
        case Phase::Head: {
            const qsizetype before = m_client.size();
            const Phase was = m_phase;
            readHead();
            if (m_phase == was && m_client.size() == before)
                return; // the head is not complete yet
            break;
        }
        case Phase::Exchange:
            pumpRequestBody();
            return;
        case Phase::Tunnel:
            if (!m_client.isEmpty())
                m_io.WriteUpstream(std::exchange(m_client, {}));
            return;
        default:
            return;
        }
    }
}

void RelaySession::readHead()
{
    // Empty lines before a request line are ignored.
    qsizetype skip = 0;
    while (skip < m_client.size() && (m_client.at(skip) == '\r' || m_client.at(skip) == '\n'))
        ++skip;
    if (skip > 0) {
        m_client.remove(0, skip);
        return;
    }
    const qsizetype end = MessageHead::end(m_client);
    if (end < 0 || end > MaxHeadBytes) {
        if (end > MaxHeadBytes || m_client.size() > MaxHeadBytes)
            fail("431 Request Header Fields Too Large");
        return;
    }
    m_exchangeWritten = false;
    const std::optional<MessageHead> head = MessageHead::parse(QByteArrayView(m_client).first(end));
    if (!head)
        return fail("400 Bad Request");
    const QList<QByteArray> start = head->startLine.split(' ');
    if (start.size() != 3 || !isToken(start.at(0)) || start.at(1).isEmpty() ||
        (start.at(2) != "HTTP/1.1" && start.at(2) != "HTTP/1.0"))
        return fail("400 Bad Request");
    const std::optional<BodyFraming> framing = requestFraming(*head);
    if (!framing)
        return fail("400 Bad Request");
    m_keepAlive = start.at(2) == "HTTP/1.1" && !head->tokens("connection").contains("close") &&
                  !head->tokens("proxy-connection").contains("close");
    const QList<QByteArray> authorization = head->values("proxy-authorization");
    const QString account = authorization.size() == 1 ? m_accountOf(authorization.constFirst()) : QString();
    m_client.remove(0, end);
    if (account.isEmpty()) {
        // The profile answers with its own credentials; a body it sent is not read, so the
        // connection ends with the answer.
        const bool close = !m_keepAlive || !framing->done();
        answer("407 Proxy Authentication Required", close, basicChallenge(m_realm));
        return;
    }
    if (start.at(0) == "CONNECT")
        startConnect(start.at(1), account);
    else
        startRequest(*head, start.at(0), start.at(1), *framing, account);
}

void RelaySession::startConnect(const QByteArray &target, const QString &account)
{
    const QUrl url(QStringLiteral("//") + QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment() || url.port(443) <= 0)
        return fail("400 Bad Request");
    m_isConnect = true;
    m_targetHost = url.host();
    m_targetPort = quint16(url.port(443));
    openRoute(account);
}

void RelaySession::startRequest(const MessageHead &head, const QByteArray &method, const QByteArray &target,
                                const BodyFraming &framing, const QString &account)
{
    const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || url.port(80) <= 0)
        return fail("400 Bad Request");
    m_isConnect = false;
    m_targetHost = url.host();
    m_targetPort = quint16(url.port(80));
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_targetPort != 80)
        host += ':' + QByteArray::number(m_targetPort);
    // The origin sees what a direct client would send; this request's connection ends with its answer.
    m_outgoingHead = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + passedFields(head, {"host"}) +
                     "Connection: close\r\n\r\n";
    m_requestBody = framing;
    m_headRequest = method == "HEAD";
    openRoute(account);
}

void RelaySession::openRoute(const QString &account)
{
    m_route = m_routeOf(account);
    if (m_route.kind == UpstreamProxy::Kind::Socks5 && m_targetHost.toUtf8().size() > 255)
        return fail("502 Bad Gateway");
    m_phase = Phase::Opening;
    m_step = 0;
    m_upstream.clear();
    m_responseHeadSent = false;
    m_responseBody = BodyFraming::none();
    if (std::exchange(m_upstreamOpen, true))
        m_io.CloseUpstream();
    if (m_route.kind == UpstreamProxy::Kind::Direct)
        m_io.OpenUpstream(m_targetHost, m_targetPort);
    else
        m_io.OpenUpstream(m_route.host, m_route.port);
}

void RelaySession::onHandshakeData()
{
    if (m_route.kind == UpstreamProxy::Kind::Http) {
        const qsizetype end = MessageHead::end(m_upstream);
        if (end < 0 || end > MaxHeadBytes) {
            if (end > MaxHeadBytes || m_upstream.size() > MaxHeadBytes)
                fail("502 Bad Gateway");
            return;
        }
        const qsizetype lineEnd = m_upstream.indexOf('\n');
        const int code = statusCode(m_upstream.left(lineEnd).trimmed());
        if (code < 200 || code > 299)
            return fail("502 Bad Gateway");
        m_upstream.remove(0, end); // what follows is the target's
        return established();
    }
    socksStep();
}

void RelaySession::socksStep()
{
    const QByteArray &r = m_upstream;
    if (m_step == 1) {
        if (r.size() < 2)
            return;
        const char version = r.at(0), method = r.at(1);
        m_upstream.remove(0, 2);
        if (version != '\x05')
            return fail("502 Bad Gateway");
        if (method == '\x02' && !m_route.user.isEmpty()) {
            const QByteArray user = m_route.user.toUtf8(), password = m_route.password.toUtf8();
            if (user.size() > 255 || password.size() > 255)
                return fail("502 Bad Gateway");
            m_step = 2;
            m_io.WriteUpstream(QByteArray("\x01", 1) + char(user.size()) + user + char(password.size()) + password);
        } else if (method == '\x00') {
            m_step = 3;
        } else {
            return fail("502 Bad Gateway");
        }
    }
    if (m_step == 2) {
        if (r.size() < 2)
            return;
        const bool ok = r.at(0) == '\x01' && r.at(1) == '\x00';
        m_upstream.remove(0, 2);
        if (!ok)
            return fail("502 Bad Gateway");
        m_step = 3;
    }
    if (m_step == 3) {
        const QByteArray host = m_targetHost.toUtf8();
        QByteArray request("\x05\x01\x00\x03", 4);
        request += char(host.size()) + host;
        request += char(m_targetPort >> 8);
        request += char(m_targetPort & 0xff);
        m_step = 4;
        m_io.WriteUpstream(request);
    }
    if (m_step == 4) {
        if (r.size() < 5)
            return;
        if (r.at(0) != '\x05' || r.at(1) != '\x00')
            return fail("502 Bad Gateway");
        const char type = r.at(3);
        qsizetype length = 0;
        if (type == '\x01')
            length = 4;
        else if (type == '\x04')
            length = 16;
        else if (type == '\x03')
            length = 1 + quint8(r.at(4));
        else
            return fail("502 Bad Gateway");
        if (r.size() < 4 + length + 2)
            return;
        m_upstream.remove(0, 4 + length + 2); // what follows is the target's
        established();
    }
}

void RelaySession::established()
{
    if (m_isConnect) {
        m_phase = Phase::Tunnel;
        m_exchangeWritten = true;
        m_io.WriteClient("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!m_upstream.isEmpty())
            m_io.WriteClient(std::exchange(m_upstream, {}));
        if (!m_client.isEmpty())
            m_io.WriteUpstream(std::exchange(m_client, {}));
        return;
    }
    m_phase = Phase::Exchange;
    m_io.WriteUpstream(std::exchange(m_outgoingHead, {}));
    pumpRequestBody();
    if (m_phase == Phase::Exchange && !m_upstream.isEmpty())
        readResponse();
}

void RelaySession::pumpRequestBody()
{
    if (m_requestBody.done() || m_client.isEmpty())
        return;
    const qsizetype n = m_requestBody.consume(m_client);
    if (m_requestBody.failed())
        return fail("400 Bad Request");
    if (n > 0)
        m_io.WriteUpstream(m_client.left(n));
    m_client.remove(0, n);
}

void RelaySession::readResponse()
{
    while (m_phase == Phase::Exchange && !m_upstream.isEmpty()) {
        if (!m_responseHeadSent) {
            const qsizetype end = MessageHead::end(m_upstream);
            if (end < 0 || end > MaxHeadBytes) {
                if (end > MaxHeadBytes || m_upstream.size() > MaxHeadBytes)
                    fail("502 Bad Gateway");
                return;
            }
            const std::optional<MessageHead> head = MessageHead::parse(QByteArrayView(m_upstream).first(end));
            const int code = head ? statusCode(head->startLine) : -1;
            if (code < 100 || code == 101)
                return fail("502 Bad Gateway"); // no upgrade was asked for
            m_upstream.remove(0, end);
            if (code < 200) { // an interim answer, the final one follows
                m_exchangeWritten = true;
                m_io.WriteClient(head->startLine + "\r\n" + passedFields(*head, {}) + "\r\n");
                continue;
            }
            BodyFraming framing = BodyFraming::untilClose();
            QList<QByteArray> dropped;
            if (m_headRequest || code == 204 || code == 304) {
                framing = BodyFraming::none();
            } else if (head->has("transfer-encoding")) {
                const QList<QByteArray> codings = head->tokens("transfer-encoding");
                if (!codings.isEmpty() && codings.constLast() == "chunked")
                    framing = BodyFraming::chunked();
                dropped << "content-length"; // the coding decides, a length beside it would mislead
            } else if (const std::optional<qint64> length = contentLength(*head)) {
                if (*length < 0)
                    return fail("502 Bad Gateway");
                framing = BodyFraming::length(*length);
            }
            if (framing.kind() == BodyFraming::Kind::UntilClose)
                m_keepAlive = false;
            m_responseHeadSent = true;
            m_exchangeWritten = true;
            m_responseBody = framing;
            m_io.WriteClient(head->startLine + "\r\n" + passedFields(*head, dropped) +
                             (m_keepAlive ? QByteArray() : QByteArray("Connection: close\r\n")) + "\r\n");
            if (m_responseBody.done())
                return finishResponse();
            continue;
        }
        const qsizetype n = m_responseBody.consume(m_upstream);
        if (m_responseBody.failed())
            return closeAll(); // the client has part of an answer: only the close can tell it
        if (n > 0)
            m_io.WriteClient(m_upstream.left(n));
        m_upstream.remove(0, n);
        if (m_responseBody.done())
            return finishResponse();
    }
}

void RelaySession::finishResponse()
{
    m_upstream.clear();
    if (std::exchange(m_upstreamOpen, false))
        m_io.CloseUpstream();
    if (!m_keepAlive || !m_requestBody.done())
        return closeAll(); // an answer before the whole request leaves the connection out of step
    m_phase = Phase::Head;
    m_requestBody = BodyFraming::none();
    m_responseBody = BodyFraming::none();
    m_responseHeadSent = false;
    advance();
}

void RelaySession::answer(const QByteArray &status, bool close, const QByteArray &extra)
{
    m_io.WriteClient("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: 0\r\n" +
                     (close ? QByteArray("Connection: close\r\n") : QByteArray()) + "\r\n");
    if (close)
        closeAll();
}

void RelaySession::fail(const QByteArray &status)
{
    if (m_phase == Phase::Closed)
        return;
    if (!m_exchangeWritten)
        m_io.WriteClient("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeAll();
}

void RelaySession::closeAll()
{
    if (release())
        m_io.CloseClient();
}

bool RelaySession::release()
{
    if (m_phase == Phase::Closed)
        return false;
    m_phase = Phase::Closed;
    m_client.clear();
    m_upstream.clear();
    if (std::exchange(m_upstreamOpen, false))
        m_io.CloseUpstream();
    return true;
}

} // namespace Corvanti::Core
