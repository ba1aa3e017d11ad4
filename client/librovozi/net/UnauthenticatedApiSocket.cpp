#include "client/librovozi/net/UnauthenticatedApiSocket.h"

#include "client/librovozi/net/ApiSocketCore.h"
#include "common/Errors.h"

namespace Quelvan::Net::WebSocket {

struct UnauthenticatedApiSocket::State {
    explicit State(Http::OptionsPtr o) : options(std::move(o)) {}

    const Http::OptionsPtr options;
    const std::shared_ptr<Detail::ApiSocketCore> core =
        std::make_shared<Detail::ApiSocketCore>(QStringLiteral("UnauthenticatedApiSocket"));

    Detail::ApiSocketCore::Connect Connector() const
    {
        return [options = options](std::stop_token ct) -> QCoro::Task<Ffi::FfiChatConnection::Ptr> {
            Ffi::FfiChatConnection::ListenerSetup setup;
            setup.KeepsEnvelopes = false;
            return Ffi::FfiChatConnection::ConnectUnauthenticatedAsync(options, std::move(ct), std::move(setup));
        };
    }
};

namespace {

QCoro::Task<ApiResponse> send(std::shared_ptr<UnauthenticatedApiSocket::State> state, QString verb, QString path,
                              std::optional<QByteArray> body, std::optional<QString> authorizationHeader,
                              std::stop_token ct, std::optional<QString> contentType, QList<QString> extraHeaders)
{
    auto connecting = state->core->EnsureConnectedAsync(state->Connector(), ct);
    co_await std::move(connecting);
    const Ffi::FfiChatConnection::Ptr connection = state->core->Current();
    if (!connection)
        throw Corvanti::InvalidOperationException(QStringLiteral("Unauthenticated chat connection not connected"));
    QList<QString> headers;
    if (authorizationHeader && !authorizationHeader->isEmpty())
        headers.append(QStringLiteral("authorization:") + *authorizationHeader);
    headers.append(extraHeaders);
    std::optional<QString> type = contentType;
    if (!type && body && !body->isEmpty())
        type = QStringLiteral("application/json");
    auto sending = connection->SendAsync(verb, path, body, ct, headers, type);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

} // namespace

UnauthenticatedApiSocket::UnauthenticatedApiSocket(Http::OptionsPtr options)
    : m_state(std::make_shared<State>(std::move(options)))
{}

UnauthenticatedApiSocket::~UnauthenticatedApiSocket() = default;

QCoro::Task<void> UnauthenticatedApiSocket::EnsureConnectedAsync(std::stop_token ct)
{
    return m_state->core->EnsureConnectedAsync(m_state->Connector(), std::move(ct));
}

QCoro::Task<ApiResponse> UnauthenticatedApiSocket::SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                             std::optional<QString> authorizationHeader,
                                                             std::stop_token ct, std::optional<QString> contentType,
                                                             QList<QString> extraHeaders)
{
    return send(m_state, std::move(verb), std::move(path), std::move(body), std::move(authorizationHeader),
                std::move(ct), std::move(contentType), std::move(extraHeaders));
}

QCoro::Task<void> UnauthenticatedApiSocket::DisposeAsync()
{
    return m_state->core->DisposeAsync();
}

} // namespace Quelvan::Net::WebSocket
