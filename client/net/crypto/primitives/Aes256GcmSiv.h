#pragma once
// AES-256-GCM-SIV (RFC 8452), used for call-link names. libcrypto 3.0 has no GCM-SIV, so the mode is built
// here over its single-block AES; POLYVAL uses constant-time carry-less multiplication (no table lookups).

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <utility>

namespace Quelvan::Protocol::Crypto {

class Aes256GcmSiv {
public:
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;

    // Ciphertext followed by the 16-byte tag.
    static QByteArray Seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad = {});
    // None when a length is wrong or the tag does not match.
    static std::optional<QByteArray> Open(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                                          QByteArrayView aad = {});

    // POLYVAL of data (a multiple of 16 bytes) under a 16-byte key; exposed for its own test vectors.
    static QByteArray Polyval(QByteArrayView hashKey, QByteArrayView data);

private:
    struct Keys {
        QByteArray Authentication; // 16 bytes
        QByteArray Encryption;     // 32 bytes
    };
    struct U128 {
        uint64_t lo = 0, hi = 0;
    };

    static Keys DeriveKeys(QByteArrayView keyGeneratingKey, QByteArrayView nonce);
    static QByteArray ComputeTag(const Keys &keys, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad);
    static QByteArray AesCtr(QByteArrayView encryptionKey, QByteArrayView tag, QByteArrayView input);
    static QByteArray Pad16(QByteArrayView data);
    static void PolyvalUpdate(U128 &state, U128 h, QByteArrayView blocks);
    static U128 Mul(U128 x, U128 y);
    static uint64_t Bmul64(uint64_t x, uint64_t y);
    static uint64_t Rev64(uint64_t x);
};

} // namespace Quelvan::Protocol::Crypto
