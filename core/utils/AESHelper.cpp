#include "core/utils/AESHelper.h"

#include <openssl/evp.h>

#include <memory>

namespace Corvanti::Core::Utils {

namespace {

QByteArray run(const QByteArray &input, const QByteArray &key, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptographicException("cipher context unavailable");
    const unsigned char iv[16] = {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.constData()), iv, encrypt ? 1 : 0) != 1)
        throw CryptographicException("cipher set-up failed");
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                         reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1)
        throw CryptographicException("cipher failed");
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) != 1)
        throw CryptographicException(encrypt ? "cipher failed" : "padding is invalid (wrong key or damaged input)");
    out.truncate(written + last);
    return out;
}

} // namespace

QByteArray AESHelper::DeriveKey(const QString &key)
{
    QByteArray bytes = key.toUtf8();
    if (bytes.size() < 32)
        bytes.append(32 - bytes.size(), '0');
    return bytes.left(32);
}

QString AESHelper::Encrypt(const QString &plainText, const QString &key)
{
    return QString::fromLatin1(run(plainText.toUtf8(), DeriveKey(key), true).toBase64());
}

QString AESHelper::Decrypt(const QString &cipherText, const QString &key)
{
    const auto decoded = QByteArray::fromBase64Encoding(cipherText.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw CryptographicException("the cipher text is not valid Base64");
    return QString::fromUtf8(run(*decoded, DeriveKey(key), false));
}

} // namespace Corvanti::Core::Utils
