#include "client/client/linking/ProvisioningHandler.h"

#include "client/client/connection/PreKeyManager.h"
#include "client/client/registration/RegistrationHandler.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/librovozi/net/ProvisioningSocket.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/net/crypto/ciphers/DeviceNameCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/crypto/provisioning/ProvisioningCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/AsyncSemaphore.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

namespace Quelvan::Client::Handlers {

using Core::Models::AccountCredentials;
using Core::Models::ProvisioningProgress;
using Core::Models::ProvisioningProgressKind;
using Core::Models::ProvisioningQr;
using Core::Models::SidecarEvent;
namespace Code = Core::Models::SidecarErrorCode;
namespace Crypto = ::Quelvan::Protocol::Crypto;

namespace {

qint32 randomRegistrationId()
{
    const QByteArray bytes = Corvanti::Crypto::randomBytes(8);
    quint64 value = 0;
    for (const char b : bytes)
        value = (value << 8) | quint8(b);
    return qint32(value % 16382) + 1;
}

class LibrarySocketConnection final : public IProvisioningConnection {
public:
    explicit LibrarySocketConnection(std::shared_ptr<Core::RovoziServerOptions> options) : m_socket(std::move(options))
    {}
    QCoro::Task<QByteArray> RunAsync(AddressReady onAddress, std::stop_token ct) override
    {
        auto running = m_socket.RunAsync(std::move(onAddress), std::move(ct));
        const Net::Provisioning::ProvisioningSessionResult result = co_await std::move(running);
        co_return result.EnvelopeBytes;
    }
    QCoro::Task<void> DisposeAsync() override { return m_socket.DisposeAsync(); }

private:
    Net::Provisioning::ProvisioningSocket m_socket;
};

} // namespace

std::shared_ptr<IProvisioningConnection>
LibraryProvisioningConnection(std::shared_ptr<Core::RovoziServerOptions> options)
{
    return std::make_shared<LibrarySocketConnection>(std::move(options));
}

struct ProvisioningHandler::Attempt {
    Attempt(std::stop_token caller, std::stop_token group) : stop(std::move(caller), std::move(group)) {}

    LinkedStop stop;
    Crypto::ProvisioningCipher cipher;
    QString publicKey;
    QString deviceName;
    std::optional<ProvisioningQr> qr;
    // What the first-QR wait ends with: a QR, a failure, or (neither) a cancellation.
    bool settled = false;
    std::exception_ptr failure;
    Corvanti::AsyncSemaphore firstQr{0, 1};

    void Settle(std::exception_ptr error)
    {
        if (settled)
            return;
        settled = true;
        failure = std::move(error);
        firstQr.Release();
    }
};

ProvisioningHandler::ProvisioningHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                                         std::shared_ptr<Storage::ICredentialStore> credentials,
                                         std::shared_ptr<Storage::IMessageStore> messages,
                                         std::shared_ptr<Net::Http::RovoziRestClient> rest, ClientState &state,
                                         PreKeyManager &preKeys, StartMessageSocket startMessageSocket,
                                         ProtocolFactory protocols, TaskGroup &tasks, ConnectionFactory connections)
    : _options(std::move(options)),
      _credentials(std::move(credentials)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _preKeys(preKeys),
      _startMessageSocket(std::move(startMessageSocket)),
      _protocols(std::move(protocols)),
      _tasks(tasks),
      _connections(std::move(connections))
{}

ProvisioningHandler::~ProvisioningHandler() = default;

QString ProvisioningHandler::GeneratePassword()
{
    return RegistrationHandler::GeneratePassword();
}

QString ProvisioningHandler::FormatProvisioningError(const QString &message)
{
    if (message.contains(QLatin1String("498")) ||
        message.contains(QLatin1String("use websockets"), Qt::CaseInsensitive))
        return QStringLiteral("关联失败：官方服务器要求通过 WebSocket 完成设备关联。请更新到最新构建后重新扫码；"
                              "若仍失败请重启程序再试。");
    if (message.contains(QLatin1String("401")))
        return QStringLiteral("关联失败：认证被拒绝。请在手机上取消旧设备后，重新生成二维码再扫一次。");
    return message;
}

QString ProvisioningHandler::FormatProvisioningError(const std::exception &error)
{
    return FormatProvisioningError(Corvanti::describeException(error));
}

void ProvisioningHandler::Cancel()
{
    if (_current)
        _current->stop.Stop();
}

QCoro::Task<void> ProvisioningHandler::EmitAsync(ProvisioningProgressKind kind, QString message,
                                                 std::optional<ProvisioningQr> qr, std::stop_token ct)
{
    ProvisioningProgress progress;
    progress.Kind = kind;
    progress.Message = message;
    progress.Qr = qr;
    auto emitting = _state.EmitAsync(SidecarEvent::ProvisioningUpdated{progress}, ct);
    co_await std::move(emitting);
}

QCoro::Task<ProvisioningQr> ProvisioningHandler::StartAsync(QString deviceName, std::stop_token attemptToken,
                                                            std::stop_token ct)
{
    return startAsync(std::move(deviceName), std::move(attemptToken), std::move(ct));
}

QCoro::Task<ProvisioningQr> ProvisioningHandler::startAsync(QString deviceName, std::stop_token attemptToken,
                                                            std::stop_token ct)
{
    // The earlier attempt ends quietly at its next await.
    Cancel();
    const auto attempt = std::make_shared<Attempt>(attemptToken, _tasks.Token());
    _current = attempt;
    attempt->deviceName = deviceName;
    attempt->publicKey = attempt->cipher.GetPublicKeyBase64();
    auto announcing =
        EmitAsync(ProvisioningProgressKind::WaitingForScan,
                  QStringLiteral("Connecting provisioning socket (") + _options->ApiBaseUrl + QStringLiteral(")…"),
                  std::nullopt, attempt->stop.Token());
    co_await std::move(announcing);
    _tasks.Start(runAttemptAsync(attempt), QStringLiteral("device link"));

    const LinkedStop wait(ct, attempt->stop.Token());
    auto waiting = attempt->firstQr.WaitAsync(wait.Token());
    co_await std::move(waiting);
    if (attempt->failure)
        std::rethrow_exception(attempt->failure);
    if (!attempt->qr)
        throw Corvanti::OperationCanceled();
    const ProvisioningQr qr = *attempt->qr;
    co_return qr;
}

QCoro::Task<void> ProvisioningHandler::onAddressAsync(std::shared_ptr<Attempt> attempt, QString address)
{
    const ProvisioningQr qr{Crypto::LinkDeviceUrl::Build(address, attempt->publicKey), {}};
    attempt->qr = qr;
    attempt->Settle(nullptr);
    auto announcing = EmitAsync(ProvisioningProgressKind::QrReady, QrReadyText, qr, attempt->stop.Token());
    co_await std::move(announcing);
}

QCoro::Task<void> ProvisioningHandler::runAttemptAsync(std::shared_ptr<Attempt> attempt)
{
    const std::stop_token ct = attempt->stop.Token();
    std::shared_ptr<IProvisioningConnection> connection;
    std::exception_ptr error;
    bool cancelled = false;
    try {
        connection = _connections();
        auto running = connection->RunAsync(
            [this, attempt](QString address) { return onAddressAsync(attempt, std::move(address)); }, ct);
        const QByteArray envelope = co_await std::move(running);
        auto announcing = EmitAsync(ProvisioningProgressKind::WaitingForScan, ReceivedText, attempt->qr, ct);
        co_await std::move(announcing);
        Crypto::ProvisionDecryptResult result = attempt->cipher.Decrypt(envelope);
        auto completing = CompleteLinkAsync(attempt, std::move(result), ct);
        co_await std::move(completing);
    } catch (const Corvanti::OperationCanceled &) {
        cancelled = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (connection) {
        auto disposing = connection->DisposeAsync();
        co_await std::move(disposing);
    }
    if (cancelled) {
        attempt->Settle(nullptr);
        co_return;
    }
    if (!error)
        co_return;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = FormatProvisioningError(e);
    } catch (...) {
        text = QStringLiteral("unknown failure");
    }
    attempt->Settle(error);
    auto failing = EmitAsync(ProvisioningProgressKind::Failed, text, std::nullopt, {});
    co_await std::move(failing);
    auto reporting = _state.EmitAsync(SidecarEvent::Error{QString(Code::ProvisioningFailed), text});
    co_await std::move(reporting);
}

QCoro::Task<void> ProvisioningHandler::CompleteLinkAsync(std::shared_ptr<Attempt> attempt,
                                                         Crypto::ProvisionDecryptResult result, std::stop_token ct)
{
    const QString password = GeneratePassword();
    const qint32 registrationId = randomRegistrationId();
    const qint32 pniRegistrationId = randomRegistrationId();
    const QString rawName = attempt->deviceName.trimmed().isEmpty() ? _options->DeviceName : attempt->deviceName;
    const QString deviceName = RegistrationHandler::CutDeviceName(Crypto::LinkDeviceUrl::NormalizeDeviceName(rawName));
    const std::optional<QByteArray> masterKey =
        Crypto::AccountEntropyPool::ResolveMasterKey(result.MasterKey, result.AccountEntropyPool);
    const bool keyFromStorage = !result.ProfileKey && ProfileKeyFromStorage && masterKey && masterKey->size() == 32;
    // A profile key made up here would differ from the account's: others could not read this
    // device's profile, and it could not read theirs.
    if (!result.ProfileKey && !keyFromStorage)
        throw Corvanti::InvalidOperationException(NoProfileKey);
    const QString encryptedName =
        Crypto::DeviceNameCipher::EncryptToBase64(deviceName, result.AciKeyPair.SerializePublicKey());

    AccountCredentials pending;
    pending.Aci = result.Aci;
    pending.Pni = result.Pni;
    pending.Number = result.Number;
    pending.DeviceName = deviceName;
    pending.Password = password;
    pending.RegistrationId = registrationId;
    pending.PniRegistrationId = pniRegistrationId;
    pending.AciIdentityPrivateKey = result.AciKeyPair.PrivateKey();
    pending.AciIdentityPublicKey = result.AciKeyPair.SerializePublicKey();
    if (result.PniKeyPair) {
        pending.PniIdentityPrivateKey = result.PniKeyPair->PrivateKey();
        pending.PniIdentityPublicKey = result.PniKeyPair->SerializePublicKey();
    }
    pending.ProfileKey = result.ProfileKey;
    if (masterKey && masterKey->size() == 32)
        pending.MasterKey = *masterKey;
    pending.AccountEntropyPool = result.AccountEntropyPool;
    pending.MediaRootBackupKey = result.MediaRootBackupKey;
    pending.EphemeralBackupKey = result.EphemeralBackupKey;
    pending.ReadReceipts = result.ReadReceipts;

    const ClientState::ProtocolPtr generator =
        _protocols(_messages, std::make_shared<const AccountCredentials>(pending));
    auto generating = generator->GenerateDeviceKeysAsync(pending, _options->EnablePqKeys, ct);
    const LibRovozi::Protocol::GeneratedDeviceKeys keys = co_await std::move(generating);

    if (!pending.Number || pending.Number->trimmed().isEmpty()) {
        auto authenticating = _rest->SetLinkAuth(pending.Aci, password);
        co_await std::move(authenticating);
    } else {
        auto authenticating = _rest->SetNumberAuth(*pending.Number, password);
        co_await std::move(authenticating);
    }
    if (!result.ProvisioningCode || result.ProvisioningCode->isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing provisioningCode"));
    Net::Http::LinkDeviceRequest request;
    request.VerificationCode = *result.ProvisioningCode;
    request.AccountAttributes.FetchesMessages = true;
    request.AccountAttributes.RegistrationId = registrationId;
    request.AccountAttributes.PniRegistrationId = pniRegistrationId;
    request.AccountAttributes.Name = encryptedName;
    request.AccountAttributes.Capabilities = QMap<QString, bool>{{QStringLiteral("attachmentBackfill"), true},
                                                                 {QStringLiteral("spqr"), true},
                                                                 {QStringLiteral("usernameChangeSyncMessage"), true}};
    request.AciSignedPreKey = PreKeyManager::ToSignedEntity(keys.AciSignedPreKey);
    request.PniSignedPreKey = PreKeyManager::ToSignedEntity(keys.PniSignedPreKey);
    if (keys.AciPqLastResortPreKey)
        request.AciPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.AciPqLastResortPreKey);
    if (keys.PniPqLastResortPreKey)
        request.PniPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.PniPqLastResortPreKey);
    auto linking = _rest->LinkDeviceAsync(request, ct);
    const Net::Http::LinkDeviceResponse linked = co_await std::move(linking);

    pending.DeviceId = linked.DeviceId;
    pending.LinkedAt = QDateTime::currentDateTimeUtc();
    if (keyFromStorage) {
        // The storage service answers only the linked device. Read before anything is saved, so
        // a refusal leaves no account without a profile key behind.
        _rest->SetDeviceAuth(pending.Aci, pending.DeviceId, password);
        auto reading = ProfileKeyFromStorage(*pending.MasterKey, ct);
        const std::optional<QByteArray> profileKey = co_await std::move(reading);
        if (!profileKey || profileKey->size() != 32)
            throw Corvanti::InvalidOperationException(NoProfileKey);
        pending.ProfileKey = *profileKey;
    }
    // Saved as not yet holding its keys on the service: after a refused or broken-off upload below
    // the local store already counts a full set, so only this mark has the next connect upload one.
    pending.KeysUploadPending = true;
    auto saving = _credentials->SaveAsync(pending, ct);
    co_await std::move(saving);
    const auto saved = std::make_shared<const AccountCredentials>(pending);
    _state.SetAccountAndProtocol(saved, _protocols(_messages, saved));
    _messages->SetSelfAci(pending.Aci);
    _rest->SetDeviceAuth(pending.Aci, pending.DeviceId, password);

    // Without keys on the service nobody can start a session with this device: a refusal fails
    // the link instead of passing for success.
    auto uploadingAci = _preKeys.TryRegisterAsync(PreKeyManager::AciPath, keys.AciSignedPreKey, keys.OneTimePreKeys,
                                                  keys.AciPqLastResortPreKey, keys.OneTimeKyberPreKeys, ct);
    if (!co_await std::move(uploadingAci))
        throw Corvanti::InvalidOperationException(RefusedKeys);
    auto uploadingPni = _preKeys.TryRegisterAsync(PreKeyManager::PniPath, keys.PniSignedPreKey, keys.OneTimePreKeys,
                                                  keys.PniPqLastResortPreKey, {}, ct);
    if (!co_await std::move(uploadingPni))
        throw Corvanti::InvalidOperationException(RefusedKeys);
    pending.KeysUploadPending = false;
    auto marking = _credentials->SaveAsync(pending, ct);
    co_await std::move(marking);
    _state.SetAccount(std::make_shared<const AccountCredentials>(pending));
    auto certifying = _preKeys.RefreshSenderCertificateAsync(ct);
    co_await std::move(certifying);

    auto announcing =
        EmitAsync(ProvisioningProgressKind::Linked,
                  QStringLiteral("Linked as device ") + QString::number(pending.DeviceId), std::nullopt, ct);
    co_await std::move(announcing);
    auto status = _state.EmitAsync(
        SidecarEvent(SidecarEvent::AccountStatusChanged{Storage::CredentialStore::ToAccountStatus(pending)}), ct);
    co_await std::move(status);
    if (_startMessageSocket) {
        auto starting = _startMessageSocket(ct);
        co_await std::move(starting);
    }

    if (pending.MasterKey && pending.MasterKey->size() == 32) {
        std::optional<QString> failure;
        try {
            if (!SyncContacts)
                throw Corvanti::InvalidOperationException(QStringLiteral("storage sync is not available"));
            auto syncing = SyncContacts(*pending.MasterKey, ct);
            co_await std::move(syncing);
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        auto noting = _state.EmitAsync(
            failure ? SidecarEvent::Error{QString(Code::StorageSync),
                                          QStringLiteral("关联成功，但通讯录同步失败：") + *failure}
                    : SidecarEvent::Error{QString(Code::Notification), QStringLiteral("关联成功，已开始同步通讯录")},
            ct);
        co_await std::move(noting);
    }
    if (ImportHistory) {
        std::optional<QString> failure;
        try {
            auto importing = ImportHistory(pending, ct);
            co_await std::move(importing);
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        if (failure) {
            auto noting = _state.EmitAsync(
                SidecarEvent::Error{QString(Code::LinkAndSync), QStringLiteral("聊天记录同步失败：") + *failure}, ct);
            co_await std::move(noting);
        }
    }
}

} // namespace Quelvan::Client::Handlers
