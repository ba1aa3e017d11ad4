/*
 * Turns the native callbacks of a provisioning connection into events carrying an address, an
 * envelope or the cause of an interruption. AttachTo registers a context that the static callbacks
 * resolve to the listener, and OnDestroy releases it. Addresses and envelopes are acknowledged
 * right after their handlers return, so a handler has no say in it.
 */
#include "client/librovozi/net/FfiProvisioningListener.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/RovoziNetRecords.h"
#include "common/Errors.h"
#include "common/Logging.h"

namespace Quelvan::Net::Ffi {

namespace Native = LibRovozi::Native;

namespace {

using Contexts = ListenerContexts<FfiProvisioningListener>;

// The inner try is needed because logging can throw as well, and an exception leaving a noexcept
// function ends the process.
void acknowledge(Native::RovoziMutPointer ack) noexcept
{
    try {
        Native::ChatConnectionNative::SendAck(ack);
    } catch (const std::exception &e) {
        try {
            Corvanti::Log::warning(
                QStringLiteral("librovozi provisioning: acknowledging failed: %1").arg(Corvanti::describeException(e)));
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace

void FfiProvisioningListener::AttachTo(Native::RovoziConstPointer connection)
{
    if (m_attached.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Listener already attached"));
    void *ctx = Contexts::Add(shared_from_this());
    const Native::RovoziFfiProvisioningListenerStruct table{
        ctx, &FfiProvisioningListener::OnAddress, &FfiProvisioningListener::OnEnvelope,
        &FfiProvisioningListener::OnConnectionInterrupted, &FfiProvisioningListener::OnDestroy};
    try {
        Native::LibRovoziInterop::Check(
            Native::Exports::rovozi_provisioning_chat_connection_init_listener(connection, &table));
    } catch (...) {
        // The library refused the table, so OnDestroy won't come for this context and it has to be
        // released here.
        Contexts::Release(ctx);
        throw;
    }
    m_attached.store(true);
}

std::int32_t FfiProvisioningListener::OnAddress(void *ctx, const char *address, Native::RovoziMutPointer ack)
{
    try {
        // A null address becomes an empty string and takes the same path: no event, but still an
        // acknowledgement.
        const QString text = address ? QString::fromUtf8(address) : QString();
        if (!text.isEmpty())
            if (const auto listener = Contexts::Resolve(ctx))
                listener->Address.Raise(text);
    } catch (...) {
    }
    // Stands outside the try block so that it also runs when a handler throws, the text is empty
    // or the listener is gone.
    acknowledge(ack);
    return 0;
}

std::int32_t FfiProvisioningListener::OnEnvelope(void *ctx, Native::RovoziOwnedBuffer envelope,
                                                 Native::RovoziMutPointer ack)
{
    try {
        // Taken before the lookup, so the native buffer is consumed even without a listener.
        const QByteArray bytes = Native::LibRovoziInterop::TakeBuffer(envelope);
        if (!bytes.isEmpty())
            if (const auto listener = Contexts::Resolve(ctx))
                listener->Envelope.Raise(bytes);
    } catch (...) {
    }
    acknowledge(ack);
    return 0;
}

std::int32_t FfiProvisioningListener::OnConnectionInterrupted(void *ctx, Native::RovoziError *error)
{
    try {
        const std::exception_ptr cause = Native::LibRovoziInterop::AsException(error);
        if (const auto listener = Contexts::Resolve(ctx))
            listener->Interrupted.Raise(cause);
    } catch (...) {
    }
    return 0;
}

void FfiProvisioningListener::OnDestroy(void *ctx)
{
    try {
        Contexts::Release(ctx);
    } catch (...) {
    }
}

} // namespace Quelvan::Net::Ffi
