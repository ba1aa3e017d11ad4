#pragma once
// The client's receiving connection: one authenticated chat connection whose pushed messages it
// republishes in order as IncomingEnvelope records for the receive side, and which meanwhile
// carries the REST client's authenticated requests. The receive side makes one socket per
// connection attempt and disposes it once Envelopes has ended.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/core/abstractions/IncomingEnvelope.h"
#include "common/Channel.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace Quelvan::Net::Messaging {

class AuthenticatedMessageSocket final : public WebSocket::IAuthenticatedApiTransport {
public:
    AuthenticatedMessageSocket(Http::OptionsPtr options, QString aci, qint32 deviceId, QString password);
    ~AuthenticatedMessageSocket() override;
    AuthenticatedMessageSocket(const AuthenticatedMessageSocket &) = delete;
    AuthenticatedMessageSocket &operator=(const AuthenticatedMessageSocket &) = delete;

    // Read by one task, on a thread that runs an event loop. It ends when the service interrupts the
    // connection (after every message already received), when the connection ends, or on disposal.
    Corvanti::Channel<IncomingEnvelope> &Envelopes();

    // Connects and starts forwarding; once per socket. A failure leaves the socket unstarted.
    // The forwarding runs on this thread's event loop.
    QCoro::Task<void> StartAsync(std::stop_token ct = {});

    // "Message chat connection not connected" before StartAsync completed and after disposal.
    QCoro::Task<WebSocket::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                  std::stop_token ct, QList<QString> extraHeaders) override;

    // Closes the connection and ends Envelopes. Never fails.
    QCoro::Task<void> DisposeAsync();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Quelvan::Net::Messaging
