#pragma once
// AES-GCM context and UUID-from-bytes reader used by the content ciphers.
//
// Failure kinds of the content ciphers (common/Errors.h), which callers tell apart:
// - ArgumentException: a caller passed a value of the wrong length, or none where one is needed;
// - InvalidOperationException: the data is malformed or too short, or failed a check that is not a
//   cryptographic one (the attachment MAC among them);
// - CryptographicException: a cryptographic check or operation failed (the provisioning MAC, the device
//   name's synthetic IV, a GCM tag, and every failure of the AES decryptor).

#include "common/crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUuid>

namespace Quelvan::Protocol::Crypto {

// AES-GCM under one key with a fixed tag length; the nonce is 12 bytes.
using AesGcm = Corvanti::Crypto::AesGcm;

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
