#pragma once
// The media side of one-to-one calls as the calling handler sees it: call messages go in, set-up
// messages to send and call events come out. Events are raised on the engine's own threads (its
// task threads, the ICE receive thread, the capture threads), never inside CreateOutgoingCall or
// ReceivedOffer; handlers must be thread-safe and must not touch objects of another thread.

#include "client/core/calls/CallingSfu.h"
#include "client/core/calls/TelvoroSetupMessage.h"
#include "common/ListenerEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace Quelvan::Core::Util {

// Handlers may be added and removed from any thread; each is called on the raising thread.
template <typename... Args>
using TelvoroEngineEvent = Corvanti::ListenerEvent<Args...>;

class ITelvoroEngine {
public:
    virtual ~ITelvoroEngine() = default;

    virtual bool IsReady() const = 0;

    virtual TelvoroEngineEvent<TelvoroSetupMessage> &OutgoingSetupMessage() = 0;
    virtual TelvoroEngineEvent<quint64> &NeedsProceed() = 0;
    // States telling which of the call's sound devices is missing: raised while the call rings when
    // the system has none, and after "connected" when one did not open (then again only when that
    // differs). Each direction goes on without the other: without a microphone the call carries
    // silence, without a speaker it plays nothing.
    static constexpr char16_t NoMicrophoneState[] = u"no-microphone";
    static constexpr char16_t NoSpeakerState[] = u"no-speaker";
    static constexpr char16_t NoMicrophoneOrSpeakerState[] = u"no-microphone-or-speaker";
    // Raised while a video call rings when the system lists no camera, and once its camera did not
    // open (unless the ringing call said so already): black pictures go instead.
    static constexpr char16_t NoCameraState[] = u"no-camera";
    // (call id, state)
    virtual TelvoroEngineEvent<quint64, QString> &CallStateChanged() = 0;
    // (call id, reason)
    virtual TelvoroEngineEvent<quint64, QString> &CallEnded() = 0;
    // (call id, local, JPEG)
    virtual TelvoroEngineEvent<quint64, bool, QByteArray> &VideoPreview() = 0;

    // How long nothing has come from the call's peer (no media packet that decrypts, no connectivity
    // check), counted from the start of its media while nothing came yet, 0 before they start; none
    // when the engine has no such call.
    virtual std::optional<std::chrono::milliseconds> SilenceOf(quint64 callId) const
    {
        (void)callId;
        return std::nullopt;
    }

    virtual void SetSelfUuid(const QUuid &uuid) = 0;
    virtual quint64 CreateOutgoingCall(const QString &remoteUserId, bool video, qint32 localDeviceId) = 0;
    virtual void Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &iceServers) = 0;
    virtual void Accept(quint64 callId) = 0;
    virtual void Hangup(quint64 callId) = 0;
    virtual void CallSetupSent(quint64 callId, bool ok) = 0;
    virtual void ReceivedOffer(const QString &remoteUserId, qint32 remoteDeviceId, qint32 localDeviceId,
                               quint32 ageSec, quint64 callId, qint32 offerType, const QByteArray &opaque,
                               const QByteArray &senderIdentityKey, const QByteArray &receiverIdentityKey) = 0;
    virtual void ReceivedAnswer(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                                const QByteArray &opaque, const QByteArray &senderIdentityKey,
                                const QByteArray &receiverIdentityKey) = 0;
    virtual void ReceivedIce(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                             const std::optional<QList<QByteArray>> &opaques) = 0;
    virtual void ReceivedHangup(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                                qint32 hangupType, qint32 hangupDeviceId) = 0;
    virtual void ReceivedBusy(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual void SetCameraMuted(bool muted) = 0;
    virtual void SetScreenSharing(bool sharing) = 0;
};

} // namespace Quelvan::Core::Util
