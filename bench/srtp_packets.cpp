// The SRTP context's ProtectRtp + TryUnprotectRtp of 1200-byte RTP packets, AES-256 and AES-128,
// against raw libcrypto AES-GCM sealing and opening the same packets into buffers made beforehand,
// with one reused context per direction (the baseline). Every iteration is a new sequence number, so
// each packet has its own nonce and passes the receiver's replay window.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_out=srtp.json, then "bench/ratios.py srtp.json BM_Raw/32//BM_Srtp/32 BM_Raw/16//BM_Srtp/16"
// prints raw time / our time: the share of the raw rate the context reaches.
#include "client/calling/media/TelvoroRtp.h"
#include "client/calling/media/TelvoroSrtpContext.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

using Quelvan::Core::Util::TelvoroRtp;
using Quelvan::Core::Util::TelvoroSrtpContext;

namespace {

constexpr int PacketSize = 1200;
constexpr int HeaderSize = 12;
constexpr int TagSize = 16;

QByteArray keyOf(benchmark::State &state)
{
    return QByteArray(int(state.range(0)), '\x11');
}

const QByteArray Salt(12, '\x22');

QByteArray packet()
{
    return TelvoroRtp::Build(0, 0, 1002, 102, QByteArray(PacketSize - HeaderSize, '\x5a'), false);
}

unsigned char *u(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

void BM_Raw(benchmark::State &state)
{
    const QByteArray key = keyOf(state);
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    EVP_CIPHER_CTX *seal = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *open = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(seal, cipher, nullptr, k, nullptr);
    EVP_DecryptInit_ex(open, cipher, nullptr, k, nullptr);
    QByteArray rtp = packet();
    QByteArray srtp(PacketSize + TagSize, '\0');
    QByteArray plain(PacketSize, '\0');
    QByteArray nonce = Salt;
    quint16 seq = 0;
    int n = 0;
    bool ok = true;
    for (auto _ : state) {
        ++seq;
        nonce[10] = char(seq >> 8);
        nonce[11] = char(seq);
        EVP_EncryptInit_ex(seal, nullptr, nullptr, nullptr, u(nonce));
        EVP_EncryptUpdate(seal, nullptr, &n, u(rtp), HeaderSize);
        EVP_EncryptUpdate(seal, u(srtp) + HeaderSize, &n, u(rtp) + HeaderSize, PacketSize - HeaderSize);
        EVP_EncryptFinal_ex(seal, u(srtp) + PacketSize, &n);
        EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_GCM_GET_TAG, TagSize, u(srtp) + PacketSize);

        EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, u(nonce));
        EVP_DecryptUpdate(open, nullptr, &n, u(rtp), HeaderSize);
        EVP_DecryptUpdate(open, u(plain) + HeaderSize, &n, u(srtp) + HeaderSize, PacketSize - HeaderSize);
        EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, TagSize, u(srtp) + PacketSize);
        ok &= EVP_DecryptFinal_ex(open, u(plain) + PacketSize, &n) == 1;
        benchmark::DoNotOptimize(plain.data());
    }
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
    if (!ok)
        state.SkipWithError("a packet did not open");
    state.SetBytesProcessed(state.iterations() * PacketSize);
}
BENCHMARK(BM_Raw)->Arg(32)->Arg(16)->UseRealTime();

void BM_Srtp(benchmark::State &state)
{
    const QByteArray key = keyOf(state);
    TelvoroSrtpContext sender(key, Salt), receiver(key, Salt);
    QByteArray rtp = packet();
    QByteArray plain;
    quint16 seq = 0;
    bool ok = true;
    for (auto _ : state) {
        ++seq;
        rtp[2] = char(seq >> 8);
        rtp[3] = char(seq);
        ok &= receiver.TryUnprotectRtp(sender.ProtectRtp(rtp), plain);
        benchmark::DoNotOptimize(plain.data());
    }
    if (!ok)
        state.SkipWithError("a packet did not open");
    state.SetBytesProcessed(state.iterations() * PacketSize);
}
BENCHMARK(BM_Srtp)->Arg(32)->Arg(16)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
