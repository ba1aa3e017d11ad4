/*
 * Drives the call coordinator through single steps and checks both outputs: the effect a step
 * returns, which says what to send, record or show, and the session left in Active. Small helpers
 * bring a fresh coordinator into a known state. The table test then runs one action per row and
 * compares the effect and the phase afterwards with the row's expectation. Two further tests
 * follow the contents of sessions across chained calls, and check joiner list comparison and call
 * ids. A fixed clock and fixed random bytes make start times and call ids exact, so whole sessions
 * can be compared by value.
 */
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/calls/CallLinkUrl.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;

namespace {

using Coordinator = DirectCallCoordinator;
using Joiners = QList<CallLinkPendingJoiner>;

// The clock handed to the coordinator returns this value on each call, so StartedAtMs can be
// compared exactly.
constexpr qint64 Now = 1'700'000'000'000;
// The lower-case hex letters matter: Peer.toUpper() is a different string, which lets the rows
// with an upper-case peer show that case is ignored when peers are matched.
const QString Peer = QStringLiteral("7d0c2b4e-1f2a-4b3c-8d9e-0a1b2c3d4e5f");
// Also written with letters, so that the notice sent with Group.toUpper() tests matching without
// regard to case.
const QString Group = QStringLiteral("group:") + QString(64, u'a');
// Sixteen bytes, which TryStartCallLink takes; the row with RootKey.left(15) is one byte short and
// is refused as an invalid link.
const QByteArray RootKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// The random source of the tests: call ids come out as 0x0807060504030201.
QByteArray fixedRandom(qsizetype size)
{
    QByteArray bytes;
    // For eight bytes this gives 01 02 03 up to 08. Read with the first byte lowest, that is
    // 0x0807060504030201. Nothing is remembered between calls, so each new call id drawn from it
    // is the same number.
    for (qsizetype i = 0; i < size; ++i)
        bytes.append(char(i + 1));
    return bytes;
}
constexpr quint64 RandomCallId = 0x0807060504030201ULL;

// Builds a coordinator that can both set up media and join groups. Rows that need a refusal switch
// CanEstablishMedia or CanJoinGroup off themselves, so a refusal in another row never comes from
// the setup.
Coordinator make()
{
    Coordinator c(
        true, [] { return Now; }, fixedRandom);
    c.CanJoinGroup = true;
    return c;
}

// Leaves a 1:1 call ringing in from device 3 with call id 42. Rows built on it expect destination
// 3, and use 42 as the matching id, 43 as a second call and 41 as a wrong one.
void ringing(Coordinator &c)
{
    c.IncomingOffer(Peer, 3, 42, DirectCallMediaKind::Audio, 0, false);
}

// The order is fixed: Accept takes the ringing session to Connecting, and MarkConnected then takes
// it to Connected. Having been accepted is also what makes the history entries of these rows carry
// accepted = true.
void connected(Coordinator &c)
{
    ringing(c);
    c.Accept();
    c.MarkConnected();
}

// Leaves an unanswered outgoing 1:1 call.
void outgoing(Coordinator &c)
{
    // The last argument sets the call id, where leaving it out draws one from the random source.
    // With 42 known, RemoteHangup(Peer, 42) matches and RemoteBusy(Peer, 41) does not, while
    // RemoteBusy(Peer, 0) matches whatever the id is. No device has answered yet, so effects on
    // this call have no destination.
    c.TryStartOutgoing(Peer, DirectCallMediaKind::Video, false, false, 42);
}

// A group call ringing in. No single device stands behind it, so declining or hanging up records
// history but sends nothing.
void groupRinging(Coordinator &c)
{
    c.IncomingGroupCall(Group, QStringLiteral("starter"), QStringLiteral("era-1"), 0);
}

// Starting a group call skips the ringing phase and goes straight to Connecting. A local hangup
// from there already counts as accepted in the history, although MarkConnected was not called.
void groupJoined(Coordinator &c)
{
    c.TryStartOutgoing(Group, DirectCallMediaKind::Audio, true, false, 7);
}

// The link has no admin passkey here, and the blanks around the name are there to be trimmed. The
// resulting session is a group session, so the group rules for peeks apply to it.
void callLink(Coordinator &c)
{
    c.TryStartCallLink(RootKey, QByteArray(), QStringLiteral("  周会 "));
}

// A joiner list with a single entry. Rows also pass it with a count of 2, as the count and the
// list are separate arguments of a peek.
Joiners one()
{
    return {{16, QStringLiteral("#16")}};
}

// What an effect and the coordinator's session after it are expected to show.
struct Expect {
    // A field that a row leaves out is still checked against its default, so a row without send
    // asserts that nothing is sent; only pendingAfter is skipped when unset. Rows must name the
    // fields in the order declared here, as C++ requires of designated initializers, so moving a
    // field means moving it in the rows too.
    std::optional<DirectCallPhase> phase = std::nullopt; // of the effect's session; none: no session
    DirectCallSendKind send = DirectCallSendKind::None;
    // Declining an incoming ring gives 2, whether through Decline or Hangup. Other hangups give 0,
    // also EndForStop during an incoming ring, which counts as a local hangup and not as a
    // decline.
    qint32 hangupType = 0;
    // Can be set although nothing is sent: a remote hangup of the call from device 3 returns
    // destination 3 with send None. Device id 0 gives no destination at all.
    std::optional<qint32> destination = std::nullopt;
    std::optional<DirectCallEndReason> history = std::nullopt; // RecordHistory with this reason
    // True for a 1:1 call that was accepted and for a group call hung up after joining. A group
    // call that fails while Connecting is recorded with false.
    bool accepted = false;
    // No error and an empty error are different results. Fail(QString()) without a call returns an
    // error that is present but empty, while Fail with a blank text on a group call returns none.
    std::optional<QString> error = std::nullopt;
    // The id of the offer being answered with busy, not of the call in progress: with call 42
    // active and an offer for 43, this is 43 while the effect's session is still that of call 42.
    std::optional<quint64> setupCallId = std::nullopt;
    // Set only when a new ring begins. A repeat of the offer that is already ringing returns the
    // same session without it, so the user is not alerted twice.
    bool announce = false;
    // Separate from phase, since the two can differ. A call that ended shows Idle in the effect
    // while Active is empty, and a notice for another group returns no session while the ring goes
    // on.
    std::optional<DirectCallPhase> activeAfter = std::nullopt; // none: no session left
    std::optional<qint32> pendingAfter = std::nullopt;         // the session's PendingCount after
};

struct Row {
    const char *name;
    // Whatever effects come out of this step are dropped; only the one from act is compared.
    std::function<void(Coordinator &)> arrange;
    // Takes a member function pointer such as &Coordinator::Hangup directly, because std::function
    // calls it on the coordinator passed in. Methods with further parameters need a lambda, even
    // where those have defaults, as with Fail.
    std::function<DirectCallEffect(Coordinator &)> act;
    Expect expect;
};

// Stands for an empty arrangement. Leaving arrange unset instead would make the loop throw
// std::bad_function_call.
void noop(Coordinator &) {}

} // namespace

// Checks each transition on its own, including the order in which refusals are decided. An offer
// aged 121 during a connected call is reported as expired and not answered with busy, so the age
// is judged before the running call.
TEST(DirectCallCoordinator, Transitions)
{
    using P = DirectCallPhase;
    using R = DirectCallEndReason;
    using S = DirectCallSendKind;
    // Builds the act step for an audio offer. The inner lambda copies its arguments because it
    // runs in the loop below, long after this call has returned. The ages used sit on both sides
    // of the limit: 120 still rings, 121 is expired.
    const auto offer = [](QString peer, qint32 device, quint64 id, quint32 age) {
        return
            [=](Coordinator &c) { return c.IncomingOffer(peer, device, id, DirectCallMediaKind::Audio, age, false); };
    };
    const Row rows[] = {
        // Offers.
        {"stale offer", noop, offer(Peer, 3, 42, 121), {.error = QStringLiteral("来电已过期")}},
        {"fresh offer",
         noop,
         offer(Peer, 3, 42, 120),
         {.phase = P::IncomingRinging, .announce = true, .activeAfter = P::IncomingRinging}},
        {"group offer",
         noop,
         [](Coordinator &c) { return c.IncomingOffer(Peer, 3, 42, DirectCallMediaKind::Audio, 0, true); },
         {.error = QStringLiteral("不是 1:1 通话")}},
        {"offer without id", noop, offer(Peer, 3, 0, 0), {.error = QStringLiteral("不是 1:1 通话")}},
        {"repeated offer in other case",
         ringing,
         offer(Peer.toUpper(), 3, 42, 0),
         {.phase = P::IncomingRinging, .activeAfter = P::IncomingRinging}},
        {"second call gets busy",
         connected,
         offer(QStringLiteral("other"), 5, 43, 0),
         {.phase = P::Connected, .send = S::Busy, .destination = 5, .setupCallId = 43, .activeAfter = P::Connected}},
        {"the same call id from another peer gets busy",
         ringing,
         offer(QStringLiteral("other"), 5, 42, 0),
         {.phase = P::IncomingRinging,
          .send = S::Busy,
          .destination = 5,
          .setupCallId = 42,
          .activeAfter = P::IncomingRinging}},
        {"a stale offer during a call is refused, not answered busy",
         connected,
         offer(QStringLiteral("other"), 5, 43, 121),
         {.error = QStringLiteral("来电已过期"), .activeAfter = P::Connected}},
        {"offer from a blank peer",
         noop,
         offer(QStringLiteral(" "), 3, 42, 0),
         {.error = QStringLiteral("不是 1:1 通话")}},
        {"busy to device 0 has no destination",
         ringing,
         offer(Peer, 0, 43, 0),
         {.phase = P::IncomingRinging, .send = S::Busy, .setupCallId = 43, .activeAfter = P::IncomingRinging}},
        // Hanging up and declining.
        {"hangup while ringing in",
         ringing,
         &Coordinator::Hangup,
         {.phase = P::Idle, .send = S::Hangup, .hangupType = 2, .destination = 3, .history = R::Declined}},
        {"hangup while connected",
         connected,
         &Coordinator::Hangup,
         {.phase = P::Idle,
          .send = S::Hangup,
          .hangupType = 0,
          .destination = 3,
          .history = R::LocalHangup,
          .accepted = true}},
        {"hangup while ringing out",
         outgoing,
         &Coordinator::Hangup,
         {.phase = P::Idle, .send = S::Hangup, .history = R::LocalHangup}},
        {"hangup of a group call sends nothing",
         groupJoined,
         &Coordinator::Hangup,
         {.phase = P::Idle, .history = R::LocalHangup, .accepted = true}},
        {"hangup of a group ring declines and sends nothing",
         groupRinging,
         &Coordinator::Hangup,
         {.phase = P::Idle, .history = R::Declined}},
        {"hangup without a call", noop, &Coordinator::Hangup, {}},
        {"decline",
         ringing,
         &Coordinator::Decline,
         {.phase = P::Idle, .send = S::Hangup, .hangupType = 2, .destination = 3, .history = R::Declined}},
        {"decline a group ring", groupRinging, &Coordinator::Decline, {.phase = P::Idle, .history = R::Declined}},
        {"decline when connected does nothing",
         connected,
         &Coordinator::Decline,
         {.phase = P::Connected, .activeAfter = P::Connected}},
        // The remote side.
        {"remote hangup before answering is missed",
         ringing,
         [](Coordinator &c) { return c.RemoteHangup(Peer, 0); },
         {.phase = P::Idle, .destination = 3, .history = R::Missed}},
        {"remote hangup of a connected call",
         connected,
         [](Coordinator &c) { return c.RemoteHangup(Peer.toUpper(), 42); },
         {.phase = P::Idle, .destination = 3, .history = R::RemoteHangup, .accepted = true}},
        {"remote hangup of another call",
         connected,
         [](Coordinator &c) { return c.RemoteHangup(Peer, 41); },
         {.phase = P::Connected, .activeAfter = P::Connected}},
        {"remote hangup from another peer",
         connected,
         [](Coordinator &c) { return c.RemoteHangup(QStringLiteral("other"), 42); },
         {.phase = P::Connected, .activeAfter = P::Connected}},
        {"remote hangup while ringing out",
         outgoing,
         [](Coordinator &c) { return c.RemoteHangup(Peer, 42); },
         {.phase = P::Idle, .history = R::RemoteHangup}},
        {"remote busy",
         outgoing,
         [](Coordinator &c) { return c.RemoteBusy(Peer, 0); },
         {.phase = P::Idle, .history = R::Busy}},
        {"remote busy of another call",
         outgoing,
         [](Coordinator &c) { return c.RemoteBusy(Peer, 41); },
         {.phase = P::OutgoingRinging, .activeAfter = P::OutgoingRinging}},
        {"remote busy of an incoming call",
         ringing,
         [](Coordinator &c) { return c.RemoteBusy(Peer, 42); },
         {.phase = P::IncomingRinging, .activeAfter = P::IncomingRinging}},
        {"ring timer",
         ringing,
         &Coordinator::MissedLocalTimeout,
         {.phase = P::Idle, .destination = 3, .history = R::Missed}},
        {"ring timer of an unanswered outgoing call",
         outgoing,
         &Coordinator::MissedLocalTimeout,
         {.phase = P::Idle, .send = S::Hangup, .hangupType = 0, .history = R::Missed}},
        {"ring timer after accepting",
         connected,
         &Coordinator::MissedLocalTimeout,
         {.phase = P::Connected, .activeAfter = P::Connected}},
        // Accepting and failing.
        {"accept", ringing, &Coordinator::Accept, {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"accept without the engine",
         [](Coordinator &c) {
             // The offer must ring before the engine is switched off, so that the refusal comes
             // from Accept. The call is not dropped by it: the session stays in IncomingRinging
             // beside the error.
             ringing(c);
             c.CanEstablishMedia = false;
         },
         &Coordinator::Accept,
         {.phase = P::IncomingRinging,
          .error = QStringLiteral("需要 Telvoro 通话引擎才能接听。"),
          .activeAfter = P::IncomingRinging}},
        {"accept a group ring not yet joinable",
         [](Coordinator &c) {
             // Same order as for the 1:1 call: ring first, then take the ability away. Accept
             // reports the error and leaves the group ring standing.
             groupRinging(c);
             c.CanJoinGroup = false;
         },
         &Coordinator::Accept,
         {.phase = P::IncomingRinging, .error = QStringLiteral("群通话尚未接上"), .activeAfter = P::IncomingRinging}},
        {"fail keeps a 1:1 call",
         connected,
         [](Coordinator &c) { return c.Fail(QStringLiteral("ice")); },
         {.phase = P::Connected, .error = QStringLiteral("ice"), .activeAfter = P::Connected}},
        {"fail ends a group call",
         groupJoined,
         [](Coordinator &c) { return c.Fail(QStringLiteral("sfu")); },
         {.phase = P::Idle, .history = R::Failed, .error = QStringLiteral("sfu")}},
        {"fail of a group call with a blank error",
         groupJoined,
         [](Coordinator &c) { return c.Fail(QStringLiteral(" ")); },
         {.phase = P::Idle, .history = R::Failed}},
        {"fail without a call",
         noop,
         [](Coordinator &c) { return c.Fail(); },
         {.error = QStringLiteral("群通话加入失败")}},
        {"fail without a call, empty error",
         noop,
         [](Coordinator &c) { return c.Fail(QString()); },
         {.error = QString()}},
        // Starting calls.
        {"start a 1:1 call",
         noop,
         [](Coordinator &c) { return c.TryStartOutgoing(Peer, DirectCallMediaKind::Audio, false, false); },
         {.phase = P::OutgoingRinging, .activeAfter = P::OutgoingRinging}},
        {"start while in a call",
         connected,
         [](Coordinator &c) {
             // Another peer makes no difference: one session at a time is the rule. The effect
             // returns the connected session along with the error, not a session for the refused
             // call.
             return c.TryStartOutgoing(QStringLiteral("x"), DirectCallMediaKind::Audio, false, false);
         },
         {.phase = P::Connected, .error = QStringLiteral("已有通话进行中"), .activeAfter = P::Connected}},
        {"note to self",
         noop,
         [](Coordinator &c) { return c.TryStartOutgoing(Peer, DirectCallMediaKind::Audio, false, true); },
         {.error = QStringLiteral("只能给 1:1 联系人打电话")}},
        {"no engine",
         [](Coordinator &c) { c.CanEstablishMedia = false; },
         [](Coordinator &c) { return c.TryStartOutgoing(Peer, DirectCallMediaKind::Audio, false, false); },
         {.error = QStringLiteral("需要 Telvoro 通话引擎才能发起通话。")}},
        {"group not joinable",
         [](Coordinator &c) { c.CanJoinGroup = false; },
         [](Coordinator &c) { return c.TryStartOutgoing(Group, DirectCallMediaKind::Audio, true, false); },
         {.error = QStringLiteral("群通话尚未接上")}},
        {"group without id",
         noop,
         [](Coordinator
                &c) { return c.TryStartOutgoing(QStringLiteral(" "), DirectCallMediaKind::Audio, true, false); },
         {.error = QStringLiteral("只能给群打电话")}},
        {"start a group call",
         noop,
         [](Coordinator &c) { return c.TryStartOutgoing(Group, DirectCallMediaKind::Video, true, false); },
         {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"call link not joinable",
         [](Coordinator &c) { c.CanJoinGroup = false; },
         [](Coordinator &c) { return c.TryStartCallLink(RootKey, {}, {}); },
         {.error = QStringLiteral("通话链接尚未接上")}},
        {"call link with a short key",
         noop,
         [](Coordinator &c) { return c.TryStartCallLink(RootKey.left(15), {}, {}); },
         {.error = QStringLiteral("通话链接无效")}},
        {"call link while in a call",
         groupRinging,
         [](Coordinator &c) { return c.TryStartCallLink(RootKey, {}, {}); },
         {.phase = P::IncomingRinging, .error = QStringLiteral("已有通话进行中"), .activeAfter = P::IncomingRinging}},
        // Group rings.
        {"group ring",
         noop,
         [](Coordinator &c) { return c.IncomingGroupCall(Group, QString(), QStringLiteral("era-1"), 120); },
         {.phase = P::IncomingRinging, .announce = true, .activeAfter = P::IncomingRinging}},
        {"stale group ring",
         noop,
         [](Coordinator &c) { return c.IncomingGroupCall(Group, QString(), QStringLiteral("era-1"), 121); },
         {.error = QStringLiteral("来电已过期")}},
        {"group ring without conversation",
         noop,
         [](Coordinator &c) { return c.IncomingGroupCall(QString(), QString(), QStringLiteral("e"), 0); },
         {.error = QStringLiteral("不是群通话")}},
        {"old notice that the group call is over",
         groupRinging,
         [](Coordinator &c) { return c.IncomingGroupCall(Group.toUpper(), QString(), QString(), 9999); },
         {.phase = P::Idle, .history = R::RemoteHangup}},
        {"over, for another group",
         groupRinging,
         [](Coordinator &c) { return c.IncomingGroupCall(QStringLiteral("group:b"), QString(), QString(), 0); },
         {.activeAfter = P::IncomingRinging}},
        {"group ring during a call is ignored",
         connected,
         [](Coordinator &c) { return c.IncomingGroupCall(Group, QString(), QStringLiteral("era-1"), 0); },
         {.phase = P::Connected, .activeAfter = P::Connected}},
        // Peeks.
        {"empty peek before any device",
         groupJoined,
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 0, {}, {}); },
         {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"empty peek after devices",
         [](Coordinator &c) {
             // The first peek shows two devices, and only that makes the later empty peek mean
             // that everyone left. Without it the row would behave like the one before it and stay
             // in Connecting.
             groupJoined(c);
             c.ApplyGroupPeek(2, 0, {}, one());
         },
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 0, std::nullopt, std::nullopt); },
         {.phase = P::Idle, .history = R::RemoteHangup}},
        {"empty peek while waiting for approval",
         [](Coordinator &c) {
             // Devices must be seen before the wait begins. Otherwise the empty peek would be
             // ignored for want of any earlier device, and the row would prove nothing about
             // WaitingForApproval holding the call open.
             callLink(c);
             c.ApplyGroupPeek(1, 0, {}, one());
             c.MarkWaitingForApproval();
         },
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 0, {}, {}); },
         {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"peek with only pending clients",
         [](Coordinator &c) {
             // Devices were seen, so a peek of 0 devices could end the call; the one pending
             // client in it is what keeps the session alive.
             groupJoined(c);
             c.ApplyGroupPeek(2, 0, {}, {});
         },
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 1, one(), {}); },
         {.phase = P::Connecting, .activeAfter = P::Connecting, .pendingAfter = 1}},
        {"empty peek in a new session, after an ended one saw devices",
         [](Coordinator &c) {
             // The first session sees two devices and ends, then a second one starts on the same
             // coordinator. Whether devices were seen must not carry over, or the first empty
             // peek, which may come before our own join shows up, would end the new call at once.
             groupJoined(c);
             c.ApplyGroupPeek(2, 0, {}, one());
             c.Hangup();
             groupJoined(c);
         },
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 0, {}, {}); },
         {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"peek of a 1:1 call",
         connected,
         [](Coordinator &c) { return c.ApplyGroupPeek(0, 0, {}, {}); },
         {.phase = P::Connected, .activeAfter = P::Connected}},
        // The media path of a connected call went: it fails here, nothing is sent.
        {"media lost in a connected call",
         connected,
         [](Coordinator &c) { return c.MediaLost(); },
         {.phase = P::Idle,
          .destination = 3,
          .history = R::Failed,
          .accepted = true,
          .error = QString::fromUtf16(Coordinator::MediaLostText)}},
        {"media lost while connecting", [](Coordinator &c) {
             // Stops before MarkConnected on purpose. MediaLost ends a 1:1 call only in the
             // Connected phase, so here the session is returned unchanged.
             ringing(c);
             c.Accept();
         },
         [](Coordinator &c) { return c.MediaLost(); }, {.phase = P::Connecting, .activeAfter = P::Connecting}},
        {"media lost in a group call",
         [](Coordinator &c) {
             // Connected, so the phase alone would allow MediaLost to end the call; that nothing
             // happens is due to its being a group call.
             groupJoined(c);
             c.MarkConnected();
         },
         [](Coordinator &c) { return c.MediaLost(); }, {.phase = P::Connected, .activeAfter = P::Connected}},
        {"media lost without a call", noop, [](Coordinator &c) { return c.MediaLost(); }, {}},
        // The client ends: every call is a local hangup, the peer told with a normal hangup.
        {"client ends while ringing in",
         ringing,
         [](Coordinator &c) { return c.EndForStop(); },
         {.phase = P::Idle, .send = S::Hangup, .destination = 3, .history = R::LocalHangup}},
        {"client ends while ringing out",
         outgoing,
         [](Coordinator &c) { return c.EndForStop(); },
         {.phase = P::Idle, .send = S::Hangup, .history = R::LocalHangup}},
        {"client ends in a connected call",
         connected,
         [](Coordinator &c) { return c.EndForStop(); },
         {.phase = P::Idle, .send = S::Hangup, .destination = 3, .history = R::LocalHangup, .accepted = true}},
        {"client ends in a group call",
         [](Coordinator &c) {
             // Even a connected group call ends without a message, whereas a 1:1 call in the same
             // phase sends a hangup to its device.
             groupJoined(c);
             c.MarkConnected();
         },
         [](Coordinator &c) { return c.EndForStop(); },
         {.phase = P::Idle, .history = R::LocalHangup, .accepted = true}},
        {"client ends without a call", noop, [](Coordinator &c) { return c.EndForStop(); }, {}},
    };
    for (const Row &row : rows) {
        // The checks below are shared by the whole table, so a failure would not tell which row it
        // belongs to without this name.
        SCOPED_TRACE(row.name);
        // A new coordinator for each row, so that a session or a switched-off ability cannot leak
        // into the next one.
        Coordinator c = make();
        row.arrange(c);
        const DirectCallEffect effect = row.act(c);
        const Expect &e = row.expect;
        EXPECT_EQ(effect.Session.has_value(), e.phase.has_value());
        // EXPECT_EQ does not stop the test, so a missing session gets past the check above. The
        // guard keeps the next line from reading an empty optional; the guards on c.Active further
        // down do the same.
        if (e.phase && effect.Session) {
            EXPECT_EQ(effect.Session->Phase, *e.phase);
        }
        EXPECT_EQ(effect.Send, e.send);
        EXPECT_EQ(effect.HangupType, e.hangupType);
        EXPECT_EQ(effect.DestinationDeviceId, e.destination);
        EXPECT_EQ(effect.RecordHistory, e.history.has_value());
        // With no history expected, the reason must still be at its default, LocalHangup. An
        // effect that sets a reason without RecordHistory therefore fails here.
        EXPECT_EQ(effect.HistoryEndReason, e.history.value_or(R::LocalHangup));
        EXPECT_EQ(effect.HistoryAccepted, e.accepted);
        EXPECT_EQ(effect.Error, e.error);
        EXPECT_EQ(effect.CallSetupCallId, e.setupCallId);
        EXPECT_EQ(effect.AnnounceIncoming, e.announce);
        EXPECT_EQ(c.Active.has_value(), e.activeAfter.has_value());
        if (e.activeAfter && c.Active) {
            EXPECT_EQ(c.Active->Phase, *e.activeAfter);
        }
        // Checked only where a row asks for it, unlike the other fields: an unset pendingAfter
        // makes no claim about the count.
        if (e.pendingAfter && c.Active) {
            EXPECT_EQ(c.Active->PendingCount, *e.pendingAfter);
        }
    }
}

// Runs chained calls on one coordinator and looks at the session's contents, which the table
// covers only by phase and pending count. The order of the steps matters, because each one works
// on the session the previous one left.
TEST(DirectCallCoordinator, SessionsCarryWhatTheyWereStartedWith)
{
    Coordinator c = make();
    const DirectCallEffect rung = c.IncomingOffer(Peer, 3, 42, DirectCallMediaKind::Video, 0, false);
    // Filled by hand and compared as a whole, so fields not set here must still have their
    // defaults in the real session. A new session field that IncomingOffer fills has to be added
    // here as well.
    DirectCallSession expected;
    expected.CallId = 42;
    expected.ConversationId = expected.PeerServiceId = Peer;
    expected.RemoteDeviceId = 3;
    expected.Media = DirectCallMediaKind::Video;
    expected.Phase = DirectCallPhase::IncomingRinging;
    expected.StartedAtMs = Now;
    EXPECT_EQ(rung.Session, expected);
    // A busy reply leaves the ringing session untouched.
    c.IncomingOffer(QStringLiteral("other"), 1, 43, DirectCallMediaKind::Audio, 0, false);
    EXPECT_EQ(c.Active, expected);
    const DirectCallEffect ended = c.Hangup();
    // Ending a call changes nothing but the phase: the returned session still carries its id,
    // peer, device and start time, although Active is already empty.
    expected.Phase = DirectCallPhase::Idle;
    EXPECT_EQ(ended.Session, expected);

    // A new call id comes from the random source.
    EXPECT_EQ(c.TryStartOutgoing(Peer, DirectCallMediaKind::Video, false, false).Session->CallId, RandomCallId);
    EXPECT_FALSE(c.Active->Video); // a 1:1 session does not mark video
    // Needed before the next start, since TryStartCallLink refuses while another call is in
    // progress.
    c.Hangup();

    const DirectCallEffect link = c.TryStartCallLink(RootKey, QByteArray(16, 'p'), QStringLiteral("  周会 "));
    // An ASSERT, because the lines after it read through link.Session; a refused start must end
    // the test here.
    ASSERT_TRUE(link.Session.has_value());
    // The conversation id is derived from the root key, so the same link leads to the same
    // conversation. With no single peer to name, PeerServiceId takes this id too.
    EXPECT_EQ(link.Session->ConversationId, CallLinkUrl::TryConversationId(RootKey));
    EXPECT_EQ(link.Session->PeerServiceId, link.Session->ConversationId);
    EXPECT_EQ(link.Session->CallId, RandomCallId);
    EXPECT_EQ(link.Session->CallLinkName, QStringLiteral("周会"));
    EXPECT_EQ(link.Session->CallLinkAdminPasskey, QByteArray(16, 'p'));
    EXPECT_TRUE(link.Session->IsCallLink && link.Session->IsGroup && link.Session->IsOutgoing);
    EXPECT_EQ(link.Session->Media, DirectCallMediaKind::Group);

    // Binding the name, the era and the demux id, waiting for approval and connecting.
    EXPECT_EQ(c.BindCallLinkName(QStringLiteral(" ")).Session->CallLinkName, QString());
    // A blank name clears the one the link was started with, while a real one is stored trimmed:
    // the name goes from 周会 to empty and then to 新名.
    EXPECT_EQ(c.BindCallLinkName(QStringLiteral(" 新名 ")).Session->CallLinkName, QStringLiteral("新名"));
    // An era made of sixteen hex digits is read as a number, so 00000000000000ff turns the random
    // call id into 0xff. The blank era two checks below leaves that id as it is.
    const DirectCallEffect era = c.BindGroupEra(QStringLiteral("00000000000000ff"));
    EXPECT_EQ(era.Session->CallId, 0xffu);
    EXPECT_EQ(era.Session->GroupEraId, QStringLiteral("00000000000000ff"));
    EXPECT_EQ(c.BindGroupEra(QStringLiteral(" ")).Session->CallId, 0xffu);
    EXPECT_EQ(c.BindLocalDemux(0).Session->LocalDemuxId, 0u);
    EXPECT_EQ(c.BindLocalDemux(32).Session->LocalDemuxId, 32u);
    EXPECT_TRUE(c.MarkWaitingForApproval().Session->WaitingForApproval);
    const DirectCallEffect joined = c.MarkConnected();
    EXPECT_EQ(joined.Session->Phase, DirectCallPhase::Connected);
    // Connecting clears the waiting flag set just before. If it stayed on, an empty peek could no
    // longer end the call.
    EXPECT_FALSE(joined.Session->WaitingForApproval);
    // Compares the whole effect: apart from the session, MarkConnected returns only defaults, so
    // there is nothing to send, record or announce.
    EXPECT_EQ(joined, (DirectCallEffect{.Session = c.Active}));

    // A peek takes the counts and lists when they changed; the same lists change nothing.
    const Joiners pending{{7, QStringLiteral("#7")}};
    // The two counts differ, and so do the two lists, so mixing up devices and pending clients
    // would show in the checks below.
    const DirectCallEffect peeked = c.ApplyGroupPeek(2, 1, pending, one());
    EXPECT_EQ(peeked.Session->ParticipantCount, 2);
    EXPECT_EQ(peeked.Session->PendingCount, 1);
    EXPECT_EQ(peeked.Session->PendingJoiners, pending);
    EXPECT_EQ(peeked.Session->ActiveJoiners, one());
    EXPECT_EQ(c.ApplyGroupPeek(2, 1, pending, one()), peeked);

    // An incoming group ring takes its id from the era and the starter as its peer.
    Coordinator g = make();
    const DirectCallEffect ring = g.IncomingGroupCall(Group, QString(), QStringLiteral("era-1"), 0);
    EXPECT_EQ(ring.Session->CallId, DirectCallCoordinator::CallIdFromEra(QStringLiteral("era-1")));
    // The starter is empty in this ring, so the group's own id takes its place as the peer.
    EXPECT_EQ(ring.Session->PeerServiceId, Group);
    EXPECT_TRUE(ring.Session->IsGroup);
    // The era serves to compute the call id but is not stored by the ring; in this test it is
    // BindGroupEra that fills GroupEraId.
    EXPECT_FALSE(ring.Session->GroupEraId.has_value());
}

// Covers the static helpers, which need no coordinator. SameJoiners is strict on purpose of
// detecting change: order, the case of names and length all count.
TEST(DirectCallCoordinator, JoinerListsAndCallIds)
{
    const Joiners a{{1, QStringLiteral("x")}, {2, QStringLiteral("y")}};
    EXPECT_TRUE(Coordinator::SameJoiners(a, a));
    // No list and an empty list are the same, so a peek that switches between the two does not
    // count as a change.
    EXPECT_TRUE(Coordinator::SameJoiners(std::nullopt, Joiners()));
    EXPECT_FALSE(Coordinator::SameJoiners(a, Joiners{{2, QStringLiteral("y")}, {1, QStringLiteral("x")}}));
    EXPECT_FALSE(Coordinator::SameJoiners(a, Joiners{{1, QStringLiteral("X")}, {2, QStringLiteral("y")}}));
    // A list that is a mere prefix of the other differs, so somebody leaving at the end is
    // noticed.
    EXPECT_FALSE(Coordinator::SameJoiners(a, Joiners{{1, QStringLiteral("x")}}));

    EXPECT_EQ(Coordinator::NewCallId(fixedRandom), RandomCallId);
    // Without an argument the default random source is used, and two ids in a row must differ.
    // fixedRandom could not serve here, as it returns the same bytes each time.
    EXPECT_NE(Coordinator::NewCallId(), Coordinator::NewCallId());
}
