#include "client/librovozi/managed/X25519.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <sodium.h>

namespace Quelvan::LibRovozi::Managed {

namespace {

const unsigned char *u(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

unsigned char *u(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

void requirePrivateKey(QByteArrayView key)
{
    if (key.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("private key must be 32 bytes"), QStringLiteral("privateKey"));
}

QByteArray withType(const QByteArray &raw)
{
    return QByteArray(1, X25519::DjbType) + raw;
}

QByteArray rawPublicKey(QByteArrayView privateKey)
{
    requirePrivateKey(privateKey);
    if (!X25519::SodiumReady())
        return Corvanti::Crypto::x25519PublicKey(privateKey);
    QByteArray pub(32, Qt::Uninitialized);
    if (crypto_scalarmult_base(u(pub), u(privateKey)) != 0)
        throw Corvanti::CryptographicException(QStringLiteral("X25519 public key computation failed"));
    return pub;
}

} // namespace

bool X25519::SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

X25519KeyPair X25519::GenerateKeyPair()
{
    QByteArray priv = Corvanti::Crypto::randomBytes(32);
    priv[0] = char(quint8(priv[0]) & 0xF8);
    priv[31] = char((quint8(priv[31]) & 0x7F) | 0x40);
    return {priv, withType(rawPublicKey(priv))};
}

QByteArray X25519::PublicKey(QByteArrayView privateKey)
{
    return withType(rawPublicKey(privateKey));
}

QByteArray X25519::CalculateAgreement(QByteArrayView theirPublicKey, QByteArrayView ourPrivateKey)
{
    const QByteArray theirs = StripTypeByte(theirPublicKey);
    requirePrivateKey(ourPrivateKey);
    if (SodiumReady()) {
        QByteArray shared(32, Qt::Uninitialized);
        // libsodium refuses small-order points (an all-zero result) with -1.
        if (crypto_scalarmult(u(shared), u(ourPrivateKey), u(theirs)) == 0)
            return shared;
    } else if (const auto shared = Corvanti::Crypto::x25519Agreement(ourPrivateKey, theirs)) {
        return *shared;
    }
    throw Corvanti::InvalidOperationException(QStringLiteral("X25519 agreement failed"));
}

QByteArray X25519::StripTypeByte(QByteArrayView publicKey)
{
    if (publicKey.size() == 32)
        return publicKey.toByteArray();
    if (publicKey.size() == 33 && publicKey[0] == DjbType)
        return publicKey.sliced(1).toByteArray();
    throw Corvanti::ArgumentException(QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"),
                                      QStringLiteral("publicKey"));
}

QByteArray X25519::Canonical(QByteArrayView rawPublicKey)
{
    QByteArray out = rawPublicKey.toByteArray();
    if (!out.isEmpty())
        out[out.size() - 1] = char(quint8(out[out.size() - 1]) & 0x7F);
    return out;
}

} // namespace Quelvan::LibRovozi::Managed
