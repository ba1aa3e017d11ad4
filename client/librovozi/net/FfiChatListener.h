#pragma once
// The callbacks of one librovozi chat connection. Each message the service pushes becomes an
// FfiIncomingEnvelope on the listener's queue, carrying the acknowledgement that its receiver sends
// once the message is stored; messages that can never be processed (empty or not an envelope) are
// acknowledged, logged and dropped here.

#include "client/librovozi/native/RovoziFfi.h"
#include "client/librovozi/net/ListenerSupport.h"
#include "client/librovozi/net/ServerMessageAck.h"
#include "common/Channel.h"

#include "RovoziService.pb.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>

namespace Quelvan::Net::Ffi {

struct FfiIncomingEnvelope {
    rovoziservice::Envelope Envelope;
    quint64 ServerTimestamp = 0;
    QByteArray Raw; // the bytes exactly as received
    // Sent by the receiver; never sent, the service delivers the message again later.
    std::shared_ptr<ServerMessageAck> Ack;

    // Envelope field by field, ServerTimestamp by value, Raw by identity (the same bytes object).
    bool operator==(const FfiIncomingEnvelope &other) const;
};

class FfiChatListener : public std::enable_shared_from_this<FfiChatListener> {
public:
    // A listener that does not keep envelopes leaves every pushed message unacknowledged with the
    // service (connections that only carry requests).
    explicit FfiChatListener(bool keepsEnvelopes = true);
    FfiChatListener(const FfiChatListener &) = delete;
    FfiChatListener &operator=(const FfiChatListener &) = delete;

    // One reader at a time; it ends after Complete, once drained.
    Corvanti::Channel<FfiIncomingEnvelope> &Envelopes() { return m_envelopes; }

    ListenerEvent<> QueueEmpty;
    ListenerEvent<QStringList> Alerts;
    ListenerEvent<quint64> ServerTimestampSeen;
    // The cause as a LibRovoziException, or null when the library gave none.
    ListenerEvent<std::exception_ptr> Interrupted;

    // Registers with a connected chat connection; from then on the library keeps this listener alive
    // until it destroys it. Raises "Listener already attached" on a second call.
    void AttachTo(LibRovozi::Native::RovoziConstPointer chat, bool authenticated);
    bool IsAttached() const;

    // Ends the queue; readers drain what is left. Repeated calls do nothing. Messages pushed after
    // it stay unacknowledged with the service.
    void Complete();

    // The entry points of the callback table.
    static std::int32_t OnIncomingMessage(void *ctx, LibRovozi::Native::RovoziOwnedBuffer envelope,
                                          std::uint64_t timestamp, LibRovozi::Native::RovoziMutPointer ack);
    static std::int32_t OnQueueEmpty(void *ctx);
    static std::int32_t OnAlerts(void *ctx, LibRovozi::Native::RovoziBytestringArray alerts);
    static std::int32_t OnServerTimestamp(void *ctx, std::uint64_t timestamp);
    static std::int32_t OnConnectionInterrupted(void *ctx, LibRovozi::Native::RovoziError *error);
    static void OnDestroy(void *ctx);

private:
    void Receive(QByteArray bytes, quint64 timestamp, std::shared_ptr<ServerMessageAck> ack);

    Corvanti::Channel<FfiIncomingEnvelope> m_envelopes;
    const bool m_keepsEnvelopes;
    std::atomic<bool> m_attached{false};
};

} // namespace Quelvan::Net::Ffi
