#pragma once
// What both API sockets do with their one chat connection: connect it on first use, one connect at a
// time, keep it for the requests after, and drop it on demand. A connection the service interrupted
// is dropped at the next request, so that request connects again instead of failing for good.

#include "client/librovozi/net/FfiChatConnection.h"
#include "common/AsyncSemaphore.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Quelvan::Net::WebSocket::Detail {

class ApiSocketCore : public std::enable_shared_from_this<ApiSocketCore> {
public:
    // Opens a new connection (reading the credentials at that moment).
    using Connect = std::function<QCoro::Task<Ffi::FfiChatConnection::Ptr>(std::stop_token)>;

    explicit ApiSocketCore(QString objectName) : m_objectName(std::move(objectName)) {}

    // The connection to use, or none; an interrupted one is dropped (disposed in the background).
    Ffi::FfiChatConnection::Ptr Current();

    // Connects unless a usable connection is there. Connecting waits for the gate (`ct` cancels the
    // wait) and looks again under it; a connection opened while Invalidate was called is closed and
    // opened once more.
    QCoro::Task<void> EnsureConnectedAsync(Connect connect, std::stop_token ct);
    // The part under the gate.
    QCoro::Task<void> ConnectUnderGate(Connect connect, std::stop_token ct);

    // Whatever connection comes out of a connect started before this call is not kept.
    void Invalidate();

    // Takes the connection and disposes it, or starts disposing it. Never fails.
    QCoro::Task<void> DropAsync();
    void DropInBackground();

    // Drops the connection; later connects fail with an object-disposed error.
    QCoro::Task<void> DisposeAsync();

private:
    Ffi::FfiChatConnection::Ptr Take();

    const QString m_objectName;
    Corvanti::AsyncSemaphore m_gate{1, 1};
    std::mutex m_mutex;
    Ffi::FfiChatConnection::Ptr m_connection;
    quint64 m_generation = 0;
    bool m_disposed = false;
};

} // namespace Quelvan::Net::WebSocket::Detail
