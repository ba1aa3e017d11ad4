/*
 * Creates X25519 key pairs and computes shared secrets, with libsodium when it is usable and with
 * the common crypto helpers otherwise. Key creation and agreement ask SodiumAvailability which
 * path to take; its answer sits in one atomic shared by all threads, and once libsodium is found
 * missing the process stays on the other path. New private keys are clamped before their public
 * key is computed, and a peer's public key is reduced to 32 raw bytes before agreement.
 */
#include "client/net/crypto/primitives/Curve25519.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <sodium.h>

#include <atomic>

namespace Quelvan::Protocol::Crypto {

namespace {

const unsigned char *u(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

unsigned char *u(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

// The C functions take bare pointers and read 32 bytes, so the length has to be checked before the
// call.
void requirePrivateKey(QByteArrayView key)
{
    if (key.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("private key must be 32 bytes"), QStringLiteral("privateKey"));
}

// Both paths fail with the same type and text, so callers see no difference between them.
[[noreturn]] void agreementFailed()
{
    throw Corvanti::InvalidOperationException(QStringLiteral("X25519 agreement failed"));
}

// 0 = not tried, 1 = libsodium usable, 2 = libsodium missing (never left).
std::atomic<int> g_sodiumState{0};

void initialiseSodium()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure and repeated or concurrent calls do no harm.
    if (sodium_init() < 0)
        throw SodiumUnavailableException("libsodium could not be initialised");
}

} // namespace

// Checks lengths only, not that the two halves belong together. Both are copied, so the views need
// not outlive the call.
Curve25519KeyPair::Curve25519KeyPair(QByteArrayView privateKey, QByteArrayView publicKeyRaw)
{
    if (privateKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("private key must be 32 bytes"), QStringLiteral("privateKey"));
    if (publicKeyRaw.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("public key must be 32 bytes"),
                                          QStringLiteral("publicKeyRaw"));
    m_privateKey = privateKey.toByteArray();
    m_publicKeyRaw = publicKeyRaw.toByteArray();
}

QByteArray Curve25519KeyPair::SerializePublicKey() const
{
    QByteArray out;
    out.reserve(33);
    out.append(char(DjbType));
    out.append(m_publicKeyRaw);
    return out;
}

// Length decides first: 32 bytes are taken as raw whatever they start with, while 33 bytes must
// begin with the type byte.
QByteArray Curve25519KeyPair::StripTypeByte(QByteArrayView serializedPublicKey)
{
    if (serializedPublicKey.size() == 32)
        return serializedPublicKey.toByteArray();
    if (serializedPublicKey.size() == 33 && quint8(serializedPublicKey[0]) == DjbType)
        return serializedPublicKey.sliced(1).toByteArray();
    throw Corvanti::ArgumentException(QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"),
                                      QStringLiteral("serializedPublicKey"));
}

// Clearing the low three bits makes the scalar a multiple of 8; in the last byte the top bit is
// cleared and the next one set. A last byte of 0xFF becomes 0x7F and 0x00 becomes 0x40. Clamping
// twice changes nothing more.
void Curve25519::ClampPrivateKey(QByteArray &privateKey)
{
    if (privateKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("private key must be 32 bytes"), QStringLiteral("privateKey"));
    privateKey[0] = char(quint8(privateKey[0]) & 0xF8);
    privateKey[31] = char((quint8(privateKey[31]) & 0x7F) | 0x40);
}

Curve25519KeyPair Curve25519::GenerateKeyPair()
{
    return SodiumAvailability::TryX25519() ? GenerateKeyPairSodium() : GenerateKeyPairManaged();
}

Curve25519KeyPair Curve25519::CreateKeyPair(QByteArrayView incomingPrivateKey)
{
    if (incomingPrivateKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("key must be 32 bytes long"),
                                          QStringLiteral("incomingPrivateKey"));
    // Works on a copy, so the caller's key is untouched; the returned pair holds the clamped form,
    // which can differ from the input.
    QByteArray priv = incomingPrivateKey.toByteArray();
    ClampPrivateKey(priv);
    const QByteArray pub = SodiumAvailability::TryX25519() ? PublicKeySodium(priv) : PublicKeyManaged(priv);
    return Curve25519KeyPair(priv, pub);
}

QByteArray Curve25519::CalculateAgreement(QByteArrayView theirPublicKeySerialized, QByteArrayView ourPrivateKey)
{
    const QByteArray theirRaw = Curve25519KeyPair::StripTypeByte(theirPublicKeySerialized);
    return SodiumAvailability::TryX25519() ? CalculateAgreementSodium(theirRaw, ourPrivateKey)
                                           : CalculateAgreementManaged(theirRaw, ourPrivateKey);
}

Curve25519KeyPair Curve25519::GenerateKeyPairSodium()
{
    QByteArray priv(32, Qt::Uninitialized);
    randombytes_buf(priv.data(), 32);
    ClampPrivateKey(priv);
    return Curve25519KeyPair(priv, PublicKeySodium(priv));
}

Curve25519KeyPair Curve25519::GenerateKeyPairManaged()
{
    QByteArray priv = Corvanti::Crypto::randomBytes(32);
    ClampPrivateKey(priv);
    return Curve25519KeyPair(priv, PublicKeyManaged(priv));
}

QByteArray Curve25519::PublicKeySodium(QByteArrayView clampedPrivateKey)
{
    requirePrivateKey(clampedPrivateKey);
    QByteArray pub(32, Qt::Uninitialized);
    if (crypto_scalarmult_base(u(pub), u(clampedPrivateKey)) != 0)
        throw Corvanti::CryptographicException(QStringLiteral("X25519 public key computation failed"));
    return pub;
}

QByteArray Curve25519::PublicKeyManaged(QByteArrayView clampedPrivateKey)
{
    requirePrivateKey(clampedPrivateKey);
    return Corvanti::Crypto::x25519PublicKey(clampedPrivateKey);
}

// crypto_scalarmult clamps its own copy of the scalar, so an unclamped private key gives the same
// secret as its clamped form.
QByteArray Curve25519::CalculateAgreementSodium(QByteArrayView theirRaw, QByteArrayView ourPrivateKey)
{
    if (theirRaw.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"),
                                          QStringLiteral("theirRaw"));
    requirePrivateKey(ourPrivateKey);
    QByteArray shared(32, Qt::Uninitialized);
    // libsodium refuses small-order points and an all-zero result with -1.
    if (crypto_scalarmult(u(shared), u(ourPrivateKey), u(theirRaw)) != 0)
        agreementFailed();
    return shared;
}

QByteArray Curve25519::CalculateAgreementManaged(QByteArrayView theirRaw, QByteArrayView ourPrivateKey)
{
    if (theirRaw.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"),
                                          QStringLiteral("theirRaw"));
    requirePrivateKey(ourPrivateKey);
    // libcrypto refuses an all-zero result itself; the OR below keeps the rule independent of that.
    const std::optional<QByteArray> shared = Corvanti::Crypto::x25519Agreement(ourPrivateKey, theirRaw);
    // The OR stays 0 only if every byte is 0, and the loop reads all 32 bytes of a secret without
    // stopping at the first nonzero one.
    unsigned char any = 0;
    if (shared)
        for (char c : *shared)
            any |= quint8(c);
    if (!shared || any == 0)
        agreementFailed();
    return *shared;
}

// Tries the initialisation until an outcome is recorded; later calls cost one atomic load.
bool SodiumAvailability::TryX25519()
{
    const int state = g_sodiumState.load(std::memory_order_acquire);
    if (state == 2)
        return false;
    if (state == 1)
        return true;
    try {
        initialiseSodium();
        int expected = 0;
        // Moves only from 0 to 1. If another thread has recorded 2 in the meantime the exchange
        // fails and 2 stands, so the reload decides, not this thread's own success.
        g_sodiumState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
        return g_sodiumState.load(std::memory_order_acquire) == 1;
    } catch (const std::exception &e) {
        // Any other error goes to the caller and leaves the state as it was, so a later call can
        // try again.
        if (!IsMissingSodium(e))
            throw;
        // An unconditional store, so missing wins even over a 1 set by another thread.
        g_sodiumState.store(2, std::memory_order_release);
        return false;
    }
}

bool SodiumAvailability::IsMissingSodium(const std::exception &error)
{
    if (dynamic_cast<const SodiumUnavailableException *>(&error))
        return true;
    try {
        // Throws the nested exception if there is one, and the handler below then examines it in
        // turn, so the cause is found at any depth. Without one this returns and the answer is
        // false.
        std::rethrow_if_nested(error);
    } catch (const std::exception &inner) {
        return IsMissingSodium(inner);
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace Quelvan::Protocol::Crypto
