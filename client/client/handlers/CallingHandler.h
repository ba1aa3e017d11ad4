#pragma once
// The calling centre of one account: call messages from peers, call sync messages from the
// account's other devices, the user's call commands, and the events of the call engine and of the
// joined group call all meet here. Every change of the call goes through the coordinator, and its
// effect is carried out in one place (ring timer and peek loop, the message to the peer, history
// and its sync, the release of media, then the events to the interface).
//
// Threads: built, called and destroyed on the instance's thread (the one with the store, the REST
// client and the timers). Every entry runs in one queue there, to its end (its awaited steps
// included) before the next starts; engine and group-call events, raised on their own threads, are
// posted to that thread and queued. Queued work and the timers run in the instance's task group,
// so stopping the group stops them. Nothing waits for the queue by blocking a thread.

#include "client/calling/ITelvoroGroupCall.h"
#include "client/calling/ITelvoroEngine.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/core/calls/CallingSfu.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/calls/GroupCallKeyCheck.h"
#include "client/core/models/CallModels.h"
#include "common/AsyncSemaphore.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

class CallingHandler {
public:
    using FetchIceFunction = std::function<QCoro::Task<QList<Core::Util::CallingIceServer>>(std::stop_token ct)>;
    using PeekGroupFunction = std::function<QCoro::Task<std::optional<Core::Util::GroupCallPeekInfo>>(
        QString conversationId, std::stop_token ct)>;
    using JoinGroupFunction = std::function<QCoro::Task<std::optional<Core::Util::GroupCallJoinInfo>>(
        Core::Util::GroupCallJoinParams join, std::stop_token ct)>;
    using DelayFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;
    using Clock = std::function<qint64()>;

    // Urgent: one call message to a peer, to one device when given.
    using SendCallContentFunction = std::function<QCoro::Task<void>(
        rovoziservice::Content content, QString destination, std::optional<qint32> onlyDevice, std::stop_token ct)>;
    // Not urgent: to every device of the recipient.
    using SendDroppableFunction =
        std::function<QCoro::Task<void>(rovoziservice::Content content, QString destination, std::stop_token ct)>;
    using SendGroupCallUpdateFunction =
        std::function<QCoro::Task<void>(QString conversationId, QString eraId, std::stop_token ct)>;
    using SendCallEventSyncFunction = std::function<QCoro::Task<void>(rovoziservice::Content content, std::stop_token ct)>;
    using DeleteCallLinksFunction = std::function<QCoro::Task<void>(std::stop_token ct)>;

    static constexpr std::chrono::milliseconds RingTimeout{60000};
    static constexpr std::chrono::milliseconds PeekInterval{10000};
    // How long a connected one-to-one call may hear nothing from its peer before it ends as failed:
    // the time after which ICE consent expires (RFC 7675), long enough for a network to come back
    // from a switch of access point or a short outage, short enough that a dead call does not look
    // alive for long.
    static constexpr std::chrono::milliseconds SilenceTimeout{30000};
    // The shortest wait between two looks at a silent call.
    static constexpr std::chrono::milliseconds SilenceCheckMin{250};
    // How long the client's end gives the hangup of a running call to reach the peer.
    static constexpr std::chrono::milliseconds StopHangupBound{3000};
    // What the card says for an engine state that tells of missing sound devices; empty for others.
    static QString MissingAudioText(const QString &state);
    // The same, and for a missing camera; empty for other states.
    static QString MissingDeviceText(const QString &state);
    // What the one-to-one call that this effect ends says of the peer's end (its hangup, busy);
    // empty for any other effect.
    static QString EndedByPeerText(const Core::Util::DirectCallEffect &effect);

    // Empty members: real timers and the current time.
    struct Timing {
        DelayFunction Delay;
        Clock UnixMs;
        // How long an answered call may look for a media path before it ends as failed; none or
        // more than the ring time: the ring time.
        std::optional<std::chrono::milliseconds> ConnectTimeout;
        // How long a connected call may hear nothing from its peer before it ends as failed; none
        // or not positive: SilenceTimeout.
        std::optional<std::chrono::milliseconds> SilenceTimeout;
    };

    // engine, fetchIce, peekGroup, joinGroup and groupCalls may be missing; without groupCalls no
    // group call is joined.
    CallingHandler(std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                   std::shared_ptr<Core::Util::ITelvoroEngine> engine, FetchIceFunction fetchIce,
                   PeekGroupFunction peekGroup, JoinGroupFunction joinGroup,
                   std::shared_ptr<Core::Util::ITelvoroGroupCallFactory> groupCalls, TaskGroup &tasks, Timing timing = {});
    ~CallingHandler();
    CallingHandler(const CallingHandler &) = delete;
    CallingHandler &operator=(const CallingHandler &) = delete;

    // Set by the facade right after construction; each may stay missing.
    SendCallContentFunction SendCallContent;
    SendDroppableFunction SendDroppableCallContent;
    SendGroupCallUpdateFunction SendGroupCallUpdate;
    SendCallEventSyncFunction SendCallEventSync;
    DeleteCallLinksFunction DeleteCallLinksForClear;

    const Core::Util::DirectCallCoordinator &Coordinator() const { return _calls; }
    // Whether the engine is ready; also stored into the coordinator.
    bool CanEstablishMedia();
    bool CanJoinGroup() const { return _calls.CanJoinGroup; }

    // Inbound, from the receive side.
    QCoro::Task<void> HandleInboundAsync(InboundCallEnvelope inbound, std::stop_token ct = {});
    QCoro::Task<void> HandleSyncCallEventAsync(rovoziservice::SyncMessage_CallEvent ev, std::stop_token ct = {});
    QCoro::Task<void> HandleSyncCallLogEventAsync(rovoziservice::SyncMessage_CallLogEvent ev, std::stop_token ct = {});
    QCoro::Task<void> HandleSyncCallLinkUpdateAsync(rovoziservice::SyncMessage_CallLinkUpdate update,
                                                    std::stop_token ct = {});
    QCoro::Task<Core::Util::DirectCallEffect> HandleGroupCallUpdateAsync(QString conversationId, QString eraId,
                                                                         QString senderServiceId, quint32 ageSec,
                                                                         std::stop_token ct = {});

    // The user's commands. A refusal is the effect's Error (also shown as an Error event).
    QCoro::Task<Core::Util::DirectCallEffect> StartOutgoingAsync(QString peerServiceId,
                                                                 Core::Models::DirectCallMediaKind media, bool isGroup,
                                                                 bool isNoteToSelf, std::stop_token ct = {});
    QCoro::Task<Core::Util::DirectCallEffect> StartCallLinkAsync(QByteArray rootKey, std::stop_token ct = {},
                                                                 std::optional<QByteArray> adminPasskey = std::nullopt);
    QCoro::Task<Core::Util::DirectCallEffect> AcceptAsync(std::stop_token ct = {});
    QCoro::Task<Core::Util::DirectCallEffect> DeclineAsync(std::stop_token ct = {});
    QCoro::Task<Core::Util::DirectCallEffect> HangupAsync(std::stop_token ct = {});
    // The client is ending: the call going on or ringing ends as a local hangup, recorded in the
    // history; the peer is sent the hangup, which may take at most sendBound (the wait for the
    // queue included). Never raises.
    QCoro::Task<void> EndForStopAsync(std::chrono::milliseconds sendBound = StopHangupBound);
    // An observed call-link call in the history, unless one is stored for that era.
    QCoro::Task<void> ObserveAdhocCallAsync(QString conversationId, QString eraId, std::stop_token ct = {});

    // In-call controls, passed to the engine and the joined group call (queued like every entry).
    void SetMuted(bool muted);
    void SetCameraMuted(bool muted);
    void SetScreenSharing(bool sharing);
    void SetRaisedHand(bool raise);
    void SendReaction(QString value);
    // demuxId 0: the first pending joiner.
    void ApproveCallLinkJoiner(quint32 demuxId);
    void DenyCallLinkJoiner(quint32 demuxId);
    // demuxId 0: the first active joiner that is not this device.
    void RemoveCallLinkParticipant(quint32 demuxId);
    void BlockCallLinkParticipant(quint32 demuxId);
    void RemoteMuteParticipant(quint32 demuxId);

    quint32 FirstPendingDemuxId() const;
    quint32 FirstOtherDemuxId() const;

private:
    struct Home;
    using Effect = Core::Util::DirectCallEffect;
    using Session = Core::Models::DirectCallSession;
    using GroupCallPtr = std::shared_ptr<Core::Util::ITelvoroGroupCall>;

    // Runs body as one entry of the queue.
    template <typename T>
    QCoro::Task<T> serial(std::function<QCoro::Task<T>()> body, std::stop_token ct);
    // Queues body in the task group, without waiting for it.
    void queue(std::function<QCoro::Task<void>()> body, QString what);
    // From any thread: runs work on the instance's thread, unless the handler is gone.
    void post(std::function<void()> work);
    static void PostTo(const std::shared_ptr<Home> &home, std::function<void()> work);
    std::stop_token background() const { return _tasks.Token(); }

    // sendCt, when it can stop, bounds the messages to the peer and to the own devices instead of
    // ct; its stop counts as a failed send.
    QCoro::Task<Effect> ApplyAsync(Effect effect, std::optional<QString> peerServiceId, quint64 callId,
                                   std::stop_token ct, bool fromPeek, std::stop_token sendCt = {});
    QCoro::Task<void> SendIfNeededAsync(Effect effect, QString peerServiceId, quint64 callId, std::stop_token ct);
    QCoro::Task<void> SendCallEventIfNeededAsync(Session ended, Effect effect, std::stop_token ct);
    QCoro::Task<void> EmitAsync(Core::Models::SidecarEvent event, std::stop_token ct);
    // The ring timer runs while a one-to-one or group call rings in, or this device's one-to-one call
    // rings out unanswered.
    void RestartIncomingTimer(const std::optional<Session> &session, bool fromPeek);
    QCoro::Task<void> RingTimerAsync(std::shared_ptr<std::stop_source> timer, Session ringing);
    // Runs while an answered one-to-one call has no media path yet (answered here, or by the peer).
    void RestartConnectTimer(const std::optional<Session> &session);
    QCoro::Task<void> ConnectTimerAsync(std::shared_ptr<std::stop_source> timer, Session waiting);
    // Runs while a one-to-one call is connected: ends it when the engine has heard nothing from the
    // peer for the silence bound.
    void RestartSilenceWatch(const std::optional<Session> &session);
    QCoro::Task<void> SilenceWatchAsync(std::shared_ptr<std::stop_source> watch, Session connected);
    // queued: run as an entry of the queue; otherwise beside the entry that held it past the bound.
    QCoro::Task<void> EndForStopEntryAsync(std::shared_ptr<std::stop_source> bound, bool queued);
    void HangupEngineCall(quint64 callId);

    QCoro::Task<void> InboundEntryAsync(InboundCallEnvelope inbound, std::stop_token ct);
    QCoro::Task<void> FeedEngineOfferAsync(InboundCallEnvelope inbound, rovoziservice::CallMessage_Offer offer,
                                           std::stop_token ct);
    QCoro::Task<void> FeedEngineAnswerAsync(InboundCallEnvelope inbound, rovoziservice::CallMessage_Answer answer,
                                            std::stop_token ct);
    void FeedEngineIce(const InboundCallEnvelope &inbound);
    // (local, remote)
    QCoro::Task<std::optional<std::pair<QByteArray, QByteArray>>> LoadCallIdentityKeysAsync(QString remoteServiceId,
                                                                                          std::stop_token ct);
    void EnsureSelfUuid();
    void SyncMediaGate();
    bool EngineReady() const;
    qint32 LocalDeviceId() const;

    QCoro::Task<Effect> StartOutgoingEntryAsync(QString peerServiceId, Core::Models::DirectCallMediaKind media,
                                                bool isGroup, bool isNoteToSelf, std::stop_token ct);
    QCoro::Task<Effect> StartCallLinkEntryAsync(QByteArray rootKey, QByteArray adminPasskey, std::stop_token ct);
    QCoro::Task<Effect> AcceptEntryAsync(std::stop_token ct);
    QCoro::Task<Effect> EndEntryAsync(bool hangup, std::stop_token ct);
    QCoro::Task<void> SyncCallEventEntryAsync(rovoziservice::SyncMessage_CallEvent ev, std::stop_token ct);
    QCoro::Task<void> SyncCallLogEntryAsync(rovoziservice::SyncMessage_CallLogEvent ev, std::stop_token ct);
    QCoro::Task<void> SyncCallLinkEntryAsync(rovoziservice::SyncMessage_CallLinkUpdate update, std::stop_token ct);

    // Engine events, on the instance's thread in the queue.
    // Both stop with the call's work (a hangup stops it); each holds its own share of it.
    QCoro::Task<void> HandleEngineSetupMessageAsync(Core::Util::TelvoroSetupMessage message,
                                                    std::shared_ptr<std::stop_source> call);
    QCoro::Task<void> ProceedAsync(quint64 callId, std::shared_ptr<std::stop_source> call);
    // What runs for the call; made on first use, stopped by the call's hangup, gone with its end.
    std::shared_ptr<std::stop_source> callWork(quint64 callId);
    QCoro::Task<void> OnEngineCallStateAsync(quint64 callId, QString state);
    QCoro::Task<void> OnEngineCallEndedAsync(quint64 callId, QString reason);
    void OnEngineVideoPreview(quint64 callId, bool local, const QByteArray &jpeg);

    // Group calls, peeks and call links.
    static bool IsGroupPeekPhase(Core::Models::DirectCallPhase phase);
    bool IsActiveGroupPeek(const QString &conversationId) const;
    bool IsSameGroupSession(const Session &started) const;
    void RestartGroupPeek(const std::optional<Session> &session, bool fromPeek);
    QCoro::Task<void> PeekGroupLoopAsync(std::shared_ptr<std::stop_source> loop, QString conversationId);
    // Whether the conversation's call still wants peeks.
    QCoro::Task<bool> PeekOnceAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> ApplyPeekInfoAsync(Core::Util::GroupCallPeekInfo info, bool observe, bool bindEra);
    QCoro::Task<void> PersistCallLinkStateFromPeekAsync(Core::Util::GroupCallPeekInfo info);
    QCoro::Task<void> AcceptAdhocIfJoinedAsync(Session session, std::stop_token ct);
    QCoro::Task<void> ObserveAdhocEntryAsync(QString conversationId, QString eraId, std::stop_token ct);
    void StartJoin(const Session &session, std::stop_token ct);
    // hangups: the count of hangups asked for when the join was queued.
    QCoro::Task<void> JoinGroupMediaAsync(Session session, quint64 hangups, std::stop_token ct);
    void SubscribeGroupCall(const GroupCallPtr &call, const Session &session);
    void OnGroupEvent(const std::weak_ptr<Core::Util::ITelvoroGroupCall> &call, const Session &session,
                      std::function<QCoro::Task<void>(GroupCallPtr call, quint64 callId)> act, QString what);
    void DisposeGroupMedia();
    // Content to send to the group's members, read from the call now; none when nothing is sent.
    std::optional<rovoziservice::Content> MediaKeyContent(const Session &session, const GroupCallPtr &call) const;
    std::optional<rovoziservice::Content> LeavingContent(const Session &session, const GroupCallPtr &call) const;
    QCoro::Task<void> SendToMembersAsync(rovoziservice::Content content, QString conversationId, std::stop_token ct);
    void QueueMediaKeys(const Session &session, const GroupCallPtr &call, std::stop_token ct);
    QCoro::Task<void> HandleGroupCallOpaqueAsync(QByteArray data, QString senderServiceId, std::stop_token ct);
    // Gives each listed device of the joined group call its member (the opaque user id decrypted with
    // the group's secret params) and hands the held keys this confirms to the call.
    QCoro::Task<void> BindKeyOwnersAsync(QHash<quint32, QString> userIds);
    // The secret params of the group of that conversation; empty when its master key is unknown.
    QCoro::Task<QByteArray> GroupSecretParamsAsync(QString conversationId);
    void WithGroupCall(std::function<void(Core::Util::ITelvoroGroupCall &call)> act);
    // demuxId 0: the first pending joiner when pendingJoiner, else the first other active joiner.
    void QueueAdminAction(Core::Util::ITelvoroGroupCall::AdminKind kind, quint32 demuxId, bool pendingJoiner,
                          QString what);

    std::shared_ptr<Storage::IMessageStore> _messages;
    ClientState &_state;
    Core::Util::DirectCallCoordinator _calls;
    std::shared_ptr<Core::Util::ITelvoroEngine> _engine;
    FetchIceFunction _fetchIce;
    PeekGroupFunction _peekGroup;
    JoinGroupFunction _joinGroup;
    std::shared_ptr<Core::Util::ITelvoroGroupCallFactory> _groupCalls;
    TaskGroup &_tasks;
    DelayFunction _delay;
    Clock _unixMs;
    std::shared_ptr<std::stop_source> _incomingTimeout;
    std::chrono::milliseconds _connectWait;
    std::shared_ptr<std::stop_source> _connectTimeout;
    quint64 _connectTimeoutCall = 0;
    std::chrono::milliseconds _silenceBound;
    std::shared_ptr<std::stop_source> _silenceWatch;
    quint64 _silenceWatchCall = 0;
    // What the card says of the call's missing devices, and whose call that is.
    quint64 _deviceNotesCall = 0;
    QString _audioNote;
    QString _cameraNote;
    std::shared_ptr<std::stop_source> _groupPeekLoop;
    GroupCallPtr _groupCall;
    // Whose device each demux id of the joined group call is, and the keys waiting for their device.
    Core::Util::GroupCallKeyCheck _mediaKeys;
    // The conversation whose group's secret params are kept, and those params.
    QString _secretParamsOf;
    QByteArray _secretParams;
    QHash<quint64, std::shared_ptr<std::stop_source>> _callWork;
    // Stops the running join when its group call is released.
    std::shared_ptr<std::stop_source> _join;
    // Hangups asked for so far; a join queued before one of them is dropped.
    quint64 _hangups = 0;
    bool _engineHasRemoteOffer = false;
    // The outgoing call the peer has answered: it no longer rings, though it has not connected yet.
    quint64 _answeredOutgoing = 0;
    bool _selfUuidSet = false;
    Corvanti::AsyncSemaphore _gate{1, 1};
    std::shared_ptr<Home> _home;
    QList<std::function<void()>> _unsubscribe;
};

} // namespace Quelvan::Client::Handlers
