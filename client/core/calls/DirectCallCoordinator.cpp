/*
 * Drives a single call session through its phases and turns every event into an effect for the
 * caller. A transition checks its preconditions against Active, copies the session, edits the copy
 * and passes it to Store, while an ending goes through End, which clears Active and fills in the
 * history fields. Events that do not apply return the current session unchanged, so late or
 * repeated signals do no harm to the state. One-to-one calls start ringing and reach Connected
 * through MarkConnected; group and call-link calls started here begin at Connecting, and
 * ApplyGroupPeek then keeps them up to date or ends them.
 */
#include "client/core/calls/DirectCallCoordinator.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/text/TextScan.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>
#include <QtEndian>

namespace Quelvan::Core::Util {

using Models::DirectCallEndReason;
using Models::DirectCallMediaKind;
using Models::DirectCallPhase;
using Models::DirectCallSession;

namespace {

const QString AlreadyInCall = QStringLiteral("已有通话进行中");
const QString GroupNotReady = QStringLiteral("群通话尚未接上");

// Peer and conversation ids are matched without regard to case, so the same id written in
// different case still finds its call.
bool samePeer(const QString &a, const QString &b)
{
    return TextScan::EqualsOrdinalIgnoreCase(a, b);
}

bool isRinging(DirectCallPhase phase)
{
    return phase == DirectCallPhase::OutgoingRinging || phase == DirectCallPhase::IncomingRinging;
}

bool isAnswered(DirectCallPhase phase)
{
    return phase == DirectCallPhase::Connecting || phase == DirectCallPhase::Connected;
}

QString trimmedOrEmpty(const QString &text)
{
    return TextScan::IsBlank(text) ? QString() : text.trimmed();
}

} // namespace

// An empty std::function counts as not given, so tests can pass a fixed clock or byte source and
// other callers can omit both.
DirectCallCoordinator::DirectCallCoordinator(bool canEstablishMedia, Clock unixMs, CallRandomSource random)
    : CanEstablishMedia(canEstablishMedia),
      _unixMs(unixMs ? std::move(unixMs) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      _random(random ? std::move(random) : CryptoRandomSource())
{}

// Static, so it neither reads nor clears Active: a refusal made through it carries no session but
// leaves the stored state as it was.
DirectCallEffect DirectCallCoordinator::Idle(const std::optional<QString> &error)
{
    DirectCallEffect effect;
    effect.Error = error;
    return effect;
}

// The answer for an event that changes nothing: nothing to send, no history, no error, only the
// current session if there is one. Callers also use it as the base for an effect that adds an
// error or a busy reply.
DirectCallEffect DirectCallCoordinator::Plain() const
{
    DirectCallEffect effect;
    effect.Session = Active;
    return effect;
}

// Goes through Plain so that the effect shows the session just stored. Callers that need more,
// such as AnnounceIncoming, set it on the returned effect.
DirectCallEffect DirectCallCoordinator::Store(const DirectCallSession &session)
{
    Active = session;
    return Plain();
}

DirectCallSession DirectCallCoordinator::NewSession(quint64 callId, const QString &conversationId,
                                                    const QString &peerServiceId, DirectCallMediaKind media,
                                                    DirectCallPhase phase) const
{
    DirectCallSession session;
    session.CallId = callId;
    session.ConversationId = conversationId;
    session.PeerServiceId = peerServiceId;
    session.Media = media;
    session.Phase = phase;
    session.StartedAtMs = _unixMs();
    return session;
}

// Each ending passes through here, so Active and the peek flag are cleared together and the next
// group call starts with no devices seen. The returned session is a copy with its phase set to
// Idle, which lets the caller write history after Active is gone. With no session there is nothing
// to record and the effect is empty.
DirectCallEffect DirectCallCoordinator::End(DirectCallEndReason reason, bool accepted, DirectCallSendKind send,
                                            qint32 hangupType)
{
    // Copied before the reset, because the history and the destination device are read from it
    // afterwards.
    const std::optional<DirectCallSession> ended = Active;
    Active.reset();
    _groupPeekHadDevices = false;
    if (!ended)
        return Idle();
    DirectCallEffect effect;
    effect.Session = *ended;
    effect.Session->Phase = DirectCallPhase::Idle;
    effect.RecordHistory = true;
    effect.HistoryEndReason = reason;
    effect.HistoryAccepted = accepted;
    // A group call has no single peer to signal, so whatever send kind the caller asked for is
    // dropped. This is why EndForStop can ask for a hangup without checking the kind of call.
    if (ended->IsGroup) {
        effect.Send = DirectCallSendKind::None;
        effect.HangupType = 0;
    } else {
        effect.Send = send;
        effect.HangupType = hangupType;
        // Only an incoming offer records the remote device, so declining it reaches the device
        // that rang. For a call placed from here the id is normally unset, and the hangup goes to
        // all of the peer's devices.
        if (ended->RemoteDeviceId > 0)
            effect.DestinationDeviceId = ended->RemoteDeviceId;
    }
    return effect;
}

// The checks run from refusal to reply: a malformed offer, an outdated one, a free line, a repeat
// of the current offer, and last a second caller. The conversation id of a one-to-one call is the
// peer's service id.
DirectCallEffect DirectCallCoordinator::IncomingOffer(const QString &peerServiceId, qint32 senderDeviceId,
                                                      quint64 callId, DirectCallMediaKind media, quint32 ageSec,
                                                      bool isGroup)
{
    if (isGroup || TextScan::IsBlank(peerServiceId) || callId == 0)
        return Idle(QStringLiteral("不是 1:1 通话"));
    // The bound is inclusive: an offer 120 seconds old still rings, one of 121 seconds does not.
    if (ageSec > quint32(StaleOfferSeconds))
        return Idle(QStringLiteral("来电已过期"));
    if (!Active) {
        DirectCallSession session =
            NewSession(callId, peerServiceId, peerServiceId, media, DirectCallPhase::IncomingRinging);
        session.RemoteDeviceId = senderDeviceId;
        DirectCallEffect effect = Store(session);
        effect.AnnounceIncoming = true;
        return effect;
    }
    // A repeated offer for the call already held must not get a busy reply, which would end the
    // caller's side, and it does not ring again because AnnounceIncoming stays false.
    if (Active->CallId == callId && samePeer(Active->PeerServiceId, peerServiceId))
        return Plain();
    // Busy with another call: answer the sender and keep the session as it is.
    DirectCallEffect effect = Plain();
    effect.Send = DirectCallSendKind::Busy;
    effect.HangupType = 0;
    if (senderDeviceId > 0)
        effect.DestinationDeviceId = senderDeviceId;
    // The session in this effect still belongs to the current call, so the reply has to carry the
    // id of the refused offer separately.
    effect.CallSetupCallId = callId;
    return effect;
}

DirectCallEffect DirectCallCoordinator::IncomingGroupCall(const QString &conversationId,
                                                          const QString &starterServiceId, const QString &eraId,
                                                          quint32 ageSec)
{
    if (TextScan::IsBlank(conversationId))
        return Idle(QStringLiteral("不是群通话"));
    // Tested before the age, so that a late notice of the end still stops the ringing. It ends
    // only a group session of the same conversation and leaves other calls alone.
    if (TextScan::IsBlank(eraId)) {
        // The call is over, however old the notice.
        if (Active && Active->IsGroup && samePeer(Active->ConversationId, conversationId))
            return End(DirectCallEndReason::RemoteHangup, false, DirectCallSendKind::None, 0);
        return Idle();
    }
    if (ageSec > quint32(StaleOfferSeconds))
        return Idle(QStringLiteral("来电已过期"));
    const quint64 callId = CallIdFromEra(eraId);
    // A second group call does not replace the current session and gets no busy reply.
    if (Active)
        return Plain();
    _groupPeekHadDevices = false;
    // The peer falls back to the conversation id when the starter is unknown, so the session still
    // has a non-blank peer.
    const QString peer = TextScan::IsBlank(starterServiceId) ? conversationId : starterServiceId;
    DirectCallSession session =
        NewSession(callId, conversationId, peer, DirectCallMediaKind::Group, DirectCallPhase::IncomingRinging);
    session.IsGroup = true;
    DirectCallEffect effect = Store(session);
    effect.AnnounceIncoming = true;
    return effect;
}

// The peer must match even when the call id is 0. A caller who gives up while this side is ringing
// leaves a missed call; in every other phase the reason is RemoteHangup. For example, a hangup
// during IncomingRinging records Missed and not accepted, while one during Connected records
// RemoteHangup and accepted.
DirectCallEffect DirectCallCoordinator::RemoteHangup(const QString &peerServiceId, quint64 callId)
{
    if (!Active || (callId != 0 && callId != Active->CallId) || !samePeer(peerServiceId, Active->PeerServiceId))
        return Plain();
    const DirectCallEndReason reason = isRinging(Active->Phase) && !Active->IsOutgoing
                                           ? DirectCallEndReason::Missed
                                           : DirectCallEndReason::RemoteHangup;
    return End(reason, isAnswered(Active->Phase), DirectCallSendKind::None, 0);
}

// Only a call placed from here can be answered with busy, so an incoming session ignores it.
DirectCallEffect DirectCallCoordinator::RemoteBusy(const QString &peerServiceId, quint64 callId)
{
    if (!Active || !Active->IsOutgoing || (callId != 0 && callId != Active->CallId) ||
        !samePeer(peerServiceId, Active->PeerServiceId))
        return Plain();
    return End(DirectCallEndReason::Busy, false, DirectCallSendKind::None, 0);
}

DirectCallEffect DirectCallCoordinator::Decline()
{
    if (!Active || Active->Phase != DirectCallPhase::IncomingRinging)
        return Plain();
    if (Active->IsGroup)
        return End(DirectCallEndReason::Declined, false, DirectCallSendKind::None, 0);
    return End(DirectCallEndReason::Declined, false, DirectCallSendKind::Hangup, HangupDeclined);
}

// Works in any phase. Hanging up while an incoming call rings counts as declining it, in both the
// history reason and the hangup type sent.
DirectCallEffect DirectCallCoordinator::Hangup()
{
    if (!Active)
        return Idle();
    const bool ringingIn = Active->Phase == DirectCallPhase::IncomingRinging;
    const DirectCallEndReason reason = ringingIn ? DirectCallEndReason::Declined : DirectCallEndReason::LocalHangup;
    const bool accepted = isAnswered(Active->Phase);
    if (Active->IsGroup)
        return End(reason, accepted, DirectCallSendKind::None, 0);
    return End(reason, accepted, DirectCallSendKind::Hangup, ringingIn ? HangupDeclined : HangupNormal);
}

// Accepting only moves the session to Connecting; MarkConnected completes it later. When the
// needed capability is missing the session keeps ringing and the effect carries an error, so the
// user can still decline.
DirectCallEffect DirectCallCoordinator::Accept()
{
    if (!Active || Active->Phase != DirectCallPhase::IncomingRinging)
        return Plain();
    // Group and one-to-one calls depend on separate flags, and either can be ready without the
    // other.
    const bool allowed = Active->IsGroup ? CanJoinGroup : CanEstablishMedia;
    if (!allowed) {
        DirectCallEffect effect = Plain();
        effect.Error = Active->IsGroup ? GroupNotReady : QStringLiteral("需要 Telvoro 通话引擎才能接听。");
        return effect;
    }
    DirectCallSession session = *Active;
    session.Phase = DirectCallPhase::Connecting;
    return Store(session);
}

// For a group, peerServiceId holds the conversation id and serves as both conversation and peer.
// An existing session is never replaced: the effect returns it together with the error. A given
// call id is used as it is, otherwise a random one is drawn.
DirectCallEffect DirectCallCoordinator::TryStartOutgoing(const QString &peerServiceId, DirectCallMediaKind media,
                                                         bool isGroup, bool isNoteToSelf, std::optional<quint64> callId)
{
    if (isGroup) {
        if (!CanJoinGroup)
            return Idle(GroupNotReady);
        if (TextScan::IsBlank(peerServiceId))
            return Idle(QStringLiteral("只能给群打电话"));
        if (Active) {
            DirectCallEffect effect = Plain();
            effect.Error = AlreadyInCall;
            return effect;
        }
        DirectCallSession session = NewSession(callId ? *callId : NewCallId(_random), peerServiceId, peerServiceId,
                                               DirectCallMediaKind::Group, DirectCallPhase::Connecting);
        session.IsOutgoing = true;
        session.IsGroup = true;
        // The media kind is Group for such a call, so the choice of video is kept in its own
        // member.
        session.Video = media == DirectCallMediaKind::Video;
        return Store(session);
    }
    if (isNoteToSelf || TextScan::IsBlank(peerServiceId))
        return Idle(QStringLiteral("只能给 1:1 联系人打电话"));
    if (Active) {
        DirectCallEffect effect = Plain();
        effect.Error = AlreadyInCall;
        return effect;
    }
    if (!CanEstablishMedia)
        return Idle(QStringLiteral("需要 Telvoro 通话引擎才能发起通话。"));
    DirectCallSession session = NewSession(callId ? *callId : NewCallId(_random), peerServiceId, peerServiceId, media,
                                           DirectCallPhase::OutgoingRinging);
    session.IsOutgoing = true;
    return Store(session);
}

DirectCallEffect DirectCallCoordinator::TryStartCallLink(const QByteArray &rootKey, const QByteArray &adminPasskey,
                                                         const QString &name)
{
    if (!CanJoinGroup)
        return Idle(QStringLiteral("通话链接尚未接上"));
    // The length is checked first, so the conversation id is derived only from a root key of the
    // right size.
    const std::optional<QString> conversationId =
        rootKey.size() == CallLinkUrl::RootKeyLength ? CallLinkUrl::TryConversationId(rootKey) : std::nullopt;
    if (!conversationId || TextScan::IsBlank(*conversationId))
        return Idle(QStringLiteral("通话链接无效"));
    if (Active) {
        DirectCallEffect effect = Plain();
        effect.Error = AlreadyInCall;
        return effect;
    }
    DirectCallSession session = NewSession(NewCallId(_random), *conversationId, *conversationId,
                                           DirectCallMediaKind::Group, DirectCallPhase::Connecting);
    session.IsOutgoing = true;
    session.IsGroup = true;
    session.IsCallLink = true;
    session.CallLinkRootKey = rootKey;
    session.CallLinkAdminPasskey = adminPasskey;
    session.CallLinkName = trimmedOrEmpty(name);
    return Store(session);
}

DirectCallEffect DirectCallCoordinator::BindCallLinkName(const QString &name)
{
    if (!Active || !Active->IsCallLink)
        return Plain();
    const QString trimmed = trimmedOrEmpty(name);
    if (Active->CallLinkName.value_or(QString()) == trimmed)
        return Plain();
    DirectCallSession session = *Active;
    session.CallLinkName = trimmed;
    return Store(session);
}

// A group call placed from here starts with a random call id. Once the era is known the id is
// derived from it, which gives the same id that IncomingGroupCall computes for that era.
DirectCallEffect DirectCallCoordinator::BindGroupEra(const QString &eraId)
{
    if (!Active || !Active->IsGroup || TextScan::IsBlank(eraId))
        return Plain();
    const quint64 callId = CallIdFromEra(eraId);
    if (callId == Active->CallId)
        return Plain();
    DirectCallSession session = *Active;
    session.CallId = callId;
    session.GroupEraId = eraId;
    return Store(session);
}

// Demux id 0 means not assigned and is ignored, as is the id already stored.
DirectCallEffect DirectCallCoordinator::BindLocalDemux(quint32 demuxId)
{
    if (!Active || !Active->IsGroup || demuxId == 0 || demuxId == Active->LocalDemuxId)
        return Plain();
    DirectCallSession session = *Active;
    session.LocalDemuxId = demuxId;
    return Store(session);
}

// While this is set, ApplyGroupPeek does not take an empty room for the end of the call.
// MarkConnected clears it.
DirectCallEffect DirectCallCoordinator::MarkWaitingForApproval()
{
    if (!Active || !Active->IsCallLink || Active->WaitingForApproval)
        return Plain();
    DirectCallSession session = *Active;
    session.WaitingForApproval = true;
    return Store(session);
}

// Ringing phases are accepted too, because an outgoing one-to-one call stays in OutgoingRinging
// until this call; no operation here moves it to Connecting. A repeated call while Connected
// changes nothing.
DirectCallEffect DirectCallCoordinator::MarkConnected()
{
    if (!Active || !(isRinging(Active->Phase) || Active->Phase == DirectCallPhase::Connecting))
        return Plain();
    DirectCallSession session = *Active;
    session.Phase = DirectCallPhase::Connected;
    session.WaitingForApproval = false;
    return Store(session);
}

DirectCallEffect DirectCallCoordinator::Fail(const std::optional<QString> &error)
{
    if (!Active)
        return Idle(error ? *error : QStringLiteral("群通话加入失败"));
    if (Active->IsGroup) {
        DirectCallEffect effect = End(DirectCallEndReason::Failed, false, DirectCallSendKind::None, 0);
        // A blank error is dropped for a group call, so the effect then has no error, while the
        // history still says Failed.
        if (error && !TextScan::IsBlank(*error))
            effect.Error = error;
        return effect;
    }
    // A one-to-one call survives a failed step; the caller decides to hang up.
    DirectCallEffect effect = Plain();
    effect.Error = error;
    return effect;
}

DirectCallEffect DirectCallCoordinator::MissedLocalTimeout()
{
    if (!Active)
        return Plain();
    if (Active->Phase == DirectCallPhase::IncomingRinging)
        return End(DirectCallEndReason::Missed, false, DirectCallSendKind::None, 0);
    // Nobody answered this device's call: it ends here too, unanswered, and the callee's devices
    // stop ringing.
    if (Active->Phase == DirectCallPhase::OutgoingRinging && !Active->IsGroup)
        return End(DirectCallEndReason::Missed, false, DirectCallSendKind::Hangup, HangupNormal);
    return Plain();
}

// Takes OutgoingRinging as well as Connecting, since an outgoing call that was answered still
// shows the first. The phase alone cannot tell whether the callee has answered, so the caller must
// use MissedLocalTimeout for a call that was not.
DirectCallEffect DirectCallCoordinator::ConnectTimedOut()
{
    if (!Active || Active->IsGroup ||
        (Active->Phase != DirectCallPhase::Connecting && Active->Phase != DirectCallPhase::OutgoingRinging))
        return Plain();
    DirectCallEffect effect = End(DirectCallEndReason::Failed, true, DirectCallSendKind::None, 0);
    // Set after End, which builds a fresh effect without an error.
    effect.Error = QString::fromUtf16(ConnectFailedText);
    return effect;
}

DirectCallEffect DirectCallCoordinator::MediaLost()
{
    if (!Active || Active->IsGroup || Active->Phase != DirectCallPhase::Connected)
        return Plain();
    DirectCallEffect effect = End(DirectCallEndReason::Failed, true, DirectCallSendKind::None, 0);
    effect.Error = QString::fromUtf16(MediaLostText);
    return effect;
}

DirectCallEffect DirectCallCoordinator::EndForStop()
{
    if (!Active)
        return Idle();
    return End(DirectCallEndReason::LocalHangup, isAnswered(Active->Phase), DirectCallSendKind::Hangup, HangupNormal);
}

// Takes one poll of who is in the room. For example, a first peek of 0 devices and 0 pending is
// ignored, because the room may not have filled yet; after a peek with 2 devices, the same empty
// result ends the call. With 0 devices but 1 pending the call goes on and the counts are stored.
DirectCallEffect
DirectCallCoordinator::ApplyGroupPeek(qint32 deviceCount, qint32 pendingCount,
                                      const std::optional<QList<Models::CallLinkPendingJoiner>> &pendingJoiners,
                                      const std::optional<QList<Models::CallLinkPendingJoiner>> &activeJoiners)
{
    if (!Active || !Active->IsGroup || Active->Phase == DirectCallPhase::Idle)
        return Plain();
    const QList<Models::CallLinkPendingJoiner> pending =
        pendingJoiners.value_or(QList<Models::CallLinkPendingJoiner>());
    const QList<Models::CallLinkPendingJoiner> active = activeJoiners.value_or(QList<Models::CallLinkPendingJoiner>());
    const bool changed = deviceCount != Active->ParticipantCount || pendingCount != Active->PendingCount ||
                         !SameJoiners(Active->PendingJoiners, pending) || !SameJoiners(Active->ActiveJoiners, active);
    // The flag is set before the test for changes, so a peek that repeats the known counts still
    // marks that devices were seen.
    if (deviceCount > 0) {
        _groupPeekHadDevices = true;
    } else if (pendingCount <= 0) {
        // Empty: the call is over only once devices were seen, and never while waiting for approval.
        if (Active->WaitingForApproval || !_groupPeekHadDevices)
            return Plain();
        return End(DirectCallEndReason::RemoteHangup, false, DirectCallSendKind::None, 0);
    }
    if (!changed)
        return Plain();
    DirectCallSession session = *Active;
    session.ParticipantCount = deviceCount;
    session.PendingCount = pendingCount;
    session.PendingJoiners = pending;
    session.ActiveJoiners = active;
    return Store(session);
}

// Order matters: the same two joiners in swapped places count as a change.
bool DirectCallCoordinator::SameJoiners(const std::optional<QList<Models::CallLinkPendingJoiner>> &left,
                                        const std::optional<QList<Models::CallLinkPendingJoiner>> &right)
{
    const QList<Models::CallLinkPendingJoiner> a = left.value_or(QList<Models::CallLinkPendingJoiner>());
    const QList<Models::CallLinkPendingJoiner> b = right.value_or(QList<Models::CallLinkPendingJoiner>());
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].DemuxId != b[i].DemuxId || a[i].Label != b[i].Label)
            return false;
    }
    return true;
}

quint64 DirectCallCoordinator::NewCallId(const CallRandomSource &random)
{
    QByteArray bytes = random(8);
    // A source that returns too few bytes is padded with zeros, so the 8-byte read below stays
    // within the array.
    if (bytes.size() < 8)
        bytes.append(QByteArray(8 - bytes.size(), '\0'));
    return qFromLittleEndian<quint64>(bytes.constData());
}

quint64 DirectCallCoordinator::CallIdFromEra(const QString &eraId)
{
    if (TextScan::IsBlank(eraId))
        return 0;
    // The length is taken before trimming, so 16 characters that include a space parse as fewer
    // digits, while 16 digits plus a space are hashed. As an example, "00000000000000ff" gives
    // 255.
    if (eraId.size() == 16) {
        // White space around the digits is tolerated; a sign or "0x" is not.
        const QStringView digits = QStringView(eraId).trimmed();
        // The digits are checked by hand because toULongLong in base 16 would also accept a sign
        // or a "0x" prefix.
        bool allHex = !digits.isEmpty();
        for (const QChar c : digits)
            allHex = allHex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        bool ok = false;
        const quint64 value = allHex ? digits.toULongLong(&ok, 16) : 0;
        // An all-zero era becomes all bits set, since 0 is the result for a blank era and matches
        // any call in RemoteHangup and RemoteBusy. Sixteen characters that are not all hexadecimal
        // fall through to the hash.
        if (ok)
            return value == 0 ? ~quint64(0) : value;
    }
    const QByteArray digest = Corvanti::Crypto::sha256(eraId.toUtf8());
    return qFromLittleEndian<quint64>(digest.constData());
}

} // namespace Quelvan::Core::Util
