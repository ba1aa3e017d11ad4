// Two call engines in the private network, joined by a fake handler that carries their set-up
// messages through the service's call-message wire form; their host candidates are the veth
// addresses.
#include "tests/client/calling/EnginePair.h"
#include "tests/support/QtThreadMisuse.h"
#include "tests/support/TestNetworkNamespace.h"


using namespace EngineTest;

namespace {

#define SKIP_WITHOUT_NETWORK() CORVANTI_NEEDS_PRIVATE_NETWORK()

// For the length of a test, Qt's warnings about objects used from a thread they do not live on fail it.
class ThreadMisuseGuard {
public:
    ThreadMisuseGuard() : m_previous(qInstallMessageHandler(nullptr))
    {
        qInstallMessageHandler(m_previous);
        Corvanti::Testing::failOnQtThreadMisuse();
    }
    ~ThreadMisuseGuard() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

} // namespace

TEST(TelvoroBuiltinEngine, VideoCallConnectsAndCarriesAudioAndVideoBothWays)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    EnginePair pair({});
    const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, true, 1);
    ASSERT_TRUE(pair.WaitConnected());

    const auto offers = pair.SentOf(pair.A, TelvoroSetupKind::Offer);
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].Broadcast);
    EXPECT_EQ(offers[0].OfferType, 1);
    EXPECT_EQ(offers[0].CallId, callId);
    const auto answers = pair.SentOf(pair.B, TelvoroSetupKind::Answer);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].Broadcast);
    // A side may connect on the other's candidates before its own are gathered and sent.
    const auto sentIce = [](const auto &side) {
        for (const auto &m : side.Sent)
            if (m.Kind == TelvoroSetupKind::Ice)
                return true;
        return false;
    };
    EXPECT_TRUE(pair.Events.WaitFor([&] { return sentIce(pair.A) && sentIce(pair.B); }, 30s));
    {
        std::lock_guard lock(pair.Events.Mutex());
        EXPECT_EQ(pair.A.States, QList<QString>{QStringLiteral("connected")});
        EXPECT_EQ(pair.B.States, QList<QString>{QStringLiteral("connected")});
    }

    // Two seconds of sound each way, previews of the far camera on both sides.
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.RemotePreviews.size() >= 3 && pair.B.RemotePreviews.size() >= 3;
    }, 30s));
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.Sound->PlayedCount() >= 2 * 48000 && pair.B.Sound->PlayedCount() >= 2 * 48000;
    }, 30s));

    const QList<qint16> atB = pair.B.Sound->Played().mid(24000, 48000);
    const QList<qint16> atA = pair.A.Sound->Played().mid(24000, 48000);
    EXPECT_NEAR(LoudestFrequency(atB), 1000, 20);
    EXPECT_NEAR(LoudestFrequency(atA), 440, 20);

    for (Side *side : {&pair.A, &pair.B}) {
        const bool caller = side == &pair.A;
        const auto audio = pair.PacketsOf(*side, 102);
        ASSERT_GE(audio.size(), 10);
        EXPECT_EQ(audio[0].Byte1, 230);
        for (qsizetype i = 1; i < audio.size(); ++i) {
            ASSERT_EQ(audio[i].Byte1, 102) << i;
            ASSERT_EQ(quint16(audio[i].Seq - audio[i - 1].Seq), 1);
            ASSERT_EQ(audio[i].Timestamp - audio[i - 1].Timestamp, 960u);
        }
        for (const auto &p : audio)
            ASSERT_EQ(p.Ssrc, caller ? 1002u : 2002u);
        const auto video = pair.PacketsOf(*side, 103);
        ASSERT_FALSE(video.isEmpty());
        for (const auto &p : video)
            ASSERT_EQ(p.Ssrc, caller ? 1003u : 2003u);
        // The packets of one frame share its timestamp; each frame steps it by 6000.
        for (qsizetype i = 1; i < video.size(); ++i) {
            const quint32 step = video[i].Timestamp - video[i - 1].Timestamp;
            ASSERT_TRUE(step == 0 || step == 6000) << i << " " << step;
            ASSERT_EQ(quint16(video[i].Seq - video[i - 1].Seq), 1) << i;
        }
    }

    // A's camera is blue, B's red; the remote previews are the decoded 640x480 pictures at 320x240.
    Look atBLook, atALook;
    {
        std::lock_guard lock(pair.Events.Mutex());
        atBLook = LookOf(pair.B.RemotePreviews.last());
        atALook = LookOf(pair.A.RemotePreviews.last());
    }
    EXPECT_EQ(atBLook.Width, 320);
    EXPECT_EQ(atBLook.Height, 240);
    EXPECT_NEAR(atBLook.B, 220, 12);
    EXPECT_NEAR(atBLook.R, 30, 12);
    EXPECT_NEAR(atALook.R, 220, 12);
    EXPECT_NEAR(atALook.B, 30, 12);
}

namespace {

QList<QString> IceLines(const QList<TelvoroSetupMessage> &messages)
{
    QList<QString> lines;
    for (const auto &m : messages) {
        EXPECT_EQ(m.IceOpaques ? m.IceOpaques->size() : 0, 1);
        std::optional<QString> sdp;
        if (m.IceOpaques && !m.IceOpaques->isEmpty() && TelvoroOpaque::TryDecodeIceSdp(m.IceOpaques->at(0), sdp))
            lines.append(*sdp);
    }
    return lines;
}

// A screen of one colour, green.
class GreenScreen : public Corvanti::Platform::IScreenGrabber {
public:
    QSize PrimarySize() const override { return {800, 600}; }
    std::optional<Corvanti::Platform::VideoPicture> Grab() override
    {
        QByteArray pixels(800 * 600 * 4, Qt::Uninitialized);
        for (qsizetype i = 0; i < pixels.size(); i += 4) {
            pixels[i] = char(40);
            pixels[i + 1] = char(200);
            pixels[i + 2] = char(40);
            pixels[i + 3] = char(255);
        }
        return Corvanti::Platform::VideoPicture{pixels, 800, 600, 0};
    }
};

} // namespace

// The handler drives every step by hand: the caller proceeds before the callee gets anything, the
// callee accepts before it proceeds and gets all the caller's candidates before its agent exists.
TEST(TelvoroBuiltinEngine, SetupStepsRunOnceAndCandidatesQueueInOrder)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    EnginePair pair({.AutoProceed = false, .IceServers = std::nullopt, .AutoAccept = false, .Hold = true});
    const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, false, 0);
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.A.Proceeds == QList<quint64>{callId}; }));
    pair.A.Engine->Proceed(callId, std::nullopt);
    pair.A.Engine->Proceed(callId, std::nullopt);

    // Host candidates come while the agent starts, before the offer: they follow it, one each.
    QList<TelvoroSetupMessage> sent;
    {
        std::lock_guard lock(pair.Events.Mutex());
        sent = pair.A.Sent;
    }
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[0].Kind, TelvoroSetupKind::Offer);
    EXPECT_EQ(sent[0].OfferType, 0);
    const QList<QString> lines = IceLines(pair.SentOf(pair.A, TelvoroSetupKind::Ice));
    EXPECT_EQ(lines.size(), sent.size() - 1);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
    for (const auto &m : pair.SentOf(pair.A, TelvoroSetupKind::Ice))
        EXPECT_FALSE(m.Broadcast);

    pair.Release();
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.Proceeds == QList<quint64>{callId}; }));
    // The offer again, as a second delivery would bring it: the call is kept as it is.
    pair.B.Engine->ReceivedOffer(pair.A.UserId, 1, 1, 0, callId, 0, *sent[0].Opaque, pair.A.IdentityKey,
                                 pair.B.IdentityKey);
    pair.B.Engine->Accept(callId);
    EXPECT_TRUE(pair.SentOf(pair.B, TelvoroSetupKind::Answer).isEmpty());

    // An answer from someone else, with other keys, must not touch the caller's call.
    pair.A.Engine->ReceivedAnswer(QStringLiteral("cccccccc-0000-4000-8000-00000000000c"), 1, callId,
                                  TelvoroOpaque::EncodeAnswer(QByteArray(32, '\x42'), QStringLiteral("zzzz"),
                                                              QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzz"), false),
                                  pair.B.IdentityKey, pair.A.IdentityKey);

    // Every candidate of the caller reached the callee before its agent existed; they are applied
    // as the agent starts, in the order they came.
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.CandidatesReceived >= lines.size(); }));
    {
        std::lock_guard lock(pair.Events.Mutex());
        EXPECT_TRUE(pair.B.AppliedCandidates.isEmpty());
    }
    pair.B.Engine->Proceed(callId, std::nullopt);
    {
        std::lock_guard lock(pair.Events.Mutex());
        EXPECT_EQ(pair.B.AppliedCandidates.mid(0, lines.size()), lines);
    }
    ASSERT_EQ(pair.SentOf(pair.B, TelvoroSetupKind::Answer).size(), 1);
    pair.B.Engine->Accept(callId);
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.Sound->PlayedCount() >= 48000 && pair.B.Sound->PlayedCount() >= 48000;
    }, 30s));
    EXPECT_NEAR(LoudestFrequency(pair.B.Sound->Played().mid(9600, 24000)), 1000, 20);
    EXPECT_NEAR(LoudestFrequency(pair.A.Sound->Played().mid(9600, 24000)), 440, 20);

    EXPECT_EQ(pair.SentOf(pair.B, TelvoroSetupKind::Answer).size(), 1);
    EXPECT_EQ(pair.SentOf(pair.A, TelvoroSetupKind::Offer).size(), 1);
    for (const auto &m : pair.SentOf(pair.B, TelvoroSetupKind::Ice))
        EXPECT_TRUE(m.Broadcast);
    std::lock_guard lock(pair.Events.Mutex());
    EXPECT_EQ(pair.B.Proceeds, QList<quint64>{callId});
    EXPECT_EQ(pair.A.States, QList<QString>{QStringLiteral("connected")});
    EXPECT_EQ(pair.B.States, QList<QString>{QStringLiteral("connected")});
}

// Hanging up releases the media in a fixed order before the call is reported ended; ending twice,
// or a call that is not there, reports nothing more.
TEST(TelvoroBuiltinEngine, EndReleasesMediaInOrderAndReportsOnce)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    EnginePair pair({}, [] { return std::make_unique<GreenScreen>(); });
    for (Side *side : {&pair.A, &pair.B})
        side->Engine->CallEnded().Add([&pair, side](quint64, const QString &) {
            pair.Events.Change([&] { side->Disposed.push_back("ended"); });
        });
    const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, true, 1);
    ASSERT_TRUE(pair.WaitConnected());
    pair.A.Engine->SetScreenSharing(true);
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.RemotePreviews.size() >= 2; }));

    pair.A.Engine->Hangup(callId + 1);
    pair.A.Engine->Hangup(callId);
    pair.A.Engine->Hangup(callId);
    pair.B.Engine->Dispose();
    pair.B.Engine->Dispose();
    EXPECT_FALSE(pair.B.Engine->IsReady());
    EXPECT_THROW(pair.B.Engine->CreateOutgoingCall(pair.A.UserId, false, 1), Corvanti::ObjectDisposedException);

    std::lock_guard lock(pair.Events.Mutex());
    const std::vector<std::string> order{"audio", "opus", "camera", "screen", "h264", "ice", "ended"};
    EXPECT_EQ(pair.A.Disposed, order);
    EXPECT_EQ(pair.A.Ended, (QList<std::pair<quint64, QString>>{{callId, QStringLiteral("LocalHangup")}}));
    EXPECT_EQ(pair.B.Ended, (QList<std::pair<quint64, QString>>{{callId, QStringLiteral("Disposed")}}));
    const std::vector<std::string> calleeOrder{"audio", "opus", "camera", "h264", "ice", "ended"};
    EXPECT_EQ(pair.B.Disposed, calleeOrder);
}

namespace {

bool IsBlack(const Look &look)
{
    return look.Width > 0 && look.R < 16 && look.G < 16 && look.B < 16;
}

bool IsGreen(const Look &look)
{
    return look.Width > 0 && look.G > 170 && look.R < 80 && look.B < 80;
}

// A frame's last packet carries the RTP marker. A copy of the sent packets taken while a frame is
// still being sent ends with the first packets of that frame only (for a key frame, just its
// parameter sets): the frames below end at the last marker.
qsizetype CompleteFramesEnd(const QList<SentPacket> &video, qsizetype from)
{
    qsizetype end = video.size();
    while (end > from && !(video[end - 1].Byte1 & 0x80))
        --end;
    return end;
}

// The bytes of each video frame sent from the packet index on, by RTP timestamp in sending order.
QList<qsizetype> FrameBytes(const QList<SentPacket> &video, qsizetype from)
{
    QList<qsizetype> frames;
    quint32 timestamp = 0;
    for (qsizetype i = from, end = CompleteFramesEnd(video, from); i < end; ++i) {
        if (frames.isEmpty() || video[i].Timestamp != timestamp)
            frames.append(0);
        timestamp = video[i].Timestamp;
        frames.last() += video[i].Datagram.size();
    }
    return frames;
}

// Whether an H.264 RTP payload carries a slice of an IDR picture (alone, aggregated or fragmented).
bool CarriesIdr(const QByteArray &payload)
{
    constexpr int Idr = 5, StapA = 24, FuA = 28;
    if (payload.isEmpty())
        return false;
    const int type = payload[0] & 0x1F;
    if (type == Idr)
        return true;
    if (type == FuA)
        return payload.size() > 1 && (payload[1] & 0x1F) == Idr;
    if (type == StapA)
        for (qsizetype i = 1; i + 2 < payload.size(); i += 2 + ((quint8(payload[i]) << 8) | quint8(payload[i + 1])))
            if ((payload[i + 2] & 0x1F) == Idr)
                return true;
    return false;
}

// For each video frame sent from the packet index on, whether it is a key frame.
QList<bool> FrameKeys(const QList<SentPacket> &video, qsizetype from)
{
    QList<bool> frames;
    quint32 timestamp = 0;
    for (qsizetype i = from, end = CompleteFramesEnd(video, from); i < end; ++i) {
        if (frames.isEmpty() || video[i].Timestamp != timestamp)
            frames.append(false);
        timestamp = video[i].Timestamp;
        frames.last() = frames.last() || CarriesIdr(video[i].Payload());
    }
    return frames;
}

// A still picture coded without reference (a key frame) takes hundreds of bytes even when it is of
// one colour; the same picture coded against the one before takes a few dozen.
constexpr qsizetype KeyFrameBytes = 150;

double Rms(const QList<qint16> &samples)
{
    double sum = 0;
    for (qint16 s : samples)
        sum += double(s) * s;
    return samples.isEmpty() ? 1e9 : std::sqrt(sum / double(samples.size()));
}

} // namespace

// The caller mutes, turns the camera off, then shares its screen; the callee sees and hears it.
TEST(TelvoroBuiltinEngine, MutedCameraOffAndSharingShapeWhatIsSent)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    EnginePair pair({}, [] { return std::make_unique<GreenScreen>(); });
    pair.A.Engine->CreateOutgoingCall(pair.B.UserId, true, 1);
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.RemotePreviews.size() >= 2; }));

    // Muted: three-byte silence packets only (12 header bytes, 3 payload bytes, 16 tag bytes).
    const qsizetype audioMark = pair.PacketsOf(pair.A, 102).size();
    pair.A.Engine->SetMuted(true);
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        qsizetype audio = 0;
        for (const auto &p : pair.A.Packets)
            audio += p.PayloadType() == 102;
        return audio >= audioMark + 40;
    }));
    const auto audio = pair.PacketsOf(pair.A, 102);
    for (qsizetype i = audioMark + 2; i < audio.size(); ++i) {
        ASSERT_EQ(audio[i].Datagram.size(), 12 + 3 + 16) << i;
        ASSERT_EQ(audio[i].Payload(), QByteArray("\xF8\xFF\xFE", 3)) << i;
    }
    ASSERT_GE(audioMark, 2);
    EXPECT_GT(audio[audioMark - 1].Datagram.size(), 12 + 3 + 16);
    const QList<qint16> heard = pair.B.Sound->Played();
    EXPECT_LT(Rms(heard.mid(heard.size() - 14400)), 300);

    // Camera off: black previews on both sides, at 320x240 from the 640x480 frame.
    qsizetype localMark, remoteMark;
    {
        std::lock_guard lock(pair.Events.Mutex());
        localMark = pair.A.LocalPreviews.size();
        remoteMark = pair.B.RemotePreviews.size();
    }
    // The solid camera's picture does not change: a key frame first, then mostly small frames (the
    // encoder adds a key frame of its own now and then).
    const QList<qsizetype> cameraFrames = FrameBytes(pair.PacketsOf(pair.A, 103), 0);
    ASSERT_GE(cameraFrames.size(), 6);
    EXPECT_GE(cameraFrames[0], KeyFrameBytes);
    EXPECT_LE(std::count_if(cameraFrames.begin() + 1, cameraFrames.end(),
                            [](qsizetype bytes) { return bytes >= KeyFrameBytes; }),
              cameraFrames.size() / 4);
    const qsizetype videoMark = pair.PacketsOf(pair.A, 103).size();
    pair.A.Engine->SetCameraMuted(true);
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.LocalPreviews.size() >= localMark + 4 && pair.B.RemotePreviews.size() >= remoteMark + 4
               && IsBlack(LookOf(pair.B.RemotePreviews.last()));
    }));
    {
        std::lock_guard lock(pair.Events.Mutex());
        const Look local = LookOf(pair.A.LocalPreviews.last());
        EXPECT_TRUE(IsBlack(local));
        EXPECT_EQ(local.Width, 320);
        EXPECT_EQ(local.Height, 240);
        localMark = pair.A.LocalPreviews.size();
    }
    // Every black frame is a key frame (the first after the switch may still be the camera's).
    const QList<qsizetype> blackFrames = FrameBytes(pair.PacketsOf(pair.A, 103), videoMark);
    ASSERT_GE(blackFrames.size(), 4);
    for (qsizetype i = 1; i < blackFrames.size(); ++i)
        EXPECT_GE(blackFrames[i], KeyFrameBytes) << i;
    const QList<bool> blackKeys = FrameKeys(pair.PacketsOf(pair.A, 103), videoMark);
    for (qsizetype i = 1; i < blackKeys.size(); ++i)
        EXPECT_TRUE(blackKeys[i]) << i;

    // The camera on again: its unchanging picture goes as frames coded against the one before.
    const qsizetype cameraOnMark = pair.PacketsOf(pair.A, 103).size();
    pair.A.Engine->SetCameraMuted(false);
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.LocalPreviews.size() >= localMark + 4 && !IsBlack(LookOf(pair.A.LocalPreviews.last()));
    }));
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(pair.Events.Mutex());
        localMark = pair.A.LocalPreviews.size();
    }
    const qsizetype shareMark = pair.PacketsOf(pair.A, 103).size();
    // (The first frame may still be black, the encoder adds a key frame of its own now and then.)
    const QList<bool> cameraKeys = FrameKeys(pair.PacketsOf(pair.A, 103), cameraOnMark);
    ASSERT_GE(cameraKeys.size(), 5);
    EXPECT_LE(std::count(cameraKeys.begin() + 1, cameraKeys.end(), true), 1);

    // Sharing: the screen's pictures only, no camera frame between them, the first a key frame.
    pair.A.Engine->SetScreenSharing(true);
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.LocalPreviews.size() >= localMark + 8 && IsGreen(LookOf(pair.B.RemotePreviews.last()));
    }));
    const QList<bool> shareKeys = FrameKeys(pair.PacketsOf(pair.A, 103), shareMark);
    ASSERT_GE(shareKeys.size(), 4);
    // At most one camera frame was on its way when sharing began.
    EXPECT_TRUE(shareKeys[0] || shareKeys[1]);
    EXPECT_FALSE(shareKeys[2] && shareKeys[3]);
    std::lock_guard lock(pair.Events.Mutex());
    qsizetype firstGreen = -1;
    for (qsizetype i = localMark; i < pair.A.LocalPreviews.size(); ++i) {
        const Look look = LookOf(pair.A.LocalPreviews[i]);
        if (firstGreen < 0 && IsGreen(look))
            firstGreen = i;
        if (firstGreen >= 0) {
            EXPECT_TRUE(IsGreen(look)) << i;
        }
    }
    EXPECT_GE(firstGreen, 0);
    EXPECT_LE(firstGreen, localMark + 1);
}

namespace {

class TelvoroBuiltinEngineTurn : public ::testing::Test {
protected:
    void TearDown() override { Corvanti::Test::TestNetworkNamespace::FlushNftables(); }
};

} // namespace

TEST_F(TelvoroBuiltinEngineTurn, ConnectsThroughTheRelayOnly)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    CORVANTI_NEEDS_NFTABLES();
    Corvanti::Test::TestTurnServer turn({});
    QString error;
    ASSERT_TRUE(turn.Start(&error)) << error.toStdString();
    ASSERT_TRUE(Corvanti::Test::TestNetworkNamespace::ApplyNftables(turn.RelayOnlyRules(), &error))
        << error.toStdString();
    const auto &settings = turn.Settings();
    const QList<CallingIceServer> servers{
        {settings.User, settings.Password, std::nullopt,
         {QStringLiteral("turn:%1:%2?transport=udp").arg(settings.ListenIp).arg(settings.Port)}}};
    EnginePair pair({.AutoProceed = true, .IceServers = servers, .AutoAccept = true, .Hold = false});
    pair.A.Engine->CreateOutgoingCall(pair.B.UserId, false, 1);
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.Sound->PlayedCount() >= 48000 && pair.B.Sound->PlayedCount() >= 48000;
    }, 30s));
    EXPECT_NEAR(LoudestFrequency(pair.B.Sound->Played().mid(9600, 24000)), 1000, 20);
    EXPECT_NEAR(LoudestFrequency(pair.A.Sound->Played().mid(9600, 24000)), 440, 20);
    bool relayedCandidate = false;
    for (const QString &line : IceLines(pair.SentOf(pair.A, TelvoroSetupKind::Ice)))
        relayedCandidate |= line.contains(QStringLiteral("typ relay"));
    EXPECT_TRUE(relayedCandidate);
}

// Without any network: how the engine reacts to the peer's hangup and busy, to a stale offer, and on
// which thread it asks to proceed.
TEST(TelvoroBuiltinEngine, PeerEndingsStaleOffersAndTheProceedThread)
{
    const ThreadMisuseGuard guard;
    const QString peer = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b");
    TelvoroBuiltinEngine engine;
    Board board;
    QList<std::pair<quint64, QString>> ended;
    QList<quint64> proceeds;
    std::set<std::thread::id> proceedThreads;
    engine.CallEnded().Add([&](quint64 id, const QString &reason) { board.Change([&] { ended.append({id, reason}); }); });
    engine.NeedsProceed().Add([&](quint64 id) {
        board.Change([&] {
            proceeds.append(id);
            proceedThreads.insert(std::this_thread::get_id());
        });
    });

    struct Case {
        const char *Name;
        int HangupType; // -1: a busy message
        const char *Reason;
    };
    for (const Case &c : {Case{"normal", 0, "RemoteHangup"}, Case{"declined", 2, "RemoteHangup"},
                          Case{"busy hangup", 3, "Busy"}, Case{"busy", -1, "Busy"}}) {
        SCOPED_TRACE(c.Name);
        const quint64 id = engine.CreateOutgoingCall(peer, false, 1);
        ASSERT_TRUE(board.WaitFor([&] { return proceeds.contains(id); }));
        // Someone else's hangup or busy for this call id changes nothing.
        engine.ReceivedHangup(QStringLiteral("cccccccc-0000-4000-8000-00000000000c"), 1, id, 0, 1);
        engine.ReceivedBusy(QStringLiteral("cccccccc-0000-4000-8000-00000000000c"), 1, id);
        if (c.HangupType < 0)
            engine.ReceivedBusy(peer.toUpper(), 1, id);
        else
            engine.ReceivedHangup(peer.toUpper(), 1, id, c.HangupType, 1);
        std::lock_guard lock(board.Mutex());
        ASSERT_FALSE(ended.isEmpty());
        EXPECT_EQ(ended.last(), (std::pair<quint64, QString>{id, QString::fromLatin1(c.Reason)}));
        ended.clear();
    }
    {
        std::lock_guard lock(board.Mutex());
        EXPECT_FALSE(proceedThreads.count(std::this_thread::get_id()));
    }

    // An offer older than two minutes is dropped, one just within them is taken.
    const QByteArray opaque = TelvoroOpaque::EncodeOfferAnswer(QByteArray(32, '\x07'), QStringLiteral("ufrg"),
                                                               QStringLiteral("pppppppppppppppppppppppp"), false);
    engine.ReceivedOffer(peer, 2, 1, 121, 77, 0, opaque, QByteArray(33, 'a'), QByteArray(33, 'b'));
    engine.ReceivedOffer(peer, 2, 1, 120, 78, 0, opaque, QByteArray(33, 'a'), QByteArray(33, 'b'));
    ASSERT_TRUE(board.WaitFor([&] { return proceeds.contains(78); }));
    engine.Hangup(77);
    engine.Hangup(78);
    std::lock_guard lock(board.Mutex());
    EXPECT_FALSE(proceeds.contains(77));
    EXPECT_EQ(ended, (QList<std::pair<quint64, QString>>{{78, QStringLiteral("LocalHangup")}}));
}

TEST(TelvoroBuiltinEngine, ARingingCallIsNotConnectedBeforeItIsAccepted)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    EnginePair::Options options;
    options.AutoAccept = false;
    EnginePair pair(options);
    const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, false, 1);
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.Proceeds == QList<quint64>{callId}; }));
    // The callee's checks may find a path while it rings: neither end reports the call connected,
    // and the callee sends nothing, for as long as it is not accepted.
    EXPECT_FALSE(pair.Events.WaitFor(
        [&] { return !pair.A.States.isEmpty() || !pair.B.States.isEmpty() || !pair.B.Packets.isEmpty(); }, 3s));
    EXPECT_TRUE(pair.SentOf(pair.B, TelvoroSetupKind::Answer).isEmpty());
    pair.B.Engine->Accept(callId);
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.A.Sound->PlayedCount() >= 16000; }, 30s));
    std::lock_guard lock(pair.Events.Mutex());
    EXPECT_EQ(pair.A.States, QList<QString>{QStringLiteral("connected")});
    EXPECT_EQ(pair.B.States, QList<QString>{QStringLiteral("connected")});
}

// Each sound direction opens on its own, for each set of B's devices: what B's microphone
// captures goes to A (else B sends silence, so the call still flows), what A sends is played by B's
// speaker (else nothing is played), and B's ringing call says what is missing before it is
// answered, once. A sends and plays all along.
TEST(TelvoroBuiltinEngine, EachSoundDirectionOpensOnItsOwnAndTheRingingCallSaysWhatIsMissing)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    struct Case {
        const char *name;
        bool microphone, speaker;
        const char16_t *state; // none: nothing is missing
    };
    const Case cases[] = {
        {"microphone and speaker", true, true, nullptr},
        {"microphone only", true, false, ITelvoroEngine::NoSpeakerState},
        {"speaker only", false, true, ITelvoroEngine::NoMicrophoneState},
        {"neither", false, false, ITelvoroEngine::NoMicrophoneOrSpeakerState},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnginePair::Options options;
        options.AutoAccept = false;
        EnginePair pair(options);
        pair.B.Sound->NoMicrophone = !c.microphone;
        pair.B.Sound->NoSpeaker = !c.speaker;
        const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, false, 1);
        ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.Proceeds == QList<quint64>{callId}; }));
        // Ringing: told before the answer (or not at all when nothing is missing).
        const QList<QString> ringing = c.state ? QList<QString>{QString::fromUtf16(c.state)} : QList<QString>{};
        if (c.state)
            ASSERT_TRUE(pair.Events.WaitFor([&] { return !pair.B.States.isEmpty(); }, 10s));
        else
            EXPECT_FALSE(pair.Events.WaitFor([&] { return !pair.B.States.isEmpty(); }, 1s));
        {
            std::lock_guard lock(pair.Events.Mutex());
            EXPECT_EQ(pair.B.States, ringing);
        }
        pair.B.Engine->Accept(callId);
        ASSERT_TRUE(pair.WaitConnected());
        // Three seconds of the call at each end.
        ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.A.Sound->PlayedCount() >= 3 * 48000; }, 30s));
        if (c.speaker)
            ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.Sound->PlayedCount() >= 3 * 48000; }, 30s));
        else
            std::this_thread::sleep_for(1s);
        const QList<qint16> atA = pair.A.Sound->Played().mid(48000, 48000);
        const QList<qint16> atB = pair.B.Sound->Played();
        // What B captured reached A; without a microphone A hears B's silence.
        if (c.microphone) {
            EXPECT_NEAR(LoudestFrequency(atA), 440, 20);
        } else {
            qint64 loudest = 0;
            for (const qint16 v : atA)
                loudest = std::max<qint64>(loudest, std::abs(int(v)));
            EXPECT_LT(loudest, 200);
        }
        // What A captured is played at B only where B has a speaker.
        if (c.speaker)
            EXPECT_NEAR(LoudestFrequency(atB.mid(48000, 48000)), 1000, 20);
        else
            EXPECT_TRUE(atB.isEmpty());
        // B sends audio whatever it has, 50 packets a second.
        EXPECT_GE(pair.PacketsOf(pair.B, quint8(TelvoroOpaque::OpusPayloadType)).size(), 100);
        std::lock_guard lock(pair.Events.Mutex());
        // Said once: the devices that opened are what the ringing call said.
        EXPECT_EQ(pair.B.States, ringing + QList<QString>{QStringLiteral("connected")});
        EXPECT_EQ(pair.A.States, QList<QString>{QStringLiteral("connected")});
        EXPECT_TRUE(pair.B.Ended.isEmpty());
    }
}

// A video call on a machine without a camera goes on with black pictures, and says so once: while
// it rings when the system lists no camera, once it connected when the listed camera does not open.
TEST(TelvoroBuiltinEngine, AVideoCallWithoutACameraSendsBlackAndSaysSo)
{
    SKIP_WITHOUT_NETWORK();
    const ThreadMisuseGuard guard;
    const QString connected = QStringLiteral("connected");
    const QString noCamera = QString::fromUtf16(ITelvoroEngine::NoCameraState);
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "a camera listed that does not open" : "no camera listed");
        EnginePair::Options options;
        options.AutoAccept = false;
        EnginePair pair(options);
        pair.B.NoCamera = true;
        pair.B.CameraListed = listed;
        const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, true, 1);
        ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.B.Proceeds == QList<quint64>{callId}; }));
        // Ringing: told before the answer when the system lists none.
        if (listed)
            EXPECT_FALSE(pair.Events.WaitFor([&] { return !pair.B.States.isEmpty(); }, 1s));
        else
            ASSERT_TRUE(pair.Events.WaitFor([&] { return !pair.B.States.isEmpty(); }, 10s));
        {
            std::lock_guard lock(pair.Events.Mutex());
            EXPECT_EQ(pair.B.States, listed ? QList<QString>{} : QList<QString>{noCamera});
        }
        pair.B.Engine->Accept(callId);
        ASSERT_TRUE(pair.WaitConnected());
        ASSERT_TRUE(pair.Events.WaitFor([&] { return pair.A.RemotePreviews.size() >= 3; }, 30s));
        const Look seen = LookOf(pair.A.RemotePreviews.back());
        EXPECT_LT(seen.R + seen.G + seen.B, 30);
        std::lock_guard lock(pair.Events.Mutex());
        EXPECT_EQ(pair.B.States, listed ? (QList<QString>{connected, noCamera}) : (QList<QString>{noCamera, connected}));
        EXPECT_EQ(pair.A.States, QList<QString>{connected});
    }
}
