#include "core/state/Globals.h"
#include "core/net/RoutePing.h"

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
    void TearDown() override { g.SetRoutePinger({}); }
};

} // namespace

TEST_F(PingFixture, RouteThatAnswersIsMeasuredAndChosen)
{
    Globals::SetBuiltInRouteUrl("https://127.0.0.1:1");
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
    Globals::SetBuiltInRouteUrl(QString::fromLatin1(Globals::DefaultRouteUrl));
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
