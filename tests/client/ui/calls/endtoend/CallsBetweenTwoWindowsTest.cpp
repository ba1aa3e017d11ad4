// A voice call between two accounts in two real desktop windows: A calls B from the chat header,
// B's window rings and B accepts, both cards reach the connected state, A mutes and hangs up, and
// each calls tab then lists the call once. The media go over the namespace's private network with
// its TURN server as the relay the service hands out; sound devices and cameras are fakes.
// And a call answered on a network that drops UDP: no media path forms, and both sides end it by
// themselves at the connect bound, saying so on the card, each history keeping it. A connected call
// outlives a short drop of UDP and ends on both sides once UDP goes for good; a client that ends in
// the middle of a call tells the peer. B's sound devices and camera, one set after the other: what
// goes each way and what B's card says, ringing and connected.

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include "client/client/handlers/CallingHandler.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/ui/calls/CallHistoryListItem.h"
#include "client/ui/calls/CallsTab.h"
#include "client/ui/overlays/Elements.h"
#include "tests/client/calling/EnginePair.h"
#include "tests/support/TestNetworkNamespace.h"

#include <QAbstractButton>
#include <QLabel>
#include <QElapsedTimer>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::Overlays::ContentButton;
using Corvanti::Test::TestNetworkNamespace;
using Corvanti::Test::TestTurnServer;

constexpr int Wait = 60000;
// How long an answered call may look for a media path in the test that drops UDP; the program's
// default (and the other tests') is the ring time.
constexpr auto ConnectBound = std::chrono::seconds(15);

bool shown(const QWidget *w)
{
    return w && w->isVisible();
}

template <typename T = QWidget>
T *named(Window &w, const char *name)
{
    return w.View->findChild<T *>(QString::fromLatin1(name));
}

// A button of the call card; other cards of the view have rows of the same names (the chat menu's "mute").
template <typename T = QWidget>
T *control(Window &w, const char *name)
{
    QWidget *card = named(w, "callOverlay");
    return card ? card->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class CallsBetweenTwoWindows : public TwoWindowsTest {
protected:
    EngineTest::ToneDevices soundA{1000.0};
    EngineTest::ToneDevices soundB{440.0};
    std::unique_ptr<TestTurnServer> turn;
    // The clients' connect bound; none: the ring time.
    std::optional<std::chrono::milliseconds> connectBound;
    // The clients' silence bound; none: the program's.
    std::optional<std::chrono::milliseconds> silenceBound;
    // B's machine has no camera.
    std::atomic<bool> noCameraB{false};

    void SetUp() override
    {
        CORVANTI_NEEDS_PRIVATE_NETWORK();
        turn = std::make_unique<TestTurnServer>(TestTurnServer::Options{});
        QString error;
        ASSERT_TRUE(turn->Start(&error)) << error.toStdString();
        adjustParts = [this](const Core::QuelvanApp::OptionsPtr &options,
                             Client::RovoziClientOrchestrator::Parts &parts) {
            const bool isA = options->DataDirectory.endsWith(QLatin1Char('a'));
            parts.CallTiming.ConnectTimeout = connectBound;
            parts.CallTiming.SilenceTimeout = silenceBound;
            parts.CallMedia.AudioDevices = isA ? &soundA : &soundB;
            parts.CallMedia.OpenCamera = [this, isA]() -> std::unique_ptr<Corvanti::Platform::ICamera> {
                if (!isA && noCameraB)
                    return nullptr;
                return isA ? std::make_unique<EngineTest::SolidCamera>(220, 40, 30)
                           : std::make_unique<EngineTest::SolidCamera>(30, 40, 220);
            };
            // What the system lists: B's machine without a camera lists none.
            parts.CallMedia.HasCamera = [this, isA] { return isA || !noCameraB; };
        };
        TwoWindowsTest::SetUp();
        const auto &settings = turn->Settings();
        service.SetCallingRelay({QStringLiteral("turn:%1:%2?transport=udp").arg(settings.ListenIp).arg(settings.Port)},
                                settings.User, settings.Password);
    }
    void TearDown() override
    {
        TestNetworkNamespace::FlushNftables();
        if (a.View || b.View)
            TwoWindowsTest::TearDown();
    }

    // A opens its chat with B by B's account id and writes once, so that each knows the other.
    void OpenChats()
    {
        auto &vmA = *a.ViewModel;
        vmA.Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
        vmA.Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
        vmA.setFindUsernameQuery(b.Aci);
        vmA.Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.SelectedConversationId() == b.Aci; }, Wait))
            << vmA.StatusText().toStdString();
        vmA.setComposeText(QStringLiteral("call me"));
        ASSERT_TRUE(vmA.TrySendCompose());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &row : b.ViewModel->Conversations())
                    if (row->Id() == a.Aci)
                        return true;
                return false;
            },
            Wait));
    }

    // A calls B from the chat header (a voice call, or a video call) and B's card rings.
    void ACallsAndBRings(bool video = false)
    {
        auto *actions = named(a, "ChatHeaderActions");
        ASSERT_NE(actions, nullptr);
        const auto buttons = actions->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(buttons.size(), 2);
        click(buttons[video ? 0 : 1]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(named(a, "callOverlay")); }, Wait))
            << a.ViewModel->StatusText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.ViewModel->IsIncomingCall() && shown(named(b, "callOverlay")); }, Wait))
            << b.ViewModel->StatusText().toStdString();
    }

    // B answers A's ringing call and both cards show it connected.
    void BAnswersAndBothConnect()
    {
        click(control<ContentButton>(b, "accept"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.ViewModel->IsCallConnected() && b.ViewModel->IsCallConnected(); },
                                    Wait))
            << a.ViewModel->CallOverlaySubtitle().toStdString() << " / "
            << b.ViewModel->CallOverlaySubtitle().toStdString();
    }

    static bool dropUdp()
    {
        QString error;
        const bool applied = TestNetworkNamespace::ApplyNftables(
            QStringLiteral("table inet noudp {\n chain in {\n  type filter hook input priority 0; policy accept;\n"
                           "  meta l4proto udp drop\n }\n}\n"),
            &error);
        EXPECT_TRUE(applied) << error.toStdString();
        return applied;
    }

    // Each calls tab lists the one call; the rows, A's then B's.
    std::pair<Controls::ViewModels::CallHistoryRow, Controls::ViewModels::CallHistoryRow> historyOfBoth()
    {
        for (Window *w : {&a, &b}) {
            w->ViewModel->Command(QStringLiteral("ShowCallsTabCommand"))->Execute();
            EXPECT_TRUE(QTest::qWaitFor([&] { return historyRows(*w) == 1; }, Wait))
                << historyRows(*w) << " " << w->ViewModel->StatusText().toStdString();
            if (historyRows(*w) != 1)
                return {};
        }
        return {named<Controls::Calls::CallHistoryList>(a, "callHistoryList")->Items().at(0)->Row(),
                named<Controls::Calls::CallHistoryList>(b, "callHistoryList")->Items().at(0)->Row()};
    }

    static int historyRows(Window &w)
    {
        auto *list = named<Controls::Calls::CallHistoryList>(w, "callHistoryList");
        return list && shown(list) ? int(list->Items().size()) : -1;
    }
};

TEST_F(CallsBetweenTwoWindows, ACallsBFromTheChatHeaderBAcceptsAMutesAndHangsUp)
{
    startAndRegister(a, QStringLiteral("5550000151"));
    startAndRegister(b, QStringLiteral("5550000152"));
    drainUiLoop();
    OpenChats();
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;
    ASSERT_TRUE(vmA.CanEstablishCalls());

    // The chat header's voice-call button.
    auto *actions = named(a, "ChatHeaderActions");
    ASSERT_NE(actions, nullptr);
    const auto buttons = actions->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(buttons.size(), 2);
    click(buttons[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(named(a, "callOverlay")); }, Wait))
        << vmA.StatusText().toStdString();
    EXPECT_TRUE(vmA.IsOutgoingCall());

    // B's window rings; B accepts from its card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.IsIncomingCall() && shown(named(b, "callOverlay")); }, Wait))
        << vmB.StatusText().toStdString();
    auto *accept = control<ContentButton>(b, "accept");
    ASSERT_TRUE(shown(accept));
    EXPECT_EQ(accept->text(), QStringLiteral("接听"));
    EXPECT_EQ(vmB.CallOverlaySubtitle(), QStringLiteral("语音来电"));
    EXPECT_TRUE(shown(control(b, "decline")));
    EXPECT_FALSE(shown(control(b, "hangup")));
    // B knows A only by its account id: the card shows the id whole, wrapped onto lines inside it.
    {
        QWidget *card = named(b, "callOverlay");
        QLabel *title = nullptr;
        for (QLabel *label : card->findChildren<QLabel *>())
            if (shown(label) && QString(label->text()).remove(QChar(0x200B)) == a.Aci)
                title = label;
        ASSERT_NE(title, nullptr);
        // Once the card is laid out for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return title->height() >= 2 * title->fontMetrics().height(); }, 5000))
            << title->height();
        const QRect inCard(title->mapTo(card, QPoint(0, 0)), title->size());
        EXPECT_TRUE(card->rect().contains(inCard));
        EXPECT_LE(title->fontMetrics().horizontalAdvance(a.Aci.left(8)), title->width());
    }
    shot(b, QStringLiteral("calls-two-windows-incoming"));
    click(accept);

    // Both cards reach the connected state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.IsCallConnected() && vmB.IsCallConnected(); }, Wait))
        << vmA.CallOverlaySubtitle().toStdString() << " / " << vmB.CallOverlaySubtitle().toStdString();
    for (Window *w : {&a, &b}) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return w->ViewModel->CallOverlaySubtitle() == QStringLiteral("通话中"); }, Wait));
        EXPECT_TRUE(shown(control(*w, "hangup")));
        EXPECT_TRUE(shown(control(*w, "mute")));
        EXPECT_FALSE(shown(control(*w, "accept")));
    }
    shot(a, QStringLiteral("calls-two-windows-in-call"));

    // A mutes: the engine took it, the button says so.
    auto *mute = control<ContentButton>(a, "mute");
    EXPECT_EQ(mute->text(), QStringLiteral("静音"));
    click(mute);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.IsCallMuted(); }, Wait)) << vmA.StatusText().toStdString();
    EXPECT_EQ(mute->text(), QStringLiteral("取消静音"));

    // A hangs up: both cards close.
    click(control(a, "hangup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vmA.IsCallOverlayOpen() && !vmB.IsCallOverlayOpen(); }, Wait));
    EXPECT_FALSE(shown(named(a, "callOverlay")));
    EXPECT_FALSE(shown(named(b, "callOverlay")));
    EXPECT_FALSE(vmA.IsCallMuted());

    // Each calls tab lists the call once.
    for (Window *w : {&a, &b}) {
        w->ViewModel->Command(QStringLiteral("ShowCallsTabCommand"))->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return historyRows(*w) == 1; }, Wait))
            << historyRows(*w) << " " << w->ViewModel->StatusText().toStdString();
        EXPECT_TRUE(shown(named(*w, "callsTab")));
    }
    const auto rowA = named<Controls::Calls::CallHistoryList>(a, "callHistoryList")->Items().at(0)->Row();
    const auto rowB = named<Controls::Calls::CallHistoryList>(b, "callHistoryList")->Items().at(0)->Row();
    EXPECT_TRUE(rowA->IsOutgoing());
    EXPECT_FALSE(rowB->IsOutgoing());
    EXPECT_EQ(rowA->CallId(), rowB->CallId());
    EXPECT_EQ(rowA->ConversationId(), b.Aci);
    EXPECT_EQ(rowB->ConversationId(), a.Aci);
    EXPECT_EQ(rowA->Preview(), QStringLiteral("拨出 · 语音通话"));
    EXPECT_EQ(rowB->Preview(), QStringLiteral("呼入 · 语音通话"));
    shot(a, QStringLiteral("calls-two-windows-calls-tab"));
}

// B's machine has no microphone: the call connects and carries B's silence, and B's card says
// which device is missing, as the voice-message button does.
TEST_F(CallsBetweenTwoWindows, WithoutAMicrophoneTheCallGoesOnAndTheCardSaysWhatIsMissing)
{
    soundB.NoMicrophone = true;
    startAndRegister(a, QStringLiteral("5550000155"));
    startAndRegister(b, QStringLiteral("5550000156"));
    drainUiLoop();
    OpenChats();
    ACallsAndBRings();
    if (HasFatalFailure())
        return;
    click(control<ContentButton>(b, "accept"));
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;
    const QString missing = QStringLiteral("通话中 · ") + Client::Handlers::CallingHandler::MissingAudioText(
                                                           QString::fromUtf16(Core::Util::ITelvoroEngine::NoMicrophoneState));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallOverlaySubtitle() == missing; }, Wait))
        << vmB.CallOverlaySubtitle().toStdString();
    EXPECT_EQ(missing, QStringLiteral("通话中 · 没有可用的麦克风：对方听不到你"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.CallOverlaySubtitle() == QStringLiteral("通话中"); }, Wait))
        << vmA.CallOverlaySubtitle().toStdString();
    // A hears B's side: the silence it carries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return soundA.PlayedCount() >= 16000; }, Wait));
    EXPECT_TRUE(shown(control(b, "hangup")));
    shot(b, QStringLiteral("calls-two-windows-no-microphone"));
    click(control(b, "hangup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vmA.IsCallOverlayOpen() && !vmB.IsCallOverlayOpen(); }, Wait));
}

// Both clients wait the lowered connect bound, not the ring time.
class CallsWithoutUdp : public CallsBetweenTwoWindows {
protected:
    void SetUp() override
    {
        connectBound = ConnectBound;
        CallsBetweenTwoWindows::SetUp();
    }
};

TEST_F(CallsWithoutUdp, AnAnsweredCallWhoseMediaNeverConnectsEndsOnBothSidesByItselfAndStaysInBothHistories)
{
    CORVANTI_NEEDS_NFTABLES();
    startAndRegister(a, QStringLiteral("5550000153"));
    startAndRegister(b, QStringLiteral("5550000154"));
    drainUiLoop();
    OpenChats();
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;
    // A network that drops UDP, from before the answer: the signalling goes on, no media path forms.
    QString error;
    ASSERT_TRUE(TestNetworkNamespace::ApplyNftables(
        QStringLiteral("table inet noudp {\n chain in {\n  type filter hook input priority 0; policy accept;\n"
                       "  meta l4proto udp drop\n }\n}\n"),
        &error))
        << error.toStdString();
    ACallsAndBRings();
    if (HasFatalFailure())
        return;
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    click(control<ContentButton>(b, "accept"));

    // Both sides end it by themselves, each card says why, and neither ever showed it connected.
    const QString why = QString::fromUtf16(Core::Util::DirectCallCoordinator::ConnectFailedText);
    bool everConnected = false;
    qint64 endedA = -1, endedB = -1;
    const bool ended = QTest::qWaitFor(
        [&] {
            everConnected = everConnected || vmA.IsCallConnected() || vmB.IsCallConnected() ||
                            vmA.CallOverlaySubtitle() == QStringLiteral("通话中") ||
                            vmB.CallOverlaySubtitle() == QStringLiteral("通话中");
            if (endedA < 0 && vmA.CallEndNotice() == why)
                endedA = sinceAnswer.elapsed();
            if (endedB < 0 && vmB.CallEndNotice() == why)
                endedB = sinceAnswer.elapsed();
            return endedA >= 0 && endedB >= 0;
        },
        int(Client::Handlers::CallingHandler::RingTimeout.count()));
    ASSERT_TRUE(ended) << "A: " << vmA.CallOverlaySubtitle().toStdString() << " / B: "
                       << vmB.CallOverlaySubtitle().toStdString();
    EXPECT_FALSE(everConnected);
    for (const qint64 at : {endedA, endedB}) {
        EXPECT_GE(at, std::chrono::milliseconds(ConnectBound).count() - 1000) << "ended before the bound";
        EXPECT_LT(at, std::chrono::milliseconds(ConnectBound).count() + 10000) << "ended long after the bound";
    }
    for (Window *w : {&a, &b}) {
        EXPECT_TRUE(shown(named(*w, "callOverlay")));
        EXPECT_EQ(w->ViewModel->CallOverlaySubtitle(), why);
        EXPECT_TRUE(shown(control(*w, "closeNotice")));
        EXPECT_FALSE(shown(control(*w, "hangup")));
        EXPECT_FALSE(shown(control(*w, "accept")));
    }
    shot(b, QStringLiteral("calls-two-windows-could-not-connect"));
    // The notice goes when closed.
    click(control(b, "closeNotice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(named(b, "callOverlay")); }, Wait));

    // Both histories keep the call, answered and failed.
    for (Window *w : {&a, &b}) {
        w->ViewModel->Command(QStringLiteral("ShowCallsTabCommand"))->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return historyRows(*w) == 1; }, Wait))
            << historyRows(*w) << " " << w->ViewModel->StatusText().toStdString();
    }
    const auto rowA = named<Controls::Calls::CallHistoryList>(a, "callHistoryList")->Items().at(0)->Row();
    const auto rowB = named<Controls::Calls::CallHistoryList>(b, "callHistoryList")->Items().at(0)->Row();
    EXPECT_EQ(rowA->CallId(), rowB->CallId());
    EXPECT_EQ(rowA->Preview(), QStringLiteral("拨出 · 失败"));
    EXPECT_EQ(rowB->Preview(), QStringLiteral("呼入 · 失败"));
    shot(a, QStringLiteral("calls-two-windows-could-not-connect-history"));
}

// B's sound devices, one set after the other: each direction works on its own, and B's card says
// what is missing and what it means, while it rings and once connected.
TEST_F(CallsBetweenTwoWindows, EachOfBsSoundDevicesWorksOnItsOwnAndBsCardSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        bool microphone, speaker;
        QString note;
    };
    const Case cases[] = {
        {"microphone and speaker", true, true, QString()},
        {"microphone only", true, false, QStringLiteral("没有可用的扬声器：你听不到对方")},
        {"speaker only", false, true, QStringLiteral("没有可用的麦克风：对方听不到你")},
        {"neither", false, false, QStringLiteral("没有可用的麦克风和扬声器：双方都听不到")},
    };
    startAndRegister(a, QStringLiteral("5550000157"));
    startAndRegister(b, QStringLiteral("5550000158"));
    drainUiLoop();
    OpenChats();
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        soundB.NoMicrophone = !c.microphone;
        soundB.NoSpeaker = !c.speaker;
        ACallsAndBRings();
        if (HasFatalFailure())
            return;
        const QString suffix = c.note.isEmpty() ? QString() : QStringLiteral(" · ") + c.note;
        // Said before the answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallOverlaySubtitle() == QStringLiteral("语音来电") + suffix; },
                                    10000))
            << vmB.CallOverlaySubtitle().toStdString();
        if (c.note.isEmpty()) {
            QTest::qWait(1000);
            EXPECT_EQ(vmB.CallOverlaySubtitle(), QStringLiteral("语音来电"));
        }
        if (!c.microphone && c.speaker)
            shot(b, QStringLiteral("calls-two-windows-ringing-without-microphone"));
        BAnswersAndBothConnect();
        if (HasFatalFailure())
            return;
        const qsizetype fromB = soundA.PlayedCount();
        const qsizetype fromA = soundB.PlayedCount();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallOverlaySubtitle() == QStringLiteral("通话中") + suffix; }, Wait))
            << vmB.CallOverlaySubtitle().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmA.CallOverlaySubtitle() == QStringLiteral("通话中"); }, Wait))
            << vmA.CallOverlaySubtitle().toStdString();
        // Three seconds of the call: A hears B's microphone, or B's silence without one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return soundA.PlayedCount() >= fromB + 3 * 48000; }, Wait));
        const QList<qint16> atA = soundA.Played().mid(fromB + 48000, 48000);
        if (c.microphone) {
            EXPECT_NEAR(EngineTest::LoudestFrequency(atA), 440, 20);
        } else {
            int loudest = 0;
            for (const qint16 v : atA)
                loudest = std::max(loudest, std::abs(int(v)));
            EXPECT_LT(loudest, 200);
        }
        // B's speaker plays A's microphone; without one nothing is played.
        if (c.speaker) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return soundB.PlayedCount() >= fromA + 3 * 48000; }, Wait));
            EXPECT_NEAR(EngineTest::LoudestFrequency(soundB.Played().mid(fromA + 48000, 48000)), 1000, 20);
        } else {
            EXPECT_EQ(soundB.PlayedCount(), fromA);
        }
        if (!c.microphone && c.speaker)
            shot(b, QStringLiteral("calls-two-windows-in-call-without-microphone"));
        click(control(a, "hangup"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vmA.IsCallOverlayOpen() && !vmB.IsCallOverlayOpen(); }, Wait));
    }
}

// B's machine has no camera: the video call goes on and B's card says that A cannot see B, already
// while it rings. Nothing failed: the note is no error on B's status line, and it goes with the
// call; B's card stays on a moment to say, once, that A hung up.
TEST_F(CallsBetweenTwoWindows, AVideoCallWithoutACameraSaysSoOnTheCard)
{
    noCameraB = true;
    startAndRegister(a, QStringLiteral("5550000159"));
    startAndRegister(b, QStringLiteral("5550000160"));
    drainUiLoop();
    OpenChats();
    auto &vmB = *b.ViewModel;
    QStringList statusB, endNoticesB;
    const QObject watching; // goes before the lists it fills
    QObject::connect(&vmB, &Controls::ViewModels::MainViewModel::PropertyChanged, &watching, [&](const QString &name) {
        if (name == QLatin1String("StatusText"))
            statusB << vmB.StatusText();
        if (name == QLatin1String("CallEndNotice"))
            endNoticesB << vmB.CallEndNotice();
    });
    const QString note = QStringLiteral("没有可用的摄像头：对方看不到你");
    ACallsAndBRings(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallOverlaySubtitle() == QStringLiteral("视频来电 · ") + note; }, Wait))
        << vmB.CallOverlaySubtitle().toStdString();
    shot(b, QStringLiteral("calls-two-windows-ringing-no-camera"));
    BAnswersAndBothConnect();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallOverlaySubtitle() == QStringLiteral("通话中 · ") + note; }, Wait))
        << vmB.CallOverlaySubtitle().toStdString();
    EXPECT_EQ(a.ViewModel->CallOverlaySubtitle(), QStringLiteral("通话中"));
    shot(b, QStringLiteral("calls-two-windows-no-camera"));
    click(control(a, "hangup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.ViewModel->IsCallOverlayOpen(); }, Wait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmB.CallEndNotice() == QStringLiteral("对方已挂断"); }, Wait))
        << vmB.CallOverlaySubtitle().toStdString();
    EXPECT_TRUE(shown(named(b, "callOverlay")));
    EXPECT_EQ(vmB.CallOverlaySubtitle(), QStringLiteral("对方已挂断"));
    shot(b, QStringLiteral("calls-two-windows-peer-hung-up"));
    click(control(b, "closeNotice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vmB.IsCallOverlayOpen(); }, Wait));
    drainUiLoop();
    EXPECT_EQ(endNoticesB.count(QStringLiteral("对方已挂断")), 1) << endNoticesB.join(u'|').toStdString();
    for (const QString &line : statusB)
        EXPECT_FALSE(line.contains(note) || line.startsWith(QStringLiteral("错误"))) << line.toStdString();
    EXPECT_FALSE(vmB.ShowChatStatusBar()) << vmB.StatusText().toStdString();
    // The one who hung up is told nothing of it.
    EXPECT_FALSE(a.ViewModel->HasCallEndNotice());
}

// B's client ends in the middle of a call (its page closes, as at sign-out or the program's stop):
// the call is hung up first, A's side ends at once, and B's history has it as B's own hangup when
// B's page opens again.
TEST_F(CallsBetweenTwoWindows, AClientEndedInTheMiddleOfACallHangsUpAndBothHistoriesKeepIt)
{
    startAndRegister(a, QStringLiteral("5550000161"));
    startAndRegister(b, QStringLiteral("5550000162"));
    drainUiLoop();
    OpenChats();
    ACallsAndBRings();
    if (HasFatalFailure())
        return;
    BAnswersAndBothConnect();
    if (HasFatalFailure())
        return;
    auto &vmA = *a.ViewModel;
    QStringList statusA, endNoticesA;
    const QObject watching; // goes before the lists it fills
    QObject::connect(&vmA, &Controls::ViewModels::MainViewModel::PropertyChanged, &watching, [&](const QString &name) {
        if (name == QLatin1String("StatusText"))
            statusA << vmA.StatusText();
        if (name == QLatin1String("CallEndNotice"))
            endNoticesA << vmA.CallEndNotice();
    });
    QElapsedTimer since;
    since.start();
    b.Router.reset();
    b.View->DisposeView();
    b.View.reset();
    Corvanti::Testing::waitFor(b.ViewModel->ShutdownAsync(), Long);
    Corvanti::Testing::waitFor(b.App->DisposeAsync(), Long);
    EXPECT_LT(since.elapsed(), 10000) << "the disposal took longer than the program's stop may";
    // A's call ends at once, its card staying on a moment to say, once and not as a failure, that
    // the peer hung up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vmA.IsCallConnected() && vmA.CallEndNotice() == QStringLiteral("对方已挂断"); },
                                15000))
        << vmA.CallOverlaySubtitle().toStdString();
    EXPECT_LT(since.elapsed(), 15000);
    RecordProperty("peer_ended_after_ms", int(since.elapsed()));
    EXPECT_TRUE(shown(named(a, "callOverlay")));
    click(control(a, "closeNotice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vmA.IsCallOverlayOpen(); }, Wait));
    drainUiLoop();
    EXPECT_EQ(endNoticesA.count(QStringLiteral("对方已挂断")), 1) << endNoticesA.join(u'|').toStdString();
    for (const QString &line : statusA)
        EXPECT_FALSE(line.startsWith(QStringLiteral("错误"))) << line.toStdString();

    b.ViewModel.reset();
    b.App.reset();
    open(b, QStringLiteral("b"), 600);
    Corvanti::Testing::waitFor(b.ViewModel->InitializeAsync(), Long);
    ASSERT_TRUE(b.ViewModel->IsRegistered()) << b.ViewModel->StatusText().toStdString();
    const auto [rowA, rowB] = historyOfBoth();
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(rowA->CallId(), rowB->CallId());
    EXPECT_EQ(rowA->Preview(), QStringLiteral("拨出 · 语音通话"));
    EXPECT_EQ(rowB->Preview(), QStringLiteral("呼入 · 语音通话"));
    EXPECT_EQ(rowA->ToHistory().EndReason, Core::Models::DirectCallEndReason::RemoteHangup);
    EXPECT_EQ(rowB->ToHistory().EndReason, Core::Models::DirectCallEndReason::LocalHangup);
    EXPECT_TRUE(rowA->ToHistory().Accepted);
    EXPECT_TRUE(rowB->ToHistory().Accepted);
}

// Both clients end a connected call that hears nothing at this bound (the program's is 30 s).
constexpr auto SilenceBound = std::chrono::seconds(10);

class CallsThatLoseUdp : public CallsBetweenTwoWindows {
protected:
    void SetUp() override
    {
        silenceBound = SilenceBound;
        CallsBetweenTwoWindows::SetUp();
    }
};

TEST_F(CallsThatLoseUdp, AConnectedCallOutlivesAShortDropAndEndsOnBothSidesOnceUdpGoesForGood)
{
    CORVANTI_NEEDS_NFTABLES();
    constexpr qint64 bound = std::chrono::milliseconds(SilenceBound).count();
    startAndRegister(a, QStringLiteral("5550000163"));
    startAndRegister(b, QStringLiteral("5550000164"));
    drainUiLoop();
    OpenChats();
    ACallsAndBRings();
    if (HasFatalFailure())
        return;
    BAnswersAndBothConnect();
    if (HasFatalFailure())
        return;
    auto &vmA = *a.ViewModel;
    auto &vmB = *b.ViewModel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return soundA.PlayedCount() >= 48000 && soundB.PlayedCount() >= 48000; }, Wait));

    // UDP drops for 3 s: the call stays on past the bound, and its sound comes back both ways.
    ASSERT_TRUE(dropUdp());
    QTest::qWait(3000);
    ASSERT_TRUE(TestNetworkNamespace::FlushNftables());
    const qsizetype playedA = soundA.PlayedCount();
    const qsizetype playedB = soundB.PlayedCount();
    QElapsedTimer afterDrop;
    afterDrop.start();
    bool stayed = true;
    while (afterDrop.elapsed() < bound + 5000) {
        QTest::qWait(200);
        stayed = stayed && vmA.IsCallConnected() && vmB.IsCallConnected() &&
                 vmA.CallOverlaySubtitle() == QStringLiteral("通话中") &&
                 vmB.CallOverlaySubtitle() == QStringLiteral("通话中");
    }
    EXPECT_TRUE(stayed) << vmA.CallOverlaySubtitle().toStdString() << " / " << vmB.CallOverlaySubtitle().toStdString();
    EXPECT_GT(soundA.PlayedCount(), playedA + 5 * 48000);
    EXPECT_GT(soundB.PlayedCount(), playedB + 5 * 48000);

    // UDP goes for good: both end by themselves, each card says why, neither is connected again.
    ASSERT_TRUE(dropUdp());
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    const QString why = QString::fromUtf16(Core::Util::DirectCallCoordinator::MediaLostText);
    qint64 endedA = -1, endedB = -1;
    bool connectedAgain = false;
    const auto watch = [&] {
        if (endedA < 0 && vmA.CallEndNotice() == why)
            endedA = sinceDrop.elapsed();
        if (endedB < 0 && vmB.CallEndNotice() == why)
            endedB = sinceDrop.elapsed();
        connectedAgain = connectedAgain || (endedA >= 0 && vmA.IsCallConnected()) ||
                         (endedB >= 0 && vmB.IsCallConnected());
        return endedA >= 0 && endedB >= 0;
    };
    const bool ended = QTest::qWaitFor(watch, int(bound + 15000));
    ASSERT_TRUE(ended) << "A: " << vmA.CallOverlaySubtitle().toStdString()
                       << " / B: " << vmB.CallOverlaySubtitle().toStdString();
    RecordProperty("ended_after_ms", QStringLiteral("A %1, B %2").arg(endedA).arg(endedB).toStdString());
    for (const qint64 at : {endedA, endedB}) {
        EXPECT_GE(at, bound - 1000) << "ended before the bound";
        EXPECT_LT(at, bound + 15000) << "ended long after the bound";
    }
    for (Window *w : {&a, &b}) {
        EXPECT_TRUE(shown(named(*w, "callOverlay")));
        EXPECT_EQ(w->ViewModel->CallOverlaySubtitle(), why);
        EXPECT_TRUE(shown(control(*w, "closeNotice")));
        EXPECT_FALSE(shown(control(*w, "hangup")));
    }
    shot(a, QStringLiteral("calls-two-windows-media-lost"));
    // Neither comes back to the call afterwards.
    QElapsedTimer afterEnd;
    afterEnd.start();
    while (afterEnd.elapsed() < 3000) {
        QTest::qWait(100);
        watch();
    }
    EXPECT_FALSE(connectedAgain);

    const auto [rowA, rowB] = historyOfBoth();
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(rowA->CallId(), rowB->CallId());
    EXPECT_EQ(rowA->Preview(), QStringLiteral("拨出 · 失败"));
    EXPECT_EQ(rowB->Preview(), QStringLiteral("呼入 · 失败"));
    EXPECT_TRUE(rowA->ToHistory().Accepted);
    EXPECT_TRUE(rowB->ToHistory().Accepted);
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
