#pragma once
// Picks the protocol service for one message store and one credentials record: the native library's
// when it can be loaded, otherwise the built-in fallback. Keeps no state.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"

#include <functional>
#include <memory>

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
};

} // namespace Quelvan::LibRovozi::Protocol
