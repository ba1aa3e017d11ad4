// The automatic sign-in at start and the saved session it relies on.
#include "tests/shell/signin/SignInTestSupport.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Models::SystemSettingModel;
using Core::Utils::CurrentUserUtil;
using Core::Utils::Globals;
using SignIn::WelcomeVM;

namespace {
const QString Password = QStringLiteral("password");
const QString Refresh = QStringLiteral("refresh_token");
} // namespace

TEST_F(SignInTest, ARefreshableSessionSignsInWithoutThePasswordAndKeepsTheRenewedTokens)
{
    const QString userId = backend.AddAccount(kEmail, kPassword, QStringLiteral("team-lead"));
    // The access token ran out since the last run; the refresh token still works.
    const auto earlier = backend.IssueSession(kEmail);
    auto login = savedLogin(kEmail, backend.ExpiredAccessToken(kEmail), earlier.RefreshToken, true);
    login.parent = QStringLiteral("stored-parent");
    logins().AddAccessToken(login);
    SystemSettingModel setting;
    setting.ID = setting.UserId = userId;
    setting.LandscapeMode = true;
    setting.DayMode = true;
    setting.IsGroupView = true;
    setting.GlobalCultureName = QStringLiteral("es-ES");
    Core::Service::SystemSettingService(store).AddSystemSetting(setting);

    auto vm = makeVm();
    ASSERT_TRUE(Testing::waitFor(vm->AutoLoginAsync()));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", Password), 0);
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", Refresh), 1);
    const auto &user = CurrentUserUtil::Instance();
    EXPECT_TRUE(user.LandscapeMode());
    EXPECT_TRUE(user.DayMode());
    EXPECT_TRUE(user.IsGroupView());
    EXPECT_EQ(Globals::Instance().GlobalCultureName(), QStringLiteral("es-ES"));
    EXPECT_EQ(user.CurrentUser.parent, QStringLiteral("stored-parent"));
    EXPECT_EQ(user.CurrentUser.userId, userId);

    // Both renewed tokens are current and saved: the used refresh token no longer works.
    const auto stored = logins().accessTokenModel(kEmail);
    EXPECT_NE(stored->RefreshToken, earlier.RefreshToken);
    EXPECT_EQ(stored->RefreshToken, user.CurrentUser.RefreshToken);
    EXPECT_EQ(stored->AccessToken, user.CurrentUser.AccessToken);
    EXPECT_EQ(stored->Password, QString()); // never needed
    EXPECT_EQ(stored->LastUpdateTime, login.LastUpdateTime);

    // So the next start signs in from them again, still without a password.
    resetUser();
    const QString renewed = stored->AccessToken;
    auto next = makeVm();
    ASSERT_TRUE(Testing::waitFor(next->AutoLoginAsync()));
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", Password), 0);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.AccessToken, renewed); // still valid: kept
    EXPECT_EQ(backend.Count("GET", "/auth/v1/user"), 1);
}

TEST_F(SignInTest, AnUnrefreshableSessionSignsInAgainWithTheStoredPassword)
{
    const QString userId = backend.AddAccount(kEmail, kPassword, QStringLiteral("team-lead"));
    const auto earlier = backend.IssueSession(kEmail);
    backend.RevokeRefreshTokens(kEmail);
    auto login = savedLogin(kEmail, backend.ExpiredAccessToken(kEmail), earlier.RefreshToken, true, kPassword);
    logins().AddAccessToken(login);

    auto vm = makeVm();
    ASSERT_TRUE(Testing::waitFor(vm->AutoLoginAsync()));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", Password), 1);
    const auto stored = logins().accessTokenModel(kEmail);
    EXPECT_EQ(stored->parent, QStringLiteral("team-lead")); // stored this time
    EXPECT_TRUE(stored->AutoLogin);
    EXPECT_TRUE(stored->RememberPassword);
    EXPECT_EQ(stored->Password, kPassword);
    EXPECT_NE(stored->RefreshToken, earlier.RefreshToken);
    EXPECT_GT(stored->LastUpdateTime, login.LastUpdateTime);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.AccessToken, stored->AccessToken);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.userId, userId);
    // The settings record of a user without one is made.
    EXPECT_TRUE(Core::Service::SystemSettingService(store).GetSystemSetting(userId).has_value());
}

TEST_F(SignInTest, AutoLoginGivesUpQuietly)
{
    backend.AddAccount(kEmail, kPassword);
    struct Case {
        const char *what;
        bool autoLogin;
        bool withAccessToken;
        bool refreshable;
        int requests; // reaching the backend
    };
    const Case cases[] = {
        {"automatic sign-in off", false, true, true, 0},
        {"no access token saved", true, false, true, 0},
        // Not refreshable, no remembered password: the password sign-in is refused.
        {"nothing to sign in with", true, true, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backend.server().clearRequests();
        for (const auto &l : logins().GetAccessTokenModelList())
            logins().DeleteAccessToken(l);
        const QString refresh = c.refreshable ? backend.IssueSession(kEmail).RefreshToken : QStringLiteral("revoked");
        logins().AddAccessToken(savedLogin(kEmail, c.withAccessToken ? backend.ExpiredAccessToken(kEmail) : QString(),
                                           refresh, c.autoLogin));
        auto vm = makeVm();
        EXPECT_FALSE(Testing::waitFor(vm->AutoLoginAsync()));
        EXPECT_EQ(backend.server().requestCount(), c.requests);
        EXPECT_TRUE(CurrentUserUtil::Instance().CurrentUser.UserName.isEmpty());
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SignInTest, TokensTheClientRenewsWhileRunningAreKept)
{
    // Access tokens that live two seconds: the client renews them after about one.
    backend.AddAccount(kEmail, kPassword);
    backend.SetAccessTokenSeconds(2);
    auto vm = makeVm();
    vm->setUserName(kEmail);
    vm->setPassword(kPassword);
    vm->setIsCheckedAgree(true);
    ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
    backend.SetAccessTokenSeconds(3600); // the renewed session lasts: one renewal only
    const QString first = logins().accessTokenModel(kEmail)->RefreshToken;
    ASSERT_TRUE(
        waitUntil([&] { return backend.Count("POST", "/auth/v1/token", Refresh) >= 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return logins().accessTokenModel(kEmail)->RefreshToken != first; }));
    const auto stored = logins().accessTokenModel(kEmail);
    EXPECT_EQ(stored->RefreshToken, client->CurrentSession()->RefreshToken);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.RefreshToken, client->CurrentSession()->RefreshToken);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.AccessToken, stored->AccessToken);
}
