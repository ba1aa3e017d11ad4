/*
 * Seals a device name so that reading it takes the identity private key. Encrypt agrees a shared
 * secret between a fresh key pair and the identity public key, derives a synthetic IV from that
 * secret and the name, then a cipher key from the secret and the IV. Decrypt reaches the same
 * secret from the public half stored in the record. The IV depends on the plaintext, so Decrypt
 * has to decrypt first and authenticate afterwards by recomputing it.
 */
#include "client/net/crypto/ciphers/DeviceNameCipher.h"

#include "client/net/crypto/primitives/Curve25519.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include "DeviceName.pb.h"

#include <cstring>

namespace Quelvan::Protocol::Crypto {

namespace {

using Corvanti::Crypto::hmacSha256;

// Borrows the string's buffer, so the protobuf message must outlive the view. The explicit size
// keeps zero bytes inside binary fields.
QByteArrayView view(const std::string &s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

std::string toStd(QByteArrayView b)
{
    return std::string(b.data(), size_t(b.size()));
}

// The outer HMAC is keyed by a subkey for the label "auth", so the IV doubles as a 16-byte
// authentication tag over the name.
QByteArray syntheticIv(QByteArrayView shared, QByteArrayView name)
{
    return hmacSha256(hmacSha256(shared, QByteArrayView("auth")), name).first(16);
}

// Mixing in the IV ties the key to both secret and name, which is why callers can start the
// counter at a fixed value.
QByteArray cipherKey(QByteArrayView shared, QByteArrayView syntheticIv)
{
    return hmacSha256(hmacSha256(shared, QByteArrayView("cipher")), syntheticIv);
}

} // namespace

QByteArray DeviceNameCipher::Encrypt(const QString &deviceName, QByteArrayView aciIdentityPublicKey)
{
    if (deviceName.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("deviceName is required"), QStringLiteral("deviceName"));
    const Curve25519KeyPair oneTime = Curve25519::GenerateKeyPair();
    const QByteArray shared = Curve25519::CalculateAgreement(aciIdentityPublicKey, oneTime.PrivateKey());
    const QByteArray name = deviceName.toUtf8();
    const QByteArray iv = syntheticIv(shared, name);
    const QByteArray ciphertext = AesCtr(cipherKey(shared, iv), QByteArray(16, '\0'), name);

    rovoziservice::DeviceName message;
    message.set_ephemeralpublic(toStd(oneTime.SerializePublicKey()));
    message.set_syntheticiv(toStd(iv));
    message.set_ciphertext(toStd(ciphertext));
    const std::string serialized = message.SerializeAsString();
    return QByteArray(serialized.data(), qsizetype(serialized.size()));
}

QString DeviceNameCipher::EncryptToBase64(const QString &deviceName, QByteArrayView aciIdentityPublicKey)
{
    return QString::fromLatin1(Encrypt(deviceName, aciIdentityPublicKey).toBase64());
}

QString DeviceNameCipher::Decrypt(QByteArrayView wrappedProto, QByteArrayView aciIdentityPrivateKey)
{
    rovoziservice::DeviceName message;
    if (!message.ParseFromArray(wrappedProto.data(), int(wrappedProto.size())))
        throw Corvanti::InvalidOperationException(QStringLiteral("DeviceName could not be parsed"));
    // An absent protobuf bytes field reads as empty, so this catches missing fields too. Encrypt
    // refuses an empty name, so its own records carry a non-empty ciphertext.
    if (message.ephemeralpublic().empty() || message.syntheticiv().empty() || message.ciphertext().empty())
        throw Corvanti::InvalidOperationException(QStringLiteral("DeviceName protobuf incomplete"));
    const QByteArray shared = Curve25519::CalculateAgreement(view(message.ephemeralpublic()), aciIdentityPrivateKey);
    const QByteArrayView receivedIv = view(message.syntheticiv());
    const QByteArray name = AesCtr(cipherKey(shared, receivedIv), QByteArray(16, '\0'), view(message.ciphertext()));
    // The decrypted name must not leave this method before this check, because CTR mode itself
    // detects no change to the ciphertext.
    if (!Corvanti::Crypto::constantTimeEquals(syntheticIv(shared, name), receivedIv))
        throw Corvanti::CryptographicException(QStringLiteral("DeviceName synthetic IV mismatch"));
    return QString::fromUtf8(name);
}

QByteArray DeviceNameCipher::AesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    // A short IV is zero-filled, so an empty one starts the counter at zero (and copies nothing: its data
    // pointer may be null).
    QByteArray counter(16, '\0');
    if (!iv.isEmpty())
        memcpy(counter.data(), iv.data(), size_t(std::min<qsizetype>(16, iv.size())));
    return Corvanti::Crypto::aesCtr(key, counter, plaintext);
}

} // namespace Quelvan::Protocol::Crypto
