// The consume-and-reconnect loop over scripted connections, with a virtual clock.

#include "client/client/handlers/MessageSocketHandler.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
using namespace std::chrono_literals;
namespace Testing = Corvanti::Testing;
using Quelvan::Client::Handlers::MessageSocketHandler;

namespace {

class SocketLoop : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    std::unique_ptr<Instance> instance;
    void SetUp() override
    {
        service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
        service.start();
        instance = std::make_unique<Instance>(temp, service);
        Testing::waitFor(instance->store->InitializeAsync());
        signIn();
    }
    void signIn()
    {
        instance->client->State().SetAccount(
            std::make_shared<const Quelvan::Core::Models::AccountCredentials>(MakeAccount()));
    }
    MessageSocketHandler &socket() { return instance->client->MessageSocket(); }
    FakeNetwork &net() { return *instance->net; }
    // Processes events until `count` events were written, then takes them.
    QList<SidecarEvent> events(int count)
    {
        QList<SidecarEvent> out;
        Testing::waitUntil([&] {
            out += instance->TakeEvents();
            return out.size() >= count;
        });
        return out;
    }
    static QList<SidecarEvent> lost() { return {Link(false), Notice(QStringLiteral("消息连接已断开，正在重连…"))}; }
};

} // namespace

TEST_F(SocketLoop, ALostConnectionIsRetriedWithDoublingWaitsAndTheRestoreIsAnnounced)
{
    // The first connection, then six refusals, then connections again.
    net().Attempts = {true, false, false, false, false, false, false};
    Testing::waitFor(socket().StartAsync());
    EXPECT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    ASSERT_NE(net().Live, nullptr);

    net().Live->Drop();
    QList<SidecarEvent> expected;
    for (int i = 0; i < 7; ++i)
        expected += lost();
    expected << Link(true) << Notice(QStringLiteral("消息连接已恢复"));
    EXPECT_EQ(events(int(expected.size())), expected);
    EXPECT_EQ(net().Waits, (QList<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    EXPECT_EQ(net().Opened, 8);
    EXPECT_TRUE(socket().Connected());
    EXPECT_TRUE(instance->ReceiveLog().contains(QStringLiteral("ws envelopes completed, will reconnect\r\n")));
    EXPECT_TRUE(instance->ReceiveLog().contains(QStringLiteral("ws-loop-ex connection refused\r\n")));

    // The restored connection reset the wait.
    net().Live->Drop();
    expected = lost();
    expected << Link(true) << Notice(QStringLiteral("消息连接已恢复"));
    EXPECT_EQ(events(int(expected.size())), expected);
    EXPECT_EQ(net().Waits.last(), 1s);
}

TEST_F(SocketLoop, AFailedFirstConnectIsRetriedAtOnceWithoutARestoreNotice)
{
    net().Attempts = {false};
    Testing::waitFor(socket().StartAsync());
    EXPECT_EQ(events(2), (QList<SidecarEvent>{Link(false), Link(true)}));
    EXPECT_TRUE(net().Waits.isEmpty());
    EXPECT_EQ(net().Opened, 2);
    EXPECT_EQ(net().Disposed, 1); // the half-opened one
}

TEST_F(SocketLoop, AThrowingEnvelopeHandlerGivesOneDecryptFailedAndTheLoopGoesOn)
{
    QStringList handled;
    socket().HandleEnvelope = [&handled](const IncomingEnvelope &envelope, std::stop_token) -> QCoro::Task<void> {
        const QString guid = QString::fromStdString(envelope.Envelope.serverguid());
        if (guid == QStringLiteral("bad"))
            throw Corvanti::FormatException(QStringLiteral("no valid content"));
        handled << guid;
        co_return;
    };
    Testing::waitFor(socket().StartAsync());
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    net().Live->Push(QStringLiteral("first"));
    net().Live->Push(QStringLiteral("bad"), 6);
    net().Live->Push(QStringLiteral("second"));
    ASSERT_TRUE(Testing::waitUntil([&] { return net().Acknowledged.size() == 2; }));
    EXPECT_EQ(handled, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // Acknowledged only after handling; the failed one is left for a later connection.
    EXPECT_EQ(net().Acknowledged, handled);
    const SidecarEvent failed =
        SidecarEvent::Error{QStringLiteral("DECRYPT_FAILED"), QStringLiteral("no valid content")};
    EXPECT_EQ(events(1), QList<SidecarEvent>{failed});
    EXPECT_TRUE(instance->ReceiveLog().contains(QStringLiteral("envelope-handler-ex type=6 ")));
    EXPECT_TRUE(socket().Connected());
}

TEST_F(SocketLoop, ANewStartEndsTheOldLoopQuietlyAndConnectsAgain)
{
    Testing::waitFor(socket().StartAsync());
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    Testing::waitFor(socket().StartAsync());
    EXPECT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    Testing::waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());
    EXPECT_EQ(net().Opened, 2);
    EXPECT_EQ(net().Disposed, 1);
    EXPECT_TRUE(net().Waits.isEmpty());

    Testing::waitFor(socket().DisposeAsync());
    Testing::waitFor(socket().DisposeAsync());
    EXPECT_EQ(net().Disposed, 2);
    EXPECT_FALSE(socket().Connected());
}

TEST_F(SocketLoop, WithoutAnAccountAStartDoesNothingAndAReconnectEndsTheLoop)
{
    instance->client->State().ClearAccountAndProtocol();
    Testing::waitFor(socket().StartAsync());
    EXPECT_EQ(net().Opened, 0);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());

    signIn();
    Testing::waitFor(socket().StartAsync());
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    instance->client->State().ClearAccountAndProtocol();
    net().Live->Drop();
    EXPECT_EQ(events(2), lost());
    Testing::waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());
    EXPECT_EQ(net().Opened, 1);
}

namespace {

struct FakeGroups final : Quelvan::Client::Handlers::IGroupRefresh, Quelvan::Client::Handlers::IGroupDetails {
    QStringList Calls;
    bool Fail = false;
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token) override
    {
        Calls << (force ? QStringLiteral("force ") : QStringLiteral("refresh ")) + conversationId;
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("groups service down"));
        co_return;
    }
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override
    {
        Calls << QStringLiteral("all");
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("groups service down"));
        co_return;
    }
    QCoro::Task<Quelvan::Core::Models::GroupDetails> GetDetailsAsync(QString conversationId, std::stop_token) override
    {
        Calls << QStringLiteral("details ") + conversationId;
        Quelvan::Core::Models::GroupDetails details;
        details.ConversationId = conversationId;
        co_return details;
    }
};

struct FakeStorage final : Quelvan::Client::Handlers::IStorageContactsSync {
    bool Fail = false;
    int Syncs = 0;
    QCoro::Task<void> SyncContactsAsync(QByteArray, std::stop_token) override
    {
        ++Syncs;
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("storage down"));
        co_return;
    }
};

} // namespace

TEST_F(SocketLoop, GroupRefreshesNeverFailAndLeaveTheirFailureInTheReceiveLog)
{
    const auto groups = std::make_shared<FakeGroups>();
    socket().Groups = groups;
    socket().GroupManage = groups;
    // Each start refreshes every group.
    Testing::waitFor(socket().StartAsync());
    ASSERT_TRUE(Testing::waitUntil([&] { return groups->Calls.contains(QStringLiteral("all")); }));

    groups->Fail = true;
    groups->Calls.clear();
    EXPECT_NO_THROW(Testing::waitFor(socket().RefreshGroupSafeAsync(QStringLiteral("group:ab"), {})));
    EXPECT_NO_THROW(Testing::waitFor(socket().RefreshGroupsSafeAsync({})));
    const auto details = Testing::waitFor(socket().GetGroupDetailsAsync(QStringLiteral("group:ab")));
    EXPECT_EQ(details.ConversationId, QStringLiteral("group:ab"));
    EXPECT_EQ(groups->Calls, (QStringList{QStringLiteral("refresh group:ab"), QStringLiteral("all"),
                                          QStringLiteral("force group:ab"), QStringLiteral("details group:ab")}));
    const QString log = instance->ReceiveLog();
    EXPECT_TRUE(log.contains(QStringLiteral(" group-refresh-fail group:ab: groups service down\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" group-refresh-all-fail: groups service down\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" group-details-refresh-fail group:ab: groups service down\r\n")));
}

TEST_F(SocketLoop, AFailingStorageSyncSkipsTheHookAndStillRefreshesTheGroups)
{
    const auto groups = std::make_shared<FakeGroups>();
    const auto storage = std::make_shared<FakeStorage>();
    socket().Groups = groups;
    socket().StorageSync = storage;
    int hooks = 0;
    socket().AfterStorageSync = [&hooks](std::stop_token) -> QCoro::Task<void> {
        ++hooks;
        co_return;
    };
    const QByteArray masterKey(32, 'm');
    Testing::waitFor(socket().SyncStorageThenRefreshGroupsAsync(masterKey, {}));
    EXPECT_EQ(hooks, 1);
    storage->Fail = true;
    EXPECT_NO_THROW(Testing::waitFor(socket().SyncStorageThenRefreshGroupsAsync(masterKey, {})));
    EXPECT_EQ(storage->Syncs, 2);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(groups->Calls, (QStringList{QStringLiteral("all"), QStringLiteral("all")}));
}

TEST_F(SocketLoop, StartsAtTheSameTimeRunOneAfterTheOtherAndLeaveOneConnection)
{
    net().StartDelay = 20ms;
    auto first = socket().StartAsync();
    auto second = socket().StartAsync();
    auto third = socket().StartAsync();
    Testing::waitFor(std::move(first));
    Testing::waitFor(std::move(second));
    Testing::waitFor(std::move(third));
    EXPECT_EQ(events(3), (QList<SidecarEvent>{Link(true), Link(true), Link(true)}));
    EXPECT_EQ(net().Opened, 3);
    EXPECT_EQ(net().Disposed, 2);
    ASSERT_NE(net().Live, nullptr);
    // Only the last loop reads: an envelope is handled once.
    int handled = 0;
    socket().HandleEnvelope = [&handled](const IncomingEnvelope &, std::stop_token) -> QCoro::Task<void> {
        ++handled;
        co_return;
    };
    net().Live->Push(QStringLiteral("once"));
    ASSERT_TRUE(Testing::waitUntil([&] { return net().Acknowledged.size() == 1; }));
    EXPECT_EQ(handled, 1);
}
