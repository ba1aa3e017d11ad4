// The self-hosted message socket behind the receive loop's connection interface.

#include "client/client/handlers/MessageConnection.h"

#include "client/net/messaging/SelfHostedMessageSocket.h"

#include "RovoziService.pb.h"

namespace Quelvan::Client::Handlers {

namespace {

using Net::Messaging::IncomingEnvelope;
using Net::Messaging::SelfHostedMessageSocket;

class SelfHostedConnection final : public IMessageConnection {
public:
    explicit SelfHostedConnection(std::shared_ptr<SelfHostedMessageSocket> socket) : m_socket(std::move(socket)) {}

    QCoro::Task<void> StartAsync(std::stop_token ct) override { return m_socket->StartAsync(std::move(ct)); }

    QCoro::Task<std::optional<ReceivedEnvelope>> NextAsync(std::stop_token ct) override
    {
        const std::shared_ptr<SelfHostedMessageSocket> socket = m_socket;
        std::optional<IncomingEnvelope> next = co_await socket->Envelopes().readAsync(ct);
        std::optional<ReceivedEnvelope> out;
        if (next) {
            ReceivedEnvelope received;
            received.Envelope = next->Envelope;
            received.RawBytes = next->RawBytes;
            received.Type = next->Envelope ? qint32(next->Envelope->type()) : 0;
            received.Receipt = std::make_shared<const quint64>(next->DeliveryId);
            out = std::move(received);
        }
        co_return out;
    }

    QCoro::Task<void> AcknowledgeAsync(ReceivedEnvelope envelope, std::stop_token ct) override
    {
        const auto id = std::static_pointer_cast<const quint64>(envelope.Receipt);
        return m_socket->AcknowledgeAsync(id ? *id : 0, std::move(ct));
    }

    std::shared_ptr<Net::WebSocket::IAuthenticatedApiTransport> Transport() override { return m_socket; }

    QCoro::Task<void> DisposeAsync() override { return m_socket->DisposeAsync(); }

private:
    std::shared_ptr<SelfHostedMessageSocket> m_socket;
};

} // namespace

std::shared_ptr<IMessageConnection> OpenSelfHostedConnection(Net::Http::OptionsPtr options,
                                                             const Core::Models::AccountCredentials &account)
{
    return std::make_shared<SelfHostedConnection>(
        std::make_shared<SelfHostedMessageSocket>(std::move(options), account.Aci, account.DeviceId, account.Password));
}

} // namespace Quelvan::Client::Handlers
