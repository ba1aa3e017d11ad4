#pragma once
// Names of linked devices, readable only with the account's ACI identity private key.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Protocol::Crypto {

class DeviceNameCipher {
public:
    // AES-CTR with a 128-bit big-endian counter starting at the first 16 bytes of iv (zero-filled).
    static QByteArray AesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
};

} // namespace Quelvan::Protocol::Crypto
