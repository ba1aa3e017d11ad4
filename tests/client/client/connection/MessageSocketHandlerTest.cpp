// The consume-and-reconnect loop over scripted connections, with a virtual clock.

#include "client/client/connection/MessageSocketHandler.h"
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
    instance->OnInstance([&] { return socket().StartAsync(); });
    EXPECT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    ASSERT_NE(net().Live.load(), nullptr);

    net().Live.load()->Drop();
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
    net().Live.load()->Drop();
    expected = lost();
    expected << Link(true) << Notice(QStringLiteral("消息连接已恢复"));
    EXPECT_EQ(events(int(expected.size())), expected);
    EXPECT_EQ(net().Waits.last(), 1s);
}

TEST_F(SocketLoop, AFailedFirstConnectIsRetriedAtOnceWithoutARestoreNotice)
{
    net().Attempts = {false};
    instance->OnInstance([&] { return socket().StartAsync(); });
    EXPECT_EQ(events(2), (QList<SidecarEvent>{Link(false), Link(true)}));
    EXPECT_TRUE(net().Waits.isEmpty());
    EXPECT_EQ(net().Opened, 2);
    EXPECT_EQ(net().Disposed, 1); // the half-opened one
}

TEST_F(SocketLoop, AThrowingEnvelopeHandlerGivesOneDecryptFailedAndTheLoopGoesOn)
{
    QStringList handled;
    // The per-envelope hook alone, without the run path.
    socket().DecryptRun = nullptr;
    socket().HandleEnvelope = [&handled](const IncomingEnvelope &envelope, std::stop_token) -> QCoro::Task<void> {
        const QString guid = QString::fromStdString(envelope.Envelope.serverguid());
        if (guid == QStringLiteral("bad"))
            throw Corvanti::FormatException(QStringLiteral("no valid content"));
        handled << guid;
        co_return;
    };
    instance->OnInstance([&] { return socket().StartAsync(); });
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    net().Live.load()->Push(QStringLiteral("first"));
    net().Live.load()->Push(QStringLiteral("bad"), 6);
    net().Live.load()->Push(QStringLiteral("second"));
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
    instance->OnInstance([&] { return socket().StartAsync(); });
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    instance->OnInstance([&] { return socket().StartAsync(); });
    EXPECT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    Testing::waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());
    EXPECT_EQ(net().Opened, 2);
    EXPECT_EQ(net().Disposed, 1);
    EXPECT_TRUE(net().Waits.isEmpty());

    instance->OnInstance([&] { return socket().DisposeAsync(); });
    instance->OnInstance([&] { return socket().DisposeAsync(); });
    EXPECT_EQ(net().Disposed, 2);
    EXPECT_FALSE(socket().Connected());
}

TEST_F(SocketLoop, WithoutAnAccountAStartDoesNothingAndAReconnectEndsTheLoop)
{
    instance->client->State().ClearAccountAndProtocol();
    instance->OnInstance([&] { return socket().StartAsync(); });
    EXPECT_EQ(net().Opened, 0);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());

    signIn();
    instance->OnInstance([&] { return socket().StartAsync(); });
    ASSERT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    instance->client->State().ClearAccountAndProtocol();
    net().Live.load()->Drop();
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
    instance->OnInstance([&] { return socket().StartAsync(); });
    ASSERT_TRUE(Testing::waitUntil([&] { return groups->Calls.contains(QStringLiteral("all")); }));

    groups->Fail = true;
    groups->Calls.clear();
    EXPECT_NO_THROW(
        instance->OnInstance([&] { return socket().RefreshGroupSafeAsync(QStringLiteral("group:ab"), {}); }));
    EXPECT_NO_THROW(instance->OnInstance([&] { return socket().RefreshGroupsSafeAsync({}); }));
    const auto details =
        instance->OnInstance([&] { return socket().GetGroupDetailsAsync(QStringLiteral("group:ab")); });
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
    instance->OnInstance([&] { return socket().SyncStorageThenRefreshGroupsAsync(masterKey, {}); });
    EXPECT_EQ(hooks, 1);
    storage->Fail = true;
    EXPECT_NO_THROW(instance->OnInstance([&] { return socket().SyncStorageThenRefreshGroupsAsync(masterKey, {}); }));
    EXPECT_EQ(storage->Syncs, 2);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(groups->Calls, (QStringList{QStringLiteral("all"), QStringLiteral("all")}));
}

TEST_F(SocketLoop, StartsAtTheSameTimeRunOneAfterTheOtherAndLeaveOneConnection)
{
    net().StartDelay = 20ms;
    instance->OnInstance([&]() -> QCoro::Task<void> {
        auto first = socket().StartAsync();
        auto second = socket().StartAsync();
        auto third = socket().StartAsync();
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    });
    EXPECT_EQ(events(3), (QList<SidecarEvent>{Link(true), Link(true), Link(true)}));
    EXPECT_EQ(net().Opened, 3);
    EXPECT_EQ(net().Disposed, 2);
    ASSERT_NE(net().Live.load(), nullptr);
    // Only the last loop reads: an envelope is handled once.
    int handled = 0;
    // The per-envelope hook alone, without the run path.
    socket().DecryptRun = nullptr;
    socket().HandleEnvelope = [&handled](const IncomingEnvelope &, std::stop_token) -> QCoro::Task<void> {
        ++handled;
        co_return;
    };
    net().Live.load()->Push(QStringLiteral("once"));
    ASSERT_TRUE(Testing::waitUntil([&] { return net().Acknowledged.size() == 1; }));
    EXPECT_EQ(handled, 1);
}

namespace {

// Records each push with its arguments and answers what the test says; throws when told to.
struct FakeStoragePush final : Quelvan::Client::Handlers::IStorageSettingsPush {
    QStringList Calls;
    bool Answer = true;
    bool Fail = false;
    QCoro::Task<bool> record(QString call)
    {
        Calls << call;
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("storage refused"));
        co_return Answer;
    }
    static QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
#define FAKE_PUSH(Name, Params, Text)                                                                                  \
    QCoro::Task<bool> TryPush##Name##Async Params override                                                             \
    {                                                                                                                  \
        return record(QStringLiteral(#Name " ") + (Text));                                                             \
    }
    FAKE_PUSH(ConversationAttributes, (QString id, std::stop_token), id)
    FAKE_PUSH(PhoneNumberPrivacy, (bool share, bool discoverable, std::stop_token), flag(share) + flag(discoverable))
    FAKE_PUSH(ReadReceipts, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(TypingIndicators, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(LinkPreviews, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(UniversalExpireTimer, (qint32 seconds, std::stop_token), QString::number(seconds))
    FAKE_PUSH(KeepMutedChatsArchived, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(SealedSenderIndicators, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(StoriesDisabled, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(HasViewedOnboardingStory, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(HasSetMyStoriesPrivacy, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(StoryViewReceipts, (bool on, std::stop_token), flag(on))
    FAKE_PUSH(PreferredReactionEmoji, (QStringList emoji, std::stop_token), emoji.join(u','))
    FAKE_PUSH(Username, (QString name, std::stop_token), name)
    FAKE_PUSH(StickerPositions, (std::stop_token), QString())
    FAKE_PUSH(CallLink, (Quelvan::Core::Models::CallLinkRow row, std::stop_token), row.RoomId)
    FAKE_PUSH(StoryDistributionList, (Quelvan::Core::Models::StoryDistributionList list, std::stop_token), list.Id)
#undef FAKE_PUSH
};

struct FakeProfiles final : Quelvan::Client::Handlers::IProfileRefresh {
    int Refreshes = 0;
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override
    {
        ++Refreshes;
        co_return;
    }
};

} // namespace

TEST_F(SocketLoop, TheForwardersHandArgumentsResultsAndFailuresThroughUnchanged)
{
    const auto groups = std::make_shared<FakeGroups>();
    const auto storage = std::make_shared<FakeStoragePush>();
    const auto profiles = std::make_shared<FakeProfiles>();
    // Unbound, a forwarder says so instead of doing nothing (the facade binds its own storage handler).
    socket().StoragePush = nullptr;
    EXPECT_THROW(instance->OnInstance([&] { return socket().PushReadReceiptsAsync(true); }),
                 Corvanti::InvalidOperationException);
    socket().Groups = groups;
    socket().StoragePush = storage;
    socket().Profiles = profiles;

    instance->OnInstance([&] { return socket().RefreshGroupAsync(QStringLiteral("group:ab"), true); });
    instance->OnInstance([&] { return socket().RefreshGroupAsync(QStringLiteral("group:cd"), false); });
    instance->OnInstance([&] { return socket().RefreshGroupsAsync(); });
    instance->OnInstance([&] { return socket().RefreshProfilesAsync(); });
    EXPECT_EQ(groups->Calls, (QStringList{QStringLiteral("force group:ab"), QStringLiteral("refresh group:cd"),
                                          QStringLiteral("all")}));
    EXPECT_EQ(profiles->Refreshes, 1);

    Quelvan::Core::Models::CallLinkRow link;
    link.RoomId = QStringLiteral("room-1");
    Quelvan::Core::Models::StoryDistributionList list;
    list.Id = QStringLiteral("list-1");
    struct Case {
        std::function<QCoro::Task<bool>()> push;
        QString call;
    };
    const QList<Case> cases{
        {[&] { return socket().PushConversationAttributesAsync(QStringLiteral("c1")); }, "ConversationAttributes c1"},
        {[&] { return socket().PushPhoneNumberPrivacyAsync(true, false); }, "PhoneNumberPrivacy 10"},
        {[&] { return socket().PushReadReceiptsAsync(false); }, "ReadReceipts 0"},
        {[&] { return socket().PushTypingIndicatorsAsync(true); }, "TypingIndicators 1"},
        {[&] { return socket().PushLinkPreviewsAsync(false); }, "LinkPreviews 0"},
        {[&] { return socket().PushUniversalExpireTimerAsync(3600); }, "UniversalExpireTimer 3600"},
        {[&] { return socket().PushKeepMutedChatsArchivedAsync(true); }, "KeepMutedChatsArchived 1"},
        {[&] { return socket().PushSealedSenderIndicatorsAsync(false); }, "SealedSenderIndicators 0"},
        {[&] { return socket().PushStoriesDisabledAsync(true); }, "StoriesDisabled 1"},
        {[&] { return socket().PushHasViewedOnboardingStoryAsync(true); }, "HasViewedOnboardingStory 1"},
        {[&] { return socket().PushHasSetMyStoriesPrivacyAsync(false); }, "HasSetMyStoriesPrivacy 0"},
        {[&] { return socket().PushStoryViewReceiptsAsync(true); }, "StoryViewReceipts 1"},
        {[&] {
             return socket().PushPreferredReactionEmojiAsync({QStringLiteral("👍"), QStringLiteral("❤")});
         },
         "PreferredReactionEmoji 👍,❤"},
        {[&] { return socket().PushUsernameAsync(QStringLiteral("alice.42")); }, "Username alice.42"},
        {[&] { return socket().PushStickerPositionsAsync(); }, "StickerPositions "},
        {[&] { return socket().PushCallLinkAsync(link); }, "CallLink room-1"},
        {[&] { return socket().PushStoryDistributionListAsync(list); }, "StoryDistributionList list-1"},
    };
    for (const bool answer : {true, false}) {
        storage->Answer = answer;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.call.toStdString());
            storage->Calls.clear();
            EXPECT_EQ(instance->OnInstance(c.push), answer);
            EXPECT_EQ(storage->Calls, QStringList{c.call});
        }
    }
    // Nothing is caught or logged on the way.
    storage->Fail = true;
    EXPECT_THROW(instance->OnInstance([&] { return socket().PushUsernameAsync(QStringLiteral("x.01")); }),
                 Corvanti::InvalidOperationException);
    groups->Fail = true;
    EXPECT_THROW(instance->OnInstance([&] { return socket().RefreshGroupsAsync(); }),
                 Corvanti::InvalidOperationException);
    EXPECT_FALSE(instance->ReceiveLog().contains(QStringLiteral("fail")));
}

TEST_F(SocketLoop, ScheduledRefreshesLeaveTheThrottleToTheGroupHandlerAndTheSyncRunsBeforeTheHook)
{
    // Two group messages in a row: both refreshes reach the handler unforced, so its own 10-minute
    // throttle can skip the second.
    const auto groups = std::make_shared<FakeGroups>();
    socket().Groups = groups;
    instance->OnInstance([&]() -> QCoro::Task<void> {
        socket().ScheduleGroupRefresh(QStringLiteral("group:ab"), {});
        socket().ScheduleGroupRefresh(QStringLiteral("group:ab"), {});
        co_return;
    });
    ASSERT_TRUE(Testing::waitUntil([&] { return instance->client->BackgroundTasks() == 0; }));
    EXPECT_EQ(groups->Calls, (QStringList{QStringLiteral("refresh group:ab"), QStringLiteral("refresh group:ab")}));

    // The storage sync, then the hook, then every group.
    groups->Calls.clear();
    QStringList order;
    struct OrderedStorage final : Quelvan::Client::Handlers::IStorageContactsSync {
        QStringList &order;
        explicit OrderedStorage(QStringList &o) : order(o) {}
        QCoro::Task<void> SyncContactsAsync(QByteArray key, std::stop_token) override
        {
            order << QStringLiteral("sync %1").arg(key.size());
            co_return;
        }
    };
    socket().StorageSync = std::make_shared<OrderedStorage>(order);
    socket().AfterStorageSync = [&order, groups](std::stop_token) -> QCoro::Task<void> {
        order << QStringLiteral("hook, groups refreshed: %1").arg(groups->Calls.size());
        co_return;
    };
    instance->OnInstance([&] { return socket().SyncStorageThenRefreshGroupsAsync(QByteArray(32, 'm'), {}); });
    EXPECT_EQ(order, (QStringList{QStringLiteral("sync 32"), QStringLiteral("hook, groups refreshed: 0")}));
    EXPECT_EQ(groups->Calls, QStringList{QStringLiteral("all")});
}

TEST_F(SocketLoop, DisposalStopsAScheduledGroupRefreshWhoseCallerNeverStopsIt)
{
    // The refresh only ends when its token stops; the caller hands over one that never does.
    struct HangingGroups final : Quelvan::Client::Handlers::IGroupRefresh {
        std::atomic<bool> Started{false};
        std::atomic<bool> Stopped{false};
        QCoro::Task<void> RefreshAsync(QString, bool, std::stop_token ct) override
        {
            Started = true;
            try {
                auto waiting = Corvanti::delayAsync(std::chrono::seconds(60), ct);
                co_await std::move(waiting);
            } catch (const Corvanti::OperationCanceled &) {
                Stopped = true;
                throw;
            }
        }
        QCoro::Task<void> RefreshAllAsync(std::stop_token) override { co_return; }
    };
    const auto groups = std::make_shared<HangingGroups>();
    socket().Groups = groups;
    std::stop_source caller;
    instance->OnInstance([&]() -> QCoro::Task<void> {
        socket().ScheduleGroupRefresh(QStringLiteral("group:ab"), caller.get_token());
        co_return;
    });
    ASSERT_TRUE(Testing::waitUntil([&] { return groups->Started.load(); }));
    EXPECT_EQ(instance->client->BackgroundTasks(), 1);
    instance->Dispose();
    EXPECT_TRUE(groups->Stopped.load());
    EXPECT_EQ(instance->client->BackgroundTasks(), 0);
    EXPECT_FALSE(caller.stop_requested());
}

TEST(SocketRefusal, ARefusedHandshakeIsToldOnceAndNotRetriedWhileOtherFailuresAre)
{
    struct Case {
        int status;
        bool refused;
    };
    for (const Case c : {Case{401, true}, Case{403, true}, Case{503, false}}) {
        SCOPED_TRACE(c.status);
        Testing::TempDataDir temp;
        Testing::LocalHttpServer service;
        service.setHandler([&c](const Testing::HttpRequest &) { return Testing::HttpResponse::text(c.status, ""); });
        service.start();
        Instance instance(temp, service);
        Testing::waitFor(instance.store->InitializeAsync());
        instance.client->State().SetAccount(
            std::make_shared<const Quelvan::Core::Models::AccountCredentials>(MakeAccount()));
        // Real connections to the local service, which answers the socket's handshake with the status.
        instance.RealConnections = [&instance](const Quelvan::Core::Models::AccountCredentials &account) {
            return Quelvan::Client::Handlers::OpenSelfHostedConnection(instance.options, account);
        };
        std::atomic<int> connects{0};
        instance.OnConnect = [&connects] { ++connects; };
        MessageSocketHandler &socket = instance.client->MessageSocket();

        instance.OnInstance([&] { return socket.StartAsync(); });
        QList<SidecarEvent> seen;
        const auto take = [&](int count) {
            return Testing::waitUntil([&] {
                seen += instance.TakeEvents();
                return seen.size() >= count;
            });
        };
        if (c.refused) {
            ASSERT_TRUE(take(2));
            const QString named = QStringLiteral("Rovozi API %1: ").arg(c.status);
            EXPECT_EQ(seen, (QList<SidecarEvent>{Link(false), SidecarEvent::Error{QStringLiteral("AUTH_REFUSED"), named}}));
            // Nothing more: no wait, no further attempt, no "reconnecting" notice.
            Testing::waitUntil([] { return false; }, std::chrono::milliseconds(300));
            seen += instance.TakeEvents();
            EXPECT_EQ(seen.size(), 2);
            EXPECT_EQ(connects.load(), 1);
            EXPECT_TRUE(instance.net->Waits.get().isEmpty());
            EXPECT_FALSE(socket.Connected());
            EXPECT_TRUE(instance.ReceiveLog().contains(QStringLiteral("ws-refused ") + named));

            // The user's reconnect asks once more.
            instance.OnInstance([&] { return socket.StartAsync(); });
            ASSERT_TRUE(take(4));
            EXPECT_EQ(connects.load(), 2);
        } else {
            // A failure that may pass: the loop goes on trying, with its waits.
            ASSERT_TRUE(Testing::waitUntil([&] { return instance.net->Waits.get().size() >= 2; }));
            EXPECT_GE(connects.load(), 3);
            seen += instance.TakeEvents();
            for (const SidecarEvent &e : seen)
                if (const auto *error = e.As<SidecarEvent::Error>())
                    EXPECT_NE(error->Code, QStringLiteral("AUTH_REFUSED"));
        }
        instance.OnInstance([&] { return socket.DisposeAsync(); });
    }
}
