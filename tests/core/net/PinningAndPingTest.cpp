#include "core/net/CertUtil.h"
#include "tests/support/ClosedPort.h"
#include "core/net/RoutePing.h"
#include "core/state/Globals.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QSslError>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <mutex>

using namespace Corvanti;
using Corvanti::Core::Net::CertUtil;
using Corvanti::Core::Net::RoutePing;
using Corvanti::Core::Net::ServerSettings;
using Corvanti::Core::Utils::Globals;
using Corvanti::Core::ViewModel::WelcomeRouteVM;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Corvanti::Testing::TestCertificate;

namespace {

const Testing::TestCertificate &otherCertificate()
{
    static const Testing::TestCertificate cert = Testing::TestCertificate::create("other.example");
    return cert;
}

ServerSettings pinned(const QString &thumbprint)
{
    ServerSettings s;
    s.PinnedCertificateThumbprint = thumbprint;
    return s;
}

// What a server answers, changeable between requests.
struct Answer {
    std::mutex mutex;
    HttpResponse response = HttpResponse::text(200, "pong");
    void set(HttpResponse r)
    {
        std::lock_guard lock(mutex);
        response = std::move(r);
    }
    void serve(LocalHttpServer &server)
    {
        server.setHandler([this](const HttpRequest &) {
            std::lock_guard lock(mutex);
            return response;
        });
    }
};

HttpResponse delayed(int status, int ms)
{
    HttpResponse r = HttpResponse::text(status, "pong");
    r.delay = std::chrono::milliseconds(ms);
    return r;
}

} // namespace

TEST(CertUtil, ThumbprintsCompareWithoutSpacesOrLetterCase)
{
    const QString upper = QString::fromLatin1(TestCertificate::shared().sha1().toHex()).toUpper();
    EXPECT_EQ(CertUtil::GetThumbprint(TestCertificate::shared().certificate), upper);
    EXPECT_EQ(CertUtil::GetThumbprint(QSslCertificate()), std::nullopt);
    for (const QString &pin : {upper, upper.toLower(), Testing::spacedLowerThumbprint(TestCertificate::shared().sha1()),
                               QStringLiteral(" ") + upper + QStringLiteral(" ")}) {
        Testing::ScopedServerSettings s(pinned(pin));
        EXPECT_TRUE(CertUtil::MatchThumbprint(TestCertificate::shared().certificate)) << pin.toStdString();
        EXPECT_FALSE(CertUtil::MatchThumbprint(otherCertificate().certificate)) << pin.toStdString();
        EXPECT_FALSE(CertUtil::MatchThumbprint(QSslCertificate())) << pin.toStdString();
    }
    Testing::ScopedServerSettings unset(pinned(QString()));
    EXPECT_FALSE(CertUtil::MatchThumbprint(TestCertificate::shared().certificate));
}

TEST(CertUtil, PinnedCertificateIsAcceptedDespiteErrorsAnyOtherOnlyWithoutErrors)
{
    Testing::ScopedServerSettings s(pinned(Testing::spacedLowerThumbprint(TestCertificate::shared().sha1())));
    const QList<QSslError> untrusted = {
        QSslError(QSslError::SelfSignedCertificate, TestCertificate::shared().certificate),
        QSslError(QSslError::HostNameMismatch, TestCertificate::shared().certificate)};
    const struct {
        const char *name;
        QSslCertificate cert;
        QList<QSslError> errors;
        bool accepted;
        const char *logged;
    } cases[] = {
        {"pinned, failing validation", TestCertificate::shared().certificate, untrusted, true,
         "✔ TLS 验证成功：指纹匹配"},
        {"pinned, no errors", TestCertificate::shared().certificate, {}, true, "✔ TLS 验证成功：指纹匹配"},
        {"other, no errors", otherCertificate().certificate, {}, true, "❌ 指纹不匹配，改为执行系统正常 TLS 验证..."},
        {"other, with an error",
         otherCertificate().certificate,
         {QSslError(QSslError::CertificateExpired, otherCertificate().certificate)},
         false,
         "❌ 指纹不匹配，改为执行系统正常 TLS 验证..."},
        {"no certificate", QSslCertificate(), {}, false, nullptr},
    };
    for (const auto &check : {CertUtil::CreateValidationCallback(), CertUtil::CreateRestClientValidation()}) {
        for (const auto &c : cases) {
            Testing::LogCapture log;
            EXPECT_EQ((*check)(c.cert, c.errors), c.accepted) << c.name;
            EXPECT_EQ(log.lines(), c.logged ? QStringList{QString::fromUtf8(c.logged)} : QStringList{}) << c.name;
        }
    }
    EXPECT_EQ(CertUtil::CreateValidationCallback(), CertUtil::CreateValidationCallback());
    EXPECT_EQ(CertUtil::CreateRestClientValidation(), CertUtil::CreateRestClientValidation());
}

namespace {

struct PingServer : ::testing::Test {
    LocalHttpServer route;
    Answer answer;
    void SetUp() override
    {
        route.start(TestCertificate::shared());
        answer.serve(route);
    }
    QString probe() const { return route.origin() + QStringLiteral("/api/TransRoute"); }
};

} // namespace

TEST_F(PingServer, ThePinnedSelfSignedServerIsMeasuredAnyOtherPinFails)
{
    {
        Testing::ScopedServerSettings s(pinned(Testing::spacedLowerThumbprint(TestCertificate::shared().sha1())));
        Testing::LogCapture log;
        EXPECT_GE(Testing::waitFor(RoutePing::Ping(probe())), 0);
        EXPECT_EQ(log.matching(QStringLiteral("TLS")), QStringList{QStringLiteral("✔ TLS 验证成功：指纹匹配")});
        ASSERT_EQ(route.requestCount(), 1);
        EXPECT_EQ(route.requests().first().method, "POST");
        EXPECT_TRUE(route.requests().first().body.isEmpty());
    }
    {
        Testing::ScopedServerSettings s(pinned(QString::fromLatin1(otherCertificate().sha1().toHex())));
        Testing::LogCapture log;
        EXPECT_EQ(Testing::waitFor(RoutePing::Ping(probe())), -1);
        EXPECT_EQ(log.matching(QStringLiteral("TLS")),
                  QStringList{QStringLiteral("❌ 指纹不匹配，改为执行系统正常 TLS 验证...")});
        EXPECT_EQ(route.requestCount(), 1) << "a refused certificate sends nothing";
    }
}

TEST_F(PingServer, FailureStatusesAndNoServerGiveMinusOneAndTheTimeIsWholeMilliseconds)
{
    Testing::ScopedServerSettings s(pinned(QString::fromLatin1(TestCertificate::shared().sha1().toHex())));
    answer.set(HttpResponse::text(500, "down"));
    EXPECT_EQ(Testing::waitFor(RoutePing::Ping(probe())), -1);

    answer.set(delayed(200, 1500));
    const int ms = Testing::waitFor(RoutePing::Ping(probe()));
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 2500);

    const Corvanti::Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString refused = QStringLiteral("https://127.0.0.1:%1/api/TransRoute").arg(closed.port());
    EXPECT_EQ(Testing::waitFor(RoutePing::Ping(refused)), -1);

    // A time-out counts as no answer too.
    answer.set(HttpResponse::hang());
    EXPECT_EQ(Testing::waitFor(RoutePing::Ping(probe(), std::chrono::milliseconds(300))), -1);

    EXPECT_THROW(Testing::waitFor(RoutePing::Ping(QStringLiteral("/api/TransRoute"))),
                 Core::Net::InvalidAddressException);
}

TEST(RouteChoice, PingPicksTheFastestAnsweringRouteOrKeepsTheFirst)
{
    Testing::ScopedServerSettings s(pinned(QString::fromLatin1(TestCertificate::shared().sha1().toHex())));
    LocalHttpServer slow, fast;
    slow.start(TestCertificate::shared());
    fast.start(TestCertificate::shared());
    Globals &g = Globals::Instance();
    g.SetRoutePinger({}); // the real probe

    Answer slowAnswer, fastAnswer;
    slowAnswer.serve(slow);
    fastAnswer.serve(fast);
    slowAnswer.set(delayed(200, 300));
    fastAnswer.set(delayed(200, 30));
    g.setRoutes({new WelcomeRouteVM(QStringLiteral("A"), slow.origin()),
                 new WelcomeRouteVM(QStringLiteral("B"), fast.origin())});
    Testing::waitFor(g.PingAsync());
    ASSERT_EQ(g.Routes().size(), 2);
    EXPECT_GE(g.Routes()[0]->millisecond(), 300);
    EXPECT_GT(g.Routes()[1]->millisecond(), 0);
    EXPECT_LT(g.Routes()[1]->millisecond(), g.Routes()[0]->millisecond());
    EXPECT_EQ(g.CurrentRoute(), g.Routes()[1]);
    EXPECT_EQ(Globals::RouteUrl(), fast.origin());

    slowAnswer.set(HttpResponse::text(500, "down"));
    fastAnswer.set(HttpResponse::text(503, "down"));
    Testing::waitFor(g.PingAsync());
    EXPECT_EQ(g.Routes()[0]->millisecond(), -1);
    EXPECT_EQ(g.Routes()[1]->millisecond(), -1);
    EXPECT_EQ(g.CurrentRoute(), g.Routes()[0]);
    g.setRoutes({});
}

// ---- the update check ----

namespace {

struct FeedManager : Core::Utils::IUpdateManager {
    QString feed;
    std::optional<Core::Utils::UpdateInfo> answer;
    bool fail = false;
    QString FeedUrl() const override { return feed; }
    QCoro::Task<std::optional<Core::Utils::UpdateInfo>> CheckForUpdatesAsync() override
    {
        if (fail)
            throw std::runtime_error("feed unreachable");
        co_return answer;
    }
};

struct UpdateCheck : ::testing::Test {
    Globals &g = Globals::Instance();
    std::shared_ptr<FeedManager> manager = std::make_shared<FeedManager>();
    QList<QString> shown;
    std::unique_ptr<Testing::ScopedServerSettings> settings;
    void SetUp() override
    {
        ServerSettings s;
        s.UPDATE_URL = QStringLiteral("https://updates.example/feed");
        settings = std::make_unique<Testing::ScopedServerSettings>(s);
        g.SetUpdatePresenter(
            [this](std::shared_ptr<Core::Utils::IUpdateManager> m, Core::Utils::UpdateInfo info) -> QCoro::Task<void> {
                shown << m->FeedUrl() + QLatin1Char(' ') + info.Version;
                co_return;
            });
    }
    void TearDown() override
    {
        Globals::SetUpdateFramework({});
        g.SetUpdatePresenter({});
    }
    void installFramework()
    {
        Globals::SetUpdateFramework([this](const QString &feed) {
            manager->feed = feed;
            return manager;
        });
    }
};

} // namespace

TEST_F(UpdateCheck, WithoutAnUpdateFrameworkOneLineIsWrittenAndNothingElseHappens)
{
    Testing::LogCapture log;
    EXPECT_NO_THROW(Testing::waitFor(g.AutoUpdate()));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_THROW(Globals::CreateUpdateManager(), Core::Utils::NotInstalledException);
}

TEST_F(UpdateCheck, AnUpdateOnTheFeedIsShownOtherFailuresReachTheCaller)
{
    installFramework();
    Testing::waitFor(g.AutoUpdate());
    EXPECT_TRUE(shown.isEmpty()) << "no update, nothing shown";

    manager->answer = Core::Utils::UpdateInfo{QStringLiteral("1.2.7"), 1000};
    Testing::waitFor(g.AutoUpdate());
    EXPECT_EQ(shown, QList<QString>{QStringLiteral("https://updates.example/feed 1.2.7")});

    manager->fail = true;
    EXPECT_THROW(Testing::waitFor(g.AutoUpdate()), std::runtime_error);
}
