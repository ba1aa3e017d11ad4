#pragma once
// The client web socket over a TCP (or TLS) socket of Qt Network: the opening handshake and the
// frames are ours, so that frames reach the caller as they arrive and a close from the server is
// answered by the caller, not by the socket on its own.

#include "client/net/websocket/IClientWebSocketTransport.h"

#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QSslConfiguration>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;
class QObject;

namespace Quelvan::Net::WebSocket {

// What a socket is opened with.
struct ClientWebSocketOptions {
    QList<QPair<QByteArray, QByteArray>> RequestHeaders;
    // For "wss": none takes the process's default TLS configuration.
    std::optional<QSslConfiguration> Tls;
    QNetworkProxy Proxy{QNetworkProxy::NoProxy};
    std::chrono::milliseconds ConnectTimeout{30000};
    // How long a close we start waits for the server's close before the connection is dropped.
    std::chrono::milliseconds CloseTimeout{5000};
};

class PlatformClientWebSocketTransport final : public IClientWebSocketTransport {
public:
    explicit PlatformClientWebSocketTransport(std::function<void(ClientWebSocketOptions &)> configure = {});
    ~PlatformClientWebSocketTransport() override;
    PlatformClientWebSocketTransport(const PlatformClientWebSocketTransport &) = delete;
    PlatformClientWebSocketTransport &operator=(const PlatformClientWebSocketTransport &) = delete;

    WebSocketState State() const override { return m_state; }
    // Throws InvalidOperationException once connecting has started, and for a name or value that
    // would break the handshake.
    void SetRequestHeader(const QString &name, const QString &value) override;
    QCoro::Task<void> ConnectAsync(QUrl uri, std::stop_token ct) override;
    QCoro::Task<void> SendAsync(QByteArray data, WebSocketMessageType type, bool endOfMessage,
                                std::stop_token ct) override;
    QCoro::Task<WebSocketReceiveResult> ReceiveAsync(std::span<char> buffer, std::stop_token ct) override;
    QCoro::Task<void> CloseAsync(WebSocketCloseStatus status, QString description, std::stop_token ct) override;
    QCoro::Task<void> DisposeAsync() override;

    // The close code and reason the server sent, once it sent one.
    std::optional<quint16> RemoteCloseStatus() const { return m_remoteCloseStatus; }

    struct Wakeup;

private:
    struct Frame {
        WebSocketMessageType Type = WebSocketMessageType::Binary;
        QByteArray Data;
        bool Final = true;
    };

    void onReadable();
    void parseFrames();
    void writeFrame(quint8 opcode, bool final, QByteArrayView payload);
    void fail(const QString &error);
    void requireOpen() const;

    ClientWebSocketOptions m_options;
    std::unique_ptr<QSslSocket> m_socket;
    std::unique_ptr<Wakeup> m_wakeup;
    WebSocketState m_state = WebSocketState::None;
    QByteArray m_input;
    bool m_handshakeDone = false;
    std::deque<Frame> m_frames;
    qsizetype m_frameOffset = 0;
    std::optional<WebSocketMessageType> m_incomingType;
    bool m_sendingFragments = false;
    std::optional<quint16> m_remoteCloseStatus;
    QString m_error;
};

} // namespace Quelvan::Net::WebSocket
