#include "client/client/stories/StoryDelivery.h"

#include "client/client/sending/EncryptedContentSender.h"

namespace Quelvan::Client::Stories {

namespace {

class SenderDelivery final : public IStoryDelivery {
public:
    explicit SenderDelivery(Sending::EncryptedContentSender &sender) : m_sender(sender) {}
    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token ct) override
    {
        return m_sender.EnsureSenderCertificateAsync(std::move(ct));
    }
    QCoro::Task<bool> SendAsync(Handlers::ClientState::ProtocolPtr protocol, QString destination, QByteArray plaintext,
                                QByteArray senderCert, std::optional<qint32> skipDeviceId, qint64 timestamp,
                                QString emptyDevicesError, std::stop_token ct, bool urgent, bool story) override
    {
        return m_sender.SendEncryptedContentAsync(
            std::move(protocol), std::move(destination), std::move(plaintext), std::move(senderCert), skipDeviceId,
            timestamp, std::move(emptyDevicesError), std::move(ct), urgent, false, std::nullopt, story);
    }

private:
    Sending::EncryptedContentSender &m_sender;
};

} // namespace

std::shared_ptr<IStoryDelivery> StoryDeliveryOf(Sending::EncryptedContentSender &sender)
{
    return std::make_shared<SenderDelivery>(sender);
}

} // namespace Quelvan::Client::Stories
