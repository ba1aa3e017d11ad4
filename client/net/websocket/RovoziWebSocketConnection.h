#pragma once
// The chat service's web-socket protocol spoken directly: requests and responses framed as
// WebSocketMessage records, each sent as one binary message. Request ids are the caller's, and so
// is matching responses to them; the connection neither reconnects nor keeps itself alive.

#include "client/net/websocket/IClientWebSocketTransport.h"
#include "client/net/websocket/PlatformClientWebSocketTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class WebSocketMessage;
}

namespace Quelvan::Net::WebSocket {

class RovoziWebSocketConnection {
public:
    static constexpr qsizetype ReceiveBufferSize = 262144;

    // configure applies only to the platform socket made when the process-wide hook gives none.
    explicit RovoziWebSocketConnection(QUrl uri, std::function<void(ClientWebSocketOptions &)> configure = {});
    ~RovoziWebSocketConnection();
    RovoziWebSocketConnection(const RovoziWebSocketConnection &) = delete;
    RovoziWebSocketConnection &operator=(const RovoziWebSocketConnection &) = delete;

    // "User-Agent" and "X-Rovozi-Agent", and "Authorization" when one is given; before connecting.
    void SetRovoziHeaders(const QString &userAgent, const std::optional<QString> &authorizationHeader);
    // Ignores every failure (for example after connecting).
    void TrySetHeader(const QString &name, const QString &value);
    WebSocketState State() const;
    const QUrl &Uri() const { return m_uri; }

    QCoro::Task<void> ConnectAsync(std::stop_token ct = {});
    QCoro::Task<void> SendRequestAsync(quint64 id, QString verb, QString path, std::optional<QByteArray> body,
                                       std::optional<QList<std::optional<QString>>> headers, std::stop_token ct = {});
    // message is required: none raises ArgumentNullException.
    QCoro::Task<void> SendResponseAsync(quint64 requestId, quint32 status, std::optional<QString> message,
                                        std::optional<QByteArray> body, std::stop_token ct = {});
    // The next message; none when the server closed the connection (answered with 1000 "bye") or
    // sent an empty message. Not to be called twice at once.
    QCoro::Task<std::optional<rovoziservice::WebSocketMessage>> ReceiveAsync(std::stop_token ct = {});
    QCoro::Task<void> SendProtoAsync(rovoziservice::WebSocketMessage message, std::stop_token ct = {});
    QCoro::Task<void> DisposeAsync();

private:
    std::unique_ptr<IClientWebSocketTransport> m_socket;
    QUrl m_uri;
    QByteArray m_buffer;
    bool m_disposed = false;
};

} // namespace Quelvan::Net::WebSocket
