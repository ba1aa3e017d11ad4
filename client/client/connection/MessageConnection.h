#pragma once
// One authenticated message connection as the receive loop sees it, whichever socket carries it:
// the self-hosted message socket or the protocol library's chat connection. The receive side
// acknowledges an envelope (IncomingEnvelope::Acknowledge) only after handling it; one never
// acknowledged comes again on a later connection.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/core/abstractions/IncomingEnvelope.h"
#include "client/core/models/AccountCredentials.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Client::Handlers {

class IMessageConnection {
public:
    virtual ~IMessageConnection() = default;
    // Once per connection; a failure leaves it unstarted.
    virtual QCoro::Task<void> StartAsync(std::stop_token ct) = 0;
    // The next envelope in arrival order; none once the connection has ended.
    virtual QCoro::Task<std::optional<Net::Messaging::IncomingEnvelope>> NextAsync(std::stop_token ct) = 0;
    // The next envelope when one is queued already, without waiting.
    virtual std::optional<Net::Messaging::IncomingEnvelope> TryNext() { return std::nullopt; }
    // The connection as the REST client's preferred way for authenticated requests.
    virtual std::shared_ptr<Net::WebSocket::IAuthenticatedApiTransport> Transport() = 0;
    // Ends the connection; never fails.
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

using MessageConnectionFactory =
    std::function<std::shared_ptr<IMessageConnection>(const Core::Models::AccountCredentials &account)>;

// The connection a real instance opens: the protocol library's when it is loaded, else the
// self-hosted message socket.
MessageConnectionFactory DefaultMessageConnections(Net::Http::OptionsPtr options);
std::shared_ptr<IMessageConnection> OpenSelfHostedConnection(Net::Http::OptionsPtr options,
                                                             const Core::Models::AccountCredentials &account);
std::shared_ptr<IMessageConnection> OpenNativeConnection(Net::Http::OptionsPtr options,
                                                         const Core::Models::AccountCredentials &account);

} // namespace Quelvan::Client::Handlers
