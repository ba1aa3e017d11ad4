/*
 * Forwards the acknowledgement to the sender held in Ack and decides when two received messages
 * count as equal.
 */
#include "client/core/abstractions/IncomingEnvelope.h"

#include <google/protobuf/util/message_differencer.h>

namespace Quelvan::Net::Messaging {

void IncomingEnvelope::Acknowledge() const
{
    // Without an Ack there is nothing to send.
    if (Ack)
        Ack->Send();
}

bool IncomingEnvelope::operator==(const IncomingEnvelope &other) const
{
    // Equal bytes held in separate buffers compare unequal.
    return RawBytes.constData() == other.RawBytes.constData() && RawBytes.size() == other.RawBytes.size() &&
           google::protobuf::util::MessageDifferencer::Equals(Envelope, other.Envelope);
}

} // namespace Quelvan::Net::Messaging
