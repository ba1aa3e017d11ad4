#include "client/librovozi/net/AuthenticatedMessageSocket.h"

#include "client/librovozi/net/FfiChatConnection.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <mutex>

namespace Quelvan::Net::Messaging {

struct AuthenticatedMessageSocket::State {
    State(Http::OptionsPtr o, QString a, qint32 d, QString p)
        : options(std::move(o)), aci(std::move(a)), deviceId(d), password(std::move(p))
    {}

    const Http::OptionsPtr options;
    const QString aci;
    const qint32 deviceId;
    const QString password;
    const std::shared_ptr<Corvanti::Channel<IncomingEnvelope>> envelopes =
        std::make_shared<Corvanti::Channel<IncomingEnvelope>>();
    std::mutex mutex;
    Ffi::FfiChatConnection::Ptr connection;
    bool disposed = false;

    Ffi::FfiChatConnection::Ptr Connection()
    {
        std::lock_guard lock(mutex);
        return connection;
    }
};

namespace {

// Moves the listener's envelopes, in order, until its queue ends (an interruption ends it too, once
// the envelopes received before it are through), then ends the socket's queue.
QCoro::Task<void> consumeListener(Ffi::FfiChatConnection::Ptr connection,
                                  std::shared_ptr<Corvanti::Channel<IncomingEnvelope>> envelopes)
{
    if (!connection) {
        envelopes->close();
        co_return;
    }
    Corvanti::Channel<Ffi::FfiIncomingEnvelope> &incoming = connection->Envelopes();
    for (;;) {
        std::optional<Ffi::FfiIncomingEnvelope> next = co_await incoming.read();
        if (!next)
            break;
        IncomingEnvelope envelope{std::move(next->Envelope), std::move(next->Raw), std::move(next->Ack)};
        // Refused once the socket is disposed; the envelope stays unacknowledged with the service.
        if (!envelopes->write(std::move(envelope)))
            break;
    }
    envelopes->close();
}

QCoro::Task<void> start(std::shared_ptr<AuthenticatedMessageSocket::State> state, std::stop_token ct)
{
    Ffi::FfiChatConnection::ListenerSetup setup;
    // Attached before the connection opens, so no interruption goes unseen. It ends the listener's
    // queue rather than the socket's, so the envelopes already received are forwarded first.
    setup.BeforeConnect = [](Ffi::FfiChatListener &listener) {
        listener.Interrupted.Add([listener = &listener](const std::exception_ptr &) { listener->Complete(); });
    };
    auto connecting = Ffi::FfiChatConnection::ConnectAuthenticatedAsync(state->options, state->aci, state->deviceId,
                                                                        state->password, ct, std::move(setup));
    Ffi::FfiChatConnection::Ptr connection = co_await std::move(connecting);
    bool disposed = false;
    {
        std::lock_guard lock(state->mutex);
        disposed = state->disposed;
        if (!disposed)
            state->connection = connection;
    }
    if (disposed) {
        // Disposed while connecting: the connection is closed again, Envelopes has ended already.
        auto closing = connection->DisposeAsync();
        co_await std::move(closing);
        co_return;
    }
    Corvanti::fireAndForget(consumeListener(connection, state->envelopes),
                            QStringLiteral("AuthenticatedMessageSocket"));
}

QCoro::Task<WebSocket::ApiResponse> send(std::shared_ptr<AuthenticatedMessageSocket::State> state, QString verb,
                                         QString path, std::optional<QByteArray> body, std::stop_token ct,
                                         QList<QString> extraHeaders)
{
    const Ffi::FfiChatConnection::Ptr connection = state->Connection();
    if (!connection)
        throw Corvanti::InvalidOperationException(QStringLiteral("Message chat connection not connected"));
    auto sending = connection->SendAsync(verb, path, body, ct, extraHeaders, std::nullopt);
    WebSocket::ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<void> dispose(std::shared_ptr<AuthenticatedMessageSocket::State> state)
{
    Ffi::FfiChatConnection::Ptr connection;
    {
        std::lock_guard lock(state->mutex);
        state->disposed = true;
        connection = state->connection;
    }
    if (connection) {
        try {
            auto disposing = connection->DisposeAsync();
            co_await std::move(disposing);
        } catch (...) {
        }
        std::lock_guard lock(state->mutex);
        state->connection.reset();
    }
    state->envelopes->close();
}

} // namespace

AuthenticatedMessageSocket::AuthenticatedMessageSocket(Http::OptionsPtr options, QString aci, qint32 deviceId,
                                                       QString password)
    : m_state(std::make_shared<State>(std::move(options), std::move(aci), deviceId, std::move(password)))
{}

AuthenticatedMessageSocket::~AuthenticatedMessageSocket() = default;

Corvanti::Channel<IncomingEnvelope> &AuthenticatedMessageSocket::Envelopes()
{
    return *m_state->envelopes;
}

QCoro::Task<void> AuthenticatedMessageSocket::StartAsync(std::stop_token ct)
{
    return start(m_state, std::move(ct));
}

QCoro::Task<WebSocket::ApiResponse> AuthenticatedMessageSocket::SendAsync(QString verb, QString path,
                                                                          std::optional<QByteArray> body,
                                                                          std::stop_token ct,
                                                                          QList<QString> extraHeaders)
{
    return send(m_state, std::move(verb), std::move(path), std::move(body), std::move(ct), std::move(extraHeaders));
}

QCoro::Task<void> AuthenticatedMessageSocket::DisposeAsync()
{
    return dispose(m_state);
}

} // namespace Quelvan::Net::Messaging
