/*
 * Sets up sessions from pre-key bundles and encrypts and decrypts messages with one key chain per
 * direction. The entry points check their input and build the address, then hand over to a
 * coroutine that takes the address's turn, loads the SessionState, changes it and saves it before
 * the turn ends. The sender derives its first chain key from several X25519 agreements, and the
 * receiver rebuilds the same secret from the header fields of the message. A received message
 * changes the store only after its MAC and decryption have succeeded.
 */
#include "client/librovozi/managed/SessionCipher.h"

#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/SessionState.h"
#include "client/librovozi/managed/X25519.h"
#include "client/librovozi/protocol/PreKeyBook.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace Quelvan::LibRovozi::Managed {

namespace {

namespace Crypto = Corvanti::Crypto;
using Corvanti::InvalidOperationException;
using Native::RovoziEnvelopeType;
using Protocol::DecryptResult;
using Protocol::EncryptedPayload;
using Protocol::RemotePreKeyBundle;

// A body is one version byte, 16 bytes of IV, the AES-CBC output and these 8 bytes of MAC; with a
// single 16-byte cipher block that makes 41 bytes.
constexpr qsizetype MacSize = 8;
constexpr qsizetype IvSize = 16;

[[noreturn]] void invalidCiphertext()
{
    throw InvalidOperationException(QStringLiteral("Invalid ciphertext"));
}

[[noreturn]] void noSession(const QString &address)
{
    throw InvalidOperationException(QStringLiteral("No session for ") + address);
}

[[noreturn]] void counterUsed()
{
    throw InvalidOperationException(QStringLiteral("Message counter already used"));
}

QByteArray littleEndian(quint32 value)
{
    // May start uninitialized because all four bytes are written: 258 becomes 02 01 00 00.
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

QByteArray truncatedMac(QByteArrayView messageKey, QByteArrayView macedPart)
{
    // The MAC is keyed with a hash of the message key, so AES and HMAC do not share one key. Only
    // the first 8 bytes of the HMAC travel.
    return Crypto::hmacSha256(Crypto::sha256(messageKey), macedPart).first(MacSize);
}

} // namespace

// One received message, cut into its fields. The keys keep their type byte: each is read by the key
// rules only at the check that uses it (the ephemeral when the receive half is chosen, the identity
// with the keys of a new half), so an earlier check speaks first and an unused key refuses nothing.
struct SessionCipher::Message {
    bool preKey = false;
    qint32 counter = 0;
    QByteArray ephemeral;
    QByteArray identity;
    quint32 signedPreKeyId = 0;
    quint32 oneTimePreKeyId = NoPreKeyId;
    QByteArray body;

    static Message Parse(bool preKeyMessage, const QByteArray &ciphertext)
    {
        const qsizetype header = preKeyMessage ? PreKeyHeaderSize : RatchetHeaderSize;
        // Covers a message that ends within or right after the header; a longer one with too short
        // a body falls to the next check.
        if (preKeyMessage && ciphertext.size() <= PreKeyHeaderSize)
            throw InvalidOperationException(QStringLiteral("Ciphertext too short for session bootstrap"));
        // Every fixed offset read below, and the MAC split in decryptAsync, relies on this
        // minimum.
        if (ciphertext.size() < header + MinimumBodySize)
            invalidCiphertext();
        Message m;
        m.preKey = preKeyMessage;
        const char *p = ciphertext.constData();
        // Read as signed: a set top bit gives a negative counter, which the gap check in
        // decryptAsync refuses.
        m.counter = qFromLittleEndian<qint32>(p);
        // The layout mirrors encryptAsync: counter at 0, ephemeral at 4, identity at 37, signed
        // pre-key id at 70, one-time id at 74, which makes 78 bytes of header before the body. A
        // message without the pre-key part has only the first two fields.
        m.ephemeral = ciphertext.mid(4, 33);
        if (preKeyMessage) {
            m.identity = ciphertext.mid(37, 33);
            m.signedPreKeyId = qFromLittleEndian<quint32>(p + 70);
            m.oneTimePreKeyId = qFromLittleEndian<quint32>(p + 74);
        }
        m.body = ciphertext.sliced(header);
        return m;
    }
};

SessionCipher::SessionCipher(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                             std::shared_ptr<const Core::Models::AccountCredentials> credentials)
    : _store(std::move(store)), _credentials(std::move(credentials))
{
    if (!_store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
    if (!_credentials)
        throw Corvanti::ArgumentNullException(QStringLiteral("credentials"));
}

std::pair<QByteArray, QByteArray> SessionCipher::DeriveRootAndChain(QByteArrayView master)
{
    // Both sides must use the same salt, label and length, or their chains differ from the first
    // message on. The 64 bytes split into 32 for the root and 32 for the chain.
    const QByteArray okm = Crypto::hkdfSha256(master, QByteArray(32, '\0'), "RovoziText", 64);
    return {okm.first(32), okm.sliced(32)};
}

std::pair<QByteArray, QByteArray> SessionCipher::DeriveMessageKey(QByteArrayView chainKey)
{
    // The first value is the message key, the second the next chain key. The two inputs differ so
    // that neither value gives away the other, and HMAC cannot be run backwards, so a later chain
    // key does not reveal earlier message keys.
    return {Crypto::hmacSha256(chainKey, QByteArray(1, '\x01')), Crypto::hmacSha256(chainKey, QByteArray(1, '\x02'))};
}

QString SessionCipher::Address(const QString &serviceId, qint32 deviceId)
{
    // Device 0 counts as device 1: "abc" with 0 or 1 gives "abc.1", and so the same lock and the
    // same session record.
    return serviceId + u'.' + QString::number(deviceId == 0 ? 1 : deviceId);
}

// The views may point into temporaries of the call, as the braced lists here do: those live until
// the full expression ends, and the bytes are copied before that.
QByteArray SessionCipher::Concat(std::initializer_list<QByteArrayView> parts)
{
    QByteArray out;
    qsizetype size = 0;
    for (QByteArrayView part : parts)
        size += part.size();
    out.reserve(size);
    for (QByteArrayView part : parts)
        out.append(part);
    return out;
}

QByteArray SessionCipher::ownIdentityPrivate() const
{
    // Read on each call and not cached, so a change to the shared credentials takes effect with
    // the next message.
    return _credentials->AciIdentityPrivateKey;
}

// ---- sending ----

QCoro::Task<void> SessionCipher::ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                                          RemotePreKeyBundle bundle, std::stop_token ct)
{
    // Key forms are checked before anything is computed or stored.
    X25519::StripTypeByte(bundle.IdentityKey);
    // The stripped bytes are dropped; the call is made for its check alone.
    X25519::StripTypeByte(bundle.SignedPreKeyPublic);
    // Built in its own statement because the service id is moved in the next call, where the order
    // of evaluating the arguments is not fixed.
    QString address = Address(recipientServiceId, deviceId);
    return processBundleAsync(std::move(recipientServiceId), std::move(address), std::move(bundle), std::move(ct));
}

QCoro::Task<void> SessionCipher::processBundleAsync(QString recipientServiceId, QString address,
                                                    RemotePreKeyBundle bundle, std::stop_token ct)
{
    const QByteArray own = ownIdentityPrivate();
    const X25519KeyPair eph = X25519::GenerateKeyPair();
    // The one-time pre-key takes part only when the receiver can tell which one it is.
    const bool withOneTime =
        bundle.PreKeyId && *bundle.PreKeyId != NoPreKeyId && bundle.PreKeyPublic && !bundle.PreKeyPublic->isEmpty();
    // decryptAsync computes the same agreements in the same order from the opposite halves:
    // identity with identity, signed pre-key with ephemeral, identity with ephemeral, one-time
    // pre-key with ephemeral. Each gives 32 bytes, so the master is 128 bytes with a one-time
    // pre-key and 96 without. Changing the order on one side alone breaks every new session.
    const QByteArray master = Concat({
        X25519::CalculateAgreement(bundle.IdentityKey, own),
        X25519::CalculateAgreement(bundle.SignedPreKeyPublic, eph.PrivateKey),
        X25519::CalculateAgreement(bundle.IdentityKey, eph.PrivateKey),
        withOneTime ? X25519::CalculateAgreement(*bundle.PreKeyPublic, eph.PrivateKey) : QByteArray(),
    });
    const auto [root, chain] = DeriveRootAndChain(master);

    // Nothing above touches stored state, so the turn starts only here. It is held to the end of
    // the coroutine, which keeps another call for this address from saving between the load and
    // the save.
    AddressLock::Turn turn = co_await _locks.Acquire(address);
    SessionState state;
    if (const std::optional<QByteArray> raw = co_await _store->LoadSessionAsync(address, ct)) {
        // A record that cannot be read is replaced whole, as a new bundle always could.
        try {
            state = SessionState::Decode(*raw);
        } catch (const std::exception &) {
            state = SessionState{};
        }
    }
    // Only the sending side and the peer's data are replaced. The receive half, skipped keys and
    // seen bootstrap keys of a readable record stay, so messages the peer has already sent can
    // still be read.
    state.RegistrationId = bundle.RegistrationId;
    state.RootKey = root;
    state.SendChainKey = chain;
    // The counter restarts with the new chain, because the receiver derives a new half from
    // counter 0.
    state.SendCounter = 0;
    state.TheirIdentityKey = X25519::StripTypeByte(bundle.IdentityKey);
    state.TheirRatchetKey = X25519::StripTypeByte(bundle.SignedPreKeyPublic);
    state.OurEphemeralPrivate = eph.PrivateKey;
    state.OurEphemeralPublic = eph.PublicKey;
    state.TheirSignedPreKeyId = bundle.SignedPreKeyId;
    // Stays empty when the one-time pre-key took no part; the header then carries NoPreKeyId and
    // the receiver leaves out the same agreement.
    state.TheirPreKeyId = withOneTime ? bundle.PreKeyId : std::nullopt;
    state.IsPreKeySession = true;

    // The identity goes first: if this save fails, no session is stored for an identity that was
    // not recorded.
    co_await _store->SaveIdentityAsync(recipientServiceId, state.TheirIdentityKey, ct);
    co_await _store->SaveSessionAsync(address, SessionState::Encode(state), ct);
}

QCoro::Task<EncryptedPayload> SessionCipher::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                          QByteArray plaintext, std::stop_token ct)
{
    return encryptAsync(Address(recipientServiceId, deviceId), std::move(plaintext), std::move(ct));
}

QCoro::Task<EncryptedPayload> SessionCipher::encryptAsync(QString address, QByteArray plaintext, std::stop_token ct)
{
    AddressLock::Turn turn = co_await _locks.Acquire(address);
    const std::optional<QByteArray> raw = co_await _store->LoadSessionAsync(address, ct);
    if (!raw)
        noSession(address);
    SessionState state = SessionState::Decode(*raw);
    // A record can exist without a sending side, when this address has so far only been received
    // from.
    if (!state.HasSendHalf())
        noSession(address);

    // Each message uses up one step of the chain; the old chain key is overwritten so that the
    // step cannot be repeated.
    const auto [messageKey, next] = DeriveMessageKey(state.SendChainKey);
    state.SendChainKey = next;
    const qint32 counter = state.SendCounter;
    // Adding as unsigned keeps the step past 2147483647 defined, where signed overflow would not
    // be.
    state.SendCounter = qint32(quint32(counter) + 1u);

    const QByteArray iv = Crypto::randomBytes(IvSize);
    // Version and IV are part of what the MAC covers, so a change to either is noticed before
    // anything is decrypted.
    const QByteArray maced = Concat({QByteArray(1, Version), iv, Crypto::aesCbcEncrypt(messageKey, iv, plaintext)});
    // The field order must match Message::Parse. Every message carries the full bootstrap header,
    // so the receiver can start its half from whichever arrives first: if that is counter 3, it
    // keeps the keys of 0, 1 and 2 for the late ones.
    const QByteArray ciphertext = Concat({
        littleEndian(quint32(counter)),
        state.OurEphemeralPublic,
        X25519::PublicKey(ownIdentityPrivate()),
        littleEndian(state.TheirSignedPreKeyId),
        littleEndian(state.TheirPreKeyId.value_or(NoPreKeyId)),
        maced,
        truncatedMac(messageKey, maced),
    });

    // Saved before the ciphertext is handed out. If the save fails the caller gets no message, so
    // no key is used for a sent message and then again for another.
    co_await _store->SaveSessionAsync(address, SessionState::Encode(state), ct);
    co_return EncryptedPayload{RovoziEnvelopeType::PreKeyBundle, ciphertext, state.RegistrationId};
}

// ---- receiving ----

QCoro::Task<DecryptResult> SessionCipher::DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                       qint32 envelopeType, QByteArray ciphertext, std::stop_token ct)
{
    return DecryptAsync(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext), _store,
                        std::move(ct));
}

QCoro::Task<DecryptResult> SessionCipher::DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                       qint32 envelopeType, QByteArray ciphertext,
                                                       std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                       std::stop_token ct)
{
    if (!state)
        throw Corvanti::ArgumentNullException(QStringLiteral("state"));
    // Apart from PreKeyBundle, the remaining types are all parsed as messages with the short
    // header.
    if (envelopeType == RovoziEnvelopeType::UnidentifiedSender)
        throw Corvanti::NotSupportedException(
            QStringLiteral("Sealed sender requires librovozi_ffi (UsesNativeFfi=true)"));
    // The lengths are checked first, before the store is read.
    Message message = Message::Parse(envelopeType == RovoziEnvelopeType::PreKeyBundle, ciphertext);
    QString address = Address(senderServiceId, senderDeviceId);
    return decryptAsync(std::move(senderServiceId), senderDeviceId, std::move(address), std::move(message),
                        std::move(state), std::move(ct));
}

QCoro::Task<DecryptResult> SessionCipher::decryptAsync(QString senderServiceId, qint32 senderDeviceId, QString address,
                                                       Message m,
                                                       std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                       std::stop_token ct)
{
    AddressLock::Turn turn = co_await _locks.Acquire(address);
    const std::optional<QByteArray> raw = co_await store->LoadSessionAsync(address, ct);
    // A missing record is no error yet: a pre-key message can start from the empty state, while a
    // message with the short header fails below for lack of a receive half.
    SessionState state = raw ? SessionState::Decode(*raw) : SessionState{};

    // Which receive half: the stored one, or a new one started by this message.
    bool newHalf = false;
    QByteArray ephemeral;
    // Canonical form makes two encodings of one key compare equal. Without it a repeated message
    // whose ignored bit differs would pass for a new half.
    if (m.preKey)
        ephemeral = X25519::Canonical(X25519::StripTypeByte(m.ephemeral));
    else if (!state.HasReceiveHalf())
        noSession(address);
    // A message that arrives after later ones of its half reads with the key kept when they came,
    // whether its half is still the current one or not.
    const QByteArray halfKey = m.preKey ? ephemeral : X25519::Canonical(state.ReceiveRatchetKey);
    // An index into the skipped keys, or negative when none is kept for this half and counter.
    const qsizetype kept = state.FindSkippedKey(halfKey, m.counter);

    qint64 gap = 0;
    if (kept < 0) {
        // As each message repeats the bootstrap header, a pre-key message starts a new half only
        // if its ephemeral differs from the current one; otherwise it continues the stored chain.
        if (m.preKey && (!state.HasReceiveHalf() || X25519::Canonical(state.ReceiveRatchetKey) != ephemeral)) {
            // Starting an earlier half again would run its chain from counter 0 and accept
            // messages already read. Late messages of such a half get through only by a kept key,
            // found above.
            const bool seen = std::any_of(state.SeenBootstrapKeys.cbegin(), state.SeenBootstrapKeys.cend(),
                                          [&](const QByteArray &key) { return X25519::Canonical(key) == ephemeral; });
            if (seen)
                counterUsed();
            newHalf = true;
        }
        // With a stored counter of 5, message 8 gives a gap of 3 and the keys of 5, 6 and 7 are
        // kept; message 4 gives -1 and is refused. The 64-bit type keeps the subtraction from
        // overflowing.
        gap = qint64(m.counter) - (newHalf ? 0 : qint64(state.ReceiveCounter));
        if (gap < 0)
            counterUsed();
        // The limit bounds the derivations one message can cause before its MAC is checked. The
        // largest qint32 is refused because the counter plus one is stored below.
        if (gap > MaximumCounterGap || m.counter == std::numeric_limits<qint32>::max())
            throw InvalidOperationException(QStringLiteral("Message counter too far ahead"));
    }

    QByteArray root;
    QByteArray chain;
    std::optional<quint32> consumedPreKeyId;
    if (newHalf) {
        // Id 0 holds the key book, never a key.
        std::optional<QByteArray> signedRaw;
        if (m.signedPreKeyId != Protocol::PreKeyBook::StoreId)
            signedRaw = co_await store->LoadSignedPreKeyAsync(m.signedPreKeyId, ct);
        if (!signedRaw)
            throw InvalidOperationException(QStringLiteral("Unknown signed pre-key id ") +
                                            QString::number(m.signedPreKeyId));
        const QByteArray signedPrivate = KeyManager::DeserializeKeyPair(*signedRaw).PrivateKey;
        QByteArray oneTimePrivate;
        if (m.oneTimePreKeyId != NoPreKeyId) {
            const std::optional<QByteArray> oneTime = co_await store->LoadPreKeyAsync(m.oneTimePreKeyId, ct);
            // One-time pre-keys are removed after use, so a further new half that names the same
            // one ends here.
            if (!oneTime)
                throw InvalidOperationException(QStringLiteral("Unknown one-time pre-key id ") +
                                                QString::number(m.oneTimePreKeyId));
            oneTimePrivate = *oneTime;
            // Only noted for now; the key is removed once the message has been read and the
            // session saved.
            consumedPreKeyId = m.oneTimePreKeyId;
        }
        const QByteArray own = ownIdentityPrivate();
        // The counterpart of the master in processBundleAsync, with the same order of parts.
        const QByteArray master = Concat({
            X25519::CalculateAgreement(m.identity, own),
            X25519::CalculateAgreement(m.ephemeral, signedPrivate),
            X25519::CalculateAgreement(m.ephemeral, own),
            consumedPreKeyId ? X25519::CalculateAgreement(m.ephemeral, oneTimePrivate) : QByteArray(),
        });
        std::tie(root, chain) = DeriveRootAndChain(master);
    } else if (kept < 0) {
        // A receive half exists on this path: a short-header message without one was refused
        // above, and a pre-key message without one sets `newHalf`.
        chain = *state.ReceiveChainKey;
    }
    // The keys of the counters this message skips over, kept for their messages.
    QList<SkippedMessageKey> skipped;
    const qint32 firstSkipped = newHalf ? 0 : state.ReceiveCounter;
    // Works on local copies only. When a kept key was found the gap is 0 and nothing is derived.
    for (qint64 i = 0; i < gap; ++i) {
        auto [skippedKey, nextChain] = DeriveMessageKey(chain);
        skipped.append({halfKey, qint32(firstSkipped + i), std::move(skippedKey)});
        chain = std::move(nextChain);
    }
    QByteArray messageKey;
    QByteArray next;
    if (kept >= 0)
        messageKey = state.SkippedMessageKeys[kept].MessageKey;
    else
        std::tie(messageKey, next) = DeriveMessageKey(chain);

    // The split cannot run out of range, since Parse has checked the body's minimum size.
    const QByteArrayView maced = QByteArrayView(m.body).first(m.body.size() - MacSize);
    // Checked before the version byte and the padding are looked at, so altered data gets no
    // further. The comparison takes constant time so that its duration does not tell how many
    // bytes matched.
    if (!Crypto::constantTimeEquals(truncatedMac(messageKey, maced), QByteArrayView(m.body).last(MacSize)))
        throw Corvanti::CryptographicException(QStringLiteral("Bad message MAC"));
    if (m.body[0] != Version)
        invalidCiphertext();
    // Offset 1 skips the version byte, the next 16 bytes are the IV and the rest is the cipher
    // text.
    const QByteArray plaintext = Crypto::aesCbcDecrypt(messageKey, maced.sliced(1, IvSize), maced.sliced(1 + IvSize));

    if (kept >= 0) {
        // Its key is spent; the half stays where it is.
        state.SkippedMessageKeys.removeAt(kept);
    } else {
        state.ReceiveChainKey = next;
        // The next counter expected; after message 8 it is 9. The check against the largest qint32
        // keeps this from overflowing.
        state.ReceiveCounter = m.counter + 1;
        // The keys of earlier halves stay: their late messages still read.
        state.SkippedMessageKeys.append(skipped);
        // New keys are appended at the end, so cutting from the front drops the oldest.
        if (const qsizetype excess = state.SkippedMessageKeys.size() - SessionState::SkippedMessageKeysKept; excess > 0)
            state.SkippedMessageKeys.remove(0, excess);
    }
    if (newHalf) {
        // Stored only now that the MAC has proved the new half; a forged bootstrap message must
        // not replace a working one.
        state.ReceiveRootKey = root;
        state.ReceiveRatchetKey = ephemeral;
        state.SeenBootstrapKeys.append(ephemeral);
        // The oldest ephemerals go first, which bounds the size of the record.
        while (state.SeenBootstrapKeys.size() > SessionState::SeenBootstrapKeysKept)
            state.SeenBootstrapKeys.removeFirst();
        // Kept without the ignored top bit, the form every genuine key has.
        co_await store->SaveIdentityAsync(senderServiceId, X25519::Canonical(X25519::StripTypeByte(m.identity)), ct);
    }
    // The session is saved before the one-time pre-key is removed. The other way round, a break
    // between the two would lose the key with no session stored, and the sender's messages on that
    // half could no longer be read.
    co_await store->SaveSessionAsync(address, SessionState::Encode(state), ct);
    if (consumedPreKeyId)
        co_await store->RemovePreKeyAsync(*consumedPreKeyId, ct);

    // Device 0 is reported as 1, in line with the address the session is stored under.
    co_return DecryptResult{plaintext, senderServiceId, senderDeviceId == 0 ? 1 : senderDeviceId};
}

} // namespace Quelvan::LibRovozi::Managed
