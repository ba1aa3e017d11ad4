#pragma once
// Call-event and call-log sync messages between the account's own devices: built from an ended
// call or a history row, and read back into history rows and conversation ids. Every built event
// writes all its scalar fields as present; every reader answers none (or an empty list) for
// malformed ids, wrong byte lengths or bad hexadecimal and never throws.
//
// Wire bytes of a conversation: a 1:1 call carries the peer's 16 UUID bytes, a group call the
// 32-byte group identifier ("group:" + hex), a call link its 32-byte room id ("calllink:" + hex).

#include "client/core/models/CallModels.h"

#include "RovoziService.pb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util {

class CallEventWire {
public:
    using CallEvent = rovoziservice::SyncMessage::CallEvent;
    using Type = rovoziservice::SyncMessage::CallEvent::Type;

    static std::optional<rovoziservice::Content> TrySync(const Models::DirectCallSession &ended, bool accepted,
                                                         Models::DirectCallEndReason reason);
    static std::optional<rovoziservice::Content> TryDeleteSync(const Models::CallHistoryItem &item);
    static std::optional<rovoziservice::Content> TryObservedSync(const Models::CallHistoryItem &item);
    static std::optional<rovoziservice::Content> TryAcceptedSync(const Models::CallHistoryItem &item);

    // The event of a call that just ended: only answered or declined calls, never one still
    // waiting for approval. A call-link call is always INCOMING.
    static std::optional<CallEvent> TryCreate(const Models::DirectCallSession &ended, bool accepted,
                                              Models::DirectCallEndReason reason);
    static std::optional<CallEvent> TryDelete(const Models::CallHistoryItem &item);
    // Call-link rows only.
    static std::optional<CallEvent> TryObserved(const Models::CallHistoryItem &item);
    static std::optional<CallEvent> TryAccepted(const Models::CallHistoryItem &item);

    static std::optional<QByteArray> TryPeerIdBytes(const Models::CallHistoryItem &item);
    // The history row a received event stands for; none for DELETE, unknown events, OBSERVED of
    // anything but a call link, or a zero call id or time.
    static std::optional<Models::CallHistoryItem> TryHistory(const CallEvent &ev);
    // Lower-case "group:"/"calllink:" + hex for 32 bytes, the hyphenated UUID for 16, by the type.
    static std::optional<QString> TryConversationId(const CallEvent &ev);

    static Type TypeOf(const Models::DirectCallSession &ended);
    static Type TypeOf(const Models::CallHistoryItem &item);
    static std::optional<QByteArray> TryConversationIdBytes(const QString &conversationId, const QString &peerServiceId,
                                                            Type type);
    static std::optional<QByteArray> TryRoomIdBytes(const QString &conversationId);
    // "group:" (any case) and 64 hex digits; ids holding a master key ("group:mk:", "gvmk:") give none.
    static std::optional<QByteArray> TryGroupIdBytes(const QString &conversationId);
    // The first of the two that is a UUID service id (not a PNI, call link or group id).
    static std::optional<QByteArray> TryDirectUuid(const QString &peerServiceId, const QString &conversationId);
    // Exactly 2 × byteLength hexadecimal digits of either case.
    static std::optional<QByteArray> TryHex(const std::optional<QString> &hex, int byteLength);
};

class CallLogEventWire {
public:
    using CallLogEvent = rovoziservice::SyncMessage::CallLogEvent;

    // Up to and including the latest row; none when it has no call id, time or conversation bytes.
    static std::optional<CallLogEvent> TryClear(const Models::CallHistoryItem &latest);
    static std::optional<CallLogEvent> TryMarkedAsRead(const Models::CallHistoryItem &latest);
    static std::optional<CallLogEvent> TryMarkedAsReadInConversation(const Models::CallHistoryItem &latest);
    static std::optional<rovoziservice::Content> TryClearSync(const Models::CallHistoryItem &latest);
    static std::optional<rovoziservice::Content> TryMarkedAsReadSync(const Models::CallHistoryItem &latest);
    static std::optional<rovoziservice::Content>
    TryMarkedAsReadInConversationSync(const Models::CallHistoryItem &latest);

    // An absent type reads as CLEAR; each needs a non-zero time.
    static bool IsClear(const CallLogEvent &ev);
    static bool IsMarkedAsRead(const CallLogEvent &ev);
    static bool IsMarkedAsReadInConversation(const CallLogEvent &ev);
    // 16 bytes: the UUID text; 32 bytes: the group form, then the call-link form; else none.
    static QStringList TryConversationIds(const std::optional<QByteArray> &peer);
};

} // namespace Quelvan::Core::Util
