#pragma once
// The shapes in which the REST client reaches the chat API over the protocol library's chat
// connections, and runs a verification session through it. The protocol library's binding
// implements them; the REST client uses them. They keep the namespaces of the two sides.

#include "client/core/config/RovoziServerOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {

// The answer of a chat-API request: a failure status is returned here, not raised.
struct ApiResponse {
    qint32 Status = 0;
    QString Body;

    bool operator==(const ApiResponse &) const = default;
};

using OptionsPtr = std::shared_ptr<Core::RovoziServerOptions>;

// The state of a verification session, as the service's JSON gives it or a native registration
// session reports it.
struct VerificationSessionResponse {
    QString Id;
    std::optional<qint64> NextSms;
    std::optional<qint64> NextCall;
    std::optional<qint64> NextVerificationAttempt;
    bool AllowedToRequestCode = false;
    std::optional<QList<QString>> RequestedInformation;
    bool Verified = false;

    bool operator==(const VerificationSessionResponse &) const = default;
};

} // namespace Quelvan::Net::Http

namespace Quelvan::Net::WebSocket {

using Http::ApiResponse;

// An authenticated connection that can carry the client's requests (the message socket offers one).
// extraHeaders are "name:value" lines.
class IAuthenticatedApiTransport {
public:
    virtual ~IAuthenticatedApiTransport() = default;
    virtual QCoro::Task<ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                               std::stop_token ct, QList<QString> extraHeaders) = 0;
};

// The lazily connected device connection of one client.
class IAuthenticatedApiSocket : public IAuthenticatedApiTransport {
public:
    // A change drops the current connection.
    virtual void SetCredentials(std::optional<QString> aci, qint32 deviceId, std::optional<QString> password) = 0;
    virtual QCoro::Task<void> DisposeConnectionAsync() = 0;
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

// The lazily connected anonymous connection of one client; a request may bring its own authorization.
class IUnauthenticatedApiSocket {
public:
    virtual ~IUnauthenticatedApiSocket() = default;
    virtual QCoro::Task<ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                               std::optional<QString> authorizationHeader, std::stop_token ct,
                                               std::optional<QString> contentType, QList<QString> extraHeaders) = 0;
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

} // namespace Quelvan::Net::WebSocket

namespace Quelvan::Net::Ffi {

// One verification session run by the protocol library for one number.
class IFfiRegistrationService {
public:
    virtual ~IFfiRegistrationService() = default;
    virtual QCoro::Task<void> ResumeAsync(std::stop_token ct) = 0;
    virtual QCoro::Task<Http::VerificationSessionResponse> SubmitCaptchaAsync(QString captcha, std::stop_token ct) = 0;
    virtual QCoro::Task<Http::VerificationSessionResponse>
    RequestCodeAsync(QString transport, QString client, QList<QString> languages, std::stop_token ct) = 0;
    virtual QCoro::Task<Http::VerificationSessionResponse> SubmitCodeAsync(QString code, std::stop_token ct) = 0;
    virtual Http::VerificationSessionResponse ReadState() = 0;
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

} // namespace Quelvan::Net::Ffi

namespace Quelvan::Net::Http {

// Makes the chat connections and registration sessions of one client.
class IChatApiTransports {
public:
    virtual ~IChatApiTransports() = default;
    virtual std::unique_ptr<WebSocket::IAuthenticatedApiSocket>
    CreateAuthenticatedSocket(const OptionsPtr &options) = 0;
    virtual std::unique_ptr<WebSocket::IUnauthenticatedApiSocket>
    CreateUnauthenticatedSocket(const OptionsPtr &options) = 0;
    virtual QCoro::Task<std::shared_ptr<Ffi::IFfiRegistrationService>>
    CreateRegistrationServiceAsync(OptionsPtr options, QString number, std::stop_token ct) = 0;
};

} // namespace Quelvan::Net::Http
