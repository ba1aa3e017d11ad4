/*
 * Builds the device-to-device messages of a group call, reads them back, and derives a 32-byte
 * group id from a conversation id. MediaKey and Leaving pass through Wrap and return a finished
 * call message; Heartbeat, LeavingRtp and TryReaction return the bare message. TryParse undoes the
 * serialisation done in Wrap, so it takes the opaque data and not the Content around it. No state
 * is kept between calls.
 */
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"

#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallMessageWire.h"

#include "TelvoroCallSetup.pb.h"

namespace Quelvan::Core::Util {

namespace {

// Passing the size keeps zero bytes inside keys and ids; building from the pointer alone would
// stop at the first one.
std::string bytes(QByteArrayView data)
{
    return std::string(data.data(), size_t(data.size()));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

rovoziservice::Content GroupCallOpaqueWire::MediaKey(QByteArrayView groupId, quint32 ratchet, QByteArrayView secret,
                                                     quint32 demuxId)
{
    group_call::DeviceToDevice message;
    message.set_group_id(bytes(groupId));
    auto *key = message.mutable_media_key();
    key->set_ratchet_counter(ratchet);
    key->set_secret(bytes(secret));
    key->set_demux_id(demuxId);
    return Wrap(message);
}

rovoziservice::Content GroupCallOpaqueWire::Leaving(QByteArrayView groupId, quint32 demuxId)
{
    group_call::DeviceToDevice message;
    message.set_group_id(bytes(groupId));
    message.mutable_leaving()->set_demux_id(demuxId);
    return Wrap(message);
}

group_call::DeviceToDevice GroupCallOpaqueWire::Heartbeat(bool audioMuted, bool videoMuted, bool sharingScreen,
                                                          QByteArrayView groupId)
{
    group_call::DeviceToDevice message;
    if (!groupId.isEmpty())
        message.set_group_id(bytes(groupId));
    auto *heartbeat = message.mutable_heartbeat();
    heartbeat->set_audio_muted(audioMuted);
    heartbeat->set_video_muted(videoMuted);
    heartbeat->set_presenting(false);
    heartbeat->set_sharing_screen(sharingScreen);
    return message;
}

group_call::DeviceToDevice GroupCallOpaqueWire::LeavingRtp()
{
    group_call::DeviceToDevice message;
    // Asking for the mutable part is enough to mark it present; without this call the message
    // would serialise to nothing.
    message.mutable_leaving();
    return message;
}

std::optional<group_call::DeviceToDevice> GroupCallOpaqueWire::TryReaction(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = trimmed.toUtf8();
    // The limit counts bytes after trimming, not characters: 64 emoji of 4 bytes make exactly 256
    // and pass, 65 make 260 and do not.
    if (utf8.size() > ReactionMaxUtf8Bytes)
        return std::nullopt;
    group_call::DeviceToDevice message;
    message.mutable_reaction()->set_value(bytes(utf8));
    return message;
}

rovoziservice::Content GroupCallOpaqueWire::Wrap(const group_call::DeviceToDevice &inner)
{
    callsetup::CallMessage call;
    *call.mutable_group_call_message() = inner;
    return CallMessageWire::OpaqueDroppable(QByteArray::fromStdString(call.SerializeAsString()));
}

bool GroupCallOpaqueWire::TryParse(QByteArrayView opaque, group_call::DeviceToDevice &message) noexcept
{
    // Cleared before the checks so that rejected input does not leave the fields of an earlier
    // message behind.
    message.Clear();
    if (opaque.isEmpty())
        return false;
    try {
        callsetup::CallMessage call;
        if (!call.ParseFromArray(opaque.data(), int(opaque.size())) || !call.has_group_call_message())
            return false;
        message = call.group_call_message();
        return true;
    } catch (...) {
        // An exception leaving a noexcept function, such as a failed allocation, would end the
        // process, so it becomes false here.
        return false;
    }
}

std::optional<QByteArray> GroupCallOpaqueWire::TryGroupId(const std::optional<QString> &conversationId)
{
    if (!conversationId || conversationId->trimmed().isEmpty())
        return std::nullopt;
    const QString &id = *conversationId;
    QString candidate;
    if (const auto roomId = CallLinkStorage::TryRoomIdFromConversation(id)) {
        candidate = *roomId;
    } else {
        // The length test comes first because id[5] needs six characters. The id is used
        // untrimmed: a space after the 64 digits makes 65 characters, and TryHex gives none.
        if (id.size() < 6 || !id.startsWith(QLatin1String("group"), Qt::CaseInsensitive) || id[5] != u':')
            return std::nullopt;
        candidate = id.mid(6);
        if (candidate.size() > 2 && candidate.startsWith(QLatin1String("mk:"), Qt::CaseInsensitive))
            return std::nullopt;
    }
    return TryHex(candidate, 32);
}

std::optional<QByteArray> GroupCallOpaqueWire::TryHex(QStringView hex, int byteLength)
{
    if (byteLength < 0 || hex.size() != qsizetype(byteLength) * 2)
        return std::nullopt;
    QByteArray out(byteLength, Qt::Uninitialized);
    for (int i = 0; i < byteLength; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        // Both digits are checked before they are joined, since -1 would corrupt the byte. "aF"
        // gives 10 << 4 | 15 = 0xAF.
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = char((high << 4) | low);
    }
    return out;
}

} // namespace Quelvan::Core::Util
