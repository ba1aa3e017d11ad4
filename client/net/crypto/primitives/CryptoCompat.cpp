/*
 * Gives the content ciphers an AES-GCM blob that carries its own nonce and tag, and a UUID reader
 * for either byte order.
 */
#include "client/net/crypto/primitives/CryptoCompat.h"

#include "common/Errors.h"
#include "common/Identifiers.h"

#include <algorithm>

namespace Quelvan::Protocol::Crypto {

AesGcm AesGcmCompat::Create(QByteArrayView key, int tagSizeInBytes)
{
    return AesGcm(key, tagSizeInBytes);
}

QByteArray sealAesGcmBlob(QByteArrayView key, QByteArrayView plaintext)
{
    // GCM must not see a nonce twice under one key, so each call draws a new one and stores it in
    // front.
    const QByteArray nonce = Corvanti::Crypto::randomBytes(12);
    QByteArray tag;
    const QByteArray ciphertext = AesGcm(key, 16).Encrypt(nonce, plaintext, tag);
    return nonce + ciphertext + tag;
}

QByteArray openAesGcmBlob(QByteArrayView key, QByteArrayView blob)
{
    // 28 is nonce plus tag: a 40-byte blob holds 12 bytes of ciphertext from offset 12.
    return AesGcm(key, 16).Decrypt(blob.first(12), blob.sliced(12, blob.size() - 28), blob.sliced(blob.size() - 16));
}

QUuid GuidCompat::FromBytes(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() != 16)
        throw Corvanti::ArgumentException(QStringLiteral("Byte array for GUID must be exactly 16 bytes long."),
                                          QStringLiteral("bytes"));
    if (bigEndian)
        return *Corvanti::Uuid::TryFromBytes(bytes);
    // The mixed-endian layout: the 4-, 2- and 2-byte fields are stored little-endian, the last 8 bytes as they are.
    QByteArray rfc4122 = bytes.toByteArray();
    // Reversing a field in place makes it big-endian: 33 22 11 00 becomes 00 11 22 33.
    std::reverse(rfc4122.begin(), rfc4122.begin() + 4);
    std::reverse(rfc4122.begin() + 4, rfc4122.begin() + 6);
    std::reverse(rfc4122.begin() + 6, rfc4122.begin() + 8);
    return *Corvanti::Uuid::TryFromBytes(rfc4122);
}

} // namespace Quelvan::Protocol::Crypto
