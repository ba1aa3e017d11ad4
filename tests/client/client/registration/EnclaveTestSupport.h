/*
 * Stands in for the network when a PIN restore is tested: the test fills an EnclaveScript and
 * gives the same shared pointer to each EnclaveSocket, which writes down what it saw, so the
 * record outlives a socket and adds up over several. Connecting queues the attestation and the
 * welcome, a send that starts with 'S' queues the reply made by Answer, and receiving hands the
 * queue out in pieces. Answer has to be set before a restore request is sent, as calling an empty
 * std::function throws.
 */
#pragma once
// A scripted key-recovery enclave socket: attestation, handshake, then one answer to the restore.

#include "client/net/websocket/IClientWebSocketTransport.h"

#include "Svr2.pb.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>

namespace Quelvan::Testing::Enclave {

namespace WS = Quelvan::Net::WebSocket;

// One enclave behind a scripted socket: attestation, handshake, then one answer to the restore.
struct EnclaveScript {
    // Gets the raw measurement bytes taken from the URL, so that one function can answer
    // differently for each enclave.
    std::function<rovozi::svr2::Response(const QByteArray &mrenclave)> Answer;
    // Puts a close frame in place of the restore reply; attestation and welcome still arrive.
    bool CloseAfterHandshake = false;
    qsizetype AttestationPadding = 0;
    int Opened = 0;
    QList<QUrl> Uris;
    QList<quint16> Closes;
    QStringList Authorizations;
    QList<QByteArray> Requests;
};

class EnclaveSocket final : public WS::IClientWebSocketTransport {
public:
    explicit EnclaveSocket(std::shared_ptr<EnclaveScript> script) : m_script(std::move(script)) {}
    WS::WebSocketState State() const override { return m_state; }
    void SetRequestHeader(const QString &name, const QString &value) override
    {
        if (name == QLatin1String("Authorization"))
            m_script->Authorizations << value;
    }
    QCoro::Task<void> ConnectAsync(QUrl uri, std::stop_token) override
    {
        ++m_script->Opened;
        m_script->Uris << uri;
        // The last path segment is the measurement in hex: 64 digits "0c0c…" become 32 bytes of
        // 0x0c.
        m_mrenclave = QByteArray::fromHex(uri.path().section(QLatin1Char('/'), -1).toLatin1());
        m_inbox << m_mrenclave + "attestation" + QByteArray(m_script->AttestationPadding, 'a') << QByteArray("WELCOME");
        m_state = WS::WebSocketState::Open;
        co_return;
    }
    QCoro::Task<void> SendAsync(QByteArray data, WS::WebSocketMessageType, bool, std::stop_token) override
    {
        // Other sends, such as the client's handshake, get no reaction, because their answer was
        // queued on connect.
        if (data.startsWith('S')) {
            rovozi::svr2::Request request;
            request.ParseFromArray(data.constData() + 1, int(data.size() - 1));
            m_script->Requests << QByteArray::fromStdString(request.restore().pin());
            m_inbox << "R" + QByteArray::fromStdString(m_script->Answer(m_mrenclave).SerializeAsString());
        }
        co_return;
    }
    QCoro::Task<WS::WebSocketReceiveResult> ReceiveAsync(std::span<char> buffer, std::stop_token) override
    {
        // An empty queue reads as a close, so a client that reads once too often ends instead of
        // hanging.
        if (m_inbox.isEmpty() ||
            (m_script->CloseAfterHandshake && m_inbox.size() == 1 && m_inbox.front().startsWith('R')))
            co_return WS::WebSocketReceiveResult{0, true, WS::WebSocketMessageType::Close};
        // Two pieces per message, to make the reader join them.
        QByteArray &next = m_inbox.front();
        // Takes half of what is left, at least one byte: with a large buffer "WELCOME" comes as 3,
        // 2, 1 and 1 bytes.
        const qsizetype count =
            std::min<qsizetype>({qsizetype(buffer.size()), next.size(), std::max<qsizetype>(1, next.size() / 2)});
        std::copy_n(next.constData(), count, buffer.data());
        next.remove(0, count);
        // Kept in a variable because next refers into the list and dangles after removeFirst.
        const bool end = next.isEmpty();
        if (end)
            m_inbox.removeFirst();
        co_return WS::WebSocketReceiveResult{count, end, WS::WebSocketMessageType::Binary};
    }
    QCoro::Task<void> CloseAsync(WS::WebSocketCloseStatus status, QString, std::stop_token) override
    {
        m_script->Closes << quint16(status);
        m_state = WS::WebSocketState::Closed;
        co_return;
    }
    QCoro::Task<void> DisposeAsync() override { co_return; }

private:
    std::shared_ptr<EnclaveScript> m_script;
    WS::WebSocketState m_state = WS::WebSocketState::None;
    QByteArray m_mrenclave;
    QList<QByteArray> m_inbox;
};

// Two enclave builds of the test deployment, newest first.
const QByteArray CurrentEnclave(32, '\x0c');
const QByteArray PreviousEnclave(32, '\x0b');

inline rovozi::svr2::Response restoreAnswer(rovozi::svr2::RestoreResponse::Status status, quint32 tries = 0,
                                            const QByteArray &data = {})
{
    rovozi::svr2::Response response;
    response.mutable_restore()->set_status(status);
    response.mutable_restore()->set_tries(tries);
    response.mutable_restore()->set_data(data.toStdString());
    return response;
}

} // namespace Quelvan::Testing::Enclave
