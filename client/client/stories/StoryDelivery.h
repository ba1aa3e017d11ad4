#pragma once
// Per-device delivery of the story contents an author or a viewer sends: the story itself and its
// sync copy, view receipts, deletes. `story` picks the service's story endpoint.

#include "client/client/lifecycle/ClientState.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Client::Sending {
class EncryptedContentSender;
}

namespace Quelvan::Client::Stories {

class IStoryDelivery {
public:
    virtual ~IStoryDelivery() = default;
    virtual QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token ct) = 0;
    virtual QCoro::Task<bool> SendAsync(Handlers::ClientState::ProtocolPtr protocol, QString destinationServiceId,
                                        QByteArray plaintext, QByteArray senderCert, std::optional<qint32> skipDeviceId,
                                        qint64 timestamp, QString emptyDevicesError, std::stop_token ct, bool urgent,
                                        bool story) = 0;
};

std::shared_ptr<IStoryDelivery> StoryDeliveryOf(Sending::EncryptedContentSender &sender);

} // namespace Quelvan::Client::Stories
