#include "client/net/crypto/provisioning/ProvisioningCrypto.h"

#include "client/net/crypto/primitives/CryptoErrors.h"
#include "client/net/crypto/primitives/CryptoPrimitives.h"

namespace Quelvan::Protocol::Crypto {

ProvisioningCrypto::Secrets ProvisioningCrypto::DeriveSecrets(QByteArrayView input, QByteArrayView salt,
                                                              QByteArrayView info)
{
    const QByteArray okm = Primitives::hkdfSha256(input, salt, info, 96);
    return {okm.mid(0, 32), okm.mid(32, 32), okm.mid(64, 32)};
}

ProvisioningCrypto::Secrets ProvisioningCrypto::DeriveProvisioningSecrets(QByteArrayView sharedSecret)
{
    return DeriveSecrets(sharedSecret, QByteArray(32, '\0'), QByteArrayView(ProvisioningInfo));
}

QByteArray ProvisioningCrypto::HmacSha256(QByteArrayView key, QByteArrayView plaintext)
{
    return Primitives::hmacSha256(key, plaintext);
}

void ProvisioningCrypto::VerifyHmacSha256(QByteArrayView plaintext, QByteArrayView key, QByteArrayView theirMac,
                                          qsizetype length)
{
    const QByteArray mac = Primitives::hmacSha256(key, plaintext);
    if (theirMac.size() != length || length > mac.size())
        throw CryptographicException(QStringLiteral("Bad MAC length"));
    if (!Primitives::constantTimeEquals(QByteArrayView(mac).first(length), theirMac))
        throw CryptographicException(QStringLiteral("Bad MAC"));
}

QByteArray ProvisioningCrypto::DecryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView ciphertext,
                                                           QByteArrayView iv)
{
    return Primitives::aesCbcDecrypt(key, iv, ciphertext);
}

QByteArray ProvisioningCrypto::EncryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView plaintext,
                                                           QByteArrayView iv)
{
    return Primitives::aesCbcEncrypt(key, iv, plaintext);
}

QByteArray ProvisioningCrypto::GetRandomBytes(qsizetype size)
{
    return Primitives::randomBytes(size);
}

} // namespace Quelvan::Protocol::Crypto
