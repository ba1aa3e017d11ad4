#include "client/net/crypto/DeviceNameCipher.h"

#include "client/net/crypto/CryptoPrimitives.h"

#include <cstring>

namespace Quelvan::Protocol::Crypto {

QByteArray DeviceNameCipher::AesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    QByteArray counter(16, '\0');
    memcpy(counter.data(), iv.data(), size_t(std::min<qsizetype>(16, iv.size())));
    return Primitives::aesCtr(key, counter, plaintext);
}

} // namespace Quelvan::Protocol::Crypto
