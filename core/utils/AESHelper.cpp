#include "core/utils/AESHelper.h"

#include "common/crypto/Crypto.h"

namespace Corvanti::Core::Utils {

namespace {

QByteArray run(const QByteArray &input, const QByteArray &key, bool encrypt)
{
    const QByteArray iv(16, '\0');
    try {
        return encrypt ? Crypto::aesCbcEncrypt(key, iv, input) : Crypto::aesCbcDecrypt(key, iv, input);
    } catch (const CryptographicException &) {
        throw CryptographicException(encrypt ? QStringLiteral("cipher failed")
                                             : QStringLiteral("padding is invalid (wrong key or damaged input)"));
    }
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
    const auto decoded =
        QByteArray::fromBase64Encoding(cipherText.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw CryptographicException(QStringLiteral("the cipher text is not valid Base64"));
    return QString::fromUtf8(run(*decoded, DeriveKey(key), false));
}

} // namespace Corvanti::Core::Utils
