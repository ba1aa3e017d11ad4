#pragma once
// H.264 over RTP: an Annex-B access unit split into payloads (single NAL unit packets and FU-A
// fragments), and received payloads (single NAL unit, STAP-A and FU-A) rebuilt into Annex-B access
// units. The caller puts the payloads into RTP packets (payload type, SSRC, sequence numbers and
// the 90 kHz timestamp are its own).
//
// An assembler keeps state without a lock: one per call, used by the receive thread only. There
// are no sequence numbers here: a lost packet is not detected, and the damaged access unit still
// goes to the decoder.

#include <QByteArray>
#include <QList>

namespace Quelvan::Core::Util {

// One RTP payload of a packetised access unit; only the last has the marker.
struct TelvoroH264Payload {
    QByteArray Payload;
    bool Marker = false;

    bool operator==(const TelvoroH264Payload &) const = default;
};

class TelvoroH264Assembler {
public:
    // The most an access unit being rebuilt holds: more than any picture the decoder takes
    // (1920x1080) codes to, so a peer that never ends its frame cannot make it grow without end. A
    // packet that would pass it is refused like a malformed one.
    static constexpr qsizetype MaxAccessUnitBytes = 4 * 1024 * 1024;

    // The payloads of one access unit, none for empty input; mtu (the largest payload) must exceed
    // 2, else ArgumentException.
    static QList<TelvoroH264Payload> Packetize(const QByteArray &annexB, int mtu);
    // The NAL units between start codes (00 00 01 or 00 00 00 01), without the start codes.
    static QList<QByteArray> SplitNals(const QByteArray &annexB);

    // Takes one received payload; true with accessUnit set when an access unit is complete (on the
    // marker, or on the first packet of the next timestamp).
    bool Add(const QByteArray &payload, quint32 timestamp, bool marker, QByteArray &accessUnit);

private:
    bool AppendPacket(const QByteArray &payload);
    bool Fits(qsizetype more) const { return _au.size() + _fu.size() + more <= MaxAccessUnitBytes; }
    QByteArray FinishAu();

    QByteArray _au;
    QByteArray _fu;
    quint32 _ts = 0;
    bool _hasTs = false;
};

} // namespace Quelvan::Core::Util
