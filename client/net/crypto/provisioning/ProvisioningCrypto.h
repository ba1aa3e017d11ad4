#pragma once
// Key derivation, MAC and AES-CBC functions of device provisioning, used by the other content ciphers too.

#include <QByteArray>
#include <QByteArrayView>

#include <tuple>

namespace Quelvan::Protocol::Crypto {

class ProvisioningCrypto {
public:
    using Secrets = std::tuple<QByteArray, QByteArray, QByteArray>;

    // HKDF-SHA256 to 96 bytes, split into three 32-byte keys in output order.
    static Secrets DeriveSecrets(QByteArrayView input, QByteArrayView salt, QByteArrayView info);
    // (cipher key, MAC key, third key) of a provisioning envelope.
    static Secrets DeriveProvisioningSecrets(QByteArrayView sharedSecret);

    static QByteArray HmacSha256(QByteArrayView key, QByteArrayView plaintext);
    // Raises CryptographicException "Bad MAC length" or "Bad MAC".
    static void VerifyHmacSha256(QByteArrayView plaintext, QByteArrayView key, QByteArrayView theirMac,
                                 qsizetype length);

    static QByteArray DecryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView ciphertext, QByteArrayView iv);
    static QByteArray EncryptAes256CbcPkcsPadding(QByteArrayView key, QByteArrayView plaintext, QByteArrayView iv);

    static QByteArray GetRandomBytes(qsizetype size);

    static constexpr const char ProvisioningInfo[] = "Rovozi Provisioning Message";
};

} // namespace Quelvan::Protocol::Crypto
