// The SRTP context's ProtectRtp + TryUnprotectRtp of 1200-byte RTP packets, AES-256 and AES-128,
// against raw libcrypto AES-GCM sealing and opening the same packets into buffers made beforehand,
// with one reused context per direction (the baseline). Every packet has a new sequence number, so
// each has its own nonce and passes the receiver's replay window.
//
// BM_Paired times both in alternating batches of 32 packets and reports raw time / our time as the
// counter "ratio" (the share of the raw rate the context reaches), which the load of a shared machine
// moves far less than the separate runs. BM_Raw and BM_Srtp are the separate runs; for their ratio
// run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_out=srtp.json, then "bench/ratios.py srtp.json BM_Raw/32//BM_Srtp/32 BM_Raw/16//BM_Srtp/16".
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>

using Quelvan::Core::Util::TelvoroRtp;
using Quelvan::Core::Util::TelvoroSrtpContext;

namespace {

constexpr int PacketSize = 1200;
constexpr int HeaderSize = 12;
constexpr int TagSize = 16;
constexpr int Batch = 32;

const QByteArray Salt(12, '\x22');

QByteArray packet()
{
    return TelvoroRtp::Build(0, 0, 1002, 102, QByteArray(PacketSize - HeaderSize, '\x5a'), false);
}

unsigned char *u(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

// Seal and open of one packet with a context per direction made once.
class RawGcm {
public:
    explicit RawGcm(const QByteArray &key)
    {
        const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
        const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
        EVP_EncryptInit_ex(m_seal, cipher, nullptr, k, nullptr);
        EVP_DecryptInit_ex(m_open, cipher, nullptr, k, nullptr);
    }
    ~RawGcm()
    {
        EVP_CIPHER_CTX_free(m_seal);
        EVP_CIPHER_CTX_free(m_open);
    }
    bool RoundTrip()
    {
        ++m_seq;
        m_nonce[10] = char(m_seq >> 8);
        m_nonce[11] = char(m_seq);
        int n = 0;
        EVP_EncryptInit_ex(m_seal, nullptr, nullptr, nullptr, u(m_nonce));
        EVP_EncryptUpdate(m_seal, nullptr, &n, u(m_rtp), HeaderSize);
        EVP_EncryptUpdate(m_seal, u(m_srtp) + HeaderSize, &n, u(m_rtp) + HeaderSize, PacketSize - HeaderSize);
        EVP_EncryptFinal_ex(m_seal, u(m_srtp) + PacketSize, &n);
        EVP_CIPHER_CTX_ctrl(m_seal, EVP_CTRL_GCM_GET_TAG, TagSize, u(m_srtp) + PacketSize);

        EVP_DecryptInit_ex(m_open, nullptr, nullptr, nullptr, u(m_nonce));
        EVP_DecryptUpdate(m_open, nullptr, &n, u(m_rtp), HeaderSize);
        EVP_DecryptUpdate(m_open, u(m_plain) + HeaderSize, &n, u(m_srtp) + HeaderSize, PacketSize - HeaderSize);
        EVP_CIPHER_CTX_ctrl(m_open, EVP_CTRL_GCM_SET_TAG, TagSize, u(m_srtp) + PacketSize);
        const bool ok = EVP_DecryptFinal_ex(m_open, u(m_plain) + PacketSize, &n) == 1;
        benchmark::DoNotOptimize(m_plain.data());
        return ok;
    }

private:
    EVP_CIPHER_CTX *m_seal = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *m_open = EVP_CIPHER_CTX_new();
    QByteArray m_rtp = packet();
    QByteArray m_srtp = QByteArray(PacketSize + TagSize, '\0');
    QByteArray m_plain = QByteArray(PacketSize, '\0');
    QByteArray m_nonce = Salt;
    quint16 m_seq = 0;
};

// ProtectRtp on the sender's context, TryUnprotectRtp on the receiver's.
class SrtpPair {
public:
    explicit SrtpPair(const QByteArray &key) : m_sender(key, Salt), m_receiver(key, Salt) {}
    bool RoundTrip()
    {
        ++m_seq;
        m_rtp[2] = char(m_seq >> 8);
        m_rtp[3] = char(m_seq);
        const bool ok = m_receiver.TryUnprotectRtp(m_sender.ProtectRtp(m_rtp), m_plain);
        benchmark::DoNotOptimize(m_plain.data());
        return ok;
    }

private:
    TelvoroSrtpContext m_sender, m_receiver;
    QByteArray m_rtp = packet();
    QByteArray m_plain;
    quint16 m_seq = 0;
};

template <typename Pair>
void run(benchmark::State &state)
{
    Pair pair(QByteArray(int(state.range(0)), '\x11'));
    bool ok = true;
    for (auto _ : state)
        ok &= pair.RoundTrip();
    if (!ok)
        state.SkipWithError("a packet did not open");
    state.SetBytesProcessed(state.iterations() * PacketSize);
}

void BM_Raw(benchmark::State &state)
{
    run<RawGcm>(state);
}
BENCHMARK(BM_Raw)->Arg(32)->Arg(16)->UseRealTime();

void BM_Srtp(benchmark::State &state)
{
    run<SrtpPair>(state);
}
BENCHMARK(BM_Srtp)->Arg(32)->Arg(16)->UseRealTime();

void BM_Paired(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QByteArray key(int(state.range(0)), '\x11');
    RawGcm raw(key);
    SrtpPair ours(key);
    Clock::duration rawTime{}, ourTime{};
    bool ok = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < Batch; ++i)
            ok &= raw.RoundTrip();
        const auto middle = Clock::now();
        for (int i = 0; i < Batch; ++i)
            ok &= ours.RoundTrip();
        const auto end = Clock::now();
        rawTime += middle - start;
        ourTime += end - middle;
    }
    if (!ok)
        state.SkipWithError("a packet did not open");
    state.counters["ratio"] = std::chrono::duration<double>(rawTime) / std::chrono::duration<double>(ourTime);
    state.SetBytesProcessed(state.iterations() * 2 * Batch * PacketSize);
}
BENCHMARK(BM_Paired)->Arg(32)->Arg(16)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
