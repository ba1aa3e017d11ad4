#pragma once
// The one call session of an account and every change of it: a one-to-one call, a ringing or joined
// group call, or a call-link call. It does no input or output: each operation takes what the calling
// handler learnt and returns the effect the handler carries out (what to send, what history to
// write, what error to show). Sessions are never changed in place; a change stores a copy.
//
// Not safe for concurrent calls: its owner calls it from one logical flow at a time.

#include "client/core/calls/CallRandom.h"
#include "client/core/models/CallModels.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Core::Util {

enum class DirectCallSendKind : qint32 {
    None = 0,
    Hangup = 1,
    Busy = 2,
};

struct DirectCallEffect {
    // The session after the transition; none when there is no call.
    std::optional<Models::DirectCallSession> Session = std::nullopt;
    DirectCallSendKind Send = DirectCallSendKind::None;
    qint32 HangupType = 0;
    // None: every device of the peer.
    std::optional<qint32> DestinationDeviceId = std::nullopt;
    bool RecordHistory = false;
    Models::DirectCallEndReason HistoryEndReason = Models::DirectCallEndReason::LocalHangup;
    bool HistoryAccepted = false;
    std::optional<QString> Error = std::nullopt;
    // The call id of the message to send when it is not the session's (the busy reply only).
    std::optional<quint64> CallSetupCallId = std::nullopt;
    bool AnnounceIncoming = false;

    bool operator==(const DirectCallEffect &) const = default;
};

class DirectCallCoordinator {
public:
    // Current time as Unix milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr qint32 StaleOfferSeconds = 120;
    static constexpr qint32 HangupNormal = 0;
    static constexpr qint32 HangupAccepted = 1;
    static constexpr qint32 HangupDeclined = 2;
    static constexpr qint32 HangupBusy = 3;
    // What a call says when it was answered but could not connect.
    static constexpr char16_t ConnectFailedText[] = u"通话无法接通：网络连不上对方";
    // What a connected call says when its media path went for good.
    static constexpr char16_t MediaLostText[] = u"通话中断：网络连不上对方";

    // Without a clock the current UTC time is used, without a random source the cryptographic one.
    explicit DirectCallCoordinator(bool canEstablishMedia, Clock unixMs = {}, CallRandomSource random = {});

    // One-to-one media can be set up (the call engine is ready).
    bool CanEstablishMedia = false;
    // Group calls and call links can be joined.
    bool CanJoinGroup = false;
    std::optional<Models::DirectCallSession> Active;

    DirectCallEffect IncomingOffer(const QString &peerServiceId, qint32 senderDeviceId, quint64 callId,
                                   Models::DirectCallMediaKind media, quint32 ageSec, bool isGroup);
    // A blank era means the group call is over.
    DirectCallEffect IncomingGroupCall(const QString &conversationId, const QString &starterServiceId,
                                       const QString &eraId, quint32 ageSec);
    // A call id of 0 matches any call.
    DirectCallEffect RemoteHangup(const QString &peerServiceId, quint64 callId);
    DirectCallEffect RemoteBusy(const QString &peerServiceId, quint64 callId);
    DirectCallEffect Decline();
    DirectCallEffect Hangup();
    DirectCallEffect Accept();
    DirectCallEffect TryStartOutgoing(const QString &peerServiceId, Models::DirectCallMediaKind media, bool isGroup,
                                      bool isNoteToSelf, std::optional<quint64> callId = std::nullopt);
    DirectCallEffect TryStartCallLink(const QByteArray &rootKey, const QByteArray &adminPasskey, const QString &name);
    DirectCallEffect BindCallLinkName(const QString &name);
    DirectCallEffect BindGroupEra(const QString &eraId);
    DirectCallEffect BindLocalDemux(quint32 demuxId);
    DirectCallEffect MarkWaitingForApproval();
    DirectCallEffect MarkConnected();
    // Without a given error a failure with no session reads "群通话加入失败"; an empty text stays empty.
    DirectCallEffect Fail(const std::optional<QString> &error = std::nullopt);
    // The ring timer ran out: a ringing incoming call ends missed; an unanswered outgoing one-to-one
    // call ends missed too, with a hangup to the callee.
    DirectCallEffect MissedLocalTimeout();
    // An answered one-to-one call whose media found no path by the connect time: it ends here as
    // failed, answered, with ConnectFailedText as its error. Each side waits on its own; nothing is
    // sent, so the peer's card also says why. In other phases the plain effect.
    DirectCallEffect ConnectTimedOut();
    // A connected one-to-one call from whose peer nothing came for the silence bound: it ends here
    // as failed, answered, with MediaLostText. As with ConnectTimedOut nothing is sent: the peer
    // hears nothing either and ends on its own, saying why. In other phases the plain effect.
    DirectCallEffect MediaLost();
    // The client is ending (sign-out, stop, account removed): whatever call is on ends as a local
    // hangup, answered when it was; a one-to-one peer gets a normal hangup, a ringing caller too.
    DirectCallEffect EndForStop();
    DirectCallEffect ApplyGroupPeek(qint32 deviceCount, qint32 pendingCount,
                                    const std::optional<QList<Models::CallLinkPendingJoiner>> &pendingJoiners,
                                    const std::optional<QList<Models::CallLinkPendingJoiner>> &activeJoiners);

    // Same length, and index by index the same demux id and label (case-sensitive); missing is empty.
    static bool SameJoiners(const std::optional<QList<Models::CallLinkPendingJoiner>> &left,
                            const std::optional<QList<Models::CallLinkPendingJoiner>> &right);
    // 8 random bytes, little-endian; 0 is not excluded.
    static quint64 NewCallId(const CallRandomSource &random = CryptoRandomSource());
    // The call id of a group-call era or a call-link room: 0 for a blank text; the value of a
    // 16-character hexadecimal text (0 becomes all bits set); otherwise the first 8 bytes of the
    // text's SHA-256, little-endian.
    static quint64 CallIdFromEra(const QString &eraId);

private:
    DirectCallEffect End(Models::DirectCallEndReason reason, bool accepted, DirectCallSendKind send, qint32 hangupType);
    static DirectCallEffect Idle(const std::optional<QString> &error = std::nullopt);
    DirectCallEffect Plain() const;
    DirectCallEffect Store(const Models::DirectCallSession &session);
    Models::DirectCallSession NewSession(quint64 callId, const QString &conversationId, const QString &peerServiceId,
                                         Models::DirectCallMediaKind media, Models::DirectCallPhase phase) const;

    Clock _unixMs;
    CallRandomSource _random;
    bool _groupPeekHadDevices = false;
};

} // namespace Quelvan::Core::Util
