#pragma once
// Sticker-pack manifests and sticker images under the 32-byte pack key: IV, AES-256-CBC, HMAC-SHA256.

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace Quelvan::Protocol::Crypto {

class StickerPackCipher {
public:
    static constexpr int IvSize = 16;
    static constexpr int MacSize = 32;
    static constexpr const char Info[] = "Sticker Pack";

    // (AES key, HMAC key) from HKDF-SHA256 of the pack key.
    static std::pair<QByteArray, QByteArray> DeriveKeys(QByteArrayView packKey);
    static QByteArray Encrypt(QByteArrayView plaintext, QByteArrayView packKey);
    static QByteArray Decrypt(QByteArrayView encrypted, QByteArrayView packKey);
};

} // namespace Quelvan::Protocol::Crypto
