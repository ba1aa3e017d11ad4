#include "client/core/calls/CallMessageWire.h"
#include "client/core/calls/TelvoroOpaque.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;
using rovoziservice::CallMessage;
using rovoziservice::Content;

namespace {

template <typename Message>
QByteArray bytesOf(const Message &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

const QByteArray PublicKey = QByteArray::fromHex("050102");

TelvoroSetupMessage setup(TelvoroSetupKind kind, qint32 device, bool broadcast)
{
    TelvoroSetupMessage message;
    message.Kind = kind;
    message.RemoteUserId = QStringLiteral("peer");
    message.RemoteDeviceId = device;
    message.CallId = 77;
    message.Broadcast = broadcast;
    message.Opaque = QByteArrayLiteral("op");
    message.IceOpaques = QList<QByteArray>{QByteArrayLiteral("c1"), QByteArray(), QByteArrayLiteral("c3")};
    return message;
}

} // namespace

TEST(CallSetupWire, RtpNumbering)
{
    // The peers read these numbers as they stand.
    static_assert(TelvoroOpaque::OpusPayloadType == 102 && TelvoroOpaque::DataPayloadType == 101);
    static_assert(TelvoroOpaque::H264CbpPayloadType == 103 && TelvoroOpaque::H264ChpPayloadType == 104);
    static_assert(TelvoroOpaque::DataToSfuSsrc == 1 && TelvoroOpaque::DataThroughSfuSsrcOffset == 13);
    static_assert(TelvoroOpaque::CallerAudioSsrc == 1002 && TelvoroOpaque::CalleeAudioSsrc == 2002);
    static_assert(TelvoroOpaque::CallerVideoSsrc == 1003 && TelvoroOpaque::CalleeVideoSsrc == 2003);
    static_assert(TelvoroOpaque::GroupVideoSsrcOffset == 2 && TelvoroOpaque::VideoClockRate == 90000);
    static_assert(TelvoroOpaque::DefaultMaxBitrateBps == 2000000);
    EXPECT_EQ(QByteArrayView(CallingConstants::CallLinkRoomIdInfo).size(), 38);
    EXPECT_EQ(QByteArrayView(CallingConstants::CallLinkNameKeyInfo).size(), 35);

    quint32 demux = 99;
    EXPECT_FALSE(TelvoroOpaque::TryThroughSfuDemux(13, demux));
    EXPECT_EQ(demux, 0u);
    demux = 99;
    EXPECT_FALSE(TelvoroOpaque::TryThroughSfuDemux(0, demux));
    EXPECT_EQ(demux, 0u);
    EXPECT_TRUE(TelvoroOpaque::TryThroughSfuDemux(14, demux));
    EXPECT_EQ(demux, 1u);
    EXPECT_EQ(TelvoroOpaque::ThroughSfuSsrc(1), 14u);
    EXPECT_EQ(TelvoroOpaque::ThroughSfuSsrc(0xFFFFFFFFu), 12u); // wraps
    for (const auto &[payloadType, h264] :
         {std::pair{101, false}, {102, false}, {103, true}, {104, true}, {105, false}})
        EXPECT_EQ(TelvoroOpaque::IsH264PayloadType(payloadType), h264) << payloadType;
}

TEST(CallSetupWire, ConnectionParametersAreTheSameForAudioAndVideo)
{
    // Encoded by hand from the protobuf wire rules (python3): public_key 05 01 02, ufrag "uf", pwd
    // "pw", one receive codec {type 40}, max_bitrate_bps 2000000 (varint 80 89 7a), inside field 4.
    const QByteArray v4 = QByteArray::fromHex("0a03050102120275661a027077220208282880897a");
    const QByteArray offer = QByteArray::fromHex("2215") + v4;

    const auto audio = TelvoroOpaque::BuildV4(PublicKey, QStringLiteral("uf"), QStringLiteral("pw"), false);
    const auto video = TelvoroOpaque::BuildV4(PublicKey, QStringLiteral("uf"), QStringLiteral("pw"), true);
    EXPECT_EQ(bytesOf(audio), v4);
    EXPECT_EQ(bytesOf(video), v4);
    ASSERT_TRUE(audio.has_max_bitrate_bps());
    ASSERT_EQ(audio.receive_video_codecs_size(), 1);
    EXPECT_EQ(audio.receive_video_codecs(0).type(), callsetup::H264_CONSTRAINED_BASELINE);
    EXPECT_EQ(audio.encode_only_video_codecs_size() + audio.decode_only_video_codecs_size(), 0);

    const QByteArray answer = TelvoroOpaque::EncodeAnswer(PublicKey, QStringLiteral("uf"), QStringLiteral("pw"), false);
    EXPECT_EQ(TelvoroOpaque::EncodeOfferAnswer(PublicKey, QStringLiteral("uf"), QStringLiteral("pw"), true), offer);
    EXPECT_EQ(answer, offer);

    // An answer already reads as an offer, so the decoder's first attempt takes it.
    callsetup::Offer asOffer;
    ASSERT_TRUE(asOffer.ParseFromArray(answer.constData(), int(answer.size())));
    EXPECT_TRUE(asOffer.has_v4());
    std::optional<callsetup::ConnectionParametersV4> decoded;
    ASSERT_TRUE(TelvoroOpaque::TryDecodeV4(answer, decoded));
    EXPECT_EQ(bytesOf(*decoded), v4);

    // Empty, malformed and foreign payloads.
    const QByteArray ice = TelvoroOpaque::EncodeIceCandidate(QStringLiteral("candidate:1"));
    for (const QByteArray &bad : {QByteArray(), QByteArray::fromHex("ff"), QByteArray::fromHex("2205"), ice}) {
        decoded = audio;
        EXPECT_FALSE(TelvoroOpaque::TryDecodeV4(bad, decoded)) << bad.toHex().toStdString();
        EXPECT_FALSE(decoded.has_value());
    }
}

TEST(CallSetupWire, IceCandidateLines)
{
    const QString line = QStringLiteral("candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host");
    // Encoded by hand (python3): added_V3 (field 2) holding sdp (field 1).
    const QByteArray encoded = TelvoroOpaque::EncodeIceCandidate(line);
    EXPECT_EQ(encoded, QByteArray::fromHex("12350a33") + line.toLatin1());
    std::optional<QString> sdp;
    ASSERT_TRUE(TelvoroOpaque::TryDecodeIceSdp(encoded, sdp));
    EXPECT_EQ(sdp, line);

    for (const QByteArray &bad :
         {TelvoroOpaque::EncodeIceCandidate(QString()), TelvoroOpaque::EncodeIceCandidate(QStringLiteral("")),
          QByteArray(), QByteArray::fromHex("1201"), QByteArray::fromHex("1a00")}) {
        sdp = QStringLiteral("x");
        EXPECT_FALSE(TelvoroOpaque::TryDecodeIceSdp(bad, sdp)) << bad.toHex().toStdString();
        EXPECT_FALSE(sdp.has_value());
    }
}

TEST(CallSetupWire, EngineMessagesBecomeCallMessages)
{
    struct Case {
        TelvoroSetupKind kind;
        qint32 device;
        bool broadcast;
        std::optional<quint32> destination;
    } cases[] = {
        {TelvoroSetupKind::Offer, 3, true, std::nullopt},
        {TelvoroSetupKind::Offer, 0, false, std::nullopt},
        {TelvoroSetupKind::Answer, 3, false, 3},
        {TelvoroSetupKind::Ice, -1, false, std::nullopt},
        {TelvoroSetupKind::Hangup, 2, false, 2},
        {TelvoroSetupKind::Busy, 2, true, std::nullopt},
        {TelvoroSetupKind(9), 4, false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        const Content content = CallMessageWire::FromEngineSetupMessage(setup(c.kind, c.device, c.broadcast), 5);
        ASSERT_TRUE(content.has_callmessage());
        const CallMessage &call = content.callmessage();
        EXPECT_EQ(call.has_destinationdeviceid(), c.destination.has_value());
        if (c.destination) {
            EXPECT_EQ(call.destinationdeviceid(), *c.destination);
        }
        EXPECT_TRUE(CallMessageWire::IsDirectRovozi(call));
        switch (c.kind) {
        case TelvoroSetupKind::Answer:
            EXPECT_EQ(call.answer().id(), 77u);
            EXPECT_EQ(call.answer().opaque(), "op");
            break;
        case TelvoroSetupKind::Ice:
            ASSERT_EQ(call.iceupdate_size(), 3);
            EXPECT_EQ(call.iceupdate(0).opaque(), "c1");
            EXPECT_TRUE(call.iceupdate(1).has_opaque());
            EXPECT_EQ(call.iceupdate(2).opaque(), "c3");
            EXPECT_EQ(call.iceupdate(2).id(), 77u);
            break;
        case TelvoroSetupKind::Hangup:
            EXPECT_EQ(call.hangup().deviceid(), 5u);
            break;
        case TelvoroSetupKind::Busy:
            EXPECT_EQ(call.busy().id(), 77u);
            break;
        default: // an offer, also for a kind out of range
            ASSERT_TRUE(call.has_offer());
            EXPECT_TRUE(call.offer().has_type());
            EXPECT_EQ(call.offer().opaque(), "op");
            break;
        }
    }

    // Only type 1 is a video offer; 2 goes out as an audio offer.
    for (const auto &[offerType, wire] : {std::pair{0, CallMessage::Offer::OFFER_AUDIO_CALL},
                                          {1, CallMessage::Offer::OFFER_VIDEO_CALL},
                                          {2, CallMessage::Offer::OFFER_AUDIO_CALL}}) {
        TelvoroSetupMessage message = setup(TelvoroSetupKind::Offer, 1, true);
        message.OfferType = offerType;
        const CallMessage::Offer offer = CallMessageWire::FromEngineSetupMessage(message, 5).callmessage().offer();
        EXPECT_TRUE(offer.has_type());
        EXPECT_EQ(offer.type(), wire) << offerType;
    }
}

TEST(CallSetupWire, HangupWritesEveryFieldAsPresent)
{
    // Encoded by hand: Content.callMessage (3) { hangup (7) { id 7, type 0, deviceId 5 } }, no destination.
    EXPECT_EQ(bytesOf(CallMessageWire::Hangup(7, 0, 5, std::nullopt)), QByteArray::fromHex("1a083a0608071000"
                                                                                           "1805"));
    // With a destination device: field 9 after the hangup.
    EXPECT_EQ(bytesOf(CallMessageWire::Hangup(7, 2, 5, 3)), QByteArray::fromHex("1a0a3a06080710021805"
                                                                                "4803"));
    // Busy {id}; an offer's type is written even for audio; an ICE list may be missing.
    EXPECT_EQ(bytesOf(CallMessageWire::Busy(9, std::nullopt)), QByteArray::fromHex("1a042a020809"));
    EXPECT_EQ(bytesOf(CallMessageWire::Offer(9, DirectCallMediaKind::Group, QByteArray(), std::nullopt)),
              QByteArray::fromHex("1a080a06080918002200"));
    const CallMessage noIce = CallMessageWire::IceUpdate(9, std::nullopt, std::nullopt).callmessage();
    EXPECT_EQ(noIce.iceupdate_size(), 0);
    EXPECT_FALSE(CallMessageWire::IsDirectRovozi(noIce));
}

TEST(CallSetupWire, ClassifyingReceivedCallMessages)
{
    CallMessage onlyDestination;
    onlyDestination.set_destinationdeviceid(3);
    EXPECT_FALSE(CallMessageWire::IsDirectRovozi(onlyDestination));

    const Content droppable = CallMessageWire::OpaqueDroppable(QByteArrayLiteral("group"));
    const CallMessage &opaque = droppable.callmessage();
    EXPECT_TRUE(CallMessageWire::IsDirectRovozi(opaque));
    EXPECT_TRUE(opaque.opaque().has_urgency());
    EXPECT_EQ(opaque.opaque().urgency(), CallMessage::Opaque::DROPPABLE);
    EXPECT_EQ(opaque.opaque().data(), "group");
    EXPECT_FALSE(opaque.has_destinationdeviceid());
    // Encoded by hand: Content.callMessage (3) { opaque (10) { data "group", urgency 0 } }.
    EXPECT_EQ(bytesOf(droppable), QByteArray::fromHex("1a0b52090a0567726f75701000"));

    CallMessage::Offer offer;
    EXPECT_EQ(CallMessageWire::MediaFromOffer(offer), DirectCallMediaKind::Audio);
    offer.set_type(CallMessage::Offer::OFFER_VIDEO_CALL);
    EXPECT_EQ(CallMessageWire::MediaFromOffer(offer), DirectCallMediaKind::Video);
    offer.set_type(7);
    EXPECT_EQ(CallMessageWire::MediaFromOffer(offer), DirectCallMediaKind::Audio);
}
