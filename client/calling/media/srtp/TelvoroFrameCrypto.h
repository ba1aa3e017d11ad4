#pragma once
// End-to-end encryption of one participant message of a group call under the sending device's 32-byte
// media key: keys from HKDF-SHA256 with fixed labels, AES-256 in counter mode with a 64-bit big-endian
// block counter, HMAC-SHA256 cut to 16 bytes, and a one-byte key ratchet. The peers fix every label,
// length and byte order.
//
// Frame: ciphertext (as long as the plaintext) | ratchet counter (1) | frame counter (4, big-endian) |
// MAC (16). The MAC covers the IV, the length and the ciphertext, not the ratchet byte.

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace Quelvan::Core::Util {

class TelvoroFrameCrypto {
public:
    static constexpr int SecretLength = 32;
    static constexpr int MacLength = 16;
    static constexpr int FooterLength = 21;
    static constexpr quint32 FirstFrameCounter = 1;
    static constexpr QByteArrayView RatchetInfo{"Telvoro Ratchet"};
    static constexpr QByteArrayView AesInfo{"Telvoro AES Key"};
    static constexpr QByteArrayView HmacInfo{"Telvoro HMAC Key"};

    // plaintext length + 21 bytes. Any key length is taken (HKDF takes any input keying material).
    static QByteArray Encrypt(QByteArrayView secret, quint8 ratchet, quint32 frameCounter, QByteArrayView plaintext);
    // True with the plaintext when the MAC checks. ratchet and frameCounter are the trailer's as read,
    // also when the MAC fails; 0 for a frame shorter than the trailer. Never raises.
    static bool TryDecrypt(QByteArrayView secret, QByteArrayView frame, QByteArray &plaintext, quint8 &ratchet,
                           quint32 &frameCounter) noexcept;
    // The next key of the ratchet.
    static QByteArray Ratchet(QByteArrayView secret);
    // (AES key, HMAC key), 32 bytes each.
    static std::pair<QByteArray, QByteArray> DeriveKeys(QByteArrayView secret);
    // 16 bytes: the frame counter as a 64-bit big-endian number, then eight zero bytes.
    static QByteArray FrameIv(quint32 frameCounter);
    // The first 16 bytes of HMAC-SHA256 over IV | cipher length (32-bit big-endian) | cipher | 4 zero bytes.
    static QByteArray ComputeMac(QByteArrayView hmacKey, QByteArrayView iv, QByteArrayView cipher);
    // AES-256 in counter mode from the 16-byte IV; only bytes 8-15 of the counter block count (as one
    // big-endian 64-bit number, wrapping within them). Encrypting and decrypting are the same.
    static QByteArray Aes256Ctr64Be(QByteArrayView key, QByteArrayView iv, QByteArrayView data);
};

} // namespace Quelvan::Core::Util
