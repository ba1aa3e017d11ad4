#pragma once
// One envelope the service pushed down the message socket, as the receive side reads it.

#include <QByteArray>

#include <memory>

namespace rovoziservice {
class Envelope;
}

namespace Quelvan::Net::Messaging {

struct IncomingEnvelope {
    // Parsed from RawBytes.
    std::shared_ptr<const rovoziservice::Envelope> Envelope;
    QByteArray RawBytes;
    // The id of the service's push; the socket answers it once the receive side reports the
    // envelope stored or deliberately dropped (AcknowledgeAsync), and only then does the service
    // let go of it.
    quint64 DeliveryId = 0;
};

} // namespace Quelvan::Net::Messaging
