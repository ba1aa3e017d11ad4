#include "client/client/lifecycle/ClientState.h"

#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

ClientState::AccountPtr ClientState::Account() const
{
    std::lock_guard lock(m_gate);
    return m_account;
}

ClientState::ProtocolPtr ClientState::Protocol() const
{
    std::lock_guard lock(m_gate);
    return m_protocol;
}

void ClientState::SetAccount(AccountPtr account)
{
    std::lock_guard lock(m_gate);
    m_account = std::move(account);
}

ClientState::AccountPtr
ClientState::UpdateAccount(const std::function<void(Core::Models::AccountCredentials &)> &change)
{
    std::lock_guard lock(m_gate);
    if (!m_account)
        return nullptr;
    auto changed = std::make_shared<Core::Models::AccountCredentials>(*m_account);
    change(*changed);
    m_account = changed;
    return m_account;
}

void ClientState::SetProtocol(ProtocolPtr protocol)
{
    std::lock_guard lock(m_gate);
    m_protocol = std::move(protocol);
}

void ClientState::SetAccountAndProtocol(AccountPtr account, ProtocolPtr protocol)
{
    std::lock_guard lock(m_gate);
    m_account = std::move(account);
    m_protocol = std::move(protocol);
}

void ClientState::ClearAccountAndProtocol()
{
    AccountPtr account;
    ProtocolPtr protocol;
    {
        std::lock_guard lock(m_gate);
        account = std::exchange(m_account, nullptr);
        protocol = std::exchange(m_protocol, nullptr);
    }
    // The last references may go here, outside the lock.
}

ClientState::AccountAndProtocol ClientState::Snapshot() const
{
    std::lock_guard lock(m_gate);
    return {m_account, m_protocol};
}

void ClientState::Emit(Core::Models::SidecarEvent event)
{
    m_events.write(std::move(event));
}

QCoro::Task<void> ClientState::EmitAsync(Core::Models::SidecarEvent event, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    if (!m_events.write(std::move(event)))
        throw Corvanti::InvalidOperationException(QStringLiteral("The event channel is closed"));
    co_return;
}

} // namespace Quelvan::Client::Handlers
