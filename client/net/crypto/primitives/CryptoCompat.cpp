#include "client/net/crypto/primitives/CryptoCompat.h"

#include "client/net/crypto/primitives/CryptoErrors.h"
#include "client/net/crypto/primitives/CryptoPrimitives.h"

#include <QtEndian>

#include <openssl/evp.h>

namespace Quelvan::Protocol::Crypto {

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char *u(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

const EVP_CIPHER *gcmCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    }
    throw ArgumentException(QStringLiteral("AES-GCM key must be 16, 24 or 32 bytes"), QStringLiteral("key"));
}

CipherCtx startGcm(bool encrypt, QByteArrayView key, QByteArrayView nonce)
{
    if (nonce.size() != 12)
        throw ArgumentException(QStringLiteral("AES-GCM nonce must be 12 bytes"), QStringLiteral("nonce"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, nullptr, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce), encrypt) != 1)
        Primitives::throwOpenSslError("AES-GCM initialisation failed");
    return ctx;
}

void addAad(EVP_CIPHER_CTX *ctx, QByteArrayView aad)
{
    int written = 0;
    if (!aad.isEmpty() && EVP_CipherUpdate(ctx, nullptr, &written, u(aad), int(aad.size())) != 1)
        Primitives::throwOpenSslError("AES-GCM failed");
}

} // namespace

AesGcm::AesGcm(QByteArrayView key, int tagSizeInBytes) : m_key(key.toByteArray()), m_tagSize(tagSizeInBytes)
{
    gcmCipher(key.size());
    if (tagSizeInBytes < 12 || tagSizeInBytes > 16)
        throw ArgumentException(QStringLiteral("AES-GCM tag must be 12 to 16 bytes"),
                                QStringLiteral("tagSizeInBytes"));
}

QByteArray AesGcm::Encrypt(QByteArrayView nonce, QByteArrayView plaintext, QByteArray &tag,
                           QByteArrayView associatedData) const
{
    CipherCtx ctx = startGcm(true, m_key, nonce);
    addAad(ctx.get(), associatedData);
    QByteArray out(plaintext.size(), Qt::Uninitialized);
    int written = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (!plaintext.isEmpty() && EVP_EncryptUpdate(ctx.get(), o, &written, u(plaintext), int(plaintext.size())) != 1)
        Primitives::throwOpenSslError("AES-GCM encryption failed");
    int last = 0;
    unsigned char scratch[16];
    if (EVP_EncryptFinal_ex(ctx.get(), scratch, &last) != 1)
        Primitives::throwOpenSslError("AES-GCM encryption failed");
    tag = QByteArray(m_tagSize, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, m_tagSize, tag.data()) != 1)
        Primitives::throwOpenSslError("AES-GCM tag failed");
    return out;
}

QByteArray AesGcm::Decrypt(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                           QByteArrayView associatedData) const
{
    if (tag.size() != m_tagSize)
        throw CryptographicException(QStringLiteral("AES-GCM tag has the wrong length"));
    CipherCtx ctx = startGcm(false, m_key, nonce);
    addAad(ctx.get(), associatedData);
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (!ciphertext.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), o, &written, u(ciphertext), int(ciphertext.size())) != 1)
        Primitives::throwOpenSslError("AES-GCM decryption failed");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()), const_cast<char *>(tag.data())) != 1)
        Primitives::throwOpenSslError("AES-GCM decryption failed");
    int last = 0;
    unsigned char scratch[16];
    if (EVP_DecryptFinal_ex(ctx.get(), scratch, &last) != 1) {
        // Never hand out plaintext that failed authentication.
        out.fill('\0');
        throw CryptographicException(
            QStringLiteral("The computed authentication tag did not match the input authentication tag."));
    }
    return out;
}

AesGcm AesGcmCompat::Create(QByteArrayView key, int tagSizeInBytes)
{
    return AesGcm(key, tagSizeInBytes);
}

QByteArray sealAesGcmBlob(QByteArrayView key, QByteArrayView plaintext)
{
    const QByteArray nonce = Primitives::randomBytes(12);
    QByteArray tag;
    const QByteArray ciphertext = AesGcm(key, 16).Encrypt(nonce, plaintext, tag);
    return nonce + ciphertext + tag;
}

QByteArray openAesGcmBlob(QByteArrayView key, QByteArrayView blob)
{
    return AesGcm(key, 16).Decrypt(blob.first(12), blob.sliced(12, blob.size() - 28), blob.sliced(blob.size() - 16));
}

QUuid GuidCompat::FromBytes(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() != 16)
        throw ArgumentException(QStringLiteral("Byte array for GUID must be exactly 16 bytes long."),
                                QStringLiteral("bytes"));
    const auto *b = u(bytes);
    const quint32 d1 = bigEndian ? qFromBigEndian<quint32>(b) : qFromLittleEndian<quint32>(b);
    const quint16 d2 = bigEndian ? qFromBigEndian<quint16>(b + 4) : qFromLittleEndian<quint16>(b + 4);
    const quint16 d3 = bigEndian ? qFromBigEndian<quint16>(b + 6) : qFromLittleEndian<quint16>(b + 6);
    return QUuid(d1, d2, d3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

} // namespace Quelvan::Protocol::Crypto
