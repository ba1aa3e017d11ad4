#pragma once
// The callbacks of one librovozi provisioning connection: the address the service assigns to it, and
// the provisioning envelope that the phone sends to that address.

#include "client/librovozi/native/RovoziFfi.h"
#include "client/librovozi/net/ListenerSupport.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>

namespace Quelvan::Net::Ffi {

class FfiProvisioningListener : public std::enable_shared_from_this<FfiProvisioningListener> {
public:
    FfiProvisioningListener() = default;
    FfiProvisioningListener(const FfiProvisioningListener &) = delete;
    FfiProvisioningListener &operator=(const FfiProvisioningListener &) = delete;

    // Raised on librovozi's threads; handlers must not throw. Empty addresses and envelopes are not raised.
    ListenerEvent<QString> Address;
    ListenerEvent<QByteArray> Envelope;
    ListenerEvent<std::exception_ptr> Interrupted;

    // "Listener already attached" on a second call.
    void AttachTo(LibRovozi::Native::RovoziConstPointer connection);

    static std::int32_t OnAddress(void *ctx, const char *address, LibRovozi::Native::RovoziMutPointer ack);
    static std::int32_t OnEnvelope(void *ctx, LibRovozi::Native::RovoziOwnedBuffer envelope,
                                   LibRovozi::Native::RovoziMutPointer ack);
    static std::int32_t OnConnectionInterrupted(void *ctx, LibRovozi::Native::RovoziError *error);
    static void OnDestroy(void *ctx);

private:
    std::atomic<bool> m_attached{false};
};

} // namespace Quelvan::Net::Ffi
