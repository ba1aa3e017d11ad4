#pragma once
// Thin wrappers over libcrypto shared by the content ciphers. Every function creates and releases its
// own OpenSSL objects, so all of them may run on any thread at once.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Protocol::Crypto::Primitives {

QByteArray randomBytes(qsizetype size);

QByteArray sha256(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// RFC 5869 with SHA-256; an empty salt or info is the empty byte string.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length);

// Compares without an early exit; false for different lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// AES-CBC with PKCS#7 padding; the key length (16, 24 or 32) picks AES-128/192/256. Failures of the
// decryptor (bad padding, partial block) raise CryptographicException.
QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
QByteArray aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

// AES in counter mode with a 128-bit big-endian counter starting at iv (16 bytes).
QByteArray aesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView data);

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

// Raises CryptographicException with the given text and OpenSSL's reason, if any.
[[noreturn]] void throwOpenSslError(const char *what);

} // namespace Quelvan::Protocol::Crypto::Primitives
