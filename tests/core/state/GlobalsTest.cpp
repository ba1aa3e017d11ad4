#include "core/state/Globals.h"
#include "core/net/RoutePing.h"
#include "core/net/ServerSettings.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Core::Utils;

TEST(Globals, LanguageListsKeepMapOrder)
{
    const QStringList withAuto = Globals::GetLangCodeWithAuto();
    ASSERT_EQ(withAuto.size(), 100);
    EXPECT_EQ(withAuto[0], QStringLiteral("自动识别"));
    EXPECT_EQ(withAuto[1], QStringLiteral("阿布哈兹语"));
    EXPECT_EQ(withAuto.last(), QStringLiteral("塔希提语"));
    EXPECT_EQ(Globals::LanguageMap().size(), 99);
    EXPECT_EQ(Globals::LanguageMap().last(), (QPair<QString, QString>{QStringLiteral("塔希提语"), "ty"}));
    EXPECT_EQ(Globals::LanguageMap()[1], (QPair<QString, QString>{QStringLiteral("简体中文"), "zh-CHS"}));
    EXPECT_EQ(Globals::GetLangCode().size(), 99);
    EXPECT_EQ(QSet<QString>(withAuto.begin(), withAuto.end()).size(), 100); // display names are unique
}

namespace {

struct PingFixture : ::testing::Test {
    Globals &g = Globals::Instance();
    QStringList asked;
    Core::Net::ServerSettings saved = Core::Net::ServerSettings::Current();
    void SetUp() override
    {
        Core::Net::ServerSettings s = saved;
        s.RouteServers = {{QStringLiteral("新加坡1"), QStringLiteral("https://127.0.0.1:1")}};
        Core::Net::ServerSettings::SetCurrent(s);
    }
    void TearDown() override
    {
        g.SetRoutePinger({});
        Core::Net::ServerSettings::SetCurrent(saved);
    }
};

} // namespace

TEST_F(PingFixture, RouteThatAnswersIsMeasuredAndChosen)
{
    g.SetRoutePinger([this](QString address) -> QCoro::Task<int> {
        asked.append(address);
        co_return 120;
    });
    g.getRootes();
    ASSERT_EQ(g.Routes().size(), 1);
    WelcomeRouteVM *route = g.Routes()[0];
    EXPECT_TRUE(Testing::waitUntil([&] { return route->millisecond() == 120; }));
    EXPECT_EQ(asked, QStringList{"https://127.0.0.1:1/api/TransRoute"});
    EXPECT_EQ(g.CurrentRoute(), route);
    EXPECT_EQ(Globals::RouteUrl(), "https://127.0.0.1:1");
}

TEST_F(PingFixture, FailuresCountAsNoAnswerAndKeepTheFirstRoute)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<int>(QString)> pinger;
    } cases[] = {
        {"no answer", [](QString) -> QCoro::Task<int> { co_return -1; }},
        // An unusable address makes the measurement throw; that must not escape the route choice.
        {"throws",
         [](QString) -> QCoro::Task<int> {
             throw Core::Net::InvalidAddressException(QStringLiteral("not an absolute address"));
             co_return 0;
         }},
    };
    for (const auto &c : cases) {
        g.SetRoutePinger(c.pinger);
        g.getRootes();
        WelcomeRouteVM *route = g.Routes()[0];
        route->setmillisecond(5);
        EXPECT_NO_THROW(Testing::waitFor(g.PingAsync())) << c.name;
        EXPECT_EQ(route->millisecond(), -1) << c.name;
        EXPECT_EQ(g.CurrentRoute(), route) << c.name;
    }
}

TEST_F(PingFixture, WithoutConfiguredRouteServersThereIsNoRouteAndNothingIsMeasured)
{
    g.SetRoutePinger([this](QString address) -> QCoro::Task<int> {
        asked.append(address);
        co_return 10;
    });
    g.getRootes();
    ASSERT_EQ(g.Routes().size(), 1);
    EXPECT_TRUE(Testing::waitUntil([&] { return g.CurrentRoute() == g.Routes()[0]; }));
    asked.clear();

    Core::Net::ServerSettings none = saved;
    none.RouteServers.clear();
    Core::Net::ServerSettings::SetCurrent(none);
    g.getRootes();
    EXPECT_TRUE(g.Routes().isEmpty());
    EXPECT_EQ(g.CurrentRoute(), nullptr);
    EXPECT_EQ(Globals::RouteUrl(), QString());
    Testing::waitFor(g.PingAsync());
    EXPECT_TRUE(asked.isEmpty());
}

TEST(RouteServerList, IsReadFromOneVariable)
{
    using Core::Net::RouteServer;
    using Core::Net::ServerSettings;
    struct Case {
        const char *list;
        QList<RouteServer> routes;
    } cases[] = {
        {"", {}},
        {";;", {}},
        {"本地=http://127.0.0.1:8080", {{QStringLiteral("本地"), "http://127.0.0.1:8080"}}},
        {" A = https://a.test/ ; B=https://b.test:444", {{"A", "https://a.test"}, {"B", "https://b.test:444"}}},
        {"https://a.test;http://127.0.0.1:1",
         {{QStringLiteral("线路1"), "https://a.test"}, {QStringLiteral("线路2"), "http://127.0.0.1:1"}}},
        {"noaddress=;=http://x.test", {{QStringLiteral("线路1"), "http://x.test"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerSettings::ParseRouteServers(QString::fromUtf8(c.list)), c.routes) << c.list;

    qputenv("CORVANTI_ROUTE_SERVERS", QByteArray("R=http://127.0.0.1:9"));
    EXPECT_EQ(ServerSettings::FromEnvironment().RouteServers, (QList<RouteServer>{{"R", "http://127.0.0.1:9"}}));
    qunsetenv("CORVANTI_ROUTE_SERVERS");
    EXPECT_TRUE(ServerSettings::FromEnvironment().RouteServers.isEmpty());
}
