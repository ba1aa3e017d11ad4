#include "client/core/calls/CallEventWire.h"

#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/identity/AciBytes.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

namespace Quelvan::Core::Util {

using rovoziservice::Content;
using CallEvent = rovoziservice::SyncMessage::CallEvent;
using CallLogEvent = rovoziservice::SyncMessage::CallLogEvent;
using Models::CallHistoryItem;
using Models::DirectCallMediaKind;
using Models::DirectCallSession;

namespace {

constexpr int GroupIdLength = 32;
constexpr int UuidLength = 16;
const QString GroupPrefix = QStringLiteral("group:");

std::string bytesOf(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

CallEvent::Type typeByMedia(DirectCallMediaKind media)
{
    switch (media) {
    case DirectCallMediaKind::Group:
        return CallEvent::GROUP_CALL;
    case DirectCallMediaKind::Video:
        return CallEvent::VIDEO_CALL;
    case DirectCallMediaKind::Audio:
        break;
    }
    return CallEvent::AUDIO_CALL;
}

CallEvent event(const QByteArray &conversation, quint64 callId, qint64 timestampMs, CallEvent::Type type,
                CallEvent::Direction direction, CallEvent::Event kind)
{
    CallEvent ev;
    ev.set_conversationid(bytesOf(conversation));
    ev.set_callid(callId);
    ev.set_timestamp(quint64(timestampMs));
    ev.set_type(type);
    ev.set_direction(direction);
    ev.set_event(kind);
    return ev;
}

std::optional<Content> wrap(const std::optional<CallEvent> &ev)
{
    if (!ev)
        return std::nullopt;
    Content content;
    *content.mutable_syncmessage()->mutable_callevent() = *ev;
    return content;
}

std::optional<Content> wrap(const std::optional<CallLogEvent> &ev)
{
    if (!ev)
        return std::nullopt;
    Content content;
    *content.mutable_syncmessage()->mutable_calllogevent() = *ev;
    return content;
}

// A call-link row's event (observed or accepted), or none.
std::optional<CallEvent> callLinkEvent(const CallHistoryItem &item, CallEvent::Event kind)
{
    if (item.CallId == 0 || item.TimestampMs <= 0 || CallEventWire::TypeOf(item) != CallEvent::AD_HOC_CALL)
        return std::nullopt;
    const std::optional<QByteArray> bytes = CallEventWire::TryPeerIdBytes(item);
    if (!bytes)
        return std::nullopt;
    return event(*bytes, item.CallId, item.TimestampMs, CallEvent::AD_HOC_CALL, CallEvent::INCOMING, kind);
}

QString hexText(const std::string &bytes)
{
    return QString::fromLatin1(bytesOf(bytes).toHex());
}

std::optional<CallLogEvent> logEvent(const CallHistoryItem &latest, CallLogEvent::Type type)
{
    if (latest.CallId == 0 || latest.TimestampMs <= 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = CallEventWire::TryPeerIdBytes(latest);
    if (!bytes)
        return std::nullopt;
    CallLogEvent ev;
    ev.set_type(type);
    ev.set_timestamp(quint64(latest.TimestampMs));
    ev.set_conversationid(bytesOf(*bytes));
    ev.set_callid(latest.CallId);
    return ev;
}

} // namespace

std::optional<Content> CallEventWire::TrySync(const DirectCallSession &ended, bool accepted,
                                              Models::DirectCallEndReason reason)
{
    return wrap(TryCreate(ended, accepted, reason));
}

std::optional<Content> CallEventWire::TryDeleteSync(const CallHistoryItem &item)
{
    return wrap(TryDelete(item));
}

std::optional<Content> CallEventWire::TryObservedSync(const CallHistoryItem &item)
{
    return wrap(TryObserved(item));
}

std::optional<Content> CallEventWire::TryAcceptedSync(const CallHistoryItem &item)
{
    return wrap(TryAccepted(item));
}

std::optional<CallEvent> CallEventWire::TryCreate(const DirectCallSession &ended, bool accepted,
                                                  Models::DirectCallEndReason reason)
{
    if (ended.CallId == 0 || ended.StartedAtMs <= 0 || ended.WaitingForApproval)
        return std::nullopt;
    if (!accepted && reason != Models::DirectCallEndReason::Declined)
        return std::nullopt;
    const Type type = TypeOf(ended);
    const std::optional<QByteArray> bytes = TryConversationIdBytes(ended.ConversationId, ended.PeerServiceId, type);
    if (!bytes)
        return std::nullopt;
    const auto direction =
        ended.IsOutgoing && type != CallEvent::AD_HOC_CALL ? CallEvent::OUTGOING : CallEvent::INCOMING;
    return event(*bytes, ended.CallId, ended.StartedAtMs, type, direction,
                 accepted ? CallEvent::ACCEPTED : CallEvent::NOT_ACCEPTED);
}

std::optional<CallEvent> CallEventWire::TryDelete(const CallHistoryItem &item)
{
    if (item.CallId == 0 || item.TimestampMs <= 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = TryPeerIdBytes(item);
    if (!bytes)
        return std::nullopt;
    return event(*bytes, item.CallId, item.TimestampMs, TypeOf(item),
                 item.IsOutgoing ? CallEvent::OUTGOING : CallEvent::INCOMING, CallEvent::DELETE);
}

std::optional<CallEvent> CallEventWire::TryObserved(const CallHistoryItem &item)
{
    return callLinkEvent(item, CallEvent::OBSERVED);
}

std::optional<CallEvent> CallEventWire::TryAccepted(const CallHistoryItem &item)
{
    if (!item.Accepted)
        return std::nullopt;
    return callLinkEvent(item, CallEvent::ACCEPTED);
}

std::optional<QByteArray> CallEventWire::TryPeerIdBytes(const CallHistoryItem &item)
{
    return TryConversationIdBytes(item.ConversationId, item.PeerServiceId, TypeOf(item));
}

std::optional<CallHistoryItem> CallEventWire::TryHistory(const CallEvent &ev)
{
    if (ev.callid() == 0 || ev.timestamp() == 0)
        return std::nullopt;
    const int kind = ev.event();
    if (kind == CallEvent::UNKNOWN_EVENT || kind == CallEvent::DELETE)
        return std::nullopt;
    if (kind == CallEvent::OBSERVED && ev.type() != CallEvent::AD_HOC_CALL)
        return std::nullopt;
    const std::optional<QString> conversation = TryConversationId(ev);
    if (!conversation || TextScan::IsBlank(*conversation))
        return std::nullopt;

    CallHistoryItem item;
    item.CallId = ev.callid();
    item.ConversationId = *conversation;
    item.PeerServiceId = *conversation;
    item.IsOutgoing = ev.type() != CallEvent::AD_HOC_CALL && ev.direction() == CallEvent::OUTGOING;
    switch (ev.type()) {
    case CallEvent::VIDEO_CALL:
        item.Media = DirectCallMediaKind::Video;
        break;
    case CallEvent::GROUP_CALL:
    case CallEvent::AD_HOC_CALL:
        item.Media = DirectCallMediaKind::Group;
        break;
    default:
        item.Media = DirectCallMediaKind::Audio;
        break;
    }
    item.Accepted = kind == CallEvent::ACCEPTED;
    item.EndReason = kind == CallEvent::ACCEPTED       ? Models::DirectCallEndReason::RemoteHangup
                     : kind == CallEvent::NOT_ACCEPTED ? Models::DirectCallEndReason::Missed
                                                       : Models::DirectCallEndReason::LocalHangup;
    // The wire time is unsigned; a value past the signed range is taken as it stands in 64 bits.
    item.TimestampMs = qint64(ev.timestamp());
    item.ExpiresAtMs = std::nullopt;
    item.Unseen = false;
    return item;
}

std::optional<QString> CallEventWire::TryConversationId(const CallEvent &ev)
{
    if (!ev.has_conversationid() || ev.conversationid().empty())
        return std::nullopt;
    const std::string &bytes = ev.conversationid();
    switch (ev.type()) {
    case CallEvent::GROUP_CALL:
        if (bytes.size() != size_t(GroupIdLength))
            return std::nullopt;
        return GroupPrefix + hexText(bytes);
    case CallEvent::AD_HOC_CALL:
        if (bytes.size() != size_t(CallLinkUrl::RoomIdLength))
            return std::nullopt;
        return QString::fromUtf16(CallLinkUrl::ConversationPrefix) + hexText(bytes);
    case CallEvent::AUDIO_CALL:
    case CallEvent::VIDEO_CALL: {
        const std::optional<QUuid> uuid = Corvanti::Uuid::TryFromBytes(bytesOf(bytes));
        if (!uuid)
            return std::nullopt;
        return Corvanti::Uuid::ToText(*uuid);
    }
    default:
        return std::nullopt;
    }
}

CallEventWire::Type CallEventWire::TypeOf(const DirectCallSession &ended)
{
    if (ended.IsCallLink)
        return CallEvent::AD_HOC_CALL;
    if (ended.IsGroup)
        return CallEvent::GROUP_CALL;
    return typeByMedia(ended.Media);
}

CallEventWire::Type CallEventWire::TypeOf(const CallHistoryItem &item)
{
    if (CallLinkStorage::TryRoomIdFromConversation(item.ConversationId))
        return CallEvent::AD_HOC_CALL;
    if (GroupConversationIds::IsGroupConversationId(item.ConversationId))
        return CallEvent::GROUP_CALL;
    return typeByMedia(item.Media);
}

std::optional<QByteArray> CallEventWire::TryConversationIdBytes(const QString &conversationId,
                                                                const QString &peerServiceId, Type type)
{
    switch (type) {
    case CallEvent::GROUP_CALL:
        return TryGroupIdBytes(conversationId);
    case CallEvent::AD_HOC_CALL:
        return TryRoomIdBytes(conversationId);
    default:
        return TryDirectUuid(peerServiceId, conversationId);
    }
}

std::optional<QByteArray> CallEventWire::TryRoomIdBytes(const QString &conversationId)
{
    return TryHex(CallLinkStorage::TryRoomIdFromConversation(conversationId), CallLinkUrl::RoomIdLength);
}

std::optional<QByteArray> CallEventWire::TryGroupIdBytes(const QString &conversationId)
{
    if (!TextScan::StartsWithAsciiIgnoreCase(conversationId, GroupPrefix))
        return std::nullopt;
    const QString rest = conversationId.mid(GroupPrefix.size());
    if (TextScan::StartsWithAsciiIgnoreCase(rest, u"mk:"))
        return std::nullopt;
    return TryHex(rest, GroupIdLength);
}

std::optional<QByteArray> CallEventWire::TryDirectUuid(const QString &peerServiceId, const QString &conversationId)
{
    for (const QString *candidate : {&peerServiceId, &conversationId}) {
        if (TextScan::IsBlank(*candidate) || TextScan::StartsWithAsciiIgnoreCase(*candidate, u"pni:") ||
            TextScan::StartsWithAsciiIgnoreCase(*candidate, CallLinkUrl::ConversationPrefix) ||
            GroupConversationIds::IsGroupConversationId(*candidate))
            continue;
        try {
            return AciBytes::ToUuidBytes(*candidate);
        } catch (const Corvanti::ArgumentException &) {
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> CallEventWire::TryHex(const std::optional<QString> &hex, int byteLength)
{
    if (!hex || TextScan::IsBlank(*hex) || hex->size() != 2 * byteLength)
        return std::nullopt;
    for (const QChar c : *hex) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex->toLatin1());
}

std::optional<CallLogEvent> CallLogEventWire::TryClear(const CallHistoryItem &latest)
{
    return logEvent(latest, CallLogEvent::CLEAR);
}

std::optional<CallLogEvent> CallLogEventWire::TryMarkedAsRead(const CallHistoryItem &latest)
{
    return logEvent(latest, CallLogEvent::MARKED_AS_READ);
}

std::optional<CallLogEvent> CallLogEventWire::TryMarkedAsReadInConversation(const CallHistoryItem &latest)
{
    return logEvent(latest, CallLogEvent::MARKED_AS_READ_IN_CONVERSATION);
}

std::optional<Content> CallLogEventWire::TryClearSync(const CallHistoryItem &latest)
{
    return wrap(TryClear(latest));
}

std::optional<Content> CallLogEventWire::TryMarkedAsReadSync(const CallHistoryItem &latest)
{
    return wrap(TryMarkedAsRead(latest));
}

std::optional<Content> CallLogEventWire::TryMarkedAsReadInConversationSync(const CallHistoryItem &latest)
{
    return wrap(TryMarkedAsReadInConversation(latest));
}

bool CallLogEventWire::IsClear(const CallLogEvent &ev)
{
    return ev.type() == CallLogEvent::CLEAR && ev.timestamp() != 0;
}

bool CallLogEventWire::IsMarkedAsRead(const CallLogEvent &ev)
{
    return ev.type() == CallLogEvent::MARKED_AS_READ && ev.timestamp() != 0;
}

bool CallLogEventWire::IsMarkedAsReadInConversation(const CallLogEvent &ev)
{
    return ev.type() == CallLogEvent::MARKED_AS_READ_IN_CONVERSATION && ev.timestamp() != 0 &&
           ev.has_conversationid() && !ev.conversationid().empty();
}

QStringList CallLogEventWire::TryConversationIds(const std::optional<QByteArray> &peer)
{
    if (!peer)
        return {};
    if (peer->size() == UuidLength) {
        const std::optional<QUuid> uuid = Corvanti::Uuid::TryFromBytes(*peer);
        return uuid ? QStringList{Corvanti::Uuid::ToText(*uuid)} : QStringList();
    }
    if (peer->size() == GroupIdLength) {
        const QString hex = QString::fromLatin1(peer->toHex());
        return {GroupPrefix + hex, QString::fromUtf16(CallLinkUrl::ConversationPrefix) + hex};
    }
    return {};
}

} // namespace Quelvan::Core::Util
