#pragma once
// Text <-> Base64 cipher text under a caller's key text: AES-256-CBC, PKCS#7 padding, zero IV.
// This is the format of exchanged agent files, not a protection: with a fixed IV and no MAC equal
// texts give equal cipher texts and changes go unnoticed.

#include "common/Errors.h"

#include <QByteArray>
#include <QString>

namespace Corvanti::Core::Utils {

class AESHelper {
public:
    static QString Encrypt(const QString &plainText, const QString &key);
    // Throws Corvanti::CryptographicException for bad Base64, a wrong key or damaged input.
    static QString Decrypt(const QString &cipherText, const QString &key);

    // The 32 key bytes: the key's UTF-8 bytes padded on the right with '0' and cut at 32 bytes.
    // Cutting bytes (not characters) keeps a non-ASCII key at exactly 32 bytes.
    static QByteArray DeriveKey(const QString &key);
};

} // namespace Corvanti::Core::Utils
