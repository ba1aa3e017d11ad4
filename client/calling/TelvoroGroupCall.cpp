/*
 * Runs the device's side of a group call through a forwarding server (the SFU). JoinWorker sets up
 * an ICE agent, obtains the server's answer through the owner's callback and derives the SRTP
 * keys; once ICE connects and no approval is pending, StartMedia opens the devices and starts the
 * periodic sends. Received datagrams go through OnMedia, which decrypts them and sorts them by
 * payload type and SSRC into audio, video, server messages and participant messages. State sits in
 * one shared Impl behind Gate, and peeks decide who is present. Teardown runs once, sending the
 * leave messages before the keys and the agent are released.
 */
#include "client/calling/TelvoroGroupCall.h"

#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/calling/media/srtp/ParticipantMessageKeys.h"
#include "client/calling/media/audio/TelvoroAudioIo.h"
#include "client/calling/media/srtp/TelvoroFrameCrypto.h"
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/calling/media/ice/TelvoroIceAgent.h"
#include "client/calling/media/audio/TelvoroOpusCodec.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"
#include "client/calling/media/srtp/TelvoroSrtpKeys.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallRandom.h"
#include "client/core/calls/CallingConstants.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace Quelvan::Core::Util {

// SendPcm sends these bytes in place of encoded audio when muted or when the encoder yields
// nothing, so the audio stream keeps its sequence and timestamps moving.
const QByteArray TelvoroGroupCall::OpusDtx20Ms = QByteArray("\xF8\xFF\xFE", 3);

namespace {

namespace Wire = CallingConstants;
using group_call::DeviceToDevice;
using group_call::DeviceToSfu;
using group_call::SfuToDevice;

// Length of the silence frames made here, which stand in for a missing microphone or a muted one.
constexpr int FrameSamples = 960;
// The RTP clock for Opus runs at 48 kHz, so 960 ticks are 20 ms. Each audio packet advances the
// timestamp by this much, whatever its payload.
constexpr quint32 AudioTimestampStep = 960;
constexpr int BlackWidth = 640;
constexpr int BlackHeight = 480;

// Returns a value from low to high, both included. With 1 and 32766 the span is 32766: a raw 32766
// leaves remainder 0 and gives 1, a raw 65531 leaves 32765 and gives 32766. The span must not wrap
// to 0, so the full 32-bit range cannot be asked for.
quint32 RandomIn(quint32 low, quint32 high)
{
    const QByteArray bytes = CryptoRandomSource()(4);
    return low + qFromBigEndian<quint32>(bytes.constData()) % (high - low + 1);
}

// Taken from the steady clock, so differences hold when the system time is changed; the value
// itself is not a time of day.
qint64 TickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The low five bits of a NAL unit's first byte are its type, and type 5 is an IDR slice, from
// which decoding can begin. A first byte of 0x65 gives 5 and matches; 0x41 gives 1 and does not.
bool ContainsIdr(const QByteArray &accessUnit)
{
    for (const QByteArray &nal : TelvoroH264Assembler::SplitNals(accessUnit))
        if (!nal.isEmpty() && (quint8(nal[0]) & 0x1F) == 5)
            return true;
    return false;
}

// Turns the server's protobuf peek into the form that ObservePeek and the PeekUpdated handlers
// take. A blank era id is treated like an absent one.
GroupCallPeekInfo ToPeekInfo(const SfuToDevice::PeekInfo &peek)
{
    GroupCallPeekInfo info;
    if (peek.has_era_id() && !QString::fromStdString(peek.era_id()).trimmed().isEmpty())
        info.EraId = QString::fromStdString(peek.era_id());
    // Devices with a user id are counted first; the plain device total is used only if none has
    // one. Three devices of which two are named count as 2, three unnamed ones as 3.
    qint32 named = 0;
    for (const auto &device : peek.devices())
        if (!QString::fromStdString(device.opaque_user_id()).trimmed().isEmpty())
            ++named;
    info.DeviceCount = named > 0 ? named : peek.devices_size();
    info.PendingCount = peek.pending_devices_size();
    // Demux id 0 stands for no device throughout this code, so such entries are left out of both
    // joiner lists.
    const auto joiners = [](const auto &devices) {
        QList<Models::CallLinkPendingJoiner> out;
        for (const auto &device : devices)
            if (device.demux_id() != 0)
                out.append({device.demux_id(), CallingSfu::PendingLabel(
                                                   device.demux_id(), QString::fromStdString(device.opaque_user_id()))});
        return out;
    };
    info.PendingJoiners = joiners(peek.pending_devices());
    info.ActiveJoiners = joiners(peek.devices());
    for (const auto &device : peek.devices()) {
        const QString user = QString::fromStdString(device.opaque_user_id()).trimmed();
        if (device.demux_id() != 0 && !user.isEmpty())
            info.ParticipantUserIds.insert(device.demux_id(), user);
    }
    // The link fields are filled only when the peek carries link state. HandleSfuToDevice relies
    // on this: CallLinkRevoked without a value means that there is no expiry to check.
    if (peek.has_call_link_state()) {
        const auto &state = peek.call_link_state();
        info.CallLinkEncryptedName = QString::fromStdString(state.encrypted_name());
        // A restriction other than these two leaves CallLinkRestrictions as it was rather than
        // mapping it to one of them.
        if (state.has_restrictions() && state.restrictions() == SfuToDevice::PeekInfo::ADMIN_APPROVAL)
            info.CallLinkRestrictions = QString::fromUtf16(Wire::AdminApprovalRestriction);
        else if (state.has_restrictions() && state.restrictions() == SfuToDevice::PeekInfo::NONE)
            info.CallLinkRestrictions = QString::fromUtf16(Wire::NoRestriction);
        info.CallLinkExpirationUnixSeconds = qint64(state.expiration_unix_timestamp());
        info.CallLinkRevoked = state.revoked();
    }
    return info;
}

} // namespace

// Held by shared_ptr and reached from other threads through weak pointers, so a late timer or
// packet neither keeps the call alive nor touches a destroyed one. The usual pattern is to copy
// what is needed under Gate, release it, then encrypt, send or raise events.
struct TelvoroGroupCall::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(TelvoroGroupCallOptions options)
        : Media(std::move(options.Media)),
          Scheduler(options.Scheduler ? std::move(options.Scheduler) : TelvoroThreadScheduler::Shared())
    {}

    const TelvoroEngineMedia Media;
    const std::shared_ptr<ITelvoroCallScheduler> Scheduler;

    // Guards the call's mutable state. Events are raised without it, so a handler may call back
    // into the call from another thread without blocking on this one.
    mutable std::recursive_mutex Gate;
    // Held around one participant message's counter, encryption and send; taken before Gate.
    std::mutex ThroughOrder;
    // Set by JoinWorker and taken away by FinishDispose. The send methods return quietly while Ice
    // or SendSrtp is null, which covers both the time before the join and after the end.
    std::shared_ptr<TelvoroIceAgent> Ice;
    std::shared_ptr<TelvoroSrtpContext> SendSrtp;
    std::shared_ptr<TelvoroSrtpContext> RecvSrtp;
    std::shared_ptr<TelvoroOpusCodec> Opus; // the encoder's side
    // Keyed by the sender's audio SSRC, which is its demux id. Each sender needs its own decoder
    // because Opus decoding carries state from packet to packet.
    std::map<quint32, std::shared_ptr<TelvoroOpusCodec>> Decoders;
    // Decoded frames waiting for MixTick, oldest first, under the same keys as Decoders. An entry
    // must go together with its decoder.
    std::map<quint32, std::deque<QList<qint16>>> MixQueues;
    std::shared_ptr<TelvoroAudioIo> Audio;
    std::shared_ptr<TelvoroH264Codec> H264;
    // Keyed by the video SSRC, that is demux id plus GroupVideoSsrcOffset, and not by the bare
    // demux id as Decoders is.
    std::map<quint32, std::shared_ptr<TelvoroH264Assembler>> Assemblers;
    // Demux id of the sender whose pictures go to the decoder; 0 until the first video packet has
    // been considered.
    quint32 ShownVideo = 0;
    // While set, OnRemoteVideo discards pictures until one holds an IDR slice. H264 is one decoder
    // shared by the senders, so it cannot carry on from another sender's pictures.
    bool AwaitKeyFrame = true;
    std::shared_ptr<TelvoroVideoIo> VideoIo;
    std::shared_ptr<TelvoroScreenIo> ScreenIo;
    // Stops the periodic tasks and the delayed re-peek. Exists from StartMedia until
    // FinishDispose.
    std::shared_ptr<std::stop_source> MediaCts;
    std::shared_ptr<std::stop_source> ConnectTimeout;
    // The receive secrets of the other participants. FinishDispose swaps in an empty store, while
    // a thread that already copied the pointer can finish with the old one.
    std::shared_ptr<ParticipantMessageKeys> Keys = std::make_shared<ParticipantMessageKeys>();

    // Our own id in the call, given by the join answer; 0 means not joined yet, and many methods
    // refuse to act on that.
    quint32 DemuxId = 0;
    // One counter for each outgoing stream: audio, video, data to the SFU, and data through it.
    // Each wraps at 16 bits as RTP sequence numbers do, and is advanced only under Gate.
    quint16 Seq = 0, VideoSeq = 0, DataSeq = 0, ThroughSeq = 0;
    quint32 Timestamp = 0, VideoTimestamp = 0, DataTimestamp = 0, ThroughTs = 0;
    // RTP timestamp of the newest speaker message accepted, so that one arriving late cannot bring
    // back an earlier speaker.
    quint32 SpeakerRtpTs = 0;
    bool HasSpeakerRtpTs = false;
    quint32 SpeakerDemux = 0;
    // Senders whose video the server says it is forwarding. Until SawForwardingVideo is set the
    // empty set means "not told yet", and video from any sender is let through.
    std::set<quint32> ForwardingVideo;
    bool SawForwardingVideo = false;
    // The other active devices from the latest peek, without us. The set is ordered, so its first
    // element, the fallback in ChosenVideoLocked, is the lowest id.
    std::set<quint32> RemoteDemux;
    bool VideoRequestPumpStarted = false, HeartbeatPumpStarted = false;
    // Marker is the RTP marker bit of the next audio packet, set for the first one only.
    // VideoMarker is something else: it asks for the next encoded picture to be a key frame.
    bool Marker = true, VideoMarker = true;
    bool Muted = false, CameraMuted = true, SendVideo = false, Sharing = false;
    // Raise is the wanted state of our hand. RaiseOutstanding stays set until the server confirms
    // it, and RaiseTick repeats the message as long as it is set.
    bool Raise = false, RaiseOutstanding = false, RaisePumpStarted = false;
    // Raised by one for each SetRaisedHand, so a confirmation of an older change can be told from
    // that of the latest.
    quint32 RaiseSeq = 0;
    // Connected means that ICE is up, not that the Connected event was raised: a device waiting
    // for approval is connected without media.
    bool MediaStarted = false, Connected = false, WaitingForApproval = false;
    // Whether an earlier peek listed us as pending or as active. Absence from a peek counts as a
    // refusal or removal only after such a sighting.
    bool SawPendingPeek = false, SawActivePeek = false, Disposed = false;
    // Half the minimum, so that the first preview is due at once while now minus this value still
    // fits in 64 bits.
    qint64 LastLocalPreviewMs = std::numeric_limits<qint64>::min() / 2;
    qint64 LastRemotePreviewMs = std::numeric_limits<qint64>::min() / 2;
    // The key for our participant messages, with its ratchet and frame counter. The three belong
    // together: a new secret starts both counters afresh.
    QByteArray SendSecret;
    quint8 SendRatchetValue = 0;
    quint32 SendFrame = TelvoroFrameCrypto::FirstFrameCounter;
    // Written into outgoing participant messages that name no group, and compared by
    // ObserveLeaving. Empty means not bound, which matches any group.
    QByteArray GroupId;
    // Devices whose leaving was already handled. The news can come over RTP and through
    // ObserveLeaving, and the second report must not raise the event again.
    QSet<quint32> LeavingDemux;
    // Set by the first Dispose or FailAndDispose, before the leave messages go; a later Dispose on
    // another thread waits until that one is done, so the owner's hooks are not called after it.
    std::atomic<bool> DisposeStarted{false};
    std::mutex DoneMutex;
    std::condition_variable DoneChanged;
    bool DisposeDone = false;
    // Lets BeginDispose recognise a nested call on the disposing thread, which would otherwise
    // wait for itself forever.
    std::thread::id DisposingThread;

    TelvoroEngineEvent<> ConnectedEvent;
    TelvoroEngineEvent<> WaitingForApprovalEvent;
    TelvoroEngineEvent<QString> FailedEvent;
    TelvoroEngineEvent<bool, QByteArray> VideoPreviewEvent;
    TelvoroEngineEvent<qint32, bool> RaisedHandsChangedEvent;
    TelvoroEngineEvent<quint32> SpeakerChangedEvent;
    TelvoroEngineEvent<QList<quint32>> ForwardingVideoChangedEvent;
    TelvoroEngineEvent<GroupCallPeekInfo> PeekUpdatedEvent;
    TelvoroEngineEvent<> NeedHttpPeekEvent;
    TelvoroEngineEvent<quint32> RemoteMutedEvent;
    TelvoroEngineEvent<quint32, bool, bool, bool> HeartbeatReceivedEvent;
    TelvoroEngineEvent<quint32> LeavingReceivedEvent;
    TelvoroEngineEvent<quint32, QString> ReactionReceivedEvent;

    // A handler for another thread that reaches the call only while it exists.
    template <typename F>
    auto Bound(F f)
    {
        // A strong pointer here would form a cycle, since the call owns the agent and devices that
        // store these handlers. The lock keeps the call alive for the length of one call of f.
        std::weak_ptr<Impl> weak = weak_from_this();
        return [weak, f](const auto &...args) {
            if (const auto self = weak.lock()) {
                try {
                    f(*self, args...);
                } catch (...) {
                    // a packet or frame that fails is dropped
                }
            }
        };
    }

    std::function<void()> BoundTask(void (Impl::*method)())
    {
        // Unlike Bound, this lets exceptions through; TelvoroThreadScheduler catches them around
        // each piece of work.
        std::weak_ptr<Impl> weak = weak_from_this();
        return [weak, method] {
            if (const auto self = weak.lock())
                ((*self).*method)();
        };
    }

    bool IsDisposed() const
    {
        std::lock_guard lock(Gate);
        return Disposed;
    }

    // ---- join ----

    static QCoro::Task<std::optional<GroupCallJoinInfo>> JoinWorker(std::shared_ptr<Impl> self,
                                                                    std::optional<QList<CallingIceServer>> iceServers,
                                                                    GroupCallJoinFunction join, std::stop_token ct,
                                                                    bool waitForApproval)
    {
        const QString joinFailed = QStringLiteral("群通话加入失败");
        // A fresh key pair for each join. The public half goes out through the join callback; the
        // private half stays here until NegotiateGroup combines it with the server's key.
        const auto keys = Protocol::Crypto::Curve25519::GenerateKeyPair();
        auto ice = std::make_shared<TelvoroIceAgent>(true);
        // Both handlers are attached before Start, so nothing the agent reports early is lost.
        ice->OnConnected(self->Bound([](Impl &call) { call.OnIceConnected(); }));
        ice->OnMediaReceived(self->Bound([](Impl &call, const QByteArray &datagram) { call.OnMedia(datagram); }));
        {
            std::lock_guard lock(self->Gate);
            // The call may have been disposed before this ran. The agent is not yet in Ice, so
            // teardown could not find it and it has to be disposed here.
            if (self->Disposed) {
                ice->Dispose();
                throw Corvanti::ObjectDisposedException(QString::fromLatin1(ClassName));
            }
            self->Ice = ice;
        }
        bool started = true;
        try {
            ice->Start(iceServers ? *iceServers : QList<CallingIceServer>());
        } catch (const std::exception &) {
            // Only noted, so that a failed start takes the same exit as a failed join request.
            started = false;
        }
        std::optional<GroupCallJoinInfo> answer;
        bool threw = false;
        bool cancelled = false;
        if (started) {
            // A named task with named arguments: GCC 12 destroys some temporaries of a co_await twice.
            const QString ufrag = ice->Ufrag();
            const QString pwd = ice->Pwd();
            const QByteArray publicKey = keys.PublicKeyRaw();
            try {
                auto joining = join(ufrag, pwd, publicKey, ct);
                answer = co_await std::move(joining);
            } catch (const Corvanti::OperationCanceled &) {
                cancelled = true;
            } catch (...) {
                threw = true;
            }
        }
        // Cancellation is looked at before failure and before the answer: a cancelled join ends
        // the call without raising Failed, even if an answer came. No leave message goes out,
        // because there is no SRTP context yet.
        if (cancelled || ct.stop_requested()) {
            self->DisposeCall();
            throw Corvanti::OperationCanceled();
        }
        std::optional<GroupCallJoinInfo> none;
        // Failed start, a throwing callback and an empty answer look alike to the owner: one
        // Failed event and an empty result.
        if (!started || threw || !answer) {
            self->FailAndDispose(joinFailed);
            co_return none;
        }
        const QString status = answer->ClientStatus;
        const auto is = [&status](const char *word) {
            return QString::compare(status, QLatin1String(word), Qt::CaseInsensitive) == 0;
        };
        bool waiting = false;
        // ACTIVE goes straight on. PENDING goes on only if the caller agreed to wait, and then the
        // whole connection is still set up, so approval can start the media without a second join.
        // Other statuses end the call with their own text.
        if (!is("ACTIVE")) {
            if (is("PENDING") && waitForApproval) {
                waiting = true;
            } else {
                self->FailAndDispose(is("BLOCKED")   ? QStringLiteral("已被管理员移出")
                                     : is("PENDING") ? QStringLiteral("等待管理员同意加入")
                                                     : QStringLiteral("群通话尚未接上"));
                co_return none;
            }
        }
        if (answer->UdpAddresses.isEmpty()) {
            self->FailAndDispose(joinFailed);
            co_return none;
        }
        TelvoroGroupSrtpMaterial material;
        try {
            // The result has one key and salt for each direction: the client pair protects what we
            // send, the server pair opens what we receive. Swapping them would make each datagram
            // fail authentication.
            material = TelvoroSrtpKeys::NegotiateGroup(keys.PrivateKey(), answer->ServerDhePublicKey, {});
        } catch (const std::exception &) {
            self->FailAndDispose(joinFailed);
            co_return none;
        }
        {
            // The call can end while the join request is awaited. Without this second look, keys
            // would be stored in a call whose teardown had already run.
            std::lock_guard lock(self->Gate);
            if (self->Disposed)
                co_return none;
            self->WaitingForApproval = waiting;
            self->DemuxId = answer->DemuxId;
            self->SendSrtp = std::make_shared<TelvoroSrtpContext>(material.ClientKey, material.ClientSalt);
            self->RecvSrtp = std::make_shared<TelvoroSrtpContext>(material.ServerKey, material.ServerSalt);
            // Starting at most at 32766 keeps the first wrap of the 16-bit number more than 32000
            // packets away, so a loss at the very start cannot be confused with SRTP's rollover.
            // The four streams start independently.
            self->Seq = quint16(RandomIn(1, 32766));
            self->VideoSeq = quint16(RandomIn(1, 32766));
            self->DataSeq = quint16(RandomIn(1, 32766));
            self->ThroughSeq = quint16(RandomIn(1, 32766));
            self->Timestamp = RandomIn(1, 2147483646u);
            self->VideoTimestamp = RandomIn(1, 2147483646u);
            self->DataTimestamp = RandomIn(1, 2147483646u);
            self->ThroughTs = RandomIn(1, 2147483646u);
        }
        // The timer before the checks start: a connection made at once still stops it.
        auto timeout = std::make_shared<std::stop_source>();
        {
            std::lock_guard lock(self->Gate);
            if (self->Disposed)
                co_return none;
            // Stored before the timer is started, so a teardown in between finds the source and
            // stops it, and the timer then never fires.
            self->ConnectTimeout = timeout;
        }
        self->Scheduler->RunOnce(JoinTimeout, timeout->get_token(), self->BoundTask(&Impl::OnJoinTimeout));
        try {
            // This comes last on purpose: from here ICE can connect and packets can arrive on
            // another thread, and OnIceConnected and OnMedia need the demux id, the SRTP contexts
            // and the timer source in place.
            ice->SetRemoteCredentials(answer->IceUfrag, answer->IcePwd);
            for (const UdpEndpoint &address : std::as_const(answer->UdpAddresses))
                ice->AddRemoteHost(address);
        } catch (const std::exception &) {
            self->FailAndDispose(joinFailed);
            co_return none;
        }
        // Returned before the connection stands. Success is reported later by Connected or
        // WaitingForApproval, a missed deadline by Failed.
        co_return answer;
    }

    void OnJoinTimeout()
    {
        {
            // The timer may fire just as ICE connects, before its token is stopped, so the flag
            // decides and not the token alone.
            std::lock_guard lock(Gate);
            if (Connected || Disposed)
                return;
        }
        FailAndDispose(QStringLiteral("群通话连接超时"));
    }

    void OnIceConnected()
    {
        bool waiting;
        std::shared_ptr<std::stop_source> timeout;
        {
            std::lock_guard lock(Gate);
            // Connected is set once and never cleared, so repeated reports from the agent do not
            // start the media again.
            if (Disposed || Connected)
                return;
            Connected = true;
            timeout = ConnectTimeout;
            waiting = WaitingForApproval;
        }
        if (timeout)
            timeout->request_stop();
        // While approval is pending the connection is kept without media. ObservePeek starts the
        // media when a peek lists us as active.
        if (waiting) {
            WaitingForApprovalEvent.Raise();
        } else {
            StartMedia();
            ConnectedEvent.Raise();
        }
    }

    // ---- peeks and leaving ----

    void ObservePeek(const GroupCallPeekInfo &peek)
    {
        // Compares a new peek with what is known. The outcome is only recorded in these flags
        // under Gate and acted on after it is released, since ending the call, sending and raising
        // events must not happen inside the lock.
        bool declined = false, removed = false, changed = false, approved = false;
        std::vector<std::shared_ptr<TelvoroOpusCodec>> dropped;
        {
            std::lock_guard lock(Gate);
            if (Disposed)
                return;
            const QList<quint32> active = peek.ActiveDemuxIds();
            std::set<quint32> remote;
            for (quint32 id : active)
                if (id != 0 && id != DemuxId)
                    remote.insert(id);
            // With ids 16 and 32 known and ourselves 48, a peek of 16 and 48 leaves the set {16},
            // so the decoder, queue and assembler of 32 go. A newcomer needs no step here: its
            // decoder is made on its first packet.
            if (remote != RemoteDemux) {
                RemoteDemux = remote;
                changed = true;
                // Devices gone from the call take their decoders and assemblers with them.
                for (auto it = Decoders.begin(); it != Decoders.end();) {
                    if (!remote.count(it->first)) {
                        dropped.push_back(it->second);
                        MixQueues.erase(it->first);
                        it = Decoders.erase(it);
                    } else {
                        ++it;
                    }
                }
                // The keys are video SSRCs, so the offset is taken off before they are compared
                // with demux ids.
                std::erase_if(Assemblers, [&](const auto &entry) {
                    return !remote.count(entry.first - Wire::GroupVideoSsrcOffset);
                });
            }
            const bool present = DemuxId != 0 && active.contains(DemuxId);
            bool pendingHere = false;
            for (const auto &joiner : peek.Joiners())
                if (DemuxId != 0 && joiner.DemuxId == DemuxId)
                    pendingHere = true;
            if (WaitingForApproval) {
                if (present) {
                    WaitingForApproval = false;
                    // If approval is seen before ICE is up, nothing starts here; OnIceConnected
                    // then finds WaitingForApproval cleared and starts the media itself.
                    approved = Connected;
                } else if (SawPendingPeek && !pendingHere) {
                    declined = true;
                }
                if (pendingHere)
                    SawPendingPeek = true;
            } else if (SawActivePeek && !present) {
                removed = true;
            }
            if (present)
                SawActivePeek = true;
        }
        for (const auto &decoder : dropped)
            decoder->Dispose();
        if (declined) {
            FailAndDispose(QStringLiteral("管理员已拒绝加入"));
            return;
        }
        if (removed) {
            FailAndDispose(QStringLiteral("管理员已移出"));
            return;
        }
        // The video request names each remote device, so it is sent anew when the set changes.
        // Before the media starts it does nothing, and StartMedia sends the first one.
        if (changed)
            SendVideoRequest();
        if (approved) {
            // Media first, so that Connected handlers find the call already running.
            StartMedia();
            ConnectedEvent.Raise();
        }
    }

    void ApplyLeaving(quint32 demuxId)
    {
        bool media;
        std::stop_token token;
        std::shared_ptr<TelvoroOpusCodec> decoder;
        {
            std::lock_guard lock(Gate);
            // Ignores our own id, since the server relays nothing useful about us leaving, and a
            // device already handled.
            if (Disposed || demuxId == 0 || demuxId == DemuxId || LeavingDemux.contains(demuxId))
                return;
            LeavingDemux.insert(demuxId);
            media = MediaStarted && MediaCts;
            if (media)
                token = MediaCts->get_token();
            // Takes the departed device's receive state away at once instead of waiting for a
            // peek. RemoteDemux is left alone and changes with the next peek.
            if (const auto it = Decoders.find(demuxId); it != Decoders.end()) {
                decoder = it->second;
                Decoders.erase(it);
            }
            MixQueues.erase(demuxId);
            Assemblers.erase(demuxId + Wire::GroupVideoSsrcOffset);
        }
        if (decoder)
            decoder->Dispose();
        // Asks the owner for a fresh peek now and, if media runs, once more after RepeekDelay, in
        // case the first answer still lists the device. The delayed one is dropped when the media
        // token is stopped.
        NeedHttpPeekEvent.Raise();
        LeavingReceivedEvent.Raise(demuxId);
        if (media) {
            std::weak_ptr<Impl> weak = weak_from_this();
            Scheduler->RunOnce(RepeekDelay, token, [weak] {
                if (const auto self = weak.lock(); self && !self->IsDisposed())
                    self->NeedHttpPeekEvent.Raise();
            });
        }
    }

    // ---- media start and the periodic tasks ----

    void StartMedia()
    {
        bool camera, screen, raise, pumpSilence, mix;
        {
            std::lock_guard lock(Gate);
            if (Disposed || MediaStarted)
                return;
            // Set before anything is started, since StartPump, SendVideoRequest and SendHeartbeat
            // return while it is false. It also keeps a second caller out.
            MediaStarted = true;
            MediaCts = std::make_shared<std::stop_source>();
            if (!Opus) {
                try {
                    // Without an encoder the call goes on: SendPcm then returns at once and no
                    // audio is sent, while received audio has decoders of its own.
                    Opus = std::make_shared<TelvoroOpusCodec>();
                } catch (const std::exception &) {
                }
            }
            H264 = std::shared_ptr<TelvoroH264Codec>(TelvoroH264Codec::TryCreate());
            Assemblers.clear();
            std::shared_ptr<TelvoroAudioIo> audio(Media.AudioDevices ? TelvoroAudioIo::TryStart(*Media.AudioDevices)
                                                                     : TelvoroAudioIo::TryStart());
            if (audio) {
                // A direct connection runs OnCaptured on the thread that emits the frame, with no
                // event loop needed.
                QObject::connect(audio.get(), &TelvoroAudioIo::Captured, audio.get(),
                                 Bound([](Impl &call, const QList<qint16> &frame) { call.OnCaptured(frame); }),
                                 Qt::DirectConnection);
                Audio = audio;
            }
            // The camera opens only if video was asked for and is not muted. CameraMuted starts as
            // true, so a plain audio join leaves the camera closed.
            camera = SendVideo && !CameraMuted;
            screen = Sharing;
            raise = RaiseOutstanding;
            // Each sound direction goes on without the other.
            pumpSilence = !Audio || !Audio->HasMicrophone();
            mix = Audio && Audio->HasSpeaker();
        }
        if (camera)
            StartCamera();
        if (screen)
            StartScreen();
        if (raise)
            SendRaiseHand();
        StartRaisePump();
        SendVideoRequest();
        StartPump(VideoRequestPumpStarted, VideoRequestPeriod, &Impl::VideoRequestTick);
        SendHeartbeat();
        StartPump(HeartbeatPumpStarted, HeartbeatPeriod, &Impl::HeartbeatTick);
        // These pumps need no lasting flag, because StartMedia gets this far only once.
        bool unused = false;
        // Exactly one of the three is started. No microphone but a speaker gives the combined
        // tick, neither gives silence alone, and a microphone gives the mixer, as the capture
        // thread then drives the sending.
        if (pumpSilence && mix)
            StartPump(unused, FramePeriod, &Impl::MixAndSilenceTick, true);
        else if (pumpSilence)
            StartPump(unused, FramePeriod, &Impl::SilenceTick, true);
        else
            StartPump(unused, FramePeriod, &Impl::MixTick);
    }

    void StartPump(bool &started, std::chrono::milliseconds period, void (Impl::*tick)(), bool firstNow = false)
    {
        std::stop_token token;
        {
            std::lock_guard lock(Gate);
            // The flag is tested and set under one lock, so two threads cannot start the same pump
            // twice. A call before the media starts leaves it false, and StartMedia can start the
            // pump later.
            if (started || Disposed || !MediaStarted || !MediaCts)
                return;
            started = true;
            token = MediaCts->get_token();
        }
        Scheduler->RunEvery(period, token, BoundTask(tick), firstNow);
    }

    void StartRaisePump() { StartPump(RaisePumpStarted, RaiseHandPeriod, &Impl::RaiseTick); }

    void RaiseTick()
    {
        {
            // The pump runs until the media stops, once started; with nothing outstanding a tick
            // ends here.
            std::lock_guard lock(Gate);
            if (!RaiseOutstanding || Disposed)
                return;
        }
        SendRaiseHand();
    }
    void VideoRequestTick() { SendVideoRequest(); }
    void HeartbeatTick() { SendHeartbeat(); }
    // Goes through SendPcm, so a muted call sends the fixed silence payload here without using the
    // encoder.
    void SilenceTick() { SendPcm(QList<qint16>(FrameSamples, 0)); }
    void MixAndSilenceTick()
    {
        MixTick();
        SilenceTick();
    }

    // One frame of every remote stream that has one, summed, to the speaker.
    void MixTick()
    {
        std::vector<QList<qint16>> frames;
        std::shared_ptr<TelvoroAudioIo> audio;
        {
            std::lock_guard lock(Gate);
            if (Disposed || !Audio)
                return;
            audio = Audio;
            // Takes at most one frame from each sender, so senders are played side by side and a
            // longer queue drains at the same pace as a short one.
            for (auto &[ssrc, queue] : MixQueues)
                if (!queue.empty()) {
                    frames.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
        }
        // Played after Gate is released, so the sound device cannot hold up the packet threads. A
        // single frame needs no summing.
        if (!frames.empty())
            audio->Play(frames.size() == 1 ? frames.front() : MixSaturating(frames));
    }

    // ---- audio out ----

    void OnCaptured(const QList<qint16> &pcm)
    {
        bool muted;
        {
            std::lock_guard lock(Gate);
            muted = Muted;
        }
        // Muting replaces the samples instead of skipping the frame, so packets keep their rhythm.
        SendPcm(muted ? QList<qint16>(FrameSamples, 0) : pcm);
    }

    void SendPcm(const QList<qint16> &pcm)
    {
        std::shared_ptr<TelvoroOpusCodec> opus;
        bool muted;
        {
            std::lock_guard lock(Gate);
            opus = Opus;
            muted = Muted;
        }
        if (!opus)
            return;
        QByteArray payload;
        // Muted is read again here because the pump comes in without passing OnCaptured. When it
        // is set the encoder is not run, and the empty payload turns into the silence bytes below.
        if (!muted) {
            try {
                payload = opus->Encode(pcm);
            } catch (const std::exception &) {
                payload.clear();
            }
        }
        SendOpus(payload.isEmpty() ? OpusDtx20Ms : payload);
    }

    void SendOpus(const QByteArray &payload)
    {
        quint16 seq;
        quint32 timestamp, ssrc;
        bool marker;
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(Gate);
            if (!SendSrtp || !Ice || Disposed)
                return;
            // Number, timestamp and marker are taken in one locked step, so two threads sending at
            // once cannot share a number.
            seq = Seq++;
            timestamp = Timestamp;
            Timestamp += AudioTimestampStep;
            marker = Marker;
            Marker = false;
            // Audio uses the bare demux id as SSRC; receivers take the sender from it.
            ssrc = DemuxId;
            srtp = SendSrtp;
            ice = Ice;
        }
        // The local shared pointers keep agent and context alive if the call is torn down during
        // the send.
        Send(*ice, *srtp, TelvoroRtp::Build(seq, timestamp, ssrc, quint8(Wire::OpusPayloadType), payload, marker));
    }

    void Send(TelvoroIceAgent &ice, TelvoroSrtpContext &srtp, const QByteArray &rtp)
    {
        // Packets of the four streams all pass here. The hook sees the plain packet together with
        // its protected form before the agent gets it.
        const QByteArray datagram = srtp.ProtectRtp(rtp);
        if (Media.SentMedia)
            Media.SentMedia(rtp, datagram);
        ice.SendMedia(datagram);
    }

    // ---- video out ----

    void StartCamera()
    {
        {
            // A first, cheap look; the camera is then opened without the lock, and the same
            // condition is tested again before it is kept.
            std::lock_guard lock(Gate);
            if (Disposed || VideoIo)
                return;
            if (!H264)
                H264 = std::shared_ptr<TelvoroH264Codec>(TelvoroH264Codec::TryCreate());
            // A new source begins with a key frame, so receivers can start decoding from it.
            VideoMarker = true;
        }
        auto camera =
            Media.OpenCamera ? std::make_shared<TelvoroVideoIo>(Media.OpenCamera) : std::make_shared<TelvoroVideoIo>();
        camera->Captured().Add(
            Bound([](Impl &call, const TelvoroVideoFrame &frame) { call.OnVideoCaptured(frame, true); }));
        bool keep;
        {
            std::lock_guard lock(Gate);
            // Another thread may have opened a camera, or ended the call, while this one was
            // opening. The loser disposes its own camera instead of overwriting the one in use.
            keep = !Disposed && !VideoIo;
            if (keep)
                VideoIo = camera;
        }
        if (!keep)
            camera->Dispose();
    }

    void StartScreen()
    {
        {
            std::lock_guard lock(Gate);
            if (Disposed || ScreenIo || !Sharing)
                return;
            if (!H264)
                H264 = std::shared_ptr<TelvoroH264Codec>(TelvoroH264Codec::TryCreate());
            VideoMarker = true;
        }
        std::shared_ptr<TelvoroScreenIo> screen(Media.CreateScreenGrabber
                                                    ? TelvoroScreenIo::TryStart(Media.CreateScreenGrabber)
                                                    : TelvoroScreenIo::TryStart());
        if (!screen)
            return;
        screen->Captured().Add(
            Bound([](Impl &call, const TelvoroVideoFrame &frame) { call.OnVideoCaptured(frame, false); }));
        bool keep;
        {
            std::lock_guard lock(Gate);
            // Sharing is tested once more because SetScreenSharing(false) may have come while the
            // grabber started; it found no ScreenIo to stop, so the new one has to go here.
            keep = Sharing && !ScreenIo && !Disposed;
            if (keep)
                ScreenIo = screen;
        }
        if (!keep)
            screen->Dispose();
    }

    bool ShouldEmitPreview(bool local)
    {
        std::lock_guard lock(Gate);
        // Local and remote previews are limited separately. With the last one at 1000 and an
        // interval of 100 ms, a picture at 1099 is refused and one at 1100 passes and becomes the
        // new last.
        qint64 &last = local ? LastLocalPreviewMs : LastRemotePreviewMs;
        const qint64 now = TickMs();
        if (now - last < TelvoroBuiltinEngine::PreviewIntervalMs)
            return false;
        last = now;
        return true;
    }

    void OnVideoCaptured(const TelvoroVideoFrame &captured, bool fromCamera)
    {
        std::shared_ptr<TelvoroH264Codec> h264;
        bool black, key;
        {
            std::lock_guard lock(Gate);
            // Camera pictures only while not sharing; a screen picture that comes just after
            // sharing stopped is dropped too.
            if (Disposed || Sharing == fromCamera)
                return;
            h264 = H264;
            // Muting leaves the camera open; its pictures serve as a clock, and each one is
            // replaced by black. Black pictures are always key frames.
            black = CameraMuted && !Sharing;
            key = black || VideoMarker;
        }
        TelvoroVideoFrame blackFrame;
        // 640 × 480 pixels of four bytes make 1,228,800 zero bytes, which read as black in BGRA.
        if (black)
            blackFrame = {QByteArray(BlackWidth * BlackHeight * 4, '\0'), BlackWidth, BlackHeight, BlackWidth * 4};
        const TelvoroVideoFrame &frame = black ? blackFrame : captured;
        const auto jpeg = TelvoroVideoIo::ToJpeg(frame.Bgra, frame.Width, frame.Height, frame.Stride,
                                                 TelvoroBuiltinEngine::PreviewMaxEdge);
        // The preview comes before the encoder check, so the user sees their own picture even
        // where H.264 cannot be encoded.
        if (jpeg && !jpeg->isEmpty() && ShouldEmitPreview(true))
            VideoPreviewEvent.Raise(true, *jpeg);
        if (!h264 || !h264->CanEncode())
            return;
        const QByteArray nv12 = black ? TelvoroH264Codec::BlackNv12()
                                      : TelvoroH264Codec::BgraToNv12(frame.Bgra, frame.Width, frame.Height, frame.Stride);
        // If nothing comes out, SendH264 is not called and VideoMarker stays set, so the next
        // picture is again asked for as a key frame.
        const QByteArray accessUnit = h264->EncodeNv12(nv12, key);
        if (!accessUnit.isEmpty())
            SendH264(accessUnit);
    }

    void SendH264(const QByteArray &annexB)
    {
        quint32 timestamp, ssrc;
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(Gate);
            if (!SendSrtp || !Ice || Disposed)
                return;
            // The packets of one picture share one timestamp. The H.264 RTP clock is 90 kHz, so a
            // step of 6000 stands for 1/15 of a second, whatever the real gap between pictures
            // was.
            timestamp = VideoTimestamp;
            VideoTimestamp += TelvoroBuiltinEngine::VideoTimestampStep;
            // Cleared only now that there is something to send and a connection to send it on.
            VideoMarker = false;
            ssrc = DemuxId + Wire::GroupVideoSsrcOffset;
            srtp = SendSrtp;
            ice = Ice;
        }
        // Splits the picture into payloads bounded by VideoMtu. Each gets its own sequence number,
        // and the splitter's marker is passed on to the RTP header.
        for (const TelvoroH264Payload &part : TelvoroH264Assembler::Packetize(annexB, TelvoroBuiltinEngine::VideoMtu)) {
            quint16 seq;
            {
                std::lock_guard lock(Gate);
                seq = VideoSeq++;
            }
            Send(*ice, *srtp,
                 TelvoroRtp::Build(seq, timestamp, ssrc, quint8(Wire::H264CbpPayloadType), part.Payload, part.Marker));
        }
    }

    // ---- receive ----

    void OnMedia(const QByteArray &datagram)
    {
        std::shared_ptr<TelvoroSrtpContext> srtp;
        quint32 local;
        {
            std::lock_guard lock(Gate);
            if (Disposed)
                return;
            srtp = RecvSrtp;
            local = DemuxId;
        }
        QByteArray rtp;
        // Datagrams that fail SRTP authentication, or come before the keys exist, are dropped
        // before anything in them is read.
        if (!srtp || !srtp->TryUnprotectRtp(datagram, rtp))
            return;
        quint8 payloadType = 0;
        quint32 ssrc = 0;
        bool marker = false;
        QByteArrayView payload;
        if (!TelvoroRtp::TryGetPayload(rtp, payloadType, ssrc, marker, payload))
            return;
        // The timestamp is the second 32-bit word of the RTP header, in network order; it is read
        // only after TryGetPayload has accepted the packet.
        const quint32 timestamp = qFromBigEndian<quint32>(rtp.constData() + 4);
        // On the data payload type the SSRC tells who speaks: one fixed value is the server
        // itself, while values above the offset are participants, with the demux id as the
        // difference. Our own messages are skipped if they come back.
        if (payloadType == Wire::DataPayloadType) {
            if (ssrc == Wire::DataToSfuSsrc)
                HandleSfuToDevice(payload, timestamp);
            else if (ssrc > Wire::DataThroughSfuSsrcOffset && ssrc != local + Wire::DataThroughSfuSsrcOffset)
                HandleDeviceToDevice(ssrc - Wire::DataThroughSfuSsrcOffset, payload);
        } else if (payloadType == Wire::OpusPayloadType) {
            if (ssrc != local)
                OnRemoteAudio(ssrc, payload.toByteArray());
        } else if (payloadType == Wire::H264CbpPayloadType || payloadType == Wire::H264ChpPayloadType) {
            OnRemoteVideo(ssrc, payload.toByteArray(), timestamp, marker);
        }
    }

    void OnRemoteAudio(quint32 ssrc, const QByteArray &packet)
    {
        std::shared_ptr<TelvoroOpusCodec> decoder;
        {
            std::lock_guard lock(Gate);
            if (Disposed || !Audio)
                return;
            // operator[] inserts an empty entry. If the decoder cannot be made the entry must be
            // erased again, since the teardown paths call Dispose on each stored decoder without a
            // null test.
            auto &slot = Decoders[ssrc];
            if (!slot) {
                try {
                    slot = std::make_shared<TelvoroOpusCodec>();
                } catch (const std::exception &) {
                    Decoders.erase(ssrc);
                    return;
                }
            }
            decoder = slot;
        }
        // Decoding happens outside Gate so that one sender's packet does not hold up the rest.
        QList<qint16> pcm = decoder->Decode(packet, false);
        std::lock_guard lock(Gate);
        // The sender may have left during decoding. Without this test its queue would come back
        // after its decoder was removed.
        if (Disposed || Decoders.find(ssrc) == Decoders.end())
            return;
        auto &queue = MixQueues[ssrc];
        queue.push_back(std::move(pcm));
        // Drops the oldest frames, so a sender that delivers faster than the mixer plays cannot
        // build up delay beyond MixQueueFrames.
        while (queue.size() > size_t(MixQueueFrames))
            queue.pop_front();
    }

    // The device whose video is asked for at full height: the speaker when known and in the call,
    // else the first device of the call, else none.
    quint32 ChosenVideoLocked() const
    {
        // Gate must be held. With remote devices {16, 32}, speaker 32 gives 32, an unknown speaker
        // 48 gives 16, and an empty set gives 0.
        if (SpeakerDemux != 0 && SpeakerDemux != DemuxId && RemoteDemux.count(SpeakerDemux))
            return SpeakerDemux;
        return RemoteDemux.empty() ? 0 : *RemoteDemux.begin();
    }

    void OnRemoteVideo(quint32 ssrc, const QByteArray &payload, quint32 timestamp, bool marker)
    {
        std::shared_ptr<TelvoroH264Assembler> assembler;
        std::shared_ptr<TelvoroH264Codec> h264;
        const quint32 sender = ssrc - Wire::GroupVideoSsrcOffset;
        bool shown;
        {
            std::lock_guard lock(Gate);
            if (Disposed || !MediaStarted || ssrc == DemuxId + Wire::GroupVideoSsrcOffset)
                return;
            // Once the server has named its senders, late packets from a device no longer on the
            // list are ignored.
            if (SawForwardingVideo && !ForwardingVideo.count(sender))
                return;
            quint32 wanted = ChosenVideoLocked();
            // Before a peek has named anyone, the sender already shown is kept; failing that, the
            // first one whose video arrives is taken, so pictures need not wait for the peek.
            if (wanted == 0)
                wanted = ShownVideo != 0 ? ShownVideo : sender;
            auto &slot = Assemblers[ssrc];
            if (wanted != ShownVideo) {
                // A new sender is shown: its stream is read afresh and decoded from its next key frame.
                ShownVideo = wanted;
                AwaitKeyFrame = true;
                if (sender == wanted)
                    slot.reset();
            }
            if (!slot)
                slot = std::make_shared<TelvoroH264Assembler>();
            assembler = slot;
            h264 = H264;
            shown = sender == ShownVideo;
        }
        QByteArray accessUnit;
        // Packets of senders not shown are assembled too, but their pictures stop here; only the
        // shown sender's reach the decoder.
        if (!assembler->Add(payload, timestamp, marker, accessUnit) || !shown || !h264 || !h264->CanDecode())
            return;
        {
            std::lock_guard lock(Gate);
            if (AwaitKeyFrame) {
                // Tested under Gate because the flag is shared with packets that may switch the
                // shown sender on another thread.
                if (!ContainsIdr(accessUnit))
                    return;
                AwaitKeyFrame = false;
            }
        }
        QByteArray bgra;
        int width = 0, height = 0, stride = 0;
        // Each picture is decoded even if no preview is due, because later pictures refer back to
        // earlier ones. The rate limit applies only to raising the event.
        if (!h264->TryDecode(accessUnit, bgra, width, height, stride))
            return;
        const auto jpeg = TelvoroVideoIo::ToJpeg(bgra, width, height, stride, TelvoroBuiltinEngine::PreviewMaxEdge);
        if (jpeg && !jpeg->isEmpty() && ShouldEmitPreview(false))
            VideoPreviewEvent.Raise(false, *jpeg);
    }

    void HandleSfuToDevice(QByteArrayView payload, quint32 rtpTimestamp)
    {
        // One message may carry several parts, handled in turn. A part that ends the call returns
        // at once, so later parts raise no events on it.
        SfuToDevice message;
        if (!message.ParseFromArray(payload.data(), int(payload.size())))
            return;
        if (message.has_speaker() && message.speaker().demux_id() != 0) {
            bool changed = false;
            const quint32 speaker = message.speaker().demux_id();
            {
                std::lock_guard lock(Gate);
                if (Disposed)
                    return;
                // The signed difference orders timestamps across the 32-bit wrap. After
                // 4294967290, a 5 differs by 11 and is accepted as newer, while 4294967280 differs
                // by -10 and is ignored.
                if (!HasSpeakerRtpTs || qint32(rtpTimestamp - SpeakerRtpTs) > 0) {
                    HasSpeakerRtpTs = true;
                    SpeakerRtpTs = rtpTimestamp;
                    if (speaker != SpeakerDemux) {
                        SpeakerDemux = speaker;
                        changed = true;
                    }
                }
            }
            if (changed) {
                SpeakerChangedEvent.Raise(speaker);
                // The speaker decides which device is asked for at full height, so the server has
                // to be told right away.
                SendVideoRequest();
            }
        }
        if (message.has_device_joined_or_left()) {
            if (message.device_joined_or_left().has_peek_info()) {
                const GroupCallPeekInfo peek = ToPeekInfo(message.device_joined_or_left().peek_info());
                // True only if the peek carried link state and it says revoked. This and the
                // expiry are tested before ObservePeek, so an ended link gives its own error text.
                if (peek.CallLinkRevoked == true) {
                    FailAndDispose(QStringLiteral("通话链接已撤销"));
                    return;
                }
                if (peek.CallLinkRevoked.has_value() && CallLinkExpire::IsExpired(peek.CallLinkExpirationUnixSeconds)) {
                    FailAndDispose(QStringLiteral("通话链接已过期"));
                    return;
                }
                ObservePeek(peek);
                // ObservePeek may just have ended the call as declined or removed; PeekUpdated
                // must not follow Failed in that case.
                if (IsDisposed())
                    return;
                PeekUpdatedEvent.Raise(peek);
            } else {
                // The server said that something changed but not what, so the owner is asked to
                // fetch the peek.
                NeedHttpPeekEvent.Raise();
            }
        }
        if (message.has_current_devices()) {
            std::set<quint32> withVideo;
            for (quint32 id : message.current_devices().demux_ids_with_video())
                if (id != 0)
                    withVideo.insert(id);
            bool raise = false;
            {
                std::lock_guard lock(Gate);
                if (Disposed)
                    return;
                // The first list is reported even when empty, since "nobody sends video" differs
                // from "not known yet".
                if (!SawForwardingVideo || withVideo != ForwardingVideo) {
                    ForwardingVideo = withVideo;
                    SawForwardingVideo = true;
                    raise = true;
                }
            }
            if (raise)
                ForwardingVideoChangedEvent.Raise(QList<quint32>(withVideo.begin(), withVideo.end()));
        }
        if (message.has_removed()) {
            bool waiting;
            {
                std::lock_guard lock(Gate);
                waiting = WaitingForApproval;
            }
            // The server uses the same message for a refused and a removed device; whether we were
            // still waiting decides the text.
            FailAndDispose(waiting ? QStringLiteral("管理员已拒绝加入") : QStringLiteral("管理员已移出"));
            return;
        }
        if (message.has_raised_hands()) {
            const auto &hands = message.raised_hands();
            bool local = false;
            {
                std::lock_guard lock(Gate);
                if (Disposed)
                    return;
                // After three quick changes RaiseSeq is 3: a confirmation of 2 leaves the message
                // being repeated, a confirmation of 3 stops it.
                if (hands.target_seqnum() >= RaiseSeq)
                    RaiseOutstanding = false;
                for (quint32 id : hands.demux_ids())
                    if (id == DemuxId && id != 0)
                        local = true;
            }
            // Raised for each such message, with the number of hands up and whether ours is among
            // them.
            RaisedHandsChangedEvent.Raise(hands.demux_ids_size(), local);
        }
    }

    void HandleDeviceToDevice(quint32 sender, QByteArrayView frame)
    {
        std::shared_ptr<ParticipantMessageKeys> keys;
        quint32 local;
        {
            std::lock_guard lock(Gate);
            if (Disposed)
                return;
            keys = Keys;
            local = DemuxId;
        }
        // The sender taken from the SSRC selects the secret, so a frame opens only with a key
        // added for that participant; without one it is dropped.
        const std::optional<QByteArray> plaintext = keys->TryOpen(sender, frame);
        if (!plaintext)
            return;
        DeviceToDevice message;
        if (!message.ParseFromArray(plaintext->constData(), int(plaintext->size())))
            return;
        if (message.has_heartbeat()) {
            const auto &beat = message.heartbeat();
            HeartbeatReceivedEvent.Raise(sender, beat.audio_muted(), beat.video_muted(), beat.sharing_screen());
        }
        if (message.has_leaving())
            ApplyLeaving(sender);
        if (message.has_reaction()) {
            const auto reaction = GroupCallOpaqueWire::TryReaction(QString::fromStdString(message.reaction().value()));
            if (reaction)
                ReactionReceivedEvent.Raise(sender, QString::fromStdString(reaction->reaction().value()));
        }
        if (message.has_remote_mute_request() && message.remote_mute_request().target_demux_id() == local &&
            local != 0) {
            // A request can only mute, never unmute. SetMuted also sends a heartbeat, so the
            // others see the new state before our own handler runs.
            SetMuted(true);
            RemoteMutedEvent.Raise(sender);
        }
    }

    void SetMuted(bool muted)
    {
        bool beat;
        {
            std::lock_guard lock(Gate);
            Muted = muted;
            // Before the media starts only the flag is kept; the first heartbeat from StartMedia
            // then carries it.
            beat = MediaStarted && !Disposed;
        }
        if (beat)
            SendHeartbeat();
    }

    // ---- sending to the SFU and through it ----

    // A data packet (payload type 101, never a marker) on one of the two data streams.
    void SendData(quint16 &streamSeq, quint32 &streamTimestamp, quint32 ssrc, QByteArrayView payload)
    {
        quint16 seq;
        quint32 timestamp;
        std::shared_ptr<TelvoroSrtpContext> srtp;
        std::shared_ptr<TelvoroIceAgent> ice;
        {
            std::lock_guard lock(Gate);
            if (!SendSrtp || !Ice || Disposed)
                return;
            // The references name fields of this object, so they are read and advanced only under
            // Gate. The timestamp is a plain counter here, one step for each packet, which lets
            // the receiver order messages.
            seq = streamSeq++;
            timestamp = streamTimestamp++;
            srtp = SendSrtp;
            ice = Ice;
        }
        Send(*ice, *srtp, TelvoroRtp::Build(seq, timestamp, ssrc, quint8(Wire::DataPayloadType), payload, false));
    }

    void SendDataToSfu(const DeviceToSfu &message)
    {
        const std::string bytes = message.SerializeAsString();
        SendData(DataSeq, DataTimestamp, Wire::DataToSfuSsrc, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    void SendDataThroughSfu(quint32 demuxId, const QByteArray &payload)
    {
        // Without a demux id there is no SSRC to send under, so the message is dropped.
        if (demuxId != 0)
            SendData(ThroughSeq, ThroughTs, demuxId + Wire::DataThroughSfuSsrcOffset, payload);
    }

    QByteArray EnsureSendSecretLocked()
    {
        // Gate must be held. The secret is made on first use and kept until teardown clears it, so
        // the one that EnsureSendSecret returns is the one our frames are encrypted with.
        if (SendSecret.size() != TelvoroFrameCrypto::SecretLength) {
            SendSecret = CryptoRandomSource()(TelvoroFrameCrypto::SecretLength);
            SendRatchetValue = 0;
            SendFrame = TelvoroFrameCrypto::FirstFrameCounter;
        }
        return SendSecret;
    }

    void SendEncryptedDeviceToDevice(DeviceToDevice message)
    {
        // The receivers take a sender's frames only with rising frame counters: a counter is taken
        // and its frame sent before the next one's, or a frame overtaken on another thread is lost.
        std::lock_guard ordered(ThroughOrder);
        QByteArray secret, groupId;
        quint8 ratchet;
        quint32 frame, local;
        {
            std::lock_guard lock(Gate);
            if (Disposed || DemuxId == 0)
                return;
            secret = EnsureSendSecretLocked();
            ratchet = SendRatchetValue;
            // The number is used up even if the frame then fails to leave; a gap does no harm,
            // whereas the same number twice under one secret would.
            frame = SendFrame++;
            local = DemuxId;
            groupId = GroupId;
        }
        // An id already present in the message is kept.
        if (!groupId.isEmpty() && message.group_id().empty())
            message.set_group_id(groupId.toStdString());
        const std::string plain = message.SerializeAsString();
        SendDataThroughSfu(local, TelvoroFrameCrypto::Encrypt(secret, ratchet, frame,
                                                              QByteArrayView(plain.data(), qsizetype(plain.size()))));
    }

    void SendHeartbeat()
    {
        bool muted, cameraMuted, sharing;
        {
            std::lock_guard lock(Gate);
            if (!MediaStarted || Disposed || DemuxId == 0)
                return;
            muted = Muted;
            cameraMuted = CameraMuted;
            sharing = Sharing;
        }
        // Called after Gate is released, because this takes ThroughOrder first and then Gate.
        // Holding Gate here would reverse that order and could deadlock with another sender.
        SendEncryptedDeviceToDevice(GroupCallOpaqueWire::Heartbeat(muted, cameraMuted, sharing, {}));
    }

    void SendVideoRequest()
    {
        DeviceToSfu message;
        {
            std::lock_guard lock(Gate);
            if (Disposed || !MediaStarted)
                return;
            const quint32 chosen = ChosenVideoLocked();
            auto *request = message.mutable_video_request();
            request->set_max_kbps(NormalMaxReceiveKbps);
            request->set_active_speaker_height(chosen != 0 ? OverlayVideoHeight : 0);
            // Each remote device gets an entry, but only the chosen one a height. With {16, 32}
            // and speaker 32, 16 is asked for at 0 and 32 at OverlayVideoHeight.
            for (quint32 id : RemoteDemux) {
                auto *entry = request->add_requests();
                entry->set_demux_id(id);
                entry->set_height(id == chosen ? OverlayVideoHeight : 0);
            }
        }
        SendDataToSfu(message);
    }

    void SendRaiseHand()
    {
        DeviceToSfu message;
        {
            std::lock_guard lock(Gate);
            if (Disposed || !MediaStarted)
                return;
            message.mutable_raise_hand()->set_raise(Raise);
            // A repeat carries the same number as the first sending, so the server can confirm
            // whichever copy arrives.
            message.mutable_raise_hand()->set_seqnum(RaiseSeq);
        }
        SendDataToSfu(message);
    }

    void SendLeaveToSfu()
    {
        DeviceToSfu message;
        message.mutable_leave();
        SendDataToSfu(message);
    }

    // ---- the end ----

    // True for the one caller that disposes; the others wait for it (unless it is their own thread,
    // as in a Failed handler that disposes).
    bool BeginDispose()
    {
        // The atomic exchange picks one caller. Others wait until the teardown is done, and a
        // caller arriving later still finds DisposeDone set and returns at once.
        if (!DisposeStarted.exchange(true)) {
            std::lock_guard lock(DoneMutex);
            DisposingThread = std::this_thread::get_id();
            return true;
        }
        std::unique_lock lock(DoneMutex);
        if (DisposingThread != std::this_thread::get_id())
            DoneChanged.wait(lock, [this] { return DisposeDone; });
        return false;
    }

    void EndDispose()
    {
        std::lock_guard lock(DoneMutex);
        DisposeDone = true;
        DoneChanged.notify_all();
    }

    void FailAndDispose(const QString &error)
    {
        if (!BeginDispose())
            return;
        // Failed is raised before the teardown, and a throwing handler is swallowed: otherwise
        // EndDispose would not run and waiting threads would hang. Only the first failure is
        // reported, as later ones stop at BeginDispose.
        try {
            FailedEvent.Raise(error);
        } catch (...) {
        }
        FinishDispose();
        EndDispose();
    }

    void DisposeCall()
    {
        if (!BeginDispose())
            return;
        // The quiet end: the same teardown as after a failure, but without the Failed event.
        FinishDispose();
        EndDispose();
    }

    void FinishDispose()
    {
        quint32 local;
        {
            std::lock_guard lock(Gate);
            if (Disposed)
                return;
            local = DemuxId;
        }
        // The farewells need the agent, the SRTP context and the send secret, so they go before
        // Disposed is set. The leave to the server is sent twice because datagrams can be lost and
        // nothing confirms it.
        SendDataThroughSfuLeaving(local);
        SendLeaveToSfu();
        SendLeaveToSfu();
        std::shared_ptr<TelvoroIceAgent> ice;
        std::shared_ptr<TelvoroOpusCodec> opus;
        std::map<quint32, std::shared_ptr<TelvoroOpusCodec>> decoders;
        std::shared_ptr<TelvoroAudioIo> audio;
        std::shared_ptr<TelvoroH264Codec> h264;
        std::shared_ptr<TelvoroVideoIo> camera;
        std::shared_ptr<TelvoroScreenIo> screen;
        std::shared_ptr<std::stop_source> media, timeout;
        {
            std::lock_guard lock(Gate);
            if (Disposed)
                return;
            // From here the send and receive methods return at once. What must be shut down is
            // moved into locals in the same locked step, so no other thread can pick it up half
            // closed.
            Disposed = true;
            ice = std::move(Ice);
            SendSrtp.reset();
            RecvSrtp.reset();
            opus = std::move(Opus);
            decoders = std::move(Decoders);
            Decoders.clear();
            MixQueues.clear();
            audio = std::move(Audio);
            h264 = std::move(H264);
            Assemblers.clear();
            camera = std::move(VideoIo);
            screen = std::move(ScreenIo);
            media = std::move(MediaCts);
            timeout = std::move(ConnectTimeout);
            SendSecret.clear();
            Keys = std::make_shared<ParticipantMessageKeys>();
            LeavingDemux.clear();
            GroupId.clear();
        }
        // Timers are stopped before the devices, so periodic work does not start on objects being
        // closed.
        if (timeout)
            timeout->request_stop();
        if (media)
            media->request_stop();
        const auto disposed = [this](std::string_view name) {
            if (Media.Disposed)
                Media.Disposed(name);
        };
        // Objects are disposed without Gate, so a callback still running on one of their threads
        // can take it, see Disposed and return.
        if (ice) {
            ice->Dispose();
            disposed("ice");
        }
        if (opus) {
            opus->Dispose();
            disposed("opus");
        }
        for (auto &[ssrc, decoder] : decoders)
            decoder->Dispose();
        if (audio) {
            audio->Dispose();
            disposed("audio");
        }
        if (h264) {
            h264->Dispose();
            disposed("h264");
        }
        if (camera) {
            camera->Dispose();
            disposed("camera");
        }
        if (screen) {
            screen->Dispose();
            disposed("screen");
        }
    }

    void SendDataThroughSfuLeaving(quint32 local)
    {
        if (local != 0)
            SendEncryptedDeviceToDevice(GroupCallOpaqueWire::LeavingRtp());
    }
};

TelvoroGroupCall::TelvoroGroupCall(TelvoroGroupCallOptions options)
    : m_impl(std::make_shared<Impl>(std::move(options)))
{}

TelvoroGroupCall::~TelvoroGroupCall()
{
    // Callbacks may still hold Impl for a moment, so destruction alone would not end the call.
    // This ends it, and waits if another thread is already doing so.
    m_impl->DisposeCall();
}

TelvoroEngineEvent<> &TelvoroGroupCall::Connected() { return m_impl->ConnectedEvent; }
TelvoroEngineEvent<> &TelvoroGroupCall::WaitingForApproval() { return m_impl->WaitingForApprovalEvent; }
TelvoroEngineEvent<QString> &TelvoroGroupCall::Failed() { return m_impl->FailedEvent; }
TelvoroEngineEvent<bool, QByteArray> &TelvoroGroupCall::VideoPreview() { return m_impl->VideoPreviewEvent; }
TelvoroEngineEvent<qint32, bool> &TelvoroGroupCall::RaisedHandsChanged() { return m_impl->RaisedHandsChangedEvent; }
TelvoroEngineEvent<quint32> &TelvoroGroupCall::SpeakerChanged() { return m_impl->SpeakerChangedEvent; }
TelvoroEngineEvent<QList<quint32>> &TelvoroGroupCall::ForwardingVideoChanged()
{
    return m_impl->ForwardingVideoChangedEvent;
}
TelvoroEngineEvent<GroupCallPeekInfo> &TelvoroGroupCall::PeekUpdated() { return m_impl->PeekUpdatedEvent; }
TelvoroEngineEvent<> &TelvoroGroupCall::NeedHttpPeek() { return m_impl->NeedHttpPeekEvent; }
TelvoroEngineEvent<quint32> &TelvoroGroupCall::RemoteMuted() { return m_impl->RemoteMutedEvent; }
TelvoroEngineEvent<quint32, bool, bool, bool> &TelvoroGroupCall::HeartbeatReceived()
{
    return m_impl->HeartbeatReceivedEvent;
}
TelvoroEngineEvent<quint32> &TelvoroGroupCall::LeavingReceived() { return m_impl->LeavingReceivedEvent; }
TelvoroEngineEvent<quint32, QString> &TelvoroGroupCall::ReactionReceived() { return m_impl->ReactionReceivedEvent; }

void TelvoroGroupCall::BindGroupId(const QByteArray &groupId)
{
    // May be called before or after joining; messages sent from then on carry the id.
    std::lock_guard lock(m_impl->Gate);
    m_impl->GroupId = groupId;
}

QCoro::Task<std::optional<GroupCallJoinInfo>> TelvoroGroupCall::JoinAsync(
    std::optional<QList<CallingIceServer>> iceServers, GroupCallJoinFunction join, std::stop_token ct, bool sendVideo,
    bool waitForApproval)
{
    {
        std::lock_guard lock(m_impl->Gate);
        // Not a coroutine itself, so this throws at the call and not when the task is awaited.
        // DisposeStarted is tested as well because Disposed is set only after the leave messages
        // have gone.
        if (m_impl->Disposed || m_impl->DisposeStarted.load())
            throw Corvanti::ObjectDisposedException(QString::fromLatin1(ClassName));
        if (sendVideo) {
            m_impl->SendVideo = true;
            m_impl->CameraMuted = false;
        }
    }
    // The task gets its own shared pointer, so it can finish or fail in order even if this object
    // is destroyed while it waits.
    return Impl::JoinWorker(m_impl, std::move(iceServers), std::move(join), std::move(ct), waitForApproval);
}

quint32 TelvoroGroupCall::LocalDemuxId() const
{
    std::lock_guard lock(m_impl->Gate);
    return m_impl->DemuxId;
}

quint8 TelvoroGroupCall::SendRatchet() const
{
    std::lock_guard lock(m_impl->Gate);
    return m_impl->SendRatchetValue;
}

QByteArray TelvoroGroupCall::EnsureSendSecret()
{
    std::lock_guard lock(m_impl->Gate);
    return m_impl->EnsureSendSecretLocked();
}

void TelvoroGroupCall::AddReceiveSecret(quint32 demuxId, quint8 ratchet, const QByteArray &secret)
{
    std::shared_ptr<ParticipantMessageKeys> keys;
    {
        std::lock_guard lock(m_impl->Gate);
        if (m_impl->Disposed)
            return;
        // Only the store's pointer is copied under Gate. If the call ends in between, the secret
        // lands in a store that has already been replaced.
        keys = m_impl->Keys;
    }
    keys->AddReceiveSecret(demuxId, ratchet, secret);
}

void TelvoroGroupCall::ObservePeek(const GroupCallPeekInfo &peek)
{
    m_impl->ObservePeek(peek);
}

void TelvoroGroupCall::ObserveLeaving(quint32 demuxId, const QByteArray &groupId)
{
    {
        std::lock_guard lock(m_impl->Gate);
        if (m_impl->Disposed || demuxId == 0 || demuxId == m_impl->DemuxId)
            return;
        // A different group is rejected only if both ids are known; with either one empty the
        // message is taken as meant for this call.
        if (!m_impl->GroupId.isEmpty() && !groupId.isEmpty() && m_impl->GroupId != groupId)
            return;
    }
    m_impl->ApplyLeaving(demuxId);
}

void TelvoroGroupCall::SetMuted(bool muted)
{
    m_impl->SetMuted(muted);
}

void TelvoroGroupCall::SetCameraMuted(bool muted)
{
    bool camera, beat;
    {
        std::lock_guard lock(m_impl->Gate);
        m_impl->CameraMuted = muted;
        if (!muted)
            m_impl->SendVideo = true;
        // Unmuting opens a camera only if media runs, nothing is being shared and none is open.
        // Muting closes nothing: OnVideoCaptured then sends black.
        camera = m_impl->MediaStarted && !muted && !m_impl->Sharing && !m_impl->VideoIo;
        beat = m_impl->MediaStarted && !m_impl->Disposed;
    }
    if (camera)
        m_impl->StartCamera();
    // Tells the others of the change now instead of at the next heartbeat.
    if (beat)
        m_impl->SendHeartbeat();
}

void TelvoroGroupCall::SetScreenSharing(bool sharing)
{
    bool screen = false, camera = false, beat;
    std::shared_ptr<TelvoroScreenIo> stop;
    {
        std::lock_guard lock(m_impl->Gate);
        // A repeated request must not force a key frame or open a second grabber.
        if (m_impl->Sharing == sharing)
            return;
        m_impl->Sharing = sharing;
        // The picture source changes in either direction, so the next picture is made decodable on
        // its own.
        m_impl->VideoMarker = true;
        if (sharing) {
            m_impl->SendVideo = true;
            screen = m_impl->MediaStarted;
        } else {
            stop = std::move(m_impl->ScreenIo);
            m_impl->ScreenIo.reset();
            // A camera left open while sharing simply has its pictures accepted again; one is
            // opened here only if none exists.
            camera = m_impl->MediaStarted && !m_impl->CameraMuted && !m_impl->VideoIo;
        }
        beat = m_impl->MediaStarted && !m_impl->Disposed;
    }
    if (stop)
        stop->Dispose();
    if (screen)
        m_impl->StartScreen();
    if (camera)
        m_impl->StartCamera();
    if (beat)
        m_impl->SendHeartbeat();
}

void TelvoroGroupCall::SetRaisedHand(bool raise)
{
    bool send;
    {
        std::lock_guard lock(m_impl->Gate);
        m_impl->Raise = raise;
        // The number goes up even if the wanted state is the same, so each call needs a
        // confirmation of its own.
        ++m_impl->RaiseSeq;
        m_impl->RaiseOutstanding = true;
        send = m_impl->MediaStarted && !m_impl->Disposed;
    }
    if (send)
        m_impl->SendRaiseHand();
    // Does nothing before the media starts; StartMedia then sends the outstanding state and starts
    // the pump itself.
    m_impl->StartRaisePump();
}

void TelvoroGroupCall::SendReaction(const QString &value)
{
    // A value that TryReaction rejects is dropped before anything is sent or shown.
    const auto reaction = GroupCallOpaqueWire::TryReaction(value);
    if (!reaction)
        return;
    quint32 local;
    {
        std::lock_guard lock(m_impl->Gate);
        if (m_impl->Disposed || !m_impl->MediaStarted || m_impl->DemuxId == 0)
            return;
        local = m_impl->DemuxId;
    }
    m_impl->SendEncryptedDeviceToDevice(*reaction);
    // Raised here for ourselves, since OnMedia skips our own messages if they are relayed back.
    m_impl->ReactionReceivedEvent.Raise(local, QString::fromStdString(reaction->reaction().value()));
}

void TelvoroGroupCall::SendRemoteMute(quint32 targetDemuxId)
{
    {
        std::lock_guard lock(m_impl->Gate);
        if (targetDemuxId == 0 || targetDemuxId == m_impl->DemuxId || m_impl->Disposed || m_impl->DemuxId == 0)
            return;
    }
    group_call::DeviceToDevice message;
    message.mutable_remote_mute_request()->set_target_demux_id(targetDemuxId);
    // This is a request to the other device, encrypted like the rest of the participant messages;
    // that device applies it.
    m_impl->SendEncryptedDeviceToDevice(message);
}

void TelvoroGroupCall::SendAdminAction(AdminKind kind, quint32 demuxId)
{
    {
        std::lock_guard lock(m_impl->Gate);
        if (demuxId == 0 || m_impl->Disposed || !m_impl->MediaStarted || demuxId == m_impl->DemuxId)
            return;
    }
    group_call::DeviceToSfu message;
    group_call::DeviceToSfu::GenericAdminAction *action = nullptr;
    switch (kind) {
    case AdminKind::Approve:
        action = message.mutable_approve();
        break;
    case AdminKind::Deny:
        action = message.mutable_deny();
        break;
    case AdminKind::Remove:
        action = message.mutable_remove();
        break;
    // Anything other than the three kinds above is sent as a block, so a new AdminKind needs a
    // case of its own.
    default:
        action = message.mutable_block();
        break;
    }
    action->set_target_demux_id(demuxId);
    m_impl->SendDataToSfu(message);
}

void TelvoroGroupCall::Dispose()
{
    m_impl->DisposeCall();
}

void TelvoroGroupCall::FailAndDispose(const QString &error)
{
    m_impl->FailAndDispose(error);
}

QList<qint16> TelvoroGroupCall::MixSaturating(const std::vector<QList<qint16>> &frames)
{
    // The result is as long as the longest frame, and shorter ones count as silence past their
    // end. No frames give an empty list.
    qsizetype length = 0;
    for (const auto &frame : frames)
        length = std::max(length, frame.size());
    QList<qint16> out(length, 0);
    for (qsizetype i = 0; i < length; ++i) {
        qint32 sum = 0;
        for (const auto &frame : frames)
            if (i < frame.size())
                sum += frame[i];
        // The sum is formed in 32 bits and then limited, so loud passages clip instead of wrapping
        // round to the opposite sign: 30000 + 10000 gives 32767, and -30000 - 10000 gives -32768.
        out[i] = qint16(std::clamp<qint32>(sum, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
    }
    return out;
}

} // namespace Quelvan::Core::Util
