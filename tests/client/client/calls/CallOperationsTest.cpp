// The facade's call commands over the real store, the real send pipeline (its service calls
// recorded) and, for group calls, the fake SFU.

#include "BuildPaths.h"
#include "client/client/calls/CallOperations.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/CallingSfu.h"
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "tests/client/calling/EnginePair.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/client/client/receiving/ReceiveFixture.h"
#include "tests/client/librovozi/native/FakeLibrary.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/sfu/FakeSfu.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
namespace Models = Quelvan::Core::Models;
namespace Http = Quelvan::Net::Http;
using Quelvan::Client::Calls::CallOperations;

namespace {

// Every send of the pipeline: to whom, which devices, urgent or not.
struct Put {
    // Destination and Devices are compared in full by operator==, and the device list keeps its
    // order, so {1, 4} and {4, 1} are different puts.
    QString Destination;
    QList<qint32> Devices;
    bool Urgent = false;
    bool operator==(const Put &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison prints for
// example "<aci> { 3 } not urgent" and not the raw bytes of the struct.
void PrintTo(const Put &put, std::ostream *out)
{
    *out << put.Destination.toStdString() << " " << ::testing::PrintToString(put.Devices)
         << (put.Urgent ? " urgent" : " not urgent");
}

// Stands in for the service behind the send pipeline. The pipeline first asks for a key bundle,
// which decides the devices it addresses, and then hands over the finished messages, which are
// recorded as a Put and go nowhere.
class Wire final : public Quelvan::Client::Sending::ISendServiceCalls {
public:
    // Guards Puts and OwnDevices: a send can read or add to them while a test reads or changes
    // them.
    std::mutex gate;
    QList<Put> Puts;
    // The account's devices; this one is 2.
    QList<qint32> OwnDevices{2, 3};

    // The device argument is unnamed and ignored, so the answer lists the account's whole device
    // set whichever device was asked about.
    QCoro::Task<std::optional<Http::PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32,
                                                                                std::stop_token) override
    {
        Http::PreKeyBundleResponse bundle;
        bundle.IdentityKey = QStringLiteral("BWlkZW50aXR5");
        QList<qint32> ids;
        {
            std::lock_guard lock(gate);
            // The account's own id gets OwnDevices and any other id gets devices 1 and 4. The ids
            // are copied out under the lock, so the bundle can be built after it is released.
            ids = serviceId == SelfAci ? OwnDevices : QList<qint32>{1, 4};
        }
        QList<Http::DevicePreKeys> devices;
        for (const qint32 id : ids) {
            Http::DevicePreKeys device;
            device.DeviceId = id;
            // The id is derived from the device id to differ between devices: device 3 gets 43,
            // device 4 gets 44.
            device.RegistrationId = 40 + id;
            device.SignedPreKey = Http::SignedPreKeyEntity{5, QStringLiteral("BXNpZ25lZA=="), QStringLiteral("c2ln")};
            devices << device;
        }
        bundle.Devices = devices;
        co_return bundle;
    }
    QCoro::Task<void> SendMessagesAsync(QString destination, Http::OutgoingMessageRequest request, std::optional<bool>,
                                        std::optional<QByteArray>, std::stop_token) override
    {
        // Devices starts empty and is filled from the request's messages, one entry per addressed
        // device, so one request to two devices is a single Put with two ids.
        Put put{destination, {}, request.Urgent};
        for (const auto &message : request.Messages)
            put.Devices << message.DestinationDeviceId;
        // Taken only once the Put is complete, so that a reader sees either the whole record or
        // nothing of it.
        std::lock_guard lock(gate);
        Puts << put;
        co_return;
    }
    QList<Put> Taken()
    {
        std::lock_guard lock(gate);
        // Returns the puts and leaves the list empty in one step under the lock. A later
        // expectation in the same test therefore covers just the sends made since the previous
        // call.
        return std::exchange(Puts, {});
    }
};

// The message of an InvalidOperationException the task failed with.
template <typename T>
QString RefusalOf(QCoro::Task<T> task)
{
    // Only this exception type counts as a refusal. One that is not an InvalidOperationException
    // passes through and fails the test by itself.
    try {
        Testing::waitFor(std::move(task));
    } catch (const Corvanti::InvalidOperationException &e) {
        return Corvanti::describeException(e);
    }
    // A task that succeeds yields a text that matches none of the expected refusals, so a missing
    // refusal shows up as a readable mismatch.
    return QStringLiteral("(no refusal)");
}

// Builds a history entry in one of two consistent states: unseen means missed, not accepted and
// still to be marked read; otherwise the call was accepted and ended by a local hangup.
Models::CallHistoryItem Row(quint64 callId, const QString &conversationId, qint64 timestampMs, bool unseen = false)
{
    Models::CallHistoryItem item;
    item.CallId = callId;
    item.ConversationId = conversationId;
    // The peer is set for the one-to-one conversation only; link conversations leave it null.
    item.PeerServiceId = conversationId == OtherAci ? OtherAci : QString();
    item.Accepted = !unseen;
    item.EndReason = unseen ? Models::DirectCallEndReason::Missed : Models::DirectCallEndReason::LocalHangup;
    item.TimestampMs = timestampMs;
    item.Unseen = unseen;
    return item;
}

// Adds a recording Wire to the receive fixture, so a test can check three things after a command:
// the row in the store, what was sent to whom, and which events were announced.
class CallCommands : public ReceiveTest {
protected:
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    void SetUp() override
    {
        // The base set-up comes first because the next line reaches into the instance, which must
        // exist by then.
        ReceiveTest::SetUp();
        instance->SendCalls->Scripted = wire;
    }
    // The commands are called through the interface the client implements; tests that need a step
    // below it go through CallOps().
    Quelvan::Core::Abstractions::ICallCommands &calls() { return *instance->client; }
    void Store(const Models::CallHistoryItem &item) { Testing::waitFor(store().UpsertCallHistoryAsync(item)); }
    // Stores a link in the state the arguments describe: an empty passkey makes it a link somebody
    // else administers, and a deletion time other than 0 makes it one deleted here.
    Models::CallLinkRow StoreLink(const QByteArray &rootKey, const QByteArray &adminPasskey, qint64 deletedAtMs = 0)
    {
        Models::CallLinkRow row;
        row.RootKey = rootKey;
        // The room id is derived from the root key as the code under test derives it, so a row
        // stored here is found again from its key. The optional is dereferenced unchecked, so the
        // key must be one a room can be derived from; the tests pass 16 bytes.
        row.RoomId =
            Quelvan::Core::Util::CallingSfu::RoomIdHex(*Quelvan::Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey));
        row.AdminPasskey = adminPasskey;
        row.DeletedAtMs = deletedAtMs;
        // 2100-01-01 00:00 UTC in Unix seconds (47482 days of 86400), so expiry plays no part in
        // these tests.
        row.ExpirationUnixSeconds = 4102444800;
        Testing::waitFor(store().UpsertCallLinkAsync(row));
        return row;
    }
    // The prefix followed by the room id is the conversation id under which a link's calls are
    // listed and looked up.
    static QString ConversationOf(const Models::CallLinkRow &row) { return QStringLiteral("calllink:") + row.RoomId; }
};

} // namespace

// The two refusals differ, which tells the steps apart: "没有这个聊天" (no such chat) comes from the
// conversation lookup, "群通话尚未接上" (group calls not connected) comes after a stored group was
// recognised by its id.
TEST_F(CallCommands, AnUnknownConversationIsRefusedAndAGroupIdStartsAGroupCall)
{
    EXPECT_EQ(RefusalOf(calls().StartDirectCallAsync(QStringLiteral("nobody"), false)), QStringLiteral("没有这个聊天"));
    // Without an SFU this profile has no group calls, and a group id is refused as one.
    EXPECT_FALSE(calls().CanJoinGroupCalls());
    // The prefix is followed by 64 hex digits, which stand for 32 bytes.
    const QString group = QStringLiteral("GROUP:") + QStringLiteral("ab").repeated(32);
    StoreConversation(group, false);
    EXPECT_EQ(RefusalOf(calls().StartDirectCallAsync(group, false)), QStringLiteral("群通话尚未接上"));
    // Neither refused start may have sent anything to a peer first.
    EXPECT_TRUE(wire->Taken().isEmpty());
}

// Each command here either finds nothing to change or is refused for its input. One seen entry is
// stored on the way, and it has to be there unchanged in number at the end, with no sync sent and
// no event raised.
TEST_F(CallCommands, HistoryChangesThatFindNothingStoreSendAndAnnounceNothing)
{
    // An empty history: clearing and marking read find nothing.
    Testing::waitFor(calls().ClearCallHistoryAsync());
    Testing::waitFor(calls().MarkCallHistoryReadAsync());

    // Nothing unseen: 0 changed.
    Store(Row(5, OtherAci, now - 5000));
    Testing::waitFor(calls().MarkCallHistoryReadAsync());
    // The second argument is the same service id in upper case, so neither spelling may turn the
    // seen entry into a change.
    Testing::waitFor(calls().MarkCallHistoryReadInConversationAsync(OtherAci, OtherAci.toUpper()));
    // Call id 0 is no entry, and nothing is deleted.
    EXPECT_EQ(RefusalOf(calls().DeleteCallHistoryAsync(Row(0, OtherAci, now - 5000))), QStringLiteral("通话记录无效"));
    // A conversation id of blanks is refused with the same text as call id 0, "通话记录无效" (invalid
    // call record), although call id 5 does exist in the store.
    EXPECT_EQ(RefusalOf(calls().DeleteCallHistoryAsync(Row(5, QStringLiteral(" "), now - 5000))),
              QStringLiteral("通话记录无效"));
    // The entry with id 5 is still there, so the refused deletions did not fall back to matching
    // on the call id alone.
    EXPECT_EQ(Testing::waitFor(store().ListCallHistoryAsync(10)).size(), 1);

    EXPECT_TRUE(wire->Taken().isEmpty());
    EXPECT_TRUE(Events().isEmpty());
}

// Four entries cover the cases: an ordinary call, a link deleted here, a live link, and a link of
// which the store has no row. Just the second is filtered out of the list.
TEST_F(CallCommands, CallLinkEntriesAreHiddenOnlyWhenTheirLinkIsDeletedHere)
{
    const auto deleted = StoreLink(QByteArray(16, '\x41'), {}, now - 100);
    const auto live = StoreLink(QByteArray(16, '\x42'), {});
    // Well formed, but no link row is stored for it. A missing row must not be read as a deleted
    // one, so its entry stays visible.
    const QString unknown = QStringLiteral("calllink:") + QStringLiteral("cd").repeated(32);
    Store(Row(1, OtherAci, now - 4000));
    Store(Row(2, ConversationOf(deleted), now - 3000));
    Store(Row(3, ConversationOf(live), now - 2000));
    Store(Row(4, unknown, now - 1000));
    QList<quint64> ids;
    for (const auto &item : Testing::waitFor(calls().ListCallHistoryAsync(50)))
        ids << item.CallId;
    // The store's placeholder of the live link may be listed too; the deleted one never.
    EXPECT_FALSE(ids.contains(2));
    EXPECT_TRUE(ids.contains(1));
    EXPECT_TRUE(ids.contains(3));
    EXPECT_TRUE(ids.contains(4));
}

// The store, the send and the event are checked together: one missed call marked read gives one
// changed row, one sync and one announcement.
TEST_F(CallCommands, AHistoryChangeIsSyncedToTheOtherDeviceOnly)
{
    const auto missed = Row(101, OtherAci, now - 1000, true);
    Store(missed);
    // A service id equal to the conversation's in another case looks at the conversation only.
    Testing::waitFor(calls().MarkCallHistoryReadInConversationAsync(OtherAci, OtherAci.toUpper()));
    EXPECT_FALSE(Testing::waitFor(store().GetCallHistoryAsync(missed.CallId, OtherAci))->Unseen);
    // The account has devices 2 and 3 and this one is 2, which leaves 3. The list has a single
    // put, so the second spelling of the id caused no second sync, and history syncs go out as not
    // urgent.
    EXPECT_EQ(wire->Taken(), (QList<Put>{Put{SelfAci, {3}, false}}));
    EXPECT_EQ(Events(), (QList<SidecarEvent>{SidecarEvent::CallHistoryChanged{}}));
}

// Syncing is secondary to the local change: with nobody to sync to, marking read, deleting and
// clearing still complete, change the store and are announced. The direct sync call at the end
// shows the error that those commands keep from their caller.
TEST_F(CallCommands, WithoutAnotherDeviceTheSyncFailsButEachChangeIsAnnounced)
{
    {
        std::lock_guard lock(wire->gate);
        // Leaves this device alone on the account, so removing it from the list of recipients
        // leaves none.
        wire->OwnDevices = {2};
    }
    const auto missed = Row(101, OtherAci, now - 1000, true);
    Store(missed);
    Testing::waitFor(calls().MarkCallHistoryReadAsync());
    EXPECT_FALSE(Testing::waitFor(store().GetCallHistoryAsync(missed.CallId, OtherAci))->Unseen);
    Testing::waitFor(calls().DeleteCallHistoryAsync(missed));
    EXPECT_FALSE(Testing::waitFor(store().GetCallHistoryAsync(missed.CallId, OtherAci)).has_value());
    Store(Row(102, OtherAci, now - 500));
    Testing::waitFor(calls().ClearCallHistoryAsync());
    EXPECT_TRUE(Testing::waitFor(store().ListCallHistoryAsync(10)).isEmpty());
    EXPECT_TRUE(wire->Taken().isEmpty());
    // One event for each of the three commands: mark read, delete, clear. The two Store calls in
    // between write to the store directly and announce nothing.
    EXPECT_EQ(Events(), (QList<SidecarEvent>(3, SidecarEvent::CallHistoryChanged{})));

    rovoziservice::Content content;
    // Any call log event will do here; the id merely makes the content a sync message with
    // something in it.
    content.mutable_syncmessage()->mutable_calllogevent()->set_callid(1);
    try {
        instance->OnInstance([&] { return instance->client->CallOps().SendCallEventSyncAsync(content, {}); });
        // Reached only when the send did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "sent without another device";
    } catch (const std::exception &e) {
        // Compared as a prefix ("no other device to sync to"), so the message may carry more
        // detail after it.
        EXPECT_TRUE(Corvanti::describeException(e).startsWith(QStringLiteral("没有可同步的其他设备")))
            << Corvanti::describeException(e).toStdString();
    }
}

// Every case is arranged so that an earlier check has to win over a later one that would also
// refuse. That pins the order: valid link, administrator, name length, credentials.
TEST_F(CallCommands, CallLinkEditsAreCheckedInOrder)
{
    const auto admin = StoreLink(QByteArray(16, '\x51'), QByteArray(16, 'p'));
    const auto joined = StoreLink(QByteArray(16, '\x52'), {});
    // It has no passkey either, so a refusal as an invalid link, and not as "administrators only",
    // shows that deletion is looked at first.
    const auto gone = StoreLink(QByteArray(16, '\x53'), {}, now - 100);
    struct Case {
        QString conversationId;
        QString name;
        QString refusal;
    };
    // The texts mean, in order: invalid link (twice), only an administrator may change it, name
    // too long, call links not connected. The limit is on bytes: 85 characters of 3 bytes are 255
    // and get past the check, 86 are 258 and do not.
    const QList<Case> cases{
        {QStringLiteral("calllink:short"), QString(), QStringLiteral("通话链接无效")},
        {ConversationOf(gone), QString(), QStringLiteral("通话链接无效")},
        {ConversationOf(joined), QString(), QStringLiteral("只有管理员可以改通话链接")},
        // 86 three-byte characters: 258 bytes.
        {ConversationOf(admin), QString(86, QChar(0x4E2D)), QStringLiteral("通话链接名称太长")},
        // 85 of them fit; this profile has no call-link credentials.
        {ConversationOf(admin), QString(85, QChar(0x4E2D)), QStringLiteral("通话链接尚未接上")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        EXPECT_EQ(RefusalOf(calls().UpdateCallLinkAsync(c.conversationId, c.name, true)), c.refusal);
    }
    // Deleting has its own wording of the administrator check, and it too comes before the missing
    // credentials are noticed.
    EXPECT_EQ(RefusalOf(calls().DeleteCallLinkAsync(ConversationOf(joined))),
              QStringLiteral("只有管理员可以删除通话链接"));
    EXPECT_EQ(RefusalOf(calls().CreateCallLinkAsync()), QStringLiteral("通话链接尚未接上"));
    // The whole row is compared, so none of the refused edits wrote a name or restriction before
    // failing.
    EXPECT_EQ(Testing::waitFor(store().GetCallLinkByRoomIdAsync(admin.RoomId)), admin);
    // The checks are local: nothing was asked of the service, not even by the case that got as far
    // as the credentials.
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(Events().isEmpty());
}

// Joining has two halves. The link is stored, synced and announced first, and then the call is
// started, which this profile refuses. The first half must survive the failure of the second.
TEST_F(CallCommands, JoiningAnUnknownLinkStoresAndAnnouncesItBeforeTheCallStarts)
{
    const QByteArray rootKey(16, '\x61');
    const QString conversationId = *Quelvan::Core::Util::CallLinkUrl::TryConversationId(rootKey);
    // The call itself is refused on this profile, after the link was stored and sent.
    EXPECT_EQ(RefusalOf(calls().JoinCallLinkAsync(rootKey)), QStringLiteral("通话链接尚未接上"));
    const auto stored = Testing::waitFor(calls().GetStoredCallLinkAsync(conversationId));
    // A link joined by its key is stored with that key but without a passkey or a name: joining
    // makes nobody its administrator, and no name has been learned yet.
    EXPECT_EQ(stored.RootKey, rootKey);
    EXPECT_TRUE(stored.AdminPasskey.isEmpty());
    EXPECT_FALSE(stored.Name.has_value());
    // The new link goes to the account's other device as urgent, unlike the history syncs, which
    // are not.
    EXPECT_EQ(wire->Taken(), (QList<Put>{Put{SelfAci, {3}, true}}));
    const auto events = Events();
    // An assertion that stops the test, because the first and last events are read next and an
    // empty list has neither.
    ASSERT_GE(events.size(), 2) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], SidecarEvent{SidecarEvent::CallHistoryChanged{}}) << ::testing::PrintToString(events);
    // The refused call is also reported as an error event, and it comes after the announcement of
    // the stored link.
    EXPECT_TRUE(events.last().As<SidecarEvent::Error>()) << ::testing::PrintToString(events);

    // A link deleted here is joined without being stored again.
    const auto gone = StoreLink(QByteArray(16, '\x62'), QByteArray(16, 'p'), now - 100);
    // A snapshot from before the join, so that the comparison after it covers the deletion time
    // and the passkey as well.
    const auto goneStored = Testing::waitFor(store().GetCallLinkByRoomIdAsync(gone.RoomId));
    EXPECT_EQ(RefusalOf(calls().JoinCallLinkAsync(gone.RootKey)), QStringLiteral("通话链接尚未接上"));
    EXPECT_EQ(Testing::waitFor(store().GetCallLinkByRoomIdAsync(gone.RoomId)), goneStored);
    EXPECT_TRUE(wire->Taken().isEmpty());
    // The same deleted link is refused as invalid when named by its conversation, while its root
    // key above got as far as starting the call.
    EXPECT_EQ(RefusalOf(calls().JoinCallLinkConversationAsync(ConversationOf(gone))), QStringLiteral("通话链接无效"));
}

namespace {

// An instance whose group calls go to the fake SFU, with a scripted group authorisation.
class GroupCalls : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    Corvanti::Testing::FakeSfu sfu;
    // The client gets a plain pointer to these devices, so they have to outlive the instance.
    EngineTest::ToneDevices sound{440.0};
    std::shared_ptr<EchoProtocol> protocol = std::make_shared<EchoProtocol>();
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::unique_ptr<Instance> instance;
    // Counts how often an authorisation was asked for. Atomic because the callback that raises it
    // can run on another thread than the test that reads it.
    std::atomic<int> auths{0};

    void SetUp() override
    {
        // The chat service answers 404 to everything; it exists to be counted, and nothing in
        // these tests depends on what it says.
        service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(404, ""); });
        service.start();
        instance = std::make_unique<Instance>(
            temp, service,
            [p = protocol](auto, auto) {
                return std::shared_ptr<Quelvan::LibRovozi::Protocol::IRovoziProtocolService>(p);
            },
            [this](Quelvan::Core::RovoziServerOptions &options, RovoziClientOrchestrator::Parts &parts,
                   std::shared_ptr<Http::IChatApiTransports> &) {
                // The extra slashes must not reach the request: the join test expects the path to
                // be exactly "/v2/conference/participants".
                options.SfuUrl = sfu.Url() + QStringLiteral("//");
                parts.CallMedia.AudioDevices = &sound;
                // Replaces the group authorisation that would need a real group and server. It
                // runs once per SFU request that needs one, and the counter lets a test show that
                // a refused join did not get this far.
                parts.CallingAuth =
                    [this](QString conversationId,
                           std::stop_token) -> QCoro::Task<std::optional<CallOperations::GroupCallingAuth>> {
                    ++auths;
                    // Dropping the 6 characters of "GROUP:" and lowering the rest gives the room
                    // name, so "GROUP:abab…" becomes "abab…", the value the join test looks for in
                    // X-Room-Id.
                    std::optional<CallOperations::GroupCallingAuth> auth =
                        CallOperations::GroupCallingAuth{conversationId.mid(6).toLower(), QStringLiteral("Basic Zm9v")};
                    co_return auth;
                };
            });
        instance->SendCalls->Scripted = wire;
        // The store is opened before the account is put into it and into the client; the commands
        // need the account's own id to sync to its other devices.
        Testing::waitFor(instance->store->InitializeAsync());
        const auto account = MakeAccount();
        instance->store->SetSelfAci(account.Aci);
        instance->client->State().SetAccountAndProtocol(std::make_shared<const Models::AccountCredentials>(account),
                                                        protocol);
        instance->rest->SetDeviceAuth(account.Aci, account.DeviceId, account.Password);
    }
    // Needed before the members go: auths is declared after instance and would be destroyed first,
    // while the authorisation callback in the client still refers to it.
    void TearDown() override { instance.reset(); }
};

} // namespace

// A server-side exception has to end as an ordinary failed join. The fake's handler throws on its
// own thread, where an exception that escaped would terminate the whole test program.
TEST_F(GroupCalls, AnSfuThatFailsWhileAnsweringFailsTheJoinWithoutEndingTheProcess)
{
    // The SFU's handler throws on its server thread (as a bad key once made it do).
    sfu.Http().setHandler([](const Testing::HttpRequest &) -> Testing::HttpResponse {
        throw Corvanti::ArgumentException(QStringLiteral("Expected 33-byte DJB public key"),
                                          QStringLiteral("serializedPublicKey"));
    });
    Quelvan::Core::Util::GroupCallJoinParams join;
    join.ConversationId = QStringLiteral("GROUP:") + QStringLiteral("ab").repeated(32);
    join.IceUfrag = QStringLiteral("ufrag");
    join.IcePwd = QStringLiteral("pwd");
    // The right length of 32 bytes, so the join passes its own check and the request really
    // reaches the throwing handler.
    join.DhePublicKey = QByteArray(32, 'k');
    // The failure comes back as an empty result, not as an exception.
    EXPECT_FALSE(instance->OnInstance([&] { return instance->client->CallOps().JoinGroupCallAsync(join, {}); }));
    // One request and one authorisation: the join did reach the SFU, and it was not repeated after
    // the failure.
    ASSERT_EQ(sfu.Http().requestCount(), 1);
    EXPECT_EQ(sfu.Http().requests().first().method, "PUT");
    EXPECT_EQ(auths.load(), 1);
}

// Covers the path from the start command to the PUT on the SFU for a conversation recognised as a
// group by its id alone, and then checks the request's headers and body field by field.
TEST_F(GroupCalls, AGroupIdWithoutTheGroupFlagJoinsWithTheBodyTheSfuExpects)
{
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    EXPECT_TRUE(calls.CanJoinGroupCalls());
    // A key of the wrong length asks nothing.
    Quelvan::Core::Util::GroupCallJoinParams wrong;
    wrong.ConversationId = QStringLiteral("group:") + QStringLiteral("ab").repeated(32);
    // One byte more than the 32 a raw key has. The join is given up before an authorisation is
    // asked for, which the two zero counts below show.
    wrong.DhePublicKey = QByteArray(33, 'k');
    EXPECT_FALSE(instance->OnInstance([&] { return instance->client->CallOps().JoinGroupCallAsync(wrong, {}); }));
    EXPECT_EQ(sfu.Http().requestCount(), 0);
    EXPECT_EQ(auths.load(), 0);

    const QString group = QStringLiteral("GROUP:") + QStringLiteral("ab").repeated(32);
    // IsGroup is deliberately left unset; the id has to be enough to choose a group call over a
    // direct one.
    Models::Conversation conversation;
    conversation.Id = group;
    conversation.ServiceId = group;
    Testing::waitFor(instance->store->UpsertConversationAsync(conversation));
    Testing::waitFor(calls.StartDirectCallAsync(group, false));
    // The start command can return before the join has been sent, so the PUT is waited for. The
    // assertion stops the test on a timeout, since the checks below would otherwise read an empty
    // request.
    ASSERT_TRUE(Testing::waitUntil(
        [&] {
            const auto requests = sfu.Http().requests();
            return std::any_of(requests.begin(), requests.end(), [](const auto &r) { return r.method == "PUT"; });
        },
        std::chrono::seconds(20)));
    Testing::HttpRequest join;
    for (const auto &request : sfu.Http().requests())
        if (request.method == "PUT")
            join = request;
    EXPECT_EQ(join.path, "/v2/conference/participants");
    EXPECT_EQ(join.header("Authorization"), "Basic Zm9v");
    EXPECT_EQ(join.header("X-Room-Id"), QStringLiteral("ab").repeated(32).toLatin1());
    const QJsonObject body = QJsonDocument::fromJson(join.body).object();
    // QJsonObject lists its keys in sorted order, so this comparison is exact: a missing or an
    // additional field fails it. There is no adminPasskey, which belongs to call links.
    EXPECT_EQ(body.keys(),
              (QStringList{QStringLiteral("dhePublicKey"), QStringLiteral("hkdfExtraInfo"), QStringLiteral("icePwd"),
                           QStringLiteral("iceUfrag"), QStringLiteral("requiresSvc")}));
    const QString key = body.value(u"dhePublicKey").toString();
    // 32 bytes in hex are 64 characters, and they have to be lower case.
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key, key.toLower());
    // The default "none" comes back when the field is missing or not a string, so this tells an
    // empty string that was sent from one that was left out.
    EXPECT_EQ(body.value(u"hkdfExtraInfo").toString(QStringLiteral("none")), QString());
    EXPECT_EQ(body.value(u"requiresSvc"), QJsonValue(false));
    // Ends the call while the fake SFU and the sound devices are still there.
    Testing::waitFor(calls.HangupCallAsync());
}

// A media key arrives in a message from an account, but it claims to be for a device number in the
// call. It may be used only if the SFU says that this number belongs to that account. The test
// sends a false claim before and after the true key and then checks that the peer's message can
// still be read.
TEST_F(GroupCalls, AMediaKeyOverMessagingOpensOnlyTheDeviceTheSfuNamesForItsSender)
{
    // A real group: the master key stored, the SFU naming each device's user by its service id
    // encrypted with the group's secret params.
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    // The group ids and encrypted user ids below come from the native library, so the test cannot
    // go on without it.
    ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
    using Quelvan::LibRovozi::Native::GroupV2Native;
    const QByteArray master(32, '\x6c');
    const QString group = GroupV2Native::FromMasterKey(master);
    // A real member of the group who is not in the call, so the claim cannot be turned down merely
    // for coming from a stranger.
    const QString claimer = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    Models::Conversation conversation;
    conversation.Id = group;
    // The service id is derived from the master key, which is how the client gets at the group's
    // secret params later.
    conversation.ServiceId = GroupV2Native::MasterKeyServiceId(master);
    conversation.Title = QStringLiteral("Keys");
    conversation.IsGroup = true;
    Testing::waitFor(instance->store->UpsertConversationAsync(conversation));
    Testing::waitFor(instance->store->ReplaceGroupMembersAsync(group, QStringList{SelfAci, OtherAci, claimer}, 1));
    const QByteArray secret = *GroupV2Native::TryGetSecretParams(master);
    // Gives the form in which the SFU names a user. The client has to decrypt it with the same
    // secret to learn whose device it is.
    const auto opaque = [&](const QString &serviceId) {
        return Corvanti::Testing::FakeSfu::OpaqueUserId(secret, serviceId).toStdString();
    };

    // The group's call rings here (a member's call update, as the receive path hands it on) and is
    // answered: the call joins the SFU.
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    instance->OnInstance([&] {
        return instance->client->Envelopes().HandleGroupCallUpdate(group, QStringLiteral("era-keys"), OtherAci, 0, {});
    });
    Testing::waitFor(calls.AcceptIncomingCallAsync());
    ASSERT_TRUE(sfu.WaitIceConnected());
    // The device number the SFU gave this client; the client must be in the device list too, next
    // to the peer.
    const quint32 own = sfu.DemuxId();
    Corvanti::Testing::SfuParticipant &peer = sfu.AddParticipant(0x700);
    // TakeEvents hands events out once, so they are collected here. An event that arrived during
    // an earlier wait still counts for a later one.
    QList<Quelvan::Core::Models::SidecarEvent> events;
    const auto seen = [&](auto condition) {
        return Testing::waitUntil(
            [&] {
                events << instance->TakeEvents();
                return std::any_of(events.begin(), events.end(), condition);
            },
            std::chrono::seconds(20));
    };
    // Delivers a media key for the peer's device number as if sender had sent it. The number is
    // the same whoever sends, so the sender is the one thing that tells a true key from a false
    // claim.
    const auto key = [&](const QString &sender, const QByteArray &media) {
        const rovoziservice::Content content = Quelvan::Core::Util::GroupCallOpaqueWire::MediaKey(
            *Quelvan::Core::Util::GroupCallOpaqueWire::TryGroupId(group), 0, media, peer.DemuxId());
        rovoziservice::Envelope envelope = ReceiveTest::Envelope(content, sender);
        instance->OnInstance([&] { return instance->client->Envelopes().HandleEnvelopeAsync(envelope); });
    };

    // Another member claims the peer's device before the SFU has named it: held, not taken.
    key(claimer, QByteArray(32, 'z'));
    group_call::SfuToDevice joined;
    auto *listed = joined.mutable_device_joined_or_left()->mutable_peek_info();
    // The same era as in the ring, so the list belongs to the call that was accepted.
    listed->set_era_id("era-keys");
    // Ties the peer's number to OtherAci. From here on the claimer's held key can be recognised as
    // foreign, and a key from OtherAci as the owner's.
    for (const auto &[demux, user] : {std::pair{own, opaque(SelfAci)}, std::pair{peer.DemuxId(), opaque(OtherAci)}}) {
        auto *device = listed->add_devices();
        device->set_demux_id(demux);
        device->set_opaque_user_id(user);
    }
    sfu.SendSfuToDevice(joined, 1);
    // The peek has reached the session (its owners are bound in the same turn of the call queue).
    ASSERT_TRUE(seen([&](const Quelvan::Core::Models::SidecarEvent &event) {
        // A session change without a session is skipped by the null check; the one waited for
        // lists the peer among its active joiners.
        const auto *changed = event.As<Quelvan::Core::Models::SidecarEvent::CallSessionChanged>();
        return changed && changed->Session &&
               std::ranges::any_of(changed->Session->ActiveJoiners,
                                   [&](const auto &joiner) { return joiner.DemuxId == peer.DemuxId(); });
    }));
    // The owner's key is taken; the other member's claim after it is not.
    key(OtherAci, peer.Secret());
    // Sent after the good key to show that it does not replace it: were the 32 bytes of 'z' taken
    // now, the reaction below could not be decrypted.
    key(claimer, QByteArray(32, 'z'));
    group_call::DeviceToDevice reaction;
    reaction.mutable_reaction()->set_value("hello");
    // Encrypted by the peer with its own secret, the one OtherAci's message carried, so its
    // arrival proves which key the client holds.
    peer.SendMessage(reaction);
    EXPECT_TRUE(seen([&](const Quelvan::Core::Models::SidecarEvent &event) {
        const auto *got = event.As<Quelvan::Core::Models::SidecarEvent::CallReaction>();
        return got && got->DemuxId == peer.DemuxId() && got->Value == QStringLiteral("hello");
    }));
    Testing::waitFor(calls.HangupCallAsync());
}

// Creating a link throws, while peeking at one returns an empty result. Both have to decide this
// locally, without asking the chat service or the SFU.
TEST_F(GroupCalls, ACallLinkOnASelfHostedProfileIsRefusedBeforeAnyRequest)
{
    // With the library available, the refusal must come from the profile and not from missing
    // native code.
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    QString refusal;
    try {
        Testing::waitFor(calls.CreateCallLinkAsync());
    } catch (const Corvanti::InvalidOperationException &e) {
        refusal = Corvanti::describeException(e);
    }
    EXPECT_EQ(refusal, QStringLiteral("通话链接尚未接上"));
    // Any key that yields a room will do; the peek ends before the link is looked up on a server.
    EXPECT_FALSE(Testing::waitFor(calls.PeekCallLinkAsync(QByteArray(16, '\x74'))));
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_EQ(sfu.Http().requestCount(), 0);
}

namespace {

// An official-profile instance with the stand-in library: call-link credentials from the chat
// service's scripted answer, the link's room on the fake SFU.
class LinkCalls : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    Corvanti::Testing::FakeSfu sfu;
    std::shared_ptr<EchoProtocol> protocol = std::make_shared<EchoProtocol>();
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::shared_ptr<RestTesting::RecordingTransports> transports = std::make_shared<RestTesting::RecordingTransports>();
    std::unique_ptr<Instance> instance;
    // Taken once, so the credential's day and the times stored by a test agree with each other.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Guards sfuLink and peek, which the SFU's handler reads on its server thread while the test's
    // thread replaces them.
    std::mutex gate;
    QByteArray sfuLink; // the call-link answer's JSON
    QByteArray peek;    // the participants answer's JSON

    void SetUp() override
    {
        setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
        ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
        service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(404, ""); });
        service.start();
        // Days since 1970: 1700000000000 ms are 1700000000 s, and divided by 86400 that is day
        // 19675.
        const qint64 day = now / 1000 / 86400;
        // One call-link credential, redeemable today, is enough for a test that does not script
        // its own answer.
        transports->log->answer = {200, QStringLiteral(R"({"credentials":[],"callLinkAuthCredentials":)"
                                                       R"([{"credential":"Y3JlZA==","redemptionTime":%1}]})")
                                            .arg(day)};
        instance = std::make_unique<Instance>(
            temp, service,
            [p = protocol](auto, auto) {
                return std::shared_ptr<Quelvan::LibRovozi::Protocol::IRovoziProtocolService>(p);
            },
            [this](Quelvan::Core::RovoziServerOptions &options, RovoziClientOrchestrator::Parts &,
                   std::shared_ptr<Http::IChatApiTransports> &chat) {
                // The profile is applied first and the addresses are set after it, so the test's
                // own values are the ones that hold.
                options.ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
                options.ApiBaseUrl = QStringLiteral("https://127.0.0.1:9/");
                options.SfuUrl = sfu.Url();
                // Chat requests go to the recording transports, which answer them and keep them
                // for inspection, so the API address above is not contacted.
                chat = transports;
            });
        instance->SendCalls->Scripted = wire;
        Testing::waitFor(instance->store->InitializeAsync());
        const auto account = MakeAccount();
        instance->store->SetSelfAci(account.Aci);
        instance->client->State().SetAccountAndProtocol(std::make_shared<const Models::AccountCredentials>(account),
                                                        protocol);
        instance->rest->SetDeviceAuth(account.Aci, account.DeviceId, account.Password);
        // Answers by path. A link's own resource returns sfuLink, except to a DELETE, which gets
        // an empty object; the participants path returns peek whatever the method is, or 404 while
        // peek is empty.
        sfu.Http().setHandler([this](const Testing::HttpRequest &request) {
            std::lock_guard lock(gate);
            if (request.path == "/v1/call-link" && request.method != "DELETE")
                return Testing::HttpResponse::text(200, sfuLink, "application/json");
            if (request.path == "/v1/call-link")
                return Testing::HttpResponse::text(200, "{}", "application/json");
            if (request.path == "/v2/conference/participants" && !peek.isEmpty())
                return Testing::HttpResponse::text(200, peek, "application/json");
            return Testing::HttpResponse::text(404, "");
        });
    }
    // The instance goes first, so no client request can reach the SFU's handler while the strings
    // and the mutex it uses are being destroyed; they are declared after the SFU and go before it.
    void TearDown() override { instance.reset(); }
    Models::CallLinkRow StoreAdminLink(const QByteArray &rootKey, qint64 expiration)
    {
        Models::CallLinkRow row;
        row.RootKey = rootKey;
        row.RoomId =
            Quelvan::Core::Util::CallingSfu::RoomIdHex(*Quelvan::Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey));
        // The passkey is what makes this client the link's administrator, with the right to edit
        // and delete it.
        row.AdminPasskey = QByteArray(16, 'p');
        row.ExpirationUnixSeconds = expiration;
        Testing::waitFor(instance->store->UpsertCallLinkAsync(row));
        return row;
    }
    // Counts since the start of the test and over all paths, so expected numbers add up over the
    // steps of a test.
    int SfuRequests(const QByteArray &method)
    {
        int n = 0;
        for (const auto &request : sfu.Http().requests())
            n += request.method == method ? 1 : 0;
        return n;
    }
};

} // namespace

// Two separate rules on one link: an answer without an expiration must not wipe the stored one,
// and a link whose call has people in it is not deleted.
TEST_F(LinkCalls, AnEditKeepsTheStoredExpirationWhenTheSfuGivesNoneAndADeleteWaitsForTheCallToEnd)
{
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    const auto link = StoreAdminLink(QByteArray(16, '\x71'), 4102444800);
    const QString conversationId = QStringLiteral("calllink:") + link.RoomId;
    {
        std::lock_guard lock(gate);
        // The answer differs from the request on purpose. Its expiration of 0 stands for none, and
        // its restriction is not the one being asked for.
        sfuLink = R"({"restrictions":"adminApproval","revoked":false,"expiration":0})";
    }
    Testing::waitFor(calls.UpdateCallLinkAsync(conversationId, QStringLiteral("Team"), false));
    const auto edited = Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId));
    ASSERT_TRUE(edited);
    // The stored value survives; taking over the 0 would have lost the date.
    EXPECT_EQ(edited->ExpirationUnixSeconds, 4102444800);
    EXPECT_EQ(edited->Name, QStringLiteral("Team"));
    // The update was made with false, which is stored as "none", even though the SFU's answer said
    // "adminApproval".
    EXPECT_EQ(edited->Restrictions, QStringLiteral("none"));
    EXPECT_EQ(SfuRequests("PUT"), 1);

    // Two devices are in its call: nothing is deleted.
    {
        std::lock_guard lock(gate);
        // Two entries under "participants" make the call count as running when the delete looks at
        // it.
        peek = R"({"eraId":"era1","maxDevices":8,"participants":[{"opaqueUserId":"a","demuxId":16},)"
               R"({"opaqueUserId":"b","demuxId":32}],"pendingClients":[]})";
    }
    QString refusal;
    try {
        Testing::waitFor(calls.DeleteCallLinkAsync(conversationId));
    } catch (const Corvanti::InvalidOperationException &e) {
        refusal = Corvanti::describeException(e);
    }
    // "Call in progress, delete it once it has ended". The check comes before the DELETE request
    // and before the row is marked, as the next two lines show.
    EXPECT_EQ(refusal, QStringLiteral("通话进行中，结束后再删"));
    EXPECT_EQ(SfuRequests("DELETE"), 0);
    EXPECT_EQ(Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId))->DeletedAtMs, 0);
}

// A peek refreshes what is known about a link, and the SFU still knows this room. The refreshed
// row must keep its deletion time, or a deleted link would reappear in the history.
TEST_F(LinkCalls, APeekNeverRevivesALinkDeletedHere)
{
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    auto link = StoreAdminLink(QByteArray(16, '\x72'), 4102444800);
    // Brings the row into the state a finished deletion leaves: a deletion time and no passkey.
    link.DeletedAtMs = now - 1000;
    link.AdminPasskey.clear();
    Testing::waitFor(instance->store->UpsertCallLinkAsync(link));
    {
        std::lock_guard lock(gate);
        // 100 seconds later than the stored expiration, so a changed value shows that the peek did
        // write to the row.
        sfuLink = R"({"restrictions":"none","revoked":false,"expiration":4102444900})";
    }
    const auto peeked = Testing::waitFor(calls.PeekCallLinkAsync(link.RootKey));
    ASSERT_TRUE(peeked);
    EXPECT_TRUE(peeked->Found);
    const auto stored = Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId));
    ASSERT_TRUE(stored);
    // Read together with the next line: the expiration was updated while the deletion stayed, so
    // the row was merged and not skipped.
    EXPECT_EQ(stored->DeletedAtMs, link.DeletedAtMs);
    EXPECT_EQ(stored->ExpirationUnixSeconds, 4102444900);
    for (const auto &item : Testing::waitFor(calls.ListCallHistoryAsync(50)))
        EXPECT_NE(item.ConversationId, QStringLiteral("calllink:") + link.RoomId);
}

TEST_F(LinkCalls, TodaysCredentialIsPresentedAndDayNumbersCountAsDays)
{
    const qint64 today = now / 1000 / 86400;
    const QString todaySeconds = QString::number(today * 86400);
    const QString tomorrowSeconds = QString::number((today + 1) * 86400);
    // The day itself, such as 19675, in place of 19675 × 86400 = 1699920000 seconds. Both have to
    // be understood as the same day.
    const QString dayNumber = QString::number(today);
    // The credentials as listed, and how many presentations the walk makes: it goes on past a
    // usable one until today's, and stops there.
    struct Case {
        const char *name;
        QStringList times;
        // The expected number of calls to the library's present function, counted per case.
        long presentations;
    };
    // In the first case tomorrow's credential is presented and kept, then today's is found: 2. In
    // the last, the first entry gives 1, the blank and the undecodable one cannot be presented,
    // and a second one for tomorrow is not tried, as a usable one is already held.
    const QList<Case> cases{
        {"tomorrow, today", {tomorrowSeconds, todaySeconds}, 2},
        {"today, tomorrow", {todaySeconds, tomorrowSeconds}, 1},
        {"today as a day number, today", {dayNumber, todaySeconds}, 1},
        {"tomorrow, a blank, one not base64, none for today",
         {tomorrowSeconds, QString(), QStringLiteral("!"), tomorrowSeconds},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList items;
        for (const QString &time : c.times) {
            // An empty time and "!" are markers, not times: they produce an empty credential and
            // one that is not base64. Both are dated today, so they are passed over for their
            // content and not for their day.
            const QString credential = time.isEmpty() ? QString()
                                       : time == u"!" ? QStringLiteral("!!")
                                                      : QStringLiteral("Y3JlZA==");
            items << QStringLiteral(R"({"credential":"%1","redemptionTime":%2})")
                         .arg(credential, time.isEmpty() || time == u"!" ? todaySeconds : time);
        }
        transports->log->answer = {
            200, QStringLiteral(R"({"credentials":[],"callLinkAuthCredentials":[%1]})").arg(items.join(u','))};
        FakeRovozi::ResetCalls();
        const auto auth = instance->OnInstance(
            [&] { return instance->client->CallOps().TryCallLinkSfuAuthAsync(QByteArray(16, '\x73'), {}); });
        // Even the case with nothing for today gives an authorisation, made from tomorrow's
        // credential.
        ASSERT_TRUE(auth);
        EXPECT_TRUE(auth->Authorization.startsWith(u"Bearer auth."));
        EXPECT_EQ(auth->Sfu, sfu.Url());
        EXPECT_EQ(FakeRovozi::CallCount("rovozi_call_link_auth_credential_present_deterministic"), c.presentations);
    }
}

// Compares the handler's ways of sending a call message: droppable content goes to the peer's
// devices 1 and 4 and is not urgent, content with a device id goes to that device and is urgent.
TEST_F(CallCommands, TheHandlersCallMessagesGoUrgentToOneDeviceOrDroppableToAll)
{
    auto &handler = *instance->client->Calling();
    rovoziservice::Content content;
    content.mutable_callmessage()->mutable_hangup()->set_id(9);
    instance->OnInstance([&] { return handler.SendDroppableCallContent(content, OtherAci, {}); });
    instance->OnInstance([&] { return handler.SendCallContent(content, OtherAci, 4, {}); });
    // A group-call notice without an era sends nothing.
    instance->OnInstance([&] {
        return handler.SendGroupCallUpdate(QStringLiteral("group:") + QStringLiteral("ab").repeated(32), QString(), {});
    });
    // Two puts in the order sent and no third one, so the notice with the null era was dropped
    // before the pipeline.
    EXPECT_EQ(wire->Taken(), (QList<Put>{Put{OtherAci, {1, 4}, false}, Put{OtherAci, {4}, true}}));
}

// peek stays empty here, so the participants request is answered with 404, and that counts as
// nobody in the call. The deletion then goes through on the SFU and in the store.
TEST_F(LinkCalls, ADeleteWithNobodyInTheCallDeletesTheRoomAndRecordsIt)
{
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    const auto link = StoreAdminLink(QByteArray(16, '\x75'), 4102444800);
    {
        std::lock_guard lock(gate);
        sfuLink = R"({"restrictions":"adminApproval","revoked":false,"expiration":4102444800})";
    }
    Testing::waitFor(calls.DeleteCallLinkAsync(QStringLiteral("calllink:") + link.RoomId));
    EXPECT_EQ(SfuRequests("DELETE"), 1);
    const auto stored = Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId));
    ASSERT_TRUE(stored);
    // The row is kept and marked with a time, not removed, so that the link is still known as
    // deleted; its passkey is cleared with it.
    EXPECT_GT(stored->DeletedAtMs, 0);
    EXPECT_TRUE(stored->AdminPasskey.isEmpty());
    // Deleting it again changes nothing.
    Testing::waitFor(calls.DeleteCallLinkAsync(QStringLiteral("calllink:") + link.RoomId));
    // The count has not moved: the second deletion stops at the stored mark and does not ask the
    // SFU again.
    EXPECT_EQ(SfuRequests("DELETE"), 1);
    // The whole row is compared, so the second deletion did not move the deletion time either.
    EXPECT_EQ(Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId)), stored);
}

// Follows a new link through its stations: a create credential from the chat service, the PUT on
// the SFU, the row in the store and the call that starts. Root key and passkey are generated on
// the way, so the later checks work from the returned address.
TEST_F(LinkCalls, ACreatedLinkIsPutOnTheSfuStoredAsAdminApprovedAndStarted)
{
    // One answer serves every chat request: the call-link credentials and the create credential.
    transports->log->answer = {200, QStringLiteral(R"({"credentials":[],"credential":"Y3JlYXRl",)"
                                                   R"("callLinkAuthCredentials":[{"credential":"Y3JlZA==",)"
                                                   R"("redemptionTime":%1}]})")
                                        .arg(now / 1000 / 86400)};
    {
        std::lock_guard lock(gate);
        sfuLink = R"({"restrictions":"adminApproval","revoked":false,"expiration":4102444800})";
    }
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    const QString url = Testing::waitFor(calls.CreateCallLinkAsync());
    QByteArray rootKey;
    // Recovers the root key from the address. The room id, the stored row and the session are all
    // checked against it.
    ASSERT_TRUE(Quelvan::Core::Util::CallLinkUrl::TryParse(url, rootKey)) << url.toStdString();

    bool askedToCreate = false;
    for (const auto &request : transports->log->requests)
        askedToCreate |= request.path.contains(QStringLiteral("v1/call-link/create-auth")) && request.verb == u"POST";
    EXPECT_TRUE(askedToCreate);
    const QString roomId =
        Quelvan::Core::Util::CallingSfu::RoomIdHex(*Quelvan::Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey));
    // Keeps the last matching PUT. If none was made it stays empty, and the header checks below
    // fail.
    Testing::HttpRequest put;
    for (const auto &request : sfu.Http().requests())
        if (request.method == "PUT" && request.path == "/v1/call-link")
            put = request;
    // The room asked for is the one that anybody holding the address will derive from it.
    EXPECT_EQ(put.header("X-Room-Id"), roomId.toLatin1());
    EXPECT_FALSE(put.header("Authorization").isEmpty());
    const QJsonObject body = QJsonDocument::fromJson(put.body).object();
    EXPECT_FALSE(body.value(u"adminPasskey").toString().isEmpty()) << put.body.toStdString();

    const auto stored = Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(roomId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->RootKey, rootKey);
    // The generated passkey has 16 bytes; it has to be kept, since edits and deletion depend on
    // it.
    EXPECT_EQ(stored->AdminPasskey.size(), 16);
    EXPECT_EQ(stored->Restrictions, QStringLiteral("adminApproval"));
    EXPECT_EQ(stored->ExpirationUnixSeconds, 4102444800);
    // The call starts as the link's administrator. It is announced before the creation returns; the
    // media join queued after it fails here (the test SFU has no conference) and may already have
    // ended the call, so the announcement is what is read, not the session now.
    std::optional<Models::DirectCallSession> started;
    // Takes the first change that carries a session; a later one may already report the end of the
    // call, with no session or a changed one.
    for (const auto &event : instance->TakeEvents())
        if (const auto *changed = event.As<Models::SidecarEvent::CallSessionChanged>(); changed && changed->Session) {
            started = changed->Session;
            break;
        }
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->IsCallLink);
    EXPECT_EQ(started->CallLinkRootKey, rootKey);
    // The session gets the same passkey as the stored row, so the creator joins the call as
    // administrator.
    EXPECT_EQ(started->CallLinkAdminPasskey, stored->AdminPasskey);
}

// Three links show the two separate decisions: the SFU is asked to delete a room if the link is
// live and has a passkey, while the local row is marked for live links with or without one.
TEST_F(LinkCalls, ClearingDeletesTheRoomsOfAdminLinksAndRecordsEveryLiveLinkDeleted)
{
    const auto admin = StoreAdminLink(QByteArray(16, '\x41'), 4102444800);
    // No passkey is set, so this client may not delete the room and can do no more than record the
    // link as deleted for itself.
    Models::CallLinkRow joined;
    joined.RootKey = QByteArray(16, '\x42');
    joined.RoomId = Quelvan::Core::Util::CallingSfu::RoomIdHex(
        *Quelvan::Core::Util::CallLinkUrl::TryDeriveRoomId(joined.RootKey));
    Testing::waitFor(instance->store->UpsertCallLinkAsync(joined));
    auto gone = StoreAdminLink(QByteArray(16, '\x43'), 4102444800);
    // Deleted here already (its passkey still kept): its room is not asked for again.
    gone.DeletedAtMs = now - 5000;
    Testing::waitFor(instance->store->UpsertCallLinkAsync(gone));

    instance->OnInstance([&] { return instance->client->CallOps().DeleteAllCallLinksForClearAsync({}); });
    // Only the administrator's room is deleted on the SFU.
    ASSERT_EQ(SfuRequests("DELETE"), 1);
    for (const auto &request : sfu.Http().requests())
        if (request.method == "DELETE")
            EXPECT_EQ(request.header("X-Room-Id"), admin.RoomId.toLatin1());
    // The same outcome for both live links, whether or not the SFU was involved.
    for (const auto &link : {admin, joined}) {
        const auto stored = Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(link.RoomId));
        ASSERT_TRUE(stored);
        EXPECT_NE(stored->DeletedAtMs, 0) << link.RoomId.toStdString();
        EXPECT_TRUE(stored->AdminPasskey.isEmpty());
    }
    // The earlier time stays: a link already deleted is not stamped anew by the clearing.
    EXPECT_EQ(Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(gone.RoomId))->DeletedAtMs, gone.DeletedAtMs);
}

// Looking at a link's call and joining it use the same path with GET and PUT, and both need the
// room id and a credential derived from the link's root key, which for the peek has to come from
// the stored row.
TEST_F(LinkCalls, ALinksCallIsPeekedAndJoinedWithTheLinksCredentialAndRoom)
{
    const auto link = StoreAdminLink(QByteArray(16, '\x51'), 4102444800);
    {
        std::lock_guard lock(gate);
        peek = R"({"conferenceId":"era-1","maxDevices":8,"participants":[{"opaqueUserId":"u1","demuxId":16},)"
               R"({"opaqueUserId":"u2","demuxId":32}]})";
    }
    auto &ops = instance->client->CallOps();
    const auto peeked =
        instance->OnInstance([&] { return ops.PeekGroupCallAsync(QStringLiteral("calllink:") + link.RoomId, {}); });
    ASSERT_TRUE(peeked);
    // One for each entry under "participants".
    EXPECT_EQ(peeked->DeviceCount, 2);
    // An unknown link's call is not peeked.
    EXPECT_FALSE(instance->OnInstance(
        [&] { return ops.PeekGroupCallAsync(QStringLiteral("calllink:") + QStringLiteral("ef").repeated(32), {}); }));

    // The join gets the root key and the passkey in its parameters, next to the connection values
    // that group joins carry as well.
    Quelvan::Core::Util::GroupCallJoinParams join;
    join.ConversationId = QStringLiteral("calllink:") + link.RoomId;
    join.CallLinkRootKey = link.RootKey;
    join.AdminPasskey = link.AdminPasskey;
    join.IceUfrag = QStringLiteral("ufrag");
    join.IcePwd = QStringLiteral("pwd");
    join.DhePublicKey = QByteArray(32, 'k');
    // The result is not looked at: the fake answers the PUT with the peek JSON, and the test is
    // about the request that was sent.
    instance->OnInstance([&] { return ops.JoinGroupCallAsync(join, {}); });
    QList<Testing::HttpRequest> participants;
    for (const auto &request : sfu.Http().requests())
        if (request.path == "/v2/conference/participants")
            participants << request;
    // Exactly the peek and the join. The unknown link added no request, and the assertion protects
    // the indexing below.
    ASSERT_EQ(participants.size(), 2);
    EXPECT_EQ(participants[0].method, "GET");
    EXPECT_EQ(participants[1].method, "PUT");
    for (const auto &request : participants) {
        EXPECT_EQ(request.header("X-Room-Id"), link.RoomId.toLatin1());
        // A fresh presentation of the link's credential each time.
        EXPECT_TRUE(request.header("Authorization").startsWith("Bearer auth.")) << request.header("Authorization").data();
    }
    const QJsonObject body = QJsonDocument::fromJson(participants[1].body).object();
    // The passkey travels in the body as base64, so it is decoded before the comparison with the
    // raw bytes.
    EXPECT_EQ(QByteArray::fromBase64(body.value(u"adminPasskey").toString().toLatin1()), link.AdminPasskey)
        << participants[1].body.toStdString();
}

// After the local deletion the row is pushed to the storage service, and the other devices are
// told only if the push succeeded. Both outcomes are run with the same steps on two links.
TEST_F(LinkCalls, ADeletedLinkIsPushedWithoutItsPasskeyAndAFailedPushKeepsTheDeletion)
{
    const auto push = std::make_shared<AccountTesting::PushTarget>();
    // The target is set from within the instance, in a coroutine because OnInstance runs a task.
    instance->OnInstance([&]() -> QCoro::Task<void> {
        instance->client->MessageSocket().StoragePush = push;
        co_return;
    });
    {
        std::lock_guard lock(gate);
        sfuLink = R"({"restrictions":"adminApproval","revoked":false,"expiration":4102444800})";
    }
    Quelvan::Core::Abstractions::ICallCommands &calls = *instance->client;
    // The push is taken: the other devices are told to read the storage manifest.
    const auto taken = StoreAdminLink(QByteArray(16, '\x76'), 4102444800);
    Testing::waitFor(calls.DeleteCallLinkAsync(QStringLiteral("calllink:") + taken.RoomId));
    ASSERT_EQ(push->CallLinks.size(), 1);
    EXPECT_EQ(push->CallLinks[0].RoomId, taken.RoomId);
    EXPECT_GT(push->CallLinks[0].DeletedAtMs, 0);
    EXPECT_TRUE(push->CallLinks[0].AdminPasskey.isEmpty());
    // What was pushed equals what is stored, so the row was pushed in its final state, after the
    // passkey had been removed.
    EXPECT_EQ(push->CallLinks[0], Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(taken.RoomId)));
    // A single urgent message to the account's other device, number 3.
    EXPECT_EQ(wire->Taken(), (QList<Put>{Put{SelfAci, {3}, true}}));

    // The storage service fails: the link is still deleted here and nobody is told.
    push->Throws = true;
    const auto failed = StoreAdminLink(QByteArray(16, '\x77'), 4102444800);
    Testing::waitFor(calls.DeleteCallLinkAsync(QStringLiteral("calllink:") + failed.RoomId));
    // The target records a row even when it throws, so 2 means that the second push was tried and
    // then failed.
    EXPECT_EQ(push->CallLinks.size(), 2);
    // The deletion completed without an exception and the mark is kept, although the storage
    // service did not take it.
    EXPECT_GT(Testing::waitFor(instance->store->GetCallLinkByRoomIdAsync(failed.RoomId))->DeletedAtMs, 0);
    EXPECT_TRUE(wire->Taken().isEmpty());
    // Removes the target the same way it was set, before the test ends and the instance is torn
    // down.
    instance->OnInstance([&]() -> QCoro::Task<void> {
        instance->client->MessageSocket().StoragePush.reset();
        co_return;
    });
}
