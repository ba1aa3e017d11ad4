/*
 * Cuts H.264 access units into RTP payloads and puts received payloads back together. Sending is
 * stateless: Packetize takes the units from SplitNals and fragments the ones larger than the mtu.
 * Receiving goes through Add, which passes each payload to AppendPacket; whole units go straight
 * to _au, while fragments gather in _fu and move to _au with their end fragment. FinishAu then
 * hands _au over, on the marker or on a new timestamp.
 */
#include "client/calling/media/video/TelvoroH264Assembler.h"

#include "common/Errors.h"

namespace Quelvan::Core::Util {

namespace {
constexpr char StartCode[] = {0, 0, 0, 1};
constexpr int StapA = 24;
constexpr int FuA = 28;
constexpr quint8 FuStart = 0x80;
constexpr quint8 FuEnd = 0x40;
} // namespace

QList<QByteArray> TelvoroH264Assembler::SplitNals(const QByteArray &annexB)
{
    QList<QByteArray> nals;
    const auto *d = reinterpret_cast<const quint8 *>(annexB.constData());
    const qsizetype n = annexB.size();
    qsizetype start = -1; // first byte after the previous start code
    qsizetype i = 0;
    while (i < n) {
        int code = 0;
        // A start code counts only when at least one byte follows it. The four-byte form is
        // matched at its first zero, so that zero does not end up at the tail of the previous
        // unit.
        if (i + 3 < n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            code = 3;
        else if (i + 4 < n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1)
            code = 4;
        if (code == 0) {
            ++i;
            continue;
        }
        if (start >= 0 && i > start)
            nals.append(annexB.sliced(start, i - start));
        i += code;
        start = i;
    }
    if (start >= 0 && start < n)
        nals.append(annexB.sliced(start));
    return nals;
}

QList<TelvoroH264Payload> TelvoroH264Assembler::Packetize(const QByteArray &annexB, int mtu)
{
    if (mtu <= 2)
        throw Corvanti::ArgumentException(QStringLiteral("mtu must exceed 2"));
    QList<TelvoroH264Payload> out;
    for (const QByteArray &nal : SplitNals(annexB)) {
        if (nal.size() <= mtu) {
            out.append({nal, false});
            continue;
        }
        // The unit's header byte is not sent as data: its top three bits go into the indicator and
        // its type into the fragment header. With mtu 1200, a unit of 2500 bytes has 2499 left to
        // send, in fragments of 1198, 1198 and 103 bytes plus 2 header bytes each. A unit that
        // gets here is larger than the mtu, so it gives at least two fragments and start and end
        // never share one.
        const quint8 header = quint8(nal[0]);
        const char indicator = char((header & 0xE0) | FuA);
        const quint8 type = header & 0x1F;
        const qsizetype chunk = mtu - 2;
        for (qsizetype at = 1; at < nal.size(); at += chunk) {
            const qsizetype length = qMin(chunk, nal.size() - at);
            quint8 fuHeader = type;
            if (at == 1)
                fuHeader |= FuStart;
            if (at + length == nal.size())
                fuHeader |= FuEnd;
            QByteArray packet;
            packet.reserve(length + 2);
            packet.append(indicator).append(char(fuHeader)).append(nal.constData() + at, length);
            out.append({packet, false});
        }
    }
    if (!out.isEmpty())
        out.last().Marker = true;
    return out;
}

bool TelvoroH264Assembler::Add(const QByteArray &payload, quint32 timestamp, bool marker, QByteArray &accessUnit)
{
    accessUnit.clear();
    if (payload.isEmpty())
        return false;
    if (_hasTs && timestamp != _ts) {
        // The previous frame's marker packet was lost: its first packet of the next frame ends it.
        accessUnit = FinishAu();
        _hasTs = false;
    }
    _ts = timestamp;
    _hasTs = true;
    // A refused packet drops the open fragment but keeps what _au already holds. When the
    // timestamp changes and this packet also has the marker, accessUnit gets both units, one after
    // the other.
    if (!AppendPacket(payload))
        _fu.clear();
    else if (marker)
        accessUnit.append(FinishAu());
    return !accessUnit.isEmpty();
}

// The payload must not be empty, since its first byte is read unchecked; Add sees to that.
bool TelvoroH264Assembler::AppendPacket(const QByteArray &payload)
{
    const auto *d = reinterpret_cast<const quint8 *>(payload.constData());
    const int type = d[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        if (!Fits(4 + payload.size()))
            return false;
        _au.append(StartCode, 4).append(payload);
        return true;
    }
    if (type == StapA) {
        qsizetype at = 1;
        while (payload.size() - at >= 2) {
            // Each unit follows a big-endian 16-bit size: 01 02 means 258 bytes. Units appended
            // before a bad size stay in _au.
            const qsizetype size = qsizetype(d[at]) << 8 | d[at + 1];
            at += 2;
            if (size == 0 || size > payload.size() - at || !Fits(4 + size))
                return false;
            _au.append(StartCode, 4).append(payload.constData() + at, size);
            at += size;
        }
        return true;
    }
    if (type == FuA) {
        if (payload.size() < 2)
            return false;
        const quint8 indicator = d[0];
        const quint8 fuHeader = d[1];
        if (fuHeader & FuStart) {
            _fu.clear();
            // Rebuilds the original header byte: indicator 7C and fragment header 85 give 60 | 05
            // = 65.
            _fu.append(char((indicator & 0xE0) | (fuHeader & 0x1F)));
        } else if (_fu.isEmpty()) {
            return true; // its start fragment was lost
        }
        // The 4 keeps room for the start code that is added when the end fragment moves _fu into
        // _au.
        if (!Fits(payload.size() - 2 + 4))
            return false;
        _fu.append(payload.constData() + 2, payload.size() - 2);
        if (fuHeader & FuEnd) {
            _au.append(StartCode, 4).append(_fu);
            _fu.clear();
        }
        return true;
    }
    return true; // 0, 25-27, 29-31: not taken
}

QByteArray TelvoroH264Assembler::FinishAu()
{
    // A fragment series still open here lacks its end, so it is dropped and cannot run into the
    // next access unit.
    _fu.clear();
    if (_au.isEmpty())
        return {};
    QByteArray au;
    au.swap(_au);
    _hasTs = false;
    return au;
}

} // namespace Quelvan::Core::Util
