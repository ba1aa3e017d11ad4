#include "client/librovozi/native/ChatConnectionNative.h"

#include "client/core/config/Environment.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/config/SystemProxyConfig.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "common/Logging.h"

#include <atomic>
#include <mutex>

namespace Quelvan::LibRovozi::Native {

namespace {

// Serialises creation of the runtime and creation, replacement and proxy setting of the manager.
std::recursive_mutex &gate()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Written once under the gate; read without it by cancellations.
std::atomic<void *> s_runtime{nullptr};
ConnectionManagerLease s_connectionManager;
int s_environment = ChatConnectionNative::EnvironmentProduction;

// Runs a native call whose failure is ignored, releasing its error.
template <typename Call>
void quietly(Call &&call) noexcept
{
    try {
        LibRovoziInterop::Ignore(call());
    } catch (...) {
    }
}

} // namespace

struct ConnectionManagerLease::Held {
    RovoziMutPointer manager;

    explicit Held(RovoziMutPointer m) : manager(m) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held()
    {
        try {
            LibRovoziInterop::Check(Exports::rovozi_connection_manager_destroy(manager));
        } catch (const std::exception &e) {
            Corvanti::Log::warning(QStringLiteral("librovozi: destroying a connection manager failed: %1")
                                       .arg(Corvanti::describeException(e)));
        } catch (...) {
        }
    }
};

ConnectionManagerLease ConnectionManagerLease::Adopt(RovoziMutPointer manager)
{
    ConnectionManagerLease lease;
    lease.m_held = std::make_shared<Held>(manager);
    return lease;
}

RovoziConstPointer ConnectionManagerLease::Get() const noexcept
{
    return m_held ? RovoziConstPointer::From(m_held->manager) : RovoziConstPointer{nullptr};
}

bool ChatConnectionNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

void ChatConnectionNative::EnsureRuntime()
{
    std::lock_guard lock(gate());
    if (s_runtime.load(std::memory_order_acquire))
        return;
    RovoziMutPointer runtime{nullptr};
    LibRovoziInterop::Check(Exports::rovozi_async_context_new(&runtime));
    s_runtime.store(runtime.Raw, std::memory_order_release);
}

RovoziConstPointer ChatConnectionNative::Runtime()
{
    if (void *runtime = s_runtime.load(std::memory_order_acquire))
        return RovoziConstPointer{runtime};
    EnsureRuntime();
    return RovoziConstPointer{s_runtime.load(std::memory_order_acquire)};
}

RovoziConstPointer ChatConnectionNative::EnsureConnectionManager(const Core::RovoziServerOptions &options)
{
    return AcquireConnectionManager(options).Get();
}

ConnectionManagerLease ChatConnectionNative::AcquireConnectionManager(const Core::RovoziServerOptions &options)
{
    std::lock_guard lock(gate());
    EnsureRuntime();
    const int wanted =
        options.Profile == Core::RovoziServerProfile::Staging ? EnvironmentStaging : EnvironmentProduction;
    if (s_connectionManager) {
        if (s_environment == wanted) {
            ApplyProxy(s_connectionManager.Get(), options.Proxy);
            return s_connectionManager;
        }
        // Destroyed here unless connections made through it still hold it; the last of them does.
        s_connectionManager = ConnectionManagerLease();
    }

    RovoziMutPointer remoteConfig{nullptr};
    LibRovoziInterop::Check(Exports::rovozi_bridged_string_map_new(&remoteConfig, 0));
    const QByteArray userAgent =
        Utf8Z(Core::IsBlank(options.UserAgent) ? QString(DefaultUserAgent) : options.UserAgent);
    RovoziMutPointer manager{nullptr};
    RovoziError *created = nullptr;
    try {
        created =
            Exports::rovozi_connection_manager_new(&manager, static_cast<std::uint8_t>(wanted), userAgent.constData(),
                                                   RovoziConstPointer::From(remoteConfig), 0);
    } catch (...) {
        quietly([&] { return Exports::rovozi_bridged_string_map_destroy(remoteConfig); });
        throw;
    }
    quietly([&] { return Exports::rovozi_bridged_string_map_destroy(remoteConfig); });
    LibRovoziInterop::Check(created);
    s_connectionManager = ConnectionManagerLease::Adopt(manager);
    s_environment = wanted;
    ApplyProxy(s_connectionManager.Get(), options.Proxy);
    return s_connectionManager;
}

void ChatConnectionNative::ApplyProxy(RovoziConstPointer manager, const std::optional<Core::SystemProxyConfig> &proxy)
{
    if (!proxy) {
        quietly([&] { return Exports::rovozi_connection_manager_clear_proxy(manager); });
        return;
    }
    RovoziMutPointer config{nullptr};
    try {
        const QByteArray scheme = Utf8Z(proxy->Scheme);
        const QByteArray host = Utf8Z(proxy->Host);
        const QByteArray username = Utf8Z(proxy->Username.value_or(QString()));
        const QByteArray password = Utf8Z(proxy->Password.value_or(QString()));
        LibRovoziInterop::Check(Exports::rovozi_connection_proxy_config_new(
            &config, scheme.constData(), host.constData(), proxy->Port, username.constData(), password.constData()));
        LibRovoziInterop::Check(
            Exports::rovozi_connection_manager_set_proxy(manager, RovoziConstPointer::From(config)));
    } catch (const std::exception &e) {
        // Connections must fail rather than go around the configured proxy.
        Corvanti::Log::warning(QStringLiteral("librovozi refused the proxy %1: %2")
                                   .arg(proxy->ToString(), Corvanti::describeException(e)));
        quietly([&] { return Exports::rovozi_connection_manager_set_invalid_proxy(manager); });
    }
    if (config.Raw)
        quietly([&] { return Exports::rovozi_connection_proxy_config_destroy(config); });
}

RovoziMutPointer ChatConnectionNative::NewHttpRequest(const QString &method, const QString &path,
                                                      const QByteArray &body)
{
    return WithUtf8(method, path, [&](const char *verb, const char *target) {
        RovoziMutPointer request{nullptr};
        if (!body.isEmpty()) {
            LibRovoziInterop::WithBorrowedBuffer(body, [&](RovoziBorrowedBuffer lent) {
                LibRovoziInterop::Check(Exports::rovozi_http_request_new_with_body(&request, verb, target, lent));
            });
        } else {
            LibRovoziInterop::Check(Exports::rovozi_http_request_new_without_body(&request, verb, target));
        }
        return request;
    });
}

void ChatConnectionNative::AddHeader(RovoziConstPointer request, const QString &name, const QString &value)
{
    WithUtf8(name, value, [&](const char *headerName, const char *headerValue) {
        LibRovoziInterop::Check(Exports::rovozi_http_request_add_header(request, headerName, headerValue));
    });
}

void ChatConnectionNative::DestroyHttpRequest(RovoziMutPointer request)
{
    if (request.Raw)
        LibRovoziInterop::Check(Exports::rovozi_http_request_destroy(request));
}

ChatConnectionNative::ChatResponse ChatConnectionNative::ReadResponse(RovoziFfiChatResponse &response)
{
    ChatResponse read;
    read.Status = response.Status;
    read.Message = response.Message ? QString::fromUtf8(response.Message) : QStringLiteral("");
    read.Body = LibRovoziInterop::TakeBuffer(response.Body);
    return read;
}

void ChatConnectionNative::FreeResponse(RovoziFfiChatResponse &response)
{
    if (response.Message)
        LibRovoziNative::FreeString(std::exchange(response.Message, nullptr));
    if (response.Headers.Base)
        Exports::rovozi_free_list_of_strings(
            std::exchange(response.Headers, RovoziOwnedBufferOfCStringPtr{nullptr, 0}));
    if (response.Body.Base) {
        const RovoziOwnedBuffer body = std::exchange(response.Body, RovoziOwnedBuffer{nullptr, 0});
        LibRovoziNative::FreeBuffer(body.Base, body.Length);
    }
}

QStringList ChatConnectionNative::TakeAlerts(RovoziBytestringArray &alerts)
{
    QStringList texts;
    const RovoziBytestringArray taken = std::exchange(alerts, RovoziBytestringArray{{nullptr, 0}, {nullptr, 0}});
    if (taken.Bytes.Base && taken.Bytes.Length != 0 && taken.Lengths.Base) {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < taken.Lengths.Length; ++i) {
            const std::size_t length = taken.Lengths.Base[i];
            if (length > taken.Bytes.Length - offset)
                break; // lengths that run past the bytes: the rest is unreadable
            texts.append(QString::fromUtf8(reinterpret_cast<const char *>(taken.Bytes.Base + offset),
                                           static_cast<qsizetype>(length)));
            offset += length;
        }
    }
    // Released whenever anything was handed over, an empty byte part with its lengths included.
    if (taken.Bytes.Base || taken.Lengths.Base)
        LibRovoziNative::FreeBytestringArray(taken);
    return texts;
}

void ChatConnectionNative::SendAck(RovoziMutPointer ack)
{
    if (!ack.Raw)
        return;
    RovoziError *sent = nullptr;
    try {
        sent = Exports::rovozi_server_message_ack_send(RovoziConstPointer::From(ack));
    } catch (...) {
        quietly([&] { return Exports::rovozi_server_message_ack_destroy(ack); });
        throw;
    }
    quietly([&] { return Exports::rovozi_server_message_ack_destroy(ack); });
    LibRovoziInterop::Check(sent);
}

void ChatConnectionNative::Cancel(quint64 cancellationId)
{
    if (cancellationId == 0)
        return;
    void *runtime = s_runtime.load(std::memory_order_acquire);
    if (!runtime)
        return;
    LibRovoziInterop::Check(Exports::rovozi_async_context_cancel(RovoziConstPointer{runtime}, cancellationId));
}

QByteArray ChatConnectionNative::Utf8Z(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

} // namespace Quelvan::LibRovozi::Native
