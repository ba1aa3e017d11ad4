// The account creation that ends a phone registration: the new account's keys and attributes, the
// registration call, the first pre-keys, and the restore and upload of the remote message backup
// after a PIN restore.

#include "client/client/registration/RegistrationHandler.h"

#include "client/client/backup/ArchiveRestoreClient.h"
#include "client/client/backup/ArchiveUploadClient.h"
#include "client/client/connection/PreKeyManager.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziAuth.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using Core::Models::AccountStatus;
using Core::Models::RegistrationProgressKind;
using Core::Models::SidecarEvent;
using Net::Http::RovoziApiException;
namespace Code = Core::Models::SidecarErrorCode;

qint32 randomRegistrationId()
{
    const QByteArray bytes = Corvanti::Crypto::randomBytes(8);
    quint64 value = 0;
    for (char b : bytes)
        value = (value << 8) | quint8(b);
    return qint32(value % 16382) + 1;
}

} // namespace

QCoro::Task<AccountStatus> RegistrationHandler::FinishPrimaryRegistrationAsync(
    QString sessionId, QString number, QString deviceName, std::optional<QString> registrationLock,
    std::optional<QByteArray> masterKey, std::optional<QString> aep, std::stop_token ct)
{
    namespace Crypto = ::Quelvan::Protocol::Crypto;
    AccountCredentials pending;
    pending.Number = number;
    pending.DeviceId = 1;
    const QString rawName = deviceName.trimmed().isEmpty() ? _options->DeviceName : deviceName;
    pending.DeviceName = CutDeviceName(Crypto::LinkDeviceUrl::NormalizeDeviceName(rawName));
    pending.Password = GeneratePassword();
    pending.RegistrationId = randomRegistrationId();
    pending.PniRegistrationId = randomRegistrationId();
    const Crypto::Curve25519KeyPair aciIdentity = Crypto::Curve25519::GenerateKeyPair();
    const Crypto::Curve25519KeyPair pniIdentity = Crypto::Curve25519::GenerateKeyPair();
    pending.AciIdentityPrivateKey = aciIdentity.PrivateKey();
    pending.AciIdentityPublicKey = aciIdentity.SerializePublicKey();
    pending.PniIdentityPrivateKey = pniIdentity.PrivateKey();
    pending.PniIdentityPublicKey = pniIdentity.SerializePublicKey();
    const QByteArray profileKey = Corvanti::Crypto::randomBytes(32);
    pending.ProfileKey = profileKey;
    pending.ReadReceipts = true;
    const bool poolValid = Crypto::AccountEntropyPool::IsValid(aep);
    if (masterKey && masterKey->size() == 32)
        pending.MasterKey = *masterKey;
    else if (poolValid)
        pending.MasterKey = Crypto::AccountEntropyPool::DeriveMasterKey(*aep);
    if (poolValid)
        pending.AccountEntropyPool = *aep;
    else if (!(masterKey && masterKey->size() == 32))
        pending.AccountEntropyPool = Crypto::AccountEntropyPool::Generate();
    if (!pending.MasterKey && Crypto::AccountEntropyPool::IsValid(pending.AccountEntropyPool))
        pending.MasterKey = Crypto::AccountEntropyPool::DeriveMasterKey(*pending.AccountEntropyPool);

    std::optional<QByteArray> accessKey;
    if (LibRovozi::Native::LibRovoziNative::IsAvailable())
        accessKey = LibRovozi::Native::ProfileKeyNative::TryDeriveAccessKey(profileKey);
    if (!accessKey)
        accessKey = Crypto::ProfileCipher::DeriveLegacyUnidentifiedAccessKey(profileKey);

    const ClientState::ProtocolPtr generator =
        _protocols(_messages, std::make_shared<const AccountCredentials>(pending));
    auto generating = generator->GenerateDeviceKeysAsync(pending, true, ct);
    const LibRovozi::Protocol::GeneratedDeviceKeys keys = co_await std::move(generating);
    if (!keys.AciPqLastResortPreKey || !keys.PniPqLastResortPreKey)
        throw Corvanti::InvalidOperationException(
            QStringLiteral("注册需要 PQ（Kyber）last-resort 预密钥。官方服务器请启用 librovozi FFI。"));

    auto numberAuth = _rest->SetNumberAuth(number, pending.Password);
    co_await std::move(numberAuth);

    Net::Http::RegistrationRequest request;
    request.SessionId = sessionId;
    request.SkipDeviceTransfer = true;
    request.AciIdentityKey = QString::fromLatin1(pending.AciIdentityPublicKey.toBase64());
    request.PniIdentityKey = QString::fromLatin1(pending.PniIdentityPublicKey->toBase64());
    auto &attributes = request.AccountAttributes;
    attributes.FetchesMessages = true;
    attributes.RegistrationId = pending.RegistrationId;
    attributes.PniRegistrationId = pending.PniRegistrationId;
    attributes.Capabilities = QMap<QString, bool>{{QStringLiteral("spqr"), true}, {QStringLiteral("storage"), true}};
    attributes.UnidentifiedAccessKey = QString::fromLatin1(accessKey->toBase64());
    attributes.UnrestrictedUnidentifiedAccess = false;
    attributes.DiscoverableByPhoneNumber = true;
    attributes.RegistrationLock = registrationLock;
    request.AciSignedPreKey = PreKeyManager::ToSignedEntity(keys.AciSignedPreKey);
    request.PniSignedPreKey = PreKeyManager::ToSignedEntity(keys.PniSignedPreKey);
    request.AciPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.AciPqLastResortPreKey);
    request.PniPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.PniPqLastResortPreKey);

    std::optional<Net::Http::AccountCreationResponse> created;
    try {
        auto registering = _rest->RegisterAccountAsync(request, ct);
        created = co_await std::move(registering);
    } catch (const RovoziApiException &error) {
        if (error.StatusCode() != 409)
            throw;
        std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral(
            "该账户可从其他设备迁移数据。本客户端以 skipDeviceTransfer 重新注册失败，请确认服务器响应。")));
    }
    if (!created->Uuid || created->Uuid->trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("注册响应缺少 uuid"));
    pending.Aci = Net::Http::RovoziAuth::NormalizeAci(*created->Uuid);
    pending.Pni = created->Pni && !created->Pni->trimmed().isEmpty()
                      ? Net::Http::RovoziAuth::NormalizeAci(*created->Pni)
                      : QString();
    if (created->Number && !created->Number->trimmed().isEmpty())
        pending.Number = *created->Number;
    pending.DeviceId = 1;
    pending.LinkedAt = QDateTime::currentDateTimeUtc();
    // Saved as not yet holding its keys on the service, so a refused or broken-off upload below is
    // repaired by the next connect.
    pending.KeysUploadPending = true;
    PreKeyManager::RecordKeyIds(pending, keys);

    auto saving = _credentials->SaveAsync(pending, ct);
    co_await std::move(saving);
    const auto saved = std::make_shared<const AccountCredentials>(pending);
    const ClientState::ProtocolPtr protocol = _protocols(_messages, saved);
    _state.SetAccountAndProtocol(saved, protocol);
    _messages->SetSelfAci(pending.Aci);
    _rest->SetDeviceAuth(pending.Aci, 1, pending.Password);

    // Without keys on the service nobody can start a session with this device: a refusal fails the
    // registration instead of passing for success.
    const QString refusedKeys = QStringLiteral("服务器拒绝了预密钥上传，注册未完成。请稍后重新连接以重试上传。");
    auto uploadingAci = _preKeys.TryRegisterAsync(PreKeyManager::AciPath, keys.AciSignedPreKey, keys.OneTimePreKeys,
                                                  keys.AciPqLastResortPreKey, keys.OneTimeKyberPreKeys, ct);
    const bool aciTaken = co_await std::move(uploadingAci);
    if (!aciTaken)
        throw Corvanti::InvalidOperationException(refusedKeys);
    auto uploadingPni = _preKeys.TryRegisterAsync(PreKeyManager::PniPath, keys.PniSignedPreKey, keys.OneTimePreKeys,
                                                  keys.PniPqLastResortPreKey, {}, ct);
    const bool pniTaken = co_await std::move(uploadingPni);
    if (!pniTaken)
        throw Corvanti::InvalidOperationException(refusedKeys);
    pending.KeysUploadPending = false;
    auto marking = _credentials->SaveAsync(pending, ct);
    co_await std::move(marking);
    _state.SetAccount(std::make_shared<const AccountCredentials>(pending));
    auto certifying = _preKeys.RefreshSenderCertificateAsync(ct);
    co_await std::move(certifying);

    const AccountStatus accountStatus = Storage::CredentialStore::ToAccountStatus(pending);
    Status registered;
    registered.Kind = RegistrationProgressKind::Registered;
    registered.Message = QStringLiteral("已注册为主设备：") + (pending.Number ? *pending.Number : pending.Aci);
    registered.SessionId = sessionId;
    registered.Number = pending.Number;
    registered.Verified = true;
    registered.ChallengeUrl = _options->ChallengeUrl;
    auto announcing = emitAsync(registered, ct);
    co_await std::move(announcing);
    auto statusEvent = _state.EmitAsync(SidecarEvent(SidecarEvent::AccountStatusChanged{accountStatus}), ct);
    co_await std::move(statusEvent);

    if (_startMessageSocket) {
        auto starting = _startMessageSocket(ct);
        co_await std::move(starting);
    }
    auto backingUp = restoreThenUploadAsync(pending, ct);
    co_await std::move(backingUp);
    co_return accountStatus;
}

QCoro::Task<void> RegistrationHandler::restoreThenUploadAsync(AccountCredentials account, std::stop_token ct)
{
    ArchiveRestoreClient::Result restored;
    std::optional<QString> restoreFailure;
    try {
        auto restoring =
            ArchiveRestoreClient::TryRestoreAfterPinAsync(*_rest, *_messages, *_credentials, _state, account, ct);
        restored = co_await std::move(restoring);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        restoreFailure = Corvanti::describeException(e);
    }
    if (restoreFailure) {
        restored.Kind = ArchiveRestoreClient::Outcome::Failed;
        auto notifying =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::ArchiveRestore),
                                                 QStringLiteral("恢复远程聊天备份失败：") + *restoreFailure},
                             ct);
        co_await std::move(notifying);
    }
    // An upload replaces the remote backup whole: without knowing what the service holds, the
    // history there may be fuller than this store's, so nothing is uploaded.
    if (restored.Kind == ArchiveRestoreClient::Outcome::Failed) {
        auto notifying = ArchiveUploadClient::NotifyAsync(
            _state, QStringLiteral("未能读取远程聊天备份，本次不上传，以免覆盖远程已有的聊天记录。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    // The restore may have given the account the backup's media key: the upload keeps it.
    const ClientState::AccountPtr current = _state.Account();
    if (current && current->Aci == account.Aci)
        account = *current;
    std::optional<QString> uploadFailure;
    try {
        auto uploading = ArchiveUploadClient::TryUploadAfterPrimaryAsync(*_rest, *_messages, *_credentials, _state,
                                                                         account, ct, restored.Items);
        co_await std::move(uploading);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        uploadFailure = Corvanti::describeException(e);
    }
    if (uploadFailure) {
        auto notifying =
            ArchiveUploadClient::NotifyAsync(_state, QStringLiteral("上传远程聊天备份失败：") + *uploadFailure, ct);
        co_await std::move(notifying);
    }
}

} // namespace Quelvan::Client::Handlers
