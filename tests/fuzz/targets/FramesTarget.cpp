// The message socket's side of the connection: web-socket frames as the server sends them, joined
// into WebSocketMessage records, and the requests among them (pushed envelopes, the drained queue,
// anything else) answered by the socket.
#include "RovoziService.pb.h"
#include "WebSocketResources.pb.h"
#include "client/net/messaging/SelfHostedMessageSocket.h"
#include "client/net/websocket/RovoziTransport.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QCoro/QCoroTask>

#include <cstring>

namespace Corvanti::Fuzz {

namespace WebSocket = Quelvan::Net::WebSocket;

namespace {

// A server that plays back the input as frames: each frame is a flags byte (1 ends the message,
// 2 closes, 4 makes it text), a length byte and that many bytes; the input's end closes.
class PlaybackTransport final : public WebSocket::IClientWebSocketTransport {
public:
    explicit PlaybackTransport(QByteArray frames) : m_in(frames), m_frames(std::move(frames)) {}
    WebSocket::WebSocketState State() const override { return m_state; }
    void SetRequestHeader(const QString &, const QString &) override {}
    QCoro::Task<void> ConnectAsync(QUrl, std::stop_token) override
    {
        m_state = WebSocket::WebSocketState::Open;
        co_return;
    }
    QCoro::Task<void> SendAsync(QByteArray data, WebSocket::WebSocketMessageType, bool, std::stop_token) override
    {
        // What the socket answers must itself be a well-formed record.
        rovoziservice::WebSocketMessage sent;
        if (!sent.ParseFromArray(data.constData(), int(data.size())))
            std::abort();
        co_return;
    }
    QCoro::Task<WebSocket::WebSocketReceiveResult> ReceiveAsync(std::span<char> buffer, std::stop_token) override
    {
        WebSocket::WebSocketReceiveResult result;
        if (m_in.atEnd()) {
            result.MessageType = WebSocket::WebSocketMessageType::Close;
            m_state = WebSocket::WebSocketState::CloseReceived;
            co_return result;
        }
        const quint8 flags = m_in.byte();
        const QByteArray bytes = m_in.take(m_in.byte());
        if (flags & 2) {
            result.MessageType = WebSocket::WebSocketMessageType::Close;
            m_state = WebSocket::WebSocketState::CloseReceived;
            co_return result;
        }
        result.Count = qMin(qsizetype(buffer.size()), bytes.size());
        std::memcpy(buffer.data(), bytes.constData(), size_t(result.Count));
        result.EndOfMessage = flags & 1;
        result.MessageType =
            (flags & 4) ? WebSocket::WebSocketMessageType::Text : WebSocket::WebSocketMessageType::Binary;
        co_return result;
    }
    QCoro::Task<void> CloseAsync(WebSocket::WebSocketCloseStatus, QString, std::stop_token) override
    {
        m_state = WebSocket::WebSocketState::Closed;
        co_return;
    }
    QCoro::Task<void> DisposeAsync() override
    {
        m_state = WebSocket::WebSocketState::Closed;
        co_return;
    }

private:
    InputReader m_in;
    QByteArray m_frames; // keeps the reader's bytes alive
    WebSocket::WebSocketState m_state = WebSocket::WebSocketState::None;
};

// Runs a task that must finish without an event loop (every await above completes at once).
template <typename T>
void finish(QCoro::Task<T> task)
{
    if (!task.isReady())
        std::abort();
    (void)std::move(task);
}

QByteArray frame(const rovoziservice::WebSocketMessage &message)
{
    const std::string bytes = message.SerializeAsString();
    QByteArray out;
    // Split into frames of at most 200 bytes; the last one ends the message.
    for (size_t at = 0; at < bytes.size() || at == 0; at += 200) {
        const size_t n = std::min<size_t>(200, bytes.size() - at);
        out.append(char(at + n >= bytes.size() ? 1 : 0)).append(char(n)).append(bytes.data() + at, qsizetype(n));
        if (bytes.empty())
            break;
    }
    return out;
}

rovoziservice::WebSocketMessage request(quint64 id, const char *verb, const char *path, const std::string &body)
{
    rovoziservice::WebSocketMessage message;
    message.set_type(rovoziservice::WebSocketMessage::REQUEST);
    auto *request = message.mutable_request();
    request->set_id(id);
    request->set_verb(verb);
    request->set_path(path);
    if (!body.empty())
        request->set_body(body);
    request->add_headers("X-Rovozi-Timestamp:1000");
    return message;
}

} // namespace

void RunFrames(QByteArrayView data)
{
    const QByteArray frames = data.toByteArray();
    WebSocket::RovoziTransport::SetCreateWebSocket([frames] { return std::make_unique<PlaybackTransport>(frames); });
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
    options->ApiBaseUrl = QStringLiteral("https://127.0.0.1:9/");
    options->Proxy.reset();
    {
        Quelvan::Net::Messaging::SelfHostedMessageSocket socket(options, QStringLiteral("aci"), 1,
                                                                QStringLiteral("pw"));
        socket.SetKeepAliveInterval(std::chrono::milliseconds(0));
        RejectingCleanly([&] { finish(socket.StartAsync()); });
        while (auto envelope = socket.Envelopes().tryRead())
            RejectingCleanly([&] { envelope->Acknowledge(); });
        finish(socket.DisposeAsync());
    }
    WebSocket::RovoziTransport::SetCreateWebSocket({});
}

QList<QByteArray> FramesSeeds()
{
    rovoziservice::Envelope envelope;
    envelope.set_type(rovoziservice::Envelope::DOUBLE_RATCHET);
    envelope.set_sourceserviceid("PNI:00000000-0000-4000-8000-000000000001");
    envelope.set_sourcedeviceid(2);
    envelope.set_clienttimestamp(1000);
    envelope.set_content(std::string(300, 'c'));
    envelope.set_serverguid("11111111-2222-4333-8444-555555555555");
    rovoziservice::WebSocketMessage response;
    response.set_type(rovoziservice::WebSocketMessage::RESPONSE);
    response.mutable_response()->set_id(1);
    response.mutable_response()->set_status(200);
    response.mutable_response()->set_message("OK");
    return {
        frame(request(1, "PUT", "/v1/envelope", envelope.SerializeAsString())) +
            frame(request(2, "PUT", "/v1/queue/drained", {})),
        frame(request(3, "GET", "/v1/other", "x")) + frame(response) + QByteArray("\x02\x00", 2),
        frame(request(4, "PUT", "/v1/envelope", "not an envelope")),
    };
}

} // namespace Corvanti::Fuzz
