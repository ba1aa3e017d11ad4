/*
 * Builds pre-key uploads and decides when they are sent. A top-up and a repair follow the same
 * path: take a snapshot of the account and protocol, wait for the one permit of _generating,
 * generate a key set, then send it through TryRegisterAsync. That method keeps _uploadOutstanding,
 * which the next top-up reads next to the stored key count. A repair goes further and rewrites the
 * saved account, then the one in the shared client state. The sender certificate is fetched on its
 * own, without the permit.
 */
#include "client/client/connection/PreKeyManager.h"

#include "client/client/lifecycle/ClientState.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/PreKeyBook.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Logging.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

namespace Protocol = LibRovozi::Protocol;
namespace Http = Net::Http;

namespace {

// Standard Base64 with padding, as the key entities carry it: the bytes 01 02 03 become "AQID".
QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

PreKeyManager::PreKeyManager(std::shared_ptr<const Core::RovoziServerOptions> options,
                             std::shared_ptr<Storage::IMessageStore> store,
                             std::shared_ptr<Http::RovoziRestClient> rest, ClientState &state)
    : _options(std::move(options)), _store(std::move(store)), _rest(std::move(rest)), _state(state)
{}

Http::SignedPreKeyEntity PreKeyManager::ToSignedEntity(const Protocol::SignedPreKeyRecord &key)
{
    return {key.KeyId, base64(key.PublicKey), base64(key.Signature)};
}

Http::KyberPreKeyEntity PreKeyManager::ToKyberEntity(const Protocol::KyberPreKeyRecord &key)
{
    return {key.KeyId, base64(key.PublicKey), base64(key.Signature)};
}

Http::PreKeyUploadRequest
PreKeyManager::BuildUploadRequest(const Protocol::SignedPreKeyRecord &signedPreKey,
                                  const QList<Protocol::OneTimePreKeyRecord> &oneTimePreKeys,
                                  const std::optional<Protocol::KyberPreKeyRecord> &lastResortKey,
                                  const QList<Protocol::KyberPreKeyRecord> &kyberPreKeys)
{
    Http::PreKeyUploadRequest request;
    request.SignedPreKey = ToSignedEntity(signedPreKey);
    // The one-time list is set even when it is empty, unlike the Kyber list below, which is then
    // left unset.
    QList<Http::PreKeyEntity> preKeys;
    preKeys.reserve(oneTimePreKeys.size());
    for (const auto &key : oneTimePreKeys)
        preKeys.append({key.KeyId, base64(key.PublicKey)});
    request.PreKeys = std::move(preKeys);
    // Without a last-resort key the field stays unset, so the upload says nothing about one.
    if (lastResortKey)
        request.PqLastResortPreKey = ToKyberEntity(*lastResortKey);
    // An empty list is left out of the body, not sent as [].
    if (!kyberPreKeys.isEmpty()) {
        QList<Http::KyberPreKeyEntity> pq;
        for (const auto &key : kyberPreKeys)
            pq.append(ToKyberEntity(key));
        request.PqPreKeys = std::move(pq);
    }
    return request;
}

QCoro::Task<void> PreKeyManager::EnsureWaterlineAsync(std::stop_token ct)
{
    try {
        auto ensuring = ensureWaterline(ct);
        co_await std::move(ensuring);
    } catch (...) {
        // Best effort: the next connect or envelope tries again.
    }
}

QCoro::Task<void> PreKeyManager::ensureWaterline(std::stop_token ct)
{
    // Account and protocol are taken in one snapshot, so the keys are not generated with the
    // protocol of one account for the credentials of another.
    const ClientState::AccountAndProtocol pair = _state.Snapshot();
    if (!pair.Account || !pair.Protocol)
        co_return;
    auto waiting = _generating.WaitAsync(ct);
    co_await std::move(waiting);
    // Gives the permit back on every way out, exceptions included. It must stand after the wait: a
    // cancelled wait throws before this point, and releasing then would hand out a permit that was
    // never taken.
    struct Turn {
        Corvanti::AsyncSemaphore &gate;
        ~Turn() { gate.Release(); }
    } turn{_generating};
    auto counting = _store->CountPreKeysAsync(ct);
    const qint32 stored = co_await std::move(counting);
    // Keys of earlier uploads kept for late messages are no longer on the service.
    auto reading = LibRovozi::Protocol::PreKeyBook::LoadAsync(*_store, ct);
    const LibRovozi::Protocol::PreKeyBook book = co_await std::move(reading);
    // With 45 keys stored and 30 of them kept from earlier uploads, 15 count, which is below 20,
    // so a new set is made. With 60 stored, 30 count and nothing is done, unless the last ACI
    // upload is still outstanding. Both numbers are read under the permit, so a top-up that waited
    // sees what the one before it left.
    if (stored - book.KeptOneTimeKeys() >= Waterline && !_uploadOutstanding)
        co_return;
    Corvanti::throwIfStopRequested(ct);
    const Core::Models::AccountCredentials account = *pair.Account;
    auto generating = pair.Protocol->GenerateDeviceKeysAsync(account, _options->EnablePqKeys, ct);
    const Protocol::GeneratedDeviceKeys keys = co_await std::move(generating);
    // The answer is not looked at here: a refusal has already set _uploadOutstanding, which makes
    // the next call generate and upload again however many rows are stored.
    auto registering = TryRegisterAsync(AciPath, keys.AciSignedPreKey, keys.OneTimePreKeys, keys.AciPqLastResortPreKey,
                                        keys.OneTimeKyberPreKeys, ct);
    co_await std::move(registering);
}

// Changes only the account object passed in; saving and publishing it is the caller's task. A
// missing last-resort key clears the earlier id, so the account never points to a key of an older
// set.
void PreKeyManager::RecordKeyIds(Core::Models::AccountCredentials &account, const Protocol::GeneratedDeviceKeys &keys)
{
    account.AciSignedPreKeyId = keys.AciSignedPreKey.KeyId;
    account.PniSignedPreKeyId = keys.PniSignedPreKey.KeyId;
    account.AciLastResortPreKeyId =
        keys.AciPqLastResortPreKey ? std::optional<quint32>(keys.AciPqLastResortPreKey->KeyId) : std::nullopt;
    account.PniLastResortPreKeyId =
        keys.PniPqLastResortPreKey ? std::optional<quint32>(keys.PniPqLastResortPreKey->KeyId) : std::nullopt;
}

QCoro::Task<bool> PreKeyManager::RepairPendingUploadAsync(Storage::ICredentialStore &credentials, std::stop_token ct)
{
    bool repaired = false;
    try {
        auto repairing = repairPendingUpload(credentials, ct);
        repaired = co_await std::move(repairing);
    } catch (const std::exception &e) {
        // The mark stays: the next connect tries again.
        Corvanti::Log::warning(QStringLiteral("pre-key repair: ") + Corvanti::describeException(e));
    }
    co_return repaired;
}

QCoro::Task<bool> PreKeyManager::repairPendingUpload(Storage::ICredentialStore &credentials, std::stop_token ct)
{
    const ClientState::AccountAndProtocol pair = _state.Snapshot();
    if (!pair.Account || !pair.Protocol || !pair.Account->KeysUploadPending)
        co_return false;
    auto waiting = _generating.WaitAsync(ct);
    co_await std::move(waiting);
    struct Turn {
        Corvanti::AsyncSemaphore &gate;
        ~Turn() { gate.Release(); }
    } turn{_generating};
    const Core::Models::AccountCredentials account = *pair.Account;
    // The records the registration made are kept in the protocol's own form; a fresh set is as good
    // to the service, which holds none of this device's keys, or only the ACI ones.
    auto generating = pair.Protocol->GenerateDeviceKeysAsync(account, true, ct);
    const Protocol::GeneratedDeviceKeys keys = co_await std::move(generating);
    auto uploadingAci = TryRegisterAsync(AciPath, keys.AciSignedPreKey, keys.OneTimePreKeys, keys.AciPqLastResortPreKey,
                                         keys.OneTimeKyberPreKeys, ct);
    const bool aciTaken = co_await std::move(uploadingAci);
    // The PNI set is sent only after the ACI set was taken. Any early return leaves
    // KeysUploadPending set, so a later call starts over with fresh keys for both identities.
    if (!aciTaken)
        co_return false;
    auto uploadingPni =
        TryRegisterAsync(PniPath, keys.PniSignedPreKey, keys.OneTimePreKeys, keys.PniPqLastResortPreKey, {}, ct);
    const bool pniTaken = co_await std::move(uploadingPni);
    if (!pniTaken)
        co_return false;

    // A changed copy of the current account, if it is still this one.
    const ClientState::AccountPtr current = _state.Account();
    // The uploads take time, and the account may have been replaced or removed meanwhile. Starting
    // from the current object keeps other changes made to it since the snapshot; another ACI means
    // the new ids do not belong to it.
    if (!current || current->Aci != account.Aci)
        co_return false;
    Core::Models::AccountCredentials changed = *current;
    changed.KeysUploadPending = false;
    RecordKeyIds(changed, keys);
    // Saved before it is published: if saving throws, the state in memory still carries the mark,
    // and the next repair runs.
    auto saving = credentials.SaveAsync(changed, ct);
    co_await std::move(saving);
    _state.SetAccount(std::make_shared<const Core::Models::AccountCredentials>(std::move(changed)));
    co_return true;
}

QCoro::Task<bool> PreKeyManager::TryRegisterAsync(QString path, Protocol::SignedPreKeyRecord signedPreKey,
                                                  QList<Protocol::OneTimePreKeyRecord> oneTimePreKeys,
                                                  std::optional<Protocol::KyberPreKeyRecord> lastResortKey,
                                                  QList<Protocol::KyberPreKeyRecord> kyberPreKeys, std::stop_token ct)
{
    // Only ACI uploads touch _uploadOutstanding. A PNI upload that succeeds must not hide an ACI
    // set that was refused.
    const bool aci = path == AciPath;
    Http::PreKeyUploadRequest request = BuildUploadRequest(signedPreKey, oneTimePreKeys, lastResortKey, kyberPreKeys);
    bool accepted = false;
    try {
        auto uploading = _rest->RegisterPreKeysAsync(path, std::move(request), ct);
        co_await std::move(uploading);
        accepted = true;
    } catch (const Http::RovoziApiException &) {
        accepted = false;
    } catch (...) {
        // A failure other than a service answer, such as a broken connection or a cancellation,
        // leaves open whether the keys arrived, so they count as not uploaded and the caller gets
        // the exception.
        if (aci)
            _uploadOutstanding = true;
        throw;
    }
    if (aci)
        _uploadOutstanding = !accepted;
    co_return accepted;
}

QCoro::Task<void> PreKeyManager::RefreshSenderCertificateAsync(std::stop_token ct)
{
    try {
        auto fetching = _rest->GetSenderCertificateAsync(ct);
        const std::optional<QByteArray> certificate = co_await std::move(fetching);
        // No answer and an empty one are treated alike, since saving either would replace a
        // certificate that sends may still need.
        if (certificate && !certificate->isEmpty()) {
            auto saving = _store->SaveSenderCertificateAsync(*certificate, ct);
            co_await std::move(saving);
        }
    } catch (...) {
        // The stored certificate stays.
    }
}

} // namespace Quelvan::Client::Handlers
