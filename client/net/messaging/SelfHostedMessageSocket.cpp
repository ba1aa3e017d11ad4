/*
 * Runs one web socket connection that carries both pushed envelopes and the account's own
 * requests. StartAsync connects and launches readLoop, which hands each answer to the SendAsync
 * call waiting under its id, queues envelopes on the channel and answers other pushes directly.
 * Closing m_loopEnded marks the connection as over for connected(), keepAlive and DisposeAsync.
 * Coroutines that may resume late hold their own shared copies of the flags they test first.
 */
#include "client/net/messaging/SelfHostedMessageSocket.h"

#include "client/net/rest/RovoziAuth.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/websocket/RovoziWebSocketConnection.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/http/Url.h"

#include "RovoziService.pb.h"
#include "WebSocketResources.pb.h"

#include <QTimer>

#include <atomic>

namespace Quelvan::Net::Messaging {

using WebSocket::RovoziWebSocketConnection;

namespace {

QByteArray bytesOf(const std::string &s)
{
    // The explicit length keeps zero bytes within the data, and the result is a copy that does not
    // depend on the string's lifetime.
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

// Answers one push with 200, after which the service drops the envelope. Without a connection
// nothing is sent, and the service pushes the envelope again on the next one.
class SelfHostedMessageSocket::PushAcknowledgement final : public IEnvelopeAcknowledgement {
public:
    // The weak reference lets an acknowledgement outlive the socket: m_self goes with the socket,
    // and lock() then gives nothing.
    PushAcknowledgement(std::weak_ptr<SelfHostedMessageSocket *> socket, quint64 id)
        : m_socket(std::move(socket)), m_id(id)
    {}

    void Send() override
    {
        // Set before the connection is checked, so a call that finds no connection also uses up
        // the single attempt.
        if (m_sent.exchange(true))
            return;
        const std::shared_ptr<SelfHostedMessageSocket *> socket = m_socket.lock();
        if (!socket || !(*socket)->connected())
            return;
        Corvanti::fireAndForget((*socket)->answer(m_id, 200, QStringLiteral("OK")),
                                QStringLiteral("message socket acknowledgement"));
    }

private:
    const std::weak_ptr<SelfHostedMessageSocket *> m_socket;
    const quint64 m_id;
    std::atomic<bool> m_sent = false;
};

SelfHostedMessageSocket::SelfHostedMessageSocket(Http::OptionsPtr options, QString aci, qint32 deviceId,
                                                 QString password)
    : m_options(std::move(options)),
      m_aci(std::move(aci)),
      m_deviceId(deviceId),
      m_password(std::move(password)),
      m_envelopes(std::make_unique<Corvanti::Channel<IncomingEnvelope>>())
{
    if (!m_options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
}

// The alive flag is cleared before the waiters are closed, so a SendAsync that wakes from its wait
// sees it and leaves the members alone.
SelfHostedMessageSocket::~SelfHostedMessageSocket()
{
    *m_alive = false;
    m_envelopes->close();
    endPending();
}

QUrl SelfHostedMessageSocket::SocketUri(const Core::RovoziServerOptions &options)
{
    QUrl uri = Corvanti::Http::JoinUrl(options.ApiBaseUri().toString(), QStringLiteral("v1/socket"));
    const QString scheme = uri.scheme().toLower();
    // Only plain http becomes ws; any other scheme falls to the encrypted wss.
    uri.setScheme(scheme == u"http" ? QStringLiteral("ws") : QStringLiteral("wss"));
    return uri;
}

QCoro::Task<void> SelfHostedMessageSocket::StartAsync(std::stop_token ct)
{
    if (m_disposed)
        throw Corvanti::InvalidOperationException(QStringLiteral("The message socket is disposed"));
    // The flag is set in the same step as the test, so a second call is refused even while the
    // first is still connecting.
    if (std::exchange(m_started, true))
        throw Corvanti::InvalidOperationException(QStringLiteral("The message socket was already started"));
    const QUrl uri = SocketUri(*m_options);
    const Core::RovoziServerOptions &options = *m_options;
    Http::RovoziHttpHandler handler = Http::RovoziHttp::CreateHandler(options, false);
    auto connection = std::make_unique<RovoziWebSocketConnection>(uri, [handler](WebSocket::ClientWebSocketOptions &o) {
        o.Tls = handler.Tls;
        o.Proxy = handler.Proxy;
    });
    const QString authorization = Http::RovoziAuth::DeviceBasic(m_aci, m_deviceId, m_password).ToString();
    connection->SetRovoziHeaders(options.UserAgent, authorization);
    bool connected = false;
    std::exception_ptr failure;
    try {
        auto connecting = connection->ConnectAsync(ct);
        co_await std::move(connecting);
        connected = true;
    } catch (...) {
        // A catch handler may not contain co_await, so the exception is kept and rethrown once the
        // connection has been disposed.
        failure = std::current_exception();
    }
    if (!connected) {
        // Reset so that the caller may try StartAsync again on the same socket.
        m_started = false;
        auto disposing = connection->DisposeAsync();
        co_await std::move(disposing);
        std::rethrow_exception(failure);
    }
    // DisposeAsync may have run during the connect. It found m_connection still empty then, so the
    // new connection has to be disposed here.
    if (m_disposed) {
        auto disposing = connection->DisposeAsync();
        co_await std::move(disposing);
        throw Corvanti::InvalidOperationException(QStringLiteral("The message socket is disposed"));
    }
    m_connection = std::move(connection);
    // Must exist before readLoop is launched: the loop copies it in its first step, and
    // connected() is false without it.
    m_loopEnded = std::make_shared<Corvanti::Channel<bool>>();
    Corvanti::fireAndForget(readLoop(), QStringLiteral("message socket"));
    if (m_keepAliveInterval.count() > 0) {
        m_keepAliveTimer = std::make_unique<QTimer>();
        m_keepAliveTimer->setInterval(m_keepAliveInterval);
        QObject::connect(m_keepAliveTimer.get(), &QTimer::timeout, m_keepAliveTimer.get(), [this] {
            // A tick that falls while a keep-alive is still under way is skipped, so at most one
            // is outstanding.
            if (!m_keepAliveRunning)
                Corvanti::fireAndForget(keepAlive(), QStringLiteral("message socket keep-alive"));
        });
        m_keepAliveTimer->start();
    }
}

QCoro::Task<void> SelfHostedMessageSocket::readLoop()
{
    // The local copy keeps the channel valid for the closing step at the very end.
    const std::shared_ptr<Corvanti::Channel<bool>> ended = m_loopEnded;
    RovoziWebSocketConnection *connection = m_connection.get();
    try {
        while (true) {
            auto receiving = connection->ReceiveAsync();
            std::optional<rovoziservice::WebSocketMessage> message = co_await std::move(receiving);
            // None is also an empty message, which ends nothing.
            if (!message) {
                if (connection->State() == WebSocket::WebSocketState::Open)
                    continue;
                break;
            }
            if (message->type() == rovoziservice::WebSocketMessage::RESPONSE && message->has_response()) {
                const auto &response = message->response();
                // Taking the waiter out means an answer is delivered at most once; a response
                // whose id nobody waits for any more is ignored.
                if (const auto waiter = m_pending.take(response.id())) {
                    Http::ApiResponse answer{qint32(response.status()), QString::fromStdString(response.body())};
                    // With no body, the status text stands in, so the caller still has something
                    // to show for an error.
                    if (answer.Body.isEmpty())
                        answer.Body = QString::fromStdString(response.message());
                    waiter->write(answer);
                    waiter->close();
                }
                continue;
            }
            if (message->type() != rovoziservice::WebSocketMessage::REQUEST || !message->has_request())
                continue;
            const auto &request = message->request();
            const QString verb = QString::fromStdString(request.verb());
            const QString path = QString::fromStdString(request.path());
            if (verb == u"PUT" && path == u"/v1/envelope") {
                rovoziservice::Envelope envelope;
                if (!request.has_body() || !envelope.ParseFromString(request.body())) {
                    // Nothing could ever read it: it is dropped, not pushed again forever.
                    Corvanti::Log::warning(QStringLiteral("message socket: dropped an envelope that does not parse"));
                    auto answering = answer(request.id(), 200, QStringLiteral("OK"));
                    co_await std::move(answering);
                    continue;
                }
                // No answer goes out here. The push id travels with the envelope, and the 200 is
                // sent when the receive side calls Send on the acknowledgement.
                IncomingEnvelope incoming{std::move(envelope), bytesOf(request.body()),
                                          std::make_shared<PushAcknowledgement>(m_self, request.id())};
                m_envelopes->write(std::move(incoming));
            } else if (verb == u"PUT" && path == u"/v1/queue/drained") {
                m_drained = true;
                auto answering = answer(request.id(), 200, QStringLiteral("OK"));
                co_await std::move(answering);
            } else {
                // Unknown requests get a reply too, so the service is not left waiting for one.
                auto answering = answer(request.id(), 404, QStringLiteral("Not Found"));
                co_await std::move(answering);
            }
        }
    } catch (const std::exception &e) {
        // During disposal an error from the receive is expected, since the connection is closed
        // under it; otherwise it is logged.
        if (!m_disposed)
            Corvanti::Log::info(QStringLiteral("message socket ended: ") + Corvanti::describeException(e));
    }
    // The object may be gone once the loop has reported its end; nothing of it is touched after.
    if (!ended->isClosed()) {
        // Ending the channel tells the receive side to connect again, and releasing the waiters
        // lets pending requests fail now instead of running to their timeout.
        m_envelopes->close();
        endPending();
        if (m_keepAliveTimer)
            m_keepAliveTimer->stop();
    }
    // Closed last, because DisposeAsync waits for this and the owner may destroy the socket right
    // after.
    ended->close();
}

QCoro::Task<void> SelfHostedMessageSocket::answer(quint64 id, quint32 status, QString message)
{
    if (!m_connection)
        co_return;
    const std::optional<QByteArray> noBody;
    auto sending = m_connection->SendResponseAsync(id, status, message, noBody);
    co_await std::move(sending);
}

// Closes each waiter without writing to it, so its read yields nothing and SendAsync raises an
// error.
void SelfHostedMessageSocket::endPending()
{
    for (const auto &waiter : std::as_const(m_pending))
        waiter->close();
    m_pending.clear();
}

QCoro::Task<Http::ApiResponse> SelfHostedMessageSocket::SendAsync(QString verb, QString path,
                                                                  std::optional<QByteArray> body, std::stop_token ct,
                                                                  QList<QString> extraHeaders)
{
    if (!connected())
        throw Corvanti::InvalidOperationException(QStringLiteral("Message chat connection not connected"));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QList<std::optional<QString>> headers;
    for (const QString &line : std::as_const(extraHeaders))
        headers.append(line);
    if (body && !body->isEmpty())
        headers.append(QStringLiteral("content-type:application/json"));
    const quint64 id = m_nextRequestId++;
    const auto waiter = std::make_shared<Corvanti::Channel<Http::ApiResponse>>();
    // Registered before sending, so an answer that arrives while the send is still being awaited
    // finds its waiter.
    m_pending.insert(id, waiter);
    // A stop request, the timeout and the end of the connection all just close the waiter; the
    // cause is worked out after the read.
    std::stop_callback onStop(ct, [waiter] { waiter->close(); });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &timeout, [waiter] { waiter->close(); });
    timeout.start(RequestTimeout);
    try {
        const std::optional<QList<std::optional<QString>>> lines = headers;
        auto sending = m_connection->SendRequestAsync(id, verb, path, body, lines, ct);
        co_await std::move(sending);
    } catch (...) {
        // Nobody will read an answer to a request that failed to go out, so its entry must not
        // stay in the map.
        m_pending.remove(id);
        throw;
    }
    // Copied before the wait because the socket may be destroyed during it; m_pending may be
    // touched only if the flag still holds.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<Http::ApiResponse> response = co_await waiter->read();
    if (!*alive)
        throw Corvanti::InvalidOperationException(QStringLiteral("Message chat connection not connected"));
    m_pending.remove(id);
    if (!response) {
        // Cancellation is tested first. After that, a timer still running means the connection
        // ended early: one lost after 5 seconds leaves the 60-second timer active, while an
        // expired timer means no answer came.
        if (ct.stop_requested())
            throw Corvanti::OperationCanceled();
        if (timeout.isActive())
            throw Corvanti::HttpRequestException(0, QStringLiteral("The message connection closed before the answer"));
        throw Corvanti::HttpRequestException(0, QStringLiteral("The message connection gave no answer in time"));
    }
    Http::ApiResponse result = *response;
    co_return result;
}

bool SelfHostedMessageSocket::connected() const
{
    // m_connection stays set after the loop has ended, so the loop's channel has to be checked as
    // well.
    return m_connection && !m_disposed && m_loopEnded && !m_loopEnded->isClosed();
}

QCoro::Task<void> SelfHostedMessageSocket::keepAlive()
{
    m_keepAliveRunning = true;
    const std::shared_ptr<Corvanti::Channel<bool>> ended = m_loopEnded;
    const std::shared_ptr<bool> alive = m_alive;
    bool answered = false;
    // The answer must come before the next keep-alive would be due.
    std::stop_source deadline;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&deadline] { deadline.request_stop(); });
    // At the default interval this stops the request after 30 seconds, ahead of the 60 seconds
    // SendAsync itself allows.
    timer.start(m_keepAliveInterval);
    try {
        const std::optional<QByteArray> noBody;
        auto sending =
            SendAsync(QStringLiteral("GET"), QStringLiteral("/v1/keepalive"), noBody, deadline.get_token(), {});
        const Http::ApiResponse response = co_await std::move(sending);
        // Any other status, like any exception, leaves the keep-alive counted as unanswered.
        answered = response.Status >= 200 && response.Status <= 299;
    } catch (...) {
    }
    // The wait may have ended because the socket was destroyed or the loop finished. Nothing is
    // left to close then, and the alive flag is read first because members may be gone.
    if (!*alive || ended->isClosed())
        co_return;
    m_keepAliveRunning = false;
    if (!answered && m_connection && !m_disposed) {
        // A connection that no longer answers ends; the receive side connects again.
        Corvanti::Log::info(QStringLiteral("message socket: keep-alive failed, closing the connection"));
        // Only the connection is disposed. m_disposed stays false, so the owner still has to
        // dispose the socket.
        auto disposing = m_connection->DisposeAsync();
        co_await std::move(disposing);
    }
}

QCoro::Task<void> SelfHostedMessageSocket::DisposeAsync()
{
    // A second call returns at once, without waiting for the first to finish.
    if (std::exchange(m_disposed, true))
        co_return;
    // Stopped first so that no new keep-alive starts while the connection closes.
    if (m_keepAliveTimer)
        m_keepAliveTimer->stop();
    if (m_connection) {
        try {
            auto disposing = m_connection->DisposeAsync();
            co_await std::move(disposing);
        } catch (...) {
        }
        if (m_loopEnded) {
            // The loop writes nothing; it closes the channel when it has ended.
            const auto ended = m_loopEnded;
            co_await ended->read();
        }
    }
    // For a started socket the loop has normally done this already; a socket that never started
    // has no loop to end its envelope channel.
    m_envelopes->close();
    endPending();
}

} // namespace Quelvan::Net::Messaging
