#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/backend/Services.h"
#include "core/net/WebSocketClient.h"
#include "core/state/Globals.h"
#include "shell/workspace/WorkspaceLoop.h"
#include "tests/support/LocalWebSocketServer.h"

#include <QUrl>

using namespace Corvanti;
using namespace Corvanti::Testing;
using SupabaseClient::Session;
using View::WorkspaceLoop;
using ViewModel::enumAppType;

namespace {

const QDateTime Now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());

// Signs in by returning a session for the next hour, and remembers who asked.
class FakeAuth : public SupabaseClient::Service::IAuthService {
public:
    QCoro::Task<Session> SignIn(QString email, QString password) override
    {
        signIns << email + QLatin1Char('/') + password;
        Session s;
        s.AccessToken = QStringLiteral("access-new");
        s.RefreshToken = QStringLiteral("refresh-new");
        s.ExpiresAt = Now.addSecs(3600);
        *session = s;
        co_return s;
    }
    QCoro::Task<bool> EmailSignUp(QString, QString) override { co_return false; }
    QCoro::Task<bool> SignInWithOtp(QString) override { co_return false; }
    QCoro::Task<Session> EmailVerifyOTP(QString, QString) override { co_return Session{}; }
    QCoro::Task<Session> RefreshSession(QString, QString) override { co_return Session{}; }
    QCoro::Task<bool> ResetPasswordForEmail(QString) override { co_return false; }
    QCoro::Task<SupabaseClient::User> GetUser(QString) override { co_return SupabaseClient::User{}; }
    QCoro::Task<QList<SupabaseClient::Models::TransRouteModel>> GetRouteList() override { co_return {}; }
    void WriteToDB(const std::exception &) override {}

    QStringList signIns;
    std::shared_ptr<std::optional<Session>> session = std::make_shared<std::optional<Session>>();
};

// A page that counts what the loop asks of it.
class CountingPage : public View::BaseApp {
public:
    using BaseApp::BaseApp;
    QCoro::Task<void> getUnreadMessageCount() override
    {
        ++unreadAsks;
        co_return;
    }
    QCoro::Task<QString> GetCurrentUserName() override
    {
        ++userAsks;
        co_return QString();
    }
    int unreadAsks = 0;
    int userAsks = 0;
};

class LoopTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        auto &user = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
        user.UserName = QStringLiteral("op@example.test");
        user.Password = QStringLiteral("secret");
        user.AccessToken = QStringLiteral("access-old");
        user.RefreshToken = QStringLiteral("refresh-old");
        // The saved login as stored: its password was not kept.
        Core::Models::AccessTokenModel saved = user;
        saved.Password.clear();
        logins->AddAccessToken(saved);
    }
    void TearDown() override
    {
        Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
        WorkspaceTest::TearDown();
    }

    WorkspaceLoop *loopOver(AppCenterView *w)
    {
        WorkspaceLoop::Services services;
        services.Auth = auth;
        services.Logins = logins;
        services.Now = [this] { return Now.addSecs(elapsed); };
        services.CurrentSession = [s = auth->session] { return *s; };
        auto *loop = new WorkspaceLoop(w, services, w);
        w->SetBackgroundLoop(loop);
        return loop;
    }
    void route(const QString &url)
    {
        Core::Utils::Globals::Instance().setCurrentRoute(
            new Core::ViewModel::WelcomeRouteVM(QStringLiteral("r"), url, &routes));
    }
    static Session expiringIn(qint64 seconds)
    {
        Session s;
        s.AccessToken = QStringLiteral("access-old");
        s.RefreshToken = QStringLiteral("refresh-old");
        s.ExpiresAt = Now.addSecs(seconds);
        return s;
    }

    std::shared_ptr<FakeAuth> auth = std::make_shared<FakeAuth>();
    QObject routes;
    qint64 elapsed = 0; // seconds on the loop's clock
};

} // namespace

TEST_F(LoopTest, TheSocketAddressChangesOnlyTheSchemeAndCarriesTheTokenAsAQueryValue)
{
    AppCenterView *w = open();
    WorkspaceLoop *loop = loopOver(w);
    Core::Utils::Globals::Instance().setCurrentRoute(nullptr); // an earlier sign-in may have chosen one
    EXPECT_TRUE(loop->SocketAddress().isEmpty()); // no route chosen
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.AccessToken = QStringLiteral("a b+c/=");
    const struct {
        const char *route, *address;
    } cases[] = {
        {"https://r.test:8443/x", "wss://r.test:8443/x/realtime?token=a%20b%2Bc%2F%3D"},
        {"http://r.test/x", "ws://r.test/x/realtime?token=a%20b%2Bc%2F%3D"},
        {"https://httpgw.test/http", "wss://httpgw.test/http/realtime?token=a%20b%2Bc%2F%3D"},
        {"http://httpgw.test/http", "ws://httpgw.test/http/realtime?token=a%20b%2Bc%2F%3D"},
        {"https://r.test/https", "wss://r.test/https/realtime?token=a%20b%2Bc%2F%3D"},
    };
    for (const auto &c : cases) {
        route(QString::fromLatin1(c.route));
        EXPECT_EQ(loop->SocketAddress(), QString::fromLatin1(c.address)) << c.route;
    }
}

TEST_F(LoopTest, AnOpenSocketToTheSameAddressIsLeftAloneAndANewTokenReconnects)
{
    LocalWebSocketServer server;
    server.start();
    route(server.origin());
    AppCenterView *w = open();
    WorkspaceLoop *loop = loopOver(w);
    Core::Utils::Globals::Instance().setIsConnected(false);
    Testing::waitFor(loop->RunPass());
    // The socket is open a turn of the loop before its client announces the link; the
    // announcement is what marks the workstation connected.
    ASSERT_TRUE(waitUntil([&] { return Core::Utils::Globals::Instance().IsConnected(); }));
    EXPECT_TRUE(loop->Socket()->IsConnected());
    Testing::waitFor(loop->RunPass());
    Testing::waitFor(loop->RunPass());
    QApplication::processEvents();
    EXPECT_EQ(server.requestUrls().size(), 1);
    EXPECT_EQ(QUrl(server.requestUrls().value(0)).query(), QStringLiteral("token=access-old"));

    Core::Utils::CurrentUserUtil::Instance().CurrentUser.AccessToken = QStringLiteral("access-2");
    Testing::waitFor(loop->RunPass());
    ASSERT_TRUE(waitUntil([&] { return server.requestUrls().size() == 2; }));
    EXPECT_EQ(QUrl(server.requestUrls().value(1)).query(), QStringLiteral("token=access-2"));
}

TEST_F(LoopTest, ASessionWithinTwoMinutesOfExpirySignsInOnceWithTheSavedLogin)
{
    AppCenterView *w = open();
    WorkspaceLoop *loop = loopOver(w);

    *auth->session = expiringIn(200);
    Testing::waitFor(loop->RunPass());
    EXPECT_TRUE(auth->signIns.isEmpty());

    *auth->session = expiringIn(100);
    Testing::waitFor(loop->RunPass());
    EXPECT_EQ(auth->signIns, QStringList({"op@example.test/secret"}));
    // Both new tokens are kept, in memory and in the stored login, whose password stays unkept.
    const auto &user = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    EXPECT_EQ(user.AccessToken, QStringLiteral("access-new"));
    EXPECT_EQ(user.RefreshToken, QStringLiteral("refresh-new"));
    const auto stored = logins->GetAccessTokenModel(QStringLiteral("op@example.test"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->AccessToken, QStringLiteral("access-new"));
    EXPECT_EQ(stored->RefreshToken, QStringLiteral("refresh-new"));
    EXPECT_TRUE(stored->Password.isEmpty());

    // The new session is good for an hour: no further sign-in.
    Testing::waitFor(loop->RunPass());
    EXPECT_EQ(auth->signIns.size(), 1);

    // Without a saved password nothing is tried.
    *auth->session = expiringIn(-5);
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.Password.clear();
    Testing::waitFor(loop->RunPass());
    EXPECT_EQ(auth->signIns.size(), 1);
}

TEST_F(LoopTest, ARefreshedSessionLeavesBothTokensWithTheSavedLogin)
{
    AppCenterView *w = open();
    WorkspaceLoop *loop = loopOver(w);
    Session refreshed = expiringIn(3600);
    refreshed.AccessToken = QStringLiteral("access-r");
    refreshed.RefreshToken = QStringLiteral("refresh-r");
    *auth->session = refreshed;
    loop->OnAuthStateChanged(SupabaseClient::AuthState::TokenRefreshed);
    const auto &user = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    EXPECT_EQ(user.AccessToken, QStringLiteral("access-r"));
    EXPECT_EQ(user.RefreshToken, QStringLiteral("refresh-r"));
    EXPECT_EQ(logins->GetAccessTokenModel(user.UserName)->RefreshToken, QStringLiteral("refresh-r"));

    // Other states change nothing.
    refreshed.AccessToken = QStringLiteral("access-x");
    *auth->session = refreshed;
    loop->OnAuthStateChanged(SupabaseClient::AuthState::UserUpdated);
    EXPECT_EQ(user.AccessToken, QStringLiteral("access-r"));
}

// An entry of the left column counts the unread messages of its accounts, as the accounts' own
// entries do; the total (the window's badge) counts the accounts that have some.
TEST_F(LoopTest, UnreadMessagesAreCountedPerEntryAndUnreadAccountsInTotal)
{
    saveAccounts({{"w1", "WhatsApp", 0, "A"}, {"w2", "WhatsApp", 1, nullptr}, {"t1", "Telegram", 2, "A"}});
    auto &globals = Core::Utils::Globals::Instance();
    auto &apps = Core::Utils::CurrentAppUtil::Instance();
    QObject entries;
    auto *system = groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), nullptr);
    auto *groupA = groupEntry(QStringLiteral("A"), nullptr);
    apps.setAppList({system, groupA});
    AppCenterView *w = open(system);
    WorkspaceLoop *loop = loopOver(w);

    const int unread[] = {0, 3, 1};
    for (int i = 0; i < 3; ++i)
        w->AppList()[i]->setUnreadMessageCount(unread[i]);
    Testing::waitFor(loop->RunPass());
    EXPECT_EQ(globals.UnreadAppCount(), 2);
    EXPECT_EQ(system->UnreadAppCount(), 3); // w2's three
    EXPECT_EQ(groupA->UnreadAppCount(), 1); // t1

    // In kind mode the entries count by their kind (group entries carry UserDefined: none).
    w->setCurrentAppType(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    auto *kind = kindEntry("Telegram", enumAppType::Telegram, nullptr);
    apps.setAppList({kind, groupA});
    w->AppList()[2]->setUnreadMessageCount(4);
    Testing::waitFor(loop->RunPass());
    EXPECT_EQ(kind->UnreadAppCount(), 4);
    EXPECT_EQ(groupA->UnreadAppCount(), 0); // t1 of group A is unread, but counted by kind here

    for (BaseApp *page : w->AppList())
        page->setUnreadMessageCount(0);
    int writes = 0;
    QObject::connect(&globals, &ObservableObject::PropertyChanging, w, [&](const QString &name) {
        if (name == QLatin1String("UnreadAppCount"))
            ++writes;
    });
    for (int i = 0; i < 3; ++i)
        Testing::waitFor(loop->RunPass());
    EXPECT_EQ(globals.UnreadAppCount(), 0);
    EXPECT_EQ(writes, 1);
}

TEST_F(LoopTest, PassesFollowEachOtherEveryPeriodOnceStarted)
{
    AppCenterView *w = open();
    WorkspaceLoop *loop = loopOver(w);
    *auth->session = expiringIn(60);
    w->StartBackgroundThread();
    EXPECT_TRUE(loop->IsStarted());
    ASSERT_TRUE(waitUntil([&] { return auth->signIns.size() == 1; }));
    // The session stays near its end: the next pass, one period later, signs in again.
    *auth->session = expiringIn(60);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return auth->signIns.size() == 2; }, std::chrono::seconds(6)));
    EXPECT_GE(clock.elapsed(), 2500);
}

TEST_F(LoopTest, LoadedPagesArePolledEveryPassTheUnloadedPageOnScreenOnlyEveryTenSeconds)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}, {"w3", "WhatsApp", 2, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries),
                            [](enumAppType type, const QString &id) -> std::unique_ptr<View::BaseApp> {
                                auto page = std::make_unique<CountingPage>(id);
                                page->setAppType(type);
                                return page;
                            });
    w->resize(800, 600);
    w->show();
    WorkspaceLoop *loop = loopOver(w);
    auto *onScreen = static_cast<CountingPage *>(w->AppList()[0]); // current, not loaded
    auto *loaded = static_cast<CountingPage *>(w->AppList()[1]);
    auto *idle = static_cast<CountingPage *>(w->AppList()[2]); // neither loaded nor on screen
    loaded->setFinishLoadedApp(true);

    const struct {
        qint64 at;
        int userAsks;
    } passes[] = {{0, 0}, {10, 0}, {11, 1}, {15, 1}, {22, 2}};
    int n = 0;
    for (const auto &p : passes) {
        elapsed = p.at;
        Testing::waitFor(loop->RunPass());
        ++n;
        EXPECT_EQ(onScreen->userAsks, p.userAsks) << p.at;
        EXPECT_EQ(loaded->unreadAsks, n) << p.at;
    }
    EXPECT_EQ(onScreen->unreadAsks, 0);
    EXPECT_EQ(idle->userAsks + idle->unreadAsks, 0);
    EXPECT_EQ(loaded->userAsks, 0);
}
