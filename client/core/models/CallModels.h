#pragma once
// The call in progress, the devices in a group call, call-history rows and known call links.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Models {

enum class DirectCallPhase : int {
    Idle = 0,
    OutgoingRinging = 1,
    IncomingRinging = 2,
    Connecting = 3,
    Connected = 4,
};

enum class DirectCallMediaKind : int {
    Audio = 0,
    Video = 1,
    Group = 2,
};

enum class DirectCallEndReason : int {
    LocalHangup = 0,
    RemoteHangup = 1,
    Declined = 2,
    Busy = 3,
    Missed = 4,
    Failed = 5,
};

// One device in a group or call-link call; Label compares case-sensitively.
struct CallLinkPendingJoiner {
    quint32 DemuxId = 0;
    QString Label;

    bool operator==(const CallLinkPendingJoiner &) const = default;
};

struct DirectCallSession {
    quint64 CallId = 0;
    QString ConversationId;
    QString PeerServiceId;
    qint32 RemoteDeviceId = 0;
    bool IsOutgoing = false;
    DirectCallMediaKind Media = DirectCallMediaKind::Audio;
    DirectCallPhase Phase = DirectCallPhase::Idle;
    qint64 StartedAtMs = 0;
    bool IsGroup = false;
    qint32 ParticipantCount = 0;
    bool Video = false;
    bool IsCallLink = false;
    QByteArray CallLinkRootKey{};
    QByteArray CallLinkAdminPasskey{};
    bool WaitingForApproval = false;
    qint32 PendingCount = 0;
    QList<CallLinkPendingJoiner> PendingJoiners{};
    quint32 LocalDemuxId = 0;
    QList<CallLinkPendingJoiner> ActiveJoiners{};
    std::optional<QString> CallLinkName{};
    std::optional<QString> GroupEraId{};

    bool operator==(const DirectCallSession &) const = default;
};

struct CallHistoryItem {
    quint64 CallId = 0;
    QString ConversationId;
    QString PeerServiceId;
    bool IsOutgoing = false;
    DirectCallMediaKind Media = DirectCallMediaKind::Audio;
    bool Accepted = false;
    DirectCallEndReason EndReason = DirectCallEndReason::LocalHangup;
    qint64 TimestampMs = 0;
    std::optional<qint64> ExpiresAtMs{};
    bool Unseen = false;

    bool operator==(const CallHistoryItem &) const = default;
};

struct CallLinkRow {
    QString RoomId;
    QByteArray RootKey;
    QByteArray AdminPasskey; // empty when the account is no administrator
    qint64 DeletedAtMs = 0;
    std::optional<QString> Name{};
    std::optional<QString> Restrictions{};
    qint64 ExpirationUnixSeconds = 0;

    bool operator==(const CallLinkRow &) const = default;
};

} // namespace Quelvan::Core::Models
