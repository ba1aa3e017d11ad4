// The client instance builds its group commands over its own group handlers.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/groups/GroupCommands.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;

TEST(GroupCommandsWiring, TheInstanceChangesGroupsThroughItsGroupHandlers)
{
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
        ADD_FAILURE() << "no failure";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), Quelvan::Client::Groups::GroupV2ManageHandler::OfficialOnly);
    }
    EXPECT_EQ(service.requestCount(), 0);
}
