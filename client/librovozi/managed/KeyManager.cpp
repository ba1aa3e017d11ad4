/*
 * Makes the pre-keys of both account identities and turns signed ones into their stored JSON and
 * back. A generation run first reserves its ids in the PreKeyBook and saves the book, then creates
 * the key pairs one by one and writes the signed and one-time ones to the protocol store under
 * those ids. The session cipher later loads a signed pre-key and reads it through
 * DeserializeKeyPair, so both directions share one record layout. Between runs the object holds
 * only the store and the clock.
 */
#include "client/librovozi/managed/KeyManager.h"

#include "client/librovozi/managed/X25519.h"
#include "client/librovozi/protocol/PreKeyBook.h"
#include "client/librovozi/managed/XEd25519.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

namespace {

// The stored members of a signed pre-key, in their stored order.
struct StoredSignedPreKey {
    quint32 KeyId = 0;
    QByteArray PublicKey;
    QByteArray PrivateKey;
    QByteArray Signature;
};

} // namespace

// These names and their order make up the stored JSON, so renaming a member changes the format of
// keys that are already in a store.
CORVANTI_JSON_RECORD(StoredSignedPreKey, KeyId, PublicKey, PrivateKey, Signature)

namespace Quelvan::LibRovozi::Managed {

namespace {

namespace Json = Corvanti::Json;
using Protocol::GeneratedDeviceKeys;
using Protocol::KyberPreKeyRecord;
using Protocol::OneTimePreKeyRecord;
using Protocol::SignedPreKeyRecord;

} // namespace

KeyManager::KeyManager(std::shared_ptr<Core::Abstractions::IProtocolStore> store, Clock now)
    : _store(std::move(store)), _now(std::move(now))
{
    // An omitted clock arrives as an empty std::function, which tests false and would throw when
    // called.
    if (!_now)
        _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The member is tested, not the parameter: `store` has been moved from by now and is null in
    // any case.
    if (!_store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
}

SignedPreKeyRecord KeyManager::CreateSignedPreKey(quint32 keyId, QByteArrayView identityPrivate)
{
    const X25519KeyPair pair = X25519::GenerateKeyPair();
    SignedPreKeyRecord record;
    record.KeyId = keyId;
    record.PublicKey = pair.PublicKey;
    record.PrivateKey = pair.PrivateKey;
    // The record keeps the public key with its type byte, but the signature covers only the 32
    // bytes after it, so a verifier has to strip that byte too.
    record.Signature = XEd25519::Sign(identityPrivate, X25519::StripTypeByte(pair.PublicKey));
    return record;
}

KyberPreKeyRecord KeyManager::CreatePlaceholderKyber(quint32 keyId, QByteArrayView identityPrivate)
{
    KyberPreKeyRecord record;
    record.KeyId = keyId;
    // Public and private part are drawn independently and do not form a pair. The signature is
    // still a real one, over the whole public part.
    record.PublicKey = Corvanti::Crypto::randomBytes(KyberPlaceholderPublicKeySize);
    record.Signature = XEd25519::Sign(identityPrivate, record.PublicKey);
    record.PrivateKey = Corvanti::Crypto::randomBytes(32);
    return record;
}

QByteArray KeyManager::SerializeKeyPair(const SignedPreKeyRecord &record)
{
    return Json::toText(StoredSignedPreKey{record.KeyId, record.PublicKey, record.PrivateKey, record.Signature},
                        Json::Formats::ClientStored);
}

SignedPreKeyRecord KeyManager::DeserializeKeyPair(const QByteArray &stored)
{
    const Json::Value j = Json::parse(stored);
    // An array or a bare number is valid JSON, so the shape is checked before the members are
    // read.
    if (!j.is_object())
        throw Json::JsonError("signed pre-key: expected an object");
    const auto s = Json::read<StoredSignedPreKey>(j, Json::Formats::ClientStored);
    SignedPreKeyRecord record;
    record.KeyId = s.KeyId;
    record.PublicKey = s.PublicKey;
    record.PrivateKey = s.PrivateKey;
    record.Signature = s.Signature;
    return record;
}

QCoro::Task<GeneratedDeviceKeys> KeyManager::GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                                     bool enablePq, std::stop_token ct)
{
    return generateAsync(std::move(credentials), enablePq, std::move(ct));
}

QCoro::Task<GeneratedDeviceKeys> KeyManager::generateAsync(Core::Models::AccountCredentials credentials, bool enablePq,
                                                           std::stop_token ct)
{
    GeneratedDeviceKeys keys;
    const QByteArray aciPrivate = credentials.AciIdentityPrivateKey;
    // Without a PNI identity key the ACI key signs both signed pre-keys.
    const QByteArray pniPrivate = credentials.PniIdentityPrivateKey.value_or(aciPrivate);

    using Kind = Protocol::PreKeyBook::Kind;
    // The ids are taken and the book saved before any key is written: a generation that breaks off
    // leaves ids unused, never two keys under one id.
    Protocol::PreKeyBook book = co_await Protocol::PreKeyBook::LoadAsync(*_store, ct);
    co_await book.BeginGenerationAsync(*_store, _now(), ct);
    // Both identities draw from the same kind of id because both keys go through
    // SaveSignedPreKeyAsync, where equal ids would collide.
    const quint32 aciSignedId = co_await book.TakeIdAsync(*_store, Kind::Signed, ct);
    const quint32 pniSignedId = co_await book.TakeIdAsync(*_store, Kind::Signed, ct);
    QList<quint32> oneTimeIds;
    for (quint32 i = 0; i < OneTimePreKeyCount; ++i)
        oneTimeIds.append(co_await book.TakeIdAsync(*_store, Kind::OneTime, ct));
    // Filled only under `enablePq`; the same flag guards the dereferences further down.
    std::optional<quint32> aciPqId, pniPqId;
    if (enablePq) {
        aciPqId = co_await book.TakeIdAsync(*_store, Kind::LastResortKyber, ct);
        pniPqId = co_await book.TakeIdAsync(*_store, Kind::LastResortKyber, ct);
    }
    co_await book.SaveAsync(*_store, ct);

    keys.AciSignedPreKey = CreateSignedPreKey(aciSignedId, aciPrivate);
    co_await _store->SaveSignedPreKeyAsync(aciSignedId, SerializeKeyPair(keys.AciSignedPreKey), ct);
    keys.PniSignedPreKey = CreateSignedPreKey(pniSignedId, pniPrivate);
    co_await _store->SaveSignedPreKeyAsync(pniSignedId, SerializeKeyPair(keys.PniSignedPreKey), ct);

    // The const view keeps the loop from detaching the implicitly shared list.
    for (quint32 id : std::as_const(oneTimeIds)) {
        const X25519KeyPair pair = X25519::GenerateKeyPair();
        keys.OneTimePreKeys.append(OneTimePreKeyRecord{id, pair.PublicKey, pair.PrivateKey, std::nullopt});
        // The store gets the private half alone, which is what the receiver's agreement needs; the
        // public half leaves only through the result.
        co_await _store->SavePreKeyAsync(id, pair.PrivateKey, ct);
    }

    if (enablePq) {
        keys.AciPqLastResortPreKey = CreatePlaceholderKyber(*aciPqId, aciPrivate);
        keys.PniPqLastResortPreKey = CreatePlaceholderKyber(*pniPqId, pniPrivate);
    }
    co_return keys;
}

} // namespace Quelvan::LibRovozi::Managed
