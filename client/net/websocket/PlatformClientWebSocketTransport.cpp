#include "client/net/websocket/PlatformClientWebSocketTransport.h"

#include "client/net/rest/RovoziHttp.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <coroutine>
#include <vector>

namespace Quelvan::Net::WebSocket {

namespace {

constexpr quint8 OpContinuation = 0x0;
constexpr quint8 OpText = 0x1;
constexpr quint8 OpBinary = 0x2;
constexpr quint8 OpClose = 0x8;
constexpr quint8 OpPing = 0x9;
constexpr quint8 OpPong = 0xA;
// A frame larger than this ends the connection: the service's messages are far smaller.
constexpr quint64 MaxFramePayload = quint64(64) << 20;

[[noreturn]] void connectionFailed(const QString &message)
{
    throw Corvanti::HttpRequestException(0, message);
}

} // namespace

// Wakes the coroutines that wait for the socket, later, from the event loop of the socket's thread.
struct PlatformClientWebSocketTransport::Wakeup {
    QObject context;
    std::vector<std::coroutine_handle<>> waiters;

    void notify()
    {
        for (std::coroutine_handle<> h : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(
                &context, [h] { h.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        Wakeup *wakeup;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { wakeup->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    // Waits for the next change, a cancellation of ct or the time-out, whichever comes first.
    QCoro::Task<void> next(std::stop_token ct, std::chrono::milliseconds timeout = std::chrono::milliseconds(0))
    {
        std::stop_callback onStop(ct, [this] {
            QMetaObject::invokeMethod(
                &context, [this] { notify(); }, Qt::QueuedConnection);
        });
        std::unique_ptr<QTimer> timer;
        if (timeout.count() > 0) {
            timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, &context, [this] { notify(); });
            timer->start(timeout);
        }
        co_await wait();
    }
};

PlatformClientWebSocketTransport::PlatformClientWebSocketTransport(
    std::function<void(ClientWebSocketOptions &)> configure)
    : m_socket(std::make_unique<QSslSocket>()), m_wakeup(std::make_unique<Wakeup>())
{
    if (configure)
        configure(m_options);
    QObject::connect(m_socket.get(), &QIODevice::readyRead, &m_wakeup->context, [this] { onReadable(); });
    QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, &m_wakeup->context, [this] {
        if (m_state != WebSocketState::Closed)
            fail(QStringLiteral("The web socket connection was closed without a close message"));
    });
    QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, &m_wakeup->context,
                     [this](QAbstractSocket::SocketError) {
                         if (m_state != WebSocketState::Closed)
                             fail(m_socket->errorString());
                     });
    QObject::connect(m_socket.get(), &QSslSocket::encrypted, &m_wakeup->context, [this] { m_wakeup->notify(); });
    QObject::connect(m_socket.get(), &QAbstractSocket::connected, &m_wakeup->context, [this] { m_wakeup->notify(); });
}

PlatformClientWebSocketTransport::~PlatformClientWebSocketTransport()
{
    // Signals of the socket's own teardown must not reach a half-destroyed object.
    QObject::disconnect(m_socket.get(), nullptr, &m_wakeup->context, nullptr);
    m_socket->abort();
}

void PlatformClientWebSocketTransport::SetRequestHeader(const QString &name, const QString &value)
{
    if (m_state != WebSocketState::None)
        throw Corvanti::InvalidOperationException(
            QStringLiteral("Handshake headers can only be set before connecting"));
    const QByteArray rawName = name.toUtf8();
    const QByteArray rawValue = value.toUtf8();
    if (!Http::HeaderRules::IsValidName(rawName) || !Http::HeaderRules::IsSafeValue(rawValue))
        throw Corvanti::InvalidOperationException(QStringLiteral("The header '%1' cannot be sent").arg(name));
    m_options.RequestHeaders.removeIf(
        [&rawName](const auto &h) { return h.first.compare(rawName, Qt::CaseInsensitive) == 0; });
    m_options.RequestHeaders.append({rawName, rawValue});
}

void PlatformClientWebSocketTransport::fail(const QString &error)
{
    if (m_error.isEmpty())
        m_error = error;
    if (m_state != WebSocketState::Closed)
        m_state = WebSocketState::Aborted;
    m_wakeup->notify();
}

void PlatformClientWebSocketTransport::requireOpen() const
{
    if (m_state != WebSocketState::Open && m_state != WebSocketState::CloseReceived)
        throw Corvanti::InvalidOperationException(QStringLiteral("The web socket is not open"));
}

QCoro::Task<void> PlatformClientWebSocketTransport::ConnectAsync(QUrl uri, std::stop_token ct)
{
    if (m_state != WebSocketState::None)
        throw Corvanti::InvalidOperationException(QStringLiteral("The web socket was already connected"));
    const QString scheme = uri.scheme().toLower();
    if (!uri.isValid() || uri.host().isEmpty() || (scheme != u"ws" && scheme != u"wss"))
        throw Corvanti::ArgumentException(QStringLiteral("Not a web socket address: ") + uri.toString(),
                                          QStringLiteral("uri"));
    const bool secure = scheme == u"wss";
    const quint16 port = quint16(uri.port(secure ? 443 : 80));
    m_state = WebSocketState::Connecting;
    m_socket->setProxy(m_options.Proxy);
    if (secure) {
        if (m_options.Tls)
            m_socket->setSslConfiguration(*m_options.Tls);
        m_socket->connectToHostEncrypted(uri.host(), port);
    } else {
        m_socket->connectToHost(uri.host(), port);
    }

    const auto deadline = std::chrono::steady_clock::now() + m_options.ConnectTimeout;
    auto remaining = [&deadline] {
        return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    auto check = [&] {
        if (ct.stop_requested()) {
            m_socket->abort();
            m_state = WebSocketState::Aborted;
            throw Corvanti::OperationCanceled();
        }
        if (m_state == WebSocketState::Aborted)
            connectionFailed(m_error);
        if (std::chrono::steady_clock::now() >= deadline) {
            m_socket->abort();
            m_state = WebSocketState::Aborted;
            connectionFailed(QStringLiteral("The web socket connection timed out"));
        }
    };
    while (!(secure ? m_socket->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState)) {
        check();
        auto waiting = m_wakeup->next(ct, remaining());
        co_await std::move(waiting);
    }

    const QByteArray key = Corvanti::Crypto::randomBytes(16).toBase64();
    QByteArray target = uri.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (uri.hasQuery())
        target += '?' + uri.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = uri.host(QUrl::FullyEncoded).toUtf8();
    if (uri.port() != -1)
        host += ':' + QByteArray::number(uri.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto &[name, value] : m_options.RequestHeaders)
        request += name + ": " + value + "\r\n";
    m_socket->write(request + "\r\n");

    while (!m_handshakeDone) {
        check();
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QList<QByteArray> lines = m_input.left(end).split('\n');
            m_input.remove(0, end + 4);
            const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
            const int code = status.value(1).toInt();
            if (code != 101) {
                m_socket->abort();
                m_state = WebSocketState::Aborted;
                throw Corvanti::HttpRequestException(
                    code, QStringLiteral("The web socket handshake was refused with status %1").arg(code));
            }
            QByteArray accept;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("Sec-WebSocket-Accept", Qt::CaseInsensitive) == 0)
                    accept = line.mid(colon + 1).trimmed();
            }
            const QByteArray expected =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                    .toBase64();
            if (accept != expected) {
                m_socket->abort();
                m_state = WebSocketState::Aborted;
                connectionFailed(QStringLiteral("The web socket handshake answer is not valid"));
            }
            m_handshakeDone = true;
            m_state = WebSocketState::Open;
            parseFrames();
            break;
        }
        auto waiting = m_wakeup->next(ct, remaining());
        co_await std::move(waiting);
    }
}

void PlatformClientWebSocketTransport::onReadable()
{
    m_input.append(m_socket->readAll());
    if (m_handshakeDone)
        parseFrames();
    m_wakeup->notify();
}

void PlatformClientWebSocketTransport::parseFrames()
{
    while (m_input.size() >= 2) {
        const auto *bytes = reinterpret_cast<const uchar *>(m_input.constData());
        const bool final = (bytes[0] & 0x80) != 0;
        const quint8 opcode = bytes[0] & 0x0F;
        const bool masked = (bytes[1] & 0x80) != 0;
        quint64 length = bytes[1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (m_input.size() < 4)
                return;
            length = qFromBigEndian<quint16>(bytes + 2);
            header = 4;
        } else if (length == 127) {
            if (m_input.size() < 10)
                return;
            length = qFromBigEndian<quint64>(bytes + 2);
            header = 10;
        }
        if (length > MaxFramePayload) {
            m_socket->abort();
            fail(QStringLiteral("The web socket frame is too large"));
            return;
        }
        const qsizetype maskAt = header;
        if (masked)
            header += 4;
        if (quint64(m_input.size()) < quint64(header) + length)
            return;
        QByteArray payload = m_input.mid(header, qsizetype(length));
        if (masked)
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ m_input[maskAt + (i % 4)]);
        m_input.remove(0, header + qsizetype(length));

        switch (opcode) {
        case OpPing:
            if (m_state == WebSocketState::Open || m_state == WebSocketState::CloseSent)
                writeFrame(OpPong, true, payload);
            break;
        case OpPong:
            break;
        case OpClose:
            m_remoteCloseStatus = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : quint16(1005);
            if (m_state == WebSocketState::CloseSent) {
                m_state = WebSocketState::Closed;
                m_socket->disconnectFromHost();
            } else {
                m_state = WebSocketState::CloseReceived;
            }
            m_frames.push_back({WebSocketMessageType::Close, {}, true});
            break;
        case OpText:
        case OpBinary:
        case OpContinuation: {
            if (opcode != OpContinuation)
                m_incomingType = opcode == OpText ? WebSocketMessageType::Text : WebSocketMessageType::Binary;
            if (!m_incomingType) {
                m_socket->abort();
                fail(QStringLiteral("The web socket sent a continuation without a message"));
                return;
            }
            m_frames.push_back({*m_incomingType, payload, final});
            if (final)
                m_incomingType.reset();
            break;
        }
        default:
            m_socket->abort();
            fail(QStringLiteral("The web socket sent an unknown frame"));
            return;
        }
    }
}

void PlatformClientWebSocketTransport::writeFrame(quint8 opcode, bool final, QByteArrayView payload)
{
    QByteArray frame;
    frame.append(char((final ? 0x80 : 0x00) | opcode));
    const qsizetype length = payload.size();
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char size[2];
        qToBigEndian<quint16>(quint16(length), size);
        frame.append(size, 2);
    } else {
        frame.append(char(0x80 | 127));
        char size[8];
        qToBigEndian<quint64>(quint64(length), size);
        frame.append(size, 8);
    }
    const QByteArray mask = Corvanti::Crypto::randomBytes(4);
    frame.append(mask);
    const qsizetype start = frame.size();
    frame.append(payload.data(), length);
    for (qsizetype i = 0; i < length; ++i)
        frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
    m_socket->write(frame);
}

QCoro::Task<void> PlatformClientWebSocketTransport::SendAsync(QByteArray data, WebSocketMessageType type,
                                                              bool endOfMessage, std::stop_token ct)
{
    if (ct.stop_requested())
        throw Corvanti::OperationCanceled();
    if (type == WebSocketMessageType::Close) {
        auto closing = CloseAsync(WebSocketCloseStatus::NormalClosure, QString(), ct);
        co_await std::move(closing);
        co_return;
    }
    if (m_state != WebSocketState::Open && m_state != WebSocketState::CloseReceived) {
        if (m_state == WebSocketState::Aborted)
            connectionFailed(m_error);
        requireOpen();
    }
    const quint8 opcode =
        m_sendingFragments ? OpContinuation : (type == WebSocketMessageType::Text ? OpText : OpBinary);
    writeFrame(opcode, endOfMessage, data);
    m_sendingFragments = !endOfMessage;
    co_return;
}

QCoro::Task<WebSocketReceiveResult> PlatformClientWebSocketTransport::ReceiveAsync(std::span<char> buffer,
                                                                                   std::stop_token ct)
{
    while (m_frames.empty()) {
        if (ct.stop_requested())
            throw Corvanti::OperationCanceled();
        if (m_state == WebSocketState::Aborted)
            connectionFailed(m_error);
        if (m_state == WebSocketState::None || m_state == WebSocketState::Connecting ||
            m_state == WebSocketState::Closed)
            throw Corvanti::InvalidOperationException(QStringLiteral("The web socket is not open"));
        auto waiting = m_wakeup->next(ct);
        co_await std::move(waiting);
    }
    Frame &frame = m_frames.front();
    WebSocketReceiveResult result;
    result.MessageType = frame.Type;
    if (frame.Type == WebSocketMessageType::Close) {
        m_frames.pop_front();
        result.EndOfMessage = true;
        co_return result;
    }
    const qsizetype count = std::min<qsizetype>(qsizetype(buffer.size()), frame.Data.size() - m_frameOffset);
    std::copy_n(frame.Data.constData() + m_frameOffset, count, buffer.data());
    m_frameOffset += count;
    result.Count = count;
    if (m_frameOffset >= frame.Data.size()) {
        result.EndOfMessage = frame.Final;
        m_frames.pop_front();
        m_frameOffset = 0;
    }
    co_return result;
}

QCoro::Task<void> PlatformClientWebSocketTransport::CloseAsync(WebSocketCloseStatus status, QString description,
                                                               std::stop_token ct)
{
    if (m_state != WebSocketState::Open && m_state != WebSocketState::CloseReceived)
        co_return;
    QByteArray payload(2, '\0');
    qToBigEndian<quint16>(quint16(status), payload.data());
    payload += description.toUtf8().left(123);
    writeFrame(OpClose, true, payload);
    if (m_state == WebSocketState::CloseReceived) {
        m_state = WebSocketState::Closed;
        m_socket->disconnectFromHost();
        co_return;
    }
    m_state = WebSocketState::CloseSent;
    const auto deadline = std::chrono::steady_clock::now() + m_options.CloseTimeout;
    while (m_state == WebSocketState::CloseSent && !ct.stop_requested() &&
           std::chrono::steady_clock::now() < deadline) {
        auto waiting = m_wakeup->next(
            ct, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) +
                    std::chrono::milliseconds(1));
        co_await std::move(waiting);
    }
    if (m_state != WebSocketState::Closed) {
        m_state = WebSocketState::Closed;
        m_socket->abort();
    }
}

QCoro::Task<void> PlatformClientWebSocketTransport::DisposeAsync()
{
    QObject::disconnect(m_socket.get(), nullptr, &m_wakeup->context, nullptr);
    m_socket->abort();
    if (m_state != WebSocketState::None)
        m_state = WebSocketState::Closed;
    m_wakeup->notify();
    co_return;
}

} // namespace Quelvan::Net::WebSocket
