// The facade's account commands: connecting, the health probe and the account status, unlinking,
// phone registration and linking as a secondary device.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/linking/ProvisioningHandler.h"
#include "client/client/registration/RegistrationHandler.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/credentials/CredentialStore.h"

namespace Quelvan::Client {

using Core::Models::AccountCredentials;
using Handlers::ClientState;

namespace {

QCoro::Task<bool> falseOnFailure(QCoro::Task<bool> probing)
{
    bool healthy = false;
    try {
        healthy = co_await std::move(probing);
    } catch (...) {
        healthy = false;
    }
    co_return healthy;
}

} // namespace

QCoro::Task<Core::Models::ProvisioningQr> RovoziClientOrchestrator::StartProvisioningAsync(QString deviceName,
                                                                                           std::stop_token ct)
{
    return onInstance(ct, [this, ct, deviceName](std::stop_token command) {
        return _provisioning->StartAsync(deviceName, ct, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::CancelProvisioningAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token) -> QCoro::Task<void> {
        _provisioning->Cancel();
        co_return;
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ConnectAsync(std::stop_token ct)
{
    return onInstance(ct, [this, ct](std::stop_token command) { return connectAsync(command, ct); });
}

QCoro::Task<void> RovoziClientOrchestrator::ReconnectMessagingAsync(std::stop_token ct)
{
    return onInstance(ct, [this, ct](std::stop_token) {
        if (!_state.Account())
            return []() -> QCoro::Task<void> { co_return; }();
        // The new run keeps the caller's token; disposal stops it through the task group.
        return _messageSocket->StartAsync(ct);
    });
}

QCoro::Task<bool> RovoziClientOrchestrator::HealthAsync(std::stop_token ct)
{
    // Also after disposal: a probe says false instead of raising.
    return falseOnFailure(onInstance(ct, [this](std::stop_token command) { return healthAsync(command); }));
}

QCoro::Task<bool> RovoziClientOrchestrator::healthAsync(std::stop_token ct)
{
    bool healthy = false;
    try {
        auto probing = _rest->HealthAsync(ct);
        healthy = co_await std::move(probing);
    } catch (...) {
        healthy = false;
    }
    co_return healthy;
}

QCoro::Task<Core::Models::AccountStatus> RovoziClientOrchestrator::GetAccountStatusAsync(std::stop_token)
{
    std::optional<AccountCredentials> account;
    if (const ClientState::AccountPtr current = _state.Account())
        account = *current;
    co_return Storage::CredentialStore::ToAccountStatus(account);
}

QCoro::Task<void> RovoziClientOrchestrator::UnlinkLocalDeviceAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return unlinkAsync(command); });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::StartPhoneRegistrationAsync(QString e164Number, QString captchaToken, QString transport,
                                                      std::stop_token ct)
{
    return onInstance(ct, [this, e164Number, captchaToken, transport](std::stop_token command) {
        return _registration->StartAsync(e164Number, captchaToken, transport, command);
    });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::SubmitRegistrationCaptchaAsync(QString captchaToken, std::stop_token ct)
{
    return onInstance(ct, [this, captchaToken](std::stop_token command) {
        return _registration->SubmitCaptchaAsync(captchaToken, command);
    });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::RequestRegistrationCodeAsync(QString transport, std::stop_token ct)
{
    return onInstance(
        ct, [this, transport](std::stop_token command) { return _registration->RequestCodeAsync(transport, command); });
}

QCoro::Task<Core::Models::AccountStatus>
RovoziClientOrchestrator::CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName,
                                                         std::stop_token ct)
{
    return onInstance(ct, [this, verificationCode, deviceName](std::stop_token command) {
        return _registration->CompleteAsync(verificationCode, deviceName, command);
    });
}

QCoro::Task<Core::Models::AccountStatus>
RovoziClientOrchestrator::UnlockRegistrationLockAsync(QString pin, QString deviceName, std::stop_token ct)
{
    return onInstance(ct, [this, pin, deviceName](std::stop_token command) {
        return _registration->UnlockWithPinAsync(pin, deviceName, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::CancelRegistrationAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token) -> QCoro::Task<void> {
        _registration->Cancel();
        co_return;
    });
}

} // namespace Quelvan::Client
