// The protocol library's authenticated chat connection behind the receive loop's connection
// interface, and the choice between it and the self-hosted socket.

#include "client/client/handlers/MessageConnection.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/net/AuthenticatedMessageSocket.h"

namespace Quelvan::Client::Handlers {

namespace {

using Net::Messaging::AuthenticatedMessageSocket;
using Net::Messaging::IncomingEnvelope;

class NativeConnection final : public IMessageConnection {
public:
    explicit NativeConnection(std::shared_ptr<AuthenticatedMessageSocket> socket) : m_socket(std::move(socket)) {}

    QCoro::Task<void> StartAsync(std::stop_token ct) override { return m_socket->StartAsync(std::move(ct)); }

    QCoro::Task<std::optional<ReceivedEnvelope>> NextAsync(std::stop_token ct) override
    {
        const std::shared_ptr<AuthenticatedMessageSocket> socket = m_socket;
        std::optional<IncomingEnvelope> next = co_await socket->Envelopes().readAsync(ct);
        std::optional<ReceivedEnvelope> out;
        if (next) {
            ReceivedEnvelope received;
            received.Envelope = std::make_shared<const rovoziservice::Envelope>(next->Envelope);
            received.RawBytes = next->RawBytes;
            received.Type = qint32(next->Envelope.type());
            received.Receipt = std::make_shared<const IncomingEnvelope>(std::move(*next));
            out = std::move(received);
        }
        co_return out;
    }

    QCoro::Task<void> AcknowledgeAsync(ReceivedEnvelope envelope, std::stop_token) override
    {
        if (const auto incoming = std::static_pointer_cast<const IncomingEnvelope>(envelope.Receipt))
            incoming->Acknowledge();
        co_return;
    }

    std::shared_ptr<Net::WebSocket::IAuthenticatedApiTransport> Transport() override { return m_socket; }

    QCoro::Task<void> DisposeAsync() override { return m_socket->DisposeAsync(); }

private:
    std::shared_ptr<AuthenticatedMessageSocket> m_socket;
};

} // namespace

std::shared_ptr<IMessageConnection> OpenNativeConnection(Net::Http::OptionsPtr options,
                                                         const Core::Models::AccountCredentials &account)
{
    return std::make_shared<NativeConnection>(std::make_shared<AuthenticatedMessageSocket>(
        std::move(options), account.Aci, account.DeviceId, account.Password));
}

MessageConnectionFactory DefaultMessageConnections(Net::Http::OptionsPtr options)
{
    return [options](const Core::Models::AccountCredentials &account) {
        if (LibRovozi::Native::LibRovoziNative::IsAvailable())
            return OpenNativeConnection(options, account);
        return OpenSelfHostedConnection(options, account);
    };
}

} // namespace Quelvan::Client::Handlers
