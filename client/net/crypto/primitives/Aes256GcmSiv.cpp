/*
 * Seals and opens messages with AES-256 in GCM-SIV mode, built from single-block AES and a
 * software POLYVAL. Both directions first derive an authentication key and an encryption key from
 * the caller's key and the nonce. Sealing computes the tag over the plaintext and then uses that
 * tag to seed the counter that encrypts it; opening must therefore decrypt first and can check the
 * tag only on the result. No state is kept between calls. Wrong key or nonce lengths raise
 * ArgumentException when sealing and give none when opening.
 */
#include "client/net/crypto/primitives/Aes256GcmSiv.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QtEndian>

#include <cstring>

namespace Quelvan::Protocol::Crypto {

namespace {

unsigned char *u(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

const unsigned char *u(QByteArrayView a)
{
    return reinterpret_cast<const unsigned char *>(a.data());
}

} // namespace

QByteArray Aes256GcmSiv::Seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad)
{
    if (key.size() != KeySize)
        throw Corvanti::ArgumentException(QStringLiteral("AES-256-GCM-SIV key must be 32 bytes"),
                                          QStringLiteral("key"));
    if (nonce.size() != NonceSize)
        throw Corvanti::ArgumentException(QStringLiteral("AES-256-GCM-SIV nonce must be 12 bytes"),
                                          QStringLiteral("nonce"));
    const Keys keys = DeriveKeys(key, nonce);
    // The tag is needed before encryption can start, because it is the initial counter block.
    // Nothing here is random: the same four inputs give the same output.
    const QByteArray tag = ComputeTag(keys, nonce, plaintext, aad);
    return AesCtr(keys.Encryption, tag, plaintext) + tag;
}

std::optional<QByteArray> Aes256GcmSiv::Open(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                                             QByteArrayView aad)
{
    // A blob of exactly 16 bytes passes; it is the tag of an empty plaintext.
    if (key.size() != KeySize || nonce.size() != NonceSize || ciphertextAndTag.size() < TagSize)
        return std::nullopt;
    try {
        const Keys keys = DeriveKeys(key, nonce);
        const QByteArrayView tag = ciphertextAndTag.sliced(ciphertextAndTag.size() - TagSize);
        QByteArray plaintext = AesCtr(keys.Encryption, tag, ciphertextAndTag.first(ciphertextAndTag.size() - TagSize));
        if (!Corvanti::Crypto::constantTimeEquals(ComputeTag(keys, nonce, plaintext, aad), tag)) {
            // The decrypted bytes are not authentic here, so they are overwritten and the caller
            // gets none instead.
            plaintext.fill('\0');
            return std::nullopt;
        }
        return plaintext;
    } catch (const std::exception &) {
        // Exceptions from the AES helpers become the same result as a wrong tag, so callers handle
        // a single kind of failure.
        return std::nullopt;
    }
}

Aes256GcmSiv::Keys Aes256GcmSiv::DeriveKeys(QByteArrayView keyGeneratingKey, QByteArrayView nonce)
{
    unsigned char in[6 * 16];
    unsigned char out[6 * 16];
    for (int i = 0; i < 6; ++i) {
        // Each block is a little-endian index from 0 to 5 in four bytes, then the nonce: 4 + 12 =
        // 16 bytes.
        qToLittleEndian<quint32>(quint32(i), in + 16 * i);
        memcpy(in + 16 * i + 4, nonce.data(), NonceSize);
    }
    Corvanti::Crypto::AesEcb(keyGeneratingKey).encryptBlocks(in, out, sizeof in);
    // Each block gives its first 8 bytes (EncryptHalf): two for the authentication key, four for encryption.
    Keys keys;
    keys.Authentication.resize(16);
    keys.Encryption.resize(32);
    for (int i = 0; i < 2; ++i)
        memcpy(u(keys.Authentication) + 8 * i, out + 16 * i, 8);
    // Blocks 2 to 5 fill the encryption key; the half from block 5 lands at offset 24.
    for (int i = 0; i < 4; ++i)
        memcpy(u(keys.Encryption) + 8 * i, out + 16 * (i + 2), 8);
    return keys;
}

QByteArray Aes256GcmSiv::ComputeTag(const Keys &keys, QByteArrayView nonce, QByteArrayView plaintext,
                                    QByteArrayView aad)
{
    const U128 h{qFromLittleEndian<quint64>(u(keys.Authentication)),
                 qFromLittleEndian<quint64>(u(keys.Authentication) + 8)};
    U128 s;
    // Each part is padded on its own so that the next one starts on a block boundary;
    // PolyvalUpdate would drop an unpadded tail. The order of the three updates is part of the
    // tag.
    PolyvalUpdate(s, h, Pad16(aad));
    PolyvalUpdate(s, h, Pad16(plaintext));
    unsigned char lengths[16];
    // Lengths are in bits and taken before padding, so 5 bytes count as 40 and differ from the
    // same bytes followed by real zeros.
    qToLittleEndian<quint64>(quint64(aad.size()) * 8, lengths);
    qToLittleEndian<quint64>(quint64(plaintext.size()) * 8, lengths + 8);
    PolyvalUpdate(s, h, QByteArrayView(reinterpret_cast<const char *>(lengths), 16));

    unsigned char block[16];
    qToLittleEndian<quint64>(s.lo, block);
    qToLittleEndian<quint64>(s.hi, block + 8);
    for (int i = 0; i < NonceSize; ++i)
        block[i] ^= u(nonce)[i];
    // AesCtr sets this bit in its counter blocks, so clearing it here keeps the tag's input block
    // distinct from them under the shared encryption key.
    block[15] &= 0x7F;
    QByteArray tag(TagSize, Qt::Uninitialized);
    Corvanti::Crypto::AesEcb(keys.Encryption).encryptBlocks(block, u(tag), 16);
    return tag;
}

QByteArray Aes256GcmSiv::AesCtr(QByteArrayView encryptionKey, QByteArrayView tag, QByteArrayView input)
{
    QByteArray out(input.size(), Qt::Uninitialized);
    if (input.isEmpty())
        return out;
    unsigned char counter[16];
    memcpy(counter, tag.data(), 16);
    counter[15] |= 0x80;
    // The first four tag bytes are the running count; the other twelve stay the same in all
    // blocks.
    quint32 count = qFromLittleEndian<quint32>(counter);

    // Counter blocks go through AES in batches; only the first four bytes count, wrapping at 2^32.
    constexpr qsizetype batchBlocks = 64;
    unsigned char blocks[batchBlocks * 16];
    unsigned char stream[batchBlocks * 16];
    Corvanti::Crypto::AesEcb aes(encryptionKey);
    for (qsizetype done = 0; done < input.size();) {
        const qsizetype remaining = input.size() - done;
        // Rounds up to whole blocks: 20 remaining bytes need (20 + 15) / 16 = 2 blocks.
        const qsizetype n = std::min(batchBlocks, (remaining + 15) / 16);
        for (qsizetype b = 0; b < n; ++b) {
            memcpy(blocks + 16 * b, counter, 16);
            qToLittleEndian<quint32>(count++, blocks + 16 * b);
        }
        aes.encryptBlocks(blocks, stream, n * 16);
        // The last block may be used in part: for 20 bytes, 12 of the 32 keystream bytes are left
        // over.
        const qsizetype bytes = std::min(n * 16, remaining);
        for (qsizetype i = 0; i < bytes; ++i)
            out[done + i] = char(u(input)[done + i] ^ stream[i]);
        done += bytes;
    }
    return out;
}

QByteArray Aes256GcmSiv::Pad16(QByteArrayView data)
{
    QByteArray out = data.toByteArray();
    // 20 bytes get 12 zeros; empty input and whole blocks stay as they are, with no extra block.
    if (out.size() % 16 != 0)
        out.append(QByteArray(16 - out.size() % 16, '\0'));
    return out;
}

QByteArray Aes256GcmSiv::Polyval(QByteArrayView hashKey, QByteArrayView data)
{
    if (hashKey.size() != 16 || data.size() % 16 != 0)
        throw Corvanti::ArgumentException(QStringLiteral("POLYVAL needs a 16-byte key and whole blocks"),
                                          QStringLiteral("data"));
    const U128 h{qFromLittleEndian<quint64>(u(hashKey)), qFromLittleEndian<quint64>(u(hashKey) + 8)};
    U128 s;
    PolyvalUpdate(s, h, data);
    QByteArray out(16, Qt::Uninitialized);
    qToLittleEndian<quint64>(s.lo, u(out));
    qToLittleEndian<quint64>(s.hi, u(out) + 8);
    return out;
}

// Folds each block in as state = (state xor block) * h. The state carries over between calls, so
// hashing in parts equals hashing the whole if each part is whole blocks.
void Aes256GcmSiv::PolyvalUpdate(U128 &state, U128 h, QByteArrayView blocks)
{
    for (qsizetype i = 0; i + 16 <= blocks.size(); i += 16) {
        state.lo ^= qFromLittleEndian<quint64>(u(blocks) + i);
        state.hi ^= qFromLittleEndian<quint64>(u(blocks) + i + 8);
        state = Mul(state, h);
    }
}

// Low 64 bits of the carry-less product, from integer multiplications of operands whose set bits are at
// least four apart, so that no carry reaches a bit that is kept.
uint64_t Aes256GcmSiv::Bmul64(uint64_t x, uint64_t y)
{
    const uint64_t m0 = 0x1111111111111111ULL, m1 = 0x2222222222222222ULL, m2 = 0x4444444444444444ULL,
                   m3 = 0x8888888888888888ULL;
    // Bits are split by position modulo 4. Positions add in a product, so z0 collects the pairs
    // whose classes sum to 0 modulo 4: 2 (class 1) times 8 (class 3) is 16, bit 4, class 0.
    const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    // The masks discard the integer carries that spilled into the other three classes.
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

// Reverses the bit order by swapping ever larger groups, from single bits to 32-bit halves; 1
// becomes 2^63.
uint64_t Aes256GcmSiv::Rev64(uint64_t x)
{
    auto swap = [](uint64_t v, uint64_t mask, int shift) { return ((v & mask) << shift) | ((v >> shift) & mask); };
    x = swap(x, 0x5555555555555555ULL, 1);
    x = swap(x, 0x3333333333333333ULL, 2);
    x = swap(x, 0x0F0F0F0F0F0F0F0FULL, 4);
    x = swap(x, 0x00FF00FF00FF00FFULL, 8);
    x = swap(x, 0x0000FFFF0000FFFFULL, 16);
    return (x << 32) | (x >> 32);
}

// x·y·x^-128 in GF(2^128) modulo x^128 + x^127 + x^126 + x^121 + 1: a Karatsuba product of the 64-bit
// halves (the high halves of each partial product come from the bit-reversed operands), then two folding
// steps of the Montgomery reduction.
Aes256GcmSiv::U128 Aes256GcmSiv::Mul(U128 x, U128 y)
{
    const uint64_t h0 = x.lo, h1 = x.hi, h0r = Rev64(h0), h1r = Rev64(h1), h2 = h0 ^ h1, h2r = h0r ^ h1r;
    const uint64_t y0 = y.lo, y1 = y.hi, y0r = Rev64(y0), y1r = Rev64(y1), y2 = y0 ^ y1, y2r = y0r ^ y1r;
    const uint64_t z0 = Bmul64(y0, h0), z1 = Bmul64(y1, h1);
    uint64_t z2 = Bmul64(y2, h2);
    uint64_t z0h = Bmul64(y0r, h0r), z1h = Bmul64(y1r, h1r), z2h = Bmul64(y2r, h2r);
    // Removing both outer products from the product of the sums leaves the two cross terms.
    z2 ^= z0 ^ z1;
    z2h ^= z0h ^ z1h;
    // After the reversal, position p holds product bit 63 + p. The shift drops bit 63, already in
    // the low word, and leaves bits 64 to 126.
    z0h = Rev64(z0h) >> 1;
    z1h = Rev64(z1h) >> 1;
    z2h = Rev64(z2h) >> 1;

    // The 256-bit product, lowest word first; the middle term straddles v1 and v2.
    uint64_t v0 = z0, v1 = z0h ^ z2, v2 = z1 ^ z2h, v3 = z1h;
    v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
    v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
    // v1 may be folded only now, since folding v0 has just changed it. Both low words are then
    // used up and the result is v2 and v3.
    v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
    v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
    return {v2, v3};
}

} // namespace Quelvan::Protocol::Crypto
