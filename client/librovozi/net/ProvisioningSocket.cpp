#include "client/librovozi/net/ProvisioningSocket.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/PromiseInvoker.h"
#include "client/librovozi/net/FfiProvisioningListener.h"
#include "common/Channel.h"
#include "common/Errors.h"

#include <mutex>
#include <optional>

namespace Quelvan::Net::Provisioning {

namespace Native = LibRovozi::Native;
using Native::ChatConnectionNative;
using Native::RovoziConstPointer;
using Native::RovoziMutPointer;

namespace {

void destroyQuietly(RovoziMutPointer connection) noexcept
{
    if (!connection.Raw)
        return;
    try {
        Native::LibRovoziInterop::Ignore(Native::Exports::rovozi_provisioning_chat_connection_destroy(connection));
    } catch (...) {
    }
}

const QString Incomplete = QStringLiteral("Provisioning incomplete: missing address or envelope");

} // namespace

struct ProvisioningSocket::State {
    explicit State(Http::OptionsPtr o) : options(std::move(o)) {}

    const Http::OptionsPtr options;
    const std::shared_ptr<Ffi::FfiProvisioningListener> listener = std::make_shared<Ffi::FfiProvisioningListener>();
    // Written by the listener's handlers, which outlive neither: the listener holds them.
    const std::shared_ptr<Corvanti::Channel<QString>> addresses = std::make_shared<Corvanti::Channel<QString>>();
    const std::shared_ptr<Corvanti::Channel<QByteArray>> envelopes = std::make_shared<Corvanti::Channel<QByteArray>>();
    std::mutex mutex;
    RovoziMutPointer handle{nullptr};
    Native::ConnectionManagerLease manager;
    bool disposed = false;
    bool subscribed = false;
};

namespace {

template <typename T>
QCoro::Task<T> readNext(std::shared_ptr<Corvanti::Channel<T>> channel, std::stop_token ct)
{
    auto reading = channel->readAsync(ct);
    std::optional<T> item = co_await std::move(reading);
    if (!item)
        throw Corvanti::InvalidOperationException(QStringLiteral("The channel has been closed."));
    T value = std::move(*item);
    co_return value;
}

QCoro::Task<ProvisioningSessionResult> run(std::shared_ptr<ProvisioningSocket::State> state,
                                           ProvisioningSocket::AddressReady onAddressReady, std::stop_token ct)
{
    if (!ChatConnectionNative::IsSupported())
        throw Corvanti::InvalidOperationException(
            QStringLiteral("FFI 配钥连接需要 rovozi_ffi（native/rovozi_ffi.dll）。"));
    {
        std::lock_guard lock(state->mutex);
        if (!state->subscribed) {
            state->subscribed = true;
            state->listener->Address.Add([addresses = state->addresses](const QString &a) { addresses->write(a); });
            state->listener->Envelope.Add([envelopes = state->envelopes](const QByteArray &e) { envelopes->write(e); });
        }
    }

    Native::ConnectionManagerLease manager = ChatConnectionNative::AcquireConnectionManager(*state->options);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const RovoziConstPointer managerHandle = manager.Get();
    auto connecting = Native::PromiseInvoker::InvokePtrAsync(
        [&](Native::PromiseInvoker::Promise *promise) {
            return Native::Exports::rovozi_provisioning_chat_connection_connect(promise, runtime, managerHandle);
        },
        ct, [](RovoziMutPointer late) { destroyQuietly(late); });
    const RovoziMutPointer handle = co_await std::move(connecting);
    if (!handle.Raw)
        throw Native::LibRovoziException(QStringLiteral("librovozi 未返回配钥连接句柄。"));
    bool disposed = false;
    {
        std::lock_guard lock(state->mutex);
        disposed = state->disposed;
        if (!disposed) {
            state->handle = handle;
            state->manager = std::move(manager);
        }
    }
    if (disposed) {
        destroyQuietly(handle);
        throw Corvanti::InvalidOperationException(QStringLiteral("The channel has been closed."));
    }
    state->listener->AttachTo(RovoziConstPointer::From(handle));

    std::optional<QString> address;
    std::optional<QByteArray> envelope;
    while (!ct.stop_requested()) {
        if (address && envelope)
            break;
        if (!address) {
            auto reading = readNext(state->addresses, ct);
            address = co_await std::move(reading);
            if (onAddressReady && !address->isEmpty()) {
                auto showing = onAddressReady(*address);
                co_await std::move(showing);
            }
        } else {
            auto reading = readNext(state->envelopes, ct);
            envelope = co_await std::move(reading);
        }
    }
    if (!address || address->isEmpty() || !envelope)
        throw Corvanti::InvalidOperationException(Incomplete);
    ProvisioningSessionResult result{*address, *envelope};
    co_return result;
}

QCoro::Task<void> dispose(std::shared_ptr<ProvisioningSocket::State> state)
{
    RovoziMutPointer handle{nullptr};
    {
        std::lock_guard lock(state->mutex);
        if (state->disposed)
            co_return;
        state->disposed = true;
        handle = state->handle;
    }
    if (handle.Raw) {
        try {
            const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
            auto disconnecting = Native::PromiseInvoker::InvokeBoolAsync([&](Native::PromiseInvoker::Promise *promise) {
                return Native::Exports::rovozi_provisioning_chat_connection_disconnect(
                    promise, runtime, RovoziConstPointer::From(handle));
            });
            co_await std::move(disconnecting);
        } catch (...) {
        }
        Native::ConnectionManagerLease manager;
        {
            std::lock_guard lock(state->mutex);
            state->handle = RovoziMutPointer{nullptr};
            manager = std::move(state->manager);
        }
        destroyQuietly(handle);
    }
    state->addresses->close();
    state->envelopes->close();
}

} // namespace

ProvisioningSocket::ProvisioningSocket(Http::OptionsPtr options) : m_state(std::make_shared<State>(std::move(options)))
{}

ProvisioningSocket::~ProvisioningSocket()
{
    // Not disposed: the native connection is released without a disconnect.
    std::lock_guard lock(m_state->mutex);
    destroyQuietly(std::exchange(m_state->handle, RovoziMutPointer{nullptr}));
}

QCoro::Task<ProvisioningSessionResult> ProvisioningSocket::RunAsync(AddressReady onAddressReady, std::stop_token ct)
{
    return run(m_state, std::move(onAddressReady), std::move(ct));
}

QCoro::Task<void> ProvisioningSocket::DisposeAsync()
{
    return dispose(m_state);
}

} // namespace Quelvan::Net::Provisioning
