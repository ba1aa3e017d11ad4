#include "client/librovozi/net/AuthenticatedApiSocket.h"

#include "client/core/config/Environment.h"
#include "client/librovozi/net/ApiSocketCore.h"
#include "common/Errors.h"

namespace Quelvan::Net::WebSocket {

namespace {

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b, Qt::CaseSensitivity cs)
{
    if (!a || !b)
        return !a && !b;
    return a->compare(*b, cs) == 0;
}

bool blank(const std::optional<QString> &text)
{
    return !text || Core::IsBlank(*text);
}

} // namespace

struct AuthenticatedApiSocket::State {
    explicit State(Http::OptionsPtr o) : options(std::move(o)) {}

    const Http::OptionsPtr options;
    const std::shared_ptr<Detail::ApiSocketCore> core =
        std::make_shared<Detail::ApiSocketCore>(QStringLiteral("AuthenticatedApiSocket"));
    std::mutex mutex;
    std::optional<QString> aci;
    qint32 deviceId = 0;
    std::optional<QString> password;

    struct Credentials {
        QString aci;
        qint32 deviceId;
        QString password;
    };

    // Raises "Device credentials are not set" without an ACI or a password; the device id is not tested.
    Credentials Require()
    {
        std::lock_guard lock(mutex);
        if (blank(aci) || blank(password))
            throw Corvanti::InvalidOperationException(QStringLiteral("Device credentials are not set"));
        return Credentials{*aci, deviceId, *password};
    }

    Detail::ApiSocketCore::Connect Connector(const std::shared_ptr<State> &self)
    {
        return [self](std::stop_token ct) -> QCoro::Task<Ffi::FfiChatConnection::Ptr> {
            const Credentials credentials = self->Require();
            Ffi::FfiChatConnection::ListenerSetup setup;
            setup.KeepsEnvelopes = false; // messages are received over the message socket
            return Ffi::FfiChatConnection::ConnectAuthenticatedAsync(self->options, credentials.aci,
                                                                     credentials.deviceId, credentials.password,
                                                                     std::move(ct), std::move(setup));
        };
    }
};

namespace {

QCoro::Task<void> ensureConnected(std::shared_ptr<AuthenticatedApiSocket::State> state, std::stop_token ct)
{
    state->Require();
    auto connecting = state->core->EnsureConnectedAsync(state->Connector(state), ct);
    co_await std::move(connecting);
}

QCoro::Task<ApiResponse> send(std::shared_ptr<AuthenticatedApiSocket::State> state, QString verb, QString path,
                              std::optional<QByteArray> body, std::stop_token ct, QList<QString> extraHeaders)
{
    auto connecting = ensureConnected(state, ct);
    co_await std::move(connecting);
    const Ffi::FfiChatConnection::Ptr connection = state->core->Current();
    if (!connection)
        throw Corvanti::InvalidOperationException(QStringLiteral("Authenticated chat connection not connected"));
    auto sending = connection->SendAsync(verb, path, body, ct, extraHeaders, std::nullopt);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

} // namespace

AuthenticatedApiSocket::AuthenticatedApiSocket(Http::OptionsPtr options)
    : m_state(std::make_shared<State>(std::move(options)))
{}

AuthenticatedApiSocket::~AuthenticatedApiSocket() = default;

void AuthenticatedApiSocket::SetCredentials(std::optional<QString> aci, qint32 deviceId,
                                            std::optional<QString> password)
{
    bool changed = false;
    {
        std::lock_guard lock(m_state->mutex);
        changed = !sameText(m_state->aci, aci, Qt::CaseInsensitive) || m_state->deviceId != deviceId ||
                  !sameText(m_state->password, password, Qt::CaseSensitive);
        m_state->aci = std::move(aci);
        m_state->deviceId = deviceId;
        m_state->password = std::move(password);
    }
    if (!changed)
        return;
    m_state->core->Invalidate();
    m_state->core->DropInBackground();
}

void AuthenticatedApiSocket::ClearCredentials()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->aci.reset();
        m_state->deviceId = 0;
        m_state->password.reset();
    }
    m_state->core->Invalidate();
    m_state->core->DropInBackground();
}

QCoro::Task<void> AuthenticatedApiSocket::EnsureConnectedAsync(std::stop_token ct)
{
    return ensureConnected(m_state, std::move(ct));
}

QCoro::Task<ApiResponse> AuthenticatedApiSocket::SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                           std::stop_token ct, QList<QString> extraHeaders)
{
    return send(m_state, std::move(verb), std::move(path), std::move(body), std::move(ct), std::move(extraHeaders));
}

QCoro::Task<void> AuthenticatedApiSocket::DisposeConnectionAsync()
{
    return m_state->core->DropAsync();
}

QCoro::Task<void> AuthenticatedApiSocket::DisposeAsync()
{
    return m_state->core->DisposeAsync();
}

} // namespace Quelvan::Net::WebSocket
