// The two message sockets behind the receive loop's connection interface, and the choice between them.

#include "client/client/connection/MessageConnection.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/net/AuthenticatedMessageSocket.h"
#include "client/net/messaging/SelfHostedMessageSocket.h"

namespace Quelvan::Client::Handlers {

namespace {

using Net::Messaging::IncomingEnvelope;

// Both sockets hand out the same envelopes, each carrying its own acknowledgement.
template <typename Socket>
class SocketConnection final : public IMessageConnection {
public:
    // The socket is shared, not owned alone: Transport() hands out the same object, so it can
    // outlive this adapter.
    explicit SocketConnection(std::shared_ptr<Socket> socket) : m_socket(std::move(socket)) {}

    QCoro::Task<void> StartAsync(std::stop_token ct) override { return m_socket->StartAsync(std::move(ct)); }

    QCoro::Task<std::optional<IncomingEnvelope>> NextAsync(std::stop_token ct) override
    {
        // A coroutine frame keeps only a bare this pointer. The local copy holds the socket while
        // the read is suspended, even if the adapter is released meanwhile.
        const std::shared_ptr<Socket> socket = m_socket;
        auto reading = socket->Envelopes().readAsync(ct);
        std::optional<IncomingEnvelope> next = co_await std::move(reading);
        co_return next;
    }

    // Replaces the interface's default, which reports nothing queued, so that the receive loop can
    // gather several envelopes without suspending.
    std::optional<IncomingEnvelope> TryNext() override { return m_socket->Envelopes().tryRead(); }

    std::shared_ptr<Net::WebSocket::IAuthenticatedApiTransport> Transport() override { return m_socket; }

    QCoro::Task<void> DisposeAsync() override { return m_socket->DisposeAsync(); }

private:
    std::shared_ptr<Socket> m_socket;
};

// Works for a socket type that takes options, Aci, device id and password in this order and is
// itself an IAuthenticatedApiTransport. The connection comes back unstarted; StartAsync is left to
// the caller.
template <typename Socket>
std::shared_ptr<IMessageConnection> open(Net::Http::OptionsPtr options, const Core::Models::AccountCredentials &account)
{
    return std::make_shared<SocketConnection<Socket>>(
        std::make_shared<Socket>(std::move(options), account.Aci, account.DeviceId, account.Password));
}

} // namespace

std::shared_ptr<IMessageConnection> OpenSelfHostedConnection(Net::Http::OptionsPtr options,
                                                             const Core::Models::AccountCredentials &account)
{
    return open<Net::Messaging::SelfHostedMessageSocket>(std::move(options), account);
}

std::shared_ptr<IMessageConnection> OpenNativeConnection(Net::Http::OptionsPtr options,
                                                         const Core::Models::AccountCredentials &account)
{
    return open<Net::Messaging::AuthenticatedMessageSocket>(std::move(options), account);
}

MessageConnectionFactory DefaultMessageConnections(Net::Http::OptionsPtr options)
{
    // The options are captured by value because the factory outlives this call. Availability is
    // asked on every call, so a reconnect can choose another socket than the connection before it.
    return [options](const Core::Models::AccountCredentials &account) {
        if (LibRovozi::Native::LibRovoziNative::IsAvailable())
            return OpenNativeConnection(options, account);
        return OpenSelfHostedConnection(options, account);
    };
}

} // namespace Quelvan::Client::Handlers
