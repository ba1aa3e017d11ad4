#include "tests/core/backend/BackendTestSupport.h"

#include "core/backend/ServiceCollectionExtensions.h"

using namespace Corvanti;
using namespace Corvanti::Core::Utils;
using namespace Corvanti::SupabaseClient;
using namespace Corvanti::SupabaseClient::Service;
using namespace Corvanti::Testing;

TEST_F(BackendTest, ServicesAreTransientOverOneClient)
{
    IocUtil ioc;
    ServiceCollection &same = ServiceCollectionExtensions::AddSupabase(ioc.Builder(), settings());
    EXPECT_EQ(&same, &ioc.Builder());
    EXPECT_EQ(ioc.Builder().Count(), 8u);
    ioc.RegisterServices();

    const auto auth1 = ioc.Resolve<IAuthService>();
    const auto auth2 = ioc.Resolve<IAuthService>();
    ASSERT_TRUE(auth1 && auth2);
    EXPECT_NE(auth1.get(), auth2.get());
    EXPECT_TRUE(ioc.Resolve<ICusTomerService>());
    EXPECT_TRUE(ioc.Resolve<IQuickReplyService>());
    EXPECT_TRUE(ioc.Resolve<IUserProfilesService>());
    EXPECT_TRUE(ioc.Resolve<IChatHistoryService>());
    EXPECT_TRUE(ioc.Resolve<IAppVersionService>());
    EXPECT_TRUE(ioc.Resolve<IPromotionNoticeService>());
    EXPECT_EQ(ioc.Resolve<BackendClient>().get(), ioc.Resolve<BackendClient>().get());

    // A sign-in through one service is the session every other service works with.
    server.route("POST", "/auth/v1/token", HttpResponse::json(200, sessionJson("tok-s", "ref-s", 3600)));
    server.route("GET", "/rest/v1/Customers", HttpResponse::json(200, "[]"));
    Testing::waitFor(auth1->SignIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    Testing::waitFor(ioc.Resolve<ICusTomerService>()->serachCusTomerList({}, 0, kUserId));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer tok-s");
    EXPECT_EQ(ioc.Resolve<BackendClient>()->CurrentSession()->AccessToken, QStringLiteral("tok-s"));
}

TEST_F(BackendTest, UnreachableBackendFailsOnlyTheFirstCall)
{
    LocalHttpServer gone;
    gone.start();
    BackendSettings s = settings();
    s.BaseAddress = gone.url(QStringLiteral("/"));
    gone.stop();

    IocUtil ioc;
    ServiceCollectionExtensions::AddSupabase(ioc.Builder(), s);
    ioc.RegisterServices();
    const auto profiles = ioc.Resolve<IUserProfilesService>();
    ASSERT_TRUE(profiles);
    EXPECT_EQ(ioc.Resolve<BackendClient>()->Settings().BaseAddress, s.BaseAddress);
    EXPECT_THROW(Testing::waitFor(profiles->OnlineUser(QStringLiteral("u"))), BackendException);
}

TEST_F(BackendTest, RegistrationReadsTheConfiguration)
{
    qputenv("CORVANTI_BACKEND_URL", server.url(QStringLiteral("/")).toEncoded());
    qputenv("CORVANTI_BACKEND_KEY", "sb_publishable_fromTheEnvironment_0123456789");
    IocUtil ioc;
    ServiceCollectionExtensions::AddSupabase(ioc.Builder());
    qunsetenv("CORVANTI_BACKEND_URL");
    qunsetenv("CORVANTI_BACKEND_KEY");
    ioc.RegisterServices();
    server.route("GET", "/rest/v1/App_Version", HttpResponse::json(200, "[]"));
    Testing::waitFor(ioc.Resolve<IAppVersionService>()->AppVersionModelList());
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.header("apikey"), "sb_publishable_fromTheEnvironment_0123456789");
    EXPECT_EQ(r.header("Accept-Language"), "zh");
}
