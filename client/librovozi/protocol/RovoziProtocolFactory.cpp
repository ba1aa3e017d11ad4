#include "client/librovozi/protocol/RovoziProtocolFactory.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/protocol/FfiRovoziProtocolService.h"
#include "common/Errors.h"

namespace Quelvan::LibRovozi::Protocol {

std::unique_ptr<IRovoziProtocolService>
RovoziProtocolFactory::Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                              std::shared_ptr<const Core::Models::AccountCredentials> credentials)
{
    return Create(std::move(store), std::move(credentials), &Native::LibRovoziNative::IsAvailable);
}

std::unique_ptr<IRovoziProtocolService>
RovoziProtocolFactory::Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                              std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                              const AvailabilityProbe &isAvailable)
{
    return create(std::move(store), std::move(credentials), nullptr, isAvailable);
}

std::unique_ptr<IRovoziProtocolService>
RovoziProtocolFactory::Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                              std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                              const Core::RovoziServerOptions &options)
{
    return create(std::move(store), std::move(credentials), &options, &Native::LibRovoziNative::IsAvailable);
}

std::unique_ptr<IRovoziProtocolService>
RovoziProtocolFactory::Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                              std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                              const Core::RovoziServerOptions &options, const AvailabilityProbe &isAvailable)
{
    return create(std::move(store), std::move(credentials), &options, isAvailable);
}

std::unique_ptr<IRovoziProtocolService>
RovoziProtocolFactory::create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                              std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                              const Core::RovoziServerOptions *options, const AvailabilityProbe &isAvailable)
{
    if (!store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
    if (!credentials)
        throw Corvanti::ArgumentNullException(QStringLiteral("credentials"));
    if (isAvailable && isAvailable()) {
        if (!options)
            return std::make_unique<FfiRovoziProtocolService>(std::move(store), std::move(credentials));
        // The fallback has no sealed sender, so only the native service needs the root.
        return std::make_unique<FfiRovoziProtocolService>(std::move(store), std::move(credentials),
                                                          options->SealedSenderTrustRootKey());
    }
    return std::make_unique<Managed::ManagedRovoziProtocol>(std::move(store), std::move(credentials));
}

} // namespace Quelvan::LibRovozi::Protocol
