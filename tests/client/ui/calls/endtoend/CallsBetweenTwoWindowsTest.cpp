// A voice call between two accounts in two real desktop windows: A calls B from the chat header,
// B's window rings and B accepts, both cards reach the connected state, A mutes and hangs up, and
// each calls tab then lists the call once. The media go over the namespace's private network with
// its TURN server as the relay the service hands out; sound devices and cameras are fakes.
// And a call answered on a network that drops UDP: no media path forms, and both sides end it by
// themselves at the connect bound, saying so on the card, each history keeping it.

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
            parts.CallMedia.AudioDevices = isA ? &soundA : &soundB;
            parts.CallMedia.OpenCamera = [isA]() -> std::unique_ptr<Corvanti::Platform::ICamera> {
                return isA ? std::make_unique<EngineTest::SolidCamera>(220, 40, 30)
                           : std::make_unique<EngineTest::SolidCamera>(30, 40, 220);
            };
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

    // A calls B from the chat header and B's card rings.
    void ACallsAndBRings()
    {
        auto *actions = named(a, "ChatHeaderActions");
        ASSERT_NE(actions, nullptr);
        const auto buttons = actions->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(buttons.size(), 2);
        click(buttons[1]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(named(a, "callOverlay")); }, Wait))
            << a.ViewModel->StatusText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.ViewModel->IsIncomingCall() && shown(named(b, "callOverlay")); }, Wait))
            << b.ViewModel->StatusText().toStdString();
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

} // namespace
} // namespace Quelvan::Testing::TwoWindows
