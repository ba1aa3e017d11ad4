// The client instance builds its group commands over its own group handlers.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/groups/GroupCommands.h"
#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;

// Calls that change a group, made on a whole client instance, must end in that instance's own
// group handlers. Each test builds an instance over a local server that answers 503, then reaches
// the handlers by a different route: the group commands object, the facade interface and message
// socket, or the general expire-timer call. The handler is recognised by its OfficialOnly refusal
// text, which the instance's self-hosted profile brings about. A request count of zero then shows
// that the refusal came before any traffic.
TEST(GroupCommandsWiring, TheInstanceChangesGroupsThroughItsGroupHandlers)
{
    // Locals are destroyed in reverse order, so the instance goes before the server and the
    // directory it was built on.
    Testing::TempDataDir temp;
    Testing::LocalHttpServer service;
    service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
    service.start();
    Instance instance(temp, service);
    ASSERT_NE(instance.client->GroupCommands(), nullptr);
    EXPECT_NE(instance.client->MessageSocket().GroupManage, nullptr);
    // Its profile is self-hosted: the change is refused before anything is read or sent.
    try {
        Testing::waitFor(instance.client->GroupCommands()->UpdateGroupTitleAsync(QStringLiteral("group:x"), "t"));
        // Without this line a command that completed quietly would pass, since the only other
        // check sits in the catch block.
        ADD_FAILURE() << "no failure";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), Quelvan::Client::Groups::GroupV2ManageHandler::OfficialOnly);
    }
    EXPECT_EQ(service.requestCount(), 0);
}

TEST(GroupCommandsWiring, TheFacadeRunsGroupCommandsAsInstanceCommandsAndItsSocketForwardsThem)
{
    Testing::TempDataDir temp;
    Testing::LocalHttpServer service;
    service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
    service.start();
    Instance instance(temp, service);
    Quelvan::Core::Abstractions::IGroupCommands &facade = *instance.client;
    // Takes a callable instead of a started task, so an exception thrown while the call is being
    // started is caught as well as one from awaiting it. A call that succeeds yields a text that
    // matches no expected refusal.
    const auto failureOf = [](auto start) -> QString {
        try {
            Testing::waitFor(start());
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    };
    using Quelvan::Client::Groups::GroupV2CreateHandler;
    using Quelvan::Client::Groups::GroupV2ManageHandler;
    EXPECT_EQ(failureOf([&] { return facade.SetGroupAccessAsync(QStringLiteral("group:x"), true, false); }),
              GroupV2ManageHandler::OfficialOnly);
    EXPECT_EQ(failureOf([&] { return instance.client->MessageSocket().CreateGroupV2Async(QStringLiteral("t"), {}); }),
              GroupV2CreateHandler::OfficialOnly);
    EXPECT_EQ(
        failureOf([&] { return instance.client->MessageSocket().TerminateGroupAsync(QStringLiteral("group:x")); }),
        GroupV2ManageHandler::OfficialOnly);
    EXPECT_EQ(service.requestCount(), 0);

    // Once disposed, the facade refuses like every other command of the instance.
    instance.Dispose();
    // The same kind of call met the profile refusal above, so a different exception type here
    // shows that the disposed check comes first.
    EXPECT_THROW(Testing::waitFor(facade.UpdateGroupTitleAsync(QStringLiteral("group:x"), QStringLiteral("t"))),
                 Corvanti::ObjectDisposedException);
}

TEST(GroupCommandsWiring, AGroupsV2TimerGoesToTheGroupCommitNotToATimerMessage)
{
    Testing::TempDataDir temp;
    Testing::LocalHttpServer service;
    service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
    service.start();
    Instance instance(temp, service);
    Testing::waitFor(instance.store->InitializeAsync());
    Quelvan::Core::Models::Conversation group;
    group.Id = QStringLiteral("group:v2");
    // 64 hex digits spell 32 bytes, the length of a group master key.
    group.ServiceId = QStringLiteral("gvmk:") + QString(64, QLatin1Char('4'));
    group.Title = QStringLiteral("g");
    group.IsGroup = true;
    Testing::waitFor(instance.store->UpsertConversationAsync(group));
    // The group commit refuses on the self-hosted profile, before any request; a timer message
    // would have gone to the send pipeline instead.
    try {
        Testing::waitFor(instance.client->SetExpireTimerAsync(group.Id, 3600));
        ADD_FAILURE() << "no failure";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), Quelvan::Client::Groups::GroupV2ManageHandler::OfficialOnly);
    }
    EXPECT_EQ(service.requestCount(), 0);
    // The refused change must leave no local trace either, so the stored timer is still 0 and not
    // 3600.
    EXPECT_EQ(Testing::waitFor(instance.store->GetConversationAsync(group.Id))->ExpireTimerSeconds, 0);
}
