// What reaches the call's ICE agent from outside: datagrams on its socket (read as STUN, TURN Data
// indications and their attributes), and the candidate lines and server URLs the set-up messaging
// and the relay list hand it.
#include "client/calling/media/ice/TelvoroIceCandidate.h"
#include "client/calling/media/ice/TelvoroStunCodec.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdlib>

namespace Corvanti::Fuzz {

using Quelvan::Core::Util::StunAttribute;
using Quelvan::Core::Util::TelvoroIceCandidateKind;
using Quelvan::Core::Util::TelvoroIceSdp;
using Codec = Quelvan::Core::Util::TelvoroStunCodec;

namespace {

// Reads one message as the agent does and checks what it reads against the bytes.
void ReadMessage(QByteArrayView data, int depth)
{
    if (!Codec::IsStun(data))
        return;
    const auto attrs = Codec::ParseAttrs(data);
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it.value().size() > data.size() - 24)
            std::abort();
        const qsizetype at = Codec::IndexOfAttr(data, it.key());
        if (at < 20 || at + 4 > data.size())
            std::abort();
        Codec::TryDecodeAddress(it.value(), true);
        Codec::TryDecodeAddress(it.value(), false);
    }
    Codec::ErrorCode(attrs.value(Codec::AttrErrorCode));
    Codec::VerifyIntegrity(data, "key");
    // What was read writes back to the same attributes.
    QList<StunAttribute> list;
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        list.append({it.key(), it.value()});
    const QByteArray again = Codec::EncodeStun(Codec::MessageType(data), Codec::TransactionId(data), list,
                                               std::nullopt, false);
    if (Codec::ParseAttrs(again) != attrs || !Codec::IsStun(again))
        std::abort();
    // A Data indication's payload is read again, as the agent unwraps relayed STUN.
    if (depth == 0 && Codec::MessageType(data) == Codec::DataIndication)
        ReadMessage(attrs.value(Codec::AttrData), depth + 1);
}

} // namespace

void RunStunDatagram(QByteArrayView data)
{
    ReadMessage(data, 0);
}

QList<QByteArray> StunDatagramSeeds()
{
    const QByteArray tx(12, '\x2a');
    const QByteArray check = Codec::EncodeStun(
        Codec::BindingRequest, tx,
        {{Codec::AttrUsername, "abcd:efgh"}, {Codec::AttrPriority, Codec::BigEndian32(0x6effffff)},
         {Codec::AttrIceControlling, Codec::BigEndian64(7)}, {Codec::AttrUseCandidate, {}}},
        QByteArray("password"), true);
    const QByteArray peer = Codec::EncodeXorAddress({QHostAddress(QStringLiteral("192.0.2.1")), 20000});
    return {
        check,
        Codec::EncodeStun(Codec::BindingSuccess, tx, {{Codec::AttrXorMappedAddress, peer}}, QByteArray("pw"), true),
        Codec::EncodeStun(Codec::AllocateError, tx,
                          {{Codec::AttrErrorCode, QByteArray("\0\0\x04\x01", 4)}, {Codec::AttrRealm, "r"},
                           {Codec::AttrNonce, "n"}},
                          std::nullopt, false),
        Codec::EncodeStun(Codec::DataIndication, tx, {{Codec::AttrXorPeerAddress, peer}, {Codec::AttrData, check}},
                          std::nullopt, false),
        QByteArray("\x80\x60\x00\x01rtp payload"),
    };
}

void RunIceLines(QByteArrayView data)
{
    const QString text = QString::fromUtf8(data);
    if (const auto candidate = TelvoroIceSdp::TryParseCandidateSdp(text)) {
        if (candidate->Sdp != text || candidate->Related)
            std::abort();
        // A line we read, written in our form, reads back to the same candidate.
        const QString line = TelvoroIceSdp::FormatCandidateSdp(candidate->Foundation.isEmpty() ? "f" : "1",
                                                               candidate->Priority, candidate->Address,
                                                               candidate->Kind, std::nullopt);
        const auto again = TelvoroIceSdp::TryParseCandidateSdp(line);
        if (!again || again->Address != candidate->Address || again->Priority != candidate->Priority ||
            again->Kind != candidate->Kind)
            std::abort();
    }
    if (const auto parts = TelvoroIceSdp::SplitIceUrl(text))
        if (parts->Host.isEmpty())
            std::abort();
}

QList<QByteArray> IceLinesSeeds()
{
    return {
        "candidate:1 1 udp 2130706431 192.0.2.1 50000 typ host generation 0",
        "a=candidate:2 1 UDP 1694498815 198.51.100.7 40000 typ srflx raddr 0.0.0.0 rport 50000 generation 0",
        "candidate:3 1 tcp 2130706431 192.0.2.1 9 typ host tcptype active",
        "candidate:4 1 udp 2130706431 2001:db8::1 50000 typ host",
        "turn:192.0.2.1:3478?transport=udp",
        "stun:stun.example:19302?x",
    };
}

} // namespace Corvanti::Fuzz
