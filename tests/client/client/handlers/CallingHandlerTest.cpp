// The calling handler over a real message store in a temporary folder, its events read from the
// client state's channel. Only the media side (engine, group calls), the five send callbacks, the
// SFU functions and the timers are stand-ins; the timers end when the test says so.

#include "BuildPaths.h"
#include "client/client/handlers/CallingHandler.h"
#include "client/calling/ITelvoroEngine.h"
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Channel.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "tests/client/client/handlers/CallingFakes.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/sfu/FakeSfu.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using Quelvan::Client::TaskGroup;
using Quelvan::Client::Handlers::CallingHandler;
using Quelvan::Client::Handlers::ClientState;
using Quelvan::Client::Handlers::InboundCallEnvelope;
using Quelvan::Core::Models::AccountCredentials;
using Quelvan::Core::Models::CallHistoryItem;
using Quelvan::Core::Models::CallLinkPendingJoiner;
using Quelvan::Core::Models::DirectCallEndReason;
using Quelvan::Core::Models::DirectCallMediaKind;
using Quelvan::Core::Models::DirectCallPhase;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Core::Util::CallEventWire;
using Quelvan::Core::Util::GroupCallJoinInfo;
using Quelvan::Core::Util::GroupCallJoinParams;
using Quelvan::Core::Util::GroupCallOpaqueWire;
using Quelvan::Core::Util::GroupCallPeekInfo;
using Quelvan::LibRovozi::Native::GroupV2Native;
using Quelvan::Testing::Calls::FakeEngine;
using Quelvan::Testing::Calls::FakeGroupCalls;
namespace Testing = Corvanti::Testing;

namespace {

const QString Self = u"eeeeeeee-1111-4111-8111-111111111111"_s;
const QString Peer = u"aaaaaaaa-0000-4000-8000-000000000001"_s;
const QString Third = u"bbbbbbbb-0000-4000-8000-000000000002"_s;
const QString Fourth = u"cccccccc-0000-4000-8000-000000000003"_s;
// The prefix is followed by 64 hex digits, that is 32 bytes of 0xaa. The fake group call logs the
// bytes it is bound to in hex, so the same 64 letters come back there.
const QString Group = u"group:"_s + QString(64, u'a');
const QString OtherGroup = u"group:"_s + QString(64, u'b');
// Deliberately different from PeerDevice: if the handler mixed up the sending and the receiving
// device, the checks on the hangup and on the offer's log line would show it.
constexpr qint32 OwnDevice = 2;
constexpr qint32 PeerDevice = 3;

// One call message the handler sent.
struct Sent {
    // The whole content as it was handed to the send callback, recorded before the send ends, so a
    // send that fails or is stopped is listed too.
    rovoziservice::Content Content;
    QString Destination;
    // Empty when the message is meant for all devices of the destination rather than for one.
    std::optional<qint32> Device;
};

// A wait the handler asked for; it ends when the test releases it.
struct Timer {
    std::chrono::milliseconds Length;
    // The handler's own stop token: once it is stopped, the handler has given up this wait. Tests
    // read it to see which waits still count.
    std::stop_token Token;
    // Shared, so a copy of a Timer still wakes the original wait; tests keep copies because the
    // list grows and is cleared.
    std::shared_ptr<Corvanti::Channel<bool>> Release = std::make_shared<Corvanti::Channel<bool>>();
};

// Puts the message on PeerDevice whoever the sender is, so a reply to Third is expected at device
// 3 as well.
InboundCallEnvelope Envelope(const QString &sender, quint32 age = 0)
{
    InboundCallEnvelope envelope;
    envelope.SenderServiceId = sender;
    envelope.SenderDeviceId = PeerDevice;
    envelope.AgeSec = age;
    return envelope;
}

InboundCallEnvelope Offer(const QString &sender, quint64 id, bool video = false, quint32 age = 0)
{
    InboundCallEnvelope envelope = Envelope(sender, age);
    auto *offer = envelope.Message.mutable_offer();
    offer->set_id(id);
    // The wire type is 1 for video and 0 for voice; the engine's log shows it as "type 1" or "type
    // 0".
    offer->set_type(video ? 1 : 0);
    offer->set_opaque("offer-opaque");
    return envelope;
}

// The events as short texts, so that their order reads at a glance.
QString Describe(const SidecarEvent &event)
{
    // The phase is written as its number, so "session 2" is an incoming call that rings. A change
    // event that carries no session means that the call is gone.
    if (const auto *session = event.As<SidecarEvent::CallSessionChanged>())
        return session->Session ? u"session %1"_s.arg(int(session->Session->Phase)) : u"session none"_s;
    if (event.Is<SidecarEvent::CallHistoryChanged>())
        return u"history"_s;
    if (const auto *error = event.As<SidecarEvent::Error>())
        return u"error %1 %2"_s.arg(error->Code, error->Message);
    if (const auto *notice = event.As<SidecarEvent::DesktopNotification>())
        return u"notify %1|%2|%3"_s.arg(notice->Title, notice->Body, notice->ConversationId);
    if (const auto *frame = event.As<SidecarEvent::CallVideoFrame>())
        return u"frame %1 %2"_s.arg(frame->CallId).arg(frame->Local);
    if (const auto *speaker = event.As<SidecarEvent::CallSpeaker>())
        return u"speaker %1 %2"_s.arg(speaker->CallId).arg(speaker->DemuxId);
    // Kept in the list instead of dropped, so an event nobody expected still breaks a comparison
    // of the whole list.
    return u"other"_s;
}

// Builds a handler whose outside world is this object: callbacks record what they are asked and
// answer from the fields below. A test drives it by sending envelopes, raising engine events and
// releasing timers or holds, then compares the recorded lists, the events and the store's rows.
// Recorded lists keep growing, so a test with several cases clears those it counts.
class CallingHandlerTest : public Testing::TempDataDirTest {
protected:
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    ClientState state;
    TaskGroup tasks;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeGroupCalls> groupCalls = std::make_shared<FakeGroupCalls>();
    // A deque, because appending to it leaves pointers and references to earlier timers valid;
    // tests hold such a pointer while the handler asks for further waits.
    std::deque<Timer> timers;
    QStringList peeks;
    // Starts as a peek that succeeds and reports an empty call, so a test that does not care about
    // peeks needs no setup.
    std::optional<GroupCallPeekInfo> peekAnswer = GroupCallPeekInfo{};
    QList<GroupCallJoinParams> joins;
    std::optional<GroupCallJoinInfo> joinAnswer;
    // When set, the peek or the join request waits for it (the SFU is slow to answer).
    std::shared_ptr<Corvanti::Channel<bool>> peekHold;
    // Stays in force for later joins until a test replaces it, unlike iceHold and sendHold, which
    // the first call to meet them uses up.
    std::shared_ptr<Corvanti::Channel<bool>> joinHold;
    // When set, the ICE server fetch waits for it; iceFetches counts the fetches asked for.
    std::shared_ptr<Corvanti::Channel<bool>> iceHold;
    int iceFetches = 0;
    QList<Sent> sent;
    QList<Sent> droppable;
    QStringList groupUpdates;
    QList<rovoziservice::Content> syncs;
    int linkDeletes = 0;
    // Callbacks that ran on a thread other than the instance's (the test's).
    std::atomic<int> offThread{0};
    // Runs inside the call-content send, before it returns.
    std::function<QCoro::Task<void>()> duringSend;
    // When set, the next call-content send waits for it (the service is slow to take it).
    std::shared_ptr<Corvanti::Channel<bool>> sendHold;
    // Runs inside the callback that deletes the call links, so a test can look at the store at
    // that very moment or keep the callback from returning.
    std::function<QCoro::Task<void>()> duringLinkDelete;
    std::unique_ptr<CallingHandler> handler;

    void SetUp() override
    {
        store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(u"data"_s));
        Testing::waitFor(store->InitializeAsync());
        AccountCredentials account;
        account.Aci = Self;
        account.DeviceId = OwnDevice;
        // 32 bytes without a leading type byte, whereas the peer's stored key has 33. The handler
        // has to put 0x05 in front before the engine gets it: 05 followed by 32 times 07.
        account.AciIdentityPublicKey = QByteArray(32, '\x07');
        state.SetAccount(std::make_shared<const AccountCredentials>(account));
        // Without a stored identity key the caller's offer does not reach the engine. Peer gets
        // one here; tests that ring from somebody else save one or rely on its absence.
        Testing::waitFor(store->SaveIdentityAsync(Peer, QByteArray(33, '\x05')));
        GroupCallJoinInfo info;
        // Demux id 7 is "our device" throughout the group tests: key messages, leave messages and
        // the choice of another participant are checked against it.
        info.DemuxId = 7;
        info.ConferenceId = u"era-joined"_s;
        joinAnswer = info;
        Make();
    }
    void TearDown() override
    {
        // Stopped before the handler goes away, because the running tasks use it. The thread count
        // is read last, when no callback can add to it any more.
        Testing::waitFor(tasks.StopAndWaitAsync());
        handler.reset();
        EXPECT_EQ(offThread, 0);
    }
    void Here()
    {
        // Counts instead of failing on the spot; TearDown turns any count into a failure, so each
        // test also checks that its callbacks stayed on the application's thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
    }

    void Make()
    {
        CallingHandler::Timing timing;
        // No time passes in these waits. The handler gets a wait that ends when the test writes to
        // its channel or the token is stopped, so a minute of ringing takes no time and cannot run
        // out by accident.
        timing.Delay = [this](std::chrono::milliseconds length, std::stop_token ct) {
            Here();
            timers.push_back(Timer{length, ct});
            return Wait(timers.back().Release, ct);
        };
        handler = std::make_unique<CallingHandler>(
            store, state, engine,
            [this](std::stop_token ct) {
                Here();
                ++iceFetches;
                // The exchange hands the hold to this one fetch; the next fetch answers at once
                // unless the test sets a new hold.
                return HeldServers(std::exchange(iceHold, nullptr), ct);
            },
            [this](QString conversationId, std::stop_token ct) {
                Here();
                peeks << conversationId;
                // The answer is copied when the peek is asked for, so a peekAnswer changed while a
                // peek is held is seen by the next peek only.
                return Held(peekHold, ct, peekAnswer);
            },
            [this](GroupCallJoinParams params, std::stop_token ct) {
                Here();
                joins << params;
                return Held(joinHold, ct, joinAnswer);
            },
            groupCalls, tasks, timing);
        handler->SendCallContent = [this](rovoziservice::Content content, QString destination,
                                          std::optional<qint32> device, std::stop_token ct) {
            Here();
            // Recorded before any wait, so a test can wait for the list to grow and then know that
            // the send is under way.
            sent << Sent{content, destination, device};
            // A hold takes one send and skips duringSend for it. The send after that passes, which
            // is how a hangup can overtake an answer that is stuck.
            if (auto hold = std::exchange(sendHold, nullptr))
                return Wait(std::move(hold), ct);
            return duringSend ? duringSend() : Done();
        };
        handler->SendDroppableCallContent = [this](rovoziservice::Content content, QString destination,
                                                   std::stop_token) {
            Here();
            // Droppable messages carry no device here, so the lists compare destinations alone.
            droppable << Sent{content, destination, std::nullopt};
            return Done();
        };
        handler->SendGroupCallUpdate = [this](QString conversationId, QString eraId, std::stop_token) {
            Here();
            groupUpdates << conversationId + u' ' + eraId;
            return Done();
        };
        handler->SendCallEventSync = [this](rovoziservice::Content content, std::stop_token) {
            Here();
            syncs << content;
            return Done();
        };
        handler->DeleteCallLinksForClear = [this](std::stop_token) {
            Here();
            // Counted before the hook runs, so the count says that the deletion was asked for, not
            // that it ended.
            ++linkDeletes;
            return duringLinkDelete ? duringLinkDelete() : Done();
        };
    }

    static QCoro::Task<void> Done() { co_return; }
    // Static, with the channel as a shared parameter: the wait keeps its channel alive even after
    // the fixture has dropped or replaced its own pointer.
    static QCoro::Task<void> Wait(std::shared_ptr<Corvanti::Channel<bool>> release, std::stop_token ct)
    {
        auto reading = release->readAsync(ct);
        co_await std::move(reading);
    }
    static QCoro::Task<QList<Quelvan::Core::Util::CallingIceServer>> Servers()
    {
        QList<Quelvan::Core::Util::CallingIceServer> servers{Quelvan::Core::Util::CallingIceServer{}};
        co_return servers;
    }
    static QCoro::Task<QList<Quelvan::Core::Util::CallingIceServer>>
    HeldServers(std::shared_ptr<Corvanti::Channel<bool>> hold, std::stop_token ct)
    {
        // Answers with a list of one server, which the engine logs as "proceed <id> 1"; a fetch
        // that was stopped cannot give that line.
        auto held = Held(std::move(hold), std::move(ct), QList<Quelvan::Core::Util::CallingIceServer>{
                                                             Quelvan::Core::Util::CallingIceServer{}});
        co_return co_await std::move(held);
    }
    // The answer, once the hold (when there is one) is released; a stop ends the wait.
    template <typename T>
    static QCoro::Task<T> Held(std::shared_ptr<Corvanti::Channel<bool>> hold, std::stop_token ct, T value)
    {
        // Without a hold the answer comes at once, so the same path serves fast and slow services.
        if (hold) {
            auto waiting = Wait(std::move(hold), std::move(ct));
            co_await std::move(waiting);
        }
        co_return value;
    }

    QStringList Events()
    {
        // Empties the channel, so each call returns what has happened since the last one. A bare
        // Events() in a test throws away what the setup caused.
        QStringList out;
        while (auto event = state.Events().tryRead())
            out << Describe(*event);
        return out;
    }
    // Lets posted work arrive and every queued entry before this one end.
    void Settle()
    {
        // One round is not enough: handling a posted event can queue an entry, and that entry can
        // post again. The call with empty strings is used for its place in the queue: when it
        // ends, the entries before it have ended.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            Testing::waitFor(handler->ObserveAdhocCallAsync(QString(), QString()));
        }
    }
    std::optional<CallHistoryItem> Row(quint64 callId, const QString &conversationId)
    {
        // Empty when there is no such row. Both the id and the conversation have to match.
        return Testing::waitFor(store->GetCallHistoryAsync(callId, conversationId));
    }
    QList<CallHistoryItem> Rows() { return Testing::waitFor(store->ListCallHistoryAsync(100)); }
    void Conversation(const QString &id, const QString &title, bool isGroup = false)
    {
        Quelvan::Core::Models::Conversation conversation;
        conversation.Id = id;
        conversation.ServiceId = id;
        conversation.Title = title;
        conversation.IsGroup = isGroup;
        Testing::waitFor(store->UpsertConversationAsync(conversation));
    }
    void Ring(quint64 id = 42)
    {
        // Rings from Peer, whose identity key SetUp has stored, so the offer gets as far as the
        // engine. A failed ASSERT leaves this helper, not the test that called it.
        Testing::waitFor(handler->HandleInboundAsync(Offer(Peer, id)));
        ASSERT_TRUE(engine->Held().contains(id));
    }
    std::optional<DirectCallPhase> Phase() const
    {
        // Empty when no call is on, which lets tests write !Phase() for "the call has ended".
        const auto &active = handler->Coordinator().Active;
        return active ? std::optional<DirectCallPhase>(active->Phase) : std::nullopt;
    }
};

// --- one-to-one calls ---

TEST_F(CallingHandlerTest, IncomingOfferRingsNotifiesAndIsMissedAfterTheRingTimeout)
{
    struct Case {
        const char *name;
        bool video;
        QString title;
        QString expected;
    };
    // A caller without a stored title is shown by service id; with one, by the title. The
    // conversation id at the end of the notice is the service id either way.
    const Case cases[] = {
        {"video without a title", true, QString(), u"notify %1|来电：视频通话|%1"_s.arg(Peer)},
        {"voice with a title", false, u"Alice"_s, u"notify Alice|来电：语音通话|"_s + Peer},
    };
    quint64 id = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.title.isEmpty())
            Conversation(Peer, c.title);
        ++id;
        // Dropped for each case, so that front() is this call's ring timer and not the one of the
        // case before.
        timers.clear();
        Testing::waitFor(handler->HandleInboundAsync(Offer(Peer, id, c.video)));
        // The session comes before the notification, so the UI already has the call when the user
        // acts on the notice.
        EXPECT_EQ(Events(), (QStringList{u"session 2"_s, c.expected}));
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers.front().Length, std::chrono::milliseconds(60000));
        // Covers what the engine needs in one line: the sender's device, our device, the media
        // type and both keys, each with its leading 05.
        EXPECT_TRUE(engine->Log.Has(u"offer %1 %2.%3 local %4 type %5 keys %6 %7"_s.arg(id)
                                    .arg(Peer)
                                    .arg(PeerDevice)
                                    .arg(OwnDevice)
                                    .arg(c.video ? 1 : 0)
                                    .arg(u"05"_s.repeated(33))
                                    .arg(u"05"_s + u"07"_s.repeated(32))))
            << engine->Log.Lines().join(u'\n').toStdString();

        // The same offer again rings on: no second timer.
        Testing::waitFor(handler->HandleInboundAsync(Offer(Peer, id, c.video)));
        EXPECT_EQ(timers.size(), 1u);
        // The first timer keeps running, so a caller who repeats the offer cannot make the call
        // ring longer than its minute.
        EXPECT_FALSE(timers.front().Token.stop_requested());
        Events();

        // Stands for the minute running out.
        timers.front().Release->write(true);
        // The write only wakes the wait; the call ends when the event loop has run the handler's
        // continuation, hence the polling.
        ASSERT_TRUE(Testing::waitUntil([&] { return !Phase(); }));
        Settle();
        const auto row = Row(id, Peer);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->EndReason, DirectCallEndReason::Missed);
        EXPECT_FALSE(row->Accepted);
        EXPECT_FALSE(row->IsOutgoing);
        // The engine's call ends with the session.
        EXPECT_FALSE(engine->Held().contains(id));
        // The row is written and announced before the session goes, so a UI that reloads the
        // history on the last event already finds the call there.
        EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s}));
    }
}

// Lets the ring time of an own call run out, once with no answer and once after the peer has
// answered. An answer stops the ring timer even though the media path is not up yet, so the late
// release has to change nothing.
TEST_F(CallingHandlerTest, AnOutgoingCallNobodyAnswersEndsUnansweredAtTheRingTime)
{
    struct Case {
        const char *name;
        bool answered; // the peer's answer arrives before the ring time is up
    };
    const Case cases[] = {{"not answered", false}, {"answered, not yet connected", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timers.clear();
        sent.clear();
        const auto started = Testing::waitFor(handler->StartOutgoingAsync(Peer, DirectCallMediaKind::Audio, false, false));
        ASSERT_TRUE(started.Session);
        const quint64 id = started.Session->CallId;
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers.front().Length, std::chrono::milliseconds(60000));
        Events();
        if (c.answered) {
            InboundCallEnvelope answer = Envelope(Peer);
            answer.Message.mutable_answer()->set_id(id);
            answer.Message.mutable_answer()->set_opaque("ans");
            Testing::waitFor(handler->HandleInboundAsync(answer));
            EXPECT_TRUE(timers.front().Token.stop_requested());
            // Wakes a wait that is already stopped. If the handler ignored the stop, the call
            // would end here as missed.
            timers.front().Release->write(true);
            Settle();
            // The peer's answer alone does not move the phase on, and no row is written while the
            // call is still open.
            EXPECT_EQ(Phase(), DirectCallPhase::OutgoingRinging);
            EXPECT_FALSE(Row(id, Peer));
            EXPECT_TRUE(sent.isEmpty());
            // Ends the call that was left ringing, because the handler carries one call at a time.
            Testing::waitFor(handler->HangupAsync());
            Settle();
            continue;
        }
        timers.front().Release->write(true);
        ASSERT_TRUE(Testing::waitUntil([&] { return !Phase(); }));
        Settle();
        const auto row = Row(id, Peer);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->EndReason, DirectCallEndReason::Missed);
        EXPECT_FALSE(row->Accepted);
        EXPECT_TRUE(row->IsOutgoing);
        // The callee's devices are told: all of them, since none answered.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].Destination, Peer);
        // No device is named because no single one has answered, so the hangup has to reach them
        // all.
        EXPECT_FALSE(sent[0].Device);
        ASSERT_TRUE(sent[0].Content.callmessage().has_hangup());
        EXPECT_EQ(sent[0].Content.callmessage().hangup().id(), id);
        EXPECT_EQ(sent[0].Content.callmessage().hangup().type(), 0);
        EXPECT_FALSE(engine->Held().contains(id));
        EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s}));
    }
}

// Two further offers arrive while a call rings: one from another caller, one that is too old. Each
// gets its own refusal, and the first call keeps its phase, its timer and its place in the engine.
TEST_F(CallingHandlerTest, OffersDuringACallAreAnsweredWithoutTouchingIt)
{
    Ring(42);
    Events();
    // Another caller is answered busy and its offer never reaches the engine.
    Testing::waitFor(store->SaveIdentityAsync(Third, QByteArray(33, '\x05')));
    // Third's identity key is stored by now, so the missing engine line cannot be put down to an
    // unknown key: the offer is turned away because of the call that is on.
    Testing::waitFor(handler->HandleInboundAsync(Offer(Third, 77)));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Destination, Third);
    EXPECT_EQ(sent[0].Device, PeerDevice);
    // The busy answer carries the id of the refused offer, 77, not that of the ringing call, so
    // the caller can match it.
    EXPECT_EQ(sent[0].Content.callmessage().busy().id(), 77u);
    EXPECT_TRUE(engine->Log.Starting(u"offer 77"_s).isEmpty());
    EXPECT_FALSE(engine->Held().contains(77));
    // A stale offer only shows its refusal: the ringing call, its timer and what the UI shows stay.
    Testing::waitFor(handler->HandleInboundAsync(Offer(Fourth, 78, false, 500)));
    // The session is announced once more before the refusal, still as "session 2", so the error
    // does not leave the UI without the ringing call.
    EXPECT_EQ(Events(), (QStringList{u"session 2"_s, u"error CALLS 来电已过期"_s}));
    EXPECT_EQ(Phase(), DirectCallPhase::IncomingRinging);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_FALSE(timers.front().Token.stop_requested());
    EXPECT_TRUE(engine->Log.Starting(u"offer 78"_s).isEmpty());
}

// A message that names another of the account's devices is dropped. One that names none, or that
// comes before this device knows its own number, is handled, since nothing shows that it was meant
// for someone else.
TEST_F(CallingHandlerTest, DestinationDeviceDecidesWhetherAMessageIsHandled)
{
    struct Case {
        const char *name;
        std::optional<qint32> account; // none: no account loaded
        quint32 destination;
        bool handled;
    };
    const Case cases[] = {
        {"another device of the account", OwnDevice, 3, false},
        {"this device", OwnDevice, OwnDevice, true},
        {"no destination", OwnDevice, 0, true},
        {"before an account is loaded", std::nullopt, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.account) {
            AccountCredentials account;
            account.Aci = Self;
            account.DeviceId = *c.account;
            account.AciIdentityPublicKey = QByteArray(32, '\x07');
            state.SetAccount(std::make_shared<const AccountCredentials>(account));
        } else {
            // With no account there is no device number to compare with, so destination 3 is let
            // through.
            state.ClearAccountAndProtocol();
        }
        InboundCallEnvelope offer = Offer(Peer, 42);
        // Zero is what the field holds when nobody set it, and it counts as "no destination".
        offer.Message.set_destinationdeviceid(c.destination);
        Testing::waitFor(handler->HandleInboundAsync(offer));
        EXPECT_EQ(Phase().has_value(), c.handled);
        // Frees the handler for the next case. The cases share id 42, so this also relies on an
        // ended id being able to ring again.
        Testing::waitFor(handler->HangupAsync());
        Events();
    }
}

// Checks the order of an ending: the hangup goes out, then the row is written, then the events
// follow. The send hook reads the store in the middle of it, which is what makes the first two
// steps observable.
TEST_F(CallingHandlerTest, HangupOfAConnectedCallSendsThenRecordsThenAnnounces)
{
    Ring(42);
    // The handler accepts only once the engine has the offer.
    const auto accepted = Testing::waitFor(handler->AcceptAsync());
    ASSERT_TRUE(accepted.Session);
    EXPECT_EQ(accepted.Session->Phase, DirectCallPhase::Connecting);
    EXPECT_TRUE(engine->Log.Has(u"accept 42"_s));
    // The engine reports from a thread of its own.
    std::thread ice([this] { engine->RaiseState(42, u"Connected"_s); });
    // After the join the event has been raised, but the phase changes once the application's
    // thread has handled it, so the test still has to wait.
    ice.join();
    ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
    Settle();
    Events();

    // Starts out filled, so a hook that never ran leaves it set and fails the check for an empty
    // row below.
    std::optional<CallHistoryItem> rowWhileSending{CallHistoryItem{}};
    duringSend = [&]() -> QCoro::Task<void> {
        auto reading = store->GetCallHistoryAsync(42, Peer);
        rowWhileSending = co_await std::move(reading);
    };
    const auto effect = Testing::waitFor(handler->HangupAsync());
    // Accepts either no session or an idle one: both say that the call is over.
    EXPECT_FALSE(effect.Session && effect.Session->Phase != DirectCallPhase::Idle);
    ASSERT_EQ(sent.size(), 1);
    const auto &hangup = sent[0].Content.callmessage();
    ASSERT_TRUE(hangup.has_hangup());
    EXPECT_EQ(hangup.hangup().id(), 42u);
    EXPECT_EQ(hangup.hangup().type(), 0);
    // The two device fields go in opposite directions: deviceid names the sender, here 2, and
    // destinationdeviceid the receiver, here 3.
    EXPECT_EQ(hangup.hangup().deviceid(), quint32(OwnDevice));
    EXPECT_EQ(hangup.destinationdeviceid(), quint32(PeerDevice));
    EXPECT_EQ(sent[0].Destination, Peer);
    EXPECT_EQ(sent[0].Device, PeerDevice);
    // Sent before the row was written.
    EXPECT_FALSE(rowWhileSending);
    const auto row = Row(42, Peer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->EndReason, DirectCallEndReason::LocalHangup);
    EXPECT_TRUE(row->Accepted);
    EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s}));
    Settle();
    // The fake engine raises an ended event of its own on Hangup. It reaches a handler that no
    // longer has the call and must not announce it a second time.
    EXPECT_TRUE(Events().isEmpty());
    // One sync message tells the account's other devices, even though both the user's hangup and
    // the engine's event report the same end.
    EXPECT_EQ(syncs.size(), 1);
}

// An answered call waits for its media path at most the ring time. One that connects in time, or
// is hung up, is never ended by that wait; one that never connects ends as failed and stays in the
// history as answered.
TEST_F(CallingHandlerTest, AnAnsweredCallThatNeverConnectsEndsAtTheRingTimeAndOnlyThat)
{
    enum class Then { Connects, HangsUp, NeverConnects };
    struct Case {
        const char *name;
        Then then;
        quint64 id;
    };
    const Case cases[] = {{"connects before the bound", Then::Connects, 51},
                          {"hung up before the bound", Then::HangsUp, 52},
                          {"never connects", Then::NeverConnects, 53}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timers.clear();
        Ring(c.id);
        ASSERT_TRUE(Testing::waitFor(handler->AcceptAsync()).Session);
        Settle();
        // The ring timer went with the answer; the connect wait runs.
        const auto running = [&] {
            // Stopped waits stay in the list, so those still counting are picked by their token.
            // After an accept this leaves the connect wait, as the ring timer's token is stopped.
            std::vector<Timer> out;
            for (const Timer &t : timers)
                if (!t.Token.stop_requested())
                    out.push_back(t);
            return out;
        };
        ASSERT_EQ(running().size(), 1u);
        // Copied, because the list may grow; the copy shares the token state and the channel with
        // the original.
        const Timer wait = running().front();
        EXPECT_EQ(wait.Length, CallingHandler::RingTimeout);
        if (c.then == Then::Connects) {
            engine->RaiseState(c.id, u"Connected"_s);
            ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
        } else if (c.then == Then::HangsUp) {
            Testing::waitFor(handler->HangupAsync());
        }
        Settle();
        EXPECT_EQ(wait.Token.stop_requested(), c.then != Then::NeverConnects);
        // Released in all three cases. Where the wait had been stopped, this shows that a late
        // wake-up does not end the call or change its row.
        wait.Release->write(true);
        Settle();
        if (c.then == Then::Connects) {
            EXPECT_EQ(Phase(), DirectCallPhase::Connected);
            // An open call has no row yet; it gets one when it ends.
            EXPECT_FALSE(Row(c.id, Peer));
            Testing::waitFor(handler->HangupAsync());
            Settle();
            continue;
        }
        EXPECT_FALSE(Phase());
        const auto row = Row(c.id, Peer);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->Accepted);
        // The row keeps Accepted in both cases, and the reason tells them apart: the user's
        // hangup, or a media path that never came up.
        EXPECT_EQ(row->EndReason,
                  c.then == Then::HangsUp ? DirectCallEndReason::LocalHangup : DirectCallEndReason::Failed);
    }
}

// A connected call looks at how long its peer has been silent when the bound would be reached.
// A peer heard a while ago moves the look on by what is left; a peer silent for the whole bound
// ends the call here as failed (answered, nothing sent: the peer ends on its own), saying why; a
// call hung up before stops the watch.
TEST_F(CallingHandlerTest, AConnectedCallWhosePeerIsSilentForTheBoundEndsAsFailedAndOnlyThen)
{
    using std::chrono::milliseconds;
    constexpr milliseconds Bound = CallingHandler::SilenceTimeout;
    enum class Then { HeardLately, Silent, HungUp };
    struct Case {
        const char *name;
        Then then;
        quint64 id;
    };
    // With 5 s of silence at the first look, the next look comes after the bound less 5 s. That is
    // the earliest moment at which the peer can have been silent for the whole bound.
    const Case cases[] = {{"peer heard 5 s ago, then silent", Then::HeardLately, 61},
                          {"peer silent for the bound", Then::Silent, 62},
                          {"hung up before the look", Then::HungUp, 63}};
    const auto running = [&] {
        std::vector<Timer> out;
        for (const Timer &t : timers)
            if (!t.Token.stop_requested())
                out.push_back(t);
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timers.clear();
        sent.clear();
        // The engine is shared by the cases, so the silence of the previous one has to be cleared,
        // or the next call would look silent from its start.
        engine->Silence = milliseconds(0);
        Ring(c.id);
        ASSERT_TRUE(Testing::waitFor(handler->AcceptAsync()).Session);
        engine->RaiseState(c.id, u"Connected"_s);
        ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
        Settle();
        Events();
        // The connect wait went with the connection; the silence watch runs.
        ASSERT_EQ(running().size(), 1u);
        const Timer first = running().front();
        EXPECT_EQ(first.Length, Bound);
        if (c.then == Then::HungUp) {
            Testing::waitFor(handler->HangupAsync());
            Settle();
            EXPECT_TRUE(first.Token.stop_requested());
            // The peer would now count as silent, so if the watch had survived the hangup it would
            // find a reason to end the call as failed. The row must still say local hangup.
            engine->Silence = Bound;
            first.Release->write(true);
            Settle();
            const auto row = Row(c.id, Peer);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->EndReason, DirectCallEndReason::LocalHangup);
            Events();
            continue;
        }
        if (c.then == Then::HeardLately) {
            engine->Silence = milliseconds(5000);
            const size_t before = timers.size();
            first.Release->write(true);
            Settle();
            EXPECT_EQ(Phase(), DirectCallPhase::Connected);
            // Exactly one new wait: the look moves on instead of starting a second watch beside
            // the first.
            ASSERT_EQ(timers.size(), before + 1);
            const Timer again = timers.back();
            // The rest of the bound, not the whole of it. A full wait would let a silent peer keep
            // the call up for almost twice the time.
            EXPECT_EQ(again.Length, Bound - milliseconds(5000));
            EXPECT_FALSE(Row(c.id, Peer));
            // Nothing has been heard since, so the second look finds the whole bound reached and
            // ends the call.
            engine->Silence = Bound;
            again.Release->write(true);
        } else {
            engine->Silence = Bound;
            first.Release->write(true);
        }
        // Counted after the last release, so any wait added from here on would be a watch that
        // outlived its call.
        const size_t looks = timers.size();
        ASSERT_TRUE(Testing::waitUntil([&] { return !Phase(); }));
        Settle();
        // No further look.
        EXPECT_EQ(timers.size(), looks);
        const auto row = Row(c.id, Peer);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->Accepted);
        EXPECT_EQ(row->EndReason, DirectCallEndReason::Failed);
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_FALSE(engine->Held().contains(c.id));
        // The reason is told after the session is gone, so it stands as the last word on the call.
        EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s,
                                         u"error CALLS "_s + QString::fromUtf16(
                                             Quelvan::Core::Util::DirectCallCoordinator::MediaLostText)}));
    }
}

// The client's end (sign-out, stop, account removed) ends whatever call is on as a local hangup,
// answered when it was, tells the peer with a normal hangup and keeps the call in the history; a
// service that does not take the hangup holds the end no longer than its bound.
TEST_F(CallingHandlerTest, TheClientsEndHangsUpEveryCallTellsThePeerAndKeepsItAsALocalHangup)
{
    enum class Start { RingingIn, RingingOut, Connected, ConnectedSlowService };
    struct Case {
        const char *name;
        Start start;
        bool accepted;
    };
    const Case cases[] = {{"ringing in", Start::RingingIn, false},
                          {"ringing out", Start::RingingOut, false},
                          {"connected", Start::Connected, true},
                          {"connected, the service holds the hangup", Start::ConnectedSlowService, true}};
    quint64 next = 70;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // Replaced below for an own call, whose id the engine hands out.
        quint64 id = ++next;
        if (c.start == Start::RingingOut) {
            const auto started =
                Testing::waitFor(handler->StartOutgoingAsync(Peer, DirectCallMediaKind::Audio, false, false));
            ASSERT_TRUE(started.Session);
            id = started.Session->CallId;
        } else {
            Ring(id);
        }
        if (c.start == Start::Connected || c.start == Start::ConnectedSlowService) {
            ASSERT_TRUE(Testing::waitFor(handler->AcceptAsync()).Session);
            engine->RaiseState(id, u"Connected"_s);
            ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
        }
        Settle();
        // Whatever the setup sent is dropped, so the single message counted later is the hangup.
        sent.clear();
        Events();
        if (c.start == Start::ConnectedSlowService)
            sendHold = std::make_shared<Corvanti::Channel<bool>>();
        // The sink writes into this local list by reference and therefore has to be removed before
        // the list goes out of scope.
        QStringList logged;
        const int sink = Corvanti::Log::addSink(std::make_shared<Corvanti::Log::FunctionSink>(
            [&logged](Corvanti::Log::Level, const QString &line) { logged << line; }));
        QElapsedTimer took;
        took.start();
        // A bound of 300 ms: the send that is held in the last case is given up after that, and
        // the end goes on without it.
        Testing::waitFor(handler->EndForStopAsync(std::chrono::milliseconds(300)));
        Corvanti::Log::removeSink(sink);
        // Generous on purpose: it tells a bounded wait from an endless one without failing on a
        // slow machine.
        EXPECT_LT(took.elapsed(), 5000);
        // A hangup the service did not take within the bound is logged, not passed over in silence.
        const bool toldNotSent = std::ranges::any_of(logged, [&](const QString &line) {
            return line.contains(QString::number(id)) && line.contains(u"hangup"_s);
        });
        // Checked in both directions: the slow service leaves a line that names the call and its
        // hangup, and an ordinary end leaves none.
        EXPECT_EQ(toldNotSent, c.start == Start::ConnectedSlowService) << logged.join(u'\n').toStdString();
        EXPECT_FALSE(Phase());
        EXPECT_FALSE(engine->Held().contains(id));
        // Holds for the slow service too, since the callback records a message before it waits.
        ASSERT_EQ(sent.size(), 1);
        ASSERT_TRUE(sent[0].Content.callmessage().has_hangup());
        EXPECT_EQ(sent[0].Content.callmessage().hangup().id(), id);
        EXPECT_EQ(sent[0].Content.callmessage().hangup().type(), 0);
        EXPECT_EQ(sent[0].Destination, Peer);
        const auto row = Row(id, Peer);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->EndReason, DirectCallEndReason::LocalHangup);
        EXPECT_EQ(row->Accepted, c.accepted);
        EXPECT_EQ(row->IsOutgoing, c.start == Start::RingingOut);
        const QStringList events = Events();
        EXPECT_TRUE(events.contains(u"history"_s)) << events.join(u", "_s).toStdString();
        EXPECT_TRUE(events.contains(u"session none"_s)) << events.join(u", "_s).toStdString();
        // Drops a hold that no send has picked up, so it cannot catch the first message of the
        // next case.
        sendHold.reset();
        Settle();
    }
    // Without a call it does nothing.
    sent.clear();
    Testing::waitFor(handler->EndForStopAsync());
    EXPECT_TRUE(sent.isEmpty());
}

// The stop's bound covers the wait for the queue. An entry that holds the queue past it (the clear of
// the call log, whose service does not answer) does not keep the call out of the history: the call
// ends beside it as a local hangup and is announced as ended; the hangup that had no time left is not
// sent, and the log says so.
TEST_F(CallingHandlerTest, AtTheClientsEndAQueueHeldPastTheBoundStillKeepsTheCallAndLogsTheHangupNotSent)
{
    const quint64 id = 91;
    Ring(id);
    ASSERT_TRUE(Testing::waitFor(handler->AcceptAsync()).Session);
    engine->RaiseState(id, u"Connected"_s);
    ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
    Settle();
    sent.clear();
    Events();

    // An older call's log is cleared from another device; the service that deletes the call links
    // does not answer.
    CallHistoryItem older;
    older.CallId = 9100;
    older.ConversationId = Peer;
    older.PeerServiceId = Peer;
    older.TimestampMs = 1000;
    Testing::waitFor(store->UpsertCallHistoryAsync(older));
    // The clear event carries the older row as its point, so it covers the history up to that time
    // and not the call that is on now.
    const auto clear = Quelvan::Core::Util::CallLogEventWire::TryClear(older);
    ASSERT_TRUE(clear);
    auto service = std::make_shared<Corvanti::Channel<bool>>();
    bool held = false;
    duringLinkDelete = [&held, service]() -> QCoro::Task<void> {
        held = true;
        // The empty stop token matters: stopping the tasks cannot end this wait, so the queue
        // stays blocked until the test writes to the channel.
        return Wait(service, {});
    };
    // Started as a task and not awaited, because it cannot end before the channel is released.
    tasks.Start(handler->HandleSyncCallLogEventAsync(*clear), u"clear held by the service"_s);
    // Once the flag is set, the clear is inside its callback and holds the queue, so whatever is
    // queued from now on has to wait behind it.
    ASSERT_TRUE(Testing::waitUntil([&] { return held; }));
    Events();

    QStringList logged;
    const int sink = Corvanti::Log::addSink(std::make_shared<Corvanti::Log::FunctionSink>(
        [&logged](Corvanti::Log::Level, const QString &line) { logged << line; }));
    QElapsedTimer took;
    took.start();
    Testing::waitFor(handler->EndForStopAsync(std::chrono::milliseconds(300)));
    const qint64 elapsed = took.elapsed();
    Corvanti::Log::removeSink(sink);
    // The lower limit shows that the end did wait for the queue before going past it, with 50 ms
    // of slack under the 300 ms bound. The upper one shows that it did not wait for the service.
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    EXPECT_FALSE(Phase());
    EXPECT_FALSE(engine->Held().contains(id));
    // The whole bound went into waiting for the queue, so no time was left to send anything.
    EXPECT_TRUE(sent.isEmpty());
    const auto row = Row(id, Peer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->EndReason, DirectCallEndReason::LocalHangup);
    EXPECT_TRUE(row->Accepted);
    const QStringList events = Events();
    EXPECT_TRUE(events.contains(u"history"_s)) << events.join(u", "_s).toStdString();
    EXPECT_TRUE(events.contains(u"session none"_s)) << events.join(u", "_s).toStdString();
    const bool told = std::ranges::any_of(logged, [&](const QString &line) {
        // Asks for other words than the slow send does: here the hangup was not attempted at all.
        return line.contains(QString::number(id)) && line.contains(u"without its hangup"_s);
    });
    EXPECT_TRUE(told) << logged.join(u'\n').toStdString();

    // The held entry goes on once the service answers; the call stays ended and kept.
    service->write(true);
    Settle();
    EXPECT_EQ(linkDeletes, 1);
    EXPECT_FALSE(Phase());
    // The clear that now finishes has its point at a timestamp of 1000 ms, long before this call,
    // so the new row has to survive it.
    EXPECT_TRUE(Row(id, Peer));
}

// What runs for a call in its queue (the answer's send to a slow service, the ICE server fetch of a
// slow server) does not hold the user's hangup: the hangup stops it and ends the call at once.
TEST_F(CallingHandlerTest, AHangupEndsTheCallAtOnceWhileAnEntryOfItsQueueIsHeld)
{
    enum class Held { AnswerSend, IceFetch };
    quint64 id = 60;
    // Both kinds of held work run against the same expectations; they differ in what the engine is
    // told of the stopped work and in the number of messages sent.
    for (const Held held : {Held::AnswerSend, Held::IceFetch}) {
        SCOPED_TRACE(held == Held::AnswerSend ? "the answer's send" : "the ICE server fetch");
        ++id;
        Ring(id);
        Testing::waitFor(handler->AcceptAsync());
        Settle();
        Events();
        sent.clear();
        if (held == Held::AnswerSend) {
            sendHold = std::make_shared<Corvanti::Channel<bool>>();
            Quelvan::Core::Util::TelvoroSetupMessage answer;
            answer.Kind = Quelvan::Core::Util::TelvoroSetupKind::Answer;
            answer.RemoteUserId = Peer;
            answer.RemoteDeviceId = PeerDevice;
            answer.CallId = id;
            answer.Opaque = QByteArray("mine");
            engine->RaiseSetup(answer);
            // The answer is listed as soon as its send has begun, so from here on the queue entry
            // is known to be stuck in the hold.
            ASSERT_TRUE(Testing::waitUntil([&] { return sent.size() == 1; }));
        } else {
            iceHold = std::make_shared<Corvanti::Channel<bool>>();
            // Counted from the current value, because earlier calls may already have fetched
            // servers.
            const int before = iceFetches;
            engine->RaiseProceed(id);
            ASSERT_TRUE(Testing::waitUntil([&] { return iceFetches == before + 1; }));
        }

        // Nobody releases the hold. If the hangup waited its turn behind the held entry, this
        // would run into the limit of 3 s.
        const auto ended = Testing::waitFor(handler->HangupAsync(), std::chrono::seconds(3));
        EXPECT_FALSE(ended.Session && ended.Session->Phase != DirectCallPhase::Idle);
        Settle();
        EXPECT_FALSE(Phase());
        EXPECT_FALSE(engine->Held().contains(id));
        if (held == Held::AnswerSend) {
            // The stopped send is not reported as gone.
            EXPECT_TRUE(engine->Log.Has(u"sent %1 0"_s.arg(id))) << engine->Log.Lines().join(u'\n').toStdString();
            // The stuck answer and the hangup. The hold is used up by the answer, so the hangup
            // passes through.
            ASSERT_EQ(sent.size(), 2);
        } else {
            // A fetch stopped by the hangup proceeds with nothing.
            EXPECT_FALSE(engine->Log.Has(u"proceed %1 1"_s.arg(id))) << engine->Log.Lines().join(u'\n').toStdString();
            // Just the hangup, as a server fetch sends no call message.
            ASSERT_EQ(sent.size(), 1);
        }
        EXPECT_TRUE(sent.last().Content.callmessage().has_hangup());
        const auto row = Row(id, Peer);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->EndReason, DirectCallEndReason::LocalHangup);
        EXPECT_TRUE(row->Accepted);
    }
}

// Both the user's decline and the engine's own report end this call. The first one decides the
// row, and the second must neither add another nor turn "declined" into something else.
TEST_F(CallingHandlerTest, DecliningARingTheEngineHoldsWritesOneDeclinedRow)
{
    Ring(42);
    Events();
    Testing::waitFor(handler->DeclineAsync());
    // The engine's own end arrives after the decline and finds no call.
    Settle();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].EndReason, DirectCallEndReason::Declined);
    EXPECT_FALSE(engine->Held().contains(42));
    ASSERT_EQ(sent.size(), 1);
    // Type 2 marks a decline on the wire, where an ordinary hangup has type 0. It goes to the
    // device that called.
    EXPECT_EQ(sent[0].Content.callmessage().hangup().type(), 2);
    EXPECT_EQ(sent[0].Device, PeerDevice);
    EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s}));
}

// A send that fails must not leave the call ringing or unrecorded. The handler finishes the ending
// and still passes the error to whoever gave the command.
TEST_F(CallingHandlerTest, ADeclineThePeerCannotBeToldOfIsStillRecordedAndShown)
{
    Ring(42);
    Events();
    duringSend = []() -> QCoro::Task<void> {
        throw std::runtime_error("no network");
        // Not reached, but its presence makes the lambda a coroutine, so the exception comes out
        // when the send is awaited, as a real network error would, and not from the call itself.
        co_return;
    };
    // The command still fails with the send's error.
    EXPECT_THROW(Testing::waitFor(handler->DeclineAsync()), std::runtime_error);
    // The attempt is listed although it threw, and no second one is made.
    EXPECT_EQ(sent.size(), 1);
    EXPECT_FALSE(Phase());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].EndReason, DirectCallEndReason::Declined);
    EXPECT_EQ(Events(), (QStringList{u"history"_s, u"session none"_s}));
    EXPECT_FALSE(engine->Held().contains(42));
}

// The same message, a hangup of type 3, is recorded in three ways: busy for an own call, missed
// for a ring nobody took, and an ordinary remote hangup once the call had been answered.
TEST_F(CallingHandlerTest, APeersBusyHangupIsRecordedByWhatTheCallWas)
{
    struct Case {
        const char *name;
        bool outgoing;
        bool accept;
        DirectCallEndReason expected;
    };
    const Case cases[] = {
        {"outgoing", true, false, DirectCallEndReason::Busy},
        {"incoming while ringing", false, false, DirectCallEndReason::Missed},
        {"incoming after answering", false, true, DirectCallEndReason::RemoteHangup},
    };
    quint64 ring = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quint64 id = ++ring;
        if (c.outgoing) {
            const auto started =
                Testing::waitFor(handler->StartOutgoingAsync(Peer, DirectCallMediaKind::Audio, false, false));
            ASSERT_TRUE(started.Session);
            id = started.Session->CallId;
        } else {
            Ring(id);
            if (c.accept)
                Testing::waitFor(handler->AcceptAsync());
        }
        InboundCallEnvelope hangup = Envelope(Peer);
        hangup.Message.mutable_hangup()->set_id(id);
        // Type 3 makes the fake engine raise "Busy" as its end reason as well, so the two last
        // cases also show that the engine's word does not replace the handler's choice.
        hangup.Message.mutable_hangup()->set_type(3);
        Testing::waitFor(handler->HandleInboundAsync(hangup));
        Settle();
        EXPECT_FALSE(Phase());
        const auto row = Row(id, Peer);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->EndReason, c.expected);
    }
    // One row per call, although the message and the engine both report each ending.
    EXPECT_EQ(Rows().size(), 3);
}

// A one-to-one call that the peer ends (its hangup, its busy answer) is told once, as a notice of
// the call after its end; a call that ends otherwise tells nothing of the kind.
TEST_F(CallingHandlerTest, ACallThePeerEndsIsToldOnceAsANotice)
{
    enum class Start { Connected, RingingOut, RingingIn };
    enum class End { PeersHangup, PeersBusy, OwnHangup };
    struct Case {
        const char *name;
        Start start;
        End end;
        qint32 hangupType;
        QString told; // empty: nothing
    };
    // The ring that the caller withdraws tells nothing: that call counts as missed and the user
    // was not talking to anyone. Type 2 on an own call gives the same text as an ordinary hangup.
    const Case cases[] = {
        {"the peer hangs up a connected call", Start::Connected, End::PeersHangup, 0, u"对方已挂断"_s},
        {"the peer declines an own ringing call", Start::RingingOut, End::PeersHangup, 2, u"对方已挂断"_s},
        {"the peer answers an own call busy", Start::RingingOut, End::PeersBusy, 0, u"对方忙线"_s},
        {"the caller withdraws its ring", Start::RingingIn, End::PeersHangup, 0, QString()},
        {"the own hangup", Start::Connected, End::OwnHangup, 0, QString()},
    };
    quint64 next = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quint64 id = ++next;
        if (c.start == Start::RingingOut) {
            const auto started =
                Testing::waitFor(handler->StartOutgoingAsync(Peer, DirectCallMediaKind::Audio, false, false));
            ASSERT_TRUE(started.Session);
            id = started.Session->CallId;
        } else {
            Ring(id);
        }
        if (c.start == Start::Connected) {
            ASSERT_TRUE(Testing::waitFor(handler->AcceptAsync()).Session);
            engine->RaiseState(id, u"Connected"_s);
            ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
        }
        Settle();
        Events();
        if (c.end == End::OwnHangup) {
            Testing::waitFor(handler->HangupAsync());
        } else {
            InboundCallEnvelope ending = Envelope(Peer);
            if (c.end == End::PeersBusy) {
                ending.Message.mutable_busy()->set_id(id);
            } else {
                ending.Message.mutable_hangup()->set_id(id);
                ending.Message.mutable_hangup()->set_type(c.hangupType);
            }
            Testing::waitFor(handler->HandleInboundAsync(ending));
        }
        // The engine's own end of the call comes after: it tells nothing more.
        Settle();
        EXPECT_FALSE(Phase());
        const QStringList events = Events();
        QStringList notices;
        // Notices travel as error events with a code of their own, so picking the errors also
        // catches a failure message that should not be there.
        for (const QString &event : events)
            if (event.startsWith(u"error"_s))
                notices << event;
        EXPECT_EQ(notices, c.told.isEmpty() ? QStringList() : QStringList{u"error CALL_NOTICE "_s + c.told})
            << events.join(u", "_s).toStdString();
        // The notice follows the end of the session, so the UI has closed the call before it shows
        // why.
        if (!c.told.isEmpty())
            EXPECT_LT(events.indexOf(u"session none"_s), events.indexOf(notices.value(0))) << events.join(u", "_s).toStdString();
    }
}

// What the engine says of the devices a call goes without is a notice of that call, not a failure,
// the sound's and the camera's together; for another call it says nothing.
TEST_F(CallingHandlerTest, AMissingDeviceIsANoticeOfTheCall)
{
    // A video call, because a missing camera only matters where the user expects to be seen.
    Testing::waitFor(handler->HandleInboundAsync(Offer(Peer, 42, true)));
    Events();
    const QString camera = u"没有可用的摄像头：对方看不到你"_s;
    const QString microphone = u"没有可用的麦克风：对方听不到你"_s;
    engine->RaiseState(42, QString::fromUtf16(Quelvan::Core::Util::ITelvoroEngine::NoCameraState));
    Settle();
    EXPECT_EQ(Events(), QStringList{u"error CALL_NOTICE "_s + camera});
    engine->RaiseState(42, QString::fromUtf16(Quelvan::Core::Util::ITelvoroEngine::NoMicrophoneState));
    // Call 43 is not the one that is on, so its missing speaker must not show up in the text for
    // call 42.
    engine->RaiseState(43, QString::fromUtf16(Quelvan::Core::Util::ITelvoroEngine::NoSpeakerState));
    Settle();
    // One notice holds both devices, the microphone first although the camera was reported first:
    // the text is built anew from what is missing and does not just repeat the last report.
    EXPECT_EQ(Events(), QStringList{u"error CALL_NOTICE "_s + microphone + u" · "_s + camera});
    // Missing devices are no reason to end or change the call.
    EXPECT_EQ(Phase(), DirectCallPhase::IncomingRinging);
}

// Without the caller's identity key the engine never gets the offer, so there is nothing to accept
// there. The command returns an error, and the ring goes on with its timer, so the call can still
// end as missed.
TEST_F(CallingHandlerTest, AnAcceptBeforeTheEngineHasTheOfferIsRefusedAndTheCallRingsOn)
{
    // No identity key of the caller: the offer cannot reach the engine.
    Testing::waitFor(handler->HandleInboundAsync(Offer(Third, 42)));
    EXPECT_TRUE(engine->Log.Starting(u"offer"_s).isEmpty());
    Events();
    const auto refused = Testing::waitFor(handler->AcceptAsync());
    EXPECT_EQ(refused.Error, u"需要 Telvoro 通话引擎才能接听。"_s);
    EXPECT_EQ(Phase(), DirectCallPhase::IncomingRinging);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_FALSE(timers.front().Token.stop_requested());
    // The session is announced again ahead of the error, so the UI goes back to the ringing call
    // instead of staying in an accepting state.
    EXPECT_EQ(Events(), (QStringList{u"session 2"_s, u"error CALLS 需要 Telvoro 通话引擎才能接听。"_s}));
}

// Sends each kind of call message and compares what the engine hears with whether the call ends.
// The cases share the call with id 42 and run in order; the one that ends it comes last.
TEST_F(CallingHandlerTest, InboundMessagesReachTheirPlace)
{
    struct Case {
        const char *name;
        std::function<void(rovoziservice::CallMessage &)> build;
        QString engineLine; // empty: the engine hears nothing
        bool ends;
    };
    const Case cases[] = {
        {"answer",
         [](auto &m) {
             m.mutable_answer()->set_id(42);
             m.mutable_answer()->set_opaque("ans");
         },
         u"answer 42 ans"_s, false},
        {"answer without opaque", [](auto &m) { m.mutable_answer()->set_id(42); }, QString(), false},
        {"ice updates without the empty ones",
         [](auto &m) {
             auto *a = m.add_iceupdate();
             a->set_id(42);
             a->set_opaque("c1");
             // An update without a payload is left out. The one after it has a payload but no id
             // and still goes along under 42, the id of the batch.
             m.add_iceupdate()->set_id(42);
             m.add_iceupdate()->set_opaque("c2");
         },
         u"ice 42 c1,c2"_s, false},
        {"busy for a ring", [](auto &m) { m.mutable_busy()->set_id(42); }, u"remote busy 42"_s, false},
        {"hangup of another call", [](auto &m) { m.mutable_hangup()->set_id(9); }, u"remote hangup 9 0"_s, false},
        {"hangup", [](auto &m) { m.mutable_hangup()->set_id(42); }, u"remote hangup 42 0"_s, true},
        {"empty opaque", [](auto &m) { m.mutable_opaque(); }, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rings anew only when a case before has ended the call.
        if (!Phase())
            Ring(42);
        // The log is never cleared, so the test remembers its length and looks at the lines added
        // after it.
        const int before = engine->Log.Lines().size();
        InboundCallEnvelope envelope = Envelope(Peer);
        c.build(envelope.Message);
        Testing::waitFor(handler->HandleInboundAsync(envelope));
        const QStringList heard = engine->Log.Lines().mid(before);
        if (c.engineLine.isEmpty())
            EXPECT_TRUE(heard.isEmpty()) << heard.join(u'\n').toStdString();
        else
            EXPECT_TRUE(heard.contains(c.engineLine)) << heard.join(u'\n').toStdString();
        EXPECT_EQ(!Phase().has_value(), c.ends);
    }
    Settle();
    // The remote hangup of a ring is a missed call.
    const auto row = Row(42, Peer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->EndReason, DirectCallEndReason::Missed);
}

// Raises setup, proceed and preview events on a foreign thread. The handler must do the resulting
// work on the application's thread; TearDown fails the test if a callback ran anywhere else.
TEST_F(CallingHandlerTest, EngineEventsHopToTheInstanceThread)
{
    const auto started = Testing::waitFor(handler->StartOutgoingAsync(Peer, DirectCallMediaKind::Video, false, false));
    ASSERT_TRUE(started.Session);
    const quint64 id = started.Session->CallId;
    EXPECT_TRUE(engine->Log.Has(u"create %1 %2"_s.arg(Peer).arg(id)));
    Quelvan::Core::Util::TelvoroSetupMessage offer;
    offer.Kind = Quelvan::Core::Util::TelvoroSetupKind::Offer;
    offer.RemoteUserId = Peer;
    offer.RemoteDeviceId = PeerDevice;
    offer.CallId = id;
    offer.Opaque = QByteArray("mine");
    std::thread media([&] {
        engine->RaiseSetup(offer);
        engine->RaiseProceed(id);
        engine->RaisePreview(id, true, QByteArray("jpeg"));
        // A frame for a call that is not on. It must be dropped, or a late picture could appear in
        // the wrong call.
        engine->RaisePreview(id + 1, true, QByteArray("jpeg"));
    });
    media.join();
    // The 1 is the number of servers fetched, so this line also shows that the fetch ended and its
    // result reached the engine.
    ASSERT_TRUE(Testing::waitUntil([&] { return engine->Log.Has(u"proceed %1 1"_s.arg(id)); }));
    Settle();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Content.callmessage().offer().opaque(), "mine");
    EXPECT_EQ(sent[0].Device, PeerDevice);
    // The handler reports back that the offer went out.
    EXPECT_TRUE(engine->Log.Has(u"sent %1 1"_s.arg(id)));
    const QStringList events = Events();
    EXPECT_TRUE(events.contains(u"frame %1 1"_s.arg(id)));
    EXPECT_FALSE(events.contains(u"frame %1 1"_s.arg(id + 1)));

    // A second start is refused and its engine call does not stay behind.
    const auto refused = Testing::waitFor(handler->StartOutgoingAsync(Third, DirectCallMediaKind::Audio, false, false));
    EXPECT_EQ(refused.Error, u"已有通话进行中"_s);
    // The refused start had already created a call in the engine. Only the first id may remain, or
    // the engine would keep a call that nobody can hang up.
    EXPECT_EQ(engine->Held(), QSet<quint64>{id});
}

// --- call sync from the account's other devices ---

TEST_F(CallingHandlerTest, CallSyncNeverDowngradesAndClearsInOrder)
{
    const QByteArray root(16, '\x21');
    const QString link = *Quelvan::Core::Util::CallLinkUrl::TryConversationId(root);
    // A link call this device has answered: the state that the sync below must not weaken.
    CallHistoryItem answered;
    answered.CallId = 9001;
    answered.ConversationId = link;
    answered.PeerServiceId = link;
    answered.Media = DirectCallMediaKind::Group;
    answered.Accepted = true;
    answered.TimestampMs = 1'700'000'000'000;
    Testing::waitFor(store->UpsertCallHistoryAsync(answered));
    CallHistoryItem direct = answered;
    direct.CallId = 9002;
    direct.ConversationId = direct.PeerServiceId = Peer;
    direct.Media = DirectCallMediaKind::Audio;
    // 10 ms later than the link's row, so a clear that has this call as its point covers both.
    direct.TimestampMs = answered.TimestampMs + 10;
    Testing::waitFor(store->UpsertCallHistoryAsync(direct));

    // The same call as seen by a device that only noticed it. Taking the event over as it stands
    // would turn an answered call into one that was not.
    CallHistoryItem observedItem = answered;
    observedItem.Accepted = false;
    const auto observed = CallEventWire::TryObserved(observedItem);
    ASSERT_TRUE(observed);
    Testing::waitFor(handler->HandleSyncCallEventAsync(*observed));
    const auto kept = Row(9001, link);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->Accepted);
    EXPECT_EQ(kept->TimestampMs, answered.TimestampMs);
    // Nothing has changed, so nothing is announced; the UI is not made to reload for a sync
    // without effect.
    EXPECT_TRUE(Events().isEmpty());

    // A row stored without a call id is no target of a delete without one.
    CallHistoryItem unnumbered = direct;
    unnumbered.CallId = 0;
    Testing::waitFor(store->UpsertCallHistoryAsync(unnumbered));
    auto removal = CallEventWire::TryDelete(direct);
    ASSERT_TRUE(removal);
    // An event without a call id must not be read as "the row with id 0": that would delete a row
    // the other device never meant.
    removal->set_callid(0);
    Testing::waitFor(handler->HandleSyncCallEventAsync(*removal));
    EXPECT_TRUE(std::ranges::any_of(Rows(), [](const CallHistoryItem &row) { return row.CallId == 0; }));
    EXPECT_TRUE(Row(9002, Peer));
    removal->set_callid(9002);
    Testing::waitFor(handler->HandleSyncCallEventAsync(*removal));
    EXPECT_FALSE(Row(9002, Peer));
    // One event for two deletions: the one without an id did nothing and stayed silent.
    EXPECT_EQ(Events(), QStringList{u"history"_s});
    // Takes the unnumbered row away, so the clear below is tested on the link's row and the direct
    // call alone.
    Testing::waitFor(store->DeleteCallHistoryAsync(0, Peer));

    // The clear runs up to its point first; only then are the links deleted.
    Testing::waitFor(store->UpsertCallHistoryAsync(direct));
    const auto clear = Quelvan::Core::Util::CallLogEventWire::TryClear(direct);
    ASSERT_TRUE(clear);
    // Starts at -1 to tell a hook that never ran from one that found no rows.
    qsizetype rowsAtLinkDelete = -1;
    duringLinkDelete = [&]() -> QCoro::Task<void> {
        auto listing = store->ListCallHistoryAsync(100);
        const QList<CallHistoryItem> rows = co_await std::move(listing);
        rowsAtLinkDelete = rows.size();
    };
    Testing::waitFor(handler->HandleSyncCallLogEventAsync(*clear));
    EXPECT_EQ(linkDeletes, 1);
    // The rows were gone before the links were asked to be deleted. In the opposite order, rows
    // could for a moment point to links that no longer exist.
    EXPECT_EQ(rowsAtLinkDelete, 0);
    EXPECT_EQ(Events(), QStringList{u"history"_s});
}

// --- group calls ---

class GroupCallTest : public CallingHandlerTest {
protected:
    void SetUp() override
    {
        CallingHandlerTest::SetUp();
        Conversation(Group, u"Team"_s, true);
        // The list holds traps for whoever sends to "the other members": our own id in capitals
        // and an entry with a PNI prefix. Messages are expected for Peer and Third alone.
        Testing::waitFor(store->ReplaceGroupMembersAsync(
            Group, QStringList{Peer, Self.toUpper(), u"PNI:"_s + Fourth, Third}, 1));
    }
    // The wait of the peek loop now running.
    Timer *PeekTimer()
    {
        // Finds the wait by its length of 10 s, which sets it apart from the ring timer. The
        // pointer stays valid until the list is cleared, but a wait the handler has stopped is not
        // returned.
        for (auto &timer : timers)
            if (timer.Length == std::chrono::milliseconds(10000) && !timer.Token.stop_requested())
                return &timer;
        return nullptr;
    }
};

// The ring starts a loop that peeks once straight away and again after each wait. An update with
// an empty era says that the call is over and has to stop the loop, not merely end the session.
TEST_F(GroupCallTest, ARingPeeksAtOnceThenEveryTenSeconds)
{
    Testing::waitFor(handler->HandleGroupCallUpdateAsync(Group, u"era-1"_s, Peer, 0));
    EXPECT_EQ(Events().mid(0, 2), (QStringList{u"session 2"_s, u"notify Team|来电：群通话|"_s + Group}));
    ASSERT_TRUE(Testing::waitUntil([&] { return peeks.size() == 1 && PeekTimer(); }));
    EXPECT_EQ(peeks, QStringList{Group});
    Settle();
    // The queue is idle and still there is one peek: the next one depends on the timer and not on
    // other work.
    EXPECT_EQ(peeks.size(), 1);
    PeekTimer()->Release->write(true);
    ASSERT_TRUE(Testing::waitUntil([&] { return peeks.size() == 2; }));

    // The call is over: the loop stops.
    Testing::waitFor(handler->HandleGroupCallUpdateAsync(Group, QString(), Peer, 0));
    EXPECT_FALSE(Phase());
    Settle();
    EXPECT_FALSE(PeekTimer());
    // The ring brings an era and no number, so the call id under which the history keeps the row
    // is derived from the era.
    const auto row = Row(Quelvan::Core::Util::DirectCallCoordinator::CallIdFromEra(u"era-1"_s), Group);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->EndReason, DirectCallEndReason::RemoteHangup);
}

// Follows a join from the request to the leave: the SFU's answer sets our demux id and the era,
// then the media key goes to the members, and the hangup sends them a leave message.
TEST_F(GroupCallTest, AJoinSendsTheMediaKeyToTheOtherMembersOnly)
{
    const auto started = Testing::waitFor(handler->StartOutgoingAsync(Group, DirectCallMediaKind::Audio, true, false));
    ASSERT_TRUE(started.Session);
    // The join runs in the background after the start has returned, so the messages have to be
    // waited for.
    ASSERT_TRUE(Testing::waitUntil([&] { return droppable.size() >= 2; }));
    Settle();
    ASSERT_EQ(joins.size(), 1);
    EXPECT_EQ(joins[0].ConversationId, Group);
    // These credentials come from the group call, which shows that the handler passes them on
    // instead of making its own.
    EXPECT_EQ(joins[0].IceUfrag, u"ufrag"_s);
    QStringList destinations;
    for (const Sent &s : droppable)
        destinations << s.Destination;
    EXPECT_EQ(destinations, (QStringList{Peer, Third}));
    // Stays valid after the hangup, as the factory keeps its own share of the call.
    Quelvan::Testing::Calls::FakeGroupCall &call = groupCalls->Last();
    group_call::DeviceToDevice key;
    ASSERT_TRUE(GroupCallOpaqueWire::TryParse(QByteArray::fromStdString(droppable[0].Content.callmessage().opaque().data()),
                                              key));
    EXPECT_EQ(key.media_key().demux_id(), 7u);
    EXPECT_EQ(key.media_key().secret(), std::string(32, 's'));
    EXPECT_TRUE(call.Log.Has(u"group "_s + QString(64, u'a')));
    EXPECT_EQ(handler->Coordinator().Active->LocalDemuxId, 7u);
    EXPECT_EQ(handler->Coordinator().Active->GroupEraId, u"era-joined"_s);
    // The update that tells the group about the call carries the era from the join's answer, which
    // did not exist when the call was started.
    EXPECT_EQ(groupUpdates, QStringList{Group + u" era-joined"_s});

    // The group call's events come from its own threads.
    std::thread media([&] {
        call.RaiseConnected();
        call.RaiseSpeaker(9);
    });
    media.join();
    ASSERT_TRUE(Testing::waitUntil([&] { return Phase() == DirectCallPhase::Connected; }));
    Settle();
    // Read before the hangup, which takes the active session away.
    const quint64 callId = handler->Coordinator().Active->CallId;
    EXPECT_TRUE(Events().contains(u"speaker %1 9"_s.arg(callId)));

    // Leaving tells the members too.
    droppable.clear();
    Testing::waitFor(handler->HangupAsync());
    Settle();
    EXPECT_TRUE(call.Disposed);
    // Two messages again, for the same two members; a missing one would leave that member showing
    // a participant who is gone.
    ASSERT_EQ(droppable.size(), 2);
    group_call::DeviceToDevice leaving;
    ASSERT_TRUE(GroupCallOpaqueWire::TryParse(
        QByteArray::fromStdString(droppable[0].Content.callmessage().opaque().data()), leaving));
    EXPECT_EQ(leaving.leaving().demux_id(), 7u);
}

// A group message can claim any demux id, so the sender must be checked against the SFU's own
// list, whose user ids are encrypted with the group's params. Keys that arrive before the list are
// kept, and each is judged once the list is there.
TEST_F(GroupCallTest, AMediaKeyIsTakenOnlyFromTheMemberTheSfuListsForItsDevice)
{
    // A real group: its master key stored, its members' opaque user ids encrypted with its secret
    // params as the SFU hands them through.
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
    const QByteArray master(32, '\x5a');
    const QString group = GroupV2Native::FromMasterKey(master);
    ASSERT_TRUE(group.startsWith(u"group:"_s) && !group.startsWith(u"group:mk:"_s));
    Quelvan::Core::Models::Conversation conversation;
    conversation.Id = group;
    conversation.ServiceId = GroupV2Native::MasterKeyServiceId(master);
    conversation.Title = u"Keys"_s;
    conversation.IsGroup = true;
    Testing::waitFor(store->UpsertConversationAsync(conversation));
    Testing::waitFor(store->ReplaceGroupMembersAsync(group, QStringList{Peer, Third, Self}, 1));
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(master);
    // Params of a different group. A user id encrypted with them must not be recognised here, even
    // though it stands for a real member.
    const QByteArray otherSecret = *GroupV2Native::TryGetSecretParams(QByteArray(32, '\x5b'));
    const auto opaque = [](const QByteArray &params, const QString &serviceId) {
        return Corvanti::Testing::FakeSfu::OpaqueUserId(params, serviceId);
    };

    Testing::waitFor(handler->StartOutgoingAsync(group, DirectCallMediaKind::Audio, true, false));
    // Demux 7 shows that the join's answer has come; before that the call has no device of its own
    // to compare claims with.
    ASSERT_TRUE(Testing::waitUntil([&] { return !groupCalls->Made.empty() && groupCalls->Last().Demux == 7; }));
    Settle();
    Quelvan::Testing::Calls::FakeGroupCall &call = groupCalls->Last();
    const auto keys = [&] { return call.Log.Starting(u"key"_s); };
    const auto keyFrom = [&](const QString &sender, const QString &conversationId, quint32 demux, char fill) {
        const auto groupId = GroupCallOpaqueWire::TryGroupId(conversationId);
        // The ratchet given is 0x105, that is 261. One byte of it reaches the call, and 261 - 256
        // = 5 is the number in the log lines.
        const rovoziservice::Content content =
            GroupCallOpaqueWire::MediaKey(*groupId, 0x105, QByteArray(32, fill), demux);
        InboundCallEnvelope envelope = Envelope(sender);
        envelope.Message = content.callmessage();
        Testing::waitFor(handler->HandleInboundAsync(envelope));
        Settle();
    };

    // Keys that come before the SFU's list wait for it; nothing reaches the call yet.
    keyFrom(Peer, group, 33, 'a');
    // This claim comes after Peer's for the same device 33. If a later key simply replaced the
    // earlier one, the right key would be lost when the list arrives.
    keyFrom(Third, group, 33, 'c'); // C claims B's device
    keyFrom(u"dddddddd-0000-4000-8000-000000000004"_s, group, 40, 'x'); // no member
    keyFrom(Peer, Group, 41, 'x');                                      // another group
    EXPECT_TRUE(keys().isEmpty());

    // The list names each device's member: B's held key is applied, C's claim on it is not.
    GroupCallPeekInfo peek;
    peek.EraId = u"era-joined"_s;
    peek.DeviceCount = 4;
    // The entries cover the ways a device can be named: our own, two members, one with an
    // unreadable user id, and, in the list of user ids, one under another group's params and one
    // of a non-member.
    peek.ActiveJoiners = QList<CallLinkPendingJoiner>{{7, u"me"_s}, {33, u"b"_s}, {34, u"c"_s}, {35, u"x"_s}};
    peek.ParticipantUserIds = {{7, opaque(secret, Self)},
                               {33, opaque(secret, Peer)},
                               {34, opaque(secret, Third)},
                               {35, u"not-a-ciphertext"_s},
                               {36, opaque(otherSecret, Peer)},
                               {40, opaque(secret, u"dddddddd-0000-4000-8000-000000000004"_s)}};
    // Set as the answer too, so the loop's next peek repeats this list instead of replacing it
    // with an empty one.
    peekAnswer = peek;
    call.RaisePeek(peek);
    Settle();
    // Of the four keys sent early one is applied: the letter 'a' shows that it is Peer's and not
    // the 'c' of the false claim.
    EXPECT_EQ(keys(), QStringList{u"key 33 5 a"_s});

    struct Case {
        const char *name;
        QString sender;
        quint32 demux;
        bool taken;
    } const cases[] = {
        {"C for B's device", Third, 33, false},
        {"B for its own device", Peer, 33, true},
        {"B in capitals for its own device", Peer.toUpper(), 33, true},
        {"B for our device", Peer, 7, false},
        {"C for our device", Third, 7, false},
        {"C for its own device", Third, 34, true},
        {"B for C's device", Peer, 34, false},
        {"B for a device whose user id is no ciphertext", Peer, 35, false},
        {"B for a device named under another group's keys", Peer, 36, false},
        {"a non-member for its device", u"dddddddd-0000-4000-8000-000000000004"_s, 40, false},
    };
    for (const Case &c : cases) {
        // The log keeps earlier lines, so each case compares the count before and after: one more
        // for a key that is taken, the same for one that is refused.
        const qsizetype before = keys().size();
        keyFrom(c.sender, group, c.demux, 'k');
        const QStringList now = keys();
        EXPECT_EQ(now.size(), before + (c.taken ? 1 : 0)) << c.name;
        if (c.taken && now.size() == before + 1)
            EXPECT_EQ(now.last(), u"key %1 5 k"_s.arg(c.demux)) << c.name;
    }
}

// The group call throws after the join request was answered. The handler has to turn that into an
// error for the user, a row marked as failed and a disposed group call, with no session left
// behind.
TEST_F(GroupCallTest, ACallLinkJoinFailureEndsAsFailed)
{
    // Set before the start, because the factory copies it into the call at creation.
    groupCalls->FailJoins = true;
    const QByteArray root(16, '\x31');
    const QString link = *Quelvan::Core::Util::CallLinkUrl::TryConversationId(root);
    const auto started = Testing::waitFor(handler->StartCallLinkAsync(root));
    ASSERT_TRUE(started.Session);
    ASSERT_TRUE(Testing::waitUntil([&] { return !Phase(); }));
    Settle();
    EXPECT_TRUE(Events().contains(u"error CALLS 通话链接加入失败"_s));
    const auto row = Row(started.Session->CallId, link);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->EndReason, DirectCallEndReason::Failed);
    EXPECT_TRUE(groupCalls->Last().Disposed);
}

// Admin commands take a demux id, with 0 meaning "choose for me": the first one waiting when
// somebody is let in, or the first other participant when somebody is removed, blocked or muted.
TEST_F(GroupCallTest, CallLinkAdminActionsPickTheirJoiner)
{
    const QByteArray root(16, '\x41');
    GroupCallPeekInfo peek;
    peek.EraId = u"era-link"_s;
    peek.DeviceCount = 3;
    peek.PendingCount = 2;
    peek.PendingJoiners = QList<CallLinkPendingJoiner>{{11, u"a"_s}, {12, u"b"_s}};
    // The first two entries must be skipped, the one with id 0 and our own with id 7, so the first
    // other participant is 21.
    peek.ActiveJoiners = QList<CallLinkPendingJoiner>{{0, u"x"_s}, {7, u"me"_s}, {21, u"c"_s}, {22, u"d"_s}};
    peekAnswer = peek;
    Testing::waitFor(handler->StartCallLinkAsync(root));
    // The join's answer and the peek's list arrive separately. Both are needed: without our own
    // id, 7 could be taken for somebody else.
    ASSERT_TRUE(Testing::waitUntil([&] {
        const auto &active = handler->Coordinator().Active;
        return active && active->LocalDemuxId == 7 && active->PendingJoiners.size() == 2;
    }));
    Settle();
    EXPECT_EQ(handler->FirstPendingDemuxId(), 11u);
    EXPECT_EQ(handler->FirstOtherDemuxId(), 21u);
    handler->ApproveCallLinkJoiner(0);
    // An id that is given is used as it is, although 11 would come first.
    handler->DenyCallLinkJoiner(12);
    handler->RemoveCallLinkParticipant(0);
    handler->BlockCallLinkParticipant(0);
    handler->RemoteMuteParticipant(0);
    Settle();
    // The numbers are the kinds in the order of the commands above: let in 11, deny 12, remove 21,
    // block 21.
    EXPECT_EQ(groupCalls->Last().Log.Starting(u"admin"_s),
              (QStringList{u"admin 0 11"_s, u"admin 1 12"_s, u"admin 2 21"_s, u"admin 3 21"_s}));
    EXPECT_TRUE(groupCalls->Last().Log.Has(u"remote mute 21"_s));
}

// Peeks bring a link's restrictions and expiry, which are stored with it. For a link deleted on
// this device, that update must leave the deletion mark as it is.
TEST_F(GroupCallTest, APeekNeverRevivesALocallyDeletedLink)
{
    const QByteArray root(16, '\x51');
    const QString link = *Quelvan::Core::Util::CallLinkUrl::TryConversationId(root);
    // The timestamp of 1'700'000'000'000 is the deletion time that has to be found unchanged at
    // the end.
    auto deleted = Quelvan::Core::Util::CallLinkStorage::TryCreate(root, std::nullopt, 1'700'000'000'000,
                                                                   u"Old"_s, std::nullopt, 0);
    ASSERT_TRUE(deleted);
    Testing::waitFor(store->UpsertCallLinkAsync(*deleted));
    GroupCallPeekInfo peek;
    // Gives the peek something worth storing; with an empty answer the test would pass even if the
    // handler wrote over the link.
    peek.CallLinkRestrictions = u"none"_s;
    peek.CallLinkExpirationUnixSeconds = 4'000'000'000;
    peekAnswer = peek;
    Testing::waitFor(handler->StartCallLinkAsync(root));
    ASSERT_TRUE(Testing::waitUntil([&] { return peeks.size() >= 1; }));
    Settle();
    const auto stored = Testing::waitFor(store->GetCallLinkByRoomIdAsync(deleted->RoomId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->DeletedAtMs, 1'700'000'000'000);
    // The call over the deleted link leaves no row in the history either.
    for (const CallHistoryItem &row : Rows())
        EXPECT_NE(row.ConversationId, link);
}

// Neither hold is released, so the hangup can only succeed by stopping the work in progress. It is
// tried once with the join at the SFU and once with the join still queued behind a peek.
TEST_F(GroupCallTest, AHangupDoesNotWaitForTheSfu)
{
    struct Case {
        const char *name;
        bool peekHeld; // the ring's first peek holds the queue, the join waits behind it
    };
    const Case cases[] = {
        {"the join is at the SFU", false},
        {"the join waits behind a peek", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        joins.clear();
        peeks.clear();
        // Emptied for each case, so the checks at the end see this case's group call, or its
        // absence.
        groupCalls->Made.clear();
        peekHold = c.peekHeld ? std::make_shared<Corvanti::Channel<bool>>() : nullptr;
        joinHold = std::make_shared<Corvanti::Channel<bool>>();
        // Returns while the join is still pending, which is what gives the hangup something to
        // interrupt.
        Testing::waitFor(handler->StartOutgoingAsync(Group, DirectCallMediaKind::Audio, true, false));
        if (c.peekHeld)
            ASSERT_TRUE(Testing::waitUntil([&] { return peeks.size() == 1; }));
        else
            ASSERT_TRUE(Testing::waitUntil([&] { return joins.size() == 1; }));
        Events();

        const auto ended = Testing::waitFor(handler->HangupAsync());
        ASSERT_TRUE(ended.Session);
        EXPECT_EQ(ended.Session->Phase, DirectCallPhase::Idle);
        Settle();
        EXPECT_FALSE(Phase());
        const QStringList events = Events();
        EXPECT_TRUE(events.contains(u"session none"_s)) << events.join(u',').toStdString();
        // A join that was stopped by the user is not a failed join and must not be shown as one.
        EXPECT_FALSE(std::ranges::any_of(events, [](const QString &e) { return e.startsWith(u"error"_s); }))
            << events.join(u',').toStdString();
        if (c.peekHeld) {
            // The queued join never started.
            EXPECT_TRUE(joins.isEmpty());
            EXPECT_TRUE(groupCalls->Made.empty());
        } else {
            // Here the join had begun, so its group call exists and has to be disposed; otherwise
            // it would go on without a session.
            ASSERT_EQ(groupCalls->Made.size(), 1u);
            EXPECT_TRUE(groupCalls->Last().Disposed);
        }
    }
}

// Stopping the task group ends a join that the SFU has not answered and lets the entries behind it
// finish, so a shutdown does not hang on a slow service.
TEST_F(GroupCallTest, DisposalEndsAHeldJoinAndTheWorkQueuedBehindIt)
{
    joinHold = std::make_shared<Corvanti::Channel<bool>>();
    Testing::waitFor(handler->StartOutgoingAsync(Group, DirectCallMediaKind::Audio, true, false));
    ASSERT_TRUE(Testing::waitUntil([&] { return joins.size() == 1; }));
    // Queued behind the held join. If the stop reached only the running entry, this one would
    // remain and the wait below would not end.
    handler->SetMuted(true);
    Events();
    Testing::waitFor(tasks.StopAndWaitAsync());
    // Nothing is left running that could still use the handler after it is destroyed.
    EXPECT_EQ(tasks.Running(), 0);
    ASSERT_EQ(groupCalls->Made.size(), 1u);
    EXPECT_TRUE(groupCalls->Last().Disposed);
    // Stopped, not failed: no error and nothing recorded.
    const QStringList events = Events();
    EXPECT_FALSE(std::ranges::any_of(events, [](const QString &e) { return e.startsWith(u"error"_s); }))
        << events.join(u',').toStdString();
    // This path only stops the work. Ending a call with a hangup and a row is the task of
    // EndForStopAsync, which the test leaves out.
    EXPECT_TRUE(Rows().isEmpty());
}

} // namespace
