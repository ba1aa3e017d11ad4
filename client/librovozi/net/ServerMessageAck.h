#pragma once
// The acknowledgement of one message that the service pushed down a chat connection. Sending it
// tells the service that the message was taken over and may be deleted there, so the receiver sends
// it only once the message is stored, or deliberately dropped. One never sent is released without
// being sent: the service keeps the message and delivers it again on a later connection.

#include "client/core/abstractions/IncomingEnvelope.h"
#include "client/librovozi/native/RovoziFfi.h"

#include <mutex>

namespace Quelvan::Net::Ffi {

class ServerMessageAck final : public Messaging::IEnvelopeAcknowledgement {
public:
    explicit ServerMessageAck(LibRovozi::Native::RovoziMutPointer ack) noexcept : m_ack(ack) {}
    ~ServerMessageAck() override;
    ServerMessageAck(const ServerMessageAck &) = delete;
    ServerMessageAck &operator=(const ServerMessageAck &) = delete;

    // Sends it once; later calls do nothing. Raises LibRovoziException when it could not be sent
    // (it is released either way).
    void Send() override;
    bool IsSent() const;

private:
    mutable std::mutex m_mutex;
    LibRovozi::Native::RovoziMutPointer m_ack;
    bool m_sent = false;
};

} // namespace Quelvan::Net::Ffi
