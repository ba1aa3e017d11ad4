#pragma once
// The one wrapper over libcrypto for both programs: secure random bytes, SHA-2, HMAC-SHA256, HKDF,
// constant-time comparison, AES (CBC, CTR, GCM, single ECB blocks), X25519 and Ed25519 signing. Callers never include
// an OpenSSL header. Every function creates and releases its own libcrypto objects, so all of them may
// run on any thread at once; a streaming object belongs to one thread at a time.
//
// Failures: a key, IV or nonce of the wrong length raises Corvanti::ArgumentException naming the
// parameter; a failure inside libcrypto (bad padding, a partial block, a tag that does not match, no
// random source) raises Corvanti::CryptographicException.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace Corvanti::Crypto {

QByteArray randomBytes(qsizetype size);
void fillRandom(void *out, qsizetype size);
// Overwrites size bytes with zeros in a way the compiler does not drop.
void secureClear(void *data, qsizetype size);

QByteArray sha256(QByteArrayView data);
QByteArray sha512(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// The legacy digests that STUN still uses: HMAC-SHA1 for its message integrity and MD5 for the TURN
// long-term key. Nothing else should pick them.
QByteArray hmacSha1(QByteArrayView key, QByteArrayView data);
QByteArray md5(QByteArrayView data);
// RFC 5869 with SHA-256; an empty salt or info is the empty byte string.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length);

// Compares without an early exit; false for different lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// AES-CBC with PKCS#7 padding; the key length (16, 24 or 32) picks AES-128/192/256. Failures of the
// decryptor (bad padding, partial block) raise CryptographicException.
QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
QByteArray aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

// AES-CBC decryption without padding of whole 16-byte blocks (length a multiple of 16) from in to out:
// the piece from which one long ciphertext is decrypted in parallel parts, each part started with
// the ciphertext block before it as its IV. The caller checks the padding of the last block itself.
void aesCbcDecryptBlocks(QByteArrayView key, QByteArrayView iv, const char *in, qsizetype length, char *out);

// AES in counter mode with a 128-bit big-endian counter starting at iv (16 bytes).
QByteArray aesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView data);

// AES-GCM under one key (16, 24 or 32 bytes) with a fixed tag length of 12 to 16 bytes; the nonce is
// 12 bytes. The key copy is wiped when the last copy of the object goes.
class AesGcm {
public:
    AesGcm(QByteArrayView key, int tagSizeInBytes);
    ~AesGcm();
    AesGcm(const AesGcm &) = default;
    AesGcm &operator=(const AesGcm &other);

    // Returns the ciphertext (same length as the plaintext) and writes the tag.
    QByteArray Encrypt(QByteArrayView nonce, QByteArrayView plaintext, QByteArray &tag,
                       QByteArrayView associatedData = {}) const;
    // Raises CryptographicException when the tag does not match; no plaintext is returned then.
    QByteArray Decrypt(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                       QByteArrayView associatedData = {}) const;

    int TagSize() const { return m_tagSize; }

private:
    QByteArray m_key;
    int m_tagSize;
};

// AES-GCM with a 12-byte nonce and a 16-byte tag whose key schedule is made once, for many short
// messages under one key (media packets): AesGcm sets up libcrypto anew on every call, which costs more
// than the cipher on a packet of a kilobyte. Both directions work on the same object. One thread at a
// time: give each thread or stream its own. The key schedule is wiped with the object.
class AesGcmContext {
public:
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;

    // A key of 16, 24 or 32 bytes, else ArgumentException naming "key".
    explicit AesGcmContext(QByteArrayView key);
    ~AesGcmContext();
    AesGcmContext(const AesGcmContext &) = delete;
    AesGcmContext &operator=(const AesGcmContext &) = delete;

    // Encrypts length bytes from in to out (the same length; in and out may be the same memory) and
    // writes the 16-byte tag to tag. A libcrypto failure raises CryptographicException.
    void Seal(const char *nonce, QByteArrayView associatedData, const char *in, qsizetype length, char *out,
              char *tag);
    // Decrypts length bytes from in to out and checks the tag. False, with out wiped, when the tag does
    // not match or libcrypto fails; never raises.
    bool Open(const char *nonce, QByteArrayView associatedData, const char *in, qsizetype length, const char *tag,
              char *out) noexcept;

private:
    void *m_ctx = nullptr;
};

// AES-256 in ECB mode without padding over whole 16-byte blocks, into out (same length as in).
class AesEcb {
public:
    explicit AesEcb(QByteArrayView key);
    ~AesEcb();
    AesEcb(const AesEcb &) = delete;
    AesEcb &operator=(const AesEcb &) = delete;
    void encryptBlocks(const unsigned char *in, unsigned char *out, qsizetype length);

private:
    void *m_ctx = nullptr;
};

// Incremental SHA-256 and HMAC-SHA256, for data that arrives in chunks.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;
    void update(const char *data, qsizetype length);
    QByteArray final();

private:
    void *m_ctx = nullptr;
};

class HmacSha256Stream {
public:
    explicit HmacSha256Stream(QByteArrayView key);
    ~HmacSha256Stream();
    HmacSha256Stream(const HmacSha256Stream &) = delete;
    HmacSha256Stream &operator=(const HmacSha256Stream &) = delete;
    void update(const char *data, qsizetype length);
    QByteArray final();

private:
    void *m_ctx = nullptr;
};

// AES-256-CBC with PKCS#7 padding, fed in chunks; the output goes where the caller points.
class Aes256CbcEncryptStream {
public:
    Aes256CbcEncryptStream(QByteArrayView key, QByteArrayView iv);
    ~Aes256CbcEncryptStream();
    Aes256CbcEncryptStream(const Aes256CbcEncryptStream &) = delete;
    Aes256CbcEncryptStream &operator=(const Aes256CbcEncryptStream &) = delete;
    // Returns the bytes written to out (at most length + 16).
    qsizetype update(const char *in, qsizetype length, char *out);
    qsizetype final(char *out);

private:
    void *m_ctx = nullptr;
};

// X25519 (RFC 7748) by libcrypto, over raw 32-byte keys: the public key of a private key, and the raw
// shared secret, none when libcrypto refuses the agreement (it refuses an all-zero result). A key that
// libcrypto cannot import raises CryptographicException.
QByteArray x25519PublicKey(QByteArrayView privateKey);
std::optional<QByteArray> x25519Agreement(QByteArrayView privateKey, QByteArrayView theirPublicKey);

// Ed25519 (RFC 8032) by libcrypto: the 64-byte signature of message under the key whose 32-byte seed
// is given.
QByteArray ed25519Sign(QByteArrayView seed, QByteArrayView message);
// The 32-byte public key of a seed.
QByteArray ed25519PublicKey(QByteArrayView seed);
// True only when signature is a valid signature of message under the 32-byte public key; a key or
// signature of the wrong length is simply not valid.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

} // namespace Corvanti::Crypto
