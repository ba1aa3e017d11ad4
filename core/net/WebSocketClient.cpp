#include "core/net/WebSocketClient.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/net/CertUtil.h"

#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <coroutine>
#include <memory>

namespace Corvanti::Core::Net {

namespace {

// Resumes once when any of the socket's given signals fires or the time runs out; resumption is
// queued so the socket may be dropped right after.
struct SocketOutcome {
    enum Kind { Open, Closed, TimedOut };
    QWebSocket *socket;
    std::chrono::milliseconds timeout;
    Kind kind = TimedOut;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        struct Links {
            QList<QMetaObject::Connection> connections;
            QTimer *timer = nullptr;
            bool fired = false;
        };
        auto links = std::make_shared<Links>();
        auto *context = new QObject(); // not the socket's child: a dropped socket still resumes us
        auto finish = [this, waiter, links, context](Kind k) {
            if (std::exchange(links->fired, true))
                return;
            for (const auto &c : links->connections)
                QObject::disconnect(c);
            kind = k;
            QMetaObject::invokeMethod(
                context,
                [waiter, context] {
                    context->deleteLater();
                    waiter.resume();
                },
                Qt::QueuedConnection);
        };
        links->connections.append(
            QObject::connect(socket, &QWebSocket::connected, context, [finish] { finish(Open); }));
        links->connections.append(
            QObject::connect(socket, &QWebSocket::stateChanged, context, [finish](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState)
                    finish(Closed);
            }));
        links->connections.append(QObject::connect(socket, &QObject::destroyed, context, [finish] { finish(Closed); }));
        if (timeout.count() >= 0) {
            links->timer = new QTimer(context);
            links->timer->setSingleShot(true);
            links->connections.append(
                QObject::connect(links->timer, &QTimer::timeout, context, [finish] { finish(TimedOut); }));
            links->timer->start(timeout);
        }
    }
    Kind await_resume() const { return kind; }
};

QString stateName(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("Open");
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("Connecting");
    case QAbstractSocket::ClosingState:
        return QStringLiteral("CloseSent");
    default:
        return QStringLiteral("Closed");
    }
}

void dropSocket(QWebSocket *socket)
{
    if (!socket)
        return;
    socket->abort();
    socket->deleteLater();
}

} // namespace

WebSocketClient::WebSocketClient(QObject *parent) : QObject(parent) {}

WebSocketClient::~WebSocketClient()
{
    dropSocket(m_socket);
}

QString WebSocketClient::RealtimeAddress(const QString &routeUrl, const QString &accessToken)
{
    QString address = routeUrl;
    // Only the scheme changes; "http" elsewhere in the address stays as it is.
    if (address.startsWith(QLatin1String("https"), Qt::CaseInsensitive))
        address = QStringLiteral("wss") + address.mid(5);
    else if (address.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        address = QStringLiteral("ws") + address.mid(4);
    return address + QStringLiteral("/realtime?token=") + QString::fromLatin1(QUrl::toPercentEncoding(accessToken));
}

bool WebSocketClient::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<void> WebSocketClient::ConnectAsync(QString address)
{
    if (m_connecting && m_socket)
        co_return;
    m_connecting = true;
    // An earlier socket is dropped without a close handshake.
    dropSocket(m_socket);
    QPointer<WebSocketClient> self(this);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    CertUtil::Apply(socket, CertUtil::CreateValidationCallback());

    const QUrl url(address, QUrl::StrictMode);
    SocketOutcome::Kind outcome = SocketOutcome::Closed;
    if (url.isValid() && !url.isRelative()) {
        socket->open(url);
        outcome = co_await SocketOutcome{socket, ConnectTimeout};
    }
    if (!self)
        co_return;
    if (m_socket == socket)
        m_connecting = false;
    if (outcome == SocketOutcome::Open && socket->state() == QAbstractSocket::ConnectedState) {
        m_connectedUrl = address;
        emit Connected();
        Log::debug(QStringLiteral("连接状态: %1").arg(stateName(socket->state())));
        fireAndForget(ReceiveMessagesAsync(), QStringLiteral("ReceiveMessagesAsync"));
        co_return;
    }
    if (m_socket == socket) {
        // Refused, not resolved, certificate refused or timed out.
        dropSocket(socket);
    }
    emit Disconnected();
}

void WebSocketClient::logFrame(const QByteArray &bytes)
{
    // One console line per receive buffer's worth; a character cut at the border is decoded whole.
    QStringDecoder decoder(QStringConverter::Utf8);
    for (qsizetype at = 0; at < bytes.size(); at += ReceiveBufferSize) {
        const QString text = decoder.decode(bytes.mid(at, ReceiveBufferSize));
        Log::info(QStringLiteral("收到消息: ") + text);
    }
}

QCoro::Task<void> WebSocketClient::ReceiveMessagesAsync()
{
    QPointer<QWebSocket> socket = m_socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return;
    QPointer<WebSocketClient> self(this);
    auto *receiver = new QObject(socket);
    connect(socket, &QWebSocket::textFrameReceived, receiver,
            [this](const QString &frame, bool) { logFrame(frame.toUtf8()); });
    connect(socket, &QWebSocket::binaryFrameReceived, receiver,
            [this](const QByteArray &frame, bool) { logFrame(frame); });
    // The loop ends when the socket is no longer open: the server closed it, it broke, or it was
    // replaced. Nothing is raised then.
    co_await SocketOutcome{socket, std::chrono::milliseconds(-1)};
    if (socket)
        delete receiver;
}

QCoro::Task<void> WebSocketClient::SendMessageAsync(QString text)
{
    if (!IsConnected()) {
        Log::info(QStringLiteral("连接未就绪"));
        co_return;
    }
    const QByteArray bytes = text.toUtf8();
    const qint64 sent = m_socket->sendTextMessage(text);
    if (sent < bytes.size())
        throw std::runtime_error("the message could not be sent");
    co_return;
}

QCoro::Task<void> WebSocketClient::CloseAsync()
{
    if (!IsConnected())
        co_return;
    QPointer<QWebSocket> socket = m_socket;
    QPointer<WebSocketClient> self(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Closed by client"));
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await SocketOutcome{socket, ConnectTimeout};
    if (!self)
        co_return;
    emit Disconnected();
    Log::info(QStringLiteral("关闭状态: ") + (socket ? socket->closeReason() : QString()));
}

} // namespace Corvanti::Core::Net
