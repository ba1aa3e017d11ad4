/*
 * Derives a chain of keys, from master key to storage key to manifest and item keys, and seals
 * data under them with AES-GCM. The derivations yield 32 bytes, the length that Encrypt and
 * Decrypt insist on.
 */
#include "client/net/crypto/ciphers/StorageCipher.h"

#include "client/net/crypto/primitives/CryptoCompat.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Protocol::Crypto {

namespace {

void requireKey(QByteArrayView key)
{
    if (key.size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("Storage key must be 32 bytes"));
}

} // namespace

QByteArray StorageCipher::DeriveStorageServiceKey(QByteArrayView masterKey)
{
    return Corvanti::Crypto::hmacSha256(masterKey, QByteArrayView("Storage Service Encryption"));
}

// The version enters as decimal text, so version 12 uses the label "Manifest_12" and each version
// has its own key.
QByteArray StorageCipher::DeriveManifestKey(QByteArrayView storageKey, quint64 version)
{
    return Corvanti::Crypto::hmacSha256(storageKey, QByteArray("Manifest_") + QByteArray::number(version));
}

QByteArray StorageCipher::DeriveItemKey(QByteArrayView storageKey, QByteArrayView recordIkm, QByteArrayView rawItemId,
                                        const QString &itemIdBase64)
{
    // The two branches use different inputs: this one ignores rawItemId, the other ignores
    // storageKey and itemIdBase64. Passing record key material for an item that was sealed without
    // it therefore gives another key.
    if (recordIkm.isEmpty())
        return Corvanti::Crypto::hmacSha256(storageKey, QByteArray("Item_") + itemIdBase64.toUtf8());
    QByteArray info(ItemKeyInfoPrefix);
    info.append(rawItemId);
    return Corvanti::Crypto::hkdfSha256(recordIkm, {}, info, 32);
}

QByteArray StorageCipher::Encrypt(QByteArrayView key, QByteArrayView plaintext)
{
    requireKey(key);
    return sealAesGcmBlob(key, plaintext);
}

QByteArray StorageCipher::Decrypt(QByteArrayView key, QByteArrayView data)
{
    requireKey(key);
    // The least possible blob is 28 bytes, a nonce and a tag around an empty plaintext.
    if (data.size() < IvLength + TagLength)
        throw Corvanti::InvalidOperationException(QStringLiteral("Storage ciphertext too short"));
    return openAesGcmBlob(key, data);
}

} // namespace Quelvan::Protocol::Crypto
