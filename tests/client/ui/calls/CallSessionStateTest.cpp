// The call the view model follows from the call events: the overlay's subtitle, title, card width
// and button labels, the group-call notes with their timers, the switches told to the facade, and
// Escape over a call.

#include "tests/client/ui/calls/CallsFixture.h"

#include "common/Errors.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <semaphore>

using namespace Quelvan::Testing;
using Corvanti::Testing::waitUntil;

namespace {

// Feeds call sessions and call events to the view model and reads back what the call overlay shows
// and which facade calls were made. The first number in an event is its call id: 9 goes with the
// group sessions and 7 with a default one-to-one session, and a speaker or picture for another
// call is dropped. In the group tests demux 11 is the own one. Reaction timers run on the
// fixture's clock, which moves only by Advance, so a test must see a wait running before it
// advances past it.
CallLinkPendingJoiner Joiner(quint32 demux, const QString &label)
{
    return {demux, label};
}

// The bytes come back empty if Qt has no JPEG writer, so callers check for that before using them.
// The size, 64 by 36, is what the decoded picture is compared with later. The buffer writes into
// the array through a pointer, so the array is declared first and outlives it.
QByteArray RedJpeg()
{
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "JPEG");
    return jpeg;
}

} // namespace

TEST(CallSubtitle, FollowsPhaseKindAndTheGroupNotes)
{
    struct Case {
        const char *name;
        DirectCallSession session;
        std::vector<SidecarEvent> events;
        QString expected;
    };
    DirectCallSession group = GroupSession(DirectCallPhase::Connected, 3);
    group.LocalDemuxId = 11;
    // The three joiners cover the three ways to name a speaker: the own demux becomes "你" whatever
    // its label, 22 is shown by label, and the blank label of 33 falls back to "#33".
    group.ActiveJoiners = {Joiner(11, QStringLiteral("Me")), Joiner(22, QStringLiteral("Ana")),
                           Joiner(33, QStringLiteral(" "))};
    DirectCallSession incomingVideo = Session(DirectCallPhase::IncomingRinging);
    incomingVideo.Media = DirectCallMediaKind::Video;
    DirectCallSession link = GroupSession(DirectCallPhase::Connecting, 0);
    link.IsCallLink = true;
    DirectCallSession pending = link;
    pending.Phase = DirectCallPhase::Connected;
    pending.PendingCount = 2;
    // Still in the connecting phase like the link it copies, so the approval text has to win over
    // the connecting text.
    DirectCallSession waiting = link;
    waiting.WaitingForApproval = true;
    // Notes follow the phase and the head count in a fixed order. In the first case
    // CallRaisedHands{9, 2, false} adds "2 人举手", then CallSpeaker{9, 22} looks up demux 22 and
    // adds Ana. A demux that is no joiner, such as 44, is shown by number. The one-to-one case
    // sends a speaker with the matching call id 7 and still shows no note.
    const std::vector<Case> cases = {
        {"connected group with hands and a speaker", group,
         {SidecarEvent::CallRaisedHands{9, 2, false}, SidecarEvent::CallSpeaker{9, 22}},
         QStringLiteral("群通话中 · 3 人 · 2 人举手 · Ana 正在发言")},
        {"the own demux speaks", group, {SidecarEvent::CallSpeaker{9, 11}}, QStringLiteral("群通话中 · 3 人 · 你 正在发言")},
        {"a blank label and an unknown demux", group, {SidecarEvent::CallSpeaker{9, 33}, SidecarEvent::CallLeaving{9, 44}},
         QStringLiteral("群通话中 · 3 人 · #33 正在发言 · #44 正在离开")},
        {"another call's speaker is ignored", group, {SidecarEvent::CallSpeaker{8, 22}}, QStringLiteral("群通话中 · 3 人")},
        {"incoming one-to-one video", incomingVideo, {}, QStringLiteral("视频来电")},
        {"incoming one-to-one voice", Session(DirectCallPhase::IncomingRinging), {}, QStringLiteral("语音来电")},
        {"incoming group, nobody in yet", GroupSession(DirectCallPhase::IncomingRinging, 0), {},
         QStringLiteral("群通话来电")},
        {"incoming group with people", GroupSession(DirectCallPhase::IncomingRinging, 4), {},
         QStringLiteral("群通话来电 · 4 人在通话")},
        {"call link connecting", link, {}, QStringLiteral("正在加入通话链接…")},
        {"call link with two waiting", pending, {}, QStringLiteral("通话链接中 · 2 人等待加入")},
        {"waiting for approval", waiting, {}, QStringLiteral("等待管理员同意加入")},
        {"outgoing", Session(DirectCallPhase::OutgoingRinging), {}, QStringLiteral("正在呼叫…")},
        {"one-to-one connected", Session(DirectCallPhase::Connected), {SidecarEvent::CallSpeaker{7, 5}},
         QStringLiteral("通话中")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that no speaker or raised hand carries over to the next.
        CallsFixture f;
        f.Call(c.session);
        // The session comes first, since events are matched against the active call.
        for (const SidecarEvent &event : c.events)
            f.Deliver(event);
        EXPECT_EQ(f.vm->CallOverlaySubtitle(), c.expected);
    }
}

TEST(CallSubtitle, TitleComesFromTheChatListOrTheLink)
{
    CallsFixture f;
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    EXPECT_EQ(f.vm->CallOverlayTitle(), QStringLiteral("通话"));
    f.Call(Session(DirectCallPhase::IncomingRinging));
    EXPECT_EQ(f.vm->CallOverlayTitle(), QStringLiteral("Bob"));
    // The link has no name yet and gets the general title. The name arrives with a later update of
    // the same call and replaces it.
    DirectCallSession link = GroupSession(DirectCallPhase::Connecting, 0);
    link.ConversationId = CallLinkId('a');
    link.IsCallLink = true;
    f.Call(link);
    EXPECT_EQ(f.vm->CallOverlayTitle(), QStringLiteral("通话链接"));
    link.CallLinkName = QStringLiteral("Standup");
    f.Call(link);
    EXPECT_EQ(f.vm->CallOverlayTitle(), QStringLiteral("Standup"));
}

TEST(CallNotes, ASecondReactionKeepsItsFullFiveSeconds)
{
    CallsFixture f;
    DirectCallSession group = GroupSession(DirectCallPhase::Connected, 2);
    group.LocalDemuxId = 11;
    group.ActiveJoiners = {Joiner(11, QStringLiteral("Me")), Joiner(22, QStringLiteral("Ana"))};
    f.Call(group);
    f.Deliver(SidecarEvent::CallReaction{9, 22, QStringLiteral("👍")});
    EXPECT_EQ(f.vm->CallOverlaySubtitle(), QStringLiteral("群通话中 · 2 人 · Ana 👍"));
    // The second reaction comes at 3 s, while the first one's five seconds are still running.
    f.clock.Advance(3000);
    f.Deliver(SidecarEvent::CallReaction{9, 11, QStringLiteral("🎉")});
    // The first wait is not cancelled, so two are running. Both have to be registered before the
    // clock moves on, or the second would start counting too late.
    ASSERT_TRUE(waitUntil([&] { return f.clock.Running == 2; }));
    // The first reaction's time ends: its wait finishes and changes nothing.
    f.clock.Advance(2000);
    ASSERT_TRUE(waitUntil([&] { return f.clock.Running == 1; }));
    // Gives the finished first wait time to do harm: clearing the value now would cut the second
    // reaction to two seconds.
    Settle();
    EXPECT_EQ(f.vm->CallReactionValue(), QStringLiteral("🎉"));
    // 4.9 s after the second one arrived it is still shown.
    f.clock.Advance(2900);
    Settle();
    EXPECT_EQ(f.vm->CallOverlaySubtitle(), QStringLiteral("群通话中 · 2 人 · 你 🎉"));
    // The clock reaches 8000 ms, exactly 5000 after the second reaction at 3000.
    f.clock.Advance(100);
    ASSERT_TRUE(waitUntil([&] { return f.vm->CallReactionValue().isEmpty(); }));
    EXPECT_EQ(f.vm->CallReactionDemux(), 0u);
    EXPECT_EQ(f.vm->CallOverlaySubtitle(), QStringLiteral("群通话中 · 2 人"));
    // The second wait asked for a full 5000 ms, not for what was left of the first.
    EXPECT_EQ(f.clock.Requested, QList<int>({5000, 5000}));
}

TEST(CallNotes, HeartbeatsLeavingAndTheMutedParticipant)
{
    CallsFixture f;
    DirectCallSession group = GroupSession(DirectCallPhase::Connected, 4);
    group.LocalDemuxId = 11;
    group.ActiveJoiners = {Joiner(11, QStringLiteral("Me")), Joiner(22, QStringLiteral("Ana")),
                           Joiner(33, QStringLiteral("Bo")), Joiner(44, QStringLiteral("Cy"))};
    f.Call(group);
    // Demux 0 and the own demux change nothing.
    f.Deliver({SidecarEvent::CallHeartbeat{9, 0, true, false, true}, SidecarEvent::CallHeartbeat{9, 11, true, false, true}});
    EXPECT_EQ(f.vm->CallHeartbeatMutedDemux(), 0u);
    EXPECT_EQ(f.vm->CallHeartbeatScreenDemux(), 0u);
    // In these heartbeats the third value is muted and the last one is screen sharing. Demux 33
    // comes first, so it is the muted one shown, although 22 and 44 are muted too; only 22 shares
    // a screen.
    f.Deliver({SidecarEvent::CallHeartbeat{9, 33, true, false, false}, SidecarEvent::CallHeartbeat{9, 22, true, false, true},
               SidecarEvent::CallHeartbeat{9, 44, true, false, false}});
    EXPECT_EQ(f.vm->CallHeartbeatMutedDemux(), 33u) << "first seen";
    EXPECT_EQ(f.vm->CallHeartbeatScreenDemux(), 22u);
    EXPECT_EQ(f.vm->CallOverlaySubtitle(), QStringLiteral("群通话中 · 4 人 · Ana 正在共享屏幕 · Bo 已静音"));
    // Bo unmutes: the next muted in first-seen order is Ana.
    f.Deliver(SidecarEvent::CallHeartbeat{9, 33, false, false, false});
    EXPECT_EQ(f.vm->CallHeartbeatMutedDemux(), 22u);
    // Leaving takes Ana's heartbeat marks with it: the next muted participant is 44, and with her
    // screen gone the screen demux is 0, which stands for nobody.
    f.Deliver(SidecarEvent::CallLeaving{9, 22});
    EXPECT_EQ(f.vm->CallLeavingDemux(), 22u);
    EXPECT_EQ(f.vm->CallHeartbeatMutedDemux(), 44u);
    EXPECT_EQ(f.vm->CallHeartbeatScreenDemux(), 0u);
    f.Deliver(SidecarEvent::CallLeaving{9, 11});
    EXPECT_EQ(f.vm->CallLeavingDemux(), 22u) << "the own demux never leaves here";
    // The leaver is gone from the session: the marker goes too.
    group.ActiveJoiners.removeAt(1);
    f.Call(group);
    EXPECT_EQ(f.vm->CallLeavingDemux(), 0u);
    // Sets a mark again, so that the end of the call has something to clear.
    f.Deliver(SidecarEvent::CallHeartbeat{9, 33, true, false, false});
    f.Deliver(SidecarEvent::CallSessionChanged{std::nullopt});
    EXPECT_EQ(f.vm->CallHeartbeatMutedDemux(), 0u);
    EXPECT_FALSE(f.vm->IsCallOverlayOpen());
}

TEST(CallCard, WidthLabelsAndGatesByPhase)
{
    CallsFixture f;
    // The client cannot set up calls here. The card still opens, but its accept label names what
    // is needed.
    f.calls->EstablishCalls = false;
    f.Call(Session(DirectCallPhase::IncomingRinging));
    EXPECT_TRUE(f.vm->IsCallOverlayOpen());
    EXPECT_EQ(f.vm->CallOverlayCardWidth(), 360);
    EXPECT_FALSE(f.vm->CanAcceptIncomingCall());
    EXPECT_EQ(f.vm->AcceptCallLabel(), QStringLiteral("需要 Telvoro 才能接听"));
    EXPECT_EQ(f.vm->DeclineCallLabel(), QStringLiteral("拒绝"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("来电"));
    // The command still runs: the facade says why it cannot.
    f.Run(QStringLiteral("AcceptIncomingCallCommand"));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("AcceptIncomingCallAsync")), 1);
    f.calls->EstablishCalls = true;
    // Another call id, so this is a new call and not the next phase of the ring above.
    f.Call(Session(DirectCallPhase::OutgoingRinging, 8));
    EXPECT_EQ(f.vm->CallOverlayCardWidth(), 520);
    EXPECT_TRUE(f.vm->CanMuteCall());
    EXPECT_FALSE(f.vm->CanToggleCallCamera()) << "a voice call has no camera";
    f.Call(Session(DirectCallPhase::Connected, 8));
    EXPECT_EQ(f.vm->CallOverlayCardWidth(), 520);
    EXPECT_FALSE(f.vm->ShowCallVideo());

    f.calls->JoinGroupCalls = false;
    f.Call(GroupSession(DirectCallPhase::IncomingRinging, 2));
    // A group ring is ignored rather than declined, so its button has a label of its own.
    EXPECT_EQ(f.vm->DeclineCallLabel(), QStringLiteral("忽略"));
    EXPECT_EQ(f.vm->AcceptCallLabel(), QStringLiteral("需要群通话引擎才能加入"));
    f.calls->JoinGroupCalls = true;
    // No event is sent in between: the label is worked out from the facade's switch when it is
    // read.
    EXPECT_EQ(f.vm->AcceptCallLabel(), QStringLiteral("加入"));
    f.Run(QStringLiteral("AcceptIncomingCallCommand"));
    EXPECT_TRUE(f.vm->IsCallCameraMuted()) << "a group call is joined with the camera off";
}

TEST(CallCard, EscapeDeclinesARingAndHangsUpACallButClosesWhatLiesAbove)
{
    CallsFixture f;
    f.Call(Session(DirectCallPhase::IncomingRinging));
    // True means that Escape was used up. The decline itself runs asynchronously, hence the wait
    // for its count.
    EXPECT_TRUE(f.vm->TryDismissRegisteredOverlay());
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("DeclineIncomingCallAsync")) == 1; }));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("HangupCallAsync")), 0);

    f.Call(Session(DirectCallPhase::Connected));
    // Muted on purpose, so that the reset after the hang-up can be seen.
    f.Run(QStringLiteral("ToggleCallMuteCommand"));
    ASSERT_TRUE(f.vm->IsCallMuted());
    // The media player and story details lie above the call card: Escape closes them first.
    f.vm->setIsMediaPlayerOpen(true);
    f.vm->setIsStoryDetailsOpen(true);
    // Each Escape closes one layer, so two are needed here, and only the third one hangs up.
    EXPECT_TRUE(f.vm->TryDismissRegisteredOverlay());
    EXPECT_TRUE(f.vm->TryDismissRegisteredOverlay());
    EXPECT_FALSE(f.vm->IsStoryDetailsOpen());
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
    // A hang-up started by mistake would reach the fake only later, so it gets time to show before
    // the count is checked.
    Settle();
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("HangupCallAsync")), 0);
    EXPECT_TRUE(f.vm->TryDismissRegisteredOverlay());
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("HangupCallAsync")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsCallMuted(); })) << "an own hang-up resets the switches";
}

TEST(CallSwitches, ShownOnlyOnceTheFacadeTookThem)
{
    CallsFixture f;
    DirectCallSession group = GroupSession(DirectCallPhase::Connected, 2);
    group.LocalDemuxId = 11;
    group.ActiveJoiners = {Joiner(11, QStringLiteral("Me")), Joiner(22, QStringLiteral("Ana"))};
    f.Call(group);
    // The label names the other participant, not the own demux that comes first in the list.
    EXPECT_EQ(f.vm->CallRemoteMuteLabel(), QStringLiteral("静音 Ana"));
    f.calls->Fail(QStringLiteral("SetCallHandRaisedAsync"), Corvanti::InvalidOperationException(QStringLiteral("举手失败")));
    f.Run(QStringLiteral("ToggleCallHandCommand"));
    // The switch changes only after the facade has accepted it; a refused call leaves it as it was
    // and puts the error into the status.
    EXPECT_FALSE(f.vm->IsCallHandRaised());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("举手失败"));
    f.Run(QStringLiteral("SendCallReactionCommand"), QStringLiteral("❤"));
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("SendCallReactionAsync")), QStringList({QStringLiteral("❤")}));
    // Run without a parameter, the command passes demux 0.
    f.Run(QStringLiteral("RemoteMuteCallParticipantCommand"));
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("RemoteMuteCallParticipantAsync")), QStringList({QStringLiteral("0")}));

    // A remote-mute request mutes the microphone first; a failure leaves the button unmuted.
    f.calls->Fail(QStringLiteral("SetCallMutedAsync"), Corvanti::InvalidOperationException(QStringLiteral("麦克风忙")));
    f.Deliver(SidecarEvent::CallRemoteMuted{9, 22});
    // The fake records a call even when it answers with a failure, so this shows that muting was
    // tried.
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("SetCallMutedAsync")), QStringList({QStringLiteral("true")}));
    EXPECT_FALSE(f.vm->IsCallMuted());
    EXPECT_EQ(f.vm->CallMuteLabel(), QStringLiteral("静音"));
    // The error takes the place of the mute request's own text, which appears only once muting has
    // worked.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("麦克风忙"));
    f.calls->ClearAnswer(QStringLiteral("SetCallMutedAsync"));
    f.Deliver(SidecarEvent::CallRemoteMuted{9, 22});
    EXPECT_TRUE(f.vm->IsCallMuted());
    EXPECT_EQ(f.vm->CallMuteLabel(), QStringLiteral("取消静音"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("对方请求你静音"));
}

TEST(CallStart, FromTheChatHeader)
{
    CallsFixture f;
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob")), Chat(QStringLiteral("aci-self"), QStringLiteral("Note"))});
    // No chat is selected yet, so the start ends with a hint and no call is placed.
    Corvanti::Testing::waitFor(f.vm->StartDirectCallAsync(true));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("打开一个聊天再发起通话"));
    f.vm->setSelectedConversation(f.vm->Conversations().at(1).get());
    EXPECT_FALSE(f.vm->CanPlaceDirectCall()) << "note to self";
    // The chat header passes its button's text, and this text starts a video call. In the note to
    // self it is refused with a hint that differs from the one for no chat.
    f.vm->ChatHeaderStub(QStringLiteral("视频通话"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("打开一个 1:1 聊天再发起通话"); }));
    f.vm->setSelectedConversation(f.vm->Conversations().at(0).get());
    f.vm->ChatHeaderStub(QStringLiteral("视频通话"));
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("StartDirectCallAsync")) == 1; }));
    // The second argument is the video flag; the camera therefore starts switched on.
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("StartDirectCallAsync")),
              QStringList({QStringLiteral("aci-bob"), QStringLiteral("true")}));
    EXPECT_FALSE(f.vm->IsCallCameraMuted());
}

TEST(CallVideo, PicturesDecodeOffTheUiThreadAndKeepTheNewest)
{
    CallsFixture f;
    DirectCallSession video = Session(DirectCallPhase::Connected);
    video.Media = DirectCallMediaKind::Video;
    f.Call(video);
    const QByteArray jpeg = RedJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    Qt::HANDLE decodedOn = nullptr;
    // Wraps the usual decoding only to record the thread it runs on. The value is written on the
    // worker and read after the picture has shown.
    f.vm->SetPictureDecoder([&decodedOn](QByteArray bytes) {
        return Corvanti::runOnWorker([&decodedOn, bytes] {
            decodedOn = QThread::currentThreadId();
            return MainViewModel::DecodeCallPicture(bytes);
        });
    });
    // The picture for call 8 is delivered first and the local one for call 7 after it. The wait
    // for the local picture thus gives the foreign one its chance to appear.
    f.Deliver({SidecarEvent::CallVideoFrame{8, false, jpeg}, SidecarEvent::CallVideoFrame{7, true, jpeg}});
    ASSERT_TRUE(waitUntil([&] { return f.vm->HasLocalCallVideo(); }));
    EXPECT_FALSE(f.vm->HasRemoteCallVideo()) << "another call's picture is dropped";
    EXPECT_NE(decodedOn, QThread::currentThreadId());
    EXPECT_EQ(f.vm->LocalCallVideo().size(), QSize(64, 36));
    f.Deliver(SidecarEvent::CallVideoFrame{7, false, jpeg});
    ASSERT_TRUE(waitUntil([&] { return f.vm->HasRemoteCallVideo(); }));
    // The end of the call clears both pictures, so the next call cannot open with an old one.
    f.Deliver(SidecarEvent::CallSessionChanged{std::nullopt});
    EXPECT_FALSE(f.vm->HasRemoteCallVideo());
    EXPECT_FALSE(f.vm->HasLocalCallVideo());
}

TEST(CallVideo, TheOwnDecodeWaitsForThePoolAndOutlivesNoViewModel)
{
    // Built without the fixture, because the test has to destroy the view model itself while a
    // decode is pending.
    auto vm = std::make_unique<MainViewModel>(std::make_shared<FakeSidecarClient>(), std::make_shared<GatedCalls>());
    DirectCallSession video = Session(DirectCallPhase::Connected);
    video.Media = DirectCallMediaKind::Video;
    vm->SetActiveCall(video);
    const QByteArray jpeg = RedJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    // One busy pool thread: a picture decoded anywhere but on the pool would show meanwhile.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The global pool is shared by the whole process, so its size is put back even if an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
    pool->setMaxThreadCount(1);
    std::binary_semaphore gate(0);
    // Takes the only thread until the gate opens; the decode started next has to queue behind it.
    pool->start([&gate] { gate.acquire(); });
    vm->ApplyCallVideoFrame(SidecarEvent::CallVideoFrame{7, false, jpeg});
    Settle(std::chrono::milliseconds(150));
    // Only stored here and checked after the release. The gate must open before any ASSERT can
    // leave the test, or the pool thread would stay blocked on a semaphore that no longer exists.
    const bool shownWhileBusy = vm->HasRemoteCallVideo();
    gate.release();
    EXPECT_FALSE(shownWhileBusy);
    ASSERT_TRUE(waitUntil([&] { return vm->HasRemoteCallVideo(); }));
    // The view model goes while its picture decodes: the decode's end touches nothing of it.
    pool->start([&gate] { gate.acquire(); });
    vm->ApplyCallVideoFrame(SidecarEvent::CallVideoFrame{7, true, jpeg});
    // Destroyed before the gate opens, so the decode queued behind the blocker can only run once
    // the view model is gone.
    vm.reset();
    gate.release();
    // Waits for the worker's part of the decode; Settle then lets a result posted back to this
    // thread arrive, which is where a use of the destroyed view model would show.
    pool->waitForDone();
    Settle();
}
