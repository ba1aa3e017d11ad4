#include "client/librovozi/protocol/RovoziProtocolFactory.h"

#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/native/LibRovoziNative.h"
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
    if (!store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
    if (!credentials)
        throw Corvanti::ArgumentNullException(QStringLiteral("credentials"));
    if (isAvailable && isAvailable()) {
        // The native protocol service is not part of this build yet; a process with the library
        // must not speak the fallback behind the caller's back.
        throw Corvanti::NotSupportedException(
            QStringLiteral("The native protocol service is not available in this build"));
    }
    return std::make_unique<Managed::ManagedRovoziProtocol>(std::move(store), std::move(credentials));
}

} // namespace Quelvan::LibRovozi::Protocol
