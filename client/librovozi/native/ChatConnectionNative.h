#pragma once
// The process-wide asynchronous runtime and connection manager of librovozi's chat, provisioning and
// registration connections, and the pieces of one HTTP-shaped request over a chat connection.
//
// One request: NewHttpRequest, AddHeader per header, PromiseInvoker::InvokeResponseAsync sending it,
// ReadResponse and FreeResponse on the response, and DestroyHttpRequest in every case.

#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace Quelvan::Core {
class RovoziServerOptions;
struct SystemProxyConfig;
} // namespace Quelvan::Core

namespace Quelvan::LibRovozi::Native {

// One use of a connection manager. The manager stays alive while any lease on it is held, also after
// it was replaced for the other environment; the last lease on a replaced manager destroys it.
class ConnectionManagerLease {
public:
    ConnectionManagerLease() = default;

    // Takes over a manager just created; a failure to destroy it at the end is logged.
    static ConnectionManagerLease Adopt(RovoziMutPointer manager);

    RovoziConstPointer Get() const noexcept;
    explicit operator bool() const noexcept { return m_held != nullptr; }

private:
    struct Held;
    std::shared_ptr<Held> m_held;
};

class ChatConnectionNative {
public:
    struct ChatResponse {
        qint32 Status = 0;
        QString Message;
        QByteArray Body;
    };

    // The manager's user agent when the options name none.
    static constexpr QLatin1StringView DefaultUserAgent{"Rovozi-Desktop/8.24.1"};
    static constexpr quint8 EnvironmentStaging = 0;
    static constexpr quint8 EnvironmentProduction = 1;

    static bool IsSupported();

    // Created on first use, never destroyed.
    static RovoziConstPointer Runtime();

    // The manager for the options' environment (staging exactly for the Staging profile), created on
    // first use and replaced when the other environment is asked for (the old one is destroyed once
    // no lease holds it). The user agent is fixed at creation; the options' proxy is applied on every call.
    static RovoziConstPointer EnsureConnectionManager(const Core::RovoziServerOptions &options);
    // The same manager, kept alive for as long as the lease is held: what connections, registration
    // sessions and provisioning connections made through it hold for their lifetime.
    static ConnectionManagerLease AcquireConnectionManager(const Core::RovoziServerOptions &options);

    // A native request (without body when `body` is empty); the caller destroys it with DestroyHttpRequest.
    static RovoziMutPointer NewHttpRequest(const QString &method, const QString &path, const QByteArray &body = {});
    static void AddHeader(RovoziConstPointer request, const QString &name, const QString &value);
    static void DestroyHttpRequest(RovoziMutPointer request);

    // Status, message ("" for none) and body; the body is taken out of the record, the rest stays.
    static ChatResponse ReadResponse(RovoziFfiChatResponse &response);
    // Releases and clears whatever the record still owns.
    static void FreeResponse(RovoziFfiChatResponse &response);

    // The alert texts of a listener callback's array, which is released and cleared.
    static QStringList TakeAlerts(RovoziBytestringArray &alerts);

    // Acknowledges one received server message and destroys the acknowledgement, also when sending fails.
    static void SendAck(RovoziMutPointer ack);

    // Asks the runtime to stop an operation; does nothing for 0 or before the runtime exists.
    static void Cancel(quint64 cancellationId);

    // The text as NUL-terminated UTF-8 for the duration of `body`; a null QString is passed as null.
    template <typename Body>
    static decltype(auto) WithUtf8(const QString &text, Body &&body)
    {
        const QByteArray utf8 = text.toUtf8();
        return std::forward<Body>(body)(text.isNull() ? static_cast<const char *>(nullptr) : utf8.constData());
    }

    template <typename Body>
    static decltype(auto) WithUtf8(const QString &first, const QString &second, Body &&body)
    {
        return WithUtf8(first, [&](const char *a) {
            return WithUtf8(second, [&](const char *b) { return std::forward<Body>(body)(a, b); });
        });
    }

    // UTF-8 bytes followed by one zero byte; an absent or empty text gives the single zero byte.
    static QByteArray Utf8Z(const QString &text);

private:
    static void EnsureRuntime();
    static void ApplyProxy(RovoziConstPointer manager, const std::optional<Core::SystemProxyConfig> &proxy);
};

} // namespace Quelvan::LibRovozi::Native
