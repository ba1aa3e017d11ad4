/*
 * Encrypts sticker data and then authenticates it, with separate AES and HMAC keys that DeriveKeys
 * expands from one pack key. Encrypt appends a MAC over IV and ciphertext, and Decrypt verifies
 * that MAC before it touches the ciphertext.
 */
#include "client/net/crypto/ciphers/StickerPackCipher.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Protocol::Crypto {

std::pair<QByteArray, QByteArray> StickerPackCipher::DeriveKeys(QByteArrayView packKey)
{
    if (packKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("Sticker pack key must be 32 bytes."),
                                          QStringLiteral("packKey"));
    // One 64-byte expansion is cut in half, so swapping the halves or changing Info makes existing
    // packs unreadable.
    const QByteArray okm = Corvanti::Crypto::hkdfSha256(packKey, QByteArray(32, '\0'), QByteArrayView(Info), 64);
    return {okm.first(32), okm.sliced(32)};
}

QByteArray StickerPackCipher::Encrypt(QByteArrayView plaintext, QByteArrayView packKey)
{
    const auto [aesKey, macKey] = DeriveKeys(packKey);
    // A new IV for each call makes equal plaintexts under the same pack key encrypt differently.
    const QByteArray iv = Corvanti::Crypto::randomBytes(IvSize);
    QByteArray body = iv + Corvanti::Crypto::aesCbcEncrypt(aesKey, iv, plaintext);
    body += Corvanti::Crypto::hmacSha256(macKey, body);
    return body;
}

QByteArray StickerPackCipher::Decrypt(QByteArrayView encrypted, QByteArrayView packKey)
{
    if (encrypted.size() < IvSize + MacSize)
        throw Corvanti::InvalidOperationException(QStringLiteral("Sticker ciphertext too short"));
    const auto [aesKey, macKey] = DeriveKeys(packKey);
    // The MAC covers all but the last 32 bytes: a 112-byte blob has 80 signed bytes, 16 of IV and
    // 64 of ciphertext.
    const QByteArrayView signedPart = encrypted.first(encrypted.size() - MacSize);
    if (!Corvanti::Crypto::constantTimeEquals(Corvanti::Crypto::hmacSha256(macKey, signedPart),
                                              encrypted.sliced(encrypted.size() - MacSize)))
        throw Corvanti::InvalidOperationException(QStringLiteral("Sticker MAC mismatch"));
    return Corvanti::Crypto::aesCbcDecrypt(aesKey, encrypted.first(IvSize), signedPart.sliced(IvSize));
}

} // namespace Quelvan::Protocol::Crypto
