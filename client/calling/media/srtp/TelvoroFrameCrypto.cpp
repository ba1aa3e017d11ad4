/*
 * Seals and opens one media frame per call and keeps no state between calls. Encrypt derives an
 * AES and an HMAC key from the secret, XORs the keystream onto the plaintext, then authenticates
 * the ciphertext and appends the trailer. TryDecrypt reads the trailer first, because the frame
 * counter in it gives the IV, and decrypts only after the MAC matches. The caller keeps the
 * secret, the ratchet step and the frame counter: a counter used twice under one secret repeats
 * the keystream.
 */
#include "client/calling/media/srtp/TelvoroFrameCrypto.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Core::Util {

namespace Crypto = Corvanti::Crypto;

namespace {

constexpr int KeyLength = 32;
constexpr int IvLength = 16;

void writeBe32(char *out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
}

} // namespace

QByteArray TelvoroFrameCrypto::Ratchet(QByteArrayView secret)
{
    return Crypto::hkdfSha256(secret, {}, RatchetInfo, KeyLength);
}

std::pair<QByteArray, QByteArray> TelvoroFrameCrypto::DeriveKeys(QByteArrayView secret)
{
    return {Crypto::hkdfSha256(secret, {}, AesInfo, KeyLength), Crypto::hkdfSha256(secret, {}, HmacInfo, KeyLength)};
}

QByteArray TelvoroFrameCrypto::FrameIv(quint32 frameCounter)
{
    // Counter 1 gives seven zero bytes, 01, then eight zero bytes. The second half must stay zero,
    // since Aes256Ctr64Be counts blocks there; the keystreams of two frame counters then never
    // share a block.
    QByteArray iv(IvLength, '\0');
    writeBe32(iv.data() + 4, frameCounter);
    return iv;
}

QByteArray TelvoroFrameCrypto::ComputeMac(QByteArrayView hmacKey, QByteArrayView iv, QByteArrayView cipher)
{
    QByteArray buffer;
    // 24 is the 16-byte IV, the 4-byte length and the 4 closing zero bytes.
    buffer.reserve(cipher.size() + 24);
    char length[4];
    writeBe32(length, quint32(cipher.size()));
    buffer.append(iv).append(length, 4).append(cipher).append(4, '\0');
    return Crypto::hmacSha256(hmacKey, buffer).first(MacLength);
}

QByteArray TelvoroFrameCrypto::Aes256Ctr64Be(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    if (iv.size() != IvLength)
        throw Corvanti::ArgumentException(QStringLiteral("AES-CTR IV must be 16 bytes"), QStringLiteral("iv"));
    if (data.isEmpty())
        return {};
    // Rounded up: 17 bytes take 2 blocks, and the last 15 keystream bytes go unused.
    const qsizetype blocks = (data.size() + 15) / 16;
    // Every counter block first, then the keystream of all of them in one pass.
    QByteArray counters(blocks * 16, Qt::Uninitialized);
    quint64 low = 0;
    for (int i = 8; i < 16; ++i)
        low = (low << 8) | quint8(iv[i]);
    for (qsizetype b = 0; b < blocks; ++b, ++low) {
        char *block = counters.data() + 16 * b;
        memcpy(block, iv.data(), 8);
        for (int i = 0; i < 8; ++i)
            block[8 + i] = char(low >> (56 - 8 * i));
    }
    Crypto::AesEcb aes(key);
    auto *stream = reinterpret_cast<unsigned char *>(counters.data());
    // Encrypted in place, so from here on counters holds the keystream and no longer the counter
    // blocks.
    aes.encryptBlocks(stream, stream, counters.size());
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data[i] ^ counters[i]);
    Crypto::secureClear(counters.data(), counters.size());
    return out;
}

QByteArray TelvoroFrameCrypto::Encrypt(QByteArrayView secret, quint8 ratchet, quint32 frameCounter,
                                       QByteArrayView plaintext)
{
    auto [aesKey, hmacKey] = DeriveKeys(secret);
    const QByteArray iv = FrameIv(frameCounter);
    QByteArray frame = Aes256Ctr64Be(aesKey, iv, plaintext);
    // The MAC has to be taken while frame is still bare ciphertext, before the trailer is appended
    // to it.
    const QByteArray mac = ComputeMac(hmacKey, iv, frame);
    char counter[4];
    writeBe32(counter, frameCounter);
    frame.reserve(frame.size() + FooterLength);
    frame.append(char(ratchet)).append(counter, 4).append(mac);
    Crypto::secureClear(aesKey.data(), aesKey.size());
    Crypto::secureClear(hmacKey.data(), hmacKey.size());
    return frame;
}

bool TelvoroFrameCrypto::TryDecrypt(QByteArrayView secret, QByteArrayView frame, QByteArray &plaintext, quint8 &ratchet,
                                    quint32 &frameCounter) noexcept
{
    plaintext.clear();
    ratchet = 0;
    frameCounter = 0;
    if (frame.size() < FooterLength)
        return false;
    // A frame of exactly 21 bytes has an empty ciphertext; its MAC is still checked, and success
    // then means an empty plaintext.
    const qsizetype cipherLength = frame.size() - FooterLength;
    ratchet = quint8(frame[cipherLength]);
    for (int i = 1; i <= 4; ++i)
        frameCounter = (frameCounter << 8) | quint8(frame[cipherLength + i]);
    // The function is noexcept, so an exception from the key derivation or the cipher would end
    // the process if it were not turned into false here.
    try {
        auto [aesKey, hmacKey] = DeriveKeys(secret);
        const QByteArray iv = FrameIv(frameCounter);
        const QByteArrayView cipher = frame.first(cipherLength);
        const bool authentic = Crypto::constantTimeEquals(ComputeMac(hmacKey, iv, cipher), frame.last(MacLength));
        if (authentic)
            plaintext = Aes256Ctr64Be(aesKey, iv, cipher);
        Crypto::secureClear(aesKey.data(), aesKey.size());
        Crypto::secureClear(hmacKey.data(), hmacKey.size());
        return authentic;
    } catch (...) {
        plaintext.clear();
        return false;
    }
}

} // namespace Quelvan::Core::Util
