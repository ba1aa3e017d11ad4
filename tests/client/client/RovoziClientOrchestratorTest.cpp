// Connect, unlink and disposal of one client instance over real stores in a temporary folder.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/contacts/ContactSync.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "tests/client/client/ClientTestSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <thread>
#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpResponse;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;

namespace {

// Each test starts with a fresh temporary data folder from the base class and its own local HTTP
// server, both handed to the Instance it builds. A test that needs one path to answer differently
// adds a route for it and leaves the catch-all answer in place for the rest.
class Orchestrator : public Testing::TempDataDirTest {
protected:
    // Stays reachable from the tests, so they can add routes, count requests or stop it while an
    // instance is running.
    Testing::LocalHttpServer service;
    void SetUp() override
    {
        // Nothing of the network start succeeds: it is best effort.
        service.setHandler([](const Testing::HttpRequest &) { return HttpResponse::text(503, "down"); });
        // Started after the handler is set, so even the first request finds an answer.
        service.start();
    }

    // Stores a conversation with the other side and one message in it, blocking on each write so
    // that both rows exist when the call returns. The conversation is upserted, so several
    // messages can be added in one test. The store must be open already, which is why callers seed
    // or connect first.
    static void addMessage(Instance &instance, const QString &id, const QString &sender)
    {
        Conversation conversation;
        conversation.Id = OtherAci;
        conversation.ServiceId = OtherAci;
        // The conversation goes in before the message that names it by id.
        Testing::waitFor(instance.store->UpsertConversationAsync(conversation));
        ChatMessage message;
        message.Id = id;
        message.ConversationId = OtherAci;
        message.SenderServiceId = sender;
        message.Body = QStringLiteral("hi");
        // The times are fixed and long past, but no expiry is set, so a message made here must
        // survive a sweep of expired ones.
        message.SentAtMs = 1000;
        message.ReceivedAtMs = 1001;
        Testing::waitFor(instance.store->AddMessageAsync(message));
    }
    // Opens the database once, as a previous run would have left it.
    static void seedStore(Instance &instance) { Testing::waitFor(instance.store->InitializeAsync()); }
};

} // namespace

TEST_F(Orchestrator, AFirstStartWithoutCredentialsStaysWithoutAccountAndOpensNothing)
{
    Instance instance(temp, service);
    // The folder is removed after the instance has been built, so the isDir check below shows that
    // connecting creates it.
    QDir(instance.options->DataDirectory).removeRecursively();
    Testing::waitFor(instance.client->ConnectAsync());
    EXPECT_TRUE(QFileInfo(instance.options->DataDirectory).isDir());
    const auto status = Testing::waitFor(instance.client->GetAccountStatusAsync());
    EXPECT_FALSE(status.IsRegistered);
    EXPECT_EQ(status, Quelvan::Core::Models::AccountStatus{});
    // Without an account a reconnect has nothing to connect with. It must finish quietly and leave
    // the number of opened connections at 0, with no request sent and no event raised.
    Testing::waitFor(instance.client->ReconnectMessagingAsync());
    EXPECT_EQ(instance.net->Opened, 0);
    EXPECT_EQ(instance.client->BackgroundTasks(), 0);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(instance.TakeEvents().isEmpty());
    // With no preference file the built-in values hold: notifications on and zoom 100. The next
    // test shows that a file lacking the notification entry reads differently.
    EXPECT_TRUE(instance.client->State().NotificationsEnabled);
    EXPECT_EQ(instance.client->State().ZoomPercent, 100);
}

TEST_F(Orchestrator, ConnectLoadsThePreferenceFile)
{
    Instance instance(temp, service);
    QDir().mkpath(instance.options->DataDirectory);
    QFile prefs(QDir(instance.options->DataDirectory).filePath(QStringLiteral("ui-prefs.json")));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    // The zoom of 250 is above the accepted range and must come back as 200. NotificationsEnabled
    // is left out on purpose: a file without it reads as false, although a start with no file at
    // all gives true.
    prefs.write(R"({"ZoomPercent":250,"IsDarkTheme":true})");
    // QFile buffers its writes, so the file is closed before connecting for the instance to read
    // the full content.
    prefs.close();
    Testing::waitFor(instance.client->ConnectAsync());
    EXPECT_EQ(instance.client->State().ZoomPercent, 200);
    EXPECT_TRUE(instance.client->State().IsDarkTheme);
    EXPECT_FALSE(instance.client->State().NotificationsEnabled);
}

TEST_F(Orchestrator, WithTheNativeProtocolSessionsStoredAsJsonArePurgedBeforeTheNetworkStarts)
{
    // Both cases run through the same steps, because the purge must happen with the native
    // protocol and must not happen with the fallback. Each pass has its own folder, so the second
    // never sees sessions left by the first.
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "fallback");
        Testing::TempDataDir folder;
        Instance instance(folder, service, Protocols(std::make_shared<FakeProtocol>(native)));
        seedStore(instance);
        Testing::waitFor(instance.store->SaveSessionAsync(OtherAci + QStringLiteral(".1"), R"({"version":1})"));
        // The length 5 is given explicitly: two leading bytes and the three letters. This record
        // is not JSON, so it has to survive in both passes and shows that the purge looks at the
        // content instead of dropping all sessions.
        Testing::waitFor(
            instance.store->SaveSessionAsync(OtherAci + QStringLiteral(".2"), QByteArray("\x0a\x02rec", 5)));
        instance.SaveAccount(MakeAccount());
        // Stays empty until the hook has run, which keeps "the connection never started" apart
        // from "the session was not there".
        std::optional<bool> jsonAtNetworkStart;
        // The store is read from inside the connection start. A check after ConnectAsync would
        // show that the session is gone, but not that it was gone before the network was used.
        instance.OnConnect = [&] {
            jsonAtNetworkStart =
                Testing::waitFor(instance.store->LoadSessionAsync(OtherAci + QStringLiteral(".1"))).has_value();
        };
        Testing::waitFor(instance.client->ConnectAsync());
        // ConnectAsync may return before the connection is up, so the test waits for a live one
        // before it reads what the hook recorded.
        ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Live != nullptr; }));
        ASSERT_TRUE(jsonAtNetworkStart.has_value());
        // With native true the JSON session must be gone, so false is expected; with native false
        // it must still be there, so true is expected.
        EXPECT_EQ(*jsonAtNetworkStart, !native);
        EXPECT_TRUE(Testing::waitFor(instance.store->LoadSessionAsync(OtherAci + QStringLiteral(".2"))).has_value());
        instance.Dispose();
    }
}

TEST_F(Orchestrator, AnAccountWithOnlyItsEntropyPoolGetsItsMasterKeyDerivedAndSaved)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    auto account = MakeAccount();
    account.AccountEntropyPool = Quelvan::Protocol::Crypto::AccountEntropyPool::Generate();
    // The ready-made key is dropped, so a key found after connecting must have been derived from
    // the pool.
    account.MasterKey.reset();
    instance.SaveAccount(account);
    Testing::waitFor(instance.client->ConnectAsync());
    // The same pool gives the same key each time, so the expected value can be worked out here and
    // compared with both the saved credentials and the account in memory.
    const QByteArray expected =
        Quelvan::Protocol::Crypto::AccountEntropyPool::DeriveMasterKey(*account.AccountEntropyPool);
    ASSERT_EQ(expected.size(), 32);
    const auto saved = Testing::waitFor(instance.credentials->LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->MasterKey, expected);
    EXPECT_EQ(instance.client->State().Account()->MasterKey, expected);

    // A key already there, or a pool that is no pool, changes nothing.
    auto kept = account;
    // A key of 32 equal bytes differs from the derived one, so an unwanted derivation would show
    // as a changed value.
    kept.MasterKey = QByteArray(32, 'k');
    EXPECT_FALSE(Quelvan::Client::Contacts::ContactSync::EnsureMasterKeyDerived(kept));
    EXPECT_EQ(kept.MasterKey, QByteArray(32, 'k'));
    // The local account still has no master key, since connecting worked on the saved one. If the
    // short pool were accepted, a key would appear in this copy.
    auto invalid = account;
    invalid.AccountEntropyPool = QStringLiteral("too short");
    EXPECT_FALSE(Quelvan::Client::Contacts::ContactSync::EnsureMasterKeyDerived(invalid));
    EXPECT_FALSE(invalid.MasterKey);
}

TEST_F(Orchestrator, UnlinkForgetsTheAccountLocallyAndTellsTheInterfaceInOrder)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    seedStore(instance);
    addMessage(instance, QStringLiteral("m1"), OtherAci);
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    // The connection and the first event arrive in the background, so each is awaited separately
    // before the events are compared.
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Live != nullptr; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.client->State().Events().size() > 0; }));
    // Taking the events also empties the queue, so the comparison after the unlink sees what the
    // unlink itself wrote.
    EXPECT_EQ(instance.TakeEvents(), QList<SidecarEvent>{Link(true)});
    // Only the message loop and the expiry sweep are left running.
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.client->BackgroundTasks() == 2; }));
    // Counted once the start-up tasks have ended. Taken earlier, a late request of the network
    // start could be mistaken for one made by the unlink.
    const int requestsBefore = service.requestCount();

    Testing::waitFor(instance.client->UnlinkLocalDeviceAsync());
    // The whole list is compared, which fixes the order as well as the content: the interface
    // first learns that the account is gone and then gets the notice telling the user to link
    // again.
    EXPECT_EQ(
        instance.TakeEvents(),
        (QList<SidecarEvent>{SidecarEvent::AccountStatusChanged{Quelvan::Core::Models::AccountStatus{}},
                             Notice(QStringLiteral("已清除本机登录。请用手机 Rovozi 重新扫描二维码（关联时手机会下发"
                                                   "同步密钥）。"))}));
    // The saved credentials must be gone from disk too, or the next start would load the forgotten
    // account again.
    EXPECT_FALSE(QFileInfo::exists(instance.credentials->FilePath()));
    EXPECT_FALSE(Testing::waitFor(instance.client->GetAccountStatusAsync()).IsRegistered);
    EXPECT_EQ(instance.net->Live.load(), nullptr);
    EXPECT_EQ(service.requestCount(), requestsBefore); // no server request
    // Nothing of the forgotten account runs on.
    EXPECT_TRUE(Testing::waitUntil([&] { return instance.client->BackgroundTasks() == 0; }));
    // The database is left as it was.
    const auto kept = Testing::waitFor(instance.store->GetMessageAsync(QStringLiteral("m1")));
    // Unlinking removes the login, not the history, so the message stored before it has to be
    // readable with its text intact.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Body, QStringLiteral("hi"));
    Testing::waitFor(instance.client->ReconnectMessagingAsync());
    // The count of 1 comes from the first connection. A reconnect after the unlink finds no
    // account and must not open a second one.
    EXPECT_EQ(instance.net->Opened, 1);
}

TEST_F(Orchestrator, OnceTheAccountIsKnownOnlyItsOwnReactionsAreOwn)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    seedStore(instance);
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    // A message the other side sent, reacted to by its sender and by this account.
    addMessage(instance, QStringLiteral("m1"), OtherAci);
    // Both reactions are written the same way, with nothing said about whose they are. IsOutgoing
    // therefore has to follow from comparing the author with the connected account.
    Testing::waitFor(instance.store->UpsertReactionAsync(QStringLiteral("m1"), OtherAci, QStringLiteral("👍")));
    Testing::waitFor(instance.store->UpsertReactionAsync(QStringLiteral("m1"), SelfAci, QStringLiteral("❤")));
    const auto message = Testing::waitFor(instance.store->GetMessageAsync(QStringLiteral("m1")));
    ASSERT_TRUE(message);
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_EQ(message->Reactions.size(), 2);
    for (const auto &reaction : message->Reactions) {
        SCOPED_TRACE(reaction.AuthorServiceId.toStdString());
        // For the other side's reaction both sides of the comparison are false, for this account's
        // both are true. That the message itself came from the other side must not matter.
        EXPECT_EQ(reaction.IsOutgoing, reaction.AuthorServiceId == SelfAci);
    }
}

TEST_F(Orchestrator, DisposalStopsTheBackgroundWorkBeforeItClosesTheStores)
{
    // The certificate request of the network start never gets an answer.
    service.route("GET", "/v1/certificate/delivery", HttpResponse::hang());
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    // Once the server holds a request, the network start is known to be stuck in the middle of its
    // work, and disposal meets a running task instead of one that has not begun.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_GT(instance.client->BackgroundTasks(), 0);
    instance.Dispose();
    // Read straight after Dispose, with no waiting: the hanging request must have been stopped and
    // its task ended by the time the call returns.
    EXPECT_EQ(instance.client->BackgroundTasks(), 0);
    EXPECT_EQ(instance.net->Opened, 0);
    // Nothing resumes later against the closed parts.
    Testing::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // Checked again after the pause of 200 ms, in which a step left over from the network start
    // would have had time to open a connection.
    EXPECT_EQ(instance.net->Opened, 0);
}

TEST_F(Orchestrator, HealthIsFalseForAFailingOrUnreachableServiceAndNeverRaises)
{
    Instance instance(temp, service);
    EXPECT_FALSE(Testing::waitFor(instance.client->HealthAsync())); // 503
    // The route takes precedence over the catch-all 503 for this path, so the same call now
    // succeeds.
    service.route("GET", "/v1/config", HttpResponse::json(200, "{}"));
    EXPECT_TRUE(Testing::waitFor(instance.client->HealthAsync()));
    // With the server stopped there is no HTTP answer at all. This transport failure must read as
    // false just like the 503 did, without an exception reaching the caller.
    service.stop();
    EXPECT_FALSE(Testing::waitFor(instance.client->HealthAsync()));
}

TEST_F(Orchestrator, DisposalWaitsForAnEnvelopeInHandlingBeforeItClosesTheDatabase)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    seedStore(instance);
    addMessage(instance, QStringLiteral("m1"), OtherAci);
    instance.SaveAccount(MakeAccount());
    // Atomic because the handler sets it on the instance's thread while the test polls it from its
    // own.
    std::atomic<bool> started{false};
    // Needs no lock as long as disposal waits for the handler: it is written before Dispose
    // returns and read after that.
    std::optional<QString> outcome;
    // The per-envelope hook alone, without the run path.
    instance.client->MessageSocket().DecryptRun = nullptr;
    // The stop token is left unnamed and unused, so the handler does not end early when disposal
    // asks it to. Disposal has to wait for it.
    instance.client->MessageSocket().HandleEnvelope = [&](const IncomingEnvelope &,
                                                          std::stop_token) -> QCoro::Task<void> {
        started = true;
        // A step that does not end at once when asked to stop.
        auto waiting = Corvanti::delayAsync(std::chrono::milliseconds(300));
        co_await std::move(waiting);
        try {
            // The read comes after the delay, at a time when disposal is already under way. Had
            // the database been closed first, the outcome would be an error text or "missing"
            // instead of "hi".
            auto reading = instance.store->GetMessageAsync(QStringLiteral("m1"));
            const auto message = co_await std::move(reading);
            outcome = message ? message->Body : QStringLiteral("missing");
        } catch (const std::exception &e) {
            outcome = Corvanti::describeException(e);
        }
    };
    Testing::waitFor(instance.client->ConnectAsync());
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Live != nullptr; }));
    instance.net->Live.load()->Push(QStringLiteral("e1"));
    // Disposal must begin after the handler has been entered; otherwise the envelope could be
    // dropped unhandled and the test would prove nothing.
    ASSERT_TRUE(Testing::waitUntil([&] { return started.load(); }));
    instance.Dispose();
    EXPECT_EQ(outcome, QStringLiteral("hi"));
    EXPECT_EQ(instance.client->BackgroundTasks(), 0);
}

TEST_F(Orchestrator, ALongDeviceNameIsCutPushedEncryptedAndStoredBack)
{
    service.route("PUT", "/v1/accounts/name", HttpResponse::json(204, ""));
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    auto account = MakeAccount();
    // Two spaces, 60 characters and two more spaces make 64 in all. Trimming first and then
    // cutting leaves 50 characters; cutting first would leave 48 once the spaces were removed, so
    // the size check also fixes the order.
    account.DeviceName = QStringLiteral("  ") + QString(60, u'設') + QStringLiteral("  ");
    instance.SaveAccount(account);
    Testing::waitFor(instance.client->ConnectAsync());
    // The name is pushed by background work, so the test polls the account in memory until the
    // shortened name has been stored back.
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.client->State().Account()->DeviceName.size() == 50; }));
    EXPECT_EQ(instance.client->State().Account()->DeviceName, QString(50, u'設'));
    EXPECT_EQ(Testing::waitFor(instance.credentials->LoadAsync())->DeviceName, QString(50, u'設'));
    // Holds the body of the last matching request, or stays empty when none was sent, which the
    // assertion below catches.
    QByteArray sent;
    for (const auto &request : service.requests())
        if (request.path == "/v1/accounts/name")
            sent = request.body;
    ASSERT_FALSE(sent.isEmpty());
    // The name consists of this one character repeated, so finding it in the body would mean that
    // the name was sent readable.
    EXPECT_FALSE(QString::fromUtf8(sent).contains(u'設'));
    const QString encrypted = QString::fromUtf8(sent);
    EXPECT_TRUE(encrypted.contains(QStringLiteral("deviceName"))) << encrypted.toStdString();
}

TEST_F(Orchestrator, EachSweepDeletesExpiredMessagesAndAnnouncesThem)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    seedStore(instance);
    addMessage(instance, QStringLiteral("kept"), OtherAci);
    ChatMessage expiring;
    expiring.Id = QStringLiteral("gone");
    expiring.ConversationId = OtherAci;
    expiring.SenderServiceId = OtherAci;
    expiring.Body = QStringLiteral("soon gone");
    expiring.SentAtMs = 2000;
    expiring.ExpireTimerSeconds = 5;
    // The expiry lies one second in the past, so the message is already due when the first sweep
    // runs.
    expiring.ExpiresAtMs = QDateTime::currentMSecsSinceEpoch() - 1000;
    Testing::waitFor(instance.store->AddMessageAsync(expiring));
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.client->State().Events().size() > 0; }));
    instance.TakeEvents(); // the link

    // The sweep waits on this channel instead of a clock, so the test decides when it runs: one
    // write is one tick.
    instance.net->SweepTicks.write(true);
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.client->State().Events().size() > 0; }));
    const auto events = instance.TakeEvents();
    // One tick with one expired message must give one event; the kept message has no expiry and
    // must not be announced.
    ASSERT_EQ(events.size(), 1);
    // The event carries the message itself, so its id can still be read although the row has been
    // deleted.
    const auto *updated = events[0].As<SidecarEvent::MessageUpdated>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->Message.Id, QStringLiteral("gone"));
    EXPECT_FALSE(Testing::waitFor(instance.store->GetMessageAsync(QStringLiteral("gone"))));
    EXPECT_TRUE(Testing::waitFor(instance.store->GetMessageAsync(QStringLiteral("kept"))));
}

TEST_F(Orchestrator, DisposeBlocksUntilTheDisposalHasFinished)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Live != nullptr; }));
    // Calls the client's own blocking Dispose, so the checks below run straight after it and would
    // fail if it returned while work was still going on.
    instance.client->Dispose();
    // The client was disposed directly, so the instance's own flag has to be set by hand.
    instance.disposed = true;
    EXPECT_EQ(instance.client->BackgroundTasks(), 0);
    EXPECT_EQ(instance.net->Live.load(), nullptr);
    EXPECT_TRUE(instance.client->State().Events().isClosed());
}

TEST_F(Orchestrator, CommandsFromAnotherThreadRunOnTheInstancesOwnThread)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    // The thread exists from construction on, before any command has run, and must not be the one
    // the test runs on.
    QThread *const instanceThread = instance.client->InstanceThread();
    ASSERT_NE(instanceThread, nullptr);
    ASSERT_NE(instanceThread, QThread::currentThread());
    // Written by the hook on the instance's thread and read here, hence atomic.
    std::atomic<QThread *> connectedOn{nullptr};
    instance.OnConnect = [&] { connectedOn = QThread::currentThread(); };
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Live != nullptr; }));
    EXPECT_EQ(connectedOn.load(), instanceThread);

    // Reset so that the next value must come from the reconnect and not from the first connection.
    connectedOn = nullptr;
    Testing::waitFor(instance.client->ReconnectMessagingAsync());
    // Read without polling: the reconnect is expected to have run the hook by the time its task
    // completes.
    EXPECT_EQ(connectedOn.load(), instanceThread);
    // The REST client answers from there too.
    service.route("GET", "/v1/config", HttpResponse::json(200, "{}"));
    EXPECT_TRUE(Testing::waitFor(instance.client->HealthAsync()));
}

TEST_F(Orchestrator, DisposalWhileACommandRunsEndsTheCommandThenTheThread)
{
    service.route("GET", "/v1/config", HttpResponse::hang());
    Instance instance(temp, service);
    // Stays empty while the command is running, so "not finished" differs from an answer of false.
    std::optional<bool> healthy;
    // The lambda captures nothing and takes references as parameters, because parameters are kept
    // in the coroutine's frame while captures live in the lambda object. Both referenced objects
    // must outlive the coroutine.
    auto probe = [](RovoziClientOrchestrator &client, std::optional<bool> &out) -> QCoro::Task<void> {
        auto asking = client.HealthAsync();
        out = co_await std::move(asking);
    };
    // A QCoro task starts running when it is called, so the request goes out without being awaited
    // here. The task is kept so that it can finish later.
    auto probing = probe(*instance.client, healthy);
    ASSERT_TRUE(service.waitForRequests(1));
    // Nothing was connected, so the single task counted is the health command itself. Commands
    // count as background work, which is how disposal knows to wait for them.
    EXPECT_EQ(instance.client->BackgroundTasks(), 1);
    instance.Dispose();
    // The command was stopped and awaited before anything was closed, and the thread has ended.
    ASSERT_TRUE(Testing::waitUntil([&] { return healthy.has_value(); }));
    // A health check cut off by disposal ends with false, as any other failed check in these tests
    // does, and not with an exception.
    EXPECT_FALSE(*healthy);
    EXPECT_EQ(instance.client->BackgroundTasks(), 0);
    EXPECT_TRUE(instance.client->InstanceThread()->isFinished());
    // After disposal the commands differ: the health check keeps its promise and answers false,
    // while connecting throws.
    EXPECT_FALSE(Testing::waitFor(instance.client->HealthAsync()));
    EXPECT_THROW(Testing::waitFor(instance.client->ConnectAsync()), Corvanti::ObjectDisposedException);
}

TEST_F(Orchestrator, ACallerHoldingOnlyTheAccountCommandsAndTheEventsCanConnectAndUnlink)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.SaveAccount(MakeAccount());
    Quelvan::Core::Abstractions::IAccountCommands &account = *instance.client;
    Quelvan::Core::Abstractions::ISidecarEvents &events = *instance.client;
    // Collects events until the stream ends. Each increment suspends until the next event arrives
    // or the channel is closed, so this coroutine finishes after disposal has closed the events.
    auto readAll = [](Quelvan::Core::Abstractions::ISidecarEvents &source,
                      QList<SidecarEvent> &out) -> QCoro::Task<void> {
        auto stream = source.SubscribeEventsAsync();
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out << *it;
            co_await ++it;
        }
    };
    QList<SidecarEvent> seen;
    // Subscribed before connecting: the task runs at once up to its first wait, so the reader is
    // in place before the link event is written.
    auto reading = readAll(events, seen);

    Testing::waitFor(account.ConnectAsync());
    EXPECT_TRUE(Testing::waitFor(account.GetAccountStatusAsync()).IsRegistered);
    ASSERT_TRUE(Testing::waitUntil([&] { return seen.size() == 1; }));
    Testing::waitFor(account.UnlinkLocalDeviceAsync());
    EXPECT_FALSE(Testing::waitFor(account.GetAccountStatusAsync()).IsRegistered);
    // Closes the event channel, without which the wait for the reader below would not end.
    instance.Dispose();
    // The subscription has ended with everything the instance wrote.
    Testing::waitFor(std::move(reading));
    // The link, the cleared status and the notice make three. Events written before the close must
    // still be delivered.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], Link(true));
    EXPECT_TRUE(seen[1].As<SidecarEvent::AccountStatusChanged>());
    EXPECT_EQ(seen[2].As<SidecarEvent::Error>()->Code, QStringLiteral("NOTIFICATION"));
}

TEST_F(Orchestrator, TheReceivingSideReachesTheFacadesStorageHandler)
{
    Instance instance(temp, service);
    // Points storage at the test server, whose catch-all answer is 503. The sync therefore gets as
    // far as asking for authorization and fails there, which is what the log must show.
    instance.options->StorageUrl = service.origin() + u'/';
    auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>();
    account->Aci = OtherAci;
    account->MasterKey = QByteArray(32, '\x01');
    // The account is put into the state directly, without connecting, so no network start runs
    // beside the calls under test.
    instance.client->State().SetAccount(account);

    // Calls into the message socket go through OnInstance because they are not commands of the
    // client, which move to the instance's thread by themselves.
    instance.OnInstance(
        [&] { return instance.client->MessageSocket().SyncStorageThenRefreshGroupsAsync(QByteArray(32, '\x01'), {}); });
    // The failed sync raises nothing here, so the log lines are the proof that the call reached
    // the storage handler and used the configured address.
    QFile log(QDir(instance.options->DataDirectory).filePath(u"logs/storage-sync.log"_qs));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(u" start storageUrl="_qs + service.origin())) << lines.toStdString();
    EXPECT_TRUE(lines.contains(u" storage auth fail: "_qs)) << lines.toStdString();

    // A push on this self-hosted profile writes nothing, and the facade's push never fails.
    EXPECT_FALSE(instance.OnInstance([&] { return instance.client->MessageSocket().PushReadReceiptsAsync(true); }));
    // The chat id is unknown on purpose. Returning without an exception is the whole check.
    instance.OnInstance([&] { return instance.client->PushStorageSafeAsync(u"no such chat"_qs); });
}

TEST_F(Orchestrator, APreferenceFileThatCannotBeWrittenFailsTheSettingsUpdate)
{
    Instance instance(temp, service);
    const QString prefs = QDir(instance.options->DataDirectory).filePath(u"ui-prefs.json"_qs);
    auto settings = Testing::waitFor(instance.client->GetSettingsAsync());
    settings.IsDarkTheme = true;
    Testing::waitFor(instance.client->UpdateSettingsAsync(settings));
    QFile written(prefs);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\"IsDarkTheme\":true"));
    // Closed before the removal below, since some platforms refuse to delete an open file.
    written.close();

    // A folder in the file's place: the write cannot succeed, and the caller hears it.
    ASSERT_TRUE(QFile::remove(prefs));
    ASSERT_TRUE(QDir().mkpath(prefs));
    // A value different from the one already stored, so the check in memory shows that this failed
    // update was the one applied.
    settings.ZoomPercent = 150;
    EXPECT_THROW(Testing::waitFor(instance.client->UpdateSettingsAsync(settings)), Corvanti::StorageException);
    // What was set before the write stays in memory.
    EXPECT_EQ(instance.client->State().ZoomPercent.load(), 150);
}

TEST_F(Orchestrator, TheConversationContactAndProfileInterfacesDriveTheInstance)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    Quelvan::Core::Abstractions::IConversationCommands &conversations = *instance.client;
    Quelvan::Core::Abstractions::IContactCommands &contacts = *instance.client;
    Quelvan::Core::Abstractions::IProfileCommands &profile = *instance.client;

    const Conversation note = Testing::waitFor(conversations.EnsureNoteToSelfAsync());
    EXPECT_EQ(note.Id, SelfAci);
    Testing::waitFor(conversations.SetConversationPinnedAsync(note.Id, true));
    // Read from the store instead of through the interface, which shows that the pin was written
    // and not just answered.
    EXPECT_TRUE(Testing::waitFor(instance.store->GetConversationAsync(SelfAci))->IsPinned);

    Quelvan::Core::Models::ContactInfo contact;
    contact.ServiceId = OtherAci;
    contact.ProfileName = QStringLiteral("Ann");
    Testing::waitFor(contacts.UpsertContactAsync(contact));
    const QList<Quelvan::Core::Models::ContactInfo> listed = Testing::waitFor(contacts.ListContactsAsync());
    // Looked up by id because the list may hold other contacts besides this one.
    const auto found = std::find_if(listed.begin(), listed.end(), [](const Quelvan::Core::Models::ContactInfo &c) {
        return c.ServiceId == OtherAci;
    });
    // Must stop the test here on failure, since the iterator is dereferenced next.
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->ProfileName, QStringLiteral("Ann"));

    auto settings = Testing::waitFor(profile.GetSettingsAsync());
    // Flipped instead of set to a fixed value, so the update is a real change whatever the default
    // is.
    settings.IsDarkTheme = !settings.IsDarkTheme;
    Testing::waitFor(profile.UpdateSettingsAsync(settings));
    EXPECT_EQ(Testing::waitFor(profile.GetSettingsAsync()).IsDarkTheme, settings.IsDarkTheme);

    // Once disposed, each refuses like the other commands of the instance.
    instance.Dispose();
    // Disposed is not destroyed: the interface references still point at a living object, so the
    // calls are valid and have to answer with the exception.
    EXPECT_THROW(Testing::waitFor(conversations.ListConversationsAsync()), Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(contacts.ListContactsAsync()), Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(profile.GetOwnProfileAsync()), Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(profile.GetSettingsAsync()), Corvanti::ObjectDisposedException);
}

TEST_F(Orchestrator, TheStoryInterfaceDrivesTheInstanceAndRefusesOnceDisposed)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.SaveAccount(MakeAccount());
    Testing::waitFor(instance.client->ConnectAsync());
    Quelvan::Core::Abstractions::IStoryCommands &stories = *instance.client;

    Quelvan::Core::Models::StoryItem story;
    story.AuthorServiceId = OtherAci;
    story.ConversationId = OtherAci;
    story.TimestampMs = QDateTime::currentMSecsSinceEpoch();
    // 3'600'000 ms is one hour, so the story is still current when it is listed.
    story.ExpiresAtMs = story.TimestampMs + 3'600'000;
    Testing::waitFor(instance.store->UpsertStoryAsync(story));
    const QList<Quelvan::Core::Models::StoryItem> listed = Testing::waitFor(stories.ListStoriesAsync());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().AuthorServiceId, OtherAci);
    // A story is found by its author and timestamp together; the lookup below with timestamp 1 has
    // the right author but finds nothing.
    EXPECT_EQ(Testing::waitFor(stories.GetStoryAsync(OtherAci, story.TimestampMs)).TimestampMs, story.TimestampMs);
    // Nothing found reads back as an empty record.
    EXPECT_TRUE(Testing::waitFor(stories.GetStoryAsync(OtherAci, 1)).AuthorServiceId.isEmpty());
    EXPECT_TRUE(Testing::waitFor(stories.GetStoryDistributionListAsync(QStringLiteral("nothing"))).Id.isEmpty());

    instance.Dispose();
    // The calls below name the story that exists. A lookup that finds nothing gives an empty
    // record, so the exception can only mean that the instance is disposed.
    EXPECT_THROW(Testing::waitFor(stories.ListStoriesAsync()), Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.GetStoryAsync(OtherAci, story.TimestampMs)),
                 Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.OpenStoryAsync(OtherAci, story.TimestampMs)),
                 Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.ListStoryDistributionListsAsync()), Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.PublishTextStoryAsync(QStringLiteral("hi"))),
                 Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.ReactToStoryAsync(OtherAci, story.TimestampMs, QStringLiteral("👍"))),
                 Corvanti::ObjectDisposedException);
    EXPECT_THROW(Testing::waitFor(stories.DeleteStoryReplyAsync(OtherAci, QStringLiteral("m1"))),
                 Corvanti::ObjectDisposedException);
}

TEST_F(Orchestrator, GroupCallsAreNoLongerOfferedOnceDisposalBegins)
{
    // The last argument adjusts the server options while the instance is being built, so the
    // client has the group call address from the start.
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()),
                      [](Quelvan::Core::RovoziServerOptions &options, auto &, auto &) {
                          options.SfuUrl = QStringLiteral("http://127.0.0.1:9/");
                      });
    EXPECT_TRUE(instance.client->CanJoinGroupCalls());
    // The instance's thread is held in the connection's start: disposal begins here, but its steps
    // on that thread (the calling handler's end among them) wait.
    std::atomic<bool> held = false, go = false;
    // The two flags work in opposite directions: held tells the test that the instance's thread
    // has arrived here, and go lets that thread continue. Until then nothing else can run on it.
    instance.OnConnect = [&] {
        held = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    instance.SaveAccount(MakeAccount());
    // Not awaited here, because the hook blocks until go is set further down and waiting now would
    // never end.
    auto connecting = instance.client->ConnectAsync();
    ASSERT_TRUE(Testing::waitUntil([&] { return held.load(); }));
    instance.disposed = true;
    // Started but not awaited, for the same reason: its steps on the held thread cannot run before
    // go is set.
    auto disposing = instance.client->DisposeAsync();
    // The heart of the test: the answer must change as soon as disposal is asked for, even though
    // none of its steps on the instance's thread has run yet.
    EXPECT_FALSE(instance.client->CanJoinGroupCalls());
    go = true;
    // Disposal may cut the connection attempt short, so the test accepts either a normal end or an
    // exception, but it has to wait for the attempt to end.
    try {
        Testing::waitFor(std::move(connecting));
    } catch (const std::exception &) {
    }
    // Awaited before the test ends, because the hook refers to the local flags and those are
    // destroyed before the instance.
    Testing::waitFor(std::move(disposing));
    EXPECT_FALSE(instance.client->CanJoinGroupCalls());
}
