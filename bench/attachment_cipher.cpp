// Attachment cipher against raw libcrypto AES-256-CBC + HMAC-SHA256 over the same 100 MB buffer (the
// baseline). The cipher also pads and computes the SHA-256 digest of the whole blob, which the baseline
// does not.
#include "client/net/crypto/ciphers/AttachmentCipher.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

using Quelvan::Protocol::Crypto::AttachmentCipher;

namespace {

// 104,857,600 bytes. RAND_bytes and the EVP calls take their lengths as int, so this must stay
// under 2 GiB with padding and tag included.
constexpr qsizetype Size = qsizetype(100) * 1024 * 1024;

const QByteArray &plaintext()
{
    // Filled once, on the first call, and shared by the four benchmarks. Each of them calls this
    // before its timed loop, so the random fill is not measured.
    static const QByteArray data = [] {
        QByteArray d(Size, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(d.data()), int(d.size()));
        return d;
    }();
    return data;
}

const unsigned char *u(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// One-shot AES-256-CBC of input into a new buffer, then HMAC-SHA256 of the result.
QByteArray rawEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    // Room for the padding, at most one 16-byte block, and the 32-byte tag. Size is a multiple of
    // 16, so the padding is a whole block: 104,857,600 bytes become 104,857,616, then the tag.
    QByteArray out(input.size() + 16 + 32, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, u(key), u(iv));
    EVP_EncryptUpdate(ctx, o, &n, u(input), int(input.size()));
    EVP_EncryptFinal_ex(ctx, o + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    unsigned int macLength = 0;
    // The second half of the key authenticates the ciphertext, and the tag lands directly behind
    // it, where rawDecrypt looks for it. The IV is not in the blob, so decrypting needs the same
    // one passed in again.
    HMAC(EVP_sha256(), key.constData() + 32, 32, o, size_t(n + last), o + n + last, &macLength);
    out.truncate(n + last + 32);
    return out;
}

QByteArray rawDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &blob)
{
    const qsizetype ciphertextLength = blob.size() - 32;
    unsigned char mac[32];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), key.constData() + 32, 32, u(blob), size_t(ciphertextLength), mac, &macLength);
    // The outcome goes only to DoNotOptimize, which keeps the cost of the comparison in the
    // measurement; the decryption below runs either way.
    benchmark::DoNotOptimize(CRYPTO_memcmp(mac, u(blob) + ciphertextLength, 32));
    QByteArray out(ciphertextLength, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, u(key), u(iv));
    EVP_DecryptUpdate(ctx, o, &n, u(blob), int(ciphertextLength));
    EVP_DecryptFinal_ex(ctx, o + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    // The final step took the padding off, so this cuts the buffer to the plaintext length.
    out.truncate(n + last);
    return out;
}

// Bytes 0 to 31 are the AES key, bytes 32 to 63 the HMAC key.
const QByteArray Key(64, '\x11');
const QByteArray Iv(16, '\x22');

void BM_RawEncrypt(benchmark::State &state)
{
    const QByteArray &input = plaintext();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawEncrypt(Key, Iv, input));
    // Plaintext bytes, as in the other benchmarks, so the throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_RawEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AttachmentEncrypt(benchmark::State &state)
{
    const QByteArray &input = plaintext();
    for (auto _ : state)
        benchmark::DoNotOptimize(AttachmentCipher::Encrypt(input));
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_AttachmentEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDecrypt(benchmark::State &state)
{
    const QByteArray blob = rawEncrypt(Key, Iv, plaintext());
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDecrypt(Key, Iv, blob));
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_RawDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AttachmentDecrypt(benchmark::State &state)
{
    const auto encrypted = AttachmentCipher::Encrypt(plaintext());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AttachmentCipher::Decrypt(encrypted.Ciphertext, encrypted.KeyMaterial, encrypted.PlaintextLength));
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_AttachmentDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
