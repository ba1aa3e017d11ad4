/*
 * Builds new chat sockets and registration services from the options a caller passes in. Each
 * socket call makes a fresh object that the caller owns, while the registration call hands back a
 * task to await. The class keeps no state, so its calls don't depend on one another.
 */
#include "client/librovozi/net/FfiChatApiTransports.h"

#include "client/librovozi/net/AuthenticatedApiSocket.h"
#include "client/librovozi/net/FfiRegistrationService.h"
#include "client/librovozi/net/UnauthenticatedApiSocket.h"

namespace Quelvan::Net::Ffi {

namespace {

// A task of one pointer type doesn't convert to a task of another, so this coroutine awaits the
// creation and converts the resulting pointer to the interface. A failure while creating reaches
// the caller through the task.
QCoro::Task<std::shared_ptr<IFfiRegistrationService>> createRegistration(Http::OptionsPtr options, QString number,
                                                                         std::stop_token ct)
{
    auto creating = FfiRegistrationService::CreateAsync(std::move(options), std::move(number), std::move(ct));
    std::shared_ptr<IFfiRegistrationService> service = co_await std::move(creating);
    co_return service;
}

} // namespace

std::unique_ptr<WebSocket::IAuthenticatedApiSocket>
FfiChatApiTransports::CreateAuthenticatedSocket(const Http::OptionsPtr &options)
{
    return std::make_unique<WebSocket::AuthenticatedApiSocket>(options);
}

std::unique_ptr<WebSocket::IUnauthenticatedApiSocket>
FfiChatApiTransports::CreateUnauthenticatedSocket(const Http::OptionsPtr &options)
{
    return std::make_unique<WebSocket::UnauthenticatedApiSocket>(options);
}

QCoro::Task<std::shared_ptr<IFfiRegistrationService>>
FfiChatApiTransports::CreateRegistrationServiceAsync(Http::OptionsPtr options, QString number, std::stop_token ct)
{
    return createRegistration(std::move(options), std::move(number), std::move(ct));
}

} // namespace Quelvan::Net::Ffi
