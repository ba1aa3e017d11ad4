/*
 * Writes and parses RTP packets without keeping state. Build lays out a fixed header and copies
 * the payload behind it. TryGetPayload walks forward over the optional header parts and back over
 * the padding, checking the size before each read, and hands out what lies between;
 * TryGetOpusPayload narrows that to one payload type.
 */
#include "client/calling/media/srtp/TelvoroRtp.h"

#include "client/core/calls/CallingConstants.h"

#include <cstring>

namespace Quelvan::Core::Util {

namespace {

void writeBe(char *out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = char(value >> (8 * (bytes - 1 - i)));
}

} // namespace

QByteArray TelvoroRtp::Build(quint16 seq, quint32 timestamp, quint32 ssrc, quint8 payloadType, QByteArrayView payload,
                             bool marker)
{
    QByteArray out(12 + payload.size(), Qt::Uninitialized);
    char *p = out.data();
    p[0] = char(0x80);
    p[1] = char((payloadType & 0x7F) | (marker ? 0x80 : 0));
    writeBe(p + 2, seq, 2);
    writeBe(p + 4, timestamp, 4);
    writeBe(p + 8, ssrc, 4);
    if (!payload.isEmpty())
        memcpy(p + 12, payload.data(), size_t(payload.size()));
    return out;
}

bool TelvoroRtp::TryGetPayload(QByteArrayView rtp, quint8 &payloadType, quint32 &ssrc, bool &marker,
                               QByteArrayView &payload) noexcept
{
    payload = {};
    if (rtp.size() < 12 || (quint8(rtp[0]) & 0xC0) != 0x80)
        return false;
    const auto byte = [&](qsizetype i) { return quint32(quint8(rtp[i])); };
    // These three outputs are set before the remaining checks, so they can hold values even when
    // the result is false; only payload stays empty then.
    payloadType = quint8(byte(1) & 0x7F);
    marker = (byte(1) & 0x80) != 0;
    ssrc = (byte(8) << 24) | (byte(9) << 16) | (byte(10) << 8) | byte(11);
    // The low four bits count the CSRCs: a first byte of 0x82 puts the offset at 20.
    qsizetype offset = 12 + 4 * qsizetype(byte(0) & 0x0F);
    if (rtp.size() < offset)
        return false;
    if (byte(0) & 0x10) {
        if (rtp.size() < offset + 4)
            return false;
        // The length field counts 32-bit words after the extension's own 4 bytes, so a length of 2
        // moves the offset by 12.
        offset += 4 + 4 * qsizetype((byte(offset + 2) << 8) | byte(offset + 3));
        if (rtp.size() < offset)
            return false;
    }
    qsizetype end = rtp.size();
    if (byte(0) & 0x20) {
        // The last byte counts the padding including itself: in a 100-byte packet a count of 4
        // ends the payload at 96. Ending right at offset is allowed and gives an empty payload.
        const qsizetype count = qsizetype(byte(end - 1));
        if (count == 0)
            return false;
        end -= count;
        if (end < offset)
            return false;
    }
    payload = rtp.sliced(offset, end - offset);
    return true;
}

bool TelvoroRtpAudio::TryGetOpusPayload(QByteArrayView rtp, QByteArrayView &payload) noexcept
{
    quint8 payloadType = 0;
    quint32 ssrc = 0;
    bool marker = false;
    if (TelvoroRtp::TryGetPayload(rtp, payloadType, ssrc, marker, payload) && payloadType == CallingConstants::OpusPayloadType)
        return true;
    // A valid packet of another payload type has already filled payload, so it is emptied again.
    payload = {};
    return false;
}

} // namespace Quelvan::Core::Util
