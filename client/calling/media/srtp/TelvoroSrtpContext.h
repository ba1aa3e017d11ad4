#pragma once
// SRTP with AES-GCM as RFC 7714 frames it (the IV from the salt, SSRC, rollover counter and sequence
// number; the RTP header as associated data; a 16-byte tag), over the key and salt of one direction
// of a call's connection.
//
// Receive streams refuse replays: each keeps the highest accepted index (ROC << 16 | SEQ) and which of
// the 127 packets before it came. A packet at or below highest - 128, or one already accepted, is
// refused; the stream changes only after the tag verifies, and a late packet inside the window
// leaves the highest index where it is.
//
// Threads: one context serves capture threads (protect) and the receive thread (unprotect) at once.
// Each stream's state has its own lock, held only for the rollover and window update. The AES-GCM work
// runs outside it on the stream's own keyed context; a thread that finds that context busy (two
// threads on one SSRC) uses a context of its own for the packet rather than wait.

#include "common/crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Quelvan::Core::Util {

// Why an SRTP packet was refused.
enum class SrtpRefusal {
    None,
    Malformed,    // too short for its header and tag
    NotAuthentic, // the tag does not verify
    TooOld,       // at or below the highest accepted index - 128
    Replayed,     // accepted before
};

// A lock held for a few instructions (the rollover and window update, taking a stream's cipher): it
// spins instead of sleeping, and yields the processor after a while so that a holder that lost its time
// slice gets it back.
class SpinGate {
public:
    void lock() noexcept
    {
        for (int tries = 0; !try_lock(); ++tries) {
            while (m_held.test(std::memory_order_relaxed))
                if (++tries > 64)
                    std::this_thread::yield();
        }
    }
    bool try_lock() noexcept { return !m_held.test_and_set(std::memory_order_acquire); }
    void unlock() noexcept { m_held.clear(std::memory_order_release); }

private:
    std::atomic_flag m_held;
};

class TelvoroSrtpContext {
public:
    static constexpr int TagSize = 16;
    static constexpr int ReplayWindowSize = 128;

    struct StreamState {
        explicit StreamState(quint32 ssrc = 0) : Ssrc(ssrc) {}
        const quint32 Ssrc;
        SpinGate Gate;
        quint32 Roc = 0;
        // The last sequence number sent; on a receive stream, the one of the highest accepted index.
        quint16 Seq = 0;
        bool Init = false;
        // Receive streams: bit i stands for the index Roc:Seq - i, set once that packet was accepted.
        std::bitset<ReplayWindowSize> Window;

        // The AES-GCM work of this stream, taken with try_lock only.
        SpinGate CipherGate;
        std::unique_ptr<Corvanti::Crypto::AesGcmContext> Cipher;
    };

    // A 16-byte key gives AEAD_AES_128_GCM, a 32-byte key AEAD_AES_256_GCM; the salt is 12 bytes. Both
    // are copied. Other lengths raise ArgumentException naming "key" or "salt".
    TelvoroSrtpContext(QByteArrayView key, QByteArrayView salt);
    ~TelvoroSrtpContext();
    TelvoroSrtpContext(const TelvoroSrtpContext &) = delete;
    TelvoroSrtpContext &operator=(const TelvoroSrtpContext &) = delete;

    // Header, encrypted payload (padding included) and tag: 16 bytes longer than rtp, which is not
    // changed. A packet shorter than 12 bytes or than its header (an extension flag included) raises
    // ArgumentException "RTP header too short" naming "rtp"; the stream is then left as it was.
    QByteArray ProtectRtp(QByteArrayView rtp);
    // The plain packet on success; never raises.
    bool TryUnprotectRtp(QByteArrayView srtp, QByteArray &rtp) noexcept;
    // The same, saying why a packet was refused (SrtpRefusal::None on success).
    SrtpRefusal UnprotectRtp(QByteArrayView srtp, QByteArray &rtp) noexcept;

    // The steps inside. Stream creates the state of an SSRC on first use; the references stay valid for
    // the life of the context. AdvanceSendRoc and GuessRoc are called under the stream's Gate.
    StreamState &Stream(quint32 ssrc);
    // AdvanceSendRoc returns the rollover counter of the packet: a packet from before the wrap that
    // comes after the first one past it takes the counter before and leaves the stream as it is.
    static quint32 AdvanceSendRoc(StreamState &stream, quint16 seq);
    static quint32 GuessRoc(const StreamState &stream, quint16 seq);
    // The IV of a packet: the salt with its bytes 2-5 XORed with the SSRC (packet bytes 8-11), 6-9 with
    // the rollover counter and 10-11 with the sequence number, big-endian. rtp holds at least 12 bytes.
    std::array<char, 12> BuildNonce(QByteArrayView rtp, quint32 roc, quint16 seq) const;
    // 12 + 4 per CSRC, plus 4 and the extension's words when the extension flag is set and the packet
    // holds the extension's length field.
    static qsizetype RtpHeaderLength(QByteArrayView rtp);
    // Whether the SSRC has a stream yet (without making one).
    bool HasStream(quint32 ssrc);

private:
    StreamState *FindStream(quint32 ssrc);
    // Runs work(cipher) on the stream's context, or on one made for this packet when it is busy or
    // there is no stream yet.
    template <typename Work>
    auto WithCipher(StreamState *stream, Work &&work);

    // The streams by SSRC, read without a lock: an open-addressing table whose slots go from empty to a
    // stream once and never change again. A fuller table is replaced by one twice its size; the tables
    // replaced stay until the context goes, since a reader may still be walking one.
    struct StreamTable {
        explicit StreamTable(size_t capacity) : Slots(capacity) {}
        std::vector<std::atomic<StreamState *>> Slots;
    };
    static void Place(StreamTable &table, StreamState *stream);

    QByteArray m_key;
    QByteArray m_salt;
    std::atomic<StreamTable *> m_table{nullptr};
    std::mutex m_streamsGate; // adding a stream
    std::vector<std::unique_ptr<StreamTable>> m_tables;
    std::vector<std::unique_ptr<StreamState>> m_streams;
};

} // namespace Quelvan::Core::Util
