#pragma once
// The workstation's realtime connection to the chosen route server. Pushed messages are only
// written to the console. Connected and Disconnected carry no data.

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QWebSocket;

namespace Corvanti::Core::Net {

class WebSocketClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ConnectTimeout{10000};
    static constexpr int ReceiveBufferSize = 4096;

    explicit WebSocketClient(QObject *parent = nullptr);
    ~WebSocketClient() override;

    // The realtime address of a route: only the scheme becomes the web-socket scheme, then
    // "/realtime?token=" and the token percent-encoded as a query value.
    static QString RealtimeAddress(const QString &routeUrl, const QString &accessToken);

    // Completes when the attempt has ended; never fails. Does nothing while a connect is running.
    QCoro::Task<void> ConnectAsync(QString address);
    // Sends one text message when open, otherwise writes "连接未就绪".
    QCoro::Task<void> SendMessageAsync(QString text);
    // Completes when the current socket is no longer open; writes every received part.
    QCoro::Task<void> ReceiveMessagesAsync();
    // Close handshake (1000, "Closed by client") when open, then Disconnected.
    QCoro::Task<void> CloseAsync();

    bool IsConnected() const;
    QString ConnectedUrl() const { return m_connectedUrl; }

signals:
    void Connected();
    void Disconnected();

private:
    void logFrame(const QByteArray &bytes);

    QPointer<QWebSocket> m_socket;
    bool m_connecting = false;
    QString m_connectedUrl;
};

} // namespace Corvanti::Core::Net
