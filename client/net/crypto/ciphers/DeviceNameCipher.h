#pragma once
// Names of linked devices, readable only with the account's ACI identity private key: a one-time X25519
// key pair, a synthetic IV (HMAC of the name) and AES-256-CTR, carried in a DeviceName record.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Quelvan::Protocol::Crypto {

class DeviceNameCipher {
public:
    // Serialised DeviceName; the key is 32 raw or 33 DJB bytes. An empty name raises ArgumentException.
    static QByteArray Encrypt(const QString &deviceName, QByteArrayView aciIdentityPublicKey);
    static QString EncryptToBase64(const QString &deviceName, QByteArrayView aciIdentityPublicKey);
    // Raises "DeviceName protobuf incomplete" or "DeviceName synthetic IV mismatch".
    static QString Decrypt(QByteArrayView wrappedProto, QByteArrayView aciIdentityPrivateKey);

    // AES-CTR with a 128-bit big-endian counter starting at the first 16 bytes of iv (zero-filled).
    static QByteArray AesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
};

} // namespace Quelvan::Protocol::Crypto
