#include "client/librovozi/managed/XEd25519.h"

#include "client/librovozi/managed/X25519.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <sodium.h>

namespace Quelvan::LibRovozi::Managed {

QByteArray XEd25519::Sign(QByteArrayView curve25519PrivateKey, QByteArrayView message)
{
    if (curve25519PrivateKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("private key must be 32 bytes"),
                                          QStringLiteral("curve25519PrivateKey"));
    QByteArray seed = Corvanti::Crypto::sha512(curve25519PrivateKey).first(32);
    if (!X25519::SodiumReady()) {
        QByteArray signature = SignManaged(seed, message);
        Corvanti::Crypto::secureClear(seed.data(), seed.size());
        return signature;
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char *>(seed.constData()));
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()), quint64(message.size()), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    Corvanti::Crypto::secureClear(seed.data(), seed.size());
    return signature;
}

QByteArray XEd25519::SignManaged(QByteArrayView seed, QByteArrayView message)
{
    return Corvanti::Crypto::ed25519Sign(seed, message);
}

} // namespace Quelvan::LibRovozi::Managed
