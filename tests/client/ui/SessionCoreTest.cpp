// Start-up, the account status, the event entry and the status texts of the session view model.

#include "tests/client/ui/SessionFixture.h"

#include "common/Errors.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using namespace Quelvan::Core::Models;
using Corvanti::Testing::waitUntil;
using Quelvan::Controls::ViewModels::MainViewModel;

// Drives a RecordingViewModel on a fake client and checks its status text, its flags, the calls
// collected in Seams and the client's own call counts. Start-up tests go through InitializeAsync.
// Event tests mostly run ListenEventsAsync alone, so that what they see comes from the events they
// emit. The work is asynchronous, so a test polls with waitUntil for what must happen, and sends a
// marker event or lets the loop run with Settle before it checks that something did not. Time
// moves only when a test advances the fixture's fake clock, except in the one test that uses the
// real timer.
TEST(SessionStartUp, InitializeTwiceConnectsOnce)
{
    SessionFixture f;
    // Holding the connect keeps the first start-up unfinished while the second begins, so the two
    // really overlap.
    f.client->Hold(QStringLiteral("ConnectAsync"));
    auto first = f.vm->InitializeAsync();
    auto second = f.vm->InitializeAsync();
    // One waiting call is only the state at this moment; the call counts at the end also catch a
    // second connect that comes late.
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("ConnectAsync")) == 1; }));
    f.client->Release(QStringLiteral("ConnectAsync"));
    Corvanti::Testing::waitFor(std::move(first));
    Corvanti::Testing::waitFor(std::move(second));
    // A third start after the first two have finished covers the repeat in sequence, and the
    // counts below span all three.
    Corvanti::Testing::waitFor(f.vm->InitializeAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("ConnectAsync")), 1);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetAccountStatusAsync")), 1);
    Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
}

TEST(SessionStartUp, RegisteredAccountLoadsItsDataAndListens)
{
    SessionFixture f;
    // The values are positional: registered flag, service id, an unset field, device id, device
    // name, number. The name comes before the number, and swapping the two would still compile.
    f.client->Status = AccountStatus{true, QStringLiteral("aci-1"), std::nullopt, 1, QStringLiteral("Desk"),
                                     QStringLiteral("+8613800000001")};
    f.client->AnswerValue(QStringLiteral("HealthAsync"), true);
    f.client->Settings.ApiBaseUrl = QStringLiteral("https://chat.example");
    Corvanti::Testing::waitFor(f.vm->InitializeAsync());
    EXPECT_TRUE(f.vm->IsRegistered());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("服务器可达：https://chat.example"));
    // The filter drops other recorded calls, and the comparison then fixes the order of the loads
    // as well as their presence. "none" is what the recorder writes for an empty id, so start-up
    // asks for no particular conversation.
    EXPECT_EQ(f.vm->Seams.filter(QRegularExpression("Refresh|Sync")),
              QStringList({"RefreshConversationsAsync(none)", "RefreshCallHistoryAsync", "RefreshContactsAsync",
                           "SyncContactsAsync"}));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartProvisioningAsync")), 0);
    // Waiting for the subscription before the shutdown makes sure there is a running listener for
    // the shutdown to end.
    EXPECT_TRUE(waitUntil([&] { return f.client->Subscribed(); }));
    Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
    EXPECT_TRUE(waitUntil([&] { return !f.vm->IsListening(); }));
    EXPECT_EQ(f.client->Disposals(), 1);
}

namespace {

// The test looks this up as a whole entry of the status log, so it has to match the view model's
// text character for character.
const QString OfficialWithoutLibrary = QStringLiteral(
    "官方服务器需要 librovozi FFI。请把 librovozi_ffi.so 放在程序目录，或用环境变量 ROVOZI_FFI_PATH 指向它，然后重启。");

} // namespace

// The health check answers false in each case, so the differences come from the profile and the
// registration alone.
TEST(SessionStartUp, WhatTheServerAndTheProfileDecide)
{
    struct Case {
        const char *Name;
        bool Registered;
        QString Profile;
        bool Provisioned;
    };
    // The capitals show that the profile's case does not matter. Provisioning is expected for the
    // official profile although the server is reported unreachable and the native library is
    // absent.
    const Case cases[] = {
        {"self-hosted, unregistered", false, QStringLiteral("SelfHosted"), false},
        {"official in capitals, unregistered", false, QStringLiteral("OFFICIAL"), true},
        {"self-hosted, registered", true, QStringLiteral("SelfHosted"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SessionFixture f;
        // Attached before start-up because later texts replace earlier ones, and StatusText alone
        // would show just the last. Being declared after the fixture, it also disconnects before
        // the view model is destroyed.
        StatusLog log(f.vm.get());
        if (c.Registered)
            f.client->Status = AccountStatus{true, QStringLiteral("aci-1"), std::nullopt, 1, std::nullopt,
                                             QStringLiteral("+8613800000001")};
        f.client->AnswerValue(QStringLiteral("HealthAsync"), false);
        f.client->Settings.ServerProfile = c.Profile;
        f.client->Settings.UsesNativeLibRovozi = false;
        f.client->Settings.ApiBaseUrl = QStringLiteral("http://10.1.2.3:8080");
        Corvanti::Testing::waitFor(f.vm->InitializeAsync());
        const QString unreachable = QStringLiteral("无法连接服务器：http://10.1.2.3:8080");
        if (c.Registered) {
            // With an account present the failed check is not reported, and the local data is
            // still loaded.
            EXPECT_FALSE(log.Contains(QStringLiteral("无法连接服务器")));
            EXPECT_EQ(f.vm->Seams.filter(QRegularExpression("CallHistory|Contacts")),
                      QStringList({"RefreshCallHistoryAsync", "RefreshContactsAsync", "SyncContactsAsync"}));
        } else {
            // Matched by its beginning, since the text goes on after the address to name the two
            // environment variables checked below.
            const auto hint = std::find_if(log.Shown.begin(), log.Shown.end(),
                                           [&](const QString &s) { return s.startsWith(unreachable); });
            ASSERT_NE(hint, log.Shown.end()) << log.Shown.join(u'|').toStdString();
            EXPECT_TRUE(hint->contains(QStringLiteral("ROVOZI_SERVER_URL")));
            EXPECT_TRUE(hint->contains(QStringLiteral("ROVOZI_SERVER_PROFILE")));
        }
        // Compares two booleans, so the text must appear for the official case and must be absent
        // for the others. The comparison is case-sensitive: the literal has to change together
        // with the spelling in the table.
        EXPECT_EQ(log.Shown.contains(OfficialWithoutLibrary), c.Profile == QStringLiteral("OFFICIAL"));
        EXPECT_EQ(f.client->CallCount(QStringLiteral("StartProvisioningAsync")), c.Provisioned ? 1 : 0);
        EXPECT_TRUE(waitUntil([&] { return f.client->Subscribed(); }));
        Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
    }
}

TEST(SessionStartUp, TheHealthCheckIsStoppedAfterFiveSeconds)
{
    SessionFixture f;
    // The held call keeps the check open, so that its stop token can be watched while the clock
    // moves.
    f.client->Hold(QStringLiteral("HealthAsync"));
    auto starting = f.vm->InitializeAsync();
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("HealthAsync")) == 1; }));
    const std::stop_token token = f.client->HealthToken();
    // A token without a stop source never reports a stop, and the check after 4999 ms would then
    // pass for the wrong reason.
    ASSERT_TRUE(token.stop_possible());
    // The wait must have been asked for before the clock moves: it ends at the time of asking plus
    // 5000, so advancing first would push that end back.
    EXPECT_TRUE(f.clock.Requested.contains(5000));
    // One millisecond short of the bound. The fake wait looks at the clock about every real
    // millisecond, so Settle gives a stop that comes too early time to show.
    f.clock.Advance(4999);
    Settle();
    EXPECT_FALSE(token.stop_requested());
    f.clock.Advance(1);
    EXPECT_TRUE(waitUntil([&] { return token.stop_requested(); }));
    f.client->Release(QStringLiteral("HealthAsync"));
    Corvanti::Testing::waitFor(std::move(starting));
    // A check that answers in time ends its bound.
    SessionFixture quick;
    Corvanti::Testing::waitFor(quick.vm->InitializeAsync());
    EXPECT_FALSE(quick.client->HealthToken().stop_requested());
    // This fixture's clock is never advanced, so a wait begun on it can end only through its stop
    // token, not by running out.
    EXPECT_TRUE(waitUntil([&] { return quick.clock.Running == 0; }));
    Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
    Corvanti::Testing::waitFor(quick.vm->ShutdownAsync());
}

// Built without the fixture, so no SetDelay replaces the view model's own timer and the five
// seconds pass in real time.
TEST(SessionStartUp, TheRealTimerBoundsTheHealthCheckToo)
{
    auto client = std::make_shared<FakeSidecarClient>();
    MainViewModel vm(client);
    client->Hold(QStringLiteral("HealthAsync"));
    QElapsedTimer elapsed;
    // Started before InitializeAsync, so the measured time covers the whole bound and any delay
    // ahead of it only makes it longer.
    elapsed.start();
    auto starting = vm.InitializeAsync();
    ASSERT_TRUE(waitUntil([&] { return client->Waiting(QStringLiteral("HealthAsync")) == 1; }));
    const std::stop_token token = client->HealthToken();
    // The long limit keeps a slow machine from failing the test; the lower bound on the next line
    // is the real check.
    ASSERT_TRUE(waitUntil([&] { return token.stop_requested(); }, std::chrono::seconds(60)));
    // Leaves 100 ms below the five seconds for a timer that fires slightly early.
    EXPECT_GE(elapsed.elapsed(), 4900);
    client->Release(QStringLiteral("HealthAsync"));
    Corvanti::Testing::waitFor(std::move(starting));
    Corvanti::Testing::waitFor(vm.ShutdownAsync());
}

TEST(SessionStartUp, FailedConnectShowsTheReason)
{
    SessionFixture f;
    // The exception's message must reach the status line behind the prefix, so a user sees the
    // cause and not just that connecting failed.
    f.client->Fail(QStringLiteral("ConnectAsync"), Corvanti::InvalidOperationException(QStringLiteral("磁盘已满")));
    Corvanti::Testing::waitFor(f.vm->InitializeAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("连接失败：磁盘已满"));
}

TEST(SessionStatus, LinkedAndPrimaryDevices)
{
    // Number stands before DeviceName here, the reverse of AccountStatus; the call in the loop
    // passes them by name to put them back in order.
    struct Case {
        qint32 DeviceId;
        std::optional<QString> Number;
        std::optional<QString> DeviceName;
        QString Expected;
    };
    // Device 2 reads as linked and is named by its device name, or by the service id without one.
    // Device 1 reads as registered and is named by its number, or by the device name without one.
    // So the same number and name give "Laptop" for device 2 and the number for device 1.
    const Case cases[] = {
        {2, QStringLiteral("+8613800000000"), QStringLiteral("Laptop"), QStringLiteral("已关联：Laptop")},
        {2, std::nullopt, std::nullopt, QStringLiteral("已关联：aci-x")},
        {1, QStringLiteral("+8613800000000"), QStringLiteral("Laptop"), QStringLiteral("已注册：+8613800000000")},
        {1, std::nullopt, QStringLiteral("Laptop"), QStringLiteral("已注册：Laptop")},
    };
    for (const Case &c : cases) {
        SessionFixture f;
        f.vm->ApplyAccount(AccountStatus{true, QStringLiteral("aci-x"), std::nullopt, c.DeviceId, c.DeviceName, c.Number});
        EXPECT_EQ(f.vm->StatusText(), c.Expected);
        EXPECT_TRUE(f.vm->IsRegistered());
        EXPECT_EQ(f.vm->CurrentUserId(), QStringLiteral("aci-x"));
    }
    SessionFixture unregistered;
    // A default AccountStatus is the unregistered state, whose text tells the user how to link or
    // register.
    unregistered.vm->ApplyAccount(AccountStatus{});
    EXPECT_EQ(unregistered.vm->StatusText(), QStringLiteral("未注册 — 请扫描二维码关联设备，或切换到「注册账户」"));
}

TEST(SessionEvents, ErrorsAndNoticesThroughTheStream)
{
    SessionFixture f;
    // Set by hand as a probe: the notice must leave the flag alone, and the error that follows
    // must clear it.
    f.vm->setIsLinkInProgress(true);
    std::stop_source stop;
    auto loop = f.vm->ListenEventsAsync(stop.get_token());
    f.client->Emit(SidecarEvent::Error{QStringLiteral("NOTIFICATION"), QStringLiteral("已同步 3 个联系人")});
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已同步 3 个联系人"); }));
    EXPECT_TRUE(f.vm->IsLinkInProgress());
    EXPECT_TRUE(waitUntil([&] { return f.vm->Seams.contains(QStringLiteral("RefreshContactsAsync")); }));
    f.client->Emit(SidecarEvent::Error{QStringLiteral("SYNC_CONTACTS"), QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("错误 [SYNC_CONTACTS]：x"); }));
    EXPECT_FALSE(f.vm->IsLinkInProgress());
    // Here the loop ends because the stream closes; no stop is requested.
    f.client->CloseEvents();
    Corvanti::Testing::waitFor(std::move(loop));
}

TEST(SessionEvents, AccountLinkAndRegistrationEvents)
{
    SessionFixture f;
    std::stop_source stop;
    auto loop = f.vm->ListenEventsAsync(stop.get_token());
    f.vm->setIsRegisterMode(true);
    RegistrationSessionStatus sent;
    sent.Kind = RegistrationProgressKind::CodeRequested;
    sent.SessionId = QStringLiteral("s-1");
    f.client->Emit(SidecarEvent::RegistrationUpdated{sent});
    ASSERT_TRUE(waitUntil([&] { return f.vm->RegisterCodeSent(); }));
    f.vm->setIsRegisterMode(false);
    // Linked is a step and not the end: it raises the progress flag, while IsRegistered waits for
    // the account status that follows.
    f.client->Emit(SidecarEvent::ProvisioningUpdated{ProvisioningProgress{ProvisioningProgressKind::Linked, std::nullopt, std::nullopt}});
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsLinkInProgress(); }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在完成关联…"));
    f.client->Emit(SidecarEvent::AccountStatusChanged{
        AccountStatus{true, QStringLiteral("aci-2"), std::nullopt, 2, QStringLiteral("Phone link"), std::nullopt}});
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsRegistered(); }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已关联：Phone link"));
    // An account that arrives by event starts the contact sync too, not just one found at
    // start-up.
    ASSERT_TRUE(waitUntil([&] { return f.vm->Seams.contains(QStringLiteral("SyncContactsAsync")); }));
    f.client->Emit(SidecarEvent::MessageLinkChanged{false});
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsMessageLinkDown(); }));
    EXPECT_EQ(f.vm->OwnPresenceLabel(), QStringLiteral("离线"));
    // The stream is still open, so the loop can end here only by heeding the stop token.
    stop.request_stop();
    Corvanti::Testing::waitFor(std::move(loop));
    EXPECT_FALSE(f.vm->IsListening());
}

namespace {

// The loop on the fake stream; an event that changes the link state marks where the stream is.
struct EventLoop {
    // The order of these members matters. They are initialized as declared, and loop is started
    // from f and from stop's token, so both must stay above it.
    SessionFixture &f;
    std::stop_source stop;
    QCoro::Task<void> loop;
    // Makes each marker text new, so that a Drain cannot be satisfied by the marker of an earlier
    // one.
    int marks = 0;
    explicit EventLoop(SessionFixture &fixture) : f(fixture), loop(f.vm->ListenEventsAsync(stop.get_token())) {}
    // Waits for the loop to finish, because it works on the fixture's view model. Declare an
    // EventLoop after its fixture, so that it is destroyed first.
    ~EventLoop()
    {
        stop.request_stop();
        f.client->CloseEvents();
        Corvanti::Testing::waitFor(std::move(loop));
    }
    // Waits until every event written before has been handled.
    void Drain()
    {
        // Relies on events being handled in the order written: once "mark-1" is the status text,
        // the events ahead of it are done. The marker overwrites the status line, so a text set by
        // an earlier event has to be checked before Drain is called.
        const QString mark = QStringLiteral("mark-%1").arg(++marks);
        f.client->Emit(SidecarEvent::Error{QStringLiteral("NOTIFICATION"), mark});
        ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == mark; }));
    }
};

// Sets just the two fields these tests need. An id of 0 stands for a call whose id is not known
// yet.
DirectCallSession callOf(quint64 id, DirectCallPhase phase)
{
    DirectCallSession session;
    session.CallId = id;
    session.Phase = phase;
    return session;
}

} // namespace

TEST(SessionEvents, ErrorsNoticesAndAFailingHandler)
{
    SessionFixture f;
    EventLoop events(f);
    f.vm->setIsLinkInProgress(true);
    f.client->Emit(SidecarEvent::Error{QStringLiteral("SYNC_CONTACTS"), QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("错误 [SYNC_CONTACTS]：x"); }));
    EXPECT_FALSE(f.vm->IsLinkInProgress());

    f.client->Emit(SidecarEvent::Error{QStringLiteral("NOTIFICATION"), QStringLiteral("同步联系人…")});
    events.Drain();
    // The marker is a NOTIFICATION too but adds no refresh of its own; the exact lists compared
    // after Drain in the other tests depend on that.
    EXPECT_EQ(f.vm->Seams, QStringList({"RefreshConversationsAsync(none)", "RefreshContactsAsync"}));
    f.vm->Seams.clear();

    // A handler that throws shows the root of its failure, and the next event is handled.
    f.vm->OnRefreshConversations = [] {
        // Thrown inside the recorder's coroutine, so the failure reaches the handler when it
        // awaits the refresh. The outer text comes first and the inner one in brackets:
        // 读取会话失败（数据库已关闭）.
        try {
            throw Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭"));
        } catch (...) {
            std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral("读取会话失败")));
        }
    };
    Conversation changed;
    changed.Id = QStringLiteral("c-1");
    f.client->Emit(SidecarEvent::ConversationUpdated{changed});
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText().startsWith(QStringLiteral("事件处理失败：")); }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("事件处理失败：读取会话失败（数据库已关闭）"));
    // The throwing hook is still set; this event shows that the loop outlived the failure and goes
    // on reading the stream.
    f.client->Emit(SidecarEvent::Error{QStringLiteral("LINK_AND_SYNC"), QStringLiteral("聊天记录同步失败：y")});
    EXPECT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("错误 [LINK_AND_SYNC]：聊天记录同步失败：y"); }));
    EXPECT_TRUE(f.vm->IsListening());
}

// In clock time, the first start at 0 would clear at 6000. The second, at 4000, moves that to
// 10000, so the indicator must survive 6000 and 9999 and go at 10000.
TEST(SessionEvents, TypingClearsSixSecondsAfterTheLastStart)
{
    SessionFixture f;
    // Gives the account the service id "aci-self", which the check on the own devices needs.
    f.Register();
    EventLoop events(f);
    // Draining after each event makes sure a start has asked for its wait before the test advances
    // the clock; otherwise the due time would be counted from a later moment.
    const auto typing = [&](const QString &chat, bool on, const QString &sender) {
        f.client->Emit(SidecarEvent::TypingChanged{chat, on, sender});
        events.Drain();
    };
    typing(QStringLiteral("c-1"), true, QStringLiteral("aci-peer"));
    EXPECT_EQ(f.vm->PeerTypingConversationId(), QStringLiteral("c-1"));
    EXPECT_EQ(f.vm->PeerTypingServiceId(), QStringLiteral("aci-peer"));
    f.clock.Advance(4000);
    typing(QStringLiteral("c-1"), true, QStringLiteral("aci-peer"));
    f.clock.Advance(2000);
    Settle();
    EXPECT_EQ(f.vm->PeerTypingConversationId(), QStringLiteral("c-1")) << "the first start's clear was cancelled";
    f.clock.Advance(3999);
    Settle();
    EXPECT_EQ(f.vm->PeerTypingConversationId(), QStringLiteral("c-1"));
    f.clock.Advance(1);
    EXPECT_TRUE(waitUntil([&] { return f.vm->PeerTypingConversationId().isEmpty(); }));
    EXPECT_TRUE(f.vm->PeerTypingServiceId().isEmpty());
    // Exactly one wait for each start. Both ask for the full six seconds, so the second does not
    // just extend what was left of the first.
    EXPECT_EQ(f.clock.Requested, QList<int>({6000, 6000}));

    // The own other devices typing never show.
    typing(QStringLiteral("c-2"), true, QStringLiteral("ACI-SELF"));
    // "ACI-SELF" counts as the registered "aci-self", so service ids are compared without regard
    // to case.
    EXPECT_TRUE(f.vm->PeerTypingConversationId().isEmpty());
    // A stop for another chat leaves the indicator; one for its chat clears it.
    typing(QStringLiteral("c-3"), true, QString());
    typing(QStringLiteral("c-4"), false, QStringLiteral("aci-peer"));
    EXPECT_EQ(f.vm->PeerTypingConversationId(), QStringLiteral("c-3"));
    // The chat id matches "c-3" whatever its case, and the sender is not compared: the start had
    // none and the stop names aci-peer.
    typing(QStringLiteral("C-3"), false, QStringLiteral("aci-peer"));
    EXPECT_TRUE(f.vm->PeerTypingConversationId().isEmpty());
}

TEST(SessionEvents, CallEventsFollowTheActiveCall)
{
    SessionFixture f;
    EventLoop events(f);
    // Without a call, any call's events apply.
    f.client->Emit(SidecarEvent::CallSpeaker{9, 4});
    events.Drain();
    EXPECT_EQ(f.vm->CallSpeakerDemux(), 4u);

    f.client->Emit(SidecarEvent::CallSessionChanged{callOf(7, DirectCallPhase::IncomingRinging)});
    // Waited for before any Drain, whose marker would replace this text.
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("来电"); }));
    ASSERT_TRUE(f.vm->ActiveCall());
    // Call 8 is not the active call 7, so its speaker and its mute request must both be dropped,
    // while the raised hands of call 7 apply.
    f.client->Emit(SidecarEvent::CallSpeaker{8, 5});
    f.client->Emit(SidecarEvent::CallRemoteMuted{8, 5});
    f.client->Emit(SidecarEvent::CallRaisedHands{7, 3, true});
    events.Drain();
    EXPECT_EQ(f.vm->CallSpeakerDemux(), 4u) << "another call's speaker";
    EXPECT_FALSE(f.vm->IsCallMuted()) << "another call's mute request";
    EXPECT_EQ(f.vm->RaisedHandCount(), 3);
    EXPECT_TRUE(f.vm->IsCallHandRaised());

    // While the active call's id is not known yet, every call's events apply.
    f.client->Emit(SidecarEvent::CallSessionChanged{callOf(0, DirectCallPhase::OutgoingRinging)});
    // Call 8 was ignored while 7 was active; with the active id at 0 its speaker is accepted, and
    // the value goes from 4 to 6.
    f.client->Emit(SidecarEvent::CallSpeaker{8, 6});
    events.Drain();
    EXPECT_EQ(f.vm->CallSpeakerDemux(), 6u);

    // The end of the call resets its flags and reloads the history.
    f.vm->setIsCallMuted(true);
    // An empty session is the end of the call. The mute flag was set by hand just before, so that
    // its reset can be seen.
    f.client->Emit(SidecarEvent::CallSessionChanged{std::nullopt});
    events.Drain();
    EXPECT_FALSE(f.vm->ActiveCall());
    EXPECT_FALSE(f.vm->IsCallMuted());
    EXPECT_EQ(f.vm->RaisedHandCount(), 0);
    EXPECT_EQ(f.vm->CallSpeakerDemux(), 0u);
    EXPECT_TRUE(waitUntil([&] { return f.vm->Seams.contains(QStringLiteral("RefreshCallHistoryAsync")); }));
}

TEST(SessionEvents, MessagesAndNotices)
{
    SessionFixture f;
    f.Register();
    EventLoop events(f);
    ChatMessage message;
    message.Id = QStringLiteral("m-1");
    message.ConversationId = QStringLiteral("c-1");
    // No chat open: the list is reloaded towards the message's chat.
    f.client->Emit(SidecarEvent::MessageReceived{message});
    events.Drain();
    EXPECT_EQ(f.vm->Seams, QStringList({"RefreshConversationsAsync(c-1)"}));
    // Its chat open: appended, with the identity trust refreshed.
    QObject open;
    // A plain object with an Id property is enough for a chat here; the view model matches
    // messages against that property.
    open.setProperty("Id", QStringLiteral("c-1"));
    f.vm->setSelectedConversation(&open);
    // Selecting the chat records calls of its own, which would upset the exact list below.
    f.vm->Seams.clear();
    f.client->Emit(SidecarEvent::MessageReceived{message});
    events.Drain();
    EXPECT_EQ(f.vm->Seams, QStringList({"AppendMessage(m-1)", "RefreshSelectedIdentityTrustAsync"}));

    // A notice shows the pair the preview setting leaves, on screen and on the desktop.
    f.vm->setNotificationPreview(1);
    // Changing the setting starts a save of its own, which is finished before the notice is
    // emitted.
    f.SettleSaves();
    f.client->Emit(SidecarEvent::DesktopNotification{QStringLiteral("Bob"), QStringLiteral("the secret"),
                                                      QStringLiteral("c-2")});
    events.Drain();
    ASSERT_EQ(f.notices->Shown.size(), 1);
    // At preview setting 1 the sender stays in the summary and the message text is withheld.
    EXPECT_FALSE(f.notices->Shown[0].body.contains(QStringLiteral("secret")));
    EXPECT_TRUE(f.notices->Shown[0].summary.contains(QStringLiteral("Bob")));
    const QString shown = f.notices->Shown[0].summary + QStringLiteral(": ") + f.notices->Shown[0].body;
    // The status line said the same pair before the marker replaced it.
    f.client->Emit(SidecarEvent::DesktopNotification{QStringLiteral("Bob"), QStringLiteral("the secret"),
                                                      QStringLiteral("C-1")});
    // Read before Drain replaces it. "C-1" counts as the open "c-1", so the notice reaches the
    // status line but not the desktop, and the sink stays at one entry.
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == shown; })) << f.vm->StatusText().toStdString();
    events.Drain();
    EXPECT_EQ(f.notices->Shown.size(), 1) << "no desktop notice for the open chat";
}

TEST(SessionEvents, EachKindCallsItsEntryPoints)
{
    SessionFixture f;
    f.Register();
    EventLoop events(f);
    QObject open;
    open.setProperty("Id", QStringLiteral("c-1"));
    f.vm->setSelectedConversation(&open);
    // Opening the chat loads its messages; what follows is the events' own work.
    f.vm->Seams.clear();
    Conversation changed;
    changed.Id = QStringLiteral("c-9");
    f.client->Emit(SidecarEvent::ConversationUpdated{changed});
    // Its chat c-2 is not open, so it leaves no entry in the list; the same event for c-1 does.
    f.client->Emit(SidecarEvent::MessageStatusChanged{QStringLiteral("c-2"), QStringLiteral("m-2"), MessageStatus::Read});
    f.client->Emit(SidecarEvent::MessageStatusChanged{QStringLiteral("c-1"), QStringLiteral("m-1"), MessageStatus::Read});
    f.client->Emit(SidecarEvent::CallHistoryChanged{});
    f.client->Emit(SidecarEvent::StoriesChanged{});
    events.Drain();
    // The Drain above keeps the first StoriesChanged on the side where the details are closed.
    // With them open, the same event also refreshes the send states.
    f.vm->setIsStoryDetailsOpen(true);
    f.client->Emit(SidecarEvent::StoriesChanged{});
    events.Drain();
    // The 4 is the integer value of MessageStatus::Read as the recorder writes it, so renumbering
    // that enum changes this text.
    EXPECT_EQ(f.vm->Seams, QStringList({"RefreshConversationsAsync(c-9)", "ApplyMessageStatus(m-1,4)",
                                        "RefreshCallHistoryAsync", "RefreshStoriesAsync", "RefreshStoriesAsync",
                                        "RefreshStorySendStatesAsync"}))
        << f.vm->Seams.join(u' ').toStdString();
}

TEST(SessionStatus, ChatStatusBarShowsFailuresOnly)
{
    struct Case {
        QString Status;
        bool ChatSettingsOpen;
        bool Shown;
    };
    // Failures are recognised from the wording of the status, so a new failure text without such a
    // word would not show in the chat. The last row repeats the first with the chat settings open,
    // which hides the bar.
    const Case cases[] = {
        {QStringLiteral("下载图片失败：网络不可用"), false, true},
        {QStringLiteral("错误 [X]：y"), false, true},
        {QStringLiteral("服务器不可达"), false, true},
        {QStringLiteral("无法显示安全码：无法生成安全码。"), false, true},
        {QStringLiteral("已复制"), false, false},
        {QStringLiteral("下载图片失败：网络不可用"), true, false},
    };
    for (const Case &c : cases) {
        SessionFixture f;
        f.vm->setIsChatSettingsOpen(c.ChatSettingsOpen);
        // Attached after the settings flag is set, so that only the changes caused by the status
        // text are recorded.
        Corvanti::Testing::NoticeRecorder notices(f.vm.get());
        f.vm->setStatusText(c.Status);
        EXPECT_EQ(f.vm->ShowChatStatusBar(), c.Shown) << c.Status.toStdString();
        // The bar's visibility is derived from the status text, so its change is announced with
        // every new text, even for 已复制, where it stays hidden.
        EXPECT_EQ(notices.changed(), QStringList({"StatusText", "ShowChatStatusBar"}));
    }
}

TEST(SessionTexts, RootMessageOfNestedFailures)
{
    // Builds a real nested exception: throw_with_nested attaches the exception being handled, so
    // it has to run inside the inner catch.
    const auto nested = [](const QString &outer, const QString &inner) {
        try {
            try {
                throw Corvanti::InvalidOperationException(inner);
            } catch (...) {
                std::throw_with_nested(Corvanti::InvalidOperationException(outer));
            }
        } catch (const std::exception &e) {
            return MainViewModel::RootMessage(e);
        }
        return QString();
    };
    // Equal texts are given once, not as 超时（超时）; differing ones are joined, as the next check
    // shows.
    EXPECT_EQ(nested(QStringLiteral("超时"), QStringLiteral("超时")), QStringLiteral("超时"));
    EXPECT_EQ(nested(QStringLiteral("发送失败"), QStringLiteral("连接被拒绝")), QStringLiteral("发送失败（连接被拒绝）"));
    EXPECT_EQ(MainViewModel::RootMessage(Corvanti::InvalidOperationException(QStringLiteral("单个"))),
              QStringLiteral("单个"));
}

TEST(SessionTexts, SyncLogHintIsTheLastEightLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sync-status.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 20; ++i)
        file.write(QByteArray("line ") + QByteArray::number(i) + "\n");
    // Closing writes out what is still buffered; the hint is read through the path and not through
    // this object.
    file.close();
    QStringList expected;
    // Of 20 lines the last eight are 13 to 20. The file ends with a newline, and that must not
    // count as an empty ninth line, or the result would start at 14.
    for (int i = 13; i <= 20; ++i)
        expected << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(MainViewModel::ReadSyncLogHint(path), expected.join(u'\n'));
    // A log that does not exist gives an empty hint and not an error.
    EXPECT_EQ(MainViewModel::ReadSyncLogHint(dir.filePath(QStringLiteral("missing.txt"))), QString());
}

TEST(SessionCommands, EveryStepHasItsCommand)
{
    SessionFixture f;
    // Commands are looked up by string, so the compiler does not notice a renamed one; this list
    // does.
    for (const char *name : {"StartProvisioningCommand", "SwitchToRegisterModeCommand", "SendSmsRegistrationCommand",
                             "CallRegistrationCommand", "CompletePhoneRegistrationCommand", "RefreshSettingsCommand",
                             "SaveSettingsCommand", "ShowChatsTabCommand", "AddAccountCommand", "TryZoomCommand",
                             "ReconnectMessagingCommand", "RelinkDeviceCommand"})
        EXPECT_NE(f.vm->Command(QString::fromLatin1(name)), nullptr) << name;
    // A command's failure ends in the status line.
    f.Register();
    f.client->Fail(QStringLiteral("ReconnectMessagingAsync"), Corvanti::InvalidOperationException(QStringLiteral("断开")));
    // Execute hands back nothing to wait on, so the result is polled. The exception's message
    // appears bare, without a prefix.
    f.vm->Command(QStringLiteral("ReconnectMessagingCommand"))->Execute();
    EXPECT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("断开"); }));
}

TEST(SessionCalls, WithoutCallCommandsNothingIsSent)
{
    // Without the argument the fixture passes a null pointer for the call commands, and both
    // abilities must then be off.
    SessionFixture none;
    EXPECT_FALSE(none.vm->CanEstablishCalls());
    EXPECT_FALSE(none.vm->CanJoinGroupCalls());
    SessionFixture with(true);
    EXPECT_TRUE(with.vm->CanEstablishCalls());
    // Switched off on the object the view model already holds; group calls depend on this flag and
    // not merely on commands being present.
    with.calls->JoinGroupCalls = false;
    EXPECT_FALSE(with.vm->CanJoinGroupCalls());
}

TEST(SessionShutdown, TwiceIsHarmlessAndStopsTheLoop)
{
    SessionFixture f;
    Corvanti::Testing::waitFor(f.vm->InitializeAsync());
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsListening(); }));
    // Gives the shutdown a QR code to clear, so that the null image checked below means something.
    f.vm->ApplyProvisioningUrl(QStringLiteral("rvzi://linkdevice?uuid=a"));
    ASSERT_TRUE(f.vm->TryEnableMessageSending(
        [](Quelvan::Controls::Host::MessageSendingEventArgs &, std::stop_token) -> QCoro::Task<void> { co_return; }));
    Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
    EXPECT_FALSE(f.vm->TryDisableMessageSending()) << "the host's sending hook went with the shutdown";
    Corvanti::Testing::waitFor(f.vm->ShutdownAsync());
    EXPECT_TRUE(waitUntil([&] { return !f.vm->IsListening(); }));
    EXPECT_TRUE(f.vm->QrCodeImage().isNull());
    // The second shutdown repeats this step and the disposal of the client instead of returning
    // early, so both must bear being run twice.
    EXPECT_EQ(f.vm->Seams.count(QStringLiteral("DisableMessageProcessing")), 2);
    EXPECT_EQ(f.client->Disposals(), 2);
}

TEST(SessionEvents, ARefusedLinkIsNamedOnTheOfflineBannerWhichStillOffersTheReconnectUntilTheLinkComesBack)
{
    SessionFixture f;
    f.Register();
    EventLoop events(f);
    f.client->Emit(SidecarEvent::MessageLinkChanged{false});
    events.Drain();
    // A lost connection: the banner that asks to check the network.
    EXPECT_TRUE(f.vm->IsShowingOfflineBanner());
    EXPECT_EQ(f.vm->OfflineBannerHint(), QStringLiteral("检查网络连接状态"));
    // The message ends in a space. The status line keeps it as sent, while the banner hint checked
    // below has it trimmed.
    f.client->Emit(SidecarEvent::Error{QStringLiteral("AUTH_REFUSED"), QStringLiteral("Rovozi API 401: ")});
    ASSERT_TRUE(waitUntil([&] { return f.vm->IsMessageLinkRefused(); }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("错误 [AUTH_REFUSED]：Rovozi API 401: "));
    EXPECT_TRUE(f.vm->ShowChatStatusBar());
    // Refused: the banner still offers the reconnect, naming the refusal instead of the network.
    EXPECT_TRUE(f.vm->IsShowingOfflineBanner());
    EXPECT_EQ(f.vm->OfflineBannerHint(), QStringLiteral("Rovozi API 401:"));
    EXPECT_TRUE(f.vm->IsMessageLinkDown());
    EXPECT_EQ(f.vm->OwnPresenceLabel(), QStringLiteral("离线"));
    // Counted beforehand, so the check does not depend on reconnects made earlier in the test.
    const int reconnects = f.client->CallCount(QStringLiteral("ReconnectMessagingAsync"));
    f.vm->Command(QStringLiteral("ReconnectMessagingCommand"))->Execute();
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("ReconnectMessagingAsync")) == reconnects + 1; }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在重连…"));

    f.client->Emit(SidecarEvent::MessageLinkChanged{true});
    events.Drain();
    EXPECT_FALSE(f.vm->IsMessageLinkRefused());
    EXPECT_FALSE(f.vm->IsShowingOfflineBanner());
    EXPECT_EQ(f.vm->OwnPresenceLabel(), QStringLiteral("在线"));
    // A fresh loss after the link came back asks to check the network again, so the old refusal
    // must not linger in the hint.
    f.client->Emit(SidecarEvent::MessageLinkChanged{false});
    events.Drain();
    EXPECT_TRUE(f.vm->IsShowingOfflineBanner());
    EXPECT_EQ(f.vm->OfflineBannerHint(), QStringLiteral("检查网络连接状态"));
}
