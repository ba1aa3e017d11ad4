#pragma once
// The participant messages of a group call (DeviceToDevice): the heartbeat, leaving and reaction
// messages that go through the SFU (encrypted by the group call), and the media-key and leaving
// messages that go to each group member over one-to-one call messaging, wrapped in a set-up
// CallMessage inside an opaque call message of droppable urgency. Also the group id of a conversation.
// Nothing here raises for bad input.

#include "RovoziService.pb.h"
#include "TelvoroGroupCall.pb.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

class GroupCallOpaqueWire {
public:
    static constexpr int ReactionMaxUtf8Bytes = 256;

    // The group id is written also when empty; the secret is copied.
    static rovoziservice::Content MediaKey(QByteArrayView groupId, quint32 ratchet, QByteArrayView secret,
                                           quint32 demuxId);
    static rovoziservice::Content Leaving(QByteArrayView groupId, quint32 demuxId);
    // All four flags written (presenting false); the group id only when not empty.
    static group_call::DeviceToDevice Heartbeat(bool audioMuted, bool videoMuted, bool sharingScreen,
                                                QByteArrayView groupId);
    // An empty leaving part: the receiver takes the sender from the SSRC.
    static group_call::DeviceToDevice LeavingRtp();
    // None for a missing, empty or blank text and for one longer than 256 UTF-8 bytes once trimmed;
    // otherwise a reaction with the trimmed text. Receivers pass what they get through it too.
    static std::optional<group_call::DeviceToDevice> TryReaction(const std::optional<QString> &value);
    static rovoziservice::Content Wrap(const group_call::DeviceToDevice &inner);
    // Reads the data of an opaque call message back: false for empty input, bytes that are not a
    // set-up CallMessage, or one without a group-call message.
    static bool TryParse(QByteArrayView opaque, group_call::DeviceToDevice &message) noexcept;
    // The 32 bytes of a call-link conversation's room id or of "group:" (the letters in any case) and
    // 64 hex digits; none otherwise ("group:mk:..." included).
    static std::optional<QByteArray> TryGroupId(const std::optional<QString> &conversationId);
    // The bytes of a hex text of exactly byteLength bytes (digits in either case), or none.
    static std::optional<QByteArray> TryHex(QStringView hex, int byteLength);
};

} // namespace Quelvan::Core::Util
