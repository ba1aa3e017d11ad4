#include "client/net/crypto/provisioning/ProvisioningCrypto.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Protocol::Crypto {

ProvisioningCrypto::Secrets ProvisioningCrypto::DeriveSecrets(QByteArrayView input, QByteArrayView salt,
                                                              QByteArrayView info)
{
    const QByteArray okm = Corvanti::Crypto::hkdfSha256(input, salt, info, 96);
    return {okm.mid(0, 32), okm.mid(32, 32), okm.mid(64, 32)};
}

ProvisioningCrypto::Secrets ProvisioningCrypto::DeriveProvisioningSecrets(QByteArrayView sharedSecret)
{
    return DeriveSecrets(sharedSecret, QByteArray(32, '\0'), QByteArrayView(ProvisioningInfo));
}

QByteArray ProvisioningCrypto::HmacSha256(QByteArrayView key, QByteArrayView plaintext)
{
    return Corvanti::Crypto::hmacSha256(key, plaintext);
}

void ProvisioningCrypto::VerifyHmacSha256(QByteArrayView plaintext, QByteArrayView key, QByteArrayView theirMac,
                                          qsizetype length)
{
    const QByteArray mac = Corvanti::Crypto::hmacSha256(key, plaintext);
    if (theirMac.size() != length || length > mac.size())
        throw Corvanti::CryptographicException(QStringLiteral("Bad MAC length"));
    if (!Corvanti::Crypto::constantTimeEquals(QByteArrayView(mac).first(length), theirMac))
        throw Corvanti::CryptographicException(QStringLiteral("Bad MAC"));
}

QByteArray ProvisioningCrypto::DecryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView ciphertext,
                                                           QByteArrayView iv)
{
    return Corvanti::Crypto::aesCbcDecrypt(key, iv, ciphertext);
}

QByteArray ProvisioningCrypto::EncryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView plaintext,
                                                           QByteArrayView iv)
{
    return Corvanti::Crypto::aesCbcEncrypt(key, iv, plaintext);
}

QByteArray ProvisioningCrypto::GetRandomBytes(qsizetype size)
{
    return Corvanti::Crypto::randomBytes(size);
}

} // namespace Quelvan::Protocol::Crypto
