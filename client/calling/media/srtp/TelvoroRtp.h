#pragma once
// RTP packets (RFC 3550) as calls send them: the 12-byte fixed header, then CSRCs, an optional header
// extension, the payload and optional padding. Building writes only the fixed header; reading takes
// every form a peer may send and never raises.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Core::Util {

class TelvoroRtp {
public:
    // Version 2, no CSRC, extension or padding; the payload type is 7 bits, the marker its top bit.
    static QByteArray Build(quint16 seq, quint32 timestamp, quint32 ssrc, quint8 payloadType, QByteArrayView payload,
                            bool marker);
    // False for a packet shorter than its header, not of version 2, or with a padding count of 0 or
    // larger than the payload. payload views into rtp.
    static bool TryGetPayload(QByteArrayView rtp, quint8 &payloadType, quint32 &ssrc, bool &marker,
                              QByteArrayView &payload) noexcept;
    static bool TryGetPayload(const QByteArray &&rtp, quint8 &payloadType, quint32 &ssrc, bool &marker,
                              QByteArrayView &payload) = delete;
};

class TelvoroRtpAudio {
public:
    // TryGetPayload succeeding with the Opus payload type. payload views into rtp, so a temporary
    // packet, gone before the payload is read, is refused at compile time.
    static bool TryGetOpusPayload(QByteArrayView rtp, QByteArrayView &payload) noexcept;
    static bool TryGetOpusPayload(const QByteArray &&rtp, QByteArrayView &payload) = delete;
};

} // namespace Quelvan::Core::Util
