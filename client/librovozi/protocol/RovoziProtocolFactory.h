#pragma once
// Picks the protocol service for one message store and one credentials record: the native library's
// when it can be loaded, otherwise the built-in fallback. Keeps no state.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"

#include <functional>
#include <memory>

namespace Quelvan::Core {
class RovoziServerOptions;
}

namespace Quelvan::LibRovozi::Protocol {

class RovoziProtocolFactory {
public:
    // Whether the native library is there.
    using AvailabilityProbe = std::function<bool()>;

    // Asks LibRovoziNative::IsAvailable (its first call runs the one-time probe).
    static std::unique_ptr<IRovoziProtocolService>
    Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
           std::shared_ptr<const Core::Models::AccountCredentials> credentials);
    static std::unique_ptr<IRovoziProtocolService>
    Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
           std::shared_ptr<const Core::Models::AccountCredentials> credentials, const AvailabilityProbe &isAvailable);
    // The native service then checks sender certificates against the options' sealed-sender trust
    // root (a root that is no key raises FormatException); the overloads above use the built-in one.
    static std::unique_ptr<IRovoziProtocolService>
    Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
           std::shared_ptr<const Core::Models::AccountCredentials> credentials,
           const Core::RovoziServerOptions &options);
    static std::unique_ptr<IRovoziProtocolService>
    Create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
           std::shared_ptr<const Core::Models::AccountCredentials> credentials,
           const Core::RovoziServerOptions &options, const AvailabilityProbe &isAvailable);

private:
    static std::unique_ptr<IRovoziProtocolService>
    create(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
           std::shared_ptr<const Core::Models::AccountCredentials> credentials,
           const Core::RovoziServerOptions *options, const AvailabilityProbe &isAvailable);
};

} // namespace Quelvan::LibRovozi::Protocol
