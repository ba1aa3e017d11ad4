#include "core/browser/MyWebBrowser.h"

#include "common/Errors.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

using namespace Corvanti::Core;
using namespace Corvanti::Testing;

namespace {

const QString FirstAccount = QStringLiteral("1700000000001");
const QString SecondAccount = QStringLiteral("1700000000002");

HttpResponse html(const QByteArray &body)
{
    return HttpResponse::text(200, "<!doctype html><html><body>" + body + "</body></html>", "text/html; charset=utf-8");
}

class BrowserControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        allowEngineAsRoot();
        server.start();
    }

    std::unique_ptr<MyWebBrowser> browser(const QString &id)
    {
        auto b = std::make_unique<MyWebBrowser>();
        b->setID(id);
        b->OnCreateWebBrowserLite();
        return b;
    }

    TempDataDir temp;
    LocalHttpServer server;
};

} // namespace

TEST_F(BrowserControl, EachAccountHasItsOwnProfileFolderAndCookies)
{
    server.route("GET", "/set", html("set").header("Set-Cookie", "sid=one; Path=/"));
    server.route("GET", "/page", html("page"));
    auto first = browser(FirstAccount);
    auto second = browser(SecondAccount);

    const QString root = QDir(temp.dataHome()).filePath(QStringLiteral("Brevanto/LocalStorage"));
    EXPECT_EQ(MyWebBrowser::ProfileFolder(FirstAccount), QDir(root).filePath(FirstAccount));
    EXPECT_TRUE(QFileInfo(QDir(root).filePath(FirstAccount)).isDir());
    EXPECT_TRUE(QFileInfo(QDir(root).filePath(SecondAccount)).isDir());
    EXPECT_EQ(first->Profile()->persistentStoragePath(), QDir(root).filePath(FirstAccount));

    ASSERT_TRUE(loadAndWait(first.get(), server.url(QStringLiteral("/set"))));
    EXPECT_EQ(evaluate(first->page(), QStringLiteral("document.cookie")).toString(), QStringLiteral("sid=one"));

    ASSERT_TRUE(loadAndWait(second.get(), server.url(QStringLiteral("/page"))));
    EXPECT_EQ(evaluate(second->page(), QStringLiteral("document.cookie")).toString(), QString());
    int pages = 0;
    for (const auto &r : server.requests()) {
        if (r.path == "/page") {
            ++pages;
            EXPECT_TRUE(r.header("Cookie").isEmpty());
        }
    }
    EXPECT_EQ(pages, 1);
}

TEST_F(BrowserControl, CreationWithoutAnIdIsRefused)
{
    MyWebBrowser b;
    EXPECT_THROW(b.OnCreateWebBrowserLite(), Corvanti::ArgumentException);
    EXPECT_FALSE(b.HasBrowser());
}

// One half of the restart check, run in a process of its own by the test below.
TEST(BrowserChild, DISABLED_SessionCookieStep)
{
    allowEngineAsRoot();
    auto b = std::make_unique<MyWebBrowser>();
    b->setID(FirstAccount);
    b->OnCreateWebBrowserLite();
    ASSERT_TRUE(loadAndWait(b.get(), QUrl(qEnvironmentVariable("CORVANTI_CHILD_URL"))));
    if (qgetenv("CORVANTI_CHILD_STEP") == "check") {
        EXPECT_EQ(evaluate(b->page(), QStringLiteral("document.cookie")).toString(), QStringLiteral("sid=kept"));
    }
    // As the program's stop closes it: the close deletes the control and waits for the engine's write,
    // well within its bound (the mark's notices come).
    b.release();
    QElapsedTimer took;
    took.start();
    Corvanti::Testing::waitFor(MyWebBrowser::CloseAllAsync());
    EXPECT_LT(took.elapsed(), MyWebBrowser::CookieWriteBoundMs);
    EXPECT_TRUE(MyWebBrowser::OpenProfileIds().isEmpty());
}

TEST_F(BrowserControl, SessionCookieSurvivesARestartOfTheProgram)
{
    server.route("GET", "/set", html("set").header("Set-Cookie", "sid=kept; Path=/"));
    server.route("GET", "/check", html("check"));
    auto run = [&](const QByteArray &step, const QString &path) {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANTI_CHILD_STEP"), QString::fromLatin1(step));
        env.insert(QStringLiteral("CORVANTI_CHILD_URL"), server.url(path).toString());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=BrowserChild.DISABLED_SessionCookieStep"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        EXPECT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    };
    run("set", QStringLiteral("/set"));
    run("check", QStringLiteral("/check"));
    int checks = 0;
    for (const auto &r : server.requests()) {
        if (r.path == "/check") {
            ++checks;
            EXPECT_EQ(r.header("Cookie"), QByteArray("sid=kept"));
        }
    }
    EXPECT_EQ(checks, 1);
}

TEST_F(BrowserControl, PresentsItselfAsChrome144OnWindows)
{
    server.route("GET", "/id", html("<iframe src=\"/frame\"></iframe>"));
    server.route("GET", "/frame", html("frame"));
    auto b = browser(FirstAccount);
    ASSERT_TRUE(loadAndWait(b.get(), server.url(QStringLiteral("/id"))));
    QWebEnginePage *page = b->page();

    const QString ua = evaluate(page, QStringLiteral("navigator.userAgent")).toString();
    EXPECT_TRUE(ua.contains(QLatin1String("Chrome/144.0.0.0"))) << ua.toStdString();
    EXPECT_TRUE(ua.contains(QLatin1String("Windows NT 10.0; Win64; x64"))) << ua.toStdString();
    EXPECT_EQ(evaluate(page, QStringLiteral("navigator.platform")).toString(), QStringLiteral("Win32"));
    EXPECT_EQ(evaluate(page, QStringLiteral("JSON.stringify(navigator.userAgentData)")).toString(),
              QStringLiteral(R"({"brands":[{"brand":"Not(A:Brand","version":"8"},{"brand":"Chromium","version":"144"},)"
                             R"({"brand":"Google Chrome","version":"144"}],"mobile":false,"platform":"Windows"})"));

    evaluate(page, QStringLiteral("navigator.userAgentData.getHighEntropyValues(['platformVersion','architecture',"
                                  "'bitness','model','uaFullVersion','fullVersionList','wow64'])"
                                  ".then(function (v) { window.high = JSON.stringify(v); }); 0"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(page, QStringLiteral("window.high || ''")).toString().size() > 0; }));
    EXPECT_EQ(
        evaluate(page, QStringLiteral("window.high")).toString(),
        QStringLiteral(R"({"brands":[{"brand":"Not(A:Brand","version":"8"},{"brand":"Chromium","version":"144"},)"
                       R"({"brand":"Google Chrome","version":"144"}],"mobile":false,"platform":"Windows",)"
                       R"("platformVersion":"10.0.0","architecture":"x86","bitness":"64","model":"",)"
                       R"("uaFullVersion":"144.0.0.0","fullVersionList":[{"brand":"Not(A:Brand","version":"8.0.0.0"},)"
                       R"({"brand":"Chromium","version":"144.0.0.0"},{"brand":"Google Chrome","version":"144.0.0.0"}],)"
                       R"("wow64":false})"));
    // Sub-frames get the same identity.
    EXPECT_EQ(evaluate(page, QStringLiteral(
                                 "document.querySelector('iframe').contentWindow.navigator.userAgentData.platform"))
                  .toString(),
              QStringLiteral("Windows"));

    // What the server sees.
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2);
    for (const auto &r : requests) {
        EXPECT_EQ(r.header("User-Agent"), QByteArray(MyWebBrowser::UserAgent)) << r.path.toStdString();
        EXPECT_TRUE(r.header("Accept-Language").startsWith("zh-CN,en-US")) << r.header("Accept-Language").toStdString();
        EXPECT_EQ(r.header("Sec-CH-UA"),
                  QByteArray(R"("Not(A:Brand";v="8", "Chromium";v="144", "Google Chrome";v="144")"));
        EXPECT_EQ(r.header("Sec-CH-UA-Platform"), QByteArray("\"Windows\""));
        EXPECT_EQ(r.header("Sec-CH-UA-Mobile"), QByteArray("?0"));
    }
}

TEST_F(BrowserControl, ReportsTheLoadEndOfEveryFrame)
{
    server.route("GET", "/outer", html("<iframe src=\"/inner?x=1\"></iframe>"));
    server.route("GET", "/inner", html("inner"));
    auto b = browser(FirstAccount);
    QStringList ends;
    QObject::connect(b.get(), &MyWebBrowser::LoadEnd, [&](const QUrl &url) { ends.append(url.toString()); });
    b->setUrl(server.url(QStringLiteral("/outer")));
    ASSERT_TRUE(waitUntil([&] { return ends.size() >= 2; }, std::chrono::seconds(20))) << ends.join(' ').toStdString();
    EXPECT_TRUE(ends.contains(server.url(QStringLiteral("/outer")).toString()));
    EXPECT_TRUE(ends.contains(server.url(QStringLiteral("/inner?x=1")).toString()));
}
