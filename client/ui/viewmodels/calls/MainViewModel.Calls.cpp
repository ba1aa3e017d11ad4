// The call the account is in, as the in-call overlay shows it: whether it is open, its title and
// subtitle, the labels and gates of its buttons, the video pictures and the passing notes of a group
// call; and the in-call commands through the facade's call commands.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/calls/CallHistoryRules.h"
#include "common/Tasks.h"

#include <QBuffer>
#include <QImageReader>

namespace Quelvan::Controls::ViewModels {

using Core::Models::DirectCallMediaKind;
using Core::Models::DirectCallPhase;
using Core::Models::DirectCallSession;

namespace {

// Names of the computed properties that read m_activeCall, announced along with it by
// SetActiveCall. A getter that starts to depend on the session has to be added here, or bindings
// on it keep the old value when the call changes. As a namespace-scope list, its backing array
// lives as long as the program, so it can be passed on freely.
const std::initializer_list<const char *> ActiveCallDependents = {
    "IsCallOverlayOpen",          "IsIncomingCall",
    "IsOutgoingCall",             "IsCallConnected",
    "CanAcceptIncomingCall",      "CallOverlayTitle",
    "CallOverlaySubtitle",        "AcceptCallLabel",
    "DeclineCallLabel",           "CallMuteLabel",
    "CanMuteCall",                "ShowCallVideo",
    "CallOverlayCardWidth",       "CanToggleCallCamera",
    "CallCameraLabel",            "CanShareCallScreen",
    "CallScreenShareLabel",       "CanRaiseCallHand",
    "CanSendCallReaction",        "CallHandLabel",
    "CanApproveCallLinkJoiner",   "CallLinkPendingJoinerLabel",
    "CanRemoveCallLinkParticipant", "CallLinkActivePeerLabel",
    "CanRemoteMuteCall",          "CallRemoteMuteLabel",
    "ShowCallHangup",             "CallOverlayTitleShown"};

// Phases in which this side has placed, joined or is in the call. IncomingRinging is left out, so
// video, camera and screen sharing stay closed until the call is answered.
bool isLive(DirectCallPhase phase)
{
    return phase == DirectCallPhase::OutgoingRinging || phase == DirectCallPhase::Connecting ||
           phase == DirectCallPhase::Connected;
}

// Narrower than isLive: an outgoing call that still rings does not count.
bool isJoiningOrIn(DirectCallPhase phase)
{
    return phase == DirectCallPhase::Connecting || phase == DirectCallPhase::Connected;
}

// Used for the subtitle's wording only, where either mark is enough. The gates of the group
// buttons read IsGroup alone.
bool isGroupLike(const DirectCallSession &call)
{
    return call.IsGroup || call.Media == DirectCallMediaKind::Group;
}

// Picks the first joiner that has an id and is not this device. With LocalDemuxId 5 and joiners 0,
// 5, 9 the result is 9. Callers check first that LocalDemuxId is not 0; without an own id the
// local entry could not be told apart and might be returned as the other peer.
MainViewModel::CallPeer firstOther(const DirectCallSession &call)
{
    for (const auto &joiner : call.ActiveJoiners)
        if (joiner.DemuxId != 0 && joiner.DemuxId != call.LocalDemuxId)
            return {true, joiner.Label, joiner.DemuxId};
    return {};
}

QString count(int n)
{
    return QString::number(n);
}

} // namespace

// ---- State --------------------------------------------------------------------------------------

void MainViewModel::SetActiveCall(const std::optional<DirectCallSession> &session)
{
    // A call counts as on only while no end notice is up, since the overlay is also open for a
    // notice alone.
    const bool wasOn = IsCallOverlayOpen() && !HasCallEndNotice();
    // The title is saved before m_activeCall is replaced below, because CallOverlayTitle reads it
    // from the session. The end notice then still names the conversation after the session is
    // gone.
    if (wasOn && !session)
        m_callEndNoticeTitle = CallOverlayTitle();
    // True only for the update that takes a shown call away; the next update, with or without a
    // session, resets it.
    m_callJustEnded = wasOn && !session;
    // A new or continuing session removes the last call's end notice, which also makes its pending
    // timer harmless.
    if (session)
        setCallEndNotice(QString());
    // The live notice belongs to one call. It goes when the call ends, when a first one appears
    // and when the CallId changes; a phase change within the same call keeps it.
    if (!session || !m_activeCall || m_activeCall->CallId != session->CallId)
        setCallLiveNotice(QString());
    set(m_activeCall, session, "ActiveCall", ActiveCallDependents);
}

// Only the subtitle shows this text, as an extra part after the phase; setting an empty string
// removes that part.
void MainViewModel::setCallLiveNotice(const QString &notice)
{
    set(m_callLiveNotice, notice, "CallLiveNotice", {"CallOverlaySubtitle"});
}

// Shows the notice and plans its removal after CallEndNoticeMs; an empty text closes it. The
// overlay stays open through HasCallEndNotice while the text stands, even with no session.
void MainViewModel::setCallEndNotice(const QString &notice)
{
    // The same text again neither announces anything nor restarts the timer.
    if (m_callEndNotice == notice)
        return;
    // The same dependents are named before and after the change, so that each property announced
    // as changing is also announced as changed.
    announceChanging("CallEndNotice", {"HasCallEndNotice", "IsCallOverlayOpen", "CallOverlayTitle",
                                       "CallOverlayTitleShown", "CallOverlaySubtitle", "ShowCallHangup"});
    m_callEndNotice = notice;
    announceChanged("CallEndNotice", {"HasCallEndNotice", "IsCallOverlayOpen", "CallOverlayTitle",
                                      "CallOverlayTitleShown", "CallOverlaySubtitle", "ShowCallHangup"});
    // A cleared notice needs no timer, and this ends the recursion from the timer's own call
    // below.
    if (notice.isEmpty())
        return;
    // Each shown notice gets its own number, so an older timer cannot close a newer notice. If
    // notice 1 is dismissed and notice 2 appears before the first timer fires, that timer compares
    // 1 with 2 and does nothing.
    const int shown = ++m_callEndNoticeShown;
    const std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(CallEndNoticeMs, this, [this, alive, shown] {
        if (!alive.expired() && shown == m_callEndNoticeShown)
            setCallEndNotice(QString());
    });
}

void MainViewModel::DismissCallEndNotice()
{
    setCallEndNotice(QString());
}

// An end notice alone has no call to hang up, and an incoming call is declined instead, so neither
// shows the button.
bool MainViewModel::ShowCallHangup() const
{
    return m_activeCall && m_activeCall->Phase != DirectCallPhase::Idle && !IsIncomingCall();
}

void MainViewModel::setIsCallMuted(const bool &value)
{
    set(m_IsCallMuted, value, "IsCallMuted", {"CallMuteLabel"});
}

void MainViewModel::setIsCallHandRaised(const bool &value)
{
    set(m_IsCallHandRaised, value, "IsCallHandRaised", {"CallHandLabel"});
}

void MainViewModel::setIsCallCameraMuted(const bool &value)
{
    set(m_IsCallCameraMuted, value, "IsCallCameraMuted", {"CallCameraLabel", "ShowCallVideo", "CallOverlayCardWidth"});
}

// CanToggleCallCamera is among the dependents because the camera button is closed while the screen
// is shared.
void MainViewModel::setIsCallScreenSharing(const bool &value)
{
    set(m_IsCallScreenSharing, value, "IsCallScreenSharing",
        {"CallScreenShareLabel", "ShowCallVideo", "CallOverlayCardWidth", "CanToggleCallCamera"});
}

// Defines a setter for a value that only the subtitle reads. The name is pasted into both the
// setter and the field, and turned into the string that is announced, so the three cannot drift
// apart. The arguments must match a declaration in the class.
#define QUELVAN_SUBTITLE_FIELD(Type, Name)                                                                             \
    void MainViewModel::set##Name(const Type &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {"CallOverlaySubtitle"});                                                          \
    }
QUELVAN_SUBTITLE_FIELD(int, RaisedHandCount)
QUELVAN_SUBTITLE_FIELD(uint, CallSpeakerDemux)
QUELVAN_SUBTITLE_FIELD(uint, CallLeavingDemux)
QUELVAN_SUBTITLE_FIELD(uint, CallHeartbeatMutedDemux)
QUELVAN_SUBTITLE_FIELD(uint, CallHeartbeatScreenDemux)
QUELVAN_SUBTITLE_FIELD(uint, CallReactionDemux)
QUELVAN_SUBTITLE_FIELD(QString, CallReactionValue)
#undef QUELVAN_SUBTITLE_FIELD

void MainViewModel::setCallForwardingVideo(const QList<quint32> &value)
{
    // Every new list counts as a change.
    announceChanging("CallForwardingVideo", {"CallOverlaySubtitle"});
    // Assigned without a comparison, so passing an equal list, such as the empty one from
    // resetCallSwitches, still makes the subtitle be read again.
    m_CallForwardingVideo = value;
    announceChanged("CallForwardingVideo", {"CallOverlaySubtitle"});
}

// ---- Computed -----------------------------------------------------------------------------------

bool MainViewModel::IsCallOverlayOpen() const
{
    // Two independent reasons keep the overlay open: a session that is not idle, or an end notice
    // that outlives its session.
    return (m_activeCall && m_activeCall->Phase != DirectCallPhase::Idle) || HasCallEndNotice();
}

bool MainViewModel::IsIncomingCall() const
{
    return m_activeCall && m_activeCall->Phase == DirectCallPhase::IncomingRinging;
}

// The phase alone decides, so Connecting counts as outgoing here whichever side placed the call.
bool MainViewModel::IsOutgoingCall() const
{
    return m_activeCall && (m_activeCall->Phase == DirectCallPhase::OutgoingRinging ||
                            m_activeCall->Phase == DirectCallPhase::Connecting);
}

bool MainViewModel::IsCallConnected() const
{
    return m_activeCall && m_activeCall->Phase == DirectCallPhase::Connected;
}

bool MainViewModel::CanAcceptIncomingCall() const
{
    // Besides answering the question, this makes the dereference below valid: IsIncomingCall is
    // true only with a session.
    if (!IsIncomingCall())
        return false;
    // Group and one-to-one calls depend on different abilities, so one kind may be answerable
    // while the other is not.
    return m_activeCall->IsGroup ? CanJoinGroupCalls() : CanEstablishCalls();
}

QString MainViewModel::CallOverlayTitle() const
{
    // The saved title serves only while the notice stands without a session; a present session is
    // looked up afresh.
    if (!m_activeCall && HasCallEndNotice() && !m_callEndNoticeTitle.isEmpty())
        return m_callEndNoticeTitle;
    // Without a conversation to name, the generic title is used.
    if (!m_activeCall || m_activeCall->ConversationId.trimmed().isEmpty())
        return QStringLiteral("通话");
    std::optional<QString> title;
    const QString &id = m_activeCall->ConversationId;
    for (const auto &row : Conversations()) {
        // The session may carry either the conversation's id or the peer's service id, and the
        // letter case may differ, so both are compared without regard to case. The first matching
        // row wins; with no match the title stays empty and CallOverlayTitle::From decides from
        // the session.
        if (row->Id().compare(id, Qt::CaseInsensitive) == 0 ||
            (row->ServiceId() && row->ServiceId()->compare(id, Qt::CaseInsensitive) == 0)) {
            title = row->Title();
            break;
        }
    }
    return Core::Util::CallOverlayTitle::From(m_activeCall, title);
}

// Lets a long unbroken name or id wrap inside the card without changing what is seen. The text is
// cut into runs at white space, and each run is written out by flush. The result holds extra
// invisible characters, so it is for display and not for comparing.
QString MainViewModel::BreakableAnywhere(const QString &text)
{
    // Runs up to this long wrap as words do; longer ones get a zero-width space between characters.
    constexpr qsizetype LongRun = 16;
    QString out;
    // At most one character is added per input character, so twice the size avoids growing the
    // buffer.
    out.reserve(text.size() * 2);
    qsizetype runStart = 0;
    // Writes the run from runStart up to end, without end itself. A run of 16 is copied as it is;
    // one of 17 ordinary characters gets 16 breaks, one in each gap.
    const auto flush = [&](qsizetype end) {
        const qsizetype length = end - runStart;
        for (qsizetype i = runStart; i < end; ++i) {
            out += text.at(i);
            // No break follows the last character of a run, and none falls inside a surrogate
            // pair, which would tear one character, such as an emoji, into two invalid halves.
            // Length counts UTF-16 units, so a pair counts as two.
            if (length > LongRun && i + 1 < end && !text.at(i).isHighSurrogate())
                out += QChar(0x200B);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isSpace()) {
            // The run before the space is written first, then the space itself, so the original
            // order and spacing are kept. Two spaces in a row give an empty run, which writes
            // nothing.
            flush(i);
            out += text.at(i);
            runStart = i + 1;
        }
    // The last run has no space after it, so it is written here.
    flush(text.size());
    return out;
}

// Builds one line from left to right: the phase, the live notice, the waiting joiners of a call
// link, then the passing notes of a group call, joined by a middle dot. A connected group call
// with 3 participants and 1 raised hand reads "群通话中 · 3 人 · 1 人举手". Every setter of a value read
// here has to announce CallOverlaySubtitle.
QString MainViewModel::CallOverlaySubtitle() const
{
    // With no call under way the line belongs to the end notice, and is empty when there is none.
    if (!m_activeCall || m_activeCall->Phase == DirectCallPhase::Idle)
        return m_callEndNotice;
    const DirectCallSession &call = *m_activeCall;
    const int n = call.ParticipantCount;
    QString text;
    switch (call.Phase) {
    case DirectCallPhase::OutgoingRinging:
        text = QStringLiteral("正在呼叫…");
        break;
    case DirectCallPhase::IncomingRinging:
        // A count of 0 or less is left out instead of shown as nobody in the call.
        if (isGroupLike(call))
            text = n > 0 ? QStringLiteral("群通话来电 · ") + count(n) + QStringLiteral(" 人在通话")
                         : QStringLiteral("群通话来电");
        else
            text = call.Media == DirectCallMediaKind::Video ? QStringLiteral("视频来电") : QStringLiteral("语音来电");
        break;
    // Idle returned above and both ringing phases have their own case, so this covers Connecting
    // and Connected.
    default:
        // Waiting for an admin takes precedence over both phases, since the user is not yet let in
        // whatever the phase says.
        if (call.WaitingForApproval)
            text = QStringLiteral("等待管理员同意加入");
        else if (call.Phase == DirectCallPhase::Connecting) {
            // The call link is tested before the group, because a link call may be marked as a
            // group too and would otherwise get the group's wording.
            if (call.IsCallLink)
                text = n > 0 ? QStringLiteral("正在加入通话链接 · ") + count(n) + QStringLiteral(" 人")
                             : QStringLiteral("正在加入通话链接…");
            else if (isGroupLike(call))
                text = n > 0 ? QStringLiteral("正在加入群通话 · ") + count(n) + QStringLiteral(" 人")
                             : QStringLiteral("正在加入群通话…");
            else
                text = QStringLiteral("正在连接…");
        } else {
            if (call.IsCallLink)
                text = n > 0 ? QStringLiteral("通话链接中 · ") + count(n) + QStringLiteral(" 人")
                             : QStringLiteral("通话链接中");
            else if (isGroupLike(call))
                text = n > 0 ? QStringLiteral("群通话中 · ") + count(n) + QStringLiteral(" 人") : QStringLiteral("群通话中");
            else
                text = QStringLiteral("通话中");
        }
        break;
    }
    const auto add = [&text](const QString &part) { text += QStringLiteral(" · ") + part; };
    // A ringing call says it too (a missing microphone), before it is answered.
    if (!m_callLiveNotice.isEmpty())
        add(m_callLiveNotice);
    if (call.IsCallLink && call.PendingCount > 0)
        add(count(call.PendingCount) + QStringLiteral(" 人等待加入"));
    // The notes below concern members of a group call, so a one-to-one call, or a group that only
    // rings, ends here.
    if (!call.IsGroup || !isJoiningOrIn(call.Phase))
        return text;
    if (RaisedHandCount() > 0)
        add(count(RaisedHandCount()) + QStringLiteral(" 人举手"));
    if (CallSpeakerDemux() != 0)
        add(CallSpeakerLabel(call, CallSpeakerDemux()) + QStringLiteral(" 正在发言"));
    // The count and the name use the same filter, so a count of 1 means that FirstRemoteForwarding
    // finds a nonzero id.
    const int cameras = RemoteForwardingCount(call, CallForwardingVideo());
    if (cameras == 1)
        add(CallSpeakerLabel(call, FirstRemoteForwarding(call, CallForwardingVideo())) + QStringLiteral(" 开了摄像头"));
    else if (cameras > 1)
        add(count(cameras) + QStringLiteral(" 人开了摄像头"));
    if (CallHeartbeatScreenDemux() != 0)
        add(CallSpeakerLabel(call, CallHeartbeatScreenDemux()) + QStringLiteral(" 正在共享屏幕"));
    if (CallHeartbeatMutedDemux() != 0)
        add(CallSpeakerLabel(call, CallHeartbeatMutedDemux()) + QStringLiteral(" 已静音"));
    if (CallLeavingDemux() != 0)
        add(CallSpeakerLabel(call, CallLeavingDemux()) + QStringLiteral(" 正在离开"));
    // The reaction's text decides whether there is a note; the id only supplies the name in front
    // of it.
    if (!CallReactionValue().trimmed().isEmpty())
        add(CallSpeakerLabel(call, CallReactionDemux()) + u' ' + CallReactionValue());
    return text;
}

QString MainViewModel::AcceptCallLabel() const
{
    // A group call asks for the join ability directly, without the ringing check that
    // CanAcceptIncomingCall makes for other calls. When the ability is lacking, the label itself
    // gives the reason.
    if (m_activeCall && m_activeCall->IsGroup)
        return CanJoinGroupCalls() ? QStringLiteral("加入") : QStringLiteral("需要群通话引擎才能加入");
    return CanAcceptIncomingCall() ? QStringLiteral("接听") : QStringLiteral("需要 Telvoro 才能接听");
}

QString MainViewModel::DeclineCallLabel() const
{
    return m_activeCall && m_activeCall->IsGroup ? QStringLiteral("忽略") : QStringLiteral("拒绝");
}

QString MainViewModel::CallMuteLabel() const
{
    return IsCallMuted() ? QStringLiteral("取消静音") : QStringLiteral("静音");
}

// A one-to-one call can be muted while it still rings at the other end, so the microphone can be
// off before the answer. A group call has to be joining or joined.
bool MainViewModel::CanMuteCall() const
{
    if (!m_activeCall)
        return false;
    return isJoiningOrIn(m_activeCall->Phase) ||
           (!m_activeCall->IsGroup && m_activeCall->Phase == DirectCallPhase::OutgoingRinging);
}

// A video call shows its pictures area in every live phase, even before the first picture arrives.
// Other calls open it only when there is something to show.
bool MainViewModel::ShowCallVideo() const
{
    if (!m_activeCall || !isLive(m_activeCall->Phase))
        return false;
    if (m_activeCall->Media == DirectCallMediaKind::Video)
        return true;
    // For a group, a camera that is switched on is enough, before any picture exists. This is why
    // AcceptIncomingCallAsync mutes the camera first for a group.
    if (m_activeCall->IsGroup)
        return HasRemoteCallVideo() || HasLocalCallVideo() || m_activeCall->Video || !IsCallCameraMuted() ||
               IsCallScreenSharing();
    // In a one-to-one voice call the camera switch is not consulted, since it may read as on
    // without meaning anything there.
    return IsCallScreenSharing() || HasRemoteCallVideo() || HasLocalCallVideo();
}

double MainViewModel::CallOverlayCardWidth() const
{
    // The condition groups as (video or sharing) before the choice. Every live phase gets 520; an
    // incoming ring or an end notice alone gets 360.
    return ShowCallVideo() || CanShareCallScreen() ? 520 : 360;
}

// While the screen is shared the camera cannot be switched; stopping the share opens the button
// again. A one-to-one voice call has no camera button.
bool MainViewModel::CanToggleCallCamera() const
{
    return m_activeCall && isLive(m_activeCall->Phase) && !IsCallScreenSharing() &&
           (m_activeCall->Media == DirectCallMediaKind::Video || m_activeCall->IsGroup);
}

QString MainViewModel::CallCameraLabel() const
{
    return IsCallCameraMuted() ? QStringLiteral("打开摄像头") : QStringLiteral("关闭摄像头");
}

bool MainViewModel::CanShareCallScreen() const
{
    return m_activeCall && isLive(m_activeCall->Phase);
}

QString MainViewModel::CallScreenShareLabel() const
{
    return IsCallScreenSharing() ? QStringLiteral("停止共享") : QStringLiteral("共享屏幕");
}

// A joiner still waiting for approval is not yet a member, so the hand and, through
// CanSendCallReaction, reactions stay closed.
bool MainViewModel::CanRaiseCallHand() const
{
    return m_activeCall && m_activeCall->IsGroup && !m_activeCall->WaitingForApproval &&
           isJoiningOrIn(m_activeCall->Phase);
}

bool MainViewModel::CanSendCallReaction() const
{
    return CanRaiseCallHand();
}

QString MainViewModel::CallHandLabel() const
{
    return IsCallHandRaised() ? QStringLiteral("放下") : QStringLiteral("举手");
}

// Only a holder of the link's admin passkey can let someone in, and only while someone waits. The
// deny command uses this gate too.
bool MainViewModel::CanApproveCallLinkJoiner() const
{
    return m_activeCall && m_activeCall->IsCallLink && m_activeCall->Phase == DirectCallPhase::Connected &&
           !m_activeCall->CallLinkAdminPasskey.isEmpty() && m_activeCall->PendingCount > 0;
}

QString MainViewModel::CallLinkPendingJoinerLabel() const
{
    // The gate reads PendingCount while the name comes from PendingJoiners, so the list may be
    // empty when the button shows; the label then names nobody.
    if (m_activeCall && !m_activeCall->PendingJoiners.isEmpty())
        return QStringLiteral("同意 ") + m_activeCall->PendingJoiners.first().Label;
    return QStringLiteral("同意加入");
}

// The gate and its label ask the same query, so the button names a peer whenever it is enabled.
// Blocking uses this gate as well.
bool MainViewModel::CanRemoveCallLinkParticipant() const
{
    return m_activeCall && FirstOtherCallLinkPeer(*m_activeCall).Found;
}

QString MainViewModel::CallLinkActivePeerLabel() const
{
    const CallPeer peer = m_activeCall ? FirstOtherCallLinkPeer(*m_activeCall) : CallPeer{};
    return peer.Found ? QStringLiteral("移出 ") + peer.Label : QStringLiteral("移出");
}

bool MainViewModel::CanRemoteMuteCall() const
{
    return m_activeCall && FirstOtherCallPeer(*m_activeCall).Found;
}

QString MainViewModel::CallRemoteMuteLabel() const
{
    const CallPeer peer = m_activeCall ? FirstOtherCallPeer(*m_activeCall) : CallPeer{};
    return peer.Found ? QStringLiteral("静音 ") + peer.Label : QStringLiteral("远程静音");
}

// ---- Queries over a session ---------------------------------------------------------------------

MainViewModel::CallPeer MainViewModel::FirstOtherCallPeer(const DirectCallSession &call)
{
    // Muting somebody else needs a connected, admitted member of a group. The own id must be
    // known, because firstOther relies on it to skip this device.
    if (!call.IsGroup || call.WaitingForApproval || call.Phase != DirectCallPhase::Connected ||
        call.LocalDemuxId == 0 || call.ActiveJoiners.isEmpty())
        return {};
    return firstOther(call);
}

MainViewModel::CallPeer MainViewModel::FirstOtherCallLinkPeer(const DirectCallSession &call)
{
    // Unlike FirstOtherCallPeer, this asks for a call link and its admin passkey, since removing a
    // participant is an admin's right.
    if (!call.IsCallLink || call.Phase != DirectCallPhase::Connected || call.CallLinkAdminPasskey.isEmpty() ||
        call.LocalDemuxId == 0)
        return {};
    return firstOther(call);
}

QString MainViewModel::CallSpeakerLabel(const DirectCallSession &call, quint32 demuxId)
{
    // An own id of 0 means none is known yet; without that test, a demux id of 0 would be labelled
    // as the user.
    if (call.LocalDemuxId != 0 && call.LocalDemuxId == demuxId)
        return QStringLiteral("你");
    for (const auto &joiner : call.ActiveJoiners)
        if (joiner.DemuxId == demuxId && !joiner.Label.trimmed().isEmpty())
            return joiner.Label;
    // An id that no joiner carries, or whose joiner has a blank label, is shown by number, so 42
    // gives "#42".
    return u'#' + QString::number(demuxId);
}

int MainViewModel::RemoteForwardingCount(const DirectCallSession &call, const QList<quint32> &demuxIds) const
{
    // Skips 0 and the own id, so the user's own camera is not reported. With own id 5, the list 0,
    // 5, 9 counts 1. An id listed twice counts twice.
    int n = 0;
    for (quint32 id : demuxIds)
        n += id != 0 && id != call.LocalDemuxId ? 1 : 0;
    return n;
}

quint32 MainViewModel::FirstRemoteForwarding(const DirectCallSession &call, const QList<quint32> &demuxIds)
{
    for (quint32 id : demuxIds)
        if (id != 0 && id != call.LocalDemuxId)
            return id;
    // 0 stands for nobody, which the filter above keeps from being a real result.
    return 0;
}

bool MainViewModel::JoinerHasDemux(const DirectCallSession &call, quint32 demuxId) const
{
    for (const auto &joiner : call.ActiveJoiners)
        if (joiner.DemuxId == demuxId)
            return true;
    return false;
}

// ---- Heartbeats, leaving, reactions -------------------------------------------------------------

void MainViewModel::ApplyCallHeartbeat(quint32 demuxId, bool audioMuted, bool sharingScreen)
{
    // Without a session the own id is 0, so the test below then drops only the id 0.
    const quint32 own = m_activeCall ? m_activeCall->LocalDemuxId : 0;
    if (demuxId == 0 || demuxId == own)
        return;
    bool found = false;
    // Bound by reference, so the assignments change the stored entry. Updating in place keeps its
    // position, which decides who is named below.
    for (auto &[id, muted, screen] : m_callHeartbeats)
        if (id == demuxId) {
            muted = audioMuted;
            screen = sharingScreen;
            found = true;
        }
    if (!found)
        m_callHeartbeats.append({demuxId, audioMuted, sharingScreen});
    // The subtitle has room for one muted and one sharing member, so the first in order of arrival
    // is named. If 7 and then 9 reported being muted, 7 is shown; once 7 unmutes, the next pass
    // finds 9. When nobody is left, 0 removes the note.
    quint32 firstMuted = 0, firstScreen = 0;
    for (const auto &[id, muted, screen] : m_callHeartbeats) {
        if (muted && firstMuted == 0)
            firstMuted = id;
        if (screen && firstScreen == 0)
            firstScreen = id;
    }
    setCallHeartbeatMutedDemux(firstMuted);
    setCallHeartbeatScreenDemux(firstScreen);
}

void MainViewModel::ApplyCallLeaving(quint32 demuxId)
{
    const quint32 own = m_activeCall ? m_activeCall->LocalDemuxId : 0;
    if (demuxId == 0 || demuxId == own)
        return;
    // The entry is removed before the scan, so a member who left is no longer named as muted or
    // sharing, and the next one in the list takes the place.
    m_callHeartbeats.removeIf([demuxId](const auto &entry) { return std::get<0>(entry) == demuxId; });
    quint32 firstMuted = 0, firstScreen = 0;
    for (const auto &[id, muted, screen] : m_callHeartbeats) {
        if (muted && firstMuted == 0)
            firstMuted = id;
        if (screen && firstScreen == 0)
            firstScreen = id;
    }
    setCallHeartbeatMutedDemux(firstMuted);
    setCallHeartbeatScreenDemux(firstScreen);
    setCallLeavingDemux(demuxId);
}

// Forgets all members' states together with the notes drawn from them, the leaving note and the
// reaction included.
void MainViewModel::ClearCallHeartbeats()
{
    m_callHeartbeats.clear();
    setCallHeartbeatMutedDemux(0);
    setCallHeartbeatScreenDemux(0);
    setCallLeavingDemux(0);
    ClearCallReaction();
}

void MainViewModel::ApplyCallReaction(quint32 demuxId, const QString &value)
{
    // A blank reaction is ignored and leaves the current one standing with its wait.
    if (value.trimmed().isEmpty())
        return;
    // The sender is set before the text, since the text makes the note appear and the name should
    // already be the right one.
    setCallReactionDemux(demuxId);
    setCallReactionValue(value);
    // The number ties the wait started below to this reaction; any later reaction or
    // ClearCallReaction raises it and so voids the wait.
    const int generation = ++m_callReactionGen;
    // One stop source is made on first use and shared by the waits that follow.
    if (!m_callReactionCts)
        m_callReactionCts = std::make_shared<std::stop_source>();
    Corvanti::fireAndForget(clearReactionLaterAsync(generation), QStringLiteral("CallReactionClear"));
}

QCoro::Task<void> MainViewModel::clearReactionLaterAsync(int generation)
{
    // Both are copied into the coroutine before it waits, as the view model may be gone
    // afterwards. The check after the wait therefore tests alive first and reads members only if
    // it holds.
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<std::stop_source> cts = m_callReactionCts;
    auto waiting = m_delay(5000, cts->get_token());
    co_await std::move(waiting);
    // A newer reaction keeps its own full time: only the newest one's wait clears.
    if (alive.expired() || cts->stop_requested() || generation != m_callReactionGen)
        co_return;
    ClearCallReaction();
}

void MainViewModel::ClearCallReaction()
{
    // Raised before the values are emptied, so a wait still under way finds another number and
    // does not clear a reaction that comes later.
    ++m_callReactionGen;
    setCallReactionDemux(0);
    setCallReactionValue(QString());
}

// ---- Video pictures -----------------------------------------------------------------------------

QImage MainViewModel::DecodeCallPicture(const QByteArray &jpeg)
{
    // Works on its argument alone and touches no view model state, which lets decodeCallVideoAsync
    // run it on a worker thread. Data that cannot be read gives a null image, not an exception.
    QBuffer buffer;
    // The data has to be set before opening, because QBuffer ignores setData while it is open.
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The view paints it as it stands.
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

void MainViewModel::ApplyCallVideoFrame(const Core::Models::SidecarEvent::CallVideoFrame &frame)
{
    // A frame of another call is dropped. A session whose CallId is still 0 cannot be compared, so
    // it takes any frame.
    if (m_activeCall && m_activeCall->CallId != 0 && m_activeCall->CallId != frame.CallId)
        return;
    if (frame.Jpeg.isEmpty())
        return;
    // Slot 0 is the remote picture and slot 1 the local one, here, in the decoder and in the
    // clearing methods.
    const int slot = frame.Local ? 1 : 0;
    // Only the newest picture of a slot is kept: one that waits is replaced.
    m_pendingPicture[slot] = frame.Jpeg;
    // The call id is kept beside the picture, since decoding ends later and has to know which call
    // the picture came from.
    m_pendingPictureCall[slot] = frame.CallId;
    // One decoder runs per slot at a time. If it is already running, its loop picks the waiting
    // picture up, so pictures are shown in order and work does not pile up.
    if (!m_decodingPicture[slot])
        Corvanti::fireAndForget(decodeCallVideoAsync(frame.Local), QStringLiteral("CallVideoDecode"));
}

QCoro::Task<void> MainViewModel::decodeCallVideoAsync(bool local)
{
    const int slot = local ? 1 : 0;
    const std::weak_ptr<int> alive = m_alive;
    // QCoro tasks start at once, so this is set before the caller can receive another frame and
    // start a second decoder for the slot.
    m_decodingPicture[slot] = true;
    while (!m_pendingPicture[slot].isEmpty()) {
        // Taking the picture out leaves the slot free for newer ones during the wait. If 2 and 3
        // arrive while 1 is decoded, 3 replaces 2 and the next round decodes 3.
        const QByteArray jpeg = std::exchange(m_pendingPicture[slot], QByteArray());
        // Read before the wait, because a newer frame may overwrite the stored id meanwhile.
        const quint64 callId = m_pendingPictureCall[slot];
        // A set m_decodePicture takes the place of the worker thread and the built-in decoder.
        auto decoding = m_decodePicture ? m_decodePicture(jpeg)
                                        : Corvanti::runOnWorker([jpeg] { return DecodeCallPicture(jpeg); });
        QImage image = co_await std::move(decoding);
        // Returns without resetting the flag, as the object that holds it no longer exists.
        if (alive.expired())
            co_return;
        // The call may have ended or changed while the picture was decoded.
        if (!m_activeCall || (m_activeCall->CallId != 0 && m_activeCall->CallId != callId))
            continue;
        // A picture that failed to decode leaves the last good one on view.
        if (!image.isNull())
            setCallPicture(local, std::move(image));
    }
    // Reached only with the slot empty, and with no wait in between, so no frame can be left
    // behind without a decoder.
    m_decodingPicture[slot] = false;
}

void MainViewModel::setCallPicture(bool local, QImage image)
{
    QImage &field = local ? m_localCallVideo : m_remoteCallVideo;
    const char *name = local ? "LocalCallVideo" : "RemoteCallVideo";
    const char *has = local ? "HasLocalCallVideo" : "HasRemoteCallVideo";
    // Clearing an empty picture announces nothing, so the clearing methods can be called
    // repeatedly without redrawing the overlay.
    if (field.isNull() && image.isNull())
        return;
    announceChanging(name, {has, "ShowCallVideo", "CallOverlayCardWidth"});
    // The old image is held until the change has been announced, so its pixels are not released
    // while a view may still paint from them.
    QImage previous = std::exchange(field, std::move(image));
    announceChanged(name, {has, "ShowCallVideo", "CallOverlayCardWidth"});
    // The previous picture goes after the views took the new one.
    previous = QImage();
}

void MainViewModel::ClearCallVideo()
{
    // The waiting pictures go first; otherwise a running decoder would take one up and show it
    // again after the clearing.
    m_pendingPicture[0].clear();
    m_pendingPicture[1].clear();
    setCallPicture(false, QImage());
    setCallPicture(true, QImage());
}

void MainViewModel::ClearRemoteCallVideo()
{
    // Only slot 0 is cleared, so the user's own picture stays on view.
    m_pendingPicture[0].clear();
    setCallPicture(false, QImage());
}

// ---- Commands -----------------------------------------------------------------------------------

void MainViewModel::resetCallSwitches()
{
    // Puts back the state between calls, after a hangup that succeeded. The camera ends as not
    // muted, so whoever starts or accepts a call sets that switch to suit it.
    setIsCallMuted(false);
    setIsCallCameraMuted(false);
    setIsCallScreenSharing(false);
    setIsCallHandRaised(false);
    setRaisedHandCount(0);
    setCallSpeakerDemux(0);
    setCallForwardingVideo({});
    ClearCallHeartbeats();
    ClearCallVideo();
}

QCoro::Task<void> MainViewModel::StartDirectCallAsync(bool video)
{
    const ConversationItemViewModel *row = SelectedRow();
    const std::optional<QString> id = SelectedConversationId();
    // The checks run from general to specific, each leaving its reason in the status text. The id
    // is a copy of its own, so a change of selection during the start does not alter whom the call
    // goes to.
    if (!id) {
        setStatusText(QStringLiteral("打开一个聊天再发起通话"));
        co_return;
    }
    // A group asks for the group ability; anything else, a missing row included, has to pass
    // CanPlaceDirectCall.
    if (row && row->IsGroup()) {
        if (!CanJoinGroupCalls()) {
            setStatusText(QStringLiteral("群通话尚未接上"));
            co_return;
        }
    } else if (!CanPlaceDirectCall()) {
        setStatusText(QStringLiteral("打开一个 1:1 聊天再发起通话"));
        co_return;
    }
    if (!calls())
        co_return;
    // Set before the start, so the camera label is right when the call appears: a voice call
    // starts muted and a video call does not.
    setIsCallCameraMuted(!video);
    try {
        auto starting = calls()->StartDirectCallAsync(*id, video);
        co_await std::move(starting);
    } catch (const std::exception &e) {
        setStatusText(RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::AcceptIncomingCallAsync()
{
    if (!calls())
        co_return;
    // A group call is joined with the camera off, and the switch shows it before the facade is
    // asked.
    if (m_activeCall && m_activeCall->IsGroup)
        setIsCallCameraMuted(true);
    try {
        auto accepting = calls()->AcceptIncomingCallAsync();
        co_await std::move(accepting);
    } catch (const std::exception &e) {
        setStatusText(RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::DeclineIncomingCallAsync()
{
    if (!calls())
        co_return;
    try {
        auto declining = calls()->DeclineIncomingCallAsync();
        co_await std::move(declining);
    } catch (const std::exception &e) {
        setStatusText(RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::HangupCallAsync()
{
    if (!calls())
        co_return;
    // The view model may be destroyed during the wait, so after it members are touched only if
    // this has not expired.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto hanging = calls()->HangupCallAsync();
        co_await std::move(hanging);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
        // After a failed hangup the call may still be on, so its switches keep their state.
        co_return;
    }
    if (!alive.expired())
        resetCallSwitches();
}

namespace {

// A switch of the call: told to the facade first, shown once that returned.
QCoro::Task<void> toggleSwitchAsync(MainViewModel &vm, std::weak_ptr<int> alive, QCoro::Task<void> telling,
                                    std::function<void()> apply)
{
    // The arguments are taken by value and live in the coroutine's frame through the wait. Only vm
    // is a reference, and it is used solely after alive was checked.
    try {
        co_await std::move(telling);
    } catch (const std::exception &e) {
        if (!alive.expired())
            vm.setStatusText(MainViewModel::RootMessage(e));
        // After a failure apply is skipped, so the button keeps showing the state before the
        // press.
        co_return;
    }
    if (!alive.expired())
        apply();
}

} // namespace

QCoro::Task<void> MainViewModel::ToggleCallMuteAsync()
{
    // This is not a coroutine itself, so a closed gate has to return a finished task, made by the
    // small lambda. The other commands of this shape do the same.
    if (!CanMuteCall() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    // The target is fixed once, and the same value is sent to the facade and shown afterwards, so
    // both agree even if the switch changes during the wait.
    const bool next = !IsCallMuted();
    return toggleSwitchAsync(*this, m_alive, calls()->SetCallMutedAsync(next), [this, next] { setIsCallMuted(next); });
}

QCoro::Task<void> MainViewModel::ToggleCallCameraAsync()
{
    if (!CanToggleCallCamera() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    const bool next = !IsCallCameraMuted();
    return toggleSwitchAsync(*this, m_alive, calls()->SetCallCameraMutedAsync(next),
                             [this, next] { setIsCallCameraMuted(next); });
}

QCoro::Task<void> MainViewModel::ToggleCallScreenShareAsync()
{
    if (!CanShareCallScreen() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    const bool next = !IsCallScreenSharing();
    return toggleSwitchAsync(*this, m_alive, calls()->SetCallScreenSharingAsync(next),
                             [this, next] { setIsCallScreenSharing(next); });
}

QCoro::Task<void> MainViewModel::ToggleCallHandAsync()
{
    if (!CanRaiseCallHand() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    const bool next = !IsCallHandRaised();
    return toggleSwitchAsync(*this, m_alive, calls()->SetCallHandRaisedAsync(next),
                             [this, next] { setIsCallHandRaised(next); });
}

QCoro::Task<void> MainViewModel::ApplyRemoteMuteRequestAsync()
{
    if (!calls())
        return []() -> QCoro::Task<void> { co_return; }();
    // Muted is shown only once the microphone is: a failure leaves the button as it was.
    return toggleSwitchAsync(*this, m_alive, calls()->SetCallMutedAsync(true), [this] {
        // The status text follows the same success, so the user is not told of a mute that did not
        // happen.
        setIsCallMuted(true);
        setStatusText(QStringLiteral("对方请求你静音"));
    });
}

QCoro::Task<void> MainViewModel::SendCallReactionAsync(QString emoji)
{
    // A blank emoji is dropped before the facade is asked. Success changes nothing here, hence the
    // empty action; a failure still reaches the status text.
    if (!CanSendCallReaction() || emoji.trimmed().isEmpty() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->SendCallReactionAsync(emoji), [] {});
}

QCoro::Task<void> MainViewModel::ApproveCallLinkJoinerAsync()
{
    if (!CanApproveCallLinkJoiner() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->ApproveCallLinkJoinerAsync(0), [] {});
}

QCoro::Task<void> MainViewModel::DenyCallLinkJoinerAsync()
{
    // Denying needs what approving needs, a connected admin and somebody waiting, so the gate is
    // shared.
    if (!CanApproveCallLinkJoiner() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->DenyCallLinkJoinerAsync(0), [] {});
}

QCoro::Task<void> MainViewModel::RemoveCallLinkParticipantAsync()
{
    if (!CanRemoveCallLinkParticipant() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->RemoveCallLinkParticipantAsync(0), [] {});
}

QCoro::Task<void> MainViewModel::BlockCallLinkParticipantAsync()
{
    // Blocking shares the gate of removing, as both need an admin and another participant.
    if (!CanRemoveCallLinkParticipant() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->BlockCallLinkParticipantAsync(0), [] {});
}

QCoro::Task<void> MainViewModel::RemoteMuteCallParticipantAsync()
{
    if (!CanRemoteMuteCall() || !calls())
        return []() -> QCoro::Task<void> { co_return; }();
    return toggleSwitchAsync(*this, m_alive, calls()->RemoteMuteCallParticipantAsync(0), [] {});
}

void MainViewModel::initializeCallCommands()
{
    // Registers a method without arguments under the given name and ignores the command's
    // parameter. The stored lambda copies this and the method pointer, so it does not depend on
    // the helper, which ends with this function.
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    // Registered directly because it needs the parameter. A missing one converts to false, which
    // starts a voice call.
    addAsyncCommand(QStringLiteral("StartDirectCallAsync"),
                    [this](const QVariant &video) { return StartDirectCallAsync(video.toBool()); });
    async("AcceptIncomingCallAsync", &MainViewModel::AcceptIncomingCallAsync);
    async("DeclineIncomingCallAsync", &MainViewModel::DeclineIncomingCallAsync);
    async("HangupCallAsync", &MainViewModel::HangupCallAsync);
    async("ToggleCallMuteAsync", &MainViewModel::ToggleCallMuteAsync);
    async("ToggleCallCameraAsync", &MainViewModel::ToggleCallCameraAsync);
    async("ToggleCallScreenShareAsync", &MainViewModel::ToggleCallScreenShareAsync);
    async("ToggleCallHandAsync", &MainViewModel::ToggleCallHandAsync);
    // A missing parameter converts to an empty string, which SendCallReactionAsync drops.
    addAsyncCommand(QStringLiteral("SendCallReactionAsync"),
                    [this](const QVariant &emoji) { return SendCallReactionAsync(emoji.toString()); });
    async("ApproveCallLinkJoinerAsync", &MainViewModel::ApproveCallLinkJoinerAsync);
    async("DenyCallLinkJoinerAsync", &MainViewModel::DenyCallLinkJoinerAsync);
    async("RemoveCallLinkParticipantAsync", &MainViewModel::RemoveCallLinkParticipantAsync);
    async("BlockCallLinkParticipantAsync", &MainViewModel::BlockCallLinkParticipantAsync);
    async("RemoteMuteCallParticipantAsync", &MainViewModel::RemoteMuteCallParticipantAsync);
    // The history, the calls menu and call links.
    plain("DismissCallEndNotice", [this] { DismissCallEndNotice(); });
    plain("ToggleCallsMenu", [this] { ToggleCallsMenu(); });
    plain("CloseCallsMenu", [this] { CloseCallsMenu(); });
    plain("ToggleMissedCallsFilter", [this] { ToggleMissedCallsFilter(); });
    async("StartNewCallAsync", &MainViewModel::StartNewCallAsync);
    async("CreateCallLinkAsync", &MainViewModel::CreateCallLinkAsync);
    async("SaveCallLinkAsync", &MainViewModel::SaveCallLinkAsync);
    async("DeleteCallLinkAsync", &MainViewModel::DeleteCallLinkAsync);
    async("DeleteCallHistoryAsync", &MainViewModel::DeleteCallHistoryAsync);
    async("ClearCallHistoryAsync", &MainViewModel::ClearCallHistoryAsync);
    async("StartCallFromHistoryAsync", &MainViewModel::StartCallFromHistoryAsync);
    async("RefreshCallHistoryAsync", &MainViewModel::RefreshCallHistoryAsync);
}

} // namespace Quelvan::Controls::ViewModels
