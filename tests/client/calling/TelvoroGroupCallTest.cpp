// The group call against the fake SFU: the join goes through the REST client's SFU requests, the
// media over ICE and SRTP on the SFU's UDP socket; the call's timers run on a manual clock.
#include "client/calling/TelvoroGroupCall.h"
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/core/calls/CallingConstants.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Tasks.h"
#include "tests/client/calling/EnginePair.h"
#include "tests/support/TaskWait.h"
#include "tests/support/sfu/FakeSfu.h"
#include "tests/support/sfu/ManualCallScheduler.h"

#include <latch>

using namespace EngineTest;
using namespace Quelvan::Core::Util;
using Corvanti::Testing::FakeSfu;
using Corvanti::Testing::ManualCallScheduler;
using Corvanti::Testing::SfuPacket;
using Corvanti::Testing::SfuParticipant;

namespace {

// Goes with the join, the HTTP peeks and the call-link read, so the tests here share one set of
// credentials.
const QString Authorization = QStringLiteral("Basic dXNlcjp1c2VyOnRva2Vu");
// The first test compares the X-Room-Id header the SFU received with this same constant, so the
// join and the check must keep using one value.
const QString RoomId = QStringLiteral("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff");

// The profile is applied first so that the fields assigned after it have the last word. The API
// address is a loopback one that the SFU requests do not depend on: each of them is given
// sfu.Url() as its server.
std::shared_ptr<Quelvan::Core::RovoziServerOptions> SelfHostedOptions()
{
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
    options->ApiBaseUrl = QStringLiteral("http://127.0.0.1:9/");
    options->Proxy.reset();
    options->UserAgent = QStringLiteral("Quelvan-Test/1");
    return options;
}

// Polls state the board does not guard (what the SFU received).
bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    // Real time on the steady clock, not the fixture's manual clock: what is polled here arrives
    // over real sockets and threads, which clock->Advance does not speed up.
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout. It runs on the calling thread without a lock; a condition that reads Seen has to
    // take the board's mutex itself.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the call raised, in order.
struct Seen {
    // Plain words in the order the handlers ran: "connected", "waiting", "peek", or "leaving" with
    // the demux id in decimal, so device 0x700 appears as "leaving 1792".
    QList<QString> Events;
    QList<QString> Failures;
    QList<quint32> Speakers;
    QList<QList<quint32>> Forwarding;
    QList<std::pair<quint32, QString>> Reactions;
    // Only the sender's id is kept; the three flags that come with the event are dropped by the
    // handler.
    QList<quint32> Heartbeats;
    QList<quint32> RemoteMutes;
    // The count of raised hands from each event, without the bool that comes with it.
    QList<qint32> Hands;
    QList<GroupCallPeekInfo> Peeks;
    // Names passed to the media's Disposed hook. The tests look for "ice" to see that the
    // transport was let go, and count it to see that this happened once.
    std::vector<std::string> Disposed;
};

// The SFU, the clock, the REST client and the sound devices are declared before the call. Members
// are destroyed in reverse order, so the fixture drops its call first, while what the call was
// given still exists.
struct GroupCallTest : ::testing::Test {
    FakeSfu sfu;
    std::shared_ptr<ManualCallScheduler> clock = std::make_shared<ManualCallScheduler>();
    Quelvan::Net::Http::RovoziRestClient rest{SelfHostedOptions()};
    // The call receives the address of this object, not a share in it, so it has to outlive the
    // call's use of it.
    ToneDevices sound{3000.0};
    // Shared with the call's handlers, which may still run on its threads once the test is over.
    struct Shared {
        // Guards Seen. Handlers write through Change, and tests either wait with WaitFor or hold
        // Mutex() while reading, because the events arrive on the call's own threads.
        Board board;
        Seen seen;
    };
    std::shared_ptr<Shared> state = std::make_shared<Shared>();
    // Short names into *state. References bind once, so state must be declared above them and must
    // not be pointed at another Shared later; tests that start afresh assign seen = {} instead.
    Board &board = state->board;
    Seen &seen = state->seen;
    std::shared_ptr<TelvoroGroupCall> call;

    // Builds a call with its handlers attached but does not join. Subscribing before JoinAsync
    // matters, since a join can raise Failed or WaitingForApproval before its result is returned.
    // The handlers hold copies of state and not the fixture pointer, so a late event still has
    // somewhere valid to write.
    std::shared_ptr<TelvoroGroupCall> MakeCall()
    {
        TelvoroGroupCallOptions options;
        options.Scheduler = clock;
        options.Media.AudioDevices = &sound;
        // A factory and not a camera: a device is made when the call opens one, here after
        // SetCameraMuted(false).
        options.Media.OpenCamera = []() -> std::unique_ptr<Corvanti::Platform::ICamera> {
            return std::make_unique<SolidCamera>(30, 40, 220);
        };
        options.Media.Disposed = [st = state](std::string_view name) {
            st->board.Change([&] { st->seen.Disposed.push_back(std::string(name)); });
        };
        auto made = std::make_shared<TelvoroGroupCall>(options);
        const auto note = [st = state](QString what) { st->board.Change([&] { st->seen.Events.append(what); }); };
        made->Connected().Add([note] { note(QStringLiteral("connected")); });
        made->WaitingForApproval().Add([note] { note(QStringLiteral("waiting")); });
        made->NeedHttpPeek().Add([note] { note(QStringLiteral("peek")); });
        made->LeavingReceived().Add([note](quint32 id) { note(QStringLiteral("leaving %1").arg(id)); });
        // Takes a pointer to a member of Seen, so one lambda serves lists of different types:
        // record(&Seen::Hands, 1) appends 1 to seen.Hands. The inner lambda captures by reference,
        // which holds only as long as Change runs it before returning.
        const auto record = [st = state](auto member, auto value) {
            st->board.Change([&] { (st->seen.*member).append(value); });
        };
        made->Failed().Add([record](const QString &text) { record(&Seen::Failures, text); });
        made->SpeakerChanged().Add([record](quint32 id) { record(&Seen::Speakers, id); });
        made->ForwardingVideoChanged().Add([record](const QList<quint32> &ids) { record(&Seen::Forwarding, ids); });
        made->ReactionReceived().Add(
            [record](quint32 id, const QString &text) { record(&Seen::Reactions, std::make_pair(id, text)); });
        made->HeartbeatReceived().Add([record](quint32 id, bool, bool, bool) { record(&Seen::Heartbeats, id); });
        made->RemoteMuted().Add([record](quint32 id) { record(&Seen::RemoteMutes, id); });
        made->RaisedHandsChanged().Add([record](qint32 count, bool) { record(&Seen::Hands, count); });
        made->PeekUpdated().Add([record](const GroupCallPeekInfo &peek) { record(&Seen::Peeks, peek); });
        return made;
    }

    // The product's join: the REST client's SFU request to the fake SFU.
    GroupCallJoinFunction Join()
    {
        // The call supplies the ICE credentials and its key, and the lambda turns them into the
        // request body. The stop token is passed on to the REST request, which is how a cancelled
        // join reaches a request already under way. Capturing the fixture means that it must
        // outlive the join.
        return [this](QString ufrag, QString pwd, QByteArray key, std::stop_token ct) {
            const QString body = CallingSfu::BuildJoinRequestJson(ufrag, pwd, key, {}, false, {});
            return rest.JoinSfuParticipantsAsync(sfu.Url(), Authorization, RoomId, body, ct);
        };
    }

    // Scripts the SFU's next join answer, makes a new call and waits for the join result. Empty
    // means the join failed, with the reason in seen.Failures. A value means only that the SFU
    // accepted the request: ICE may not be up yet, so tests that need media wait for "connected"
    // as well.
    std::optional<GroupCallJoinInfo> JoinWith(FakeSfu::JoinScript script, bool waitForApproval = false,
                                              bool sendVideo = false)
    {
        // The script has to be in place before JoinAsync sends its request, since the fake answers
        // from it.
        sfu.ScriptJoin(std::move(script));
        // Replaces the fixture's call. TearDown disposes only the latest one, so a test that joins
        // several times ends the earlier calls itself or lets them fail first.
        call = MakeCall();
        return Corvanti::Testing::waitFor(call->JoinAsync(std::nullopt, Join(), {}, sendVideo, waitForApproval),
                                          std::chrono::seconds(30));
    }

    // Joined, ICE up and media running.
    void JoinConnected()
    {
        ASSERT_TRUE(JoinWith({}).has_value());
        ASSERT_TRUE(board.WaitFor([&] { return seen.Events.contains(QStringLiteral("connected")); }));
    }

    // True as soon as the text is anywhere in the list. It does not show that this was the only
    // failure; tests that care compare or count seen.Failures afterwards.
    bool WaitFailure(const QString &text)
    {
        return board.WaitFor([&] { return seen.Failures.contains(text); });
    }

    // Waits until the call has taken every packet the SFU sent before: a reaction from a device it
    // knows comes back as an event on the same receive thread.
    void Barrier(SfuParticipant &from, int round, int ratchetSteps = 0)
    {
        // The text carries the round number, and the wait looks through all reactions seen so far.
        // A number used twice without clearing Seen would match the old reaction at once and wait
        // for nothing.
        group_call::DeviceToDevice message;
        message.mutable_reaction()->set_value(QStringLiteral("barrier %1").arg(round).toStdString());
        // The sender's secret must have been added to the call, and the steps must not lie behind
        // what the call has already taken from that sender: after a message at step 9 the barrier
        // is sent with 9 too.
        from.SendMessage(message, ratchetSteps);
        ASSERT_TRUE(board.WaitFor([&] {
            for (const auto &r : seen.Reactions)
                if (r.second == QStringLiteral("barrier %1").arg(round))
                    return true;
            return false;
        }));
    }

    void TearDown() override
    {
        // The call is null if the test ended before making one. A test may have disposed it
        // already, and a second Dispose does nothing more. Ending it here stops its use of the SFU
        // and the sound devices before they are destroyed.
        if (call)
            call->Dispose();
    }
};

group_call::DeviceToDevice Reaction(const char *text)
{
    group_call::DeviceToDevice message;
    message.mutable_reaction()->set_value(text);
    return message;
}

} // namespace

// Each row is a fresh join against the same SFU. The status is compared without regard to case, so
// "active" and "AcTiVe" both connect. A pending status fails when the caller does not wait for
// approval, and an unknown status has a text of its own. A missing UDP address and an HTTP error
// give the same failure even though the status is active.
TEST_F(GroupCallTest, TheJoinStatusDecidesWhetherTheCallGoesOn)
{
    struct Case {
        FakeSfu::JoinScript Script;
        bool WaitForApproval;
        QString Failure; // empty: the call connects
    };
    const auto script = [](QString status, bool udp = true, int http = 200) {
        FakeSfu::JoinScript s;
        s.ClientStatus = std::move(status);
        s.WithUdpAddress = udp;
        s.HttpStatus = http;
        return s;
    };
    const QList<Case> cases{
        {script(QStringLiteral("active")), false, {}},
        {script(QStringLiteral("AcTiVe")), false, {}},
        {script(QStringLiteral("PENDING")), false, QStringLiteral("等待管理员同意加入")},
        {script(QStringLiteral("pending")), false, QStringLiteral("等待管理员同意加入")},
        {script(QStringLiteral("Blocked")), false, QStringLiteral("已被管理员移出")},
        {script(QStringLiteral("SOMETHING")), false, QStringLiteral("群通话尚未接上")},
        {script(QStringLiteral("ACTIVE"), false), false, QStringLiteral("群通话加入失败")},
        {script(QStringLiteral("ACTIVE"), true, 500), false, QStringLiteral("群通话加入失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Script.ClientStatus.toStdString() + " udp " + std::to_string(c.Script.WithUdpAddress) +
                     " http " + std::to_string(c.Script.HttpStatus));
        // Cleared for each row, so that the exact comparison of Failures below sees this join's
        // failures and not those of the row before.
        board.Change([&] { seen = {}; });
        const auto answer = JoinWith(c.Script, c.WaitForApproval);
        // The SFU saw the product's request: the join body on the participants path.
        const auto request = sfu.Http().requests().last();
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.path, "/v2/conference/participants");
        EXPECT_EQ(request.header("X-Room-Id"), RoomId.toLatin1());
        if (c.Failure.isEmpty()) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(call->LocalDemuxId(), sfu.DemuxId());
            ASSERT_TRUE(board.WaitFor([&] { return seen.Events.contains(QStringLiteral("connected")); }));
            // Connected in time: the join timer does not fire any more.
            clock->Advance(TelvoroGroupCall::JoinTimeout * 2);
            std::lock_guard lock(board.Mutex());
            EXPECT_TRUE(seen.Failures.isEmpty());
        } else {
            EXPECT_FALSE(answer.has_value());
            // Read without waiting: by the time the join has returned empty, Failed must already
            // have been raised and the ICE transport disposed.
            std::lock_guard lock(board.Mutex());
            EXPECT_EQ(seen.Failures, QList<QString>{c.Failure});
            EXPECT_NE(std::find(seen.Disposed.begin(), seen.Disposed.end(), "ice"), seen.Disposed.end());
        }
        // The next row replaces the call, so this one is ended while the test still holds it.
        call->Dispose();
    }
}

TEST_F(GroupCallTest, NoIceWithinTheJoinTimeFailsAndACancelledJoinDisposesQuietly)
{
    // The HTTP join is still answered, so JoinAsync returns a value, but the call cannot connect
    // and only its join timer can end the wait.
    sfu.AnswerIce(false);
    ASSERT_TRUE(JoinWith({}).has_value());
    // Stops one millisecond short: at 44999 ms nothing may have failed, and the single millisecond
    // below completes the 45000. The two steps together pin the limit from both sides.
    clock->Advance(std::chrono::milliseconds(45000 - 1));
    {
        std::lock_guard lock(board.Mutex());
        EXPECT_TRUE(seen.Failures.isEmpty());
    }
    clock->Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitFailure(QStringLiteral("群通话连接超时")));
    // The timeout has disposed the call, and a disposed call refuses another join by throwing
    // instead of returning an empty result.
    EXPECT_THROW(Corvanti::Testing::waitFor(call->JoinAsync(std::nullopt, Join(), {}, false, false)),
                 Corvanti::ObjectDisposedException);

    // A join whose token is stopped while the SFU has not answered.
    board.Change([&] { seen = {}; });
    FakeSfu::JoinScript hang;
    hang.Hang = true;
    sfu.ScriptJoin(hang);
    call = MakeCall();
    std::stop_source stop;
    // Counted before the join starts, because the earlier join has already added requests to the
    // total.
    const int before = sfu.Http().requestCount();
    auto joining = call->JoinAsync(std::nullopt, Join(), stop.get_token(), false, false);
    // The stop must hit a request that the SFU has received and not answered. Stopping earlier
    // would test a join that was cancelled before it sent anything.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return sfu.Http().requestCount() > before; }));
    stop.request_stop();
    EXPECT_THROW(Corvanti::Testing::waitFor(std::move(joining), std::chrono::seconds(30)), Corvanti::OperationCanceled);
    // Cancelling is the caller's own choice, so it is reported through the exception alone: no
    // Failed event, yet the ICE transport is released just as after a failure.
    std::lock_guard lock(board.Mutex());
    EXPECT_TRUE(seen.Failures.isEmpty());
    EXPECT_NE(std::find(seen.Disposed.begin(), seen.Disposed.end(), "ice"), seen.Disposed.end());
}

TEST_F(GroupCallTest, WhatTheSfuOpensWithTheClientKeys)
{
    JoinConnected();
    const quint32 demux = sfu.DemuxId();
    // The key under which the call's messages to other participants are protected; the fake needs
    // it to open them in ParticipantMessages.
    const QByteArray secret = call->EnsureSendSecret();

    // Audio: SSRC = demux id, the marker on the first packet only, one frame apart.
    ASSERT_TRUE(sfu.WaitPackets([&](const QList<SfuPacket> &all) {
        return std::count_if(all.begin(), all.end(), [&](const SfuPacket &p) { return p.Ssrc == demux; }) >= 10;
    }));
    const auto audio = sfu.PacketsOf(demux);
    // The second RTP byte is the marker bit plus a 7-bit payload type: 0xE6 is 0x80 + 0x66, that
    // is the marker with payload type 102. The later packets carry 0x66, the same type without the
    // marker.
    EXPECT_EQ(audio[0].Byte1, 0xE6);
    for (qsizetype i = 1; i < audio.size(); ++i) {
        ASSERT_EQ(audio[i].Byte1, 0x66) << i;
        // The cast to 16 bits keeps the difference right when the sequence number wraps: from
        // 65535 to 0 it is still 1.
        ASSERT_EQ(quint16(audio[i].Seq - audio[i - 1].Seq), 1);
        // 960 samples are one 20 ms frame at 48 kHz, so the timestamp moves by one frame for each
        // packet.
        ASSERT_EQ(audio[i].Timestamp - audio[i - 1].Timestamp, 960u);
    }

    // Video once the camera is on: SSRC demux + 2, payload type 103.
    call->SetCameraMuted(false);
    ASSERT_TRUE(sfu.WaitPackets([&](const QList<SfuPacket> &all) {
        return std::any_of(all.begin(), all.end(), [&](const SfuPacket &p) { return p.Ssrc == demux + 2; });
    }));
    for (const SfuPacket &p : sfu.PacketsOf(demux + 2))
        ASSERT_EQ(p.PayloadType(), 103);

    // To the SFU: SSRC 1, payload type 101, never a marker; the first asks for video.
    const auto toSfu = sfu.PacketsOf(1);
    ASSERT_FALSE(toSfu.isEmpty());
    for (const SfuPacket &p : toSfu) {
        EXPECT_EQ(p.PayloadType(), 101);
        EXPECT_FALSE(p.Marker());
    }
    ASSERT_FALSE(sfu.ToSfu().isEmpty());
    EXPECT_TRUE(sfu.ToSfu()[0].has_video_request());
    EXPECT_EQ(sfu.ToSfu()[0].video_request().max_kbps(), 20000u);

    // Heartbeats: one at the start, the camera change, then one per second, on SSRC demux + 13 under the
    // key EnsureSendSecret gives.
    const auto heartbeats = [&] {
        // Counts everything received since the join, not what is new, so the expected numbers
        // below keep growing.
        int n = 0;
        for (const auto &m : sfu.ParticipantMessages(secret))
            n += m.has_heartbeat() ? 1 : 0;
        return n;
    };
    // Both heartbeats must have arrived before the clock moves, so that each second added below
    // can be told from them.
    ASSERT_TRUE(Eventually([&] { return heartbeats() == 2; }));
    for (int second = 1; second <= 3; ++second) {
        // One second at a time, waiting for the arrival in between: the totals go 3, 4, 5. A
        // heartbeat too many would step past the expected number and let the wait run out.
        clock->Advance(std::chrono::milliseconds(1000));
        ASSERT_TRUE(Eventually([&] { return heartbeats() == 2 + second; })) << second;
    }
    for (const SfuPacket &p : sfu.PacketsOf(demux + 13)) {
        EXPECT_EQ(p.PayloadType(), 101);
        EXPECT_FALSE(p.Marker());
    }
    const auto last = sfu.ParticipantMessages(secret).last();
    EXPECT_FALSE(last.heartbeat().audio_muted());
    EXPECT_FALSE(last.heartbeat().video_muted());

    // Muted: a heartbeat says so at once, and the audio turns into the 3-byte silence packet.
    call->SetMuted(true);
    // Five so far plus the one sent for muting. The clock has not moved, so the sixth does not
    // come from the one-second timer.
    ASSERT_TRUE(Eventually([&] { return heartbeats() == 6; }));
    EXPECT_TRUE(sfu.ParticipantMessages(secret).last().heartbeat().audio_muted());
    const qsizetype sent = sfu.PacketsOf(demux).size();
    ASSERT_TRUE(sfu.WaitPackets([&](const QList<SfuPacket> &all) {
        // Packets made before the mute may still be on their way, so five more are awaited and
        // only the last one is examined.
        return std::count_if(all.begin(), all.end(), [&](const SfuPacket &p) { return p.Ssrc == demux; }) >= sent + 5;
    }));
    EXPECT_EQ(sfu.PacketsOf(demux).last().Payload, QByteArray("\xF8\xFF\xFE", 3));
}

TEST_F(GroupCallTest, TheSfuMessagesSteerTheCall)
{
    JoinConnected();
    SfuParticipant &peer = sfu.AddParticipant(0x700);
    call->AddReceiveSecret(peer.DemuxId(), 0, peer.Secret());

    // A speaker message counts only if its timestamp is later than that of the last one taken. Of
    // 77 at 1000, 78 at 1000, 79 at 999 and 80 at 1001, only 77 and 80 are reported.
    const auto speaker = [&](quint32 id, quint32 ts) {
        group_call::SfuToDevice m;
        m.mutable_speaker()->set_demux_id(id);
        sfu.SendSfuToDevice(m, ts);
    };
    speaker(77, 1000);
    speaker(78, 1000); // not later: ignored
    speaker(79, 999);  // earlier: ignored
    speaker(80, 1001);
    // These messages all carry timestamp 5, below the speakers' and the same each time, and are
    // still taken: what suppresses an event here is an unchanged set of ids, in whatever order.
    // The three lists give two events, the pair and then the empty list.
    const auto devices = [&](std::initializer_list<quint32> ids) {
        group_call::SfuToDevice m;
        auto *current = m.mutable_current_devices();
        for (quint32 id : ids)
            current->add_demux_ids_with_video(id);
        sfu.SendSfuToDevice(m, 5);
    };
    devices({0x700, 0x710});
    devices({0x710, 0x700}); // the same set: no event
    devices({});
    group_call::SfuToDevice hands;
    hands.mutable_raised_hands()->add_demux_ids(0x700);
    sfu.SendSfuToDevice(hands, 6);
    // The SFU's peek names each device's user: the whole opaque id is kept for the media-key check.
    group_call::SfuToDevice joined;
    auto *listed = joined.mutable_device_joined_or_left()->mutable_peek_info();
    listed->set_era_id("era-1");
    // Four devices go in and two come out in ParticipantUserIds: the blanks around the second id
    // are trimmed, the device without a user is left out, and so is the one with demux id 0.
    for (const auto &[demux, user] : {std::pair<quint32, const char *>{sfu.DemuxId(), "0a0b0c0d0e0f10111213"},
                                      {0x700, " 2a2b2c2d2e2f30313233 "},
                                      {0x710, ""},
                                      {0, "ff"}}) {
        auto *device = listed->add_devices();
        device->set_demux_id(demux);
        device->set_opaque_user_id(user);
    }
    sfu.SendSfuToDevice(joined, 5);
    // Once this reaction is back, everything sent above has been handled. Only then does the
    // absence of events for 78, 79 and the repeated set mean anything.
    Barrier(peer, 1);
    {
        std::lock_guard lock(board.Mutex());
        ASSERT_EQ(seen.Peeks.size(), 1);
        EXPECT_EQ(seen.Peeks[0].ParticipantUserIds,
                  (QHash<quint32, QString>{{sfu.DemuxId(), QStringLiteral("0a0b0c0d0e0f10111213")},
                                           {0x700, QStringLiteral("2a2b2c2d2e2f30313233")}}));
        EXPECT_EQ(seen.Speakers, (QList<quint32>{77, 80}));
        EXPECT_EQ(seen.Forwarding, (QList<QList<quint32>>{{0x700, 0x710}, {}}));
        EXPECT_EQ(seen.Hands, QList<qint32>{1});
    }

    group_call::SfuToDevice removed;
    // The message has nothing to fill in; calling the mutable accessor is what marks it as present
    // in protobuf.
    removed.mutable_removed();
    sfu.SendSfuToDevice(removed, 7);
    ASSERT_TRUE(WaitFailure(QStringLiteral("管理员已移出")));

    // Removed while waiting for approval: declined.
    board.Change([&] { seen = {}; });
    FakeSfu::JoinScript pending;
    pending.ClientStatus = QStringLiteral("PENDING");
    ASSERT_TRUE(JoinWith(pending, true).has_value());
    ASSERT_TRUE(board.WaitFor([&] { return seen.Events.contains(QStringLiteral("waiting")); }));
    // The same message as before, but this call is still waiting for approval, so it ends with the
    // text for a declined join and not the one for a removal.
    sfu.SendSfuToDevice(removed, 8);
    ASSERT_TRUE(WaitFailure(QStringLiteral("管理员已拒绝加入")));

    // A call link the SFU says is revoked.
    board.Change([&] { seen = {}; });
    JoinConnected();
    group_call::SfuToDevice revoked;
    auto *peek = revoked.mutable_device_joined_or_left()->mutable_peek_info();
    peek->set_era_id("era-1");
    // The local device is listed so that the revoked flag is what ends the call. A peek that no
    // longer lists it would be taken as a removal, which has another text.
    peek->add_devices()->set_demux_id(sfu.DemuxId());
    peek->mutable_call_link_state()->set_revoked(true);
    sfu.SendSfuToDevice(revoked, 9);
    ASSERT_TRUE(WaitFailure(QStringLiteral("通话链接已撤销")));
    std::lock_guard lock(board.Mutex());
    // One failure for the whole end of the call, although more may have been on its way when the
    // link was revoked.
    EXPECT_EQ(seen.Failures.size(), 1);
}

TEST_F(GroupCallTest, ParticipantMessagesNeedTheSendersKeyAndItsRatchet)
{
    JoinConnected();
    const quint32 local = sfu.DemuxId();
    SfuParticipant &peer = sfu.AddParticipant(0x700);
    call->AddReceiveSecret(peer.DemuxId(), 0, peer.Secret());
    // A device posing under the local id + 13, with a key the call would take.
    SfuParticipant &self = sfu.AddParticipant(local);
    // The key is registered on purpose: the message from this id must be dropped because the id is
    // the local one, not because it cannot be opened.
    call->AddReceiveSecret(local, 0, self.Secret());

    // The call follows a sender's ratchet at most eight steps forward from where it stands.
    // Starting at 0, step 9 is out of reach. Step 8 is within reach but fails its MAC, so the
    // position must stay at 0; had it moved to 8, the next message at step 1 could not be read.
    // That one moves it to 1, from where step 9 is exactly eight ahead.
    peer.SendMessage(Reaction("nine ahead"), 9);
    peer.SendMessage(Reaction("eight ahead, bad MAC"), 8, true);
    peer.SendMessage(Reaction("one ahead"), 1); // still reachable: the bad frame stored nothing
    peer.SendMessage(Reaction("eight ahead of one"), 9);
    self.SendMessage(Reaction("from myself"));
    // Sent at step 9, where the peer's ratchet now stands.
    Barrier(peer, 1, 9);
    {
        std::lock_guard lock(board.Mutex());
        QList<QString> texts;
        for (const auto &r : seen.Reactions)
            texts.append(r.second);
        // Exact equality shows both sides: the two readable messages arrived in order, and the
        // other three left no trace.
        EXPECT_EQ(texts, (QList<QString>{QStringLiteral("one ahead"), QStringLiteral("eight ahead of one"),
                                         QStringLiteral("barrier 1")}));
    }

    // Muting the local device from afar.
    const QByteArray secret = call->EnsureSendSecret();
    call->SendRemoteMute(local); // the local id: nothing goes
    group_call::DeviceToDevice mute;
    mute.mutable_remote_mute_request()->set_target_demux_id(local);
    peer.SendMessage(mute, 9);
    // The event names the device that asked for the mute, not its target.
    ASSERT_TRUE(board.WaitFor([&] { return seen.RemoteMutes == QList<quint32>{peer.DemuxId()}; }));
    // The request does more than raise an event: the call mutes itself, and its own heartbeat then
    // tells the other devices.
    ASSERT_TRUE(Eventually([&] {
        const auto messages = sfu.ParticipantMessages(secret);
        return !messages.isEmpty() && messages.last().has_heartbeat() && messages.last().heartbeat().audio_muted();
    }));
    // Checked after the muted heartbeat has arrived. That was sent later than the SendRemoteMute
    // above, so a request wrongly sent to the local id would have shown up by now.
    for (const auto &m : sfu.ParticipantMessages(secret))
        EXPECT_FALSE(m.has_remote_mute_request());
}

TEST_F(GroupCallTest, DisposeTwiceLeavesOnce)
{
    JoinConnected();
    // Taken while the call is alive, because the leaving message sent during Dispose can only be
    // counted with it.
    const QByteArray secret = call->EnsureSendSecret();
    call->Dispose();
    call->Dispose();
    call->FailAndDispose(QStringLiteral("after the end")); // nothing once disposed
    const auto counts = [&] {
        int leaving = 0, leave = 0;
        for (const auto &m : sfu.ParticipantMessages(secret))
            leaving += m.has_leaving() ? 1 : 0;
        for (const auto &m : sfu.ToSfu())
            leave += m.has_leave() ? 1 : 0;
        return std::make_pair(leaving, leave);
    };
    // One Dispose sends a single leaving message to the participants and two leave messages to the
    // SFU. A second Dispose that ran in full would bring the pair to 2 and 4.
    ASSERT_TRUE(Eventually([&] { return counts() == std::make_pair(1, 2); }));
    // Nothing more comes after a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The wait above stops at the first match, so the pair is compared again after the pause to
    // catch messages that came too late for it.
    EXPECT_EQ(counts(), std::make_pair(1, 2));
    std::lock_guard lock(board.Mutex());
    EXPECT_TRUE(seen.Failures.isEmpty());
    EXPECT_EQ(std::count(seen.Disposed.begin(), seen.Disposed.end(), "ice"), 1);
}

TEST_F(GroupCallTest, AFailedHandlerMayEndTheCallItself)
{
    JoinConnected();
    const QByteArray secret = call->EnsureSendSecret();
    // The owner's handler ends the call on the thread that raised Failed, and says so again.
    std::weak_ptr<TelvoroGroupCall> weak = call;
    call->Failed().Add([weak](const QString &) {
        if (const auto self = weak.lock()) {
            // Runs inside FailAndDispose, on the same thread. The call therefore must not hold a
            // lock while raising Failed that Dispose needs, and both nested calls must see that
            // the end has already begun.
            self->Dispose();
            self->FailAndDispose(QStringLiteral("again"));
        }
    });
    call->FailAndDispose(QStringLiteral("ended"));
    ASSERT_TRUE(Eventually([&] {
        int leave = 0;
        for (const auto &m : sfu.ToSfu())
            leave += m.has_leave() ? 1 : 0;
        // The same two leave messages as for a plain Dispose, although three calls tried to end
        // this one.
        return leave == 2;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // nothing more comes
    int leaving = 0, leave = 0;
    for (const auto &m : sfu.ToSfu())
        leave += m.has_leave() ? 1 : 0;
    EXPECT_EQ(leave, 2);
    for (const auto &m : sfu.ParticipantMessages(secret))
        leaving += m.has_leaving() ? 1 : 0;
    EXPECT_EQ(leaving, 1);
    std::lock_guard lock(board.Mutex());
    // The fixture's handler was added first and records each Failed event, so "again" would appear
    // here if the nested FailAndDispose had raised it.
    EXPECT_EQ(seen.Failures, QList<QString>{QStringLiteral("ended")});
    EXPECT_EQ(std::count(seen.Disposed.begin(), seen.Disposed.end(), "ice"), 1);
}

TEST_F(GroupCallTest, ParticipantMessagesFromTwoThreadsLeaveInCounterOrder)
{
    JoinConnected();
    // The SSRC that carries the call's messages to other participants, heartbeats as well as mute
    // requests.
    const quint32 through = sfu.DemuxId() + CallingConstants::DataThroughSfuSsrcOffset;
    const QByteArray secret = call->EnsureSendSecret();
    // Heartbeats have already used this SSRC, so the wait below counts from here.
    const qsizetype before = sfu.PacketsOf(through).size();
    // Receivers drop a frame whose counter is not above the last one taken from that sender.
    constexpr int PerThread = 200;
    // Holds both threads until each is ready. Without it the first could finish its 200 sends
    // before the second had started, and nothing would compete.
    std::latch start(2);
    const auto mutes = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < PerThread; ++i)
            call->SendRemoteMute(0x700);
    };
    std::thread other(mutes);
    mutes();
    other.join();
    ASSERT_TRUE(sfu.WaitPackets([&](const QList<SfuPacket> &all) {
        return std::count_if(all.begin(), all.end(), [&](const SfuPacket &p) { return p.Ssrc == through; }) >=
               before + 2 * PerThread;
    }));
    const auto sent = sfu.PacketsOf(through);
    // The counter is read as four big-endian bytes that begin 20 bytes before the end, with 16
    // bytes after them: in a 60-byte payload, bytes 40 to 43. It must rise strictly in order of
    // arrival, so taking a counter and sending its frame have to be one step in the call. If they
    // were not, one thread could overtake the other and receivers would drop the frame with the
    // lower counter.
    for (qsizetype i = 1; i < sent.size(); ++i)
        ASSERT_GT(qFromBigEndian<quint32>(sent[i].Payload.constData() + sent[i].Payload.size() - 20),
                  qFromBigEndian<quint32>(sent[i - 1].Payload.constData() + sent[i - 1].Payload.size() - 20))
            << i;
    int opened = 0;
    for (const auto &m : sfu.ParticipantMessages(secret))
        opened += m.has_remote_mute_request() && m.remote_mute_request().target_demux_id() == 0x700 ? 1 : 0;
    // All 400 requests open under the secret, so none was lost and none was protected with a
    // counter other than its own.
    EXPECT_EQ(opened, 2 * PerThread);
}

TEST_F(GroupCallTest, TwoSpeakersArePlayedMixedWithoutLosingFrames)
{
    JoinConnected();
    SfuParticipant &low = sfu.AddParticipant(0x700);
    SfuParticipant &high = sfu.AddParticipant(0x710);
    call->AddReceiveSecret(low.DemuxId(), 0, low.Secret());
    call->AddReceiveSecret(high.DemuxId(), 0, high.Secret());
    // 50 frames of 960 samples, 48000 in all, which is one second of sound.
    constexpr int Rounds = 10, FramesPerRound = 5;
    for (int round = 1; round <= Rounds; ++round) {
        for (int i = 0; i < FramesPerRound; ++i) {
            low.SendToneFrame(440);
            high.SendToneFrame(1000);
        }
        // Sent by one speaker but good for both: the frames of the other were sent before it and
        // pass through the same receive thread. All ten frames of the round are in before the
        // clock asks for the mix.
        Barrier(low, round);
        clock->Advance(std::chrono::milliseconds(20 * FramesPerRound)); // one mixed frame per 20 ms
        // The speaker has taken the round's frames before the next: a busy machine may hold its thread back.
        ASSERT_TRUE(Eventually([&] { return sound.PlayedCount() >= round * FramesPerRound * 960; })) << round;
    }
    constexpr qsizetype Expected = Rounds * FramesPerRound * 960;
    ASSERT_TRUE(Eventually([&] { return sound.PlayedCount() >= Expected; }));
    // The wait accepts too many samples as well, so the pause lets any surplus arrive before the
    // size is compared exactly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QList<qint16> played = sound.Played();
    EXPECT_EQ(played.size(), Expected);
    // Samples 12000 to 35999, the middle half, which leaves out the beginning and the end of the
    // tones.
    const QList<qint16> middle = played.mid(Expected / 4, Expected / 2);
    // 2500 Hz is neither speaker's tone, so its power serves as the background that both tones
    // must exceed a hundredfold.
    const double at440 = PowerAt(middle, 440), at1000 = PowerAt(middle, 1000), elsewhere = PowerAt(middle, 2500);
    EXPECT_GT(at440, 100 * elsewhere);
    EXPECT_GT(at1000, 100 * elsewhere);
    // Together with the next check this keeps the two tones within a factor of four of each other,
    // so neither speaker drowns the other.
    EXPECT_GT(at440, at1000 / 4);
    EXPECT_GT(at1000, at440 / 4);
}

TEST(GroupCallMixer, SumsAndClamps)
{
    // 30000 + 10000 = 40000 is held at 32767 and -40000 at -32768, so the sum has to be formed in
    // more than 16 bits. 100 - 50 gives 50. The second list is one sample short and counts as
    // silence there, which leaves the 5 as it is.
    const QList<qint16> mixed =
        TelvoroGroupCall::MixSaturating({QList<qint16>{30000, -30000, 100, 5}, QList<qint16>{10000, -10000, -50}});
    EXPECT_EQ(mixed, (QList<qint16>{32767, -32768, 50, 5}));
}

TEST_F(GroupCallTest, HttpPeeksChooseTheVideoAndNoticeARemoval)
{
    JoinConnected();
    const quint32 local = sfu.DemuxId();
    // Takes the whole path of an HTTP peek: the JSON is scripted at the SFU, read and parsed by
    // the REST client, and the result is handed to the call as its owner would do.
    const auto peekWith = [&](std::initializer_list<quint32> ids) {
        QByteArray json = R"({"conferenceId":"era-1","participants":[)";
        bool first = true;
        for (quint32 id : ids) {
            // QString::arg fills both places marked %1 with the same number, so 0x700 gives user
            // "u1792" with demux id 1792.
            json += (first ? "" : ",") + QStringLiteral(R"({"opaqueUserId":"u%1","demuxId":%1})").arg(id).toUtf8();
            first = false;
        }
        sfu.ScriptPeek(json + "]}");
        const auto peek =
            Corvanti::Testing::waitFor(rest.PeekSfuParticipantsAsync(sfu.Url(), Authorization, RoomId));
        EXPECT_TRUE(peek.has_value());
        if (peek)
            call->ObservePeek(*peek);
    };
    peekWith({local, 0x700, 0x710});
    // The changed set asks at once for the first device's video at full height, the other at none.
    ASSERT_TRUE(Eventually([&] {
        const auto sent = sfu.ToSfu();
        // Requests sent before the peek may still be the last ones received; only the one that
        // names two devices answers it.
        if (sent.isEmpty() || sent.last().video_request().requests_size() != 2)
            return false;
        const auto &request = sent.last().video_request();
        return request.active_speaker_height() == 240 && request.requests(0).demux_id() == 0x700 &&
               request.requests(0).height() == 240 && request.requests(1).height() == 0;
    }));
    // The local device was in the peek before and is missing from this one, which the call takes
    // as its removal without any message from the SFU.
    peekWith({0x700, 0x710});
    ASSERT_TRUE(WaitFailure(QStringLiteral("管理员已移出")));

    // The call-link read answers what was scripted.
    sfu.ScriptCallLink(R"({"name":"bmFtZQ==","restrictions":"adminApproval","revoked":true,"expiration":0})");
    const auto link = Corvanti::Testing::waitFor(rest.ReadSfuCallLinkAsync(sfu.Url(), Authorization, RoomId));
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->Found);
    EXPECT_TRUE(link->Revoked);
}

TEST(TelvoroThreadScheduler, RunsOnceAndEveryPeriodUntilStopped)
{
    TelvoroThreadScheduler scheduler;
    Board board;
    int once = 0, every = 0, stoppedOnce = 0;
    std::stop_source stop, never;
    // Stopped before it is ever handed over, so the job that gets its token must not run even
    // once.
    never.request_stop();
    scheduler.RunOnce(std::chrono::milliseconds(10), {}, [&] { board.Change([&] { ++once; }); });
    scheduler.RunOnce(std::chrono::milliseconds(10), never.get_token(), [&] { board.Change([&] { ++stoppedOnce; }); });
    scheduler.RunEvery(std::chrono::milliseconds(10), stop.get_token(), [&] { board.Change([&] { ++every; }); }, true);
    ASSERT_TRUE(board.WaitFor([&] { return once == 1 && every >= 3; }));
    stop.request_stop();
    int seenEvery;
    {
        std::lock_guard lock(board.Mutex());
        // Noted after the stop, as the count that a periodic job still running would leave behind.
        seenEvery = every;
    }
    // Ten periods of real time: a job that ignored the stop would go well past the one extra run
    // allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(board.Mutex());
    EXPECT_LE(every, seenEvery + 1); // at most the one already running
    EXPECT_EQ(once, 1);
    EXPECT_EQ(stoppedOnce, 0);
}

TEST_F(GroupCallTest, OneVideoSenderIsShownFromInterleavedStreams)
{
    JoinConnected();
    // Shared with the preview handler for the same reason as the fixture's state: the call may
    // still raise a preview while the test is ending.
    const auto shown = std::make_shared<QList<QByteArray>>();
    QList<QByteArray> &previews = *shown;
    call->VideoPreview().Add([shown, st = state](bool local, const QByteArray &jpeg) {
        if (!local)
            st->board.Change([&] { shown->append(jpeg); });
    });
    SfuParticipant &blue = sfu.AddParticipant(0x700);
    SfuParticipant &red = sfu.AddParticipant(0x710);
    // Only this device sends the barrier reactions, so only its key is added.
    call->AddReceiveSecret(blue.DemuxId(), 0, blue.Secret());
    GroupCallPeekInfo peek;
    // The order matters: the blue device is the first remote one and is shown until somebody
    // speaks. The local device is listed too, so that the peek does not read as a removal.
    peek.ActiveJoiners = QList<Quelvan::Core::Models::CallLinkPendingJoiner>{
        {sfu.DemuxId(), QStringLiteral("me")}, {blue.DemuxId(), QStringLiteral("b")}, {red.DemuxId(), QStringLiteral("r")}};
    call->ObservePeek(peek);

    const auto picture = [](quint8 b, quint8 g, quint8 r) {
        // One plain colour at four bytes per pixel, 640 * 480 * 4 = 1228800 bytes, with rows of
        // 2560 bytes. The buffer starts uninitialized because the loop writes every byte.
        QByteArray bgra(640 * 480 * 4, Qt::Uninitialized);
        for (qsizetype i = 0; i < bgra.size(); i += 4) {
            bgra[i] = char(b);
            bgra[i + 1] = char(g);
            bgra[i + 2] = char(r);
            bgra[i + 3] = char(255);
        }
        return TelvoroH264Codec::BgraToNv12(bgra, 640, 480, 640 * 4);
    };
    const QByteArray bluePicture = picture(220, 40, 30), redPicture = picture(30, 40, 220);
    // One encoder for each stream: H.264 frames refer back to earlier ones, so two pictures
    // through a single encoder would become one stream.
    const auto blueCodec = TelvoroH264Codec::TryCreate(), redCodec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(blueCodec && blueCodec->CanEncode() && redCodec && redCodec->CanEncode());
    quint32 frame = 0;
    // One frame of each, their small fragments interleaved, until a remote preview of the colour comes.
    const auto showsColour = [&](bool wantBlue, int round) {
        for (int attempt = 0; attempt < 60; ++attempt, ++frame) {
            const auto bluePackets = TelvoroH264Assembler::Packetize(blueCodec->EncodeNv12(bluePicture, false), 60);
            const auto redPackets = TelvoroH264Assembler::Packetize(redCodec->EncodeNv12(redPicture, false), 60);
            // Alternates the fragments of the two frames; the longer list simply goes on alone.
            // Reassembly has to keep the senders apart, or pieces of both would end up in one
            // frame.
            for (qsizetype i = 0; i < std::max(bluePackets.size(), redPackets.size()); ++i) {
                if (i < bluePackets.size())
                    blue.SendVideoPayload(bluePackets[i].Payload, bluePackets[i].Marker, frame);
                if (i < redPackets.size())
                    red.SendVideoPayload(redPackets[i].Payload, redPackets[i].Marker, frame);
            }
            // Round 1 uses the numbers 1000 to 1059 and round 2 those from 2000, clear of the 3 to
            // 6 used between them, so no barrier repeats.
            Barrier(blue, round * 1000 + attempt);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard lock(board.Mutex());
            if (!previews.isEmpty()) {
                const Look look = LookOf(previews.last());
                // The pictures were made with 220 in the wanted channel and 30 in the other. 150
                // leaves room for what the colour conversion, H.264 and JPEG change, and still
                // tells the two apart.
                if (wantBlue ? look.B > 150 : look.R > 150)
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(showsColour(true, 1));
    {
        std::lock_guard lock(board.Mutex());
        for (const QByteArray &jpeg : previews)
            EXPECT_GT(LookOf(jpeg).B, 150); // only the first device is shown, never a mix
    }
    // The red device speaks: it is shown from its next key frame on, none of its frames before.
    group_call::SfuToDevice speaker;
    speaker.mutable_speaker()->set_demux_id(red.DemuxId());
    sfu.SendSfuToDevice(speaker, 100);
    Barrier(blue, 3);
    // Cleared only after the barrier, when the change of speaker has been handled, so that the
    // check below concerns frames sent from here on.
    board.Change([&] { previews.clear(); });
    // Neither stream may show anything in these three turns: the red one has no key frame to start
    // from, and the blue one, key frames included, is no longer the chosen sender.
    for (int i = 0; i < 3; ++i, ++frame) {
        for (const auto &p : TelvoroH264Assembler::Packetize(redCodec->EncodeNv12(redPicture, false), 60))
            red.SendVideoPayload(p.Payload, p.Marker, frame);
        // Key frames of the device no longer shown are not shown either.
        for (const auto &p : TelvoroH264Assembler::Packetize(blueCodec->EncodeNv12(bluePicture, true), 60))
            blue.SendVideoPayload(p.Payload, p.Marker, frame);
        Barrier(blue, 4 + i);
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
    }
    {
        std::lock_guard lock(board.Mutex());
        EXPECT_TRUE(previews.isEmpty());
    }
    // The key frame the red stream was waiting for. Frames that depend on it can be shown from
    // here on.
    for (const auto &p : TelvoroH264Assembler::Packetize(redCodec->EncodeNv12(redPicture, true), 60))
        red.SendVideoPayload(p.Payload, p.Marker, frame);
    ++frame;
    ASSERT_TRUE(showsColour(false, 2));
    call->Dispose(); // before the previews it writes to go
    std::lock_guard lock(board.Mutex());
    // Every preview since the list was cleared is red, so no blue picture slipped in around the
    // switch.
    for (const QByteArray &jpeg : previews)
        EXPECT_GT(LookOf(jpeg).R, 150);
}

TEST_F(GroupCallTest, PeeksApproveOrDeclineAWaitingJoin)
{
    // Builds a peek from two lists of ids, those in the call and those still waiting; the user
    // names stay empty.
    const auto peek = [](std::initializer_list<quint32> active, std::initializer_list<quint32> pending) {
        GroupCallPeekInfo info;
        QList<Quelvan::Core::Models::CallLinkPendingJoiner> a, p;
        for (quint32 id : active)
            a.append({id, QString()});
        for (quint32 id : pending)
            p.append({id, QString()});
        info.ActiveJoiners = a;
        info.PendingJoiners = p;
        return info;
    };
    FakeSfu::JoinScript pending;
    pending.ClientStatus = QStringLiteral("Pending");
    for (const bool approve : {true, false}) {
        SCOPED_TRACE(approve ? "approved" : "declined");
        board.Change([&] { seen = {}; });
        // With waiting allowed, a pending answer is a result and not a failure: the call stays
        // alive and raises WaitingForApproval.
        ASSERT_TRUE(JoinWith(pending, true).has_value());
        ASSERT_TRUE(board.WaitFor([&] { return seen.Events.contains(QStringLiteral("waiting")); }));
        const quint32 local = call->LocalDemuxId();
        // First places the local device among the pending. The second peek then decides: moved to
        // the active list it is approved, gone from both lists it is declined.
        call->ObservePeek(peek({0x700}, {local}));
        call->ObservePeek(approve ? peek({0x700, local}, {}) : peek({0x700}, {}));
        if (approve) {
            ASSERT_TRUE(board.WaitFor([&] { return seen.Events.contains(QStringLiteral("connected")); }));
            // Media run: audio reaches the SFU.
            ASSERT_TRUE(Eventually([&] { return !sfu.PacketsOf(local).isEmpty(); }));
        } else {
            ASSERT_TRUE(WaitFailure(QStringLiteral("管理员已拒绝加入")));
        }
        call->Dispose();
    }
}

TEST_F(GroupCallTest, ALeavingDeviceIsReportedOnceAndPeekedAgainLater)
{
    JoinConnected();
    const QByteArray group(32, '\x11');
    // Notices that arrive by one-to-one messaging carry a group id, and the call compares it with
    // the one bound here.
    call->BindGroupId(group);
    SfuParticipant &peer = sfu.AddParticipant(0x700);
    call->AddReceiveSecret(peer.DemuxId(), 0, peer.Secret());
    group_call::DeviceToDevice leaving;
    leaving.mutable_leaving();
    peer.SendMessage(leaving);
    Barrier(peer, 1);
    // The peer has already said so through the SFU. The same departure must be reported once,
    // whichever way the second notice comes.
    call->ObserveLeaving(peer.DemuxId(), group); // the same device again, over one-to-one messaging
    call->ObserveLeaving(0x720, QByteArray(32, '\x22')); // another group's notice
    // Copies under the lock and drops "connected", leaving just what the departures caused.
    const auto events = [&] {
        std::lock_guard lock(board.Mutex());
        QList<QString> out = seen.Events;
        out.removeAll(QStringLiteral("connected"));
        return out;
    };
    EXPECT_EQ(events(), (QList<QString>{QStringLiteral("peek"), QStringLiteral("leaving 1792")}));
    // 1999 ms, then one more: the second peek comes exactly two seconds after the notice, and not
    // before.
    clock->Advance(std::chrono::milliseconds(2000 - 1));
    EXPECT_EQ(events().size(), 2);
    clock->Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(events(), (QList<QString>{QStringLiteral("peek"), QStringLiteral("leaving 1792"), QStringLiteral("peek")}));
    // The same device as in the refused notice, now with the right group. It is reported, so the
    // refused one was not remembered as a departure; 0x720 is 1824 in decimal.
    call->ObserveLeaving(0x720, group);
    EXPECT_EQ(events().last(), QStringLiteral("leaving 1824"));
}

TEST_F(GroupCallTest, AdminActionsAndARaisedHandGoToTheSfu)
{
    JoinConnected();
    const quint32 local = sfu.DemuxId();
    SfuParticipant &peer = sfu.AddParticipant(0x700);
    call->AddReceiveSecret(peer.DemuxId(), 0, peer.Secret());
    // What went to the SFU besides the video requests, as text, in order.
    const auto sent = [&] {
        QList<QString> out;
        for (const auto &m : sfu.ToSfu()) {
            if (m.has_approve())
                out.append(QStringLiteral("approve %1").arg(m.approve().target_demux_id(), 0, 16));
            else if (m.has_deny())
                out.append(QStringLiteral("deny %1").arg(m.deny().target_demux_id(), 0, 16));
            else if (m.has_remove())
                out.append(QStringLiteral("remove %1").arg(m.remove().target_demux_id(), 0, 16));
            else if (m.has_block())
                out.append(QStringLiteral("block %1").arg(m.block().target_demux_id(), 0, 16));
            else if (m.has_raise_hand())
                out.append(QStringLiteral("raise %1 %2").arg(m.raise_hand().raise()).arg(m.raise_hand().seqnum()));
        }
        return out;
    };
    call->ApprovePending(0x701);
    call->DenyPending(0x702);
    call->RemoveClient(0x703);
    call->BlockClient(0x704);
    call->SendAdminAction(ITelvoroGroupCall::AdminKind::Remove, 0); // nobody: nothing
    call->BlockClient(local);                                        // the local device: nothing
    // A raised hand goes at once and again every 500 ms until the SFU confirms its number.
    call->SetRaisedHand(true);
    // The first repeat. It carries number 1 again, since it is the same request and not a new one.
    clock->Advance(std::chrono::milliseconds(500));
    group_call::SfuToDevice hands;
    hands.mutable_raised_hands()->add_demux_ids(local);
    hands.mutable_raised_hands()->set_target_seqnum(1);
    sfu.SendSfuToDevice(hands, 1);
    // The confirmation of number 1 must have been handled before the clock moves, or the timer
    // could rightly send a third copy.
    Barrier(peer, 1);
    // Another full interval with nothing sent: the expected list holds "raise 1 1" twice and no
    // more.
    clock->Advance(std::chrono::milliseconds(500));
    call->ApprovePending(0x7FF); // the last: everything before it has arrived with it
    const QList<QString> expected{QStringLiteral("approve 701"), QStringLiteral("deny 702"),
                                  QStringLiteral("remove 703"),  QStringLiteral("block 704"),
                                  QStringLiteral("raise 1 1"),   QStringLiteral("raise 1 1"),
                                  QStringLiteral("approve 7ff")};
    ASSERT_TRUE(Eventually([&] { return sent().size() >= expected.size(); }));
    // Joined into one string, so that a mismatch prints both sequences in readable form.
    EXPECT_EQ(sent().join(u'|').toStdString(), expected.join(u'|').toStdString());
    std::lock_guard lock(board.Mutex());
    EXPECT_EQ(seen.Hands, QList<qint32>{1});
}
