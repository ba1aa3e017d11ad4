/*
 * Wraps libcrypto for random bytes, SHA-256, HMAC, HKDF and AES, both as one-shot functions and as
 * classes for data that comes in chunks. Each class owns one OpenSSL context, set up in its
 * constructor and freed in its destructor; the streams take any number of updates and then one
 * final. One-shot CBC and the CBC stream share the same start and update helpers. Failed OpenSSL
 * calls go through throwOpenSslError and become CryptographicException, while a wrong AES key or
 * IV length raises ArgumentException.
 */
#include "client/net/crypto/primitives/CryptoPrimitives.h"

#include "client/net/crypto/primitives/CryptoErrors.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace Quelvan::Protocol::Crypto::Primitives {

namespace {

// Lets the one-shot functions release their context when an exception leaves them early.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char *bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

enum class AesMode { Cbc, Ctr };

// A length without a case leaves either switch and reaches the throw at the end, so the result is
// never null for lack of a match.
const EVP_CIPHER *aesCipher(qsizetype keyLength, AesMode mode)
{
    if (mode == AesMode::Cbc) {
        switch (keyLength) {
        case 16: return EVP_aes_128_cbc();
        case 24: return EVP_aes_192_cbc();
        case 32: return EVP_aes_256_cbc();
        }
    } else {
        switch (keyLength) {
        case 16: return EVP_aes_128_ctr();
        case 24: return EVP_aes_192_ctr();
        case 32: return EVP_aes_256_ctr();
        }
    }
    throw ArgumentException(QStringLiteral("AES key must be 16, 24 or 32 bytes"), QStringLiteral("key"));
}

// libcrypto counts in int; larger inputs go through in chunks of this size (a multiple of the block size).
constexpr qsizetype MaxChunk = qsizetype(1) << 28;

// The caller owns the returned context. Key and IV lengths are checked before anything is
// allocated, so those exceptions leave nothing to release.
EVP_CIPHER_CTX *startAesCbc(bool encrypt, QByteArrayView key, QByteArrayView iv)
{
    const EVP_CIPHER *cipher = aesCipher(key.size(), AesMode::Cbc);
    if (iv.size() != 16)
        throw ArgumentException(QStringLiteral("AES-CBC IV must be 16 bytes"), QStringLiteral("iv"));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CipherInit_ex(ctx, cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1) {
        // Freeing null does nothing, so one branch covers a failed allocation and a failed
        // initialisation. It must come before the throw, which loses the raw pointer.
        EVP_CIPHER_CTX_free(ctx);
        throwOpenSslError("AES-CBC initialisation failed");
    }
    return ctx;
}

// Input and output positions advance separately because CBC holds back an unfinished block:
// encrypting 20 bytes from a fresh context writes 16 and keeps 4 for a later call.
qsizetype cipherUpdate(EVP_CIPHER_CTX *ctx, const char *in, qsizetype length, char *out, const char *what)
{
    qsizetype total = 0;
    for (qsizetype done = 0; done < length;) {
        // An input of 600 MiB goes through as 256, 256 and 88 MiB.
        const qsizetype chunk = std::min(MaxChunk, length - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out + total), &written,
                             reinterpret_cast<const unsigned char *>(in + done), int(chunk)) != 1)
            throwOpenSslError(what);
        done += chunk;
        total += written;
    }
    return total;
}

QByteArray aesCbc(bool encrypt, QByteArrayView key, QByteArrayView iv, QByteArrayView input)
{
    CipherCtx ctx(startAesCbc(encrypt, key, iv));
    const char *what = encrypt ? "AES-CBC encryption failed" : "AES-CBC decryption failed";
    // One spare block is enough: padding adds 1 to 16 bytes, so 20 bytes encrypt to 32, and 16
    // bytes also to 32.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    qsizetype written = cipherUpdate(ctx.get(), input.data(), input.size(), out.data(), what);
    int last = 0;
    // Encryption writes the padded last block here; decryption checks and strips the padding, so
    // wrong padding or a partial block shows up at this step.
    if (EVP_CipherFinal_ex(ctx.get(), bytes(out) + written, &last) != 1)
        throwOpenSslError(what);
    out.truncate(written + last);
    return out;
}

EVP_MAC_CTX *newHmac(QByteArrayView key)
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throwOpenSslError("HMAC not available");
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // The context holds its own reference to the algorithm, so the fetched one can go at once,
    // before any later failure.
    EVP_MAC_free(mac);
    char digest[] = "SHA256";
    // The parameters point at the local digest name, which must live until EVP_MAC_init has read
    // it; size 0 means the name is measured up to its terminator.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    static const unsigned char emptyKey = 0;
    // A null key pointer would mean that no key is supplied, so an empty key is passed as a valid
    // pointer with length 0.
    if (!ctx || EVP_MAC_init(ctx, key.isEmpty() ? &emptyKey : bytes(key), size_t(key.size()), params) != 1) {
        EVP_MAC_CTX_free(ctx);
        throwOpenSslError("HMAC-SHA256 initialisation failed");
    }
    return ctx;
}

} // namespace

void throwOpenSslError(const char *what)
{
    QString message = QString::fromUtf8(what);
    // Takes the oldest queued error, the one nearest the cause. With an empty queue the message is
    // just the given text.
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += QStringLiteral(": ") + QString::fromUtf8(reason);
    }
    // Drops the remaining errors of this thread; otherwise a later, unrelated failure would report
    // them as its reason.
    ERR_clear_error();
    throw CryptographicException(message);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    if (size > 0 && RAND_bytes(bytes(out), int(size)) != 1)
        throwOpenSslError("secure random generator failed");
    return out;
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, EVP_sha256(), nullptr) != 1)
        throwOpenSslError("SHA-256 failed");
    return out;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    static const unsigned char emptyKey = 0;
    // An empty view may hold a null pointer; the static byte keeps the key pointer valid while the
    // length stays 0.
    const unsigned char *k = key.isEmpty() ? &emptyKey : bytes(key);
    if (!HMAC(EVP_sha256(), k, int(key.size()), bytes(data), size_t(data.size()), bytes(out), &length))
        throwOpenSslError("HMAC-SHA256 failed");
    return out;
}

QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        throwOpenSslError("HKDF not available");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        throwOpenSslError("HKDF context failed");

    char digest[] = "SHA256";
    static char empty = 0;
    // Room for digest, key, salt, info and the end marker. Salt and info are optional, so n tracks
    // the next free slot and the marker follows the last one filled.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // The parameters refer to the caller's bytes without copying them, so the views must stay
    // valid until the derivation below.
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, ikm.isEmpty() ? &empty : const_cast<char *>(ikm.data()), size_t(ikm.size()));
    // An absent salt is HashLen zero bytes, which HMAC treats exactly like the empty salt.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                        size_t(salt.size()));
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                                        size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();

    QByteArray out(length, Qt::Uninitialized);
    // The result is kept so that the context is freed before a possible throw. HKDF with SHA-256
    // yields at most 255 * 32 = 8160 bytes; a larger length fails here.
    const int ok = EVP_KDF_derive(ctx, bytes(out), size_t(length), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throwOpenSslError("HKDF-SHA256 failed");
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Two empty values are equal; returning early avoids handing possibly null pointers to the
    // comparison.
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    return aesCbc(true, key, iv, plaintext);
}

QByteArray aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    return aesCbc(false, key, iv, ciphertext);
}

// Counter mode xors a keystream, so the same call encrypts and decrypts, and the output is as long
// as the input with no final step. Key and IV lengths are checked even when data is empty.
QByteArray aesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    const EVP_CIPHER *cipher = aesCipher(key.size(), AesMode::Ctr);
    if (iv.size() != 16)
        throw ArgumentException(QStringLiteral("AES-CTR counter block must be 16 bytes"), QStringLiteral("iv"));
    QByteArray out(data.size(), Qt::Uninitialized);
    if (data.isEmpty())
        return out;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(out), &written, bytes(data), int(data.size())) != 1)
        throwOpenSslError("AES-CTR failed");
    return out;
}

Sha256Stream::Sha256Stream()
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // A destructor does not run for an object whose constructor throws, so the context is
        // released here.
        EVP_MD_CTX_free(ctx);
        throwOpenSslError("SHA-256 initialisation failed");
    }
    m_ctx = ctx;
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void Sha256Stream::update(const char *data, qsizetype length)
{
    // Zero-length chunks are skipped, so data may then be null.
    if (length > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, size_t(length)) != 1)
        throwOpenSslError("SHA-256 failed");
}

// Ends the digest: the context takes no further updates afterwards, and one object serves one
// message.
QByteArray Sha256Stream::final()
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), bytes(out), &length) != 1)
        throwOpenSslError("SHA-256 failed");
    return out;
}

HmacSha256Stream::HmacSha256Stream(QByteArrayView key) : m_ctx(newHmac(key)) {}

HmacSha256Stream::~HmacSha256Stream()
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX *>(m_ctx));
}

void HmacSha256Stream::update(const char *data, qsizetype length)
{
    if (length > 0
        && EVP_MAC_update(static_cast<EVP_MAC_CTX *>(m_ctx), reinterpret_cast<const unsigned char *>(data),
                          size_t(length)) != 1)
        throwOpenSslError("HMAC-SHA256 failed");
}

QByteArray HmacSha256Stream::final()
{
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    // The 32 tells the library how much room out has; any other written length counts as a
    // failure.
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX *>(m_ctx), bytes(out), &length, 32) != 1 || length != 32)
        throwOpenSslError("HMAC-SHA256 failed");
    return out;
}

Aes256CbcEncryptStream::Aes256CbcEncryptStream(QByteArrayView key, QByteArrayView iv)
{
    // Without this check startAesCbc would accept 16 or 24 bytes and quietly select AES-128 or
    // AES-192.
    if (key.size() != 32)
        throw ArgumentException(QStringLiteral("AES-256 key must be 32 bytes"), QStringLiteral("key"));
    m_ctx = startAesCbc(true, key, iv);
}

Aes256CbcEncryptStream::~Aes256CbcEncryptStream()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_ctx));
}

// A call may write nothing: with two 10-byte chunks the first returns 0 and the second 16, and
// final then adds 16 for a total of 32.
qsizetype Aes256CbcEncryptStream::update(const char *in, qsizetype length, char *out)
{
    return cipherUpdate(static_cast<EVP_CIPHER_CTX *>(m_ctx), in, length, out, "AES-CBC encryption failed");
}

// Always yields one block, because input that already ends on a block boundary gets 16 bytes of
// padding.
qsizetype Aes256CbcEncryptStream::final(char *out)
{
    int last = 0;
    if (EVP_EncryptFinal_ex(static_cast<EVP_CIPHER_CTX *>(m_ctx), reinterpret_cast<unsigned char *>(out), &last) != 1)
        throwOpenSslError("AES-CBC encryption failed");
    return last;
}

AesEcb::AesEcb(QByteArrayView key)
{
    if (key.size() != 32)
        throw ArgumentException(QStringLiteral("AES-256 key must be 32 bytes"), QStringLiteral("key"));
    auto *ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, bytes(key), nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        throwOpenSslError("AES-ECB initialisation failed");
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    m_ctx = ctx;
}

AesEcb::~AesEcb()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_ctx));
}

void AesEcb::encryptBlocks(const unsigned char *in, unsigned char *out, qsizetype length)
{
    int written = 0;
    // A partial block would stay buffered in the context and shift the output of the next call.
    // Accepting only whole blocks lets one object serve many calls, each independent of the last.
    if (length % 16 != 0
        || EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX *>(m_ctx), out, &written, in, int(length)) != 1)
        throwOpenSslError("AES-ECB failed");
}

} // namespace Quelvan::Protocol::Crypto::Primitives
