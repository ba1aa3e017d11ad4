/*
 * Turns protocol requests (key generation, session setup, one-to-one, sealed and group messages)
 * into calls on the native library, with a protocol store behind them. Each operation wraps its
 * inputs in native handles, pins a LibRovoziStoreContext so the library can reach the store,
 * checks the call's result and copies the output into Qt types. The session, message and sender
 * key operations are plain functions that finish under _gate and return an already completed task,
 * so their errors are thrown by the call itself, before anything is awaited. Key generation is a
 * real coroutine that suspends at its store calls. The private helpers expect the caller to hold
 * the lock.
 */
#include "client/librovozi/protocol/FfiRovoziProtocolService.h"

#include "client/core/config/RovoziServerOptions.h"

#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/NativeHandle.h"
#include "client/librovozi/protocol/LibRovoziStoreContext.h"
#include "client/librovozi/protocol/PreKeyBook.h"
#include "common/Errors.h"
#include "common/SerialWorker.h"
#include "common/Tasks.h"

#include <QDateTime>

#include <vector>

namespace Quelvan::LibRovozi::Protocol {

namespace {

using Native::LibRovoziInterop;
using Native::LibRovoziNative;
using Native::NativeHandle;
using Native::RovoziBorrowedBuffer;
using Native::RovoziConstPointer;
using Native::RovoziConstPointerStore;
using Native::RovoziMutPointer;
using Native::RovoziOwnedBuffer;
using Native::RovoziUuid;

// The outer type of whatever Seal produces. decrypt tests for the same value to choose the path
// that takes the sender from the certificate.
constexpr qint32 SealedEnvelopeType = Native::RovoziEnvelopeType::UnidentifiedSender;

// Milliseconds since the Unix epoch in UTC, unsigned as the native calls take it.
quint64 nowMillis()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

// The operations under the lock are done when the call returns; what they hand back is complete.
template <typename T>
QCoro::Task<T> completed(T value)
{
    // The value was moved into the coroutine's own parameter, so the finished task refers to
    // nothing on the caller's stack.
    co_return value;
}

QCoro::Task<void> completed()
{
    // This statement is what makes the function a coroutine; without it there would be no task
    // object to return.
    co_return;
}

// The device id is signed in this service and unsigned in the library, so a negative one would
// wrap: -1 becomes 4294967295. Callers that can receive 0 for an unknown device replace it before
// they get here.
NativeHandle newAddress(const QString &name, qint32 deviceId)
{
    return NativeHandle(LibRovoziInterop::NewAddress(name, static_cast<quint32>(deviceId)),
                        LibRovoziNative::AddressDestroy);
}

// Parses the bytes as they are given. Keys from a remote bundle go through EnsureDjb first, while
// the configured trust root is passed in unchanged and so must already be in serialised form.
NativeHandle publicKeyOf(QByteArrayView bytes)
{
    return NativeHandle(LibRovoziInterop::DeserializePublicKey(bytes), LibRovoziNative::PublicKeyDestroy);
}

// Call it only after the Check on the call that filled the buffer has passed; until then the
// buffer still holds its null start value or nothing that can be relied on.
QByteArray takeOwned(RovoziOwnedBuffer &out)
{
    return LibRovoziInterop::TakeBuffer(out);
}

// The bytes lent for one call; an absent value is lent as the empty buffer.
RovoziBorrowedBuffer lend(const std::optional<QByteArray> &bytes)
{
    // The result points into the caller's bytes, so the optional has to stay alive and unchanged
    // until the native call returns. Passing a temporary is fine only within the same full
    // expression.
    return bytes ? RovoziBorrowedBuffer::From(*bytes) : RovoziBorrowedBuffer{nullptr, 0};
}

// Used for both one-to-one and group ciphertexts. The message handle stays with the caller, which
// may still ask it for its type.
QByteArray serializeCiphertext(const NativeHandle &message)
{
    RovoziOwnedBuffer out{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::CiphertextMessageSerialize(&out, message.Const()));
    return takeOwned(out);
}

} // namespace

// Decodes the built-in trust root from Base64 and delegates to the constructor below, so the null
// checks are written once. The explicit size means the constant needs no terminating zero.
FfiRovoziProtocolService::FfiRovoziProtocolService(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                   std::shared_ptr<const Core::Models::AccountCredentials> credentials)
    : FfiRovoziProtocolService(
          std::move(store), std::move(credentials),
          QByteArray::fromBase64(QByteArray(Core::RovoziServerOptions::DefaultSealedSenderTrustRoot.data(),
                                            Core::RovoziServerOptions::DefaultSealedSenderTrustRoot.size())))
{}

FfiRovoziProtocolService::FfiRovoziProtocolService(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                   std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                                                   QByteArray sealedSenderTrustRoot)
    : _store(std::move(store)),
      _credentials(std::move(credentials)),
      _sealedSenderTrustRoot(std::move(sealedSenderTrustRoot))
{
    // The members are tested, not the parameters, because the parameters were emptied by the moves
    // above.
    if (!_store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
    if (!_credentials)
        throw Corvanti::ArgumentNullException(QStringLiteral("credentials"));
}

qint32 FfiRovoziProtocolService::GenerateRegistrationId()
{
    return NewRegistrationId();
}

// The caller owns this context, which covers the service's own store. The operations below build
// theirs on the stack instead, and the decrypting ones may do so over a different store.
std::unique_ptr<LibRovoziStoreContext> FfiRovoziProtocolService::newStoreContext() const
{
    return std::make_unique<LibRovoziStoreContext>(_store, _credentials);
}

// Applied to the elliptic-curve keys of a remote bundle before they are parsed. Kyber keys do not
// pass through here.
QByteArray FfiRovoziProtocolService::EnsureDjb(QByteArrayView key)
{
    return LibRovoziStoreContext::EnsureDjbTypeByte(key);
}

// ---- key generation ----

SignedPreKeyRecord FfiRovoziProtocolService::CreateSignedPreKey(quint32 keyId, QByteArrayView identityPrivate,
                                                                quint64 timestamp)
{
    // Makes a fresh key pair, signs its public half with the identity key and packs everything
    // into a native record. Nothing is stored here: generateAsync saves SerializedRecord under the
    // same keyId. Each handle is created with its destroy function before it is filled, so a Check
    // that throws further down does not strand what was already made.
    NativeHandle privateKey(LibRovoziNative::PrivateKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGenerate(privateKey.Out()));
    NativeHandle publicKey(LibRovoziNative::PublicKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGetPublicKey(publicKey.Out(), privateKey.Const()));
    const QByteArray publicBytes = LibRovoziInterop::SerializePublicKey(publicKey.Const());

    // The identity key is needed for the signature alone; neither the record nor the result
    // contains it.
    NativeHandle identity(LibRovoziInterop::DeserializePrivateKey(identityPrivate), LibRovoziNative::PrivateKeyDestroy);
    // Over the 33-byte serialised form.
    const QByteArray signature = LibRovoziInterop::Sign(identity.Const(), publicBytes);

    NativeHandle record(LibRovoziNative::SignedPreKeyRecordDestroy);
    // The signature is lent to the library just for this call, and the local array stays alive
    // because it is also returned below.
    LibRovoziInterop::WithBorrowedBuffer(signature, [&](RovoziBorrowedBuffer sig) {
        LibRovoziInterop::Check(LibRovoziNative::SignedPreKeyRecordNew(record.Out(), keyId, timestamp,
                                                                       publicKey.Const(), privateKey.Const(), sig));
    });
    RovoziOwnedBuffer serialized{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::SignedPreKeyRecordSerialize(&serialized, record.Const()));

    SignedPreKeyRecord result;
    // The id and signature are repeated next to the record so that a caller can publish the public
    // part without parsing the record. The private key is in the result twice: by itself and
    // inside the record.
    result.KeyId = keyId;
    result.PublicKey = publicBytes;
    result.SerializedRecord = takeOwned(serialized);
    result.PrivateKey = LibRovoziInterop::SerializePrivateKey(privateKey.Const());
    result.Signature = signature;
    return result;
}

OneTimePreKeyRecord FfiRovoziProtocolService::CreateOneTimePreKey(quint32 keyId)
{
    // The same steps as for a signed pre-key, minus the identity key, signature and timestamp: a
    // one-time pre-key record consists of its id and the two key halves.
    NativeHandle privateKey(LibRovoziNative::PrivateKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGenerate(privateKey.Out()));
    NativeHandle publicKey(LibRovoziNative::PublicKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGetPublicKey(publicKey.Out(), privateKey.Const()));
    NativeHandle record(LibRovoziNative::PreKeyRecordDestroy);
    LibRovoziInterop::Check(
        LibRovoziNative::PreKeyRecordNew(record.Out(), keyId, publicKey.Const(), privateKey.Const()));
    RovoziOwnedBuffer serialized{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::PreKeyRecordSerialize(&serialized, record.Const()));

    OneTimePreKeyRecord result;
    result.KeyId = keyId;
    result.SerializedRecord = takeOwned(serialized);
    // Serialised from the same handles that went into the record, so the loose keys and the record
    // cannot disagree.
    result.PublicKey = LibRovoziInterop::SerializePublicKey(publicKey.Const());
    result.PrivateKey = LibRovoziInterop::SerializePrivateKey(privateKey.Const());
    return result;
}

KyberPreKeyRecord FfiRovoziProtocolService::CreateKyberPreKey(quint32 keyId, QByteArrayView identityPrivate,
                                                              quint64 timestamp)
{
    // Serves both last-resort and one-time Kyber keys; the record itself is built the same way,
    // and only the kind of id and the place in GeneratedDeviceKeys differ. Unlike the
    // elliptic-curve records, this one is built from the pair handle, not from two separate
    // halves.
    NativeHandle pair(LibRovoziNative::KyberKeyPairDestroy);
    LibRovoziInterop::Check(LibRovoziNative::KyberKeyPairGenerate(pair.Out()));
    NativeHandle publicKey(LibRovoziNative::KyberPublicKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::KyberKeyPairGetPublicKey(publicKey.Out(), pair.Const()));
    RovoziOwnedBuffer publicOut{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::KyberPublicKeySerialize(&publicOut, publicKey.Const()));
    const QByteArray publicBytes = takeOwned(publicOut);

    NativeHandle identity(LibRovoziInterop::DeserializePrivateKey(identityPrivate), LibRovoziNative::PrivateKeyDestroy);
    // The signature covers exactly the bytes returned as PublicKey, so a receiver can verify it
    // against what was published without converting anything.
    const QByteArray signature = LibRovoziInterop::Sign(identity.Const(), publicBytes);

    NativeHandle record(LibRovoziNative::KyberPreKeyRecordDestroy);
    LibRovoziInterop::WithBorrowedBuffer(signature, [&](RovoziBorrowedBuffer sig) {
        LibRovoziInterop::Check(
            LibRovoziNative::KyberPreKeyRecordNew(record.Out(), keyId, timestamp, pair.Const(), sig));
    });
    RovoziOwnedBuffer serialized{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::KyberPreKeyRecordSerialize(&serialized, record.Const()));

    // The secret key lives only inside the serialised record.
    KyberPreKeyRecord result;
    result.KeyId = keyId;
    result.PublicKey = publicBytes;
    result.Signature = signature;
    result.SerializedRecord = takeOwned(serialized);
    return result;
}

// Makes no stop check of its own; the token is passed on to the book and store calls, which are
// the places where generation can be interrupted.
QCoro::Task<GeneratedDeviceKeys>
FfiRovoziProtocolService::GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials, bool enablePq,
                                                  std::stop_token ct)
{
    return generateAsync(std::move(credentials), enablePq, std::move(ct));
}

// The parameters are taken by value because they have to live in the coroutine frame across
// suspensions. The store is reached through this at each step, so the service must outlive the
// returned task.
QCoro::Task<GeneratedDeviceKeys> FfiRovoziProtocolService::generateAsync(Core::Models::AccountCredentials credentials,
                                                                         bool enablePq, std::stop_token ct)
{
    // One time stamps every record of the batch.
    const quint64 now = nowMillis();
    const QByteArray aciPrivate = credentials.AciIdentityPrivateKey;
    // An account without a PNI identity key signs its PNI pre-keys with the ACI key. The two
    // signed records then still have different ids and key pairs, but the same signer.
    const QByteArray pniPrivate = credentials.PniIdentityPrivateKey.value_or(aciPrivate);
    GeneratedDeviceKeys keys;

    // Every key under a fresh id of its own, stored under that id (PreKeyBook.h). The ids are taken
    // and the book saved before any key is written.
    using Kind = PreKeyBook::Kind;
    // The order decides what an interrupted run leaves behind. Once the book is saved, a failure
    // while writing keys leaves ids that are used up but have no key. The other way round, a
    // stored key could sit under an id the book still considers free, and a later run could
    // overwrite it.
    PreKeyBook book = co_await PreKeyBook::LoadAsync(*_store, ct);
    co_await book.BeginGenerationAsync(*_store, qint64(now), ct);
    const quint32 aciSignedId = co_await book.TakeIdAsync(*_store, Kind::Signed, ct);
    // Both identities draw from the same kind, since SaveSignedPreKeyAsync tells records apart by
    // id alone. If the ACI and PNI keys shared an id, the second save would take the place of the
    // first.
    const quint32 pniSignedId = co_await book.TakeIdAsync(*_store, Kind::Signed, ct);
    QList<quint32> oneTimeIds;
    // If OneTimePreKeyCount were 100, a run without PQ would take 2 + 100 = 102 ids, and one with
    // PQ 102 + 2 + 100 = 204.
    for (quint32 i = 0; i < OneTimePreKeyCount; ++i)
        oneTimeIds.append(co_await book.TakeIdAsync(*_store, Kind::OneTime, ct));
    // The zeros are placeholders and never reach the store: the code that uses these ids is behind
    // the same enablePq test that assigns them.
    quint32 aciPqId = 0, pniPqId = 0;
    QList<quint32> kyberIds;
    if (enablePq) {
        // Last-resort and one-time Kyber ids are requested as separate kinds, yet both sorts of
        // record are saved through SaveKyberPreKeyAsync, where only the id distinguishes them. An
        // id must therefore not occur in both kinds.
        aciPqId = co_await book.TakeIdAsync(*_store, Kind::LastResortKyber, ct);
        pniPqId = co_await book.TakeIdAsync(*_store, Kind::LastResortKyber, ct);
        for (quint32 i = 0; i < OneTimePreKeyCount; ++i)
            kyberIds.append(co_await book.TakeIdAsync(*_store, Kind::Kyber, ct));
    }
    // From here on the ids are fixed; the steps below create and save keys but no longer touch the
    // book.
    co_await book.SaveAsync(*_store, ct);

    keys.AciSignedPreKey = CreateSignedPreKey(aciSignedId, aciPrivate, now);
    // The dereference relies on CreateSignedPreKey having set SerializedRecord, which it does
    // whenever it returns. The same holds for the other Create methods and their records below.
    const QByteArray aciSigned = *keys.AciSignedPreKey.SerializedRecord;
    co_await _store->SaveSignedPreKeyAsync(aciSignedId, aciSigned, ct);
    keys.PniSignedPreKey = CreateSignedPreKey(pniSignedId, pniPrivate, now);
    const QByteArray pniSigned = *keys.PniSignedPreKey.SerializedRecord;
    co_await _store->SaveSignedPreKeyAsync(pniSignedId, pniSigned, ct);

    // as_const keeps the range loop from detaching, and so copying, the shared Qt list.
    for (quint32 id : std::as_const(oneTimeIds)) {
        const OneTimePreKeyRecord key = CreateOneTimePreKey(id);
        // Collected before it is saved, but the list reaches the caller only if the whole run
        // succeeds. When a save throws, the records already written stay in the store and the
        // returned set is lost.
        keys.OneTimePreKeys.append(key);
        const QByteArray record = *key.SerializedRecord;
        co_await _store->SavePreKeyAsync(id, record, ct);
    }

    // Without PQ the two optional last-resort keys stay unset and the Kyber list stays empty,
    // which is how a caller can tell that none were made.
    if (enablePq) {
        keys.AciPqLastResortPreKey = CreateKyberPreKey(aciPqId, aciPrivate, now);
        const QByteArray aciPq = *keys.AciPqLastResortPreKey->SerializedRecord;
        co_await _store->SaveKyberPreKeyAsync(aciPqId, aciPq, ct);
        keys.PniPqLastResortPreKey = CreateKyberPreKey(pniPqId, pniPrivate, now);
        const QByteArray pniPq = *keys.PniPqLastResortPreKey->SerializedRecord;
        co_await _store->SaveKyberPreKeyAsync(pniPqId, pniPq, ct);
        for (quint32 id : std::as_const(kyberIds)) {
            // There is one set of one-time Kyber keys, signed with the ACI identity; the PNI
            // identity gets only its last-resort key.
            const KyberPreKeyRecord key = CreateKyberPreKey(id, aciPrivate, now);
            keys.OneTimeKyberPreKeys.append(key);
            const QByteArray record = *key.SerializedRecord;
            co_await _store->SaveKyberPreKeyAsync(id, record, ct);
        }
    }
    co_return keys;
}

// ---- sessions and one-to-one messages ----

QCoro::Task<void> FfiRovoziProtocolService::ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                                                     RemotePreKeyBundle bundle, std::stop_token ct)
{
    // Checked before the lock is requested and not again afterwards, so once the native work has
    // begun it runs to its end and a stop cannot leave a session half processed.
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard lock(_gate);
    const NativeHandle remote = newAddress(recipientServiceId, deviceId);
    const NativeHandle local = newAddress(_credentials->Aci, _credentials->DeviceId);
    // The identity and signed pre-key are mandatory: if either cannot be parsed, the call fails
    // before any session state is touched.
    const NativeHandle identity = publicKeyOf(EnsureDjb(bundle.IdentityKey));
    const NativeHandle signedPublic = publicKeyOf(EnsureDjb(bundle.SignedPreKeyPublic));

    // The library has no optional integers; this one value stands for "no id". A bundle that
    // really carried it as an id would be read as having no key, so the tests below treat it as
    // absent from the start.
    constexpr quint32 None = LibRovoziNative::OptionalU32None;
    // Key and id count only together. With PreKeyId 7 but an empty PreKeyPublic, hasOneTime is
    // false, and the bundle is built with None and an empty handle instead of an id that has no
    // key.
    const bool hasOneTime =
        bundle.PreKeyPublic && !bundle.PreKeyPublic->isEmpty() && bundle.PreKeyId && *bundle.PreKeyId != None;
    NativeHandle preKey(LibRovoziNative::PublicKeyDestroy);
    if (hasOneTime)
        preKey = publicKeyOf(EnsureDjb(*bundle.PreKeyPublic));

    const bool hasKyber = bundle.KyberPreKeyPublic && !bundle.KyberPreKeyPublic->isEmpty() && bundle.KyberPreKeyId &&
                          *bundle.KyberPreKeyId != None;
    // Stays empty when there is no Kyber key. Its bytes are deserialised as received, without
    // EnsureDjb, because that type byte belongs to the elliptic-curve keys.
    NativeHandle kyberPublic(LibRovoziNative::KyberPublicKeyDestroy);
    if (hasKyber) {
        LibRovoziInterop::WithBorrowedBuffer(*bundle.KyberPreKeyPublic, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(LibRovoziNative::KyberPublicKeyDeserialize(kyberPublic.Out(), data));
        });
    }
    // A signature that arrives without a usable Kyber key is dropped, so the library never sees
    // one without the other. The local variable is needed because lend points into it during the
    // call below.
    const std::optional<QByteArray> kyberSignature =
        hasKyber ? bundle.KyberPreKeySignature : std::optional<QByteArray>();

    // The two optional keys mark absence differently: a missing one-time key is passed as id None,
    // a missing Kyber key as id 0, and both with an empty handle. A bundle with neither therefore
    // passes None, 0 and an empty signature buffer.
    NativeHandle bundleHandle(LibRovoziNative::PreKeyBundleDestroy);
    LibRovoziInterop::WithBorrowedBuffer(bundle.SignedPreKeySignature, [&](RovoziBorrowedBuffer signedSignature) {
        LibRovoziInterop::Check(LibRovoziNative::PreKeyBundleNew(
            bundleHandle.Out(), static_cast<quint32>(bundle.RegistrationId), static_cast<quint32>(deviceId),
            hasOneTime ? *bundle.PreKeyId : None, preKey.Const(), bundle.SignedPreKeyId, signedPublic.Const(),
            signedSignature, identity.Const(), hasKyber ? *bundle.KyberPreKeyId : 0, kyberPublic.Const(),
            lend(kyberSignature)));
    });

    const quint64 now = nowMillis();
    // Declared before the PinnedStores that refer to it, so it is destroyed after them. Keep this
    // order wherever the two appear together.
    LibRovoziStoreContext storeCtx(_store, _credentials);
    const PinnedStores stores(storeCtx);
    // The lambda receives the stores as identity, session, pre-key, signed pre-key and Kyber, and
    // the pointers are meant for use inside it. The native calls take session before identity, and
    // as both have the same type the compiler would not notice a swap.
    stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore sessionStore,
                            RovoziConstPointerStore, RovoziConstPointerStore, RovoziConstPointerStore) {
        LibRovoziInterop::Check(LibRovoziNative::ProcessPrekeyBundle(bundleHandle.Const(), remote.Const(),
                                                                     local.Const(), sessionStore, identityStore, now));
    });
    return completed();
}

QCoro::Task<EncryptedPayload> FfiRovoziProtocolService::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                     QByteArray plaintext, std::stop_token ct)
{
    // An empty certificate selects the unsealed form in encrypt.
    return EncryptAsync(std::move(recipientServiceId), deviceId, std::move(plaintext), QByteArray(), std::move(ct));
}

QCoro::Task<EncryptedPayload> FfiRovoziProtocolService::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                     QByteArray plaintext, QByteArray senderCertificate,
                                                                     std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard lock(_gate);
    // encrypt runs to completion before completed is entered, and the lock is released only after
    // the task has been built. No lock is held while a caller awaits.
    return completed(encrypt(recipientServiceId, deviceId, plaintext, senderCertificate));
}

// Encrypts over the stored session first and, given a certificate, wraps the result in a sealed
// envelope second. The caller must hold _gate, because the session is used and then read again in
// separate steps.
EncryptedPayload FfiRovoziProtocolService::encrypt(const QString &recipientServiceId, qint32 deviceId,
                                                   const QByteArray &plaintext, const QByteArray &senderCertificate)
{
    const NativeHandle remote = newAddress(recipientServiceId, deviceId);
    const NativeHandle local = newAddress(_credentials->Aci, _credentials->DeviceId);
    const quint64 now = nowMillis();

    LibRovoziStoreContext storeCtx(_store, _credentials);
    const PinnedStores stores(storeCtx);
    NativeHandle message(LibRovoziNative::CiphertextMessageDestroy);
    stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore sessionStore,
                            RovoziConstPointerStore, RovoziConstPointerStore, RovoziConstPointerStore) {
        LibRovoziInterop::WithBorrowedBuffer(plaintext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(LibRovoziNative::EncryptMessage(message.Out(), data, remote.Const(), local.Const(),
                                                                    sessionStore, identityStore, now));
        });
    });
    // This is the library's ciphertext numbering, not the envelope numbering used in
    // EncryptedPayload. Seal takes it as it is, while the unsealed branch has to convert it.
    std::uint8_t type = 0;
    LibRovoziInterop::Check(LibRovoziNative::CiphertextMessageType(&type, message.Const()));
    const QByteArray bytes = serializeCiphertext(message);
    // Passing false means that a managed-JSON session record is not quietly taken for a missing
    // one; it goes on to the deserialiser like any other record.
    const qint32 registrationId = StoredRegistrationId(recipientServiceId, deviceId, false);

    EncryptedPayload payload;
    payload.RegistrationId = registrationId;
    // When sealed, the outside shows only the sealed type, and the real message type travels
    // within the sealed content, where DecryptSealed reads it back. Seal pins the same storeCtx
    // again while stores is still alive, so a context must tolerate several pins at once.
    if (!senderCertificate.isEmpty()) {
        payload.Type = SealedEnvelopeType;
        payload.Ciphertext = Seal(bytes, type, senderCertificate, remote.Const(), storeCtx, std::nullopt);
    } else {
        payload.Type = LibRovoziInterop::CiphertextTypeToEnvelopeType(type);
        payload.Ciphertext = bytes;
    }
    return payload;
}

// Returns the registration id that the stored session holds for the remote device, or 0 if there
// is no session. managedJsonIsAbsent decides about records in the managed JSON form: with true
// they give 0, with false they are handed to the library. Any other record that cannot be read
// throws, unlike in EncryptMultiRecipient, which skips it.
qint32 FfiRovoziProtocolService::StoredRegistrationId(const QString &serviceId, qint32 deviceId,
                                                      bool managedJsonIsAbsent)
{
    const QString address = LibRovoziStoreContext::SessionAddress(serviceId, static_cast<quint32>(deviceId));
    // Waits for the asynchronous load on the spot, because this method is synchronous and its
    // callers hold _gate, which must not be carried across a suspension.
    const std::optional<QByteArray> raw =
        Corvanti::SerialWorker::WaitInPlace([&] { return _store->LoadSessionAsync(address); });
    if (!raw || raw->isEmpty() || (managedJsonIsAbsent && LibRovoziStoreContext::LooksLikeManagedJson(*raw)))
        return 0;
    NativeHandle record(LibRovoziNative::SessionRecordDestroy);
    LibRovoziInterop::WithBorrowedBuffer(*raw, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::SessionRecordDeserialize(record.Out(), data));
    });
    std::uint32_t id = 0;
    LibRovoziInterop::Check(LibRovoziNative::SessionRecordGetRemoteRegistrationId(&id, record.Const()));
    return static_cast<qint32>(id);
}

// Joins the encrypted message, its type and the sender certificate into one content object and
// seals that for the destination. The message is already encrypted, so no session is needed here,
// only the identity store. groupId is optional and is lent as an empty buffer when absent.
QByteArray FfiRovoziProtocolService::Seal(const QByteArray &ciphertext, quint32 ciphertextType,
                                          const QByteArray &senderCertificate, RovoziConstPointer destination,
                                          const LibRovoziStoreContext &storeCtx,
                                          const std::optional<QByteArray> &groupId)
{
    NativeHandle certificate(LibRovoziNative::SenderCertificateDestroy);
    LibRovoziInterop::WithBorrowedBuffer(senderCertificate, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::SenderCertificateDeserialize(certificate.Out(), data));
    });
    NativeHandle content(LibRovoziNative::UsmcDestroy);
    LibRovoziInterop::WithBorrowedBuffer(ciphertext, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::UsmcNewFromContentAndType(
            content.Out(), data, static_cast<std::uint8_t>(ciphertextType), certificate.Const(), 0, lend(groupId)));
    });
    RovoziOwnedBuffer sealed{nullptr, 0};
    const PinnedStores stores(storeCtx);
    stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore, RovoziConstPointerStore,
                            RovoziConstPointerStore, RovoziConstPointerStore) {
        LibRovoziInterop::Check(LibRovoziNative::SealedEncrypt(&sealed, destination, content.Const(), identityStore));
    });
    return takeOwned(sealed);
}

QCoro::Task<DecryptResult> FfiRovoziProtocolService::DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                                  qint32 envelopeType, QByteArray ciphertext,
                                                                  std::stop_token ct)
{
    // Works directly on the service's own store, so what the library writes while decrypting takes
    // effect there at once.
    return decrypt(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext), _store,
                   std::move(ct));
}

QCoro::Task<DecryptResult>
FfiRovoziProtocolService::DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                             QByteArray ciphertext,
                                             std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                             std::stop_token ct)
{
    // state replaces _store for all reads and writes of this decryption, while the credentials,
    // the trust root and the lock remain those of the service. A null one is refused before any
    // work starts.
    if (!state)
        throw Corvanti::ArgumentNullException(QStringLiteral("state"));
    return decrypt(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext), std::move(state),
                   std::move(ct));
}

QCoro::Task<DecryptResult> FfiRovoziProtocolService::decrypt(QString senderServiceId, qint32 senderDeviceId,
                                                             qint32 envelopeType, QByteArray ciphertext,
                                                             std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                             std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    // The sender arguments are ignored for a sealed envelope; the name and device in the result
    // come from its certificate. Each path takes the lock in its own scope, so it is locked once
    // per call.
    if (envelopeType == SealedEnvelopeType) {
        std::lock_guard lock(_gate);
        return completed(DecryptSealed(ciphertext, store));
    }
    if (senderServiceId.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing sender for identified envelope"));
    // Device 0 counts as unspecified and becomes the primary device 1: 0 gives 1, and 3 stays 3.
    // The result reports the replaced number, so callers see the device whose session was actually
    // used.
    const qint32 device = senderDeviceId == 0 ? 1 : senderDeviceId;
    std::lock_guard lock(_gate);
    DecryptResult result;
    result.Plaintext = DecryptIdentified(senderServiceId, device, envelopeType, ciphertext, store);
    result.SenderServiceId = senderServiceId;
    result.SenderDeviceId = device;
    return completed(std::move(result));
}

// Picks the native call by envelope type: sender key, pre-key message, or an ordinary session
// message for everything else. There is no list of accepted types, so an unexpected one ends up at
// MessageDeserialize. DecryptSealed also comes here with the converted type of its inner message.
QByteArray FfiRovoziProtocolService::DecryptIdentified(const QString &sender, qint32 deviceId, qint32 envelopeType,
                                                       const QByteArray &ciphertext,
                                                       const std::shared_ptr<Core::Abstractions::IProtocolStore> &store)
{
    LibRovoziStoreContext storeCtx(store, _credentials);
    if (envelopeType == Native::RovoziEnvelopeType::SenderKey)
        return DecryptSenderKey(sender, deviceId, ciphertext, storeCtx);

    const NativeHandle remote = newAddress(sender, deviceId);
    const NativeHandle local = newAddress(_credentials->Aci, _credentials->DeviceId);
    const PinnedStores stores(storeCtx);
    RovoziOwnedBuffer plaintext{nullptr, 0};
    // A pre-key message can start a session, so the library needs the three pre-key stores as well
    // as identity and session. The ordinary branch below works with an existing session and gets
    // just those two.
    if (envelopeType == Native::RovoziEnvelopeType::PreKeyBundle) {
        NativeHandle message(LibRovoziNative::PreKeyRovoziMessageDestroy);
        LibRovoziInterop::WithBorrowedBuffer(ciphertext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(LibRovoziNative::PreKeyRovoziMessageDeserialize(message.Out(), data));
        });
        stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore sessionStore,
                                RovoziConstPointerStore preKeyStore, RovoziConstPointerStore signedStore,
                                RovoziConstPointerStore kyberStore) {
            LibRovoziInterop::Check(LibRovoziNative::DecryptPreKeyMessage(&plaintext, message.Const(), remote.Const(),
                                                                          local.Const(), sessionStore, identityStore,
                                                                          preKeyStore, signedStore, kyberStore));
        });
    } else {
        NativeHandle message(LibRovoziNative::MessageDestroy);
        LibRovoziInterop::WithBorrowedBuffer(ciphertext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(LibRovoziNative::MessageDeserialize(message.Out(), data));
        });
        stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore sessionStore,
                                RovoziConstPointerStore, RovoziConstPointerStore, RovoziConstPointerStore) {
            LibRovoziInterop::Check(LibRovoziNative::DecryptMessage(&plaintext, message.Const(), remote.Const(),
                                                                    local.Const(), sessionStore, identityStore));
        });
    }
    // Exactly one of the two branches has filled the buffer by now; a failure in either has
    // already left by exception.
    return takeOwned(plaintext);
}

// Group messages are decrypted with the sender's sender key, not a session, so WithSenderKey
// supplies a single store. The address must match the one processDistribution used for this
// sender, both in name and in device.
QByteArray FfiRovoziProtocolService::DecryptSenderKey(const QString &sender, qint32 deviceId,
                                                      const QByteArray &ciphertext,
                                                      const LibRovoziStoreContext &storeCtx)
{
    const NativeHandle address = newAddress(sender, deviceId);
    const PinnedStores stores(storeCtx);
    RovoziOwnedBuffer plaintext{nullptr, 0};
    stores.WithSenderKey([&](RovoziConstPointerStore senderKeyStore) {
        LibRovoziInterop::WithBorrowedBuffer(ciphertext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(
                LibRovoziNative::GroupDecryptMessage(&plaintext, address.Const(), data, senderKeyStore));
        });
    });
    return takeOwned(plaintext);
}

// Opens the outer layer, checks the certificate in it, then decrypts the inner message under the
// identity the certificate names. The order matters: the sender is unknown until the outer layer
// is open and must not be relied on until the certificate has been validated.
DecryptResult FfiRovoziProtocolService::DecryptSealed(const QByteArray &ciphertext,
                                                      const std::shared_ptr<Core::Abstractions::IProtocolStore> &store)
{
    LibRovoziStoreContext storeCtx(store, _credentials);
    const PinnedStores stores(storeCtx);
    NativeHandle content(LibRovoziNative::UsmcDestroy);
    stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore, RovoziConstPointerStore,
                            RovoziConstPointerStore, RovoziConstPointerStore) {
        LibRovoziInterop::WithBorrowedBuffer(ciphertext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(LibRovoziNative::SealedDecryptToUsmc(content.Out(), data, identityStore));
        });
    });
    RovoziOwnedBuffer innerOut{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::UsmcGetContents(&innerOut, content.Const()));
    // The inner message is only copied out at this point and is still encrypted; its decryption
    // waits until the certificate has passed.
    const QByteArray inner = takeOwned(innerOut);
    std::uint8_t innerType = 0;
    LibRovoziInterop::Check(LibRovoziNative::UsmcGetMsgType(&innerType, content.Const()));
    NativeHandle certificate(LibRovoziNative::SenderCertificateDestroy);
    LibRovoziInterop::Check(LibRovoziNative::UsmcGetSenderCert(certificate.Out(), content.Const()));

    // Nothing inside is read before the certificate is known to come from the service.
    const NativeHandle trustRoot = publicKeyOf(_sealedSenderTrustRoot);
    // There are two ways to fail: Check throws if the validation could not be carried out, and
    // valid stays false if it was carried out and the certificate was rejected. Both stop before a
    // session or sender key is used.
    bool valid = false;
    LibRovoziInterop::Check(
        LibRovoziNative::SenderCertificateValidate(&valid, certificate.Const(), trustRoot.Const(), nowMillis()));
    if (!valid)
        throw Corvanti::InvalidOperationException(QStringLiteral("Sender certificate is not valid"));

    const char *uuid = nullptr;
    LibRovoziInterop::Check(LibRovoziNative::SenderCertificateGetSenderUuid(&uuid, certificate.Const()));
    const QString taken = LibRovoziInterop::TakeString(uuid);
    // Replaces a null string with an empty one that is not null, so SenderServiceId in the result
    // is never null.
    const QString sender = taken.isNull() ? QStringLiteral("") : taken;
    std::uint32_t senderDevice = 0;
    LibRovoziInterop::Check(LibRovoziNative::SenderCertificateGetDeviceId(&senderDevice, certificate.Const()));

    DecryptResult result;
    const qint32 device = static_cast<qint32>(senderDevice);
    // innerType uses the ciphertext numbering, hence the comparison with
    // RovoziCiphertextMessageType and not with RovoziEnvelopeType as in DecryptIdentified. A
    // sender key message goes straight to its decryption and reuses this context; other types are
    // converted first, and DecryptIdentified builds a new context over the same store.
    if (innerType == Native::RovoziCiphertextMessageType::SenderKey)
        result.Plaintext = DecryptSenderKey(sender, device, inner, storeCtx);
    else
        result.Plaintext =
            DecryptIdentified(sender, device, LibRovoziInterop::CiphertextTypeToEnvelopeType(innerType), inner, store);
    result.SenderServiceId = sender;
    result.SenderDeviceId = device;
    return result;
}

// ---- sender keys ----

QCoro::Task<QByteArray> FfiRovoziProtocolService::CreateDistributionMessageAsync(QByteArray distributionId,
                                                                                 std::stop_token ct)
{
    // Produces the message that lets other devices read what this device sends under
    // distributionId. A receiver feeds it to ProcessDistributionMessageAsync before group messages
    // made by EncryptGroupMessageAsync with the same id can be decrypted.
    Corvanti::throwIfStopRequested(ct);
    const RovoziUuid distribution = RovoziUuid::FromBytes(distributionId);
    std::lock_guard lock(_gate);
    // The same own address is used in EncryptGroupMessageAsync, so both calls refer to one sender
    // key per distribution id.
    const NativeHandle own = newAddress(_credentials->Aci, _credentials->DeviceId);
    LibRovoziStoreContext storeCtx(_store, _credentials);
    const PinnedStores stores(storeCtx);
    NativeHandle message(LibRovoziNative::SenderKeyDistributionMessageDestroy);
    stores.WithSenderKey([&](RovoziConstPointerStore senderKeyStore) {
        LibRovoziInterop::Check(LibRovoziNative::SenderKeyDistributionMessageCreate(message.Out(), own.Const(),
                                                                                    distribution, senderKeyStore));
    });
    RovoziOwnedBuffer out{nullptr, 0};
    LibRovoziInterop::Check(LibRovoziNative::SenderKeyDistributionMessageSerialize(&out, message.Const()));
    return completed(takeOwned(out));
}

QCoro::Task<void> FfiRovoziProtocolService::ProcessDistributionMessageAsync(QString senderServiceId,
                                                                            qint32 senderDeviceId,
                                                                            QByteArray serializedSkdm,
                                                                            std::stop_token ct)
{
    return processDistribution(std::move(senderServiceId), senderDeviceId, std::move(serializedSkdm), _store,
                               std::move(ct));
}

QCoro::Task<void> FfiRovoziProtocolService::ProcessDistributionMessageStagedAsync(
    QString senderServiceId, qint32 senderDeviceId, QByteArray serializedSkdm,
    std::shared_ptr<Core::Abstractions::IProtocolStore> state, std::stop_token ct)
{
    // As with DecryptStagedAsync, the sender key is written to state and the service's own store
    // is left alone. A group message that depends on it has to be decrypted over a store that
    // contains it.
    if (!state)
        throw Corvanti::ArgumentNullException(QStringLiteral("state"));
    return processDistribution(std::move(senderServiceId), senderDeviceId, std::move(serializedSkdm),
                               std::move(state), std::move(ct));
}

QCoro::Task<void> FfiRovoziProtocolService::processDistribution(QString senderServiceId, qint32 senderDeviceId,
                                                                QByteArray serializedSkdm,
                                                                std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                                std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard lock(_gate);
    // The same replacement of 0 by 1 as in decrypt, and the two must stay alike. If a key arriving
    // for device 0 were filed under 0, a later group message from device 0 would be looked up
    // under 1 and find no key.
    const NativeHandle sender = newAddress(senderServiceId, senderDeviceId == 0 ? 1 : senderDeviceId);
    NativeHandle message(LibRovoziNative::SenderKeyDistributionMessageDestroy);
    LibRovoziInterop::WithBorrowedBuffer(serializedSkdm, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::SenderKeyDistributionMessageDeserialize(message.Out(), data));
    });
    LibRovoziStoreContext storeCtx(store, _credentials);
    const PinnedStores stores(storeCtx);
    stores.WithSenderKey([&](RovoziConstPointerStore senderKeyStore) {
        LibRovoziInterop::Check(
            LibRovoziNative::ProcessSenderKeyDistributionMessage(sender.Const(), message.Const(), senderKeyStore));
    });
    return completed();
}

QCoro::Task<QByteArray> FfiRovoziProtocolService::EncryptGroupMessageAsync(QByteArray distributionId,
                                                                           QByteArray plaintext, std::stop_token ct)
{
    // Encrypts once for the whole group, whatever its size. The result is not addressed to anyone
    // yet: SealSenderKeyAsync wraps it for one device and EncryptMultiRecipientSenderKeyAsync for
    // many.
    Corvanti::throwIfStopRequested(ct);
    const RovoziUuid distribution = RovoziUuid::FromBytes(distributionId);
    std::lock_guard lock(_gate);
    const NativeHandle own = newAddress(_credentials->Aci, _credentials->DeviceId);
    LibRovoziStoreContext storeCtx(_store, _credentials);
    const PinnedStores stores(storeCtx);
    NativeHandle message(LibRovoziNative::CiphertextMessageDestroy);
    stores.WithSenderKey([&](RovoziConstPointerStore senderKeyStore) {
        LibRovoziInterop::WithBorrowedBuffer(plaintext, [&](RovoziBorrowedBuffer data) {
            LibRovoziInterop::Check(
                LibRovoziNative::GroupEncryptMessage(message.Out(), own.Const(), distribution, data, senderKeyStore));
        });
    });
    return completed(serializeCiphertext(message));
}

QCoro::Task<EncryptedPayload> FfiRovoziProtocolService::SealSenderKeyAsync(QString recipientServiceId, qint32 deviceId,
                                                                           QByteArray senderKeyMessage,
                                                                           QByteArray senderCertificate,
                                                                           std::optional<QByteArray> groupId,
                                                                           std::stop_token ct)
{
    // senderKeyMessage must be the output of EncryptGroupMessageAsync, since it is labelled as a
    // sender key message without being looked at.
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard lock(_gate);
    const NativeHandle destination = newAddress(recipientServiceId, deviceId);
    LibRovoziStoreContext storeCtx(_store, _credentials);
    EncryptedPayload payload;
    payload.Type = SealedEnvelopeType;
    payload.Ciphertext = Seal(senderKeyMessage, Native::RovoziCiphertextMessageType::SenderKey, senderCertificate,
                              destination.Const(), storeCtx, groupId);
    // Sealing did not need a session, so a missing or managed-JSON one is no error here and simply
    // gives registration id 0.
    payload.RegistrationId = StoredRegistrationId(recipientServiceId, deviceId, true);
    return completed(std::move(payload));
}

QCoro::Task<QByteArray>
FfiRovoziProtocolService::EncryptMultiRecipientSenderKeyAsync(QList<std::pair<QString, qint32>> recipients,
                                                              QByteArray senderKeyMessage, QByteArray senderCertificate,
                                                              std::optional<QByteArray> groupId, std::stop_token ct)
{
    // An empty list is a caller's mistake and gets its own exception, distinct from the one thrown
    // later when devices were given but none has a usable session.
    if (recipients.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("At least one recipient device is required."),
                                          QStringLiteral("recipients"));
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard lock(_gate);
    LibRovoziStoreContext storeCtx(_store, _credentials);
    return completed(EncryptMultiRecipient(recipients, senderKeyMessage, senderCertificate, storeCtx, groupId));
}

// Seals one sender key message for many devices in a single payload. Devices without a usable
// session are left out, and the call fails only if none remains. The caller must hold _gate.
QByteArray FfiRovoziProtocolService::EncryptMultiRecipient(const QList<std::pair<QString, qint32>> &recipients,
                                                           const QByteArray &senderKeyMessage,
                                                           const QByteArray &senderCertificate,
                                                           const LibRovoziStoreContext &storeCtx,
                                                           const std::optional<QByteArray> &groupId)
{
    NativeHandle certificate(LibRovoziNative::SenderCertificateDestroy);
    LibRovoziInterop::WithBorrowedBuffer(senderCertificate, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::SenderCertificateDeserialize(certificate.Out(), data));
    });
    // Built once and shared by all recipients; only the addresses and sessions differ between
    // devices.
    NativeHandle content(LibRovoziNative::UsmcDestroy);
    LibRovoziInterop::WithBorrowedBuffer(senderKeyMessage, [&](RovoziBorrowedBuffer data) {
        LibRovoziInterop::Check(LibRovoziNative::UsmcNewFromContentAndType(
            content.Out(), data, static_cast<std::uint8_t>(Native::RovoziCiphertextMessageType::SenderKey),
            certificate.Const(), 0, lend(groupId)));
    });

    // Parallel lists, in recipient order, of the devices that have a usable session.
    std::vector<NativeHandle> sessions;
    // Entry i of both lists belongs to the same device. For recipients A, B and C where B has no
    // session, the lists hold A and C, and B is passed over without an error.
    std::vector<NativeHandle> addresses;
    for (const auto &[serviceId, deviceId] : recipients) {
        const QString address = LibRovoziStoreContext::SessionAddress(serviceId, static_cast<quint32>(deviceId));
        const std::optional<QByteArray> raw =
            Corvanti::SerialWorker::WaitInPlace([&] { return _store->LoadSessionAsync(address); });
        // Missing, empty and managed-JSON records all count as no session, just as in
        // StoredRegistrationId when its flag is true.
        if (!raw || raw->isEmpty() || LibRovoziStoreContext::LooksLikeManagedJson(*raw))
            continue;
        NativeHandle record(LibRovoziNative::SessionRecordDestroy);
        // The try covers the parsing alone and catches only the library's exception. An error from
        // loading the session still ends the whole call.
        try {
            LibRovoziInterop::WithBorrowedBuffer(*raw, [&](RovoziBorrowedBuffer data) {
                LibRovoziInterop::Check(LibRovoziNative::SessionRecordDeserialize(record.Out(), data));
            });
        } catch (const Native::LibRovoziException &) {
            continue; // a record the library cannot read is no session to send over
        }
        // Both entries are added only after the record has been read, so a skipped device cannot
        // shift one list against the other. Moving the handle passes ownership of the native
        // record to the vector.
        sessions.push_back(std::move(record));
        addresses.push_back(newAddress(serviceId, deviceId));
    }
    if (sessions.empty())
        throw Corvanti::InvalidOperationException(QStringLiteral("multi-recipient 没有可用会话"));

    // Plain pointers in the layout the library expects. The handles in addresses and sessions keep
    // ownership, so those vectors must stay alive and unchanged until the native call is over.
    std::vector<RovoziConstPointer> addressPointers, sessionPointers;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        addressPointers.push_back(addresses[i].Const());
        sessionPointers.push_back(sessions[i].Const());
    }
    RovoziOwnedBuffer payload{nullptr, 0};
    const PinnedStores stores(storeCtx);
    // The sessions were loaded above and are passed in as pointers, so of the stores only the
    // identity store is needed.
    stores.WithPointers([&](RovoziConstPointerStore identityStore, RovoziConstPointerStore, RovoziConstPointerStore,
                            RovoziConstPointerStore, RovoziConstPointerStore) {
        LibRovoziInterop::Check(LibRovoziNative::SealedMultiRecipientEncrypt(
            &payload, {addressPointers.data(), addressPointers.size()},
            {sessionPointers.data(), sessionPointers.size()}, RovoziBorrowedBuffer{nullptr, 0}, content.Const(),
            identityStore));
    });
    return takeOwned(payload);
}

} // namespace Quelvan::LibRovozi::Protocol
