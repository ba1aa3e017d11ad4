#pragma once
// A client web socket as the chat connection of our own uses it: handshake headers, connect, and
// messages sent and received frame by frame (a message may span several frames).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <span>
#include <stop_token>

namespace Quelvan::Net::WebSocket {

enum class WebSocketState { None, Connecting, Open, CloseSent, CloseReceived, Closed, Aborted };

enum class WebSocketMessageType { Text, Binary, Close };

enum class WebSocketCloseStatus : quint16 {
    NormalClosure = 1000,
    EndpointUnavailable = 1001,
    ProtocolError = 1002,
    InvalidMessageType = 1003,
    Empty = 1005,
    InvalidPayloadData = 1007,
    PolicyViolation = 1008,
    MessageTooBig = 1009,
    InternalServerError = 1011,
};

struct WebSocketReceiveResult {
    qsizetype Count = 0;
    bool EndOfMessage = false;
    WebSocketMessageType MessageType = WebSocketMessageType::Binary;
};

class IClientWebSocketTransport {
public:
    virtual ~IClientWebSocketTransport() = default;

    virtual WebSocketState State() const = 0;
    // A header of the opening handshake; only before connecting.
    virtual void SetRequestHeader(const QString &name, const QString &value) = 0;
    virtual QCoro::Task<void> ConnectAsync(QUrl uri, std::stop_token ct) = 0;
    virtual QCoro::Task<void> SendAsync(QByteArray data, WebSocketMessageType type, bool endOfMessage,
                                        std::stop_token ct) = 0;
    // Fills at most buffer.size() bytes of the current frame; a close from the server comes back as
    // a result of type Close with no bytes.
    virtual QCoro::Task<WebSocketReceiveResult> ReceiveAsync(std::span<char> buffer, std::stop_token ct) = 0;
    virtual QCoro::Task<void> CloseAsync(WebSocketCloseStatus status, QString description, std::stop_token ct) = 0;
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

} // namespace Quelvan::Net::WebSocket
