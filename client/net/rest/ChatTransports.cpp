/*
 * Stands in for the chat connections when the protocol library is absent. Sockets can be created,
 * given credentials and disposed as usual, while sending a request or starting a registration
 * session fails with one fixed message. That lets the rest of the client be wired up the same way
 * with or without the library.
 */
#include "client/net/rest/ChatTransports.h"

#include "common/Errors.h"

namespace Quelvan::Net::Http {

namespace {

[[noreturn]] void refuse()
{
    throw Corvanti::InvalidOperationException(ChatConnectionLibraryMissing());
}

class MissingAuthenticatedSocket final : public WebSocket::IAuthenticatedApiSocket {
public:
    QCoro::Task<ApiResponse> SendAsync(QString, QString, std::optional<QByteArray>, std::stop_token,
                                       QList<QString>) override
    {
        refuse();
        // Never reached, but it makes the method a coroutine, so the exception is carried by the
        // task and surfaces when it is awaited, not at the call.
        co_return {};
    }
    // Accepted and ignored, so setting up an account does not fail before a request is made.
    void SetCredentials(std::optional<QString>, qint32, std::optional<QString>) override {}
    QCoro::Task<void> DisposeConnectionAsync() override { co_return; }
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

class MissingUnauthenticatedSocket final : public WebSocket::IUnauthenticatedApiSocket {
public:
    QCoro::Task<ApiResponse> SendAsync(QString, QString, std::optional<QByteArray>, std::optional<QString>,
                                       std::stop_token, std::optional<QString>, QList<QString>) override
    {
        refuse();
        co_return {};
    }
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

class MissingTransports final : public IChatApiTransports {
public:
    std::unique_ptr<WebSocket::IAuthenticatedApiSocket> CreateAuthenticatedSocket(const OptionsPtr &) override
    {
        return std::make_unique<MissingAuthenticatedSocket>();
    }
    std::unique_ptr<WebSocket::IUnauthenticatedApiSocket> CreateUnauthenticatedSocket(const OptionsPtr &) override
    {
        return std::make_unique<MissingUnauthenticatedSocket>();
    }
    QCoro::Task<std::shared_ptr<Ffi::IFfiRegistrationService>> CreateRegistrationServiceAsync(OptionsPtr, QString,
                                                                                              std::stop_token) override
    {
        refuse();
        // Serves the same purpose as the unreachable co_return in the sockets.
        co_return std::shared_ptr<Ffi::IFfiRegistrationService>();
    }
};

} // namespace

QString ChatConnectionLibraryMissing()
{
    return QStringLiteral("FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。");
}

std::shared_ptr<IChatApiTransports> UnavailableChatApiTransports()
{
    // Created on first use and shared by all callers, which works because the object holds no
    // state.
    static const std::shared_ptr<IChatApiTransports> transports = std::make_shared<MissingTransports>();
    return transports;
}

} // namespace Quelvan::Net::Http
