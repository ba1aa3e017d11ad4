#include "client/net/websocket/RovoziWebSocketConnection.h"

#include "client/net/websocket/RovoziTransport.h"
#include "common/Errors.h"

#include "WebSocketResources.pb.h"

namespace Quelvan::Net::WebSocket {

RovoziWebSocketConnection::RovoziWebSocketConnection(QUrl uri, std::function<void(ClientWebSocketOptions &)> configure)
    : m_uri(std::move(uri)), m_buffer(ReceiveBufferSize, Qt::Uninitialized)
{
    if (const RovoziTransport::Factory factory = RovoziTransport::CreateWebSocket())
        m_socket = factory();
    if (!m_socket)
        m_socket = std::make_unique<PlatformClientWebSocketTransport>(std::move(configure));
}

RovoziWebSocketConnection::~RovoziWebSocketConnection() = default;

void RovoziWebSocketConnection::SetRovoziHeaders(const QString &userAgent,
                                                 const std::optional<QString> &authorizationHeader)
{
    TrySetHeader(QStringLiteral("User-Agent"), userAgent);
    TrySetHeader(QStringLiteral("X-Rovozi-Agent"), userAgent);
    if (authorizationHeader && !authorizationHeader->trimmed().isEmpty())
        TrySetHeader(QStringLiteral("Authorization"), *authorizationHeader);
}

void RovoziWebSocketConnection::TrySetHeader(const QString &name, const QString &value)
{
    try {
        m_socket->SetRequestHeader(name, value);
    } catch (...) {
    }
}

WebSocketState RovoziWebSocketConnection::State() const
{
    return m_socket->State();
}

QCoro::Task<void> RovoziWebSocketConnection::ConnectAsync(std::stop_token ct)
{
    return m_socket->ConnectAsync(m_uri, std::move(ct));
}

QCoro::Task<void> RovoziWebSocketConnection::SendRequestAsync(quint64 id, QString verb, QString path,
                                                              std::optional<QByteArray> body,
                                                              std::optional<QList<std::optional<QString>>> headers,
                                                              std::stop_token ct)
{
    rovoziservice::WebSocketMessage message;
    message.set_type(rovoziservice::WebSocketMessage::REQUEST);
    auto *request = message.mutable_request();
    request->set_verb(verb.toStdString());
    request->set_path(path.toStdString());
    request->set_id(id);
    if (body && !body->isEmpty())
        request->set_body(body->toStdString());
    if (headers) {
        for (const std::optional<QString> &header : *headers) {
            if (!header)
                throw Corvanti::ArgumentNullException(QStringLiteral("headers"));
            request->add_headers(header->toStdString());
        }
    }
    return SendProtoAsync(std::move(message), std::move(ct));
}

QCoro::Task<void> RovoziWebSocketConnection::SendResponseAsync(quint64 requestId, quint32 status,
                                                               std::optional<QString> message,
                                                               std::optional<QByteArray> body, std::stop_token ct)
{
    if (!message)
        throw Corvanti::ArgumentNullException(QStringLiteral("message"));
    rovoziservice::WebSocketMessage framed;
    framed.set_type(rovoziservice::WebSocketMessage::RESPONSE);
    auto *response = framed.mutable_response();
    response->set_id(requestId);
    response->set_status(status);
    response->set_message(message->toStdString());
    if (body && !body->isEmpty())
        response->set_body(body->toStdString());
    return SendProtoAsync(std::move(framed), std::move(ct));
}

QCoro::Task<void> RovoziWebSocketConnection::SendProtoAsync(rovoziservice::WebSocketMessage message, std::stop_token ct)
{
    const std::string bytes = message.SerializeAsString();
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    return m_socket->SendAsync(std::move(data), WebSocketMessageType::Binary, true, std::move(ct));
}

QCoro::Task<std::optional<rovoziservice::WebSocketMessage>> RovoziWebSocketConnection::ReceiveAsync(std::stop_token ct)
{
    QByteArray collected;
    while (true) {
        const std::span<char> buffer(m_buffer.data(), size_t(m_buffer.size()));
        auto receiving = m_socket->ReceiveAsync(buffer, ct);
        const WebSocketReceiveResult result = co_await std::move(receiving);
        if (result.MessageType == WebSocketMessageType::Close) {
            auto closing = m_socket->CloseAsync(WebSocketCloseStatus::NormalClosure, QStringLiteral("bye"), {});
            co_await std::move(closing);
            co_return std::nullopt;
        }
        collected.append(m_buffer.constData(), result.Count);
        if (result.EndOfMessage)
            break;
    }
    if (collected.isEmpty())
        co_return std::nullopt;
    rovoziservice::WebSocketMessage message;
    if (!message.ParseFromArray(collected.constData(), int(collected.size())))
        throw Corvanti::FormatException(QStringLiteral("The web socket message is not a valid WebSocketMessage"));
    co_return message;
}

QCoro::Task<void> RovoziWebSocketConnection::DisposeAsync()
{
    if (std::exchange(m_disposed, true))
        co_return;
    const WebSocketState state = m_socket->State();
    if (state == WebSocketState::Open || state == WebSocketState::CloseReceived) {
        try {
            auto closing = m_socket->CloseAsync(WebSocketCloseStatus::NormalClosure, QStringLiteral("dispose"), {});
            co_await std::move(closing);
        } catch (...) {
        }
    }
    auto disposing = m_socket->DisposeAsync();
    co_await std::move(disposing);
}

} // namespace Quelvan::Net::WebSocket
