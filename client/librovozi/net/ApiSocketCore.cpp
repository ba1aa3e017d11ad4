#include "client/librovozi/net/ApiSocketCore.h"

#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Net::WebSocket::Detail {

namespace {

QCoro::Task<void> disposeConnection(Ffi::FfiChatConnection::Ptr connection)
{
    if (!connection)
        co_return;
    try {
        auto disposing = connection->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
    }
}

QCoro::Task<void> ensureConnected(std::shared_ptr<ApiSocketCore> core, ApiSocketCore::Connect connect,
                                  std::stop_token ct, Corvanti::AsyncSemaphore *gate)
{
    auto waiting = gate->WaitAsync(ct);
    co_await std::move(waiting);
    std::exception_ptr failure;
    try {
        auto connecting = core->ConnectUnderGate(connect, ct);
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    gate->Release();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

Ffi::FfiChatConnection::Ptr ApiSocketCore::Current()
{
    Ffi::FfiChatConnection::Ptr interrupted;
    {
        std::lock_guard lock(m_mutex);
        if (!m_connection || !m_connection->IsInterrupted())
            return m_connection;
        interrupted = std::exchange(m_connection, nullptr);
    }
    Corvanti::fireAndForget(disposeConnection(std::move(interrupted)), m_objectName);
    return nullptr;
}

QCoro::Task<void> ApiSocketCore::EnsureConnectedAsync(Connect connect, std::stop_token ct)
{
    if (Current())
        return []() -> QCoro::Task<void> { co_return; }();
    return ensureConnected(shared_from_this(), std::move(connect), std::move(ct), &m_gate);
}

QCoro::Task<void> ApiSocketCore::ConnectUnderGate(Connect connect, std::stop_token ct)
{
    for (;;) {
        if (Current())
            co_return;
        quint64 generation = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_disposed)
                throw Corvanti::ObjectDisposedException(m_objectName);
            generation = m_generation;
        }
        auto connecting = connect(ct);
        Ffi::FfiChatConnection::Ptr connection = co_await std::move(connecting);
        bool kept = false;
        bool disposed = false;
        {
            std::lock_guard lock(m_mutex);
            disposed = m_disposed;
            if (!disposed && generation == m_generation) {
                m_connection = connection;
                kept = true;
            }
        }
        if (kept)
            co_return;
        // Opened with credentials that were replaced meanwhile, or after disposal.
        auto closing = disposeConnection(connection);
        co_await std::move(closing);
        if (disposed)
            throw Corvanti::ObjectDisposedException(m_objectName);
    }
}

void ApiSocketCore::Invalidate()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
}

Ffi::FfiChatConnection::Ptr ApiSocketCore::Take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_connection, nullptr);
}

QCoro::Task<void> ApiSocketCore::DropAsync()
{
    return disposeConnection(Take());
}

void ApiSocketCore::DropInBackground()
{
    if (auto connection = Take())
        Corvanti::fireAndForget(disposeConnection(std::move(connection)), m_objectName);
}

QCoro::Task<void> ApiSocketCore::DisposeAsync()
{
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
    }
    return DropAsync();
}

} // namespace Quelvan::Net::WebSocket::Detail
