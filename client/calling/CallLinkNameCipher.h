#pragma once
// A call link's name, encrypted under a key derived from the link's root key: a 12-byte nonce, then
// the AES-256-GCM-SIV sealing (ciphertext and 16-byte tag) of the padded UTF-8 name, no associated
// data. The padding (the name, 0x80, zeros) makes nonce and plaintext a multiple of 32 bytes, so an
// encrypted name is 16 bytes longer than a multiple of 32. Also the restrictions vocabulary.
//
// DeriveKey, Encrypt and EncryptWithNonce raise ArgumentException for wrong sizes (the caller's
// fault); the Try readers answer none and never throw.

#include "client/core/calls/CallRandom.h"
#include "client/core/calls/CallingConstants.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

class CallLinkNameCipher {
public:
    static constexpr const char *HkdfInfo = CallingConstants::CallLinkNameKeyInfo;
    static constexpr int BlockSize = 32;
    static constexpr quint8 PadMarker = 0x80;
    static constexpr int MaxNameBytes = 256;
    static constexpr int NonceLength = 12;
    static constexpr int TagLength = 16;

    // HKDF-SHA256 of the 16-byte root key, empty salt, the name-key label; 32 bytes.
    static QByteArray DeriveKey(QByteArrayView rootKey);
    // Empty for an empty name; a fresh nonce from random otherwise. At most 256 name bytes.
    static QByteArray Encrypt(QByteArrayView rootKey, QByteArrayView utf8Name,
                              const CallRandomSource &random = CryptoRandomSource());
    // Does not check the name's length.
    static QByteArray EncryptWithNonce(QByteArrayView rootKey, QByteArrayView nonce, QByteArrayView utf8Name);
    static QByteArray Pad(QByteArrayView utf8Name, qint32 nonceLength);
    // The empty text for a missing or empty text; none for text that is not standard Base64.
    static std::optional<QString> TryDecryptFromBase64(QByteArrayView rootKey,
                                                       const std::optional<QString> &nameBase64);
    // The empty text for no bytes; none for a wrong key, a short input, a failed tag or no marker.
    // The name is what precedes the last 0x80.
    static std::optional<QString> TryDecrypt(QByteArrayView rootKey, QByteArrayView encrypted);

    // "adminApproval" or "none".
    static QString RestrictionsWire(bool requireAdminApproval);
    // Only "none" (any case) means no approval; a missing or any other text requires it.
    static bool RequiresAdminApproval(const std::optional<QString> &restrictions);
};

} // namespace Quelvan::Core::Util
