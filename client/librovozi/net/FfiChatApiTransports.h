/*
 * Declares a stateless transport factory: the two socket methods return uniquely owned objects
 * directly, while the registration method returns a task and takes its arguments by value, so they
 * don't depend on the caller's variables.
 */
#pragma once
// The REST client's chat connections and registration sessions over librovozi.

#include "client/core/abstractions/ChatApiTransports.h"

namespace Quelvan::Net::Ffi {

class FfiChatApiTransports final : public Http::IChatApiTransports {
public:
    std::unique_ptr<WebSocket::IAuthenticatedApiSocket>
    CreateAuthenticatedSocket(const Http::OptionsPtr &options) override;
    std::unique_ptr<WebSocket::IUnauthenticatedApiSocket>
    CreateUnauthenticatedSocket(const Http::OptionsPtr &options) override;
    QCoro::Task<std::shared_ptr<IFfiRegistrationService>>
    CreateRegistrationServiceAsync(Http::OptionsPtr options, QString number, std::stop_token ct) override;
};

} // namespace Quelvan::Net::Ffi
