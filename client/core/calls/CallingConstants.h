#pragma once
// Wire numbers shared by the call set-up messages, the one-to-one engine, the SRTP and RTP layer and
// the group call, and the key-derivation labels of call links. Peers read them byte for byte: never
// change one.

#include <QtGlobal>

namespace Quelvan::Core::Util::CallingConstants {

// RTP payload types.
inline constexpr qint32 OpusPayloadType = 102;
// SFU data, and participant messages relayed through the SFU.
inline constexpr qint32 DataPayloadType = 101;
inline constexpr qint32 H264CbpPayloadType = 103;
inline constexpr qint32 H264ChpPayloadType = 104;

// SSRCs. Data to and from the SFU itself uses DataToSfuSsrc; a participant message relayed through
// the SFU uses the sender's demux id + DataThroughSfuSsrcOffset; group video uses demux id +
// GroupVideoSsrcOffset.
inline constexpr quint32 DataToSfuSsrc = 1;
inline constexpr quint32 DataThroughSfuSsrcOffset = 13;
inline constexpr quint32 CallerAudioSsrc = 1002;
inline constexpr quint32 CalleeAudioSsrc = 2002;
inline constexpr quint32 CallerVideoSsrc = 1003;
inline constexpr quint32 CalleeVideoSsrc = 2003;
inline constexpr quint32 GroupVideoSsrcOffset = 2;

inline constexpr qint32 VideoClockRate = 90000;
// The maximum bit rate every connection-parameters payload announces.
inline constexpr quint64 DefaultMaxBitrateBps = 2000000;

// HKDF-SHA256 info labels of a call link's root key: its SFU room id and its name key.
inline constexpr char CallLinkRoomIdInfo[] = "20230501-Rovozi-CallLinkRootKey-RoomId";
inline constexpr char CallLinkNameKeyInfo[] = "20230501-Rovozi-CallLinkRootKey-AES";

// A call link's restrictions as the SFU and the storage record write them: joiners need an
// administrator's approval, or not.
inline constexpr char16_t AdminApprovalRestriction[] = u"adminApproval";
inline constexpr char16_t NoRestriction[] = u"none";

} // namespace Quelvan::Core::Util::CallingConstants
