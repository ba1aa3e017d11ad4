/*
 * Records the commands given to the media side of a call as lines of text and lets a test raise
 * the events that would come back from it. The one-to-one engine keeps a set of held call ids:
 * creating a call or receiving an offer adds one, and a hangup or busy that finds its id there
 * removes it and raises the ended event. A group call runs the caller's join function, takes its
 * demux id from the answer and can be told to fail afterwards. The factory hands out group calls
 * and keeps them, so a test can still examine one after its user has let go of it. The logs and
 * the held set have locks of their own, because commands and checks may come from different
 * threads.
 */
#pragma once
// Stand-ins for the media side of calls: an engine and group calls that record what they are told
// and raise their events the way the real ones do (on the calling thread or on one of their own).

#include "client/calling/ITelvoroGroupCall.h"
#include "client/calling/ITelvoroEngine.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Quelvan::Testing::Calls {

using namespace Qt::StringLiterals;

using Core::Util::CallingIceServer;
using Core::Util::GroupCallJoinFunction;
using Core::Util::GroupCallJoinInfo;
using Core::Util::GroupCallPeekInfo;
using Core::Util::ITelvoroGroupCall;
using Core::Util::TelvoroEngineEvent;
using Core::Util::TelvoroSetupMessage;

// What a fake was told, in order; read from any thread.
class CallLog {
public:
    // Appends under the lock, so lines from several threads keep one definite order and the list
    // is not changed while another thread copies it.
    void Add(const QString &line)
    {
        std::lock_guard lock(m_gate);
        m_lines << line;
    }
    // Hands out a copy taken under the lock. The caller can walk it for as long as it likes while
    // new lines are added, but has to ask again to see them.
    QStringList Lines() const
    {
        std::lock_guard lock(m_gate);
        return m_lines;
    }
    // Matches a whole line, not a part of one: "accept 4" is not found when the log holds "accept
    // 42".
    bool Has(const QString &line) const { return Lines().contains(line); }
    // Filters by plain text prefix in log order, so "offer 7" would also match "offer 77"; end the
    // prefix with a space where ids could overlap.
    QStringList Starting(const QString &prefix) const
    {
        QStringList out;
        // The loop runs over a snapshot that lives until the loop ends. The lock is already
        // released by then, so a long scan does not hold up Add.
        for (const QString &line : Lines())
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

private:
    mutable std::mutex m_gate;
    QStringList m_lines;
};

class FakeEngine final : public Core::Util::ITelvoroEngine {
public:
    std::atomic<bool> Ready{true};
    // Outgoing calls count up from 0x5000, which the log shows as 20480. The ids tests pick by
    // hand must stay below that to keep the two kinds apart.
    std::atomic<quint64> NextCallId{0x5000};
    CallLog Log;

    bool IsReady() const override { return Ready; }
    TelvoroEngineEvent<TelvoroSetupMessage> &OutgoingSetupMessage() override { return m_setup; }
    TelvoroEngineEvent<quint64> &NeedsProceed() override { return m_proceed; }
    TelvoroEngineEvent<quint64, QString> &CallStateChanged() override { return m_state; }
    TelvoroEngineEvent<quint64, QString> &CallEnded() override { return m_ended; }
    TelvoroEngineEvent<quint64, bool, QByteArray> &VideoPreview() override { return m_preview; }

    void SetSelfUuid(const QUuid &uuid) override { Log.Add(u"self "_s + uuid.toString(QUuid::WithoutBraces)); }
    // The id is held before it is returned, so a hangup that follows at once finds the call. The
    // unnamed arguments leave no trace in the log.
    quint64 CreateOutgoingCall(const QString &remoteUserId, bool, qint32) override
    {
        const quint64 id = NextCallId++;
        Hold(id);
        Log.Add(u"create %1 %2"_s.arg(remoteUserId).arg(id));
        return id;
    }
    // Logs the number of servers, with -1 for no list at all, so that "proceed 42 -1" (nothing
    // given) differs from "proceed 42 0" (an empty list).
    void Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &servers) override
    {
        Log.Add(u"proceed %1 %2"_s.arg(callId).arg(servers ? servers->size() : -1));
    }
    void Accept(quint64 callId) override { Log.Add(u"accept %1"_s.arg(callId)); }
    // Ends a held call and reports it at once, as the engine does.
    void Hangup(quint64 callId) override
    {
        Log.Add(u"hangup %1"_s.arg(callId));
        // Release says yes once per held call, so the ended event is raised once however many
        // endings arrive. Its lock is already free when the event goes out, so a listener may call
        // back into Held or SilenceOf.
        if (Release(callId))
            m_ended.Raise(callId, u"LocalHangup"_s);
    }
    // The flag is logged as 1 or 0: "sent 42 1" when the message went out, "sent 42 0" when it did
    // not.
    void CallSetupSent(quint64 callId, bool ok) override { Log.Add(u"sent %1 %2"_s.arg(callId).arg(ok)); }
    void ReceivedOffer(const QString &remoteUserId, qint32 remoteDeviceId, qint32 localDeviceId, quint32,
                       quint64 callId, qint32 offerType, const QByteArray &, const QByteArray &senderIdentityKey,
                       const QByteArray &receiverIdentityKey) override
    {
        // Held from here on, which lets a later hangup or busy for this id raise the ended event.
        Hold(callId);
        // Both identity keys are logged in hex, sender first, so a test can tell swapped keys and
        // a missing leading byte from the line alone.
        Log.Add(u"offer %1 %2.%3 local %4 type %5 keys %6 %7"_s.arg(callId)
                    .arg(remoteUserId)
                    .arg(remoteDeviceId)
                    .arg(localDeviceId)
                    .arg(offerType)
                    .arg(QString::fromLatin1(senderIdentityKey.toHex()), QString::fromLatin1(receiverIdentityKey.toHex())));
    }
    void ReceivedAnswer(const QString &, qint32, quint64 callId, const QByteArray &opaque, const QByteArray &,
                        const QByteArray &) override
    {
        Log.Add(u"answer %1 %2"_s.arg(callId).arg(QString::fromLatin1(opaque)));
    }
    void ReceivedIce(const QString &, qint32, quint64 callId, const std::optional<QList<QByteArray>> &opaques) override
    {
        // A missing list and an empty one give the same line, with nothing after the id. Two
        // candidates "c1" and "c2" for call 42 give "ice 42 c1,c2".
        QStringList parts;
        for (const QByteArray &opaque : opaques.value_or(QList<QByteArray>()))
            parts << QString::fromLatin1(opaque);
        Log.Add(u"ice %1 %2"_s.arg(callId).arg(parts.join(u',')));
    }
    void ReceivedHangup(const QString &, qint32, quint64 callId, qint32 hangupType, qint32) override
    {
        // Logged even for a call that is not held: a hangup for an unknown id 9 leaves its line
        // but raises no event.
        Log.Add(u"remote hangup %1 %2"_s.arg(callId).arg(hangupType));
        if (Release(callId))
            m_ended.Raise(callId, hangupType == 3 ? u"Busy"_s : u"RemoteHangup"_s);
    }
    void ReceivedBusy(const QString &, qint32, quint64 callId) override
    {
        Log.Add(u"remote busy %1"_s.arg(callId));
        if (Release(callId))
            m_ended.Raise(callId, u"Busy"_s);
    }
    void SetMuted(bool muted) override { Log.Add(u"muted %1"_s.arg(muted)); }
    void SetCameraMuted(bool muted) override { Log.Add(u"camera muted %1"_s.arg(muted)); }
    void SetScreenSharing(bool sharing) override { Log.Add(u"sharing %1"_s.arg(sharing)); }
    // How long the peer of a held call has been silent: what the test sets.
    std::optional<std::chrono::milliseconds> SilenceOf(quint64 callId) const override
    {
        // A call that is not held has no silence to report, which differs from a silence of zero.
        std::lock_guard lock(m_gate);
        if (!m_held.contains(callId))
            return std::nullopt;
        return Silence;
    }
    // One value for all held calls, atomic because the test sets it while other threads may ask.
    std::atomic<std::chrono::milliseconds> Silence{std::chrono::milliseconds(0)};

    // The calls the engine holds now (created or offered, not ended).
    QSet<quint64> Held() const
    {
        std::lock_guard lock(m_gate);
        return m_held;
    }
    // The Raise methods do not look at the held set, so a test can also report on a call the
    // engine does not have, as a late or stray event would.
    void RaiseState(quint64 callId, const QString &state) { m_state.Raise(callId, state); }
    void RaiseSetup(const TelvoroSetupMessage &message) { m_setup.Raise(message); }
    void RaiseProceed(quint64 callId) { m_proceed.Raise(callId); }
    void RaisePreview(quint64 callId, bool local, const QByteArray &jpeg) { m_preview.Raise(callId, local, jpeg); }

private:
    // Holding an id twice leaves one entry, so a repeated offer still needs just one Release.
    void Hold(quint64 id)
    {
        std::lock_guard lock(m_gate);
        m_held.insert(id);
    }
    // Returns whether the id was there. Callers raise the ended event on that answer alone, which
    // keeps a second ending silent.
    bool Release(quint64 id)
    {
        std::lock_guard lock(m_gate);
        return m_held.remove(id);
    }

    mutable std::mutex m_gate;
    QSet<quint64> m_held;
    TelvoroEngineEvent<TelvoroSetupMessage> m_setup;
    TelvoroEngineEvent<quint64> m_proceed;
    TelvoroEngineEvent<quint64, QString> m_state;
    TelvoroEngineEvent<quint64, QString> m_ended;
    TelvoroEngineEvent<quint64, bool, QByteArray> m_preview;
};

class FakeGroupCall final : public ITelvoroGroupCall {
public:
    CallLog Log;
    // The join fails with an error other than a cancellation.
    bool FailJoin = false;
    // Zero until a join has been answered; Join then stores the id from the answer, so a test can
    // wait on it to know that the join is through.
    std::atomic<quint32> Demux{0};
    std::atomic<bool> Disposed{false};

    TelvoroEngineEvent<> &Connected() override { return m_connected; }
    TelvoroEngineEvent<> &WaitingForApproval() override { return m_waiting; }
    TelvoroEngineEvent<QString> &Failed() override { return m_failed; }
    TelvoroEngineEvent<bool, QByteArray> &VideoPreview() override { return m_preview; }
    TelvoroEngineEvent<qint32, bool> &RaisedHandsChanged() override { return m_hands; }
    TelvoroEngineEvent<quint32> &SpeakerChanged() override { return m_speaker; }
    TelvoroEngineEvent<QList<quint32>> &ForwardingVideoChanged() override { return m_forwarding; }
    TelvoroEngineEvent<GroupCallPeekInfo> &PeekUpdated() override { return m_peek; }
    TelvoroEngineEvent<> &NeedHttpPeek() override { return m_needPeek; }
    TelvoroEngineEvent<quint32> &RemoteMuted() override { return m_remoteMuted; }
    TelvoroEngineEvent<quint32, bool, bool, bool> &HeartbeatReceived() override { return m_heartbeat; }
    TelvoroEngineEvent<quint32> &LeavingReceived() override { return m_leaving; }
    TelvoroEngineEvent<quint32, QString> &ReactionReceived() override { return m_reaction; }

    void BindGroupId(const QByteArray &groupId) override { Log.Add(u"group "_s + QString::fromLatin1(groupId.toHex())); }
    QCoro::Task<std::optional<GroupCallJoinInfo>> JoinAsync(std::optional<QList<CallingIceServer>> iceServers,
                                                            GroupCallJoinFunction join, std::stop_token ct, bool sendVideo,
                                                            bool waitForApproval) override
    {
        // Logged before the join coroutine starts, so the request shows in the log even when the
        // join is later held, stopped or failed. As in the engine, -1 stands for no server list.
        Log.Add(u"join servers %1 video %2 approval %3"_s.arg(iceServers ? iceServers->size() : -1)
                    .arg(sendVideo)
                    .arg(waitForApproval));
        // The coroutine gets a bare pointer to this object, which therefore has to outlive the
        // join; the factory's Made list sees to that.
        return Join(this, std::move(join), std::move(ct));
    }
    quint32 LocalDemuxId() const override { return Demux; }
    quint8 SendRatchet() const override { return 4; }
    // A fixed secret, so that a test can compare the key sent to the members with 32 times 's'.
    QByteArray EnsureSendSecret() override { return QByteArray(32, 's'); }
    void AddReceiveSecret(quint32 demuxId, quint8 ratchet, const QByteArray &secret) override
    {
        // Just the first byte of the secret is logged. Tests fill a whole secret with one letter,
        // so "key 33 5 a" is enough to tell whose key was applied.
        Log.Add(u"key %1 %2 %3"_s.arg(demuxId).arg(ratchet).arg(QString::fromLatin1(secret.left(1))));
    }
    void ObservePeek(const GroupCallPeekInfo &peek) override { Log.Add(u"observe %1"_s.arg(peek.DeviceCount)); }
    void ObserveLeaving(quint32 demuxId, const QByteArray &) override { Log.Add(u"leaving %1"_s.arg(demuxId)); }
    void SetMuted(bool muted) override { Log.Add(u"muted %1"_s.arg(muted)); }
    void SetCameraMuted(bool muted) override { Log.Add(u"camera muted %1"_s.arg(muted)); }
    void SetScreenSharing(bool sharing) override { Log.Add(u"sharing %1"_s.arg(sharing)); }
    void SetRaisedHand(bool raise) override { Log.Add(u"hand %1"_s.arg(raise)); }
    void SendReaction(const QString &value) override { Log.Add(u"reaction "_s + value); }
    void SendRemoteMute(quint32 demuxId) override { Log.Add(u"remote mute %1"_s.arg(demuxId)); }
    void SendAdminAction(AdminKind kind, quint32 demuxId) override
    {
        // The kind is logged as its number, so the lines depend on the order of the AdminKind
        // values.
        Log.Add(u"admin %1 %2"_s.arg(qint32(kind)).arg(demuxId));
    }
    void Dispose() override
    {
        // The exchange lets one caller win, so repeated or concurrent disposals leave a single
        // "dispose" line.
        if (!Disposed.exchange(true))
            Log.Add(u"dispose"_s);
    }
    void FailAndDispose(const QString &error) override
    {
        // Once disposed, a call reports no failure any more.
        if (Disposed)
            return;
        // Raised before the disposal, so listeners hear the reason first. One that disposes the
        // call itself does no harm, as the Dispose below then does nothing.
        m_failed.Raise(error);
        Dispose();
    }

    void RaiseConnected() { m_connected.Raise(); }
    void RaisePeek(const GroupCallPeekInfo &peek) { m_peek.Raise(peek); }
    void RaiseFailed(const QString &message) { m_failed.Raise(message); }
    void RaiseSpeaker(quint32 demux) { m_speaker.Raise(demux); }

private:
    static QCoro::Task<std::optional<GroupCallJoinInfo>> Join(FakeGroupCall *self, GroupCallJoinFunction join,
                                                              std::stop_token ct)
    {
        // Calls the given join function with fixed credentials, which a test finds again in the
        // join parameters.
        auto joining = join(u"ufrag"_s, u"pwd"_s, QByteArray(32, 'd'), ct);
        std::optional<GroupCallJoinInfo> info = co_await std::move(joining);
        // Checked after the answer has come, so a failing join has still made its request.
        if (self->FailJoin)
            throw std::runtime_error("the SFU went away");
        // An empty answer leaves Demux as it was and is passed on as it is, without an error.
        if (info)
            self->Demux = info->DemuxId;
        co_return info;
    }

    TelvoroEngineEvent<> m_connected;
    TelvoroEngineEvent<> m_waiting;
    TelvoroEngineEvent<QString> m_failed;
    TelvoroEngineEvent<bool, QByteArray> m_preview;
    TelvoroEngineEvent<qint32, bool> m_hands;
    TelvoroEngineEvent<quint32> m_speaker;
    TelvoroEngineEvent<QList<quint32>> m_forwarding;
    TelvoroEngineEvent<GroupCallPeekInfo> m_peek;
    TelvoroEngineEvent<> m_needPeek;
    TelvoroEngineEvent<quint32> m_remoteMuted;
    TelvoroEngineEvent<quint32, bool, bool, bool> m_heartbeat;
    TelvoroEngineEvent<quint32> m_leaving;
    TelvoroEngineEvent<quint32, QString> m_reaction;
};

class FakeGroupCalls final : public Core::Util::ITelvoroGroupCallFactory {
public:
    // Copied into each call when it is created, so set it before the call starts; a later change
    // does not reach calls already made.
    bool FailJoins = false;
    // Shares ownership with the handler, so a reference from Last stays valid until this list is
    // cleared.
    std::vector<std::shared_ptr<FakeGroupCall>> Made;

    std::shared_ptr<ITelvoroGroupCall> Create() override
    {
        auto call = std::make_shared<FakeGroupCall>();
        call->FailJoin = FailJoins;
        Made.push_back(call);
        return call;
    }
    // Needs at least one call made: back() of an empty vector is undefined, so wait for or assert
    // a created call first.
    FakeGroupCall &Last() { return *Made.back(); }
};

} // namespace Quelvan::Testing::Calls
