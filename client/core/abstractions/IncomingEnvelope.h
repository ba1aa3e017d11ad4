#pragma once
// One message the service pushed down a message socket, as the receive side reads it. Both message
// sockets produce it: the one over the protocol library's chat connection and the self-hosted one
// over the client's own web socket. The receive side acknowledges it the same way for both.

#include "RovoziService.pb.h"

#include <QByteArray>

#include <memory>

namespace Quelvan::Net::Messaging {

// Tells the service that one pushed message was taken over, so it may delete it. One never sent
// leaves the message with the service, which delivers it again on a later connection.
class IEnvelopeAcknowledgement {
public:
    virtual ~IEnvelopeAcknowledgement() = default;
    // Sends it once; later calls do nothing. Raises when it could not be sent.
    virtual void Send() = 0;
};

struct IncomingEnvelope {
    rovoziservice::Envelope Envelope;
    QByteArray RawBytes; // as received
    std::shared_ptr<IEnvelopeAcknowledgement> Ack;

    // Call it after the envelope is stored (or deliberately dropped), never before. Repeated calls
    // do nothing; it raises what the socket's acknowledgement raises.
    void Acknowledge() const;

    // Envelope field by field, RawBytes by identity (the same bytes object).
    bool operator==(const IncomingEnvelope &other) const;
};

} // namespace Quelvan::Net::Messaging
