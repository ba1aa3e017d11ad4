#pragma once
// Attachments as stored on the CDN: size-padded plaintext, AES-256-CBC under a fresh key, HMAC-SHA256 over
// IV and ciphertext, and the SHA-256 digest of the whole blob for the attachment pointer.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class AttachmentCipher {
public:
    static constexpr int IvSize = 16;
    static constexpr int MacSize = 32;
    static constexpr int KeySize = 64;

    struct EncryptResult {
        QByteArray Ciphertext;  // IV, ciphertext, MAC
        QByteArray KeyMaterial; // 32-byte AES key, then 32-byte HMAC key
        QByteArray Digest;      // SHA-256 of Ciphertext, MAC included
        quint32 PlaintextLength = 0;
        bool operator==(const EncryptResult &) const = default;
    };

    static EncryptResult Encrypt(QByteArrayView plaintext);
    // Checks key length, blob length, MAC, then decrypts; cut to plaintextSize when the plaintext holds that
    // many. A large blob is decrypted while its MAC is computed; nothing of it is returned (and what was
    // decrypted is wiped) unless the MAC holds, and its padding is checked only then.
    static QByteArray Decrypt(QByteArrayView encrypted, QByteArrayView keyMaterial,
                              std::optional<quint32> plaintextSize);

    static QByteArray ApplyAttachmentPadding(QByteArrayView plaintext);
    static QByteArray Concat(QByteArrayView a, QByteArrayView b);
    // The padded length for n plaintext bytes: at least 541, else a member of floor(1.05^k).
    static qsizetype PaddedLength(qsizetype n);
};

} // namespace Quelvan::Protocol::Crypto
