#pragma once
// The opaque payloads inside one-to-one call messages: connection parameters (V4) in offers and
// answers, one SDP candidate line per ICE update; and the RTP numbering the call engines share.
// Decoders never throw: a malformed, empty or foreign payload gives false.

#include "client/core/calls/CallingConstants.h"

#include "TelvoroCallSetup.pb.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

class TelvoroOpaque {
public:
    static constexpr qint32 OpusPayloadType = CallingConstants::OpusPayloadType;
    static constexpr qint32 DataPayloadType = CallingConstants::DataPayloadType;
    static constexpr quint32 DataToSfuSsrc = CallingConstants::DataToSfuSsrc;
    static constexpr quint32 DataThroughSfuSsrcOffset = CallingConstants::DataThroughSfuSsrcOffset;
    static constexpr qint32 H264CbpPayloadType = CallingConstants::H264CbpPayloadType;
    static constexpr qint32 H264ChpPayloadType = CallingConstants::H264ChpPayloadType;
    static constexpr quint32 CallerAudioSsrc = CallingConstants::CallerAudioSsrc;
    static constexpr quint32 CalleeAudioSsrc = CallingConstants::CalleeAudioSsrc;
    static constexpr quint32 CallerVideoSsrc = CallingConstants::CallerVideoSsrc;
    static constexpr quint32 CalleeVideoSsrc = CallingConstants::CalleeVideoSsrc;
    static constexpr quint32 GroupVideoSsrcOffset = CallingConstants::GroupVideoSsrcOffset;
    static constexpr qint32 VideoClockRate = CallingConstants::VideoClockRate;
    static constexpr quint64 DefaultMaxBitrateBps = CallingConstants::DefaultMaxBitrateBps;

    // The key copied unchanged, the ICE credentials, the default bit rate and one receive codec
    // (H.264 constrained baseline). Audio calls announce the same codec, so video changes nothing.
    static callsetup::ConnectionParametersV4 BuildV4(QByteArrayView publicKey, const QString &iceUfrag,
                                                     const QString &icePwd, bool video);
    // Serialised callsetup.Offer / callsetup.Answer; both carry V4 in field 4, so the bytes agree.
    static QByteArray EncodeOfferAnswer(QByteArrayView publicKey, const QString &iceUfrag, const QString &icePwd,
                                        bool video);
    static QByteArray EncodeAnswer(QByteArrayView publicKey, const QString &iceUfrag, const QString &icePwd,
                                   bool video);
    // An added candidate with the line as its SDP (a null line becomes empty).
    static QByteArray EncodeIceCandidate(const QString &sdp);

    // The V4 of an offer or an answer; false for empty bytes, bytes that do not parse, or no V4.
    static bool TryDecodeV4(QByteArrayView opaque, std::optional<callsetup::ConnectionParametersV4> &v4);
    // The candidate's line; false when it is missing or empty.
    static bool TryDecodeIceSdp(QByteArrayView opaque, std::optional<QString> &sdp);

    static bool IsH264PayloadType(qint32 payloadType);
    // Demux id + 13, wrapping.
    static quint32 ThroughSfuSsrc(quint32 demuxId);
    // The sender's demux id of a relayed participant message; false (and 0) for SSRCs up to 13.
    static bool TryThroughSfuDemux(quint32 ssrc, quint32 &demuxId);
};

} // namespace Quelvan::Core::Util
