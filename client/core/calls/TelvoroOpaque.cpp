/*
 * Converts between call connection data and the protobuf bytes carried in call messages, and maps
 * device ids to the SSRCs of relayed data. Both encoders wrap the same BuildV4 result, one in an
 * offer and one in an answer, and TryDecodeV4 reads either. The methods keep no state, so they can
 * be called in any order.
 */
#include "client/core/calls/TelvoroOpaque.h"

namespace Quelvan::Core::Util {

namespace {

constexpr int H264ConstrainedBaseline = callsetup::H264_CONSTRAINED_BASELINE;

template <typename Message>
QByteArray serialised(const Message &message)
{
    // Protobuf output is binary and may contain zero bytes, so the length is passed on instead of
    // being measured from the text.
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

template <typename Message>
bool parse(Message &message, QByteArrayView bytes)
{
    return message.ParseFromArray(bytes.data(), int(bytes.size()));
}

} // namespace

callsetup::ConnectionParametersV4 TelvoroOpaque::BuildV4(QByteArrayView publicKey, const QString &iceUfrag,
                                                         const QString &icePwd, bool video)
{
    Q_UNUSED(video);
    callsetup::ConnectionParametersV4 v4;
    v4.set_public_key(publicKey.data(), size_t(publicKey.size()));
    v4.set_ice_ufrag(iceUfrag.toStdString());
    v4.set_ice_pwd(icePwd.toStdString());
    v4.add_receive_video_codecs()->set_type(H264ConstrainedBaseline);
    v4.set_max_bitrate_bps(DefaultMaxBitrateBps);
    return v4;
}

QByteArray TelvoroOpaque::EncodeOfferAnswer(QByteArrayView publicKey, const QString &iceUfrag, const QString &icePwd,
                                            bool video)
{
    callsetup::Offer offer;
    *offer.mutable_v4() = BuildV4(publicKey, iceUfrag, icePwd, video);
    return serialised(offer);
}

QByteArray TelvoroOpaque::EncodeAnswer(QByteArrayView publicKey, const QString &iceUfrag, const QString &icePwd,
                                       bool video)
{
    callsetup::Answer answer;
    *answer.mutable_v4() = BuildV4(publicKey, iceUfrag, icePwd, video);
    return serialised(answer);
}

QByteArray TelvoroOpaque::EncodeIceCandidate(const QString &sdp)
{
    callsetup::IceCandidate candidate;
    candidate.mutable_added_v3()->set_sdp(sdp.toStdString());
    return serialised(candidate);
}

bool TelvoroOpaque::TryDecodeV4(QByteArrayView opaque, std::optional<callsetup::ConnectionParametersV4> &v4)
{
    // Cleared first, so a caller that reuses its variable never sees the parameters of an earlier
    // payload after a failure.
    v4.reset();
    if (opaque.isEmpty())
        return false;
    callsetup::Offer offer;
    // Parsing alone proves little, since protobuf accepts messages whose fields it does not know;
    // the V4 part must be present too.
    if (parse(offer, opaque) && offer.has_v4()) {
        v4 = offer.v4();
        return true;
    }
    callsetup::Answer answer;
    if (parse(answer, opaque) && answer.has_v4()) {
        v4 = answer.v4();
        return true;
    }
    return false;
}

bool TelvoroOpaque::TryDecodeIceSdp(QByteArrayView opaque, std::optional<QString> &sdp)
{
    sdp.reset();
    if (opaque.isEmpty())
        return false;
    callsetup::IceCandidate candidate;
    if (!parse(candidate, opaque))
        return false;
    // An unset candidate reads as protobuf's default instance with an empty SDP, so a missing and
    // an empty line leave by the same exit below.
    const std::string &line = candidate.added_v3().sdp();
    if (line.empty())
        return false;
    sdp = QString::fromStdString(line);
    return true;
}

bool TelvoroOpaque::IsH264PayloadType(qint32 payloadType)
{
    return payloadType == H264CbpPayloadType || payloadType == H264ChpPayloadType;
}

quint32 TelvoroOpaque::ThroughSfuSsrc(quint32 demuxId)
{
    return demuxId + DataThroughSfuSsrcOffset;
}

bool TelvoroOpaque::TryThroughSfuDemux(quint32 ssrc, quint32 &demuxId)
{
    demuxId = 0;
    // Also keeps the subtraction from wrapping. With the offset of 13, SSRC 13 would mean device 0
    // and is turned down, while 14 gives device 1.
    if (ssrc <= DataThroughSfuSsrcOffset)
        return false;
    demuxId = ssrc - DataThroughSfuSsrcOffset;
    return true;
}

} // namespace Quelvan::Core::Util
