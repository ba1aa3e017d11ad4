#pragma once
// The receiving connection of a self-hosted account without the protocol library: the client's own
// web socket opened on "v1/socket" with the device's credentials. The service pushes each queued
// envelope as a request "PUT /v1/envelope" and then "PUT /v1/queue/drained"; the socket answers an
// envelope only when the receive side acknowledges it (IncomingEnvelope::Acknowledge), so an
// envelope that was never stored is pushed again on the next connection. The same connection carries the account's
// requests (IAuthenticatedApiTransport) and a keep-alive request.
//
// One socket serves one connection: once Envelopes ends, the owner disposes it and makes a new one.
// It lives on the thread that made it (the client instance's thread); every call comes from there,
// acknowledgements of its envelopes included.

#include "client/core/abstractions/IncomingEnvelope.h"
#include "client/net/rest/ChatTransports.h"
#include "common/Channel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class QTimer;

namespace Quelvan::Net::WebSocket {
class RovoziWebSocketConnection;
}

namespace Quelvan::Net::Messaging {

class SelfHostedMessageSocket final : public WebSocket::IAuthenticatedApiTransport {
public:
    static constexpr std::chrono::milliseconds DefaultKeepAliveInterval{30000};
    static constexpr std::chrono::milliseconds RequestTimeout{60000};

    SelfHostedMessageSocket(Http::OptionsPtr options, QString aci, qint32 deviceId, QString password);
    ~SelfHostedMessageSocket() override;
    SelfHostedMessageSocket(const SelfHostedMessageSocket &) = delete;
    SelfHostedMessageSocket &operator=(const SelfHostedMessageSocket &) = delete;

    // The service's base address joined with "v1/socket", "https" becoming "wss" and "http" "ws".
    static QUrl SocketUri(const Core::RovoziServerOptions &options);

    // In arrival order; ends when the connection ends or the socket is disposed.
    Corvanti::Channel<IncomingEnvelope> &Envelopes() { return *m_envelopes; }
    // True once the service has pushed its whole backlog on this connection.
    bool QueueDrained() const { return m_drained; }
    // Before StartAsync; a keep-alive that gets no answer in time ends the connection.
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { m_keepAliveInterval = interval; }

    // Connects and starts reading; once per socket. A failure propagates and leaves it unstarted.
    QCoro::Task<void> StartAsync(std::stop_token ct = {});
    // A request over the connection; a body goes as JSON. A failure status is returned.
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::stop_token ct, QList<QString> extraHeaders) override;
    QCoro::Task<void> DisposeAsync();

private:
    class PushAcknowledgement;
    QCoro::Task<void> readLoop();
    bool connected() const;
    QCoro::Task<void> keepAlive();
    QCoro::Task<void> answer(quint64 id, quint32 status, QString message);
    void endPending();

    Http::OptionsPtr m_options;
    QString m_aci;
    qint32 m_deviceId;
    QString m_password;
    std::unique_ptr<Corvanti::Channel<IncomingEnvelope>> m_envelopes;
    std::unique_ptr<WebSocket::RovoziWebSocketConnection> m_connection;
    std::shared_ptr<Corvanti::Channel<bool>> m_loopEnded;
    QHash<quint64, std::shared_ptr<Corvanti::Channel<Http::ApiResponse>>> m_pending;
    std::unique_ptr<QTimer> m_keepAliveTimer;
    std::chrono::milliseconds m_keepAliveInterval = DefaultKeepAliveInterval;
    quint64 m_nextRequestId = 1;
    bool m_started = false;
    bool m_drained = false;
    bool m_disposed = false;
    bool m_keepAliveRunning = false;
    // Cleared by the destructor, for requests that resume after the socket is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // What the acknowledgements of this socket's envelopes reach it through, while it exists.
    std::shared_ptr<SelfHostedMessageSocket *> m_self = std::make_shared<SelfHostedMessageSocket *>(this);
};

} // namespace Quelvan::Net::Messaging
