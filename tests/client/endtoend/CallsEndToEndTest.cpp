// Direct calls between two facades on a self-hosted server without the protocol library: the set-up
// messages go as call messages through the stand-in, the media over the private network (through
// the namespace's TURN server when the rules allow nothing else), with fake sound devices and
// cameras. Group calls and call links are not there on this profile.

#include "tests/client/endtoend/TwoFacades.h"

#include "client/net/crypto/ciphers/MessagePadding.h"
#include "common/Channel.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "tests/client/calling/EnginePair.h"
#include "tests/support/TestNetworkNamespace.h"

#include "RovoziService.pb.h"

#include <QDateTime>

#include <atomic>

using Quelvan::Client::RovoziClientOrchestrator;
using Quelvan::Client::Handlers::CallingHandler;
using Quelvan::Core::Models::CallHistoryItem;
using Quelvan::Core::Models::DirectCallEndReason;
using Quelvan::Core::Models::DirectCallMediaKind;
using Quelvan::Core::Models::DirectCallPhase;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Testing::EndToEnd::FacadeInstance;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
using Corvanti::Test::TestNetworkNamespace;
using Corvanti::Test::TestTurnServer;
namespace Testing = Corvanti::Testing;
namespace Protocol = Quelvan::LibRovozi::Protocol;
using namespace std::chrono_literals;

namespace {

// One side's fakes: a tone in the microphone, a camera of one colour, and a clock whose minute of
// ringing passes when the test says so.
struct SideMedia {
    // Apply hands out the bare pointer from this owner, so a SideMedia must outlive the call
    // engine that plays and records through it.
    std::unique_ptr<EngineTest::ToneDevices> Sound;
    quint8 B = 0, G = 0, R = 0;
    // Shared, because the closures that Apply stores in the parts keep their own reference to it.
    // PassRingTime writes one item, which ends a ring wait that is reading from it.
    std::shared_ptr<Corvanti::Channel<bool>> RingPassed = std::make_shared<Corvanti::Channel<bool>>();
    // Milliseconds added to the real clock. It is atomic because the test's thread moves it while
    // the call code may be reading the time on another thread.
    std::shared_ptr<std::atomic<qint64>> Offset = std::make_shared<std::atomic<qint64>>(0);

    SideMedia(double tone, quint8 b, quint8 g, quint8 r)
        : Sound(std::make_unique<EngineTest::ToneDevices>(tone)), B(b), G(g), R(r)
    {}

    // Replaces the sound devices, the camera and the timing in the parts. The colour and the
    // shared pointers are captured by value, so those closures do not refer back to this object;
    // the sound devices are the exception, being lent as a pointer.
    void Apply(RovoziClientOrchestrator::Parts &parts)
    {
        parts.CallMedia.AudioDevices = Sound.get();
        parts.CallMedia.OpenCamera = [b = B, g = G, r = R]() -> std::unique_ptr<Corvanti::Platform::ICamera> {
            return std::make_unique<EngineTest::SolidCamera>(b, g, r);
        };
        parts.CallTiming.Delay = [passed = RingPassed, offset = Offset](std::chrono::milliseconds length,
                                                                       std::stop_token ct) -> QCoro::Task<void> {
            // The ring timer is told apart by its length alone: a delay of exactly RingTimeout
            // waits for the test, while other lengths run in real time. Another delay of that same
            // length would be held too.
            if (length != CallingHandler::RingTimeout) {
                auto waiting = Corvanti::delayAsync(length, ct);
                co_await std::move(waiting);
                co_return;
            }
            auto reading = passed->readAsync(ct);
            co_await std::move(reading);
            // A stop requested by now becomes an exception here, so a ring that was answered or
            // cancelled is not taken for one that ran its full time.
            Corvanti::throwIfStopRequested(ct);
        };
        parts.CallTiming.UnixMs = [offset = Offset] { return QDateTime::currentMSecsSinceEpoch() + offset->load(); };
    }
    // The clock moves on by the ring time and the ring timer ends.
    void PassRingTime()
    {
        // The clock moves before the timer is released, so code woken by the timer already reads
        // the later time. The bare count is added to a millisecond offset, which fits only while
        // RingTimeout is counted in milliseconds.
        Offset->fetch_add(CallingHandler::RingTimeout.count());
        RingPassed->write(true);
    }
};

class CallsBetweenTwoClients : public TwoFacadesTest {
protected:
    // The arguments are the tone in hertz, then blue, green and red. The two sides differ in both
    // tone and colour, so a side that got its own media back would fail the checks.
    SideMedia mediaA{1000.0, 220, 40, 30}; // blue
    SideMedia mediaB{440.0, 30, 40, 220};  // red
    std::unique_ptr<TestTurnServer> turn;
    // Set only once the packet rules are in force; it tells TearDown that there is something to
    // flush.
    bool relayOnly = false;

    // The order matters. The TURN server has to run before its address, port and credentials can
    // be read, and both adjustParts and the relay settings are in place before Connect, so the
    // clients come up with the fake media and can be given the relay.
    void SetUp() override
    {
        CORVANTI_NEEDS_PRIVATE_NETWORK();
        turn = std::make_unique<TestTurnServer>(TestTurnServer::Options{});
        QString error;
        ASSERT_TRUE(turn->Start(&error)) << error.toStdString();
        // Any side other than 'a' gets B's media.
        adjustParts = [this](char side, RovoziClientOrchestrator::Parts &parts) {
            (side == 'a' ? mediaA : mediaB).Apply(parts);
        };
        Register(QStringLiteral("+15550000081"), QStringLiteral("+15550000082"));
        const auto &settings = turn->Settings();
        service.SetCallingRelay({QStringLiteral("turn:%1:%2?transport=udp").arg(settings.ListenIp).arg(settings.Port)},
                                settings.User, settings.Password);
        Connect();
        // A's chat with B, where the call starts; once B's receipt is back the traffic it caused is over.
        const auto sent = Testing::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("call me")));
        // The status is compared by order, so one ranked after Delivered passes as well. B's
        // conversation with A is waited for separately, since a receipt on A's side does not by
        // itself show what B's store holds.
        ASSERT_TRUE(Until([&] {
            const auto stored = Testing::waitFor(a->store->GetMessageAsync(sent.Id));
            return stored && stored->Status >= Quelvan::Core::Models::MessageStatus::Delivered &&
                   Testing::waitFor(b->store->GetConversationAsync(aciA)).has_value();
        }));
    }
    void TearDown() override
    {
        // The rules are flushed after the base teardown, and also when an assertion ended the test
        // early, because TearDown still runs then. Left in place, they would force later tests in
        // the same namespace through a relay that is gone.
        TwoFacadesTest::TearDown();
        if (relayOnly)
            TestNetworkNamespace::FlushNftables();
    }

    bool Until(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 30s)
    {
        return service.WaitFor(condition, timeout);
    }
    // Reads the last session event rather than asking the client. The result is empty both before
    // the first event and after an event that carries no session; Ended tells these two apart.
    static std::optional<Quelvan::Core::Models::DirectCallSession> Current(FacadeInstance &side)
    {
        const auto sessions = side.EventsOf<SidecarEvent::CallSessionChanged>();
        return sessions.isEmpty() ? std::nullopt : sessions.last().Session;
    }
    static bool InPhase(FacadeInstance &side, DirectCallPhase phase)
    {
        const auto session = Current(side);
        return session && session->Phase == phase;
    }
    // Needs at least one session event, the last of them without a session. A side that never had
    // a call therefore does not count as ended.
    static bool Ended(FacadeInstance &side)
    {
        const auto sessions = side.EventsOf<SidecarEvent::CallSessionChanged>();
        return !sessions.isEmpty() && !sessions.last().Session;
    }
    static QList<CallHistoryItem> History(FacadeInstance &side)
    {
        // Asks for up to ten rows where the tests expect one, so a duplicate row shows up in the
        // size.
        return Testing::waitFor(side.client->ListCallHistoryAsync(10));
    }
    static QList<QByteArray> RemotePreviews(FacadeInstance &side)
    {
        QList<QByteArray> out;
        // Frames marked Local are the side's own camera and are left out. The rest stay in event
        // order, so the last one is the newest picture from the peer.
        for (const auto &frame : side.EventsOf<SidecarEvent::CallVideoFrame>())
            if (!frame.Local)
                out << frame.Jpeg;
        return out;
    }
    qsizetype Requests(const char *path)
    {
        qsizetype n = 0;
        // Matches by prefix, so a query string or a longer path counts too, and requests from both
        // clients are added together.
        for (const auto &request : service.Requests())
            n += request.Target.startsWith(path) ? 1 : 0;
        return n;
    }
    // B rings for A's call.
    void RingB(bool video)
    {
        Testing::waitFor(a->client->StartDirectCallAsync(aciB, video));
        ASSERT_TRUE(Until([&] { return InPhase(*b, DirectCallPhase::IncomingRinging); })) << "B does not ring";
        // Checked without waiting: once B rings, A must already be in its outgoing phase.
        EXPECT_TRUE(InPhase(*a, DirectCallPhase::OutgoingRinging));
    }
    // What A itself queued for its device.
    int QueuedFromA(int device)
    {
        int n = 0;
        for (const QByteArray &bytes : service.QueuedEnvelopeBytes(aciA, device)) {
            rovoziservice::Envelope envelope;
            // Adds one for an envelope that parses and names A as its source, and zero otherwise.
            // Both ids are lowered first, so a difference in letter case does not hide a match.
            n += envelope.ParseFromArray(bytes.constData(), int(bytes.size())) &&
                 QString::fromStdString(envelope.sourceserviceid()).toLower() == aciA.toLower();
        }
        return n;
    }
    // The call-event syncs queued for A's second device (each opened once), opened with the keys it shares with A.
    QList<rovoziservice::SyncMessage_CallEvent> CallEventsForSecondDevice()
    {
        QList<rovoziservice::SyncMessage_CallEvent> out;
        const auto protocol = a->client->State().Protocol();
        for (const QByteArray &bytes : service.QueuedEnvelopeBytes(aciA, 2)) {
            rovoziservice::Envelope envelope;
            // B's call messages reach that device too; only A's own are opened here.
            if (!envelope.ParseFromArray(bytes.constData(), int(bytes.size())) ||
                QString::fromStdString(envelope.sourceserviceid()).toLower() != aciA.toLower())
                continue;
            const QByteArray ciphertext = QByteArray::fromStdString(envelope.content());
            // Decryption runs on the instance's thread, with A's device 1 as the sender. Capturing
            // by reference works because waitFor blocks until the task is done, so the locals
            // outlive it.
            const Protocol::DecryptResult decrypted = Testing::waitFor(a->client->OnInstanceThread(
                [&] { return protocol->DecryptAsync(aciA, 1, envelope.type(), ciphertext); }));
            // The padding has to come off before parsing, since its bytes are not part of the
            // protobuf message.
            const QByteArray plain = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(decrypted.Plaintext);
            rovoziservice::Content content;
            // Other content that A queued for this device is opened as well but not returned; only
            // sync messages with a call event are.
            if (content.ParseFromArray(plain.constData(), int(plain.size())) && content.has_syncmessage() &&
                content.syncmessage().has_callevent())
                out << content.syncmessage().callevent();
        }
        return out;
    }
};

} // namespace

TEST_F(CallsBetweenTwoClients, AVideoCallCarriesSoundAndPicturesBothWaysAndEndsInOneRowEach)
{
    // Relay-only where the packet filter runs here (and always under CORVANTI_REQUIRE_NETNS=1).
    if (TestNetworkNamespace::Required() || TestNetworkNamespace::NftablesUnavailable().isEmpty()) {
        QString error;
        ASSERT_TRUE(TestNetworkNamespace::ApplyNftables(turn->RelayOnlyRules(), &error))
            << error.toStdString();
        relayOnly = true;
    }
    // The device is added before the call starts, so it already exists when A tells its other
    // devices. No facade here connects as device 2, which leaves its envelopes queued for reading.
    service.AddDevice(aciA, 2, 556);

    RingB(true);
    // A copy, because later session events replace what Current returns; its CallId is compared
    // with both history rows and the sync message.
    const auto ringing = *Current(*b);
    EXPECT_FALSE(ringing.IsOutgoing);
    EXPECT_EQ(ringing.PeerServiceId.toLower(), aciA.toLower());
    EXPECT_EQ(ringing.Media, DirectCallMediaKind::Video);
    // The notification is an event of its own and may come after the one that set the ringing
    // phase, so it gets its own wait.
    const auto announced = [&] {
        const auto notices = b->EventsOf<SidecarEvent::DesktopNotification>();
        return std::any_of(notices.begin(), notices.end(), [&](const auto &n) {
            return n.Body == QStringLiteral("来电：视频通话") && n.ConversationId.toLower() == aciA.toLower();
        });
    };
    ASSERT_TRUE(Until(announced));

    Testing::waitFor(b->client->AcceptIncomingCallAsync());
    ASSERT_TRUE(Until([&] { return InPhase(*a, DirectCallPhase::Connected) && InPhase(*b, DirectCallPhase::Connected); }))
        << "A " << int(Current(*a) ? Current(*a)->Phase : DirectCallPhase::Idle) << ", B "
        << int(Current(*b) ? Current(*b)->Phase : DirectCallPhase::Idle);
    EXPECT_EQ(Current(*a)->CallId, ringing.CallId);
    // Both engines asked for the relays.
    EXPECT_GE(Requests("/v2/calling/relays"), 2);

    // Two seconds of sound and a few pictures each way: each side hears the other's tone and shows
    // the other's colour.
    ASSERT_TRUE(Until([&] {
        return mediaA.Sound->PlayedCount() >= 2 * 48000 && mediaB.Sound->PlayedCount() >= 2 * 48000;
    })) << mediaA.Sound->PlayedCount() << " " << mediaB.Sound->PlayedCount();
    // The counts are fixed first because playback goes on. Only the last 48000 samples are
    // analysed, which leaves out any silence from the start: with 96000 played, mid takes samples
    // 48000 to 95999.
    const qsizetype heardA = mediaA.Sound->PlayedCount(), heardB = mediaB.Sound->PlayedCount();
    EXPECT_NEAR(EngineTest::LoudestFrequency(mediaB.Sound->Played().mid(heardB - 48000, 48000)), 1000, 20);
    EXPECT_NEAR(EngineTest::LoudestFrequency(mediaA.Sound->Played().mid(heardA - 48000, 48000)), 440, 20);
    ASSERT_TRUE(Until([&] { return RemotePreviews(*a).size() >= 3 && RemotePreviews(*b).size() >= 3; }));
    const EngineTest::Look atA = EngineTest::LookOf(RemotePreviews(*a).last());
    const EngineTest::Look atB = EngineTest::LookOf(RemotePreviews(*b).last());
    // The margin allows for losses in encoding: B's camera is set to red 220 and blue 30, a
    // difference of 190, and 100 is enough to pass.
    EXPECT_GT(atA.R, atA.B + 100) << "A shows B's red camera";
    EXPECT_GT(atB.B, atB.R + 100) << "B shows A's blue camera";

    Testing::waitFor(a->client->HangupCallAsync());
    ASSERT_TRUE(Until([&] { return Ended(*a) && Ended(*b); }));
    // The history row is waited for apart from the end of the session, as the two need not appear
    // at the same moment.
    ASSERT_TRUE(Until([&] { return History(*a).size() == 1 && History(*b).size() == 1; }));
    EXPECT_FALSE(a->EventsOf<SidecarEvent::CallHistoryChanged>().isEmpty());
    EXPECT_FALSE(b->EventsOf<SidecarEvent::CallHistoryChanged>().isEmpty());
    const CallHistoryItem rowA = History(*a).first(), rowB = History(*b).first();
    for (const CallHistoryItem &row : {rowA, rowB}) {
        EXPECT_EQ(row.CallId, ringing.CallId);
        EXPECT_TRUE(row.Accepted);
        EXPECT_EQ(row.Media, DirectCallMediaKind::Video);
        EXPECT_FALSE(row.Unseen);
    }
    EXPECT_TRUE(rowA.IsOutgoing);
    EXPECT_FALSE(rowB.IsOutgoing);
    // Each side records the end from its own view: A hung up, so the same event is local for A and
    // remote for B.
    EXPECT_EQ(rowA.EndReason, DirectCallEndReason::LocalHangup);
    EXPECT_EQ(rowB.EndReason, DirectCallEndReason::RemoteHangup);

    // A's other device hears of the call.
    ASSERT_TRUE(Until([&] { return QueuedFromA(2) > 0; }));
    const auto synced = CallEventsForSecondDevice();
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced.first().callid(), ringing.CallId);
    EXPECT_EQ(synced.first().type(), rovoziservice::SyncMessage_CallEvent_Type_VIDEO_CALL);
    EXPECT_EQ(synced.first().direction(), rovoziservice::SyncMessage_CallEvent_Direction_OUTGOING);
    EXPECT_EQ(synced.first().event(), rovoziservice::SyncMessage_CallEvent_Event_ACCEPTED);
}

TEST_F(CallsBetweenTwoClients, ADeclinedCallEndsOnBothSides)
{
    RingB(false);
    Testing::waitFor(b->client->DeclineIncomingCallAsync());
    ASSERT_TRUE(Until([&] { return Ended(*a) && Ended(*b); }));
    ASSERT_TRUE(Until([&] { return History(*a).size() == 1 && History(*b).size() == 1; }));
    const CallHistoryItem rowA = History(*a).first(), rowB = History(*b).first();
    EXPECT_EQ(rowA.CallId, rowB.CallId);
    EXPECT_FALSE(rowA.Accepted);
    EXPECT_FALSE(rowB.Accepted);
    EXPECT_TRUE(rowA.IsOutgoing);
    EXPECT_EQ(rowA.Media, DirectCallMediaKind::Audio);
    // The reason is checked on B, the side that declined. Having dealt with the call itself, B
    // must not see it as unseen.
    EXPECT_EQ(rowB.EndReason, DirectCallEndReason::Declined);
    EXPECT_FALSE(rowB.Unseen);
}

// The call is still ringing here, neither accepted nor declined, so unlinking has to end an
// outgoing ring as well.
TEST_F(CallsBetweenTwoClients, UnlinkingTheDeviceEndsItsRunningCall)
{
    RingB(false);
    Testing::waitFor(a->client->UnlinkLocalDeviceAsync());
    // Ended at once on the unlinked side, and the peer was told before the account went.
    EXPECT_TRUE(Ended(*a));
    ASSERT_TRUE(Until([&] { return Ended(*b); }));
    ASSERT_TRUE(Until([&] { return History(*b).size() == 1; }));
    // A ring its caller ended is a missed call.
    EXPECT_EQ(History(*b).first().EndReason, DirectCallEndReason::Missed);
}

TEST_F(CallsBetweenTwoClients, ACallLeftToRingAMinuteIsMissedOnBothSidesAndUnseenByTheCallee)
{
    RingB(false);
    // Each side has its own clock and ring channel, so only B's ring runs out here and A's timer
    // keeps waiting.
    mediaB.PassRingTime();
    ASSERT_TRUE(Until([&] { return Ended(*b); }));
    ASSERT_TRUE(Until([&] { return History(*b).size() == 1; }));
    const CallHistoryItem missed = History(*b).first();
    EXPECT_EQ(missed.EndReason, DirectCallEndReason::Missed);
    EXPECT_FALSE(missed.Accepted);
    EXPECT_FALSE(missed.IsOutgoing);
    EXPECT_TRUE(missed.Unseen);
    // The caller rings on until its own ring time is up, then the call ends there too, unanswered.
    EXPECT_TRUE(InPhase(*a, DirectCallPhase::OutgoingRinging));
    mediaA.PassRingTime();
    ASSERT_TRUE(Until([&] { return Ended(*a) && History(*a).size() == 1; }));
    const CallHistoryItem unanswered = History(*a).first();
    EXPECT_EQ(unanswered.EndReason, DirectCallEndReason::Missed);
    EXPECT_FALSE(unanswered.Accepted);
    EXPECT_TRUE(unanswered.IsOutgoing);
    // Both rows say Missed, but only the callee's is unseen; the caller already knows of its own
    // call.
    EXPECT_FALSE(unanswered.Unseen);
    // The callee's row stays the one missed call.
    EXPECT_EQ(History(*b).size(), 1);
}

TEST_F(CallsBetweenTwoClients, GroupCallsAndCallLinksAreRefusedWithoutAsking)
{
    // Generic because the tasks have different result types. Returns the message of an
    // InvalidOperationException, or a marker that equals neither expected text if the task
    // succeeds. Another kind of exception passes through and fails the test.
    auto refusal = [](auto task) {
        try {
            Testing::waitFor(std::move(task));
        } catch (const Corvanti::InvalidOperationException &e) {
            return e.message();
        }
        return QStringLiteral("(no refusal)");
    };
    // The id is the prefix followed by 64 hex digits, the length of a 32-byte value.
    const QString group = QStringLiteral("GROUP:") + QStringLiteral("cd").repeated(32);
    Quelvan::Core::Models::Conversation conversation;
    conversation.Id = group;
    conversation.Title = QStringLiteral("Team");
    // The group is stored first, so the refusal cannot be put down to an unknown conversation.
    Testing::waitFor(a->store->UpsertConversationAsync(conversation));
    // Taken after the set-up, so that mid(before) below leaves only requests made from here on:
    // with 12 recorded now, it starts at index 12.
    const qsizetype before = service.Requests().size();

    EXPECT_FALSE(a->client->CanJoinGroupCalls());
    EXPECT_EQ(refusal(a->client->StartDirectCallAsync(group, true)), QStringLiteral("群通话尚未接上"));
    EXPECT_EQ(refusal(a->client->CreateCallLinkAsync()), QStringLiteral("通话链接尚未接上"));
    // Peeking differs from the two calls above: it returns no value instead of throwing.
    EXPECT_FALSE(Testing::waitFor(a->client->PeekCallLinkAsync(QByteArray(16, '\x31'))).has_value());
    QStringList asked;
    // Keep-alives are not caused by the calls under test and may fall in between, so they are
    // ignored.
    for (const auto &request : service.Requests().mid(before))
        if (!request.Target.startsWith("/v1/keepalive"))
            asked << QString::fromLatin1(request.Method + ' ' + request.Target);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u", ").toStdString();
    EXPECT_FALSE(Current(*a).has_value());
}
