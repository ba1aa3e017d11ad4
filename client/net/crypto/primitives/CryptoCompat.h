#pragma once
// AES-GCM context and UUID-from-bytes reader used by the content ciphers.

#include <QByteArray>
#include <QByteArrayView>
#include <QUuid>

#include <memory>

namespace Quelvan::Protocol::Crypto {

// AES-GCM under one key with a fixed tag length; the nonce is 12 bytes.
class AesGcm {
public:
    AesGcm(QByteArrayView key, int tagSizeInBytes);

    // Returns the ciphertext (same length as the plaintext) and writes the tag.
    QByteArray Encrypt(QByteArrayView nonce, QByteArrayView plaintext, QByteArray &tag,
                       QByteArrayView associatedData = {}) const;
    // Raises CryptographicException when the tag does not match; no plaintext is returned then.
    QByteArray Decrypt(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                       QByteArrayView associatedData = {}) const;

    int TagSize() const { return m_tagSize; }

private:
    QByteArray m_key;
    int m_tagSize;
};

class AesGcmCompat {
public:
    static AesGcm Create(QByteArrayView key, int tagSizeInBytes);
};

// The blob of profile fields and storage records: 12-byte random nonce, ciphertext, 16-byte tag, no
// associated data. openAesGcmBlob expects at least 28 bytes.
QByteArray sealAesGcmBlob(QByteArrayView key, QByteArrayView plaintext);
QByteArray openAesGcmBlob(QByteArrayView key, QByteArrayView blob);

class GuidCompat {
public:
    // bigEndian: RFC 4122 byte order; otherwise the first three fields are little-endian.
    static QUuid FromBytes(QByteArrayView bytes, bool bigEndian);
};

} // namespace Quelvan::Protocol::Crypto
