#pragma once
// One librovozi chat connection to the chat service, as a registered device (authenticated) or
// anonymously, carrying HTTP-shaped requests and, when authenticated, the messages the service
// pushes (to the connection's listener).

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/net/FfiChatListener.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>

namespace Quelvan::Net::Ffi {

// How a connection's listener is set up before the connection opens, so that its handlers see
// every callback from the first one on.
struct ChatListenerSetup {
    bool KeepsEnvelopes = true;
    std::function<void(FfiChatListener &)> BeforeConnect;
};

class FfiChatConnection {
public:
    using Ptr = std::shared_ptr<FfiChatConnection>;
    using ChatResponse = LibRovozi::Native::ChatConnectionNative::ChatResponse;

    using ListenerSetup = ChatListenerSetup;

    static constexpr std::uint32_t RequestTimeoutMillis = 60000;

    FfiChatConnection(Http::OptionsPtr options, bool authenticated, bool keepsEnvelopes = true);
    // A connection that was not disposed releases its native connection here (without disconnecting).
    ~FfiChatConnection();
    FfiChatConnection(const FfiChatConnection &) = delete;
    FfiChatConnection &operator=(const FfiChatConnection &) = delete;

    // A connected connection, or the failure (invalid-operation errors without the library,
    // LibRovoziException from it); nothing is left open on failure.
    static QCoro::Task<Ptr> ConnectAuthenticatedAsync(Http::OptionsPtr options, QString aci, qint32 deviceId,
                                                      QString password, std::stop_token ct = {},
                                                      ListenerSetup setup = {});
    static QCoro::Task<Ptr> ConnectUnauthenticatedAsync(Http::OptionsPtr options, std::stop_token ct = {},
                                                        ListenerSetup setup = {});

    // The status and the body as text (the status message when the body is empty). A failure status
    // is returned, not raised. extraHeaders are "name:value" lines; a line without a name is skipped.
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::stop_token ct = {}, QList<QString> extraHeaders = {},
                                             std::optional<QString> contentType = std::nullopt);
    QCoro::Task<ChatResponse> SendRawAsync(QString verb, QString path, std::optional<QByteArray> body,
                                           std::stop_token ct = {}, QList<QString> extraHeaders = {},
                                           std::optional<QString> contentType = std::nullopt);

    QCoro::Task<void> DisconnectAsync(std::stop_token ct = {});
    // Disconnects and releases the connection, then ends the listener's queue. Never fails; runs once.
    QCoro::Task<void> DisposeAsync();

    FfiChatListener &Listener() { return *m_listener; }
    Corvanti::Channel<FfiIncomingEnvelope> &Envelopes() { return m_listener->Envelopes(); }

    // Whether the service has interrupted the connection; it does not come back by itself.
    bool IsInterrupted() const { return m_interrupted->load(); }

    // "/" in front unless the path has it.
    static QString NormalizePath(const QString &path);

private:
    QCoro::Task<void> OpenAsync(QString aci, qint32 deviceId, QString password, std::stop_token ct);
    QCoro::Task<LibRovozi::Native::RovoziFfiChatResponse> StartSend(LibRovozi::Native::RovoziConstPointer request,
                                                                    std::stop_token ct);
    friend QCoro::Task<Ptr> connectChat(Http::OptionsPtr, bool, QString, qint32, QString, std::stop_token,
                                        ListenerSetup);

    const Http::OptionsPtr m_options;
    const bool m_authenticated;
    const std::shared_ptr<FfiChatListener> m_listener;
    std::shared_ptr<std::atomic<bool>> m_interrupted;
    // Starting a call on the handle and destroying it exclude each other.
    mutable std::shared_mutex m_handleMutex;
    LibRovozi::Native::RovoziMutPointer m_handle{nullptr};
    LibRovozi::Native::ConnectionManagerLease m_manager;
    std::atomic<int> m_disposed{0};
};

} // namespace Quelvan::Net::Ffi
