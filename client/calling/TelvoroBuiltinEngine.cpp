/*
 * Runs one-to-one calls from set-up to release, each as a Call in a map keyed by call id. A new
 * call, own or offered, asks for Proceed through an event; Proceed builds the ICE agent, and the
 * offer or answer goes out, followed by the local candidates. Once a path is found and both ends
 * have agreed, the call is reported connected and StartMedia opens sound, camera and screen, whose
 * frames are encoded, encrypted and sent, while OnMedia does the reverse. End takes the call out
 * of the map and releases its parts. CallsGate guards the map and each call's Gate its state; the
 * methods copy what they need under the lock, then encode, send and raise events after leaving
 * their own locked block.
 */
#include "client/calling/TelvoroBuiltinEngine.h"

#include "client/calling/media/MediaThreads.h"

#include "client/calling/media/audio/TelvoroAudioIo.h"
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/calling/media/ice/TelvoroIceAgent.h"
#include "client/calling/media/audio/TelvoroOpusCodec.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"
#include "client/calling/media/srtp/TelvoroSrtpKeys.h"
#include "client/core/calls/CallRandom.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/calls/TelvoroOpaque.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "common/Errors.h"
#include "platform/video/VideoDevices.h"

#include <QSet>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <thread>
#include <utility>

namespace Quelvan::Core::Util {

// Goes out in place of encoded sound when the call is muted or the encoder gives nothing, so the
// packet stream does not stop.
const QByteArray TelvoroBuiltinEngine::OpusDtx20Ms = QByteArray("\xF8\xFF\xFE", 3);

namespace {

// Samples in one sound packet and also the step of its RTP timestamp. At one packet every 20 ms
// that is 960 * 50 = 48000 samples a second.
constexpr int FrameSamples = 960;
// Size of the picture shown in the local preview while the camera is muted; at four bytes a pixel
// it takes 640 * 480 * 4 = 1228800 bytes.
constexpr int BlackWidth = 640;
constexpr int BlackHeight = 480;

// How many of the engine's own tasks and handlers this thread is inside: the destructor does not
// wait for the one it runs in.
thread_local int t_engineDepth = 0;

// Cancels a call's media tasks; the silence pump waits on it between frames.
struct MediaCancel {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Cancelled = false;

    void Cancel()
    {
        // The flag changes under the lock, so a waiter that has just found it false cannot go to
        // sleep after the notification and miss it.
        std::lock_guard lock(Mutex);
        Cancelled = true;
        Changed.notify_all();
    }
    // True once cancelled, waiting at most the time.
    bool WaitCancelled(std::chrono::milliseconds time)
    {
        // The predicate makes spurious wake-ups harmless and is also checked first, so a wait that
        // begins after Cancel returns true at once.
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, time, [this] { return Cancelled; });
    }
};

// A random number from low up to high - 1; high must be greater than low, or the remainder divides
// by zero. RandomBelow(1, 32767) gives 1 to 32766.
quint32 RandomBelow(quint32 low, quint32 high)
{
    const QByteArray bytes = CryptoRandomSource()(4);
    const quint32 value = qFromBigEndian<quint32>(bytes.constData());
    return low + value % (high - low);
}

// The steady clock does not jump when the system time is set, so differences between two readings
// stay usable for silence and preview intervals.
qint64 TickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SameUser(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Everything known about one call. Gate guards the fields that change, apart from the atomic
// LastHeardMs; CallId is fixed before the call enters the map and may be read without the lock.
// Handlers can still hold a Call after it left the map, which is why the methods test Ended.
struct Call {
    // Recursive, so that a handler that runs on a thread already holding the lock, for instance
    // from inside the agent's Start, can take it again instead of deadlocking.
    std::recursive_mutex Gate;
    quint64 CallId = 0;
    QString RemoteUserId;
    // Stays 0 in an own call until the answer tells which of the peer's devices took it.
    qint32 RemoteDeviceId = 0;
    qint32 LocalDeviceId = 1;
    bool Outgoing = false;
    bool Video = false;
    bool Proceeded = false;
    bool Accepted = false;
    // OfferSent and AnswerSent are claimed under the lock before the message is built, so threads
    // that get there together send one message.
    bool OfferSent = false;
    bool AnswerSent = false;
    // The offer or answer has been handed to the subscribers: candidates may follow it.
    bool SetupOut = false;
    bool MediaStarted = false;
    // The checks succeeded; the call is connected once both ends agreed to it (the callee accepted,
    // the caller has the answer), and that is reported once.
    bool IceUp = false;
    bool Answered = false;
    bool ReportedConnected = false;
    bool Ended = false;
    bool Muted = false;
    bool CameraMuted = false;
    // Chooses the video source: the screen while true, the camera while false. It may be set
    // before the media start.
    bool Sharing = false;
    // The missing sound devices' state the ringing call was reported with; empty: none missing.
    QString ProbedAudio;
    // The ringing video call was reported without a camera.
    bool ProbedNoCamera = false;
    // When the peer was last heard from (steady milliseconds); set when the media start.
    std::atomic<qint64> LastHeardMs{0};
    // True for the first sound packet only, which carries the RTP marker bit.
    bool Marker = false;
    // The next picture must be a key frame; set at the start, when the source changes and when a
    // key frame could not be encoded.
    bool VideoMarker = false;
    quint16 Seq = 0;
    quint32 Timestamp = 0;
    quint32 Ssrc = 0;
    quint16 VideoSeq = 0;
    quint32 VideoTimestamp = 0;
    quint32 VideoSsrc = 0;
    // Far enough in the past that the first preview passes, yet halved so that now minus this
    // value does not overflow, as it would with the minimum itself.
    qint64 LastLocalPreviewMs = std::numeric_limits<qint64>::min() / 2;
    qint64 LastRemotePreviewMs = std::numeric_limits<qint64>::min() / 2;
    std::shared_ptr<TelvoroOpusCodec> Opus;
    std::shared_ptr<TelvoroAudioIo> Audio;
    std::shared_ptr<TelvoroH264Codec> H264;
    std::shared_ptr<TelvoroH264Assembler> H264Assembler;
    std::shared_ptr<TelvoroVideoIo> VideoIo;
    std::shared_ptr<TelvoroScreenIo> ScreenIo;
    QByteArray LocalPrivate;
    QByteArray LocalPublic;
    QByteArray RemotePublic;
    // The identities are stored by role, not by side, so both ends hand them to the key
    // negotiation in the same order.
    QByteArray CallerIdentity;
    QByteArray CalleeIdentity;
    QString RemoteUfrag;
    QString RemotePwd;
    std::shared_ptr<TelvoroIceAgent> Ice;
    std::shared_ptr<TelvoroSrtpContext> SendSrtp;
    std::shared_ptr<TelvoroSrtpContext> RecvSrtp;
    std::shared_ptr<MediaCancel> MediaCts;
    // Candidates of the peer that came before Proceed made the agent; Proceed hands them over.
    QList<QString> PendingRemoteIce;
    // Own candidates found before the offer or answer went out; FlushLocalIce sends them.
    QList<TelvoroIceCandidate> PendingLocalIce;
    // The SDP lines of the candidates sent, so none goes twice.
    QSet<QString> SentLocalIce;
};

using CallPtr = std::shared_ptr<Call>;

// Reads RemoteDeviceId, which an answer changes, so the caller holds the call's lock.
TelvoroSetupMessage Addressed(const Call &call, TelvoroSetupKind kind)
{
    TelvoroSetupMessage message;
    message.Kind = kind;
    message.RemoteUserId = call.RemoteUserId;
    message.RemoteDeviceId = call.RemoteDeviceId;
    message.CallId = call.CallId;
    return message;
}

} // namespace

// The engine's state, held by shared_ptr so that tasks can keep it alive and handlers can notice
// that it is gone.
struct TelvoroBuiltinEngine::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(TelvoroEngineMedia media) : Media(std::move(media)) {}

    TelvoroEngineMedia Media;
    // Guards the map only. The methods release it before they take a call's Gate, so one slow call
    // does not block looking up the others.
    std::mutex CallsGate;
    std::map<quint64, CallPtr> Calls;
    std::atomic<int> Disposed{0};

    TelvoroEngineEvent<TelvoroSetupMessage> OutgoingSetupMessage;
    TelvoroEngineEvent<quint64> NeedsProceed;
    TelvoroEngineEvent<quint64, QString> CallStateChanged;
    TelvoroEngineEvent<quint64, QString> CallEnded;
    TelvoroEngineEvent<quint64, bool, QByteArray> VideoPreview;

    std::mutex BusyGate;
    std::condition_variable BusyChanged;
    int Busy = 0;

    // Counts a task or handler of the engine's while it runs.
    struct BusyScope {
        Impl &Self;
        explicit BusyScope(Impl &self) : Self(self)
        {
            std::lock_guard lock(Self.BusyGate);
            ++Self.Busy;
            ++t_engineDepth;
        }
        ~BusyScope()
        {
            std::lock_guard lock(Self.BusyGate);
            --Self.Busy;
            --t_engineDepth;
            Self.BusyChanged.notify_all();
        }
    };

    void WaitIdle()
    {
        std::unique_lock lock(BusyGate);
        // The waiting thread's own depth is allowed for. If a handler destroys the engine, Busy is
        // 1 and the depth 1, so it returns; with another task running Busy is 2 and it waits for
        // that one.
        BusyChanged.wait(lock, [this] { return Busy <= t_engineDepth; });
    }

    // Runs work on a thread of its own; the engine's state lives while it runs.
    void RunTask(std::function<void(Impl &)> work)
    {
        auto self = shared_from_this();
        MediaThreads::Start([self, work = std::move(work)] {
            BusyScope busy(*self);
            // An exception that left the thread's function would end the process, so a failing
            // task is dropped here.
            try {
                work(*self);
            } catch (...) {
            }
        });
    }

    // A handler for a media or ICE thread that reaches the call only while both still exist.
    template <typename F>
    auto Bound(const CallPtr &call, F f)
    {
        // Weak on both sides, because the call owns the agent and devices that keep this handler;
        // a strong reference would close a cycle and the call would never be freed.
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        std::weak_ptr<Call> weakCall = call;
        return [weakSelf, weakCall, f](const auto &...args) {
            const auto self = weakSelf.lock();
            const auto call = weakCall.lock();
            if (!self || !call)
                return;
            // Declared after self, so it is undone first, while the engine's state still exists.
            BusyScope busy(*self);
            try {
                f(*self, call, args...);
            } catch (...) {
            }
        };
    }

    CallPtr Find(quint64 callId)
    {
        // The caller gets a share of the call, not a hold on the map: the call may be ended right
        // afterwards, so state is checked again under its Gate.
        std::lock_guard lock(CallsGate);
        const auto it = Calls.find(callId);
        return it == Calls.end() ? nullptr : it->second;
    }

    std::vector<CallPtr> AllCalls()
    {
        // A copy of the list, so callers can lock each call, or end it and change the map, while
        // they go through it.
        std::lock_guard lock(CallsGate);
        std::vector<CallPtr> calls;
        for (const auto &entry : Calls)
            calls.push_back(entry.second);
        return calls;
    }

    void ThrowIfDisposed() const
    {
        // Only the two methods that add calls ask this; the others find no call once the map has
        // been emptied and do nothing.
        if (Disposed.load())
            throw Corvanti::ObjectDisposedException(QString::fromLatin1(ClassName));
    }

    void QueueNeedsProceed(quint64 callId)
    {
        // On a thread of its own, so the subscriber does not run inside the method that is still
        // adding the call. The lookup skips a call that ended before the thread got going.
        RunTask([callId](Impl &self) {
            if (self.Find(callId))
                self.NeedsProceed.Raise(callId);
        });
    }

    static void EnsureKeys(Call &call)
    {
        // A pair once made is kept: the peer computes the shared secret from the public key
        // already sent, so a new private key would no longer match it.
        if (call.LocalPrivate.size() == 32)
            return;
        const auto pair = Protocol::Crypto::Curve25519::GenerateKeyPair();
        call.LocalPrivate = pair.PrivateKey();
        call.LocalPublic = pair.PublicKeyRaw();
    }

    // With the call's lock held.
    static void TryDeriveSrtp(Call &call)
    {
        // May be called at any stage: it does nothing while an input is missing and nothing once
        // the contexts exist. The caller gets the last input with the answer; the callee has them
        // all when it sends its own.
        if (call.SendSrtp || call.LocalPrivate.size() != 32 || call.RemotePublic.isEmpty()
            || call.CallerIdentity.isEmpty() || call.CalleeIdentity.isEmpty())
            return;
        TelvoroSrtpMaterial keys;
        try {
            keys = TelvoroSrtpKeys::Negotiate(call.LocalPrivate, call.RemotePublic, call.CallerIdentity,
                                              call.CalleeIdentity);
        } catch (const std::exception &) {
            return; // a peer key that does not agree: no media
        }
        // The offer keys protect what the caller sends and the answer keys what the callee sends,
        // so each side's sending context matches the other's receiving one.
        if (call.Outgoing) {
            call.SendSrtp = std::make_shared<TelvoroSrtpContext>(keys.OfferKey, keys.OfferSalt);
            call.RecvSrtp = std::make_shared<TelvoroSrtpContext>(keys.AnswerKey, keys.AnswerSalt);
        } else {
            call.SendSrtp = std::make_shared<TelvoroSrtpContext>(keys.AnswerKey, keys.AnswerSalt);
            call.RecvSrtp = std::make_shared<TelvoroSrtpContext>(keys.OfferKey, keys.OfferSalt);
        }
    }

    void Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &iceServers)
    {
        const CallPtr call = Find(callId);
        if (!call)
            return;
        bool outgoing = false;
        bool accepted = false;
        {
            std::lock_guard lock(call->Gate);
            // A second Proceed must not replace the agent, whose credentials may already be with
            // the peer.
            if (call->Proceeded || call->Ended)
                return;
            call->Proceeded = true;
            EnsureKeys(*call);
            auto ice = std::make_shared<TelvoroIceAgent>(call->Outgoing);
            // The handlers are set before Start, so no candidate, connection or packet can come
            // before there is something to take it.
            ice->OnLocalCandidate(Bound(call, [](Impl &self, const CallPtr &c, const TelvoroIceCandidate &candidate) {
                self.EmitIce(c, candidate);
            }));
            ice->OnConnected(Bound(call, [](Impl &self, const CallPtr &c) { self.OnIceConnected(c); }));
            ice->OnMediaReceived(
                Bound(call, [](Impl &self, const CallPtr &c, const QByteArray &datagram) { self.OnMedia(c, datagram); }));
            ice->OnPeerCheck(Bound(call, [](Impl &, const CallPtr &c) { c->LastHeardMs.store(TickMs()); }));
            call->Ice = ice;
            // An incoming call has these from the offer. An own call has them here only if the
            // answer came first; otherwise ReceivedAnswer passes them on.
            if (!call->RemoteUfrag.isEmpty() && !call->RemotePwd.isEmpty())
                ice->SetRemoteCredentials(call->RemoteUfrag, call->RemotePwd);
            // ReceivedIce queues under this same lock while Ice is null, so a candidate is either
            // in this list or goes straight to the agent.
            for (const QString &line : std::as_const(call->PendingRemoteIce))
                ApplyRemoteCandidate(*ice, line);
            call->PendingRemoteIce.clear();
            ice->Start(iceServers ? *iceServers : QList<CallingIceServer>());
            outgoing = call->Outgoing;
            accepted = call->Accepted;
        }
        // Sent after the lock is released. An incoming call answers here only if the user accepted
        // before Proceed; otherwise Accept sends the answer later.
        if (outgoing)
            EmitSetup(call, true);
        else if (accepted)
            EmitSetup(call, false);
    }

    void Accept(quint64 callId)
    {
        const CallPtr call = Find(callId);
        if (!call)
            return;
        bool proceeded = false;
        {
            // Accept sets Accepted and reads Proceeded, while Proceed does the opposite, both
            // under this lock. Whichever comes second sees the other's flag and sends the answer,
            // so it is not lost in either order.
            std::lock_guard lock(call->Gate);
            call->Accepted = true;
            proceeded = call->Proceeded;
        }
        if (proceeded)
            EmitSetup(call, false);
        // The path may have been found while the call rang; no further ICE event need follow, so
        // the check is made here too.
        ConnectWhenAgreed(call);
    }

    void EmitSetup(const CallPtr &call, bool offer)
    {
        TelvoroSetupMessage message;
        std::shared_ptr<TelvoroIceAgent> ice;
        QByteArray localPublic;
        bool video = false;
        {
            std::lock_guard lock(call->Gate);
            bool &sent = offer ? call->OfferSent : call->AnswerSent;
            // Without an agent or a key the message could not be built. The method leaves before
            // the flag is set, so a later attempt can still send it.
            if (sent || call->Ended || !call->Ice || call->LocalPublic.isEmpty())
                return;
            sent = true;
            // For the callee this is the moment when everything is known, so the peer's first
            // packets can be decrypted. The caller still lacks the peer's key when it sends an
            // offer.
            if (!offer)
                TryDeriveSrtp(*call);
            ice = call->Ice;
            localPublic = call->LocalPublic;
            video = call->Video;
            message = Addressed(*call, offer ? TelvoroSetupKind::Offer : TelvoroSetupKind::Answer);
        }
        // The offer goes out before it is known which device will answer; an answer goes to the
        // device that made the offer.
        message.Broadcast = offer;
        message.Opaque = offer ? TelvoroOpaque::EncodeOfferAnswer(localPublic, ice->Ufrag(), ice->Pwd(), video)
                               : TelvoroOpaque::EncodeAnswer(localPublic, ice->Ufrag(), ice->Pwd(), video);
        // The same coding ReceivedOffer reads back, where 1 means a video call; an answer carries
        // 0.
        message.OfferType = offer && video ? 1 : 0;
        // The set-up message is raised before the candidates are released: the peer needs the
        // credentials and call id in it to make use of them.
        OutgoingSetupMessage.Raise(message);
        FlushLocalIce(call);
    }

    void EmitIce(const CallPtr &call, const TelvoroIceCandidate &candidate)
    {
        TelvoroSetupMessage message;
        {
            std::lock_guard lock(call->Gate);
            if (call->Ended)
                return;
            // Held back until the offer or answer is out, then sent by FlushLocalIce.
            if (!call->SetupOut) {
                call->PendingLocalIce.append(candidate);
                return;
            }
            // The same candidate can arrive both from the agent's handler and from the list
            // FlushLocalIce reads, so its text is noted before it is raised and the second one
            // stops here.
            if (call->SentLocalIce.contains(candidate.Sdp))
                return;
            call->SentLocalIce.insert(candidate.Sdp);
            message = Addressed(*call, TelvoroSetupKind::Ice);
            message.Broadcast = !call->Outgoing;
        }
        message.IceOpaques = QList<QByteArray>{TelvoroOpaque::EncodeIceCandidate(candidate.Sdp)};
        OutgoingSetupMessage.Raise(message);
    }

    void FlushLocalIce(const CallPtr &call)
    {
        QList<TelvoroIceCandidate> pending;
        {
            std::lock_guard lock(call->Gate);
            // The switch and the taking of the waiting list happen under one lock: a candidate
            // found meanwhile is either already in the list or is sent directly by EmitIce.
            call->SetupOut = true;
            pending = std::move(call->PendingLocalIce);
            call->PendingLocalIce.clear();
            // Joins the waiting candidates with those the agent lists, each text once. With A
            // waiting and A and B listed, pending becomes A, B.
            QSet<QString> seen;
            for (const TelvoroIceCandidate &candidate : std::as_const(pending))
                seen.insert(candidate.Sdp);
            if (call->Ice)
                for (const TelvoroIceCandidate &candidate : call->Ice->LocalCandidates())
                    if (!seen.contains(candidate.Sdp)) {
                        seen.insert(candidate.Sdp);
                        pending.append(candidate);
                    }
        }
        for (const TelvoroIceCandidate &candidate : std::as_const(pending))
            EmitIce(call, candidate);
    }

    void OnIceConnected(const CallPtr &call)
    {
        {
            std::lock_guard lock(call->Gate);
            if (call->Ended)
                return;
            call->IceUp = true;
        }
        ConnectWhenAgreed(call);
    }

    // A path may be found while the call still rings: a call that rings in is not connected, and
    // sends and plays nothing, before it is accepted; an own call not before the answer came.
    void ConnectWhenAgreed(const CallPtr &call)
    {
        {
            std::lock_guard lock(call->Gate);
            // Reached from three sides, when the path is found, when the user accepts and when the
            // answer arrives; the last condition to come true lets it through. If the path is up
            // at second 2 and the user accepts at second 8, the call is reported at second 8, and
            // ReportedConnected stops any repeat.
            if (call->Ended || call->ReportedConnected || !call->IceUp ||
                !(call->Outgoing ? call->Answered : call->Accepted))
                return;
            TryDeriveSrtp(*call);
            call->ReportedConnected = true;
        }
        // Raised before the media start, so the states about missing devices that StartMedia may
        // raise come after "connected".
        CallStateChanged.Raise(call->CallId, QStringLiteral("connected"));
        StartMedia(call);
    }

    Corvanti::Platform::ICallAudioDevices &AudioDevices() const
    {
        // The owner's devices if it gave some, otherwise the system's; the probe and StartMedia
        // both ask here, so they judge the same devices.
        return Media.AudioDevices ? *Media.AudioDevices : Corvanti::Platform::SystemCallAudioDevices();
    }

    static const char16_t *MissingAudioState(bool microphone, bool speaker)
    {
        // Null when both are there, which callers take as nothing to report.
        return microphone && speaker ? TelvoroBuiltinEngine::NoMicrophoneOrSpeakerState
               : microphone          ? TelvoroBuiltinEngine::NoMicrophoneState
               : speaker             ? TelvoroBuiltinEngine::NoSpeakerState
                                     : nullptr;
    }

    // While the call rings: which sound devices the system lacks and, for a video call, whether it
    // has no camera, told before the answer.
    void QueueDeviceProbe(quint64 callId)
    {
        RunTask([callId](Impl &self) {
            // The devices are asked with no lock held, so a slow answer of the system does not
            // hold up the call.
            Corvanti::Platform::ICallAudioDevices &devices = self.AudioDevices();
            const char16_t *missing = MissingAudioState(!devices.HasInput(), !devices.HasOutput());
            const CallPtr call = self.Find(callId);
            if (!call)
                return;
            bool video;
            {
                std::lock_guard lock(call->Gate);
                video = call->Video;
            }
            const bool noCamera = video && !self.CameraListed();
            {
                std::lock_guard lock(call->Gate);
                // Checked after the slow queries: once the media run, StartMedia has tried the
                // devices itself and its result counts.
                if (call->Ended || call->MediaStarted)
                    return;
                // Noted before the event is raised, so that StartMedia can compare and does not
                // tell the user the same thing twice.
                if (missing)
                    call->ProbedAudio = QString::fromUtf16(missing);
                call->ProbedNoCamera = noCamera;
            }
            if (missing)
                self.CallStateChanged.Raise(callId, QString::fromUtf16(missing));
            if (noCamera)
                self.CallStateChanged.Raise(callId, QString::fromUtf16(TelvoroBuiltinEngine::NoCameraState));
        });
    }

    // Whether a camera is there to open: asked of the system for its own cameras; a camera source of
    // the engine's owner is counted as there unless it says otherwise.
    bool CameraListed() const
    {
        if (Media.HasCamera)
            return Media.HasCamera();
        return Media.OpenCamera ? true : Corvanti::Platform::HasCamera();
    }

    // The camera of the call, run on the capture thread; when none opens the call says so.
    TelvoroVideoIo::CameraOpener CameraOpenerFor(const CallPtr &call)
    {
        // The owner's opener takes precedence over the system's, as in CameraListed, so the probe
        // and the real opening concern the same source.
        TelvoroVideoIo::CameraOpener open =
            Media.OpenCamera ? Media.OpenCamera : TelvoroVideoIo::CameraOpener(TelvoroVideoIo::OpenSystemCamera);
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        // The id is captured instead of the call, since the call owns the camera object that keeps
        // this function; a strong pointer would keep both alive forever.
        const quint64 callId = call->CallId;
        return [weakSelf, callId, open]() -> std::unique_ptr<Corvanti::Platform::ICamera> {
            std::unique_ptr<Corvanti::Platform::ICamera> camera;
            try {
                // An opener that throws is treated like one that returns nothing: the camera is
                // missing and the call goes on.
                camera = open();
            } catch (const std::exception &) {
            }
            if (!camera)
                if (const auto self = weakSelf.lock()) {
                    BusyScope busy(*self);
                    // Said again only when the ringing call did not say it.
                    if (const CallPtr call = self->Find(callId)) {
                        bool told;
                        {
                            std::lock_guard lock(call->Gate);
                            // Reads and sets in one step under the lock, so repeated failures to
                            // open are told once.
                            told = std::exchange(call->ProbedNoCamera, true);
                        }
                        if (!told)
                            self->CallStateChanged.Raise(callId,
                                                         QString::fromUtf16(TelvoroBuiltinEngine::NoCameraState));
                    }
                }
            return camera;
        };
    }

    std::optional<std::chrono::milliseconds> SilenceOf(quint64 callId)
    {
        const CallPtr call = Find(callId);
        if (!call)
            return std::nullopt;
        std::lock_guard lock(call->Gate);
        if (call->Ended)
            return std::nullopt;
        // A connected path alone does not count as silence; the time runs from the start of the
        // media.
        if (!call->MediaStarted)
            return std::chrono::milliseconds(0);
        // Another thread may store a newer time between the two readings; with 1000 read as now
        // and 1003 as last heard the result is 0, not -3.
        return std::chrono::milliseconds(qMax<qint64>(0, TickMs() - call->LastHeardMs.load()));
    }

    void StartMedia(const CallPtr &call)
    {
        bool startScreen = false;
        bool pump = false;
        const char16_t *missingAudio = nullptr;
        std::shared_ptr<MediaCancel> cancel;
        {
            std::lock_guard lock(call->Gate);
            // Lets the set-up below run once per call, and not at all when the call ended between
            // being reported connected and now.
            if (call->MediaStarted || call->Ended)
                return;
            call->MediaStarted = true;
            call->LastHeardMs.store(TickMs());
            // The local copy is for the silence pump, since End moves the member away.
            call->MediaCts = cancel = std::make_shared<MediaCancel>();
            // If the encoder cannot be made the pointer stays null: SendPcm then sends nothing and
            // OnMedia skips the sound, while video goes on.
            if (!call->Opus) {
                try {
                    call->Opus = std::make_shared<TelvoroOpusCodec>();
                } catch (const std::exception &) {
                }
            }
            // The lower half of the 16-bit range leaves at least 32770 packets before the number
            // first wraps to 0, even from the highest start, 32766.
            call->Seq = quint16(RandomBelow(1, 32767));
            call->Timestamp = RandomBelow(1, 0x7FFFFFFFu);
            // The stream ids follow from the role alone, so the two directions use different
            // constants and none has to be passed in the offer or answer.
            call->Ssrc = call->Outgoing ? TelvoroOpaque::CallerAudioSsrc : TelvoroOpaque::CalleeAudioSsrc;
            call->VideoSeq = quint16(RandomBelow(1, 32767));
            call->VideoTimestamp = RandomBelow(1, 0x7FFFFFFFu);
            call->VideoSsrc = call->Outgoing ? TelvoroOpaque::CallerVideoSsrc : TelvoroOpaque::CalleeVideoSsrc;
            call->Marker = true;
            call->VideoMarker = true;

            // Each direction opens on its own: the peer is heard without a microphone here, and heard
            // from without a speaker.
            TelvoroAudioIo::Missing absent;
            std::shared_ptr<TelvoroAudioIo> audio(TelvoroAudioIo::TryStart(AudioDevices(), absent));
            missingAudio = MissingAudioState(absent.Microphone, absent.Speaker);
            // Said again only when it is not what the ringing call said.
            if (missingAudio && QString::fromUtf16(missingAudio) == call->ProbedAudio)
                missingAudio = nullptr;
            // The frames arrive on the capture thread through a direct connection, with no event
            // loop in between. The audio object is both sender and context, so the connection ends
            // with it.
            if (audio && audio->HasMicrophone()) {
                QObject::connect(
                    audio.get(), &TelvoroAudioIo::Captured, audio.get(),
                    Bound(call, [](Impl &self, const CallPtr &c, const QList<qint16> &frame) {
                        bool muted;
                        {
                            std::lock_guard lock(c->Gate);
                            muted = c->Muted;
                        }
                        // A muted frame is still passed on, as zeros, so that packets keep their
                        // pace.
                        self.SendPcm(c, muted ? QList<qint16>(FrameSamples, 0) : frame);
                    }),
                    Qt::DirectConnection);
            }
            if (audio)
                call->Audio = audio;
            // May be null where no codec can be made; the local preview still works then, but no
            // video is sent or decoded.
            call->H264 = std::shared_ptr<TelvoroH264Codec>(TelvoroH264Codec::TryCreate());
            call->H264Assembler = std::make_shared<TelvoroH264Assembler>();
            // A sound call opens no camera, yet gets a codec and an assembler, because it may
            // share the screen or receive video.
            if (call->Video) {
                auto camera = std::make_shared<TelvoroVideoIo>(CameraOpenerFor(call));
                camera->Captured().Add(Bound(call, [](Impl &self, const CallPtr &c, const TelvoroVideoFrame &frame) {
                    self.OnVideoCaptured(c, frame, true);
                }));
                call->VideoIo = camera;
            }
            // Sharing switched on before the media started was only noted by ApplyScreenSharing,
            // so the grabber is started from here.
            startScreen = call->Sharing;
            // Without a microphone no frames come to drive the sending, so a task supplies silence
            // at the same pace.
            pump = !call->Audio || !call->Audio->HasMicrophone();
        }
        if (startScreen)
            StartScreen(call);
        // The call goes on, silent where a device is missing; the subscribers say which.
        if (missingAudio)
            CallStateChanged.Raise(call->CallId, QString::fromUtf16(missingAudio));
        if (pump) {
            // The weak pointer is turned into a strong one for one frame only, so the pump does
            // not keep an ended call alive.
            std::weak_ptr<Call> weakCall = call;
            RunTask([weakCall, cancel](Impl &self) {
                const QList<qint16> silence(FrameSamples, 0);
                do {
                    const auto c = weakCall.lock();
                    if (!c)
                        return;
                    // Sends first and waits afterwards; End's Cancel wakes the wait at once
                    // instead of after the 20 ms.
                    self.SendPcm(c, silence);
                } while (!cancel->WaitCancelled(std::chrono::milliseconds(20)));
            });
        }
    }

    void SendPcm(const CallPtr &call, const QList<qint16> &pcm)
    {
        std::shared_ptr<TelvoroOpusCodec> opus;
        bool muted;
        {
            // The codec is copied and the lock released before encoding, so the work does not hold
            // up the network thread. The copy also keeps the object alive if End takes it from the
            // call meanwhile.
            std::lock_guard lock(call->Gate);
            opus = call->Opus;
            muted = call->Muted;
        }
        if (!opus)
            return;
        QByteArray payload;
        if (!muted) {
            try {
                payload = opus->Encode(pcm);
            } catch (const std::exception &) {
                payload.clear();
            }
        }
        // Silence, a failed encoding and an empty result all send the fixed packet, so sequence
        // number and timestamp advance with each frame.
        SendOpus(call, payload.isEmpty() ? TelvoroBuiltinEngine::OpusDtx20Ms : payload);
    }

    void SendOpus(const CallPtr &call, const QByteArray &payload)
    {
        quint16 seq;
        quint32 timestamp, ssrc;
        bool marker;
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(call->Gate);
            // Until the keys are agreed nothing goes out and the counters stand still, so the
            // first packet sent has the starting numbers and the marker.
            if (!call->SendSrtp)
                return;
            // Number, timestamp and marker are taken in one locked step, so two senders cannot use
            // the same ones. The unsigned counters wrap by themselves: 65535 is followed by 0.
            seq = call->Seq++;
            timestamp = call->Timestamp;
            call->Timestamp += FrameSamples;
            ssrc = call->Ssrc;
            marker = call->Marker;
            call->Marker = false;
            srtp = call->SendSrtp;
            ice = call->Ice;
        }
        const QByteArray rtp =
            TelvoroRtp::Build(seq, timestamp, ssrc, quint8(TelvoroOpaque::OpusPayloadType), payload, marker);
        if (ice)
            SendDatagram(*ice, rtp, srtp->ProtectRtp(rtp));
    }

    void ApplyRemoteCandidate(TelvoroIceAgent &ice, const QString &sdp)
    {
        // The owner's hook sees each candidate before the agent does, whether it waited for
        // Proceed or came later.
        if (Media.AppliedRemoteCandidate)
            Media.AppliedRemoteCandidate(sdp);
        ice.AddRemoteSdp(sdp);
    }

    void SendDatagram(TelvoroIceAgent &ice, const QByteArray &rtp, const QByteArray &datagram)
    {
        // The hook gets the packet both before and after encryption, just before it is sent.
        if (Media.SentMedia)
            Media.SentMedia(rtp, datagram);
        ice.SendMedia(datagram);
    }

    bool ShouldEmitPreview(const CallPtr &call, bool local)
    {
        // The time is compared and set under one lock, so two frames arriving together cannot both
        // pass. Local and remote pictures have separate times and do not use up each other's turn.
        std::lock_guard lock(call->Gate);
        qint64 &last = local ? call->LastLocalPreviewMs : call->LastRemotePreviewMs;
        const qint64 now = TickMs();
        if (now - last < PreviewIntervalMs)
            return false;
        last = now;
        return true;
    }

    // A frame from the camera or the screen. Whether it is wanted and whether it must be a key
    // frame are decided together under the lock: a camera frame already on its way when sharing
    // starts is dropped and cannot take the key frame meant for the first screen picture.
    void OnVideoCaptured(const CallPtr &call, const TelvoroVideoFrame &captured, bool fromCamera)
    {
        std::shared_ptr<TelvoroH264Codec> h264;
        bool black, key;
        {
            std::lock_guard lock(call->Gate);
            // With Sharing true a camera frame (fromCamera true) is dropped and a screen frame
            // passes; with Sharing false it is the other way round.
            if (call->Ended || call->Sharing == fromCamera)
                return; // the camera while sharing, or the screen just after it stopped
            h264 = call->H264;
            // Muting the camera does not blank a shared screen.
            black = call->CameraMuted && !call->Sharing;
            // Black pictures are all key frames, so the peer can show black without any earlier
            // picture.
            key = black || call->VideoMarker;
            // The request for a key frame is used up only when there is an encoder to meet it;
            // otherwise it stays for later.
            if (h264 && h264->CanEncode())
                call->VideoMarker = false;
        }
        TelvoroVideoFrame blackFrame;
        if (black)
            blackFrame = {QByteArray(BlackWidth * BlackHeight * 4, '\0'), BlackWidth, BlackHeight, BlackWidth * 4};
        const TelvoroVideoFrame &frame = black ? blackFrame : captured;
        const auto jpeg = TelvoroVideoIo::ToJpeg(frame.Bgra, frame.Width, frame.Height, frame.Stride, PreviewMaxEdge);
        // The interval is asked last, so a picture that gave no JPEG does not use up the turn.
        if (jpeg && !jpeg->isEmpty() && ShouldEmitPreview(call, true))
            VideoPreview.Raise(call->CallId, true, *jpeg);
        if (!h264 || !h264->CanEncode())
            return;
        const QByteArray nv12 = black ? TelvoroH264Codec::BlackNv12()
                                      : TelvoroH264Codec::BgraToNv12(frame.Bgra, frame.Width, frame.Height, frame.Stride);
        const QByteArray accessUnit = h264->EncodeNv12(nv12, key);
        // An encoder may give nothing for a frame; only a lost key frame needs making up for,
        // since the peer cannot start decoding without one.
        if (!accessUnit.isEmpty()) {
            SendH264(call, accessUnit);
        } else if (key) {
            std::lock_guard lock(call->Gate);
            call->VideoMarker = true; // the next frame carries the key frame instead
        }
    }

    void SendH264(const CallPtr &call, const QByteArray &annexB)
    {
        quint32 timestamp, ssrc;
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(call->Gate);
            if (!call->SendSrtp)
                return;
            // All packets of a picture share one timestamp, which moves on once per picture. A
            // picture in three parts may take numbers 10, 11 and 12 with the same timestamp.
            timestamp = call->VideoTimestamp;
            call->VideoTimestamp += VideoTimestampStep;
            ssrc = call->VideoSsrc;
            srtp = call->SendSrtp;
            ice = call->Ice;
        }
        // A picture can be larger than a datagram, so it is split; the marker set by the
        // packetizer travels with each part for the receiving assembler.
        for (const TelvoroH264Payload &part : TelvoroH264Assembler::Packetize(annexB, VideoMtu)) {
            quint16 seq;
            {
                std::lock_guard lock(call->Gate);
                seq = call->VideoSeq++;
            }
            const QByteArray rtp = TelvoroRtp::Build(seq, timestamp, ssrc, quint8(TelvoroOpaque::H264CbpPayloadType),
                                                     part.Payload, part.Marker);
            if (ice)
                SendDatagram(*ice, rtp, srtp->ProtectRtp(rtp));
        }
    }

    void OnMedia(const CallPtr &call, const QByteArray &datagram)
    {
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroOpusCodec> opus;
        std::shared_ptr<TelvoroAudioIo> audio;
        std::shared_ptr<TelvoroH264Codec> h264;
        std::shared_ptr<TelvoroH264Assembler> assembler;
        {
            // Shares of the codec and devices are taken here, so the decoding below can finish on
            // them even if End clears the call at the same time.
            std::lock_guard lock(call->Gate);
            srtp = call->RecvSrtp;
            opus = call->Opus;
            audio = call->Audio;
            h264 = call->H264;
            assembler = call->H264Assembler;
        }
        if (!srtp)
            return;
        QByteArray rtp;
        // A datagram that does not decrypt is dropped before the time below is set, so stray
        // traffic cannot make a silent peer look alive.
        if (!srtp->TryUnprotectRtp(datagram, rtp))
            return;
        call->LastHeardMs.store(TickMs());
        quint8 payloadType = 0;
        quint32 ssrc = 0;
        bool marker = false;
        // A view that owns no bytes; rtp must stay in place and unchanged until the payload has
        // been copied.
        QByteArrayView payload;
        if (!TelvoroRtp::TryGetPayload(rtp, payloadType, ssrc, marker, payload))
            return;
        try {
            if (payloadType == TelvoroOpaque::OpusPayloadType) {
                if (opus && audio)
                    audio->Play(opus->Decode(payload.toByteArray(), false));
            } else if (TelvoroOpaque::IsH264PayloadType(payloadType)) {
                // The timestamp stands in bytes 4 to 7 of the RTP header, in network byte order.
                // The assembler needs it to tell which packets belong to one picture.
                const quint32 timestamp = qFromBigEndian<quint32>(rtp.constData() + 4);
                QByteArray accessUnit;
                // False means that no picture is complete yet, the usual case for all but the last
                // packet of a picture.
                if (!assembler || !assembler->Add(payload.toByteArray(), timestamp, marker, accessUnit))
                    return;
                if (!h264 || !h264->CanDecode())
                    return;
                QByteArray bgra;
                int width = 0, height = 0, stride = 0;
                if (!h264->TryDecode(accessUnit, bgra, width, height, stride))
                    return;
                const auto jpeg = TelvoroVideoIo::ToJpeg(bgra, width, height, stride, PreviewMaxEdge);
                if (jpeg && !jpeg->isEmpty() && ShouldEmitPreview(call, false))
                    VideoPreview.Raise(call->CallId, false, *jpeg);
            }
        } catch (const std::exception &) {
            // a packet that does not decode or play is dropped
        }
    }

    void ApplyScreenSharing(const CallPtr &call, bool sharing)
    {
        bool start = false;
        std::shared_ptr<TelvoroScreenIo> stop;
        {
            std::lock_guard lock(call->Gate);
            // Repeating the current setting must not ask for another key frame or start a second
            // grabber.
            if (call->Sharing == sharing || call->Ended)
                return;
            call->Sharing = sharing;
            // The new source's pictures do not build on those of the old one, so the next frame
            // has to stand alone.
            call->VideoMarker = true;
            if (sharing) {
                start = call->MediaStarted;
            } else {
                // Taken out under the lock but disposed after it: if Dispose waits for a frame
                // handler that itself wants the lock, holding it would block both.
                stop = std::move(call->ScreenIo);
                call->ScreenIo.reset();
            }
        }
        if (start)
            StartScreen(call);
        if (stop)
            stop->Dispose();
    }

    void StartScreen(const CallPtr &call)
    {
        {
            std::lock_guard lock(call->Gate);
            // Sharing may have been switched off, or the call ended, since the caller released the
            // lock.
            if (call->ScreenIo || !call->Sharing || call->Ended)
                return;
            if (!call->H264)
                call->H264 = std::shared_ptr<TelvoroH264Codec>(TelvoroH264Codec::TryCreate());
            if (!call->H264Assembler)
                call->H264Assembler = std::make_shared<TelvoroH264Assembler>();
        }
        // Opened without the lock, since asking for the screen can take time and the rest of the
        // call should go on meanwhile.
        std::shared_ptr<TelvoroScreenIo> screen(Media.CreateScreenGrabber
                                                    ? TelvoroScreenIo::TryStart(Media.CreateScreenGrabber)
                                                    : TelvoroScreenIo::TryStart());
        if (!screen)
            return;
        screen->Captured().Add(Bound(
            call, [](Impl &self, const CallPtr &c, const TelvoroVideoFrame &frame) { self.OnVideoCaptured(c, frame, false); }));
        bool keep;
        {
            std::lock_guard lock(call->Gate);
            // The state is checked again after opening. If sharing stopped, the call ended or
            // another thread stored its grabber first, this one is thrown away, so a call keeps at
            // most one.
            keep = call->Sharing && !call->ScreenIo && !call->Ended;
            if (keep)
                call->ScreenIo = screen;
        }
        if (!keep)
            screen->Dispose();
    }

    void End(quint64 callId, const QString &reason)
    {
        CallPtr call;
        {
            // Finding and erasing are one step under the lock. When a local hang-up, a remote one
            // and Dispose meet, one of them gets the call and the rest return, so CallEnded is
            // raised once for it.
            std::lock_guard lock(CallsGate);
            const auto it = Calls.find(callId);
            if (it == Calls.end())
                return;
            call = it->second;
            Calls.erase(it);
        }
        std::shared_ptr<MediaCancel> cancel;
        std::shared_ptr<TelvoroAudioIo> audio;
        std::shared_ptr<TelvoroOpusCodec> opus;
        std::shared_ptr<TelvoroVideoIo> camera;
        std::shared_ptr<TelvoroScreenIo> screen;
        std::shared_ptr<TelvoroH264Codec> h264;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(call->Gate);
            // Set together with taking the parts away: methods that come later see either Ended or
            // null pointers, and those already at work hold their own shares.
            call->Ended = true;
            cancel = std::move(call->MediaCts);
            audio = std::move(call->Audio);
            opus = std::move(call->Opus);
            camera = std::move(call->VideoIo);
            screen = std::move(call->ScreenIo);
            h264 = std::move(call->H264);
            ice = std::move(call->Ice);
        }
        // First of all, so the silence pump stops before the codec and the agent it uses are
        // disposed.
        if (cancel)
            cancel->Cancel();
        // Tells the owner's hook which part has been released, after its Dispose returned.
        const auto disposed = [this](std::string_view name) {
            if (Media.Disposed)
                Media.Disposed(name);
        };
        // The sources go before the codecs they feed, and the agent goes last, since sound, camera
        // and screen all send through it.
        if (audio) {
            audio->Dispose();
            disposed("audio");
        }
        if (opus) {
            opus->Dispose();
            disposed("opus");
        }
        if (camera) {
            camera->Dispose();
            disposed("camera");
        }
        if (screen) {
            screen->Dispose();
            disposed("screen");
        }
        if (h264) {
            h264->Dispose();
            disposed("h264");
        }
        if (ice) {
            ice->Dispose();
            disposed("ice");
        }
        // Raised when everything is released and no lock is held here, so a subscriber may start
        // or end another call from its handler.
        CallEnded.Raise(callId, reason);
    }

    void Dispose()
    {
        // The exchange lets one caller through and turns new calls away from then on, before the
        // running ones are ended.
        if (Disposed.exchange(1) != 0)
            return;
        for (const CallPtr &call : AllCalls())
            End(call->CallId, QStringLiteral("Disposed"));
    }
};

TelvoroBuiltinEngine::TelvoroBuiltinEngine(TelvoroEngineMedia media)
    : m_impl(std::make_shared<Impl>(std::move(media)))
{}

TelvoroBuiltinEngine::~TelvoroBuiltinEngine()
{
    // Ends the calls first, which wakes the pumps, and then waits for the running tasks and
    // handlers; waiting first could last as long as a call does.
    m_impl->Dispose();
    m_impl->WaitIdle();
}

bool TelvoroBuiltinEngine::IsReady() const
{
    return m_impl->Disposed.load() == 0;
}

TelvoroEngineEvent<TelvoroSetupMessage> &TelvoroBuiltinEngine::OutgoingSetupMessage()
{
    return m_impl->OutgoingSetupMessage;
}

TelvoroEngineEvent<quint64> &TelvoroBuiltinEngine::NeedsProceed()
{
    return m_impl->NeedsProceed;
}

TelvoroEngineEvent<quint64, QString> &TelvoroBuiltinEngine::CallStateChanged()
{
    return m_impl->CallStateChanged;
}

TelvoroEngineEvent<quint64, QString> &TelvoroBuiltinEngine::CallEnded()
{
    return m_impl->CallEnded;
}

TelvoroEngineEvent<quint64, bool, QByteArray> &TelvoroBuiltinEngine::VideoPreview()
{
    return m_impl->VideoPreview;
}

std::optional<std::chrono::milliseconds> TelvoroBuiltinEngine::SilenceOf(quint64 callId) const
{
    return m_impl->SilenceOf(callId);
}

void TelvoroBuiltinEngine::SetSelfUuid(const QUuid &) {}

// Nothing depends on this report: the candidates are released as soon as the set-up event returns.
void TelvoroBuiltinEngine::CallSetupSent(quint64, bool) {}

quint64 TelvoroBuiltinEngine::CreateOutgoingCall(const QString &remoteUserId, bool video, qint32 localDeviceId)
{
    m_impl->ThrowIfDisposed();
    auto call = std::make_shared<Call>();
    call->RemoteUserId = remoteUserId;
    // Values below 2, such as 0 or -1, become 1, the primary device; 3 stays 3.
    call->LocalDeviceId = localDeviceId < 2 ? 1 : localDeviceId;
    call->Outgoing = true;
    call->Video = video;
    {
        // The id is chosen and entered under one lock, so two calls made together cannot both find
        // the same number free.
        std::lock_guard lock(m_impl->CallsGate);
        do
            call->CallId = DirectCallCoordinator::NewCallId();
        while (m_impl->Calls.count(call->CallId)); // a running call keeps its id
        m_impl->Calls.emplace(call->CallId, call);
    }
    // Queued after the call is in the map, since both tasks look it up by its id and would drop an
    // unknown one. They run on separate threads, so their events may come in either order.
    m_impl->QueueNeedsProceed(call->CallId);
    m_impl->QueueDeviceProbe(call->CallId);
    return call->CallId;
}

void TelvoroBuiltinEngine::Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &iceServers)
{
    m_impl->Proceed(callId, iceServers);
}

void TelvoroBuiltinEngine::Accept(quint64 callId)
{
    m_impl->Accept(callId);
}

void TelvoroBuiltinEngine::Hangup(quint64 callId)
{
    m_impl->End(callId, QStringLiteral("LocalHangup"));
}

void TelvoroBuiltinEngine::ReceivedOffer(const QString &remoteUserId, qint32 remoteDeviceId, qint32 localDeviceId,
                                         quint32 ageSec, quint64 callId, qint32 offerType, const QByteArray &opaque,
                                         const QByteArray &senderIdentityKey, const QByteArray &receiverIdentityKey)
{
    m_impl->ThrowIfDisposed();
    // A stale offer is dropped without an event; one exactly at the limit still rings.
    if (ageSec > MaxOfferAgeSec)
        return;
    std::optional<callsetup::ConnectionParametersV4> v4;
    if (!TelvoroOpaque::TryDecodeV4(opaque, v4) || !v4)
        return;
    auto call = std::make_shared<Call>();
    call->CallId = callId;
    call->RemoteUserId = remoteUserId;
    call->RemoteDeviceId = remoteDeviceId;
    call->LocalDeviceId = localDeviceId < 2 ? 1 : localDeviceId;
    call->Outgoing = false;
    call->Video = offerType == 1;
    // Without a key RemotePublic stays empty, and TryDeriveSrtp then makes no contexts.
    if (v4->has_public_key())
        call->RemotePublic = QByteArray::fromStdString(v4->public_key());
    call->RemoteUfrag = QString::fromStdString(v4->ice_ufrag());
    call->RemotePwd = QString::fromStdString(v4->ice_pwd());
    // Whoever sends the offer is the caller, so the identities go in as they come; ReceivedAnswer
    // swaps them.
    call->CallerIdentity = senderIdentityKey;
    call->CalleeIdentity = receiverIdentityKey;
    {
        std::lock_guard lock(m_impl->CallsGate);
        // A second delivery of an offer leaves the running call as it is.
        if (!m_impl->Calls.emplace(callId, call).second)
            return;
    }
    m_impl->QueueNeedsProceed(callId);
    m_impl->QueueDeviceProbe(callId);
}

void TelvoroBuiltinEngine::ReceivedAnswer(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                                          const QByteArray &opaque, const QByteArray &senderIdentityKey,
                                          const QByteArray &receiverIdentityKey)
{
    const CallPtr call = m_impl->Find(callId);
    if (!call)
        return;
    std::optional<callsetup::ConnectionParametersV4> v4;
    if (!TelvoroOpaque::TryDecodeV4(opaque, v4) || !v4)
        return;
    {
        std::lock_guard lock(call->Gate);
        // The call id alone is not enough: an answer from a user other than the one called is
        // ignored.
        if (!SameUser(call->RemoteUserId, remoteUserId) || call->Ended)
            return;
        // From now on messages are addressed to the device that answered.
        call->RemoteDeviceId = remoteDeviceId;
        call->RemotePublic = v4->has_public_key() ? QByteArray::fromStdString(v4->public_key()) : QByteArray();
        call->RemoteUfrag = QString::fromStdString(v4->ice_ufrag());
        call->RemotePwd = QString::fromStdString(v4->ice_pwd());
        // The answer is sent by the callee, so the receiver, this side, is the caller. Left
        // unswapped, the two ends would negotiate with different orders of identities.
        call->CallerIdentity = receiverIdentityKey;
        call->CalleeIdentity = senderIdentityKey;
        // If there is no agent yet, Proceed takes the stored credentials when it makes one.
        if (call->Ice)
            call->Ice->SetRemoteCredentials(call->RemoteUfrag, call->RemotePwd);
        Impl::TryDeriveSrtp(*call);
        call->Answered = true;
    }
    m_impl->ConnectWhenAgreed(call);
}

void TelvoroBuiltinEngine::ReceivedIce(const QString &remoteUserId, qint32, quint64 callId,
                                       const std::optional<QList<QByteArray>> &opaques)
{
    const CallPtr call = m_impl->Find(callId);
    if (!call || !opaques)
        return;
    // Held for the whole loop, so Proceed cannot create the agent and empty the queue between the
    // test of Ice and the append.
    std::lock_guard lock(call->Gate);
    if (!SameUser(call->RemoteUserId, remoteUserId) || call->Ended)
        return;
    for (const QByteArray &opaque : *opaques) {
        std::optional<QString> sdp;
        // An unreadable or blank candidate is skipped alone; the others in the message are still
        // used.
        if (!TelvoroOpaque::TryDecodeIceSdp(opaque, sdp) || !sdp || sdp->trimmed().isEmpty())
            continue;
        if (call->Ice)
            m_impl->ApplyRemoteCandidate(*call->Ice, *sdp);
        else
            call->PendingRemoteIce.append(*sdp);
    }
}

void TelvoroBuiltinEngine::ReceivedHangup(const QString &remoteUserId, qint32, quint64 callId, qint32 hangupType,
                                          qint32)
{
    const CallPtr call = m_impl->Find(callId);
    if (!call || !SameUser(call->RemoteUserId, remoteUserId))
        return;
    // Only the user is compared, not the device. Type 3 ends the call with the reason ReceivedBusy
    // also gives; all other types count as an ordinary hang-up.
    m_impl->End(callId, hangupType == 3 ? QStringLiteral("Busy") : QStringLiteral("RemoteHangup"));
}

void TelvoroBuiltinEngine::ReceivedBusy(const QString &remoteUserId, qint32, quint64 callId)
{
    const CallPtr call = m_impl->Find(callId);
    if (!call || !SameUser(call->RemoteUserId, remoteUserId))
        return;
    m_impl->End(callId, QStringLiteral("Busy"));
}

void TelvoroBuiltinEngine::SetMuted(bool muted)
{
    // Reaches the calls that exist now; a call made later starts unmuted.
    for (const CallPtr &call : m_impl->AllCalls()) {
        std::lock_guard lock(call->Gate);
        call->Muted = muted;
    }
}

void TelvoroBuiltinEngine::SetCameraMuted(bool muted)
{
    for (const CallPtr &call : m_impl->AllCalls()) {
        std::lock_guard lock(call->Gate);
        // The camera keeps running; OnVideoCaptured puts black in place of its pictures from the
        // next frame on.
        call->CameraMuted = muted;
    }
}

void TelvoroBuiltinEngine::SetScreenSharing(bool sharing)
{
    // No lock is taken here, because ApplyScreenSharing must be able to open and dispose the
    // grabber without it.
    for (const CallPtr &call : m_impl->AllCalls())
        m_impl->ApplyScreenSharing(call, sharing);
}

void TelvoroBuiltinEngine::Dispose()
{
    // Returns without waiting for tasks still running, unlike the destructor, and may be called
    // more than once.
    m_impl->Dispose();
}

} // namespace Quelvan::Core::Util
