#pragma once
// The value the key-recovery enclave returns, unwrapped into the account's master key (and into
// the account entropy pool when the stored value was a pool).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi {

class SvrSecret {
public:
    struct Unwrapped {
        QByteArray MasterKey;                      // 32 bytes
        std::optional<QString> AccountEntropyPool; // the 64 characters when the stored value was a pool
        bool operator==(const Unwrapped &) const = default;
    };

    // 32 bytes are the master key itself, 64 ASCII bytes of a valid pool are the pool; anything else
    // is AES-256-GCM (12-byte nonce, ciphertext, 16-byte tag) under `encryptionKey`, whose plaintext
    // is read the same way (more than 32 bytes: the first 32 are the key). Raises
    // InvalidOperationException "无法解密 SVR 返回的主密钥。" for data or a key of the wrong size, a
    // failed decryption or a plaintext shorter than 32 bytes.
    static Unwrapped Unwrap(QByteArrayView data, QByteArrayView encryptionKey);
    // Exactly 64 bytes read as ASCII that form a valid pool: its master key and the pool; otherwise
    // false with masterKey empty and aep absent.
    static bool TryAsciiAep(QByteArrayView data, QByteArray &masterKey, std::optional<QString> &aep);
};

} // namespace Quelvan::LibRovozi
