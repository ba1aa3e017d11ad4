#include "client/net/crypto/ciphers/StickerPackCipher.h"

#include "client/net/crypto/primitives/CryptoErrors.h"
#include "client/net/crypto/primitives/CryptoPrimitives.h"

namespace Quelvan::Protocol::Crypto {

std::pair<QByteArray, QByteArray> StickerPackCipher::DeriveKeys(QByteArrayView packKey)
{
    if (packKey.size() != 32)
        throw ArgumentException(QStringLiteral("Sticker pack key must be 32 bytes."), QStringLiteral("packKey"));
    const QByteArray okm = Primitives::hkdfSha256(packKey, QByteArray(32, '\0'), QByteArrayView(Info), 64);
    return {okm.first(32), okm.sliced(32)};
}

QByteArray StickerPackCipher::Encrypt(QByteArrayView plaintext, QByteArrayView packKey)
{
    const auto [aesKey, macKey] = DeriveKeys(packKey);
    const QByteArray iv = Primitives::randomBytes(IvSize);
    QByteArray body = iv + Primitives::aesCbcEncrypt(aesKey, iv, plaintext);
    body += Primitives::hmacSha256(macKey, body);
    return body;
}

QByteArray StickerPackCipher::Decrypt(QByteArrayView encrypted, QByteArrayView packKey)
{
    if (encrypted.size() < IvSize + MacSize)
        throw InvalidOperationException(QStringLiteral("Sticker ciphertext too short"));
    const auto [aesKey, macKey] = DeriveKeys(packKey);
    const QByteArrayView signedPart = encrypted.first(encrypted.size() - MacSize);
    if (!Primitives::constantTimeEquals(Primitives::hmacSha256(macKey, signedPart),
                                        encrypted.sliced(encrypted.size() - MacSize)))
        throw InvalidOperationException(QStringLiteral("Sticker MAC mismatch"));
    return Primitives::aesCbcDecrypt(aesKey, encrypted.first(IvSize), signedPart.sliced(IvSize));
}

} // namespace Quelvan::Protocol::Crypto
