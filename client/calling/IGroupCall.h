#pragma once
// One group or call-link call through the SFU as the calling handler sees it: created empty, its
// events subscribed, bound to a group, joined once, driven by the user's controls, disposed. It is
// never reused. Events are raised on the call's own threads (ICE, capture, pool); handlers must be
// thread-safe and must not touch objects of another thread.

#include "client/calling/ITelvoroEngine.h"
#include "client/core/calls/CallingSfu.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Core::Util {

class IGroupCall {
public:
    enum class AdminKind : qint32 {
        Approve = 0,
        Deny = 1,
        Remove = 2,
        Block = 3,
    };

    // (local ICE user fragment, ICE password, X25519 public key, token): the SFU's join answer.
    using JoinFunction = std::function<QCoro::Task<std::optional<GroupCallJoinInfo>>(
        QString iceUfrag, QString icePwd, QByteArray dhePublicKey, std::stop_token ct)>;

    virtual ~IGroupCall() = default;

    virtual TelvoroEngineEvent<> &Connected() = 0;
    virtual TelvoroEngineEvent<> &WaitingForApproval() = 0;
    // (message)
    virtual TelvoroEngineEvent<QString> &Failed() = 0;
    // (local, JPEG)
    virtual TelvoroEngineEvent<bool, QByteArray> &VideoPreview() = 0;
    // (raised hands, the local hand raised)
    virtual TelvoroEngineEvent<qint32, bool> &RaisedHandsChanged() = 0;
    virtual TelvoroEngineEvent<quint32> &SpeakerChanged() = 0;
    virtual TelvoroEngineEvent<QList<quint32>> &ForwardingVideoChanged() = 0;
    virtual TelvoroEngineEvent<GroupCallPeekInfo> &PeekUpdated() = 0;
    virtual TelvoroEngineEvent<> &NeedHttpPeek() = 0;
    // (the requester's demux id)
    virtual TelvoroEngineEvent<quint32> &RemoteMuted() = 0;
    // (demux id, audio muted, video muted, sharing the screen)
    virtual TelvoroEngineEvent<quint32, bool, bool, bool> &HeartbeatReceived() = 0;
    virtual TelvoroEngineEvent<quint32> &LeavingReceived() = 0;
    // (demux id, text)
    virtual TelvoroEngineEvent<quint32, QString> &ReactionReceived() = 0;

    virtual void BindGroupId(const QByteArray &groupId) = 0;
    // The SFU's answer when the join went through; none when it failed (Failed was raised). A
    // cancelled token ends the join with OperationCanceled.
    virtual QCoro::Task<std::optional<GroupCallJoinInfo>> JoinAsync(std::optional<QList<CallingIceServer>> iceServers,
                                                                    JoinFunction join, std::stop_token ct,
                                                                    bool sendVideo, bool waitForApproval) = 0;
    virtual quint32 LocalDemuxId() const = 0;
    virtual quint8 SendRatchet() const = 0;
    // The 32-byte local media key, made on first use.
    virtual QByteArray EnsureSendSecret() = 0;
    virtual void AddReceiveSecret(quint32 demuxId, quint8 ratchet, const QByteArray &secret) = 0;
    virtual void ObservePeek(const GroupCallPeekInfo &peek) = 0;
    virtual void ObserveLeaving(quint32 demuxId, const QByteArray &groupId) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual void SetCameraMuted(bool muted) = 0;
    virtual void SetScreenSharing(bool sharing) = 0;
    virtual void SetRaisedHand(bool raise) = 0;
    virtual void SendReaction(const QString &value) = 0;
    virtual void SendRemoteMute(quint32 targetDemuxId) = 0;
    virtual void SendAdminAction(AdminKind kind, quint32 demuxId) = 0;
    // Leaves and releases everything; safe more than once and from any thread.
    virtual void Dispose() = 0;
};

// Makes one group call per join attempt.
class IGroupCallFactory {
public:
    virtual ~IGroupCallFactory() = default;
    virtual std::shared_ptr<IGroupCall> Create() = 0;
};

} // namespace Quelvan::Core::Util
