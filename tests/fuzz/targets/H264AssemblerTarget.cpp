// H.264 RTP payloads as a peer sends them, rebuilt into access units; and the other way: an
// access unit packetised and rebuilt gives its NAL units back.
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdlib>

namespace Corvanti::Fuzz {

using Quelvan::Core::Util::TelvoroH264Assembler;
using Quelvan::Core::Util::TelvoroH264Payload;

namespace {

void checkPacketised(const QList<TelvoroH264Payload> &packets, int mtu)
{
    for (qsizetype i = 0; i < packets.size(); ++i)
        if (packets[i].Payload.isEmpty() || packets[i].Payload.size() > mtu ||
            packets[i].Marker != (i == packets.size() - 1))
            std::abort();
}

// Packetises the access unit and rebuilds it: when every NAL unit is of a type sent as it is
// (1 to 23), the rebuilt access unit holds the same NAL units.
void roundTrip(const QByteArray &annexB, int mtu)
{
    const QList<QByteArray> nals = TelvoroH264Assembler::SplitNals(annexB);
    const QList<TelvoroH264Payload> packets = TelvoroH264Assembler::Packetize(annexB, mtu);
    checkPacketised(packets, mtu);
    for (const QByteArray &nal : nals) {
        const int type = quint8(nal[0]) & 0x1F;
        if (type < 1 || type > 23)
            return;
    }
    TelvoroH264Assembler assembler;
    QByteArray au;
    for (qsizetype i = 0; i < packets.size(); ++i)
        if (assembler.Add(packets[i].Payload, 90000, packets[i].Marker, au) != (i == packets.size() - 1))
            std::abort();
    if (TelvoroH264Assembler::SplitNals(au) != nals)
        std::abort();
}

} // namespace

// The input: an mtu byte, then records of a flags byte (0x80 the marker, 0x40 a new timestamp,
// the low 3 bits the length's high bits), a length byte and that many payload bytes.
void RunH264Assembler(QByteArrayView data)
{
    InputReader in(data);
    const int mtu = 3 + in.byte() * 6;
    TelvoroH264Assembler assembler;
    QByteArray au, all;
    quint32 timestamp = 0;
    while (!in.atEnd()) {
        const quint8 flags = in.byte();
        const qsizetype length = qsizetype(flags & 0x07) << 8 | in.byte();
        if (flags & 0x40)
            timestamp += 6000;
        const QByteArray payload = in.take(length);
        all += payload;
        if (assembler.Add(payload, timestamp, flags & 0x80, au)) {
            if (!au.startsWith(QByteArrayView("\0\0\0\1", 4)))
                std::abort();
            checkPacketised(TelvoroH264Assembler::Packetize(au, mtu), mtu);
        }
    }
    roundTrip(all, mtu);
}

QList<QByteArray> H264AssemblerSeeds()
{
    auto record = [](quint8 flags, const QByteArray &payload) {
        return QByteArray(1, char(flags | (payload.size() >> 8 & 0x07))) + char(payload.size() & 0xff) + payload;
    };
    QByteArray body;
    for (int i = 0; i < 300; ++i)
        body.append(char(1 + i % 200));
    const QByteArray sps("\x67\x42\xc0\x1e\x8c", 5), pps("\x68\xce\x3c\x80", 4);
    QByteArray stap(1, char(0x78));
    stap.append(char(0)).append(char(sps.size())).append(sps).append(char(0)).append(char(pps.size())).append(pps);
    // STAP-A with the parameter sets, then an IDR in three FU-A fragments, then a single P slice.
    QByteArray keyFrame(1, char(100));
    keyFrame += record(0x40, stap);
    keyFrame += record(0x00, QByteArray("\x7c\x85", 2) + body.first(100));
    keyFrame += record(0x00, QByteArray("\x7c\x05", 2) + body.sliced(100, 100));
    keyFrame += record(0x80, QByteArray("\x7c\x45", 2) + body.sliced(200));
    keyFrame += record(0xC0, QByteArray("\x41") + body.first(40));
    // An access unit whose marker was lost, an orphaned middle fragment and unknown types.
    QByteArray broken(1, char(2));
    broken += record(0x40, QByteArray("\x41") + body.first(10));
    broken += record(0x40, QByteArray("\x7c\x05") + body.first(10));
    broken += record(0x00, QByteArray("\x79\x01\x02", 3));
    broken += record(0x80, QByteArray("\x7f\x01\x02", 3));
    // A plain Annex-B access unit with both start code forms (the round trip).
    QByteArray annexB(1, char(0));
    annexB += record(0x00, QByteArray("\0\0\0\1", 4) + sps + QByteArray("\0\0\1", 3) + pps +
                               QByteArray("\0\0\0\1\x65", 5) + body.first(250));
    return {keyFrame, broken, annexB};
}

} // namespace Corvanti::Fuzz
