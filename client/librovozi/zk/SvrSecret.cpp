#include "client/librovozi/zk/SvrSecret.h"

#include "client/librovozi/zk/ZkSupport.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::LibRovozi {

namespace {

constexpr qsizetype NonceLength = 12;
constexpr qsizetype TagLength = 16;
constexpr qsizetype MasterKeyLength = 32;

[[noreturn]] void cannotUnwrap()
{
    throw Corvanti::InvalidOperationException(QStringLiteral("无法解密 SVR 返回的主密钥。"));
}

} // namespace

SvrSecret::Unwrapped SvrSecret::Unwrap(QByteArrayView data, QByteArrayView encryptionKey)
{
    if (data.size() == MasterKeyLength)
        return Unwrapped{data.toByteArray(), std::nullopt};
    QByteArray masterKey;
    std::optional<QString> aep;
    if (TryAsciiAep(data, masterKey, aep))
        return Unwrapped{masterKey, aep};
    if (data.size() < NonceLength + TagLength + 1 || encryptionKey.size() != 32)
        cannotUnwrap();
    QByteArray plaintext;
    try {
        const Corvanti::Crypto::AesGcm gcm(encryptionKey, int(TagLength));
        plaintext = gcm.Decrypt(data.first(NonceLength),
                                data.sliced(NonceLength, data.size() - NonceLength - TagLength), data.last(TagLength));
    } catch (const Corvanti::CryptographicException &) {
        cannotUnwrap();
    }
    if (TryAsciiAep(plaintext, masterKey, aep))
        return Unwrapped{masterKey, aep};
    if (plaintext.size() < MasterKeyLength)
        cannotUnwrap();
    return Unwrapped{plaintext.first(MasterKeyLength), std::nullopt};
}

bool SvrSecret::TryAsciiAep(QByteArrayView data, QByteArray &masterKey, std::optional<QString> &aep)
{
    masterKey = QByteArray();
    aep.reset();
    if (data.size() != 64)
        return false;
    QString text;
    text.reserve(64);
    for (char byte : data)
        text.append(quint8(byte) > 127 ? QLatin1Char('?') : QLatin1Char(byte));
    if (!Native::Zk::IsAccountEntropyPool(text))
        return false;
    masterKey = Native::Zk::AccountEntropyPoolMasterKey(text);
    aep = text;
    return true;
}

} // namespace Quelvan::LibRovozi
