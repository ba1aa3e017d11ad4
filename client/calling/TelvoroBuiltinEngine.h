#pragma once
// The built-in one-to-one call engine: per-call X25519 keys, an ICE agent, SRTP keys agreed with the
// peer, Opus audio and H.264 video over SRTP in both directions. Its wire conventions (the V4
// connection parameters, payload types 102/103, SSRCs 1002/1003 and 2002/2003, the key labels) are
// those its peer, another instance of this engine, expects. It decides nothing about ringing, busy
// or history and never sends hangup or busy messages; it has no timer and never ends a call itself
// (it tells how long the peer has been silent: the handler decides).
//
// Threads: the state of the engine is shared with the threads it runs (thread pool tasks, the ICE
// receive thread, the capture threads), so a handler still running when the engine goes finds it
// alive; the destructor disposes and waits for its own tasks. Each call has a re-entrant lock, and
// the media objects are held by shared ownership so a concurrent End frees nothing in use.

#include "client/calling/ITelvoroEngine.h"
#include "client/calling/media/video/TelvoroScreenIo.h"
#include "client/calling/media/video/TelvoroVideoIo.h"
#include "platform/audio/CallAudioDevice.h"

#include <functional>
#include <memory>
#include <string_view>

namespace Quelvan::Core::Util {

class TelvoroAudioIo;

// Where the engine's media come from; the system's devices when left empty.
struct TelvoroEngineMedia {
    // The sound devices the audio of every call opens; the system's when null. Outlives the engine.
    Corvanti::Platform::ICallAudioDevices *AudioDevices = nullptr;
    TelvoroVideoIo::CameraOpener OpenCamera;
    // Whether there is a camera to open, asked while a video call rings. When empty: the system's
    // answer, or yes when OpenCamera is given.
    std::function<bool()> HasCamera;
    TelvoroScreenIo::GrabberFactory CreateScreenGrabber;
    // Told the name of each media object End has just disposed ("audio", "opus", "camera",
    // "screen", "h264", "ice").
    std::function<void(std::string_view)> Disposed;
    // Told every media packet as it leaves for the peer: the RTP packet and the SRTP datagram
    // made of it.
    std::function<void(const QByteArray &rtp, const QByteArray &datagram)> SentMedia;
    // Told each of the peer's candidate lines as it is handed to the call's ICE agent (with the
    // call's lock held).
    std::function<void(const QString &sdp)> AppliedRemoteCandidate;
};

class TelvoroBuiltinEngine final : public ITelvoroEngine {
public:
    static constexpr char ClassName[] = "TelvoroBuiltinEngine";
    static const QByteArray OpusDtx20Ms;
    static constexpr quint32 MaxOfferAgeSec = 120;
    static constexpr int PreviewIntervalMs = 100;
    static constexpr int PreviewMaxEdge = 320;
    static constexpr int VideoMtu = 1200;
    static constexpr quint32 VideoTimestampStep = 6000;

    explicit TelvoroBuiltinEngine(TelvoroEngineMedia media = {});
    ~TelvoroBuiltinEngine() override;
    TelvoroBuiltinEngine(const TelvoroBuiltinEngine &) = delete;
    TelvoroBuiltinEngine &operator=(const TelvoroBuiltinEngine &) = delete;

    bool IsReady() const override;
    TelvoroEngineEvent<TelvoroSetupMessage> &OutgoingSetupMessage() override;
    TelvoroEngineEvent<quint64> &NeedsProceed() override;
    TelvoroEngineEvent<quint64, QString> &CallStateChanged() override;
    TelvoroEngineEvent<quint64, QString> &CallEnded() override;
    TelvoroEngineEvent<quint64, bool, QByteArray> &VideoPreview() override;

    std::optional<std::chrono::milliseconds> SilenceOf(quint64 callId) const override;
    void SetSelfUuid(const QUuid &uuid) override;
    quint64 CreateOutgoingCall(const QString &remoteUserId, bool video, qint32 localDeviceId) override;
    void Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &iceServers) override;
    void Accept(quint64 callId) override;
    void Hangup(quint64 callId) override;
    void CallSetupSent(quint64 callId, bool ok) override;
    void ReceivedOffer(const QString &remoteUserId, qint32 remoteDeviceId, qint32 localDeviceId, quint32 ageSec,
                       quint64 callId, qint32 offerType, const QByteArray &opaque,
                       const QByteArray &senderIdentityKey, const QByteArray &receiverIdentityKey) override;
    void ReceivedAnswer(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId, const QByteArray &opaque,
                        const QByteArray &senderIdentityKey, const QByteArray &receiverIdentityKey) override;
    void ReceivedIce(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                     const std::optional<QList<QByteArray>> &opaques) override;
    void ReceivedHangup(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId, qint32 hangupType,
                        qint32 hangupDeviceId) override;
    void ReceivedBusy(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId) override;
    void SetMuted(bool muted) override;
    void SetCameraMuted(bool muted) override;
    void SetScreenSharing(bool sharing) override;
    // Ends every call with "Disposed"; later calls do nothing.
    void Dispose();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace Quelvan::Core::Util
