#pragma once
// One group call or call-link call as its owner, the calling handler, sees it: joined once, steered
// by the user's controls and by what the handler learns over one-to-one messaging (media keys,
// leaving notices, HTTP peeks), ended by Dispose. It reports through its events, raised on its own
// threads (the ICE receive thread, the capture threads, its timers) and never with its lock held;
// handlers must be thread-safe. ITelvoroGroupCallFactory makes one per join attempt.

#include "client/calling/ITelvoroEngine.h"
#include "client/core/calls/CallingSfu.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Core::Util {

// The SFU join: (local ICE user fragment, local ICE password, 32-byte X25519 public key, token) to
// the SFU's answer, none when it refused.
using GroupCallJoinFunction = std::function<QCoro::Task<std::optional<GroupCallJoinInfo>>(
    QString iceUfrag, QString icePwd, QByteArray dhePublicKey, std::stop_token ct)>;

class ITelvoroGroupCall {
public:
    enum class AdminKind { Approve = 0, Deny = 1, Remove = 2, Block = 3 };

    virtual ~ITelvoroGroupCall() = default;

    virtual TelvoroEngineEvent<> &Connected() = 0;
    virtual TelvoroEngineEvent<> &WaitingForApproval() = 0;
    // The text the user is shown; raised once, just before the call disposes itself.
    virtual TelvoroEngineEvent<QString> &Failed() = 0;
    // (local, JPEG)
    virtual TelvoroEngineEvent<bool, QByteArray> &VideoPreview() = 0;
    // (raised hands, the local hand among them)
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
    // (demux id, the trimmed reaction)
    virtual TelvoroEngineEvent<quint32, QString> &ReactionReceived() = 0;

    // The group id (32 bytes, or empty) put into the participant messages that carry none.
    virtual void BindGroupId(const QByteArray &groupId) = 0;
    // The SFU's answer when the join went through; none when it failed (Failed was raised, unless
    // the call was disposed meanwhile). A stopped token disposes the call without Failed and raises
    // OperationCanceled. Called once; on a disposed call it raises ObjectDisposedException.
    virtual QCoro::Task<std::optional<GroupCallJoinInfo>> JoinAsync(std::optional<QList<CallingIceServer>> iceServers,
                                                                    GroupCallJoinFunction join, std::stop_token ct,
                                                                    bool sendVideo, bool waitForApproval) = 0;
    virtual quint32 LocalDemuxId() const = 0;
    virtual quint8 SendRatchet() const = 0;
    // The local media key (32 bytes), made on first use and kept for the whole call.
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
    void ApprovePending(quint32 demuxId) { SendAdminAction(AdminKind::Approve, demuxId); }
    void DenyPending(quint32 demuxId) { SendAdminAction(AdminKind::Deny, demuxId); }
    void RemoveClient(quint32 demuxId) { SendAdminAction(AdminKind::Remove, demuxId); }
    void BlockClient(quint32 demuxId) { SendAdminAction(AdminKind::Block, demuxId); }
    // Leaves and releases everything; harmless twice and from any thread. Raises no event.
    virtual void Dispose() = 0;
    // Raises Failed with the text, then disposes; nothing when already disposed.
    virtual void FailAndDispose(const QString &error) = 0;
};

class ITelvoroGroupCallFactory {
public:
    virtual ~ITelvoroGroupCallFactory() = default;
    virtual std::shared_ptr<ITelvoroGroupCall> Create() = 0;
};

} // namespace Quelvan::Core::Util
