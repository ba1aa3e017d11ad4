/*
 * Encrypts outgoing and decrypts incoming RTP packets, tracking a rollover counter for each SSRC
 * because the packet itself carries only 16 bits of its index. Both directions find the stream,
 * settle the counter under its Gate, build the nonce from it and run AES-GCM outside that lock.
 * Sending advances the stream before encrypting. Receiving only guesses the counter, and takes the
 * Gate a second time to check for replays and move the stream once the tag has verified.
 */
#include "client/calling/media/srtp/TelvoroSrtpContext.h"

#include "common/Errors.h"

#include <cstring>

namespace Quelvan::Core::Util {

namespace {

constexpr qsizetype FixedHeaderSize = 12;

quint16 readBe16(const char *p)
{
    return quint16((quint8(p[0]) << 8) | quint8(p[1]));
}

quint32 readBe32(const char *p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
           quint32(quint8(p[3]));
}

// The 48-bit index orders packets across wraps: ROC 1 with sequence number 5 is 65541, just above
// ROC 0 with 65535.
quint64 packetIndex(quint32 roc, quint16 seq)
{
    return (quint64(roc) << 16) | seq;
}

} // namespace

TelvoroSrtpContext::TelvoroSrtpContext(QByteArrayView key, QByteArrayView salt)
{
    if (key.size() != 16 && key.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("SRTP AES-GCM key must be 16 or 32 bytes"),
                                          QStringLiteral("key"));
    if (salt.size() != 12)
        throw Corvanti::ArgumentException(QStringLiteral("SRTP AES-GCM salt must be 12 bytes"), QStringLiteral("salt"));
    m_key = key.toByteArray();
    m_salt = salt.toByteArray();
}

TelvoroSrtpContext::~TelvoroSrtpContext()
{
    Corvanti::Crypto::secureClear(m_key.data(), m_key.size());
}

namespace {

size_t slotOf(quint32 ssrc, size_t capacity)
{
    // The mask works as a modulo only for a power of two, which holds as tables start at 16 slots
    // and double. With 16 slots, SSRCs 1 and 17 both map to slot 1, so the later one goes to the
    // next free slot.
    return size_t(ssrc * 2654435761u) & (capacity - 1);
}

} // namespace

void TelvoroSrtpContext::Place(StreamTable &table, StreamState *stream)
{
    const size_t capacity = table.Slots.size();
    for (size_t i = slotOf(stream->Ssrc, capacity);; i = (i + 1) & (capacity - 1)) {
        if (!table.Slots[i].load(std::memory_order_relaxed)) {
            // Callers hold m_streamsGate, so no other thread fills the slot in between. The
            // release store lets a reader that sees the pointer without a lock also see the
            // finished StreamState.
            table.Slots[i].store(stream, std::memory_order_release);
            return;
        }
    }
}

TelvoroSrtpContext::StreamState *TelvoroSrtpContext::FindStream(quint32 ssrc)
{
    // Pairs with the release store in Stream, so a reader that gets a new table also sees its
    // filled slots.
    const StreamTable *table = m_table.load(std::memory_order_acquire);
    if (!table)
        return nullptr;
    // At most half the slots are taken, so every walk ends at an empty one.
    const size_t capacity = table->Slots.size();
    for (size_t i = slotOf(ssrc, capacity);; i = (i + 1) & (capacity - 1)) {
        StreamState *stream = table->Slots[i].load(std::memory_order_acquire);
        if (!stream || stream->Ssrc == ssrc)
            return stream;
    }
}

bool TelvoroSrtpContext::HasStream(quint32 ssrc)
{
    return FindStream(ssrc) != nullptr;
}

TelvoroSrtpContext::StreamState &TelvoroSrtpContext::Stream(quint32 ssrc)
{
    if (StreamState *known = FindStream(ssrc))
        return *known;
    std::lock_guard lock(m_streamsGate);
    // Another thread may have added the SSRC between the first lookup and taking the lock; without
    // this second look it would get two states.
    if (StreamState *known = FindStream(ssrc))
        return *known;
    m_streams.reserve(m_streams.size() + 1);
    // Room is made up front so that the push_back below cannot throw: by then m_table already
    // points at the new table, which would be freed under its readers.
    m_tables.reserve(m_tables.size() + 1);
    StreamState *stream = m_streams.emplace_back(std::make_unique<StreamState>(ssrc)).get();
    StreamTable *table = m_table.load(std::memory_order_relaxed);
    // m_streams already counts the new stream. With 16 slots the ninth stream gives 18 > 16 and a
    // table of 32; the loop places the new stream along with the old ones, and the table is
    // published only once it is full.
    if (!table || 2 * m_streams.size() > table->Slots.size()) {
        auto bigger = std::make_unique<StreamTable>(table ? 2 * table->Slots.size() : 16);
        for (const auto &each : m_streams)
            Place(*bigger, each.get());
        m_table.store(bigger.get(), std::memory_order_release);
        m_tables.push_back(std::move(bigger));
    } else {
        Place(*table, stream);
    }
    return *stream;
}

quint32 TelvoroSrtpContext::AdvanceSendRoc(StreamState &stream, quint16 seq)
{
    // Numbered before the wrap but protected after a packet past it (two threads on one SSRC): the
    // receiver takes it for the rollover counter before, and the stream stays past the wrap, or the next
    // packet would count the wrap a second time.
    if (stream.Init && stream.Seq < 4096 && seq > 61440 && stream.Roc > 0)
        return stream.Roc - 1;
    // A jump from the top 4095 sequence numbers to the bottom 4096 counts as a wrap: with Roc 0
    // and Seq 65535, packet 0 makes Roc 1. If 65534 is protected after that, the branch above
    // returns 0 for it.
    if (stream.Init && stream.Seq > 61440 && seq < 4096)
        ++stream.Roc;
    stream.Seq = seq;
    stream.Init = true;
    return stream.Roc;
}

quint32 TelvoroSrtpContext::GuessRoc(const StreamState &stream, quint16 seq)
{
    // A stream that has accepted nothing yet offers its initial counter, 0.
    if (!stream.Init)
        return stream.Roc;
    // Mirrors AdvanceSendRoc but changes nothing, since the packet is not verified yet. At Roc 2
    // and Seq 65530, packet 3 is tried with 3; at Roc 3 and Seq 3, packet 65530 is tried with 2. A
    // wrong guess gives a wrong nonce, and the tag fails.
    if (stream.Seq > 61440 && seq < 4096)
        return stream.Roc + 1;
    if (stream.Seq < 4096 && seq > 61440 && stream.Roc > 0)
        return stream.Roc - 1;
    return stream.Roc;
}

std::array<char, 12> TelvoroSrtpContext::BuildNonce(QByteArrayView rtp, quint32 roc, quint16 seq) const
{
    // 00 00 | SSRC | ROC | SEQ, XORed onto the salt.
    unsigned char block[12] = {0, 0};
    // The SSRC is copied as it stands in the packet, already big-endian.
    std::memcpy(block + 2, rtp.data() + 8, 4);
    block[6] = quint8(roc >> 24);
    block[7] = quint8(roc >> 16);
    block[8] = quint8(roc >> 8);
    block[9] = quint8(roc);
    block[10] = quint8(seq >> 8);
    block[11] = quint8(seq);
    std::array<char, 12> nonce;
    const char *salt = m_salt.constData();
    for (int i = 0; i < 12; ++i)
        nonce[i] = char(salt[i] ^ block[i]);
    return nonce;
}

qsizetype TelvoroSrtpContext::RtpHeaderLength(QByteArrayView rtp)
{
    // Any length above zero makes the callers' size checks refuse the empty packet.
    if (rtp.isEmpty())
        return FixedHeaderSize;
    const qsizetype csrcBytes = 4 * (quint8(rtp[0]) & 0x0F);
    if (!(quint8(rtp[0]) & 0x10) || rtp.size() < csrcBytes + 16)
        return FixedHeaderSize + csrcBytes;
    // The length field sits 2 bytes into the extension, at 12 + csrcBytes + 2. One CSRC and an
    // extension of 2 words give 16 + 4 + 8 = 28. The result can exceed the packet, so callers
    // compare it with the size before using it.
    return 16 + csrcBytes + 4 * qsizetype(readBe16(rtp.data() + csrcBytes + 14));
}

template <typename Work>
auto TelvoroSrtpContext::WithCipher(StreamState *stream, Work &&work)
{
    if (stream) {
        std::unique_lock lock(stream->CipherGate, std::try_to_lock);
        if (lock.owns_lock()) {
            // Made on first use while CipherGate is held, so two threads cannot both create it;
            // the gate stays held until work returns.
            if (!stream->Cipher)
                stream->Cipher = std::make_unique<Corvanti::Crypto::AesGcmContext>(m_key);
            return work(*stream->Cipher);
        }
    }
    Corvanti::Crypto::AesGcmContext own(m_key);
    return work(own);
}

QByteArray TelvoroSrtpContext::ProtectRtp(QByteArrayView rtp)
{
    const qsizetype header = RtpHeaderLength(rtp);
    // An extension flag without room for the extension's own header would count as no extension here
    // but as one on the receiver, which reads the length field from the longer SRTP packet: refused.
    const bool extensionCut =
        !rtp.isEmpty() && (quint8(rtp[0]) & 0x10) && rtp.size() < 16 + 4 * qsizetype(quint8(rtp[0]) & 0x0F);
    // Checked before the stream moves, so a refused packet leaves no trace.
    if (rtp.size() < FixedHeaderSize || rtp.size() < header || extensionCut)
        throw Corvanti::ArgumentException(QStringLiteral("RTP header too short"), QStringLiteral("rtp"));
    const quint16 seq = readBe16(rtp.data() + 2);
    StreamState &stream = Stream(readBe32(rtp.data() + 8));
    quint32 roc;
    {
        std::lock_guard lock(stream.Gate);
        // The sequence number and the rollover counter must change together, or two threads could
        // count one wrap twice.
        roc = AdvanceSendRoc(stream, seq);
    }
    // The nonce depends only on the salt, SSRC, counter and sequence number. Two different packets
    // with the same SSRC and sequence number under one counter would share it, which breaks
    // AES-GCM, so the caller must number packets uniquely.
    const std::array<char, 12> nonce = BuildNonce(rtp, roc, seq);
    QByteArray out(rtp.size() + TagSize, Qt::Uninitialized);
    std::memcpy(out.data(), rtp.data(), size_t(header));
    const qsizetype payload = rtp.size() - header;
    WithCipher(&stream, [&](Corvanti::Crypto::AesGcmContext &cipher) {
        // The header stays readable but goes in as associated data, so changing it on the way
        // makes the tag fail. The ciphertext follows the header, and the tag fills the last 16
        // bytes.
        cipher.Seal(nonce.data(), rtp.first(header), rtp.data() + header, payload, out.data() + header,
                    out.data() + header + payload);
    });
    return out;
}

bool TelvoroSrtpContext::TryUnprotectRtp(QByteArrayView srtp, QByteArray &rtp) noexcept
{
    return UnprotectRtp(srtp, rtp) == SrtpRefusal::None;
}

SrtpRefusal TelvoroSrtpContext::UnprotectRtp(QByteArrayView srtp, QByteArray &rtp) noexcept
{
    try {
        if (srtp.size() < FixedHeaderSize + TagSize)
            return SrtpRefusal::Malformed;
        const qsizetype header = RtpHeaderLength(srtp);
        if (header < FixedHeaderSize || srtp.size() < header + TagSize)
            return SrtpRefusal::Malformed;
        const quint16 seq = readBe16(srtp.data() + 2);
        const quint32 ssrc = readBe32(srtp.data() + 8);
        // A stream is made only for a packet that verifies: forged packets under made-up SSRCs leave
        // nothing behind.
        StreamState *stream = FindStream(ssrc);
        // Without a stream the packet is tried with counter 0, so the first packet of an SSRC
        // verifies only if its sender has not wrapped yet.
        quint32 roc = 0;
        if (stream) {
            std::lock_guard lock(stream->Gate);
            roc = GuessRoc(*stream, seq);
        }
        const std::array<char, 12> nonce = BuildNonce(srtp, roc, seq);
        const qsizetype payload = srtp.size() - header - TagSize;
        // Decrypted into a local buffer, so rtp keeps its old content whenever the packet is
        // refused.
        QByteArray out(header + payload, Qt::Uninitialized);
        std::memcpy(out.data(), srtp.data(), size_t(header));
        const bool authentic = WithCipher(stream, [&](Corvanti::Crypto::AesGcmContext &cipher) {
            return cipher.Open(nonce.data(), srtp.first(header), srtp.data() + header, payload,
                               srtp.data() + header + payload, out.data() + header);
        });
        if (!authentic)
            return SrtpRefusal::NotAuthentic;

        if (!stream)
            stream = &Stream(ssrc);
        const quint64 index = packetIndex(roc, seq);
        {
            // The stream may have moved since the guess, so the highest index is read afresh; the
            // packet keeps the counter it was verified with.
            std::lock_guard lock(stream->Gate);
            if (!stream->Init) {
                stream->Init = true;
                stream->Roc = roc;
                stream->Seq = seq;
                stream->Window.reset();
                stream->Window.set(0);
            } else {
                const quint64 highest = packetIndex(stream->Roc, stream->Seq);
                if (index > highest) {
                    // From highest 100 to index 103 the window shifts by 3: bit 3 now stands for
                    // 100 and bit 0 for 103. After a jump of 128 or more no earlier packet is left
                    // inside the window.
                    const quint64 ahead = index - highest;
                    if (ahead >= quint64(ReplayWindowSize))
                        stream->Window.reset();
                    else
                        stream->Window <<= size_t(ahead);
                    stream->Window.set(0);
                    stream->Roc = roc;
                    stream->Seq = seq;
                } else {
                    // With highest 200, index 73 is 127 behind and uses the last bit; index 72 is
                    // 128 behind and too old.
                    const quint64 behind = highest - index;
                    const SrtpRefusal refusal = behind >= quint64(ReplayWindowSize)   ? SrtpRefusal::TooOld
                                                : stream->Window.test(size_t(behind)) ? SrtpRefusal::Replayed
                                                                                      : SrtpRefusal::None;
                    if (refusal != SrtpRefusal::None) {
                        // The payload is already decrypted at this point, so it is wiped before
                        // the buffer is freed.
                        Corvanti::Crypto::secureClear(out.data(), out.size());
                        return refusal;
                    }
                    stream->Window.set(size_t(behind));
                }
            }
        }
        rtp = std::move(out);
        return SrtpRefusal::None;
    } catch (...) {
        // Only running out of memory or libcrypto failing to start a context lands here.
        return SrtpRefusal::NotAuthentic;
    }
}

} // namespace Quelvan::Core::Util
