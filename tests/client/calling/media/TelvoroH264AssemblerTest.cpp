// H.264 RTP payloads: single NAL unit packets and FU-A fragments out; single NAL units, STAP-A and
// FU-A back into Annex-B access units.
#include "client/calling/media/video/TelvoroH264Assembler.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

using Quelvan::Core::Util::TelvoroH264Assembler;
using Quelvan::Core::Util::TelvoroH264Payload;

namespace {

const QByteArray Start4("\0\0\0\1", 4);
const QByteArray Start3("\0\0\1", 3);

// A NAL unit of `size` bytes with header byte `header`; the body never holds a start code.
QByteArray nal(quint8 header, int size)
{
    QByteArray out(1, char(header));
    for (int i = 1; i < size; ++i)
        out.append(char(1 + i % 250));
    return out;
}

TEST(TelvoroH264Assembler, NalUpToTheMtuIsOnePacketLongerOneIsFragmented)
{
    const QByteArray fits = nal(0x65, 1200);
    const QList<TelvoroH264Payload> one = TelvoroH264Assembler::Packetize(Start4 + fits, 1200);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Payload, fits);
    EXPECT_TRUE(one[0].Marker);

    const QByteArray over = nal(0x65, 1201);
    const QList<TelvoroH264Payload> two = TelvoroH264Assembler::Packetize(Start4 + over, 1200);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].Payload.size(), 1200);
    EXPECT_EQ(two[1].Payload.size(), 4);
    EXPECT_EQ(quint8(two[0].Payload[0]), 0x60 | 28); // NRI kept, FU-A
    EXPECT_EQ(quint8(two[0].Payload[1]), 0x80 | 5);  // start, IDR
    EXPECT_EQ(quint8(two[1].Payload[0]), 0x60 | 28);
    EXPECT_EQ(quint8(two[1].Payload[1]), 0x40 | 5); // end
    EXPECT_EQ(two[0].Payload.sliced(2) + two[1].Payload.sliced(2), over.sliced(1));
    EXPECT_FALSE(two[0].Marker);
    EXPECT_TRUE(two[1].Marker);
}

TEST(TelvoroH264Assembler, OnlyTheLastPacketOfTheAccessUnitHasTheMarker)
{
    const QByteArray au = Start4 + nal(0x67, 10) + Start4 + nal(0x68, 4) + Start4 + nal(0x65, 3000);
    const QList<TelvoroH264Payload> packets = TelvoroH264Assembler::Packetize(au, 1200);
    ASSERT_EQ(packets.size(), 2 + 3);
    for (qsizetype i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].Marker, i == packets.size() - 1) << i;
        EXPECT_LE(packets[i].Payload.size(), 1200);
    }
    EXPECT_TRUE(TelvoroH264Assembler::Packetize({}, 1200).isEmpty());
    EXPECT_TRUE(TelvoroH264Assembler::Packetize(nal(0x65, 50), 1200).isEmpty()); // no start code
    EXPECT_THROW(TelvoroH264Assembler::Packetize(au, 2), Corvanti::ArgumentException);
}

TEST(TelvoroH264Assembler, ThreeAndFourByteStartCodesPacketiseAlike)
{
    const QList<QByteArray> nals = {nal(0x67, 12), nal(0x68, 5), nal(0x65, 2500), nal(0x41, 7)};
    QByteArray four, three;
    for (const QByteArray &n : nals) {
        four += Start4 + n;
        three += Start3 + n;
    }
    EXPECT_EQ(TelvoroH264Assembler::Packetize(three, 1200), TelvoroH264Assembler::Packetize(four, 1200));
    EXPECT_EQ(TelvoroH264Assembler::SplitNals(three), nals);
    EXPECT_EQ(TelvoroH264Assembler::SplitNals(QByteArray("junk") + four), nals);
}

TEST(TelvoroH264Assembler, PacketisedAccessUnitComesBackWithFourByteStartCodes)
{
    const QByteArray au = Start3 + nal(0x67, 12) + Start4 + nal(0x68, 5) + Start3 + nal(0x65, 5000);
    TelvoroH264Assembler assembler;
    QByteArray out;
    const QList<TelvoroH264Payload> packets = TelvoroH264Assembler::Packetize(au, 1200);
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const bool done = assembler.Add(packets[i].Payload, 9000, packets[i].Marker, out);
        EXPECT_EQ(done, i == packets.size() - 1);
    }
    EXPECT_EQ(out, Start4 + nal(0x67, 12) + Start4 + nal(0x68, 5) + Start4 + nal(0x65, 5000));
}

TEST(TelvoroH264Assembler, StapAUnitsEachGetAStartCode)
{
    const QByteArray sps = nal(0x67, 9), pps = nal(0x68, 4);
    QByteArray stap(1, char(0x78));
    stap.append(char(0)).append(char(sps.size())).append(sps).append(char(0)).append(char(pps.size())).append(pps);
    TelvoroH264Assembler assembler;
    QByteArray out;
    EXPECT_FALSE(assembler.Add(stap, 1, false, out));
    EXPECT_TRUE(assembler.Add(nal(0x65, 20), 1, true, out));
    EXPECT_EQ(out, Start4 + sps + Start4 + pps + Start4 + nal(0x65, 20));

    // A unit running past the payload fails: what was written stays, nothing more is read.
    QByteArray broken(1, char(0x78));
    broken.append(char(0)).append(char(sps.size())).append(sps).append(char(0)).append(char(100)).append(pps);
    // The failed packet does not finish the access unit, even with the marker.
    EXPECT_FALSE(assembler.Add(broken, 2, true, out));
    EXPECT_TRUE(assembler.Add(nal(0x65, 20), 2, true, out));
    EXPECT_EQ(out, Start4 + sps + Start4 + nal(0x65, 20));
}

TEST(TelvoroH264Assembler, FragmentWithoutItsStartAndUnknownTypesAddNothing)
{
    TelvoroH264Assembler assembler;
    QByteArray out;
    // An FU-A middle fragment and an end fragment whose start was lost.
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x05"
                                          "middle",
                                          8),
                               5, false, out));
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x45"
                                          "end",
                                          5),
                               5, true, out));
    for (int type : {0, 25, 26, 27, 29, 30, 31}) {
        SCOPED_TRACE(type);
        // Read as a fragment this would be a whole one (start and end bits), as a unit a slice.
        QByteArray payload(1, char(0x60 | type));
        payload.append("\xC5\x81\x82", 3);
        EXPECT_FALSE(assembler.Add(payload, 6, true, out));
        EXPECT_TRUE(out.isEmpty());
    }
    EXPECT_FALSE(assembler.Add({}, 6, true, out));
    // The state was not disturbed: a whole fragmented unit still comes through.
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x85"
                                          "ab",
                                          4),
                               7, false, out));
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x05"
                                          "cd",
                                          4),
                               7, false, out));
    EXPECT_TRUE(assembler.Add(QByteArray("\x7c\x45"
                                         "ef",
                                         4),
                              7, true, out));
    EXPECT_EQ(out, Start4 + QByteArray("\x65"
                                       "abcdef"));
}

TEST(TelvoroH264Assembler, NextTimestampFinishesAnAccessUnitWhoseMarkerWasLost)
{
    TelvoroH264Assembler assembler;
    QByteArray out;
    EXPECT_FALSE(assembler.Add(nal(0x65, 10), 100, false, out));
    EXPECT_TRUE(assembler.Add(nal(0x41, 8), 200, false, out));
    EXPECT_EQ(out, Start4 + nal(0x65, 10));
    // The next one also carries the marker: both come out as one buffer.
    EXPECT_TRUE(assembler.Add(nal(0x41, 6), 300, true, out));
    EXPECT_EQ(out, Start4 + nal(0x41, 8) + Start4 + nal(0x41, 6));
    // An unfinished fragment is dropped when its access unit ends.
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x85"
                                          "ab",
                                          4),
                               400, false, out));
    EXPECT_TRUE(assembler.Add(nal(0x41, 5), 400, true, out));
    EXPECT_EQ(out, Start4 + nal(0x41, 5));
}

TEST(TelvoroH264Assembler, AccessUnitThatNeverEndsStopsGrowing)
{
    const qsizetype max = TelvoroH264Assembler::MaxAccessUnitBytes;
    TelvoroH264Assembler assembler;
    QByteArray out;
    // Slices of one timestamp and no marker, 5 MiB of them: the next timestamp gives what fitted.
    const QByteArray slice = nal(0x41, 1200);
    for (qsizetype sent = 0; sent < 5 * 1024 * 1024; sent += slice.size())
        ASSERT_FALSE(assembler.Add(slice, 10, false, out));
    ASSERT_TRUE(assembler.Add(nal(0x41, 10), 20, false, out));
    EXPECT_LE(out.size(), max);
    EXPECT_GT(out.size(), max - 1204);
    EXPECT_EQ(out.first(1204), Start4 + slice);

    // A fragmented unit that outgrows it is dropped; the assembler goes on.
    assembler = TelvoroH264Assembler();
    const QByteArray body = nal(0x01, 1198);
    ASSERT_FALSE(assembler.Add(QByteArray("\x7c\x85", 2) + body, 30, false, out));
    for (qsizetype sent = 0; sent < 5 * 1024 * 1024; sent += body.size())
        ASSERT_FALSE(assembler.Add(QByteArray("\x7c\x05", 2) + body, 30, false, out));
    EXPECT_FALSE(assembler.Add(QByteArray("\x7c\x45", 2) + body, 30, true, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(assembler.Add(nal(0x65, 20), 40, true, out));
    EXPECT_EQ(out, Start4 + nal(0x65, 20));
}

} // namespace
