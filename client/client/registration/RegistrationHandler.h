#pragma once
// Registers a phone number as the primary device of a new account: the service's verification
// session (create, captcha, code by SMS or call, code check), account creation once the number is
// verified, and the PIN unlock of a number under registration lock. Every status it computes is
// also written to the event channel as RegistrationUpdated; every service refusal becomes a
// Chinese message. One registration at a time per instance, kept in memory only; lives on the
// instance's thread.

#include "client/client/registration/Svr2RestoreClient.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/AccountModels.h"
#include "client/net/rest/RegistrationRecords.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
class RovoziApiException;
} // namespace Quelvan::Net::Http
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client::Handlers {

class PreKeyManager;

class RegistrationHandler {
public:
    using Status = Core::Models::RegistrationSessionStatus;
    using ProtocolFactory =
        std::function<ClientState::ProtocolPtr(std::shared_ptr<Storage::IMessageStore>, ClientState::AccountPtr)>;
    using StartMessageSocket = std::function<QCoro::Task<void>(std::stop_token)>;

    RegistrationHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                        std::shared_ptr<Storage::ICredentialStore> credentials,
                        std::shared_ptr<Storage::IMessageStore> messages,
                        std::shared_ptr<Net::Http::RovoziRestClient> rest, ClientState &state, PreKeyManager &preKeys,
                        StartMessageSocket startMessageSocket, ProtocolFactory protocols,
                        Svr2RestoreClient::Parts svr2 = {});

    QCoro::Task<Status> StartAsync(QString e164Number, QString captchaToken, QString transport,
                                   std::stop_token ct = {});
    QCoro::Task<Status> SubmitCaptchaAsync(QString captchaToken, std::stop_token ct = {});
    QCoro::Task<Status> RequestCodeAsync(QString transport, std::stop_token ct = {});
    QCoro::Task<Core::Models::AccountStatus> CompleteAsync(QString verificationCode, QString deviceName,
                                                           std::stop_token ct = {});
    QCoro::Task<Core::Models::AccountStatus> UnlockWithPinAsync(QString pin, QString deviceName,
                                                                std::stop_token ct = {});
    void Cancel() { ClearState(); }

    // Creates the account on the verified session, stores it and switches the instance to it.
    QCoro::Task<Core::Models::AccountStatus>
    FinishPrimaryRegistrationAsync(QString sessionId, QString number, QString deviceName,
                                   std::optional<QString> registrationLock, std::optional<QByteArray> masterKey,
                                   std::optional<QString> aep, std::stop_token ct);

    // ---- pure rules ----
    static QString NormalizeE164(const QString &raw);
    static QString NormalizeTransport(const QString &transport);
    static std::optional<QString> NormalizeCaptcha(const QString &token);
    static QString NormalizeVerificationCode(const QString &code);
    // 22 characters of Base64 over 16 random bytes, without "=", "+" and "/".
    static QString GeneratePassword();
    // At most 50 UTF-16 units, never ending inside a surrogate pair.
    static QString CutDeviceName(const QString &name);
    static qint64 RetryAtUnixMs(qint64 seconds);
    static qint64 NextRequestUnixMs(const Net::Http::VerificationSessionResponse &session, const QString &transport);
    static qint32 WaitSeconds(const Net::Http::VerificationSessionResponse &session, const QString &transport);
    static std::optional<Net::Http::VerificationSessionResponse> TryReadSession(const QString &body);
    static bool SessionNeedsCaptcha(const Net::Http::VerificationSessionResponse &session);

    // What a refusal of the service becomes; on 423 the answer is kept for the PIN unlock.
    Status MapApiError(const Net::Http::RovoziApiException &error);

    const std::optional<QString> &SessionId() const { return _registrationSessionId; }
    const std::optional<QString> &Number() const { return _registrationNumber; }
    const QString &Transport() const { return _registrationTransport; }
    const std::optional<QString> &LockBody() const { return _registrationLockBody; }

private:
    void ClearState();
    void requireOfficialLibrary() const;
    Status toStatus(const Net::Http::VerificationSessionResponse &session, Core::Models::RegistrationProgressKind kind,
                    const QString &message) const;
    QString codeSentMessage(const QString &transport, qint32 wait, bool advancing) const;
    QString describeNotAllowed(const Net::Http::VerificationSessionResponse &session) const;
    QCoro::Task<Status> advanceSessionAsync(Net::Http::VerificationSessionResponse session, bool requestCode,
                                            std::stop_token ct);
    QCoro::Task<Status> emitAsync(Status status, std::stop_token ct);
    // Maps and announces a refusal, then raises it as the mapped message with the refusal inside.
    QCoro::Task<void> failWithAsync(std::exception_ptr refusal, std::stop_token ct);
    // Awaits the request; a refusal of the service is announced and raised (failWithAsync).
    template <typename T>
    QCoro::Task<T> announcingRefusalsAsync(QCoro::Task<T> request, std::stop_token ct);

    QCoro::Task<Status> startAsync(QString e164Number, QString captchaToken, QString transport, std::stop_token ct);
    QCoro::Task<Status> submitCaptchaAsync(QString captchaToken, std::stop_token ct);
    QCoro::Task<Status> requestCodeAsync(std::stop_token ct);
    QCoro::Task<Core::Models::AccountStatus> completeAsync(QString code, QString deviceName, std::stop_token ct);
    QCoro::Task<Core::Models::AccountStatus> unlockAsync(QString pin, QString deviceName, std::stop_token ct);
    // The remote backup restore, then the upload when the restore succeeded or found nothing;
    // failures become notices, cancellation is raised.
    QCoro::Task<void> restoreThenUploadAsync(Core::Models::AccountCredentials account, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ClientState &_state;
    PreKeyManager &_preKeys;
    StartMessageSocket _startMessageSocket;
    ProtocolFactory _protocols;
    Svr2RestoreClient::Parts _svr2;

    std::optional<QString> _registrationSessionId;
    std::optional<QString> _registrationNumber;
    QString _registrationTransport = QStringLiteral("sms");
    std::optional<QString> _registrationLockBody;
    std::optional<QString> _pendingDeviceName;
};

} // namespace Quelvan::Client::Handlers
