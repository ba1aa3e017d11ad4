#pragma once
// The media side of one group call through the SFU: the join, ICE to the SFU, SRTP with the keys
// agreed at the join, Opus audio and H.264 video, the SFU's data channel (DeviceToSfu out, SfuToDevice
// in, payload type 101) and the participant messages (DeviceToDevice) encrypted under each device's
// media key. Media go to the SFU SRTP-protected only.
//
// Every remote audio stream has a decoder of its own (made on its first packet, dropped when its
// device leaves); a 20 ms mixer sums one frame of each with saturation into the one frame the
// speaker plays. Every remote video stream has an assembler of its own; one sender is shown, and a
// new shown sender is decoded from its next key frame.
//
// Threads: the owner's, the ICE receive thread, the capture threads and the scheduler's. One
// re-entrant lock guards the state; it is never held while encoding, sending or raising events. The
// codecs, SRTP contexts and the agent are held by shared ownership, so a concurrent Dispose frees
// nothing in use.

#include "client/calling/ITelvoroGroupCall.h"
#include "client/calling/TelvoroBuiltinEngine.h"
#include "client/calling/TelvoroCallScheduler.h"

#include <memory>
#include <vector>

namespace Quelvan::Core::Util {

struct TelvoroGroupCallOptions {
    // Devices and observation hooks (SentMedia sees every packet as it leaves).
    TelvoroEngineMedia Media;
    // The shared threads of TelvoroThreadScheduler when empty.
    std::shared_ptr<ITelvoroCallScheduler> Scheduler;
};

class TelvoroGroupCall final : public ITelvoroGroupCall {
public:
    static constexpr char ClassName[] = "TelvoroGroupCall";
    static const QByteArray OpusDtx20Ms;
    static constexpr int OverlayVideoHeight = 240;
    static constexpr quint32 NormalMaxReceiveKbps = 20000;
    static constexpr std::chrono::milliseconds JoinTimeout{45000};
    static constexpr std::chrono::milliseconds RaiseHandPeriod{500};
    static constexpr std::chrono::milliseconds VideoRequestPeriod{1000};
    static constexpr std::chrono::milliseconds HeartbeatPeriod{1000};
    static constexpr std::chrono::milliseconds FramePeriod{20};
    static constexpr std::chrono::milliseconds RepeekDelay{2000};
    // Decoded frames a remote stream may have waiting for the mixer; older ones go first.
    static constexpr int MixQueueFrames = 10;

    explicit TelvoroGroupCall(TelvoroGroupCallOptions options = {});
    ~TelvoroGroupCall() override;
    TelvoroGroupCall(const TelvoroGroupCall &) = delete;
    TelvoroGroupCall &operator=(const TelvoroGroupCall &) = delete;

    TelvoroEngineEvent<> &Connected() override;
    TelvoroEngineEvent<> &WaitingForApproval() override;
    TelvoroEngineEvent<QString> &Failed() override;
    TelvoroEngineEvent<bool, QByteArray> &VideoPreview() override;
    TelvoroEngineEvent<qint32, bool> &RaisedHandsChanged() override;
    TelvoroEngineEvent<quint32> &SpeakerChanged() override;
    TelvoroEngineEvent<QList<quint32>> &ForwardingVideoChanged() override;
    TelvoroEngineEvent<GroupCallPeekInfo> &PeekUpdated() override;
    TelvoroEngineEvent<> &NeedHttpPeek() override;
    TelvoroEngineEvent<quint32> &RemoteMuted() override;
    TelvoroEngineEvent<quint32, bool, bool, bool> &HeartbeatReceived() override;
    TelvoroEngineEvent<quint32> &LeavingReceived() override;
    TelvoroEngineEvent<quint32, QString> &ReactionReceived() override;

    void BindGroupId(const QByteArray &groupId) override;
    QCoro::Task<std::optional<GroupCallJoinInfo>> JoinAsync(std::optional<QList<CallingIceServer>> iceServers,
                                                            GroupCallJoinFunction join, std::stop_token ct,
                                                            bool sendVideo, bool waitForApproval) override;
    quint32 LocalDemuxId() const override;
    quint8 SendRatchet() const override;
    QByteArray EnsureSendSecret() override;
    void AddReceiveSecret(quint32 demuxId, quint8 ratchet, const QByteArray &secret) override;
    void ObservePeek(const GroupCallPeekInfo &peek) override;
    void ObserveLeaving(quint32 demuxId, const QByteArray &groupId) override;
    void SetMuted(bool muted) override;
    void SetCameraMuted(bool muted) override;
    void SetScreenSharing(bool sharing) override;
    void SetRaisedHand(bool raise) override;
    void SendReaction(const QString &value) override;
    void SendRemoteMute(quint32 targetDemuxId) override;
    void SendAdminAction(AdminKind kind, quint32 demuxId) override;
    void Dispose() override;
    void FailAndDispose(const QString &error) override;

    // The frames summed sample by sample, clamped to the 16-bit range; as long as the longest.
    static QList<qint16> MixSaturating(const std::vector<QList<qint16>> &frames);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// Makes TelvoroGroupCall with the same options each time.
class TelvoroGroupCallFactory final : public ITelvoroGroupCallFactory {
public:
    explicit TelvoroGroupCallFactory(TelvoroGroupCallOptions options = {}) : m_options(std::move(options)) {}
    std::shared_ptr<ITelvoroGroupCall> Create() override { return std::make_shared<TelvoroGroupCall>(m_options); }

private:
    TelvoroGroupCallOptions m_options;
};

} // namespace Quelvan::Core::Util
