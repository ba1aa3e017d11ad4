/*
 * Wraps OpenSSL's libcrypto behind Qt byte arrays: digests, HMAC, HKDF, random bytes, AES in CBC,
 * CTR, ECB and GCM, and X25519 and Ed25519 keys. The free functions create, use and free their
 * OpenSSL objects within one call, while the classes hold a context in m_ctx (or, for AesGcm, the
 * key itself) from constructor to destructor. A stream takes its input in order through update and
 * is ended by one final. Failed library calls mostly end in throwOpenSslError, which turns this
 * thread's OpenSSL error queue into a CryptographicException. Opening with AesGcmContext, X25519
 * agreement and Ed25519 verification report a refusal through their return value instead.
 */
#include "common/crypto/Crypto.h"

#include "common/Errors.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace Corvanti::Crypto {

namespace {

// OpenSSL frees its global state from an atexit handler by default. Threads that used it and end
// later in the exit crash in its per-thread clean-up, and some cannot end sooner: Qt stops its system
// proxy resolver thread only from a static destructor. The process is ending anyway, so the memory is
// left to the system. Set before main, ahead of any first use that would register the handler.
[[maybe_unused]] const bool openSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Raises CryptographicException with the given text and OpenSSL's reason, if any.
[[noreturn]] void throwOpenSslError(const char *what)
{
    QString message = QString::fromUtf8(what);
    // Takes the oldest entry of the thread's error queue, which is the first cause; zero means the
    // queue was empty, and the message is then the given text alone.
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += QStringLiteral(": ") + QString::fromUtf8(reason);
    }
    // Entries left behind would be reported as the reason of the next, unrelated failure on this
    // thread.
    ERR_clear_error();
    throw CryptographicException(message);
}

// Lets a context be released on every way out, throws included; the OpenSSL free function also
// accepts null.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// An empty view may yield a null pointer here, which is why the keyed functions below put a real
// address in its place.
const unsigned char *bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

// The non-const data() detaches the array first, so writing through this pointer cannot alter
// another QByteArray that shared the bytes. The pointer holds only until the array is resized or
// reassigned.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

enum class AesMode { Cbc, Ctr };

// The key length alone chooses the AES variant: 24 bytes with AesMode::Ctr gives EVP_aes_192_ctr.
// Any other length falls through both switches to the throw. Callers ask for the cipher before
// they allocate a context, so a bad key leaves nothing to free.
const EVP_CIPHER *aesCipher(qsizetype keyLength, AesMode mode)
{
    if (mode == AesMode::Cbc) {
        switch (keyLength) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        }
    } else {
        switch (keyLength) {
        case 16:
            return EVP_aes_128_ctr();
        case 24:
            return EVP_aes_192_ctr();
        case 32:
            return EVP_aes_256_ctr();
        }
    }
    throw ArgumentException(QStringLiteral("AES key must be 16, 24 or 32 bytes"), QStringLiteral("key"));
}

// libcrypto counts in int; larger inputs go through in chunks of this size (a multiple of the block size).
constexpr qsizetype MaxChunk = qsizetype(1) << 28;

// The caller owns the returned context: aesCbc and aesCbcDecryptBlocks wrap it in a CipherCtx,
// Aes256CbcEncryptStream keeps it in m_ctx. OpenSSL's block padding is on by default, and a caller
// that wants raw blocks must switch it off before the first update.
EVP_CIPHER_CTX *startAesCbc(bool encrypt, QByteArrayView key, QByteArrayView iv)
{
    const EVP_CIPHER *cipher = aesCipher(key.size(), AesMode::Cbc);
    if (iv.size() != 16)
        throw ArgumentException(QStringLiteral("AES-CBC IV must be 16 bytes"), QStringLiteral("iv"));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CipherInit_ex(ctx, cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1) {
        // Nothing owns the raw pointer yet, so it is freed by hand before the throw.
        EVP_CIPHER_CTX_free(ctx);
        throwOpenSslError("AES-CBC initialisation failed");
    }
    return ctx;
}

// Returns the bytes written, which can differ from `length`: CBC encryption of 20 bytes writes 16
// and keeps 4 in the context for the final call. `out` must have room for the input plus what the
// context may still hold. An empty input skips the loop and leaves both pointers unused.
qsizetype cipherUpdate(EVP_CIPHER_CTX *ctx, const char *in, qsizetype length, char *out, const char *what)
{
    qsizetype total = 0;
    for (qsizetype done = 0; done < length;) {
        // 300 MiB goes through as 256 MiB and then 44 MiB, so the cast to int below cannot
        // overflow.
        const qsizetype chunk = std::min(MaxChunk, length - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out + total), &written,
                             reinterpret_cast<const unsigned char *>(in + done), int(chunk)) != 1)
            throwOpenSslError(what);
        done += chunk;
        // Input and output positions advance separately, because the output can lag behind the
        // input by a held-back block.
        total += written;
    }
    return total;
}

// One-shot CBC with padding, in either direction; the context is released when the function
// leaves, by return or by throw.
QByteArray aesCbc(bool encrypt, QByteArrayView key, QByteArrayView iv, QByteArrayView input)
{
    CipherCtx ctx(startAesCbc(encrypt, key, iv));
    const char *what = encrypt ? "AES-CBC encryption failed" : "AES-CBC decryption failed";
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough for encryption; decryption never
    // needs more than its input.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    qsizetype written = cipherUpdate(ctx.get(), input.data(), input.size(), out.data(), what);
    int last = 0;
    // Encryption writes the padded last block here. Decryption checks and strips the padding here,
    // so a wrong padding or an incomplete block fails at this call and not in the updates.
    if (EVP_CipherFinal_ex(ctx.get(), bytes(out) + written, &last) != 1)
        throwOpenSslError(what);
    // For 20 bytes encrypted, the buffer has 36, the update wrote 16 and the final 16, so 32
    // remain.
    out.truncate(written + last);
    return out;
}

// Gives a context already keyed for HMAC-SHA256, which the caller must free with EVP_MAC_CTX_free.
EVP_MAC_CTX *newHmac(QByteArrayView key)
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throwOpenSslError("HMAC not available");
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // The context holds its own reference to the algorithm, so this one is dropped at once, before
    // any check that could throw.
    EVP_MAC_free(mac);
    // A writable array, since the parameter constructor takes a non-const pointer; the length 0
    // given with it makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // EVP_MAC_init reads a null key as "no key given", not as an empty key. An empty key is
    // therefore passed as a real address with size zero.
    static const unsigned char emptyKey = 0;
    if (!ctx || EVP_MAC_init(ctx, key.isEmpty() ? &emptyKey : bytes(key), size_t(key.size()), params) != 1) {
        EVP_MAC_CTX_free(ctx);
        throwOpenSslError("HMAC-SHA256 initialisation failed");
    }
    return ctx;
}

} // namespace

// The array may start uninitialised because fillRandom either fills all of it or throws.
QByteArray randomBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    fillRandom(out.data(), size);
    return out;
}

// Works in chunks because RAND_bytes takes an int length. If a later chunk fails, the exception
// leaves the buffer partly filled, so its content must not be used.
void fillRandom(void *out, qsizetype size)
{
    auto *p = static_cast<unsigned char *>(out);
    for (qsizetype done = 0; done < size;) {
        const qsizetype chunk = std::min(MaxChunk, size - done);
        if (RAND_bytes(p + done, int(chunk)) != 1)
            throwOpenSslError("secure random generator failed");
        done += chunk;
    }
}

// OPENSSL_cleanse is not optimised away when the memory is never read again, as a plain memset may
// be. A size of zero or less does nothing, so an empty buffer may come with a null pointer.
void secureClear(void *data, qsizetype size)
{
    if (size > 0)
        OPENSSL_cleanse(data, size_t(size));
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    // Filled by OpenSSL but not needed: a SHA-256 digest has 32 bytes, the size allocated above.
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, EVP_sha256(), nullptr) != 1)
        throwOpenSslError("SHA-256 failed");
    return out;
}

QByteArray sha512(QByteArrayView data)
{
    QByteArray out(64, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, EVP_sha512(), nullptr) != 1)
        throwOpenSslError("SHA-512 failed");
    return out;
}

// Gives the same 32 bytes as an HmacSha256Stream with this key whose updates add up to the same
// data; use the stream when the data arrives in pieces.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    static const unsigned char emptyKey = 0;
    // Replaces the null pointer an empty view may carry; the key size passed on stays zero.
    const unsigned char *k = key.isEmpty() ? &emptyKey : bytes(key);
    if (!HMAC(EVP_sha256(), k, int(key.size()), bytes(data), size_t(data.size()), bytes(out), &length))
        throwOpenSslError("HMAC-SHA256 failed");
    return out;
}

// Follows hmacSha256 step by step, with SHA-1's 20-byte result.
QByteArray hmacSha1(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(20, Qt::Uninitialized);
    unsigned int length = 0;
    static const unsigned char emptyKey = 0;
    const unsigned char *k = key.isEmpty() ? &emptyKey : bytes(key);
    if (!HMAC(EVP_sha1(), k, int(key.size()), bytes(data), size_t(data.size()), bytes(out), &length))
        throwOpenSslError("HMAC-SHA1 failed");
    return out;
}

// Throws when the OpenSSL configuration in use does not offer MD5, as with providers restricted to
// approved algorithms.
QByteArray md5(QByteArrayView data)
{
    QByteArray out(16, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, EVP_md5(), nullptr) != 1)
        throwOpenSslError("MD5 failed");
    return out;
}

// Runs both HKDF steps, extract and expand, in one derive call. HKDF yields at most 255 blocks of
// the hash, here 255 * 32 = 8160 bytes; a larger `length` makes the derivation fail and throw.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        throwOpenSslError("HKDF not available");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // The context keeps the algorithm alive, so this reference can go before the null check below.
    EVP_KDF_free(kdf);
    if (!ctx)
        throwOpenSslError("HKDF context failed");

    char digest[] = "SHA256";
    static char empty = 0;
    // Room for the digest, key, salt, info and the end marker. `n` counts the entries in use:
    // without salt and info the marker lands at index 2, with both at index 4.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, ikm.isEmpty() ? &empty : const_cast<char *>(ikm.data()), size_t(ikm.size()));
    // An absent salt is HashLen zero bytes, which HMAC treats exactly like the empty salt.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                        size_t(salt.size()));
    // Info is optional in HKDF and an empty one adds nothing to the derivation, so the entry is
    // left out.
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                                        size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();

    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(ctx, bytes(out), size_t(length), params);
    // Freed before the result is looked at, so success and failure both release the context and
    // its copy of the key.
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throwOpenSslError("HKDF-SHA256 failed");
    return out;
}

// For comparing secrets such as tags: the time taken does not show where two equally long values
// first differ. A difference in length is answered at once, so the length itself is not hidden.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Two empty values are equal; answering here keeps their possibly null pointers away from the
    // comparison.
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// The result is always longer than the plaintext, up to the next multiple of 16: 15 bytes give 16,
// 16 give 32, and an empty plaintext gives one block of padding.
QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    return aesCbc(true, key, iv, plaintext);
}

// Padded ciphertext has at least one whole block, so an empty input, or one whose size is no
// multiple of 16, ends in CryptographicException, as does wrong padding.
QByteArray aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    return aesCbc(false, key, iv, ciphertext);
}

// Decrypts whole blocks into the caller's buffer, writing exactly `length` bytes and leaving any
// padding in place. Each call starts from the `iv` given, so a message decrypted in pieces needs
// the last ciphertext block of one piece as the `iv` of the next.
void aesCbcDecryptBlocks(QByteArrayView key, QByteArrayView iv, const char *in, qsizetype length, char *out)
{
    // A partial block would stay in the context and never reach `out`; 33 bytes, for instance,
    // leave a remainder of 1 and are refused.
    if (length % 16 != 0)
        throw ArgumentException(QStringLiteral("AES-CBC blocks must be a multiple of 16 bytes"),
                                QStringLiteral("length"));
    CipherCtx ctx(startAesCbc(false, key, iv));
    // With padding on, OpenSSL would hold back the last block for a final call, which is not made
    // here.
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throwOpenSslError("AES-CBC initialisation failed");
    cipherUpdate(ctx.get(), in, length, out, "AES-CBC decryption failed");
}

// CTR combines the data with a key stream, so the same call encrypts and decrypts and the size
// does not change. `iv` is the first counter block.
QByteArray aesCtr(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    const EVP_CIPHER *cipher = aesCipher(key.size(), AesMode::Ctr);
    if (iv.size() != 16)
        throw ArgumentException(QStringLiteral("AES-CTR counter block must be 16 bytes"), QStringLiteral("iv"));
    QByteArray out(data.size(), Qt::Uninitialized);
    // Comes after the key and counter checks, so wrong sizes are reported for empty data too.
    if (data.isEmpty())
        return out;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1)
        throwOpenSslError("AES-CTR failed");
    // CTR holds no bytes back, so the output is complete without a final call and the returned
    // count is not needed.
    cipherUpdate(ctx.get(), data.data(), data.size(), out.data(), "AES-CTR failed");
    return out;
}

Sha256Stream::Sha256Stream()
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here and
        // m_ctx is set only once it is ready.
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
    // An empty piece is skipped, so it may come with a null pointer and leaves the digest as it
    // was.
    if (length > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, size_t(length)) != 1)
        throwOpenSslError("SHA-256 failed");
}

// Ends the digest: the context would need a new initialisation before more data, and this class
// makes one only in its constructor. Neither update nor a second final may follow.
QByteArray Sha256Stream::final()
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), bytes(out), &length) != 1)
        throwOpenSslError("SHA-256 failed");
    return out;
}

// The key is needed only during construction. If newHmac throws, it has already freed its context.
HmacSha256Stream::HmacSha256Stream(QByteArrayView key) : m_ctx(newHmac(key)) {}

HmacSha256Stream::~HmacSha256Stream()
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX *>(m_ctx));
}

void HmacSha256Stream::update(const char *data, qsizetype length)
{
    if (length > 0 && EVP_MAC_update(static_cast<EVP_MAC_CTX *>(m_ctx), reinterpret_cast<const unsigned char *>(data),
                                     size_t(length)) != 1)
        throwOpenSslError("HMAC-SHA256 failed");
}

QByteArray HmacSha256Stream::final()
{
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    // The last argument is the buffer's capacity, and `length` comes back as the count written;
    // anything but 32 is treated as a failure.
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX *>(m_ctx), bytes(out), &length, 32) != 1 || length != 32)
        throwOpenSslError("HMAC-SHA256 failed");
    return out;
}

Aes256CbcEncryptStream::Aes256CbcEncryptStream(QByteArrayView key, QByteArrayView iv)
{
    // startAesCbc would also take 16 or 24 bytes and choose a smaller AES; this check holds the
    // class to AES-256.
    if (key.size() != 32)
        throw ArgumentException(QStringLiteral("AES-256 key must be 32 bytes"), QStringLiteral("key"));
    m_ctx = startAesCbc(true, key, iv);
}

Aes256CbcEncryptStream::~Aes256CbcEncryptStream()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_ctx));
}

// Returns the bytes written, which the caller must use to advance `out`. After a first update of
// 10 bytes it returns 0; a second of 10 returns 16 and keeps 4. One call can write up to 15 bytes
// more than `length`.
qsizetype Aes256CbcEncryptStream::update(const char *in, qsizetype length, char *out)
{
    return cipherUpdate(static_cast<EVP_CIPHER_CTX *>(m_ctx), in, length, out, "AES-CBC encryption failed");
}

// Pads and writes the last block, so `out` needs room for 16 bytes. With 4 bytes held, 12 of
// padding are added; with none held, a whole block of padding follows.
qsizetype Aes256CbcEncryptStream::final(char *out)
{
    int last = 0;
    if (EVP_EncryptFinal_ex(static_cast<EVP_CIPHER_CTX *>(m_ctx), reinterpret_cast<unsigned char *>(out), &last) != 1)
        throwOpenSslError("AES-CBC encryption failed");
    return last;
}

// ECB has no IV and no chaining: equal input blocks give equal output blocks, and one keyed
// context serves any number of calls to encryptBlocks.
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

// Takes whole blocks only, since a partial one would stay in the context and shift the output of
// the next call.
void AesEcb::encryptBlocks(const unsigned char *in, unsigned char *out, qsizetype length)
{
    int written = 0;
    if (length % 16 != 0 ||
        EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX *>(m_ctx), out, &written, in, int(length)) != 1)
        throwOpenSslError("AES-ECB failed");
}

namespace {

// Like aesCipher, chooses by key length alone; the AesGcm constructor also calls it just for its
// length check.
const EVP_CIPHER *gcmCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    }
    throw ArgumentException(QStringLiteral("AES-GCM key must be 16, 24 or 32 bytes"), QStringLiteral("key"));
}

CipherCtx startGcm(bool encrypt, QByteArrayView key, QByteArrayView nonce)
{
    if (nonce.size() != 12)
        throw ArgumentException(QStringLiteral("AES-GCM nonce must be 12 bytes"), QStringLiteral("nonce"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher comes first, then the nonce length, which needs a cipher to
    // apply to, and only then the key and the nonce, read with that length.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1)
        throwOpenSslError("AES-GCM initialisation failed");
    return ctx;
}

// A null output pointer tells OpenSSL that the bytes are associated data, covered by the tag but
// not encrypted. They must go in before the message itself.
void addAad(EVP_CIPHER_CTX *ctx, QByteArrayView aad)
{
    int written = 0;
    if (!aad.isEmpty() && EVP_CipherUpdate(ctx, nullptr, &written, bytes(aad), int(aad.size())) != 1)
        throwOpenSslError("AES-GCM failed");
}

} // namespace

AesGcm::AesGcm(QByteArrayView key, int tagSizeInBytes) : m_key(key.toByteArray()), m_tagSize(tagSizeInBytes)
{
    // Called only for its exception, so a bad key length shows at construction and not at the
    // first Encrypt.
    gcmCipher(key.size());
    if (tagSizeInBytes < 12 || tagSizeInBytes > 16)
        throw ArgumentException(QStringLiteral("AES-GCM tag must be 12 to 16 bytes"), QStringLiteral("tagSizeInBytes"));
}

// isDetached() is true only for the sole holder of the bytes, and data() then gives the real
// buffer. With the bytes still shared, data() would make a fresh copy and the wipe would hit that
// instead.
AesGcm::~AesGcm()
{
    // Copies share the key bytes; the last one wipes them.
    if (m_key.isDetached())
        secureClear(m_key.data(), m_key.size());
}

AesGcm &AesGcm::operator=(const AesGcm &other)
{
    // The key this object held goes with the copy, which wipes it if it was the last holder.
    AesGcm copy(other);
    // Assigning m_key directly would drop the old bytes without the destructor's wipe.
    // Self-assignment merely swaps two holders of the same bytes.
    m_key.swap(copy.m_key);
    m_tagSize = copy.m_tagSize;
    return *this;
}

// Builds a new context for each message and replaces `tag` with m_tagSize bytes. GCM requires that
// a nonce is never used twice with the same key; nothing here checks it, so the caller must see to
// it.
QByteArray AesGcm::Encrypt(QByteArrayView nonce, QByteArrayView plaintext, QByteArray &tag,
                           QByteArrayView associatedData) const
{
    CipherCtx ctx = startGcm(true, m_key, nonce);
    addAad(ctx.get(), associatedData);
    QByteArray out(plaintext.size(), Qt::Uninitialized);
    int written = 0;
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), bytes(out), &written, bytes(plaintext), int(plaintext.size())) != 1)
        throwOpenSslError("AES-GCM encryption failed");
    int last = 0;
    // GCM's final step writes no text; the buffer only gives the call a valid address.
    unsigned char scratch[16];
    if (EVP_EncryptFinal_ex(ctx.get(), scratch, &last) != 1)
        throwOpenSslError("AES-GCM encryption failed");
    tag = QByteArray(m_tagSize, Qt::Uninitialized);
    // The tag can be read only after the final step has completed it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, m_tagSize, tag.data()) != 1)
        throwOpenSslError("AES-GCM tag failed");
    return out;
}

QByteArray AesGcm::Decrypt(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                           QByteArrayView associatedData) const
{
    // An exact match is required, because a shortened tag would otherwise be compared over fewer
    // bytes and so prove less.
    if (tag.size() != m_tagSize)
        throw CryptographicException(QStringLiteral("AES-GCM tag has the wrong length"));
    CipherCtx ctx = startGcm(false, m_key, nonce);
    addAad(ctx.get(), associatedData);
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    if (!ciphertext.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &written, bytes(ciphertext), int(ciphertext.size())) != 1)
        throwOpenSslError("AES-GCM decryption failed");
    // The expected tag must be in place before the final step, which compares it. The cast only
    // suits the call's non-const parameter; the tag is read, not changed.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()), const_cast<char *>(tag.data())) != 1)
        throwOpenSslError("AES-GCM decryption failed");
    int last = 0;
    unsigned char scratch[16];
    if (EVP_DecryptFinal_ex(ctx.get(), scratch, &last) != 1) {
        // Never hand out plaintext that failed authentication.
        secureClear(out.data(), out.size());
        throw CryptographicException(
            QStringLiteral("The computed authentication tag did not match the input authentication tag."));
    }
    return out;
}

// Prepares the key once and leaves only the nonce to each message, where AesGcm starts anew every
// time. Seal and Open change this one context as they run, so calls on the same object must not
// overlap.
AesGcmContext::AesGcmContext(QByteArrayView key)
{
    const EVP_CIPHER *cipher = gcmCipher(key.size());
    auto *ctx = EVP_CIPHER_CTX_new();
    // The cipher's default IV length is the 12 bytes used here.
    if (!ctx || EVP_EncryptInit_ex(ctx, cipher, nullptr, bytes(key), nullptr) != 1 ||
        EVP_CIPHER_CTX_get_iv_length(ctx) != NonceSize) {
        EVP_CIPHER_CTX_free(ctx);
        throwOpenSslError("AES-GCM initialisation failed");
    }
    m_ctx = ctx;
}

AesGcmContext::~AesGcmContext()
{
    // Freeing cleanses the key schedule.
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_ctx));
}

// The pointers carry no sizes: `nonce` must cover NonceSize bytes, `out` `length` bytes and `tag`
// TagSize bytes.
void AesGcmContext::Seal(const char *nonce, QByteArrayView associatedData, const char *in, qsizetype length, char *out,
                         char *tag)
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(m_ctx);
    // Each part goes through in one call, so the limit of 2^28 bytes keeps the casts to int below
    // in range.
    if (length < 0 || length > MaxChunk || associatedData.size() > MaxChunk)
        throw ArgumentException(QStringLiteral("AES-GCM message too long"), QStringLiteral("length"));
    int written = 0;
    // A nonce alone keeps the key schedule made in the constructor.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce)) != 1 ||
        (!associatedData.isEmpty() &&
         EVP_EncryptUpdate(ctx, nullptr, &written, bytes(associatedData), int(associatedData.size())) != 1) ||
        (length > 0 && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out), &written,
                                         reinterpret_cast<const unsigned char *>(in), int(length)) != 1))
        throwOpenSslError("AES-GCM encryption failed");
    unsigned char scratch[16];
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx, scratch, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1)
        throwOpenSslError("AES-GCM encryption failed");
}

// Counterpart of Seal that answers false instead of throwing. A length out of range returns before
// `out` is touched; a later failure wipes it. The content of `out` counts only when the result is
// true.
bool AesGcmContext::Open(const char *nonce, QByteArrayView associatedData, const char *in, qsizetype length,
                         const char *tag, char *out) noexcept
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(m_ctx);
    if (length < 0 || length > MaxChunk || associatedData.size() > MaxChunk)
        return false;
    int written = 0;
    unsigned char scratch[16];
    int last = 0;
    // The chain stops at the first failing step, and its order is fixed: nonce, associated data,
    // ciphertext, expected tag, then the final comparison.
    const bool ok =
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce)) == 1 &&
        (associatedData.isEmpty() ||
         EVP_DecryptUpdate(ctx, nullptr, &written, bytes(associatedData), int(associatedData.size())) == 1) &&
        (length == 0 || EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out), &written,
                                          reinterpret_cast<const unsigned char *>(in), int(length)) == 1) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<char *>(tag)) == 1 &&
        EVP_DecryptFinal_ex(ctx, scratch, &last) == 1;
    if (!ok) {
        // A rejected message is an ordinary answer here; its queue entries would otherwise turn up
        // as the reason in a later throwOpenSslError.
        ERR_clear_error();
        // Never hand out plaintext that failed authentication.
        if (length > 0)
            secureClear(out, length);
    }
    return ok;
}

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

void requireX25519Key(QByteArrayView key, const QString &paramName)
{
    if (key.size() != 32)
        throw ArgumentException(QStringLiteral("X25519 keys must be 32 bytes"), paramName);
}

} // namespace

QByteArray x25519PublicKey(QByteArrayView privateKey)
{
    requireX25519Key(privateKey, QStringLiteral("privateKey"));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), 32));
    if (!key)
        throwOpenSslError("X25519 private key import failed");
    QByteArray pub(32, Qt::Uninitialized);
    // In and out: the buffer's capacity going in, the bytes written coming back.
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key.get(), bytes(pub), &length) != 1 || length != 32)
        throwOpenSslError("X25519 public key computation failed");
    return pub;
}

// Keys of the wrong size and failed imports throw, while a derivation that fails gives nullopt, as
// when OpenSSL refuses a peer key of low order. Callers must treat nullopt as a failed exchange.
std::optional<QByteArray> x25519Agreement(QByteArrayView privateKey, QByteArrayView theirPublicKey)
{
    requireX25519Key(privateKey, QStringLiteral("privateKey"));
    requireX25519Key(theirPublicKey, QStringLiteral("theirPublicKey"));
    Pkey ours(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), 32));
    Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(theirPublicKey), 32));
    if (!ours || !theirs)
        throwOpenSslError("X25519 key import failed");
    PkeyCtx ctx(EVP_PKEY_CTX_new(ours.get(), nullptr));
    QByteArray shared(32, '\0');
    size_t length = 32;
    const bool derived = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                         EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) == 1 &&
                         EVP_PKEY_derive(ctx.get(), bytes(shared), &length) == 1 && length == 32;
    if (!derived) {
        ERR_clear_error();
        return std::nullopt;
    }
    return shared;
}

// The seed is the raw Ed25519 private key. Signing uses no random input, so the same seed and
// message give the same 64 bytes each time.
QByteArray ed25519Sign(QByteArrayView seed, QByteArrayView message)
{
    if (seed.size() != 32)
        throw ArgumentException(QStringLiteral("Ed25519 seeds must be 32 bytes"), QStringLiteral("seed"));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), 32));
    if (!key)
        throwOpenSslError("Ed25519 private key import failed");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    // The digest argument stays null because Ed25519 does its own hashing, and the whole message
    // must go in with the single EVP_DigestSign call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), bytes(signature), &length, bytes(message), size_t(message.size())) != 1 ||
        length != 64)
        throwOpenSslError("Ed25519 signing failed");
    return signature;
}

// Imports the seed just as ed25519Sign does, so the result is the key that verifies that seed's
// signatures.
QByteArray ed25519PublicKey(QByteArrayView seed)
{
    if (seed.size() != 32)
        throw ArgumentException(QStringLiteral("Ed25519 seeds must be 32 bytes"), QStringLiteral("seed"));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), 32));
    if (!key)
        throwOpenSslError("Ed25519 private key import failed");
    QByteArray publicKey(32, Qt::Uninitialized);
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &length) != 1 || length != 32)
        throwOpenSslError("Ed25519 public key export failed");
    return publicKey;
}

// Answers false for wrong sizes, a key that cannot be imported and a signature that does not match
// alike, so the caller cannot tell these apart.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), 32));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The call gives 1 for a match and zero or a negative value otherwise; comparing with 1 keeps
    // a negative error code from counting as true.
    return EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(message),
                            size_t(message.size())) == 1;
}

} // namespace Corvanti::Crypto
