#include "shell/settings/SystemSettingCenterVM.h"

#include "core/browser/MyWebBrowser.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/shell/settings/SettingsTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalProxyServer.h"

#include <QDirIterator>

#include <chrono>
#include <memory>
#include <thread>

namespace Corvanti::Testing {
namespace {

using Settings::SystemSettingCenterVM;

class SystemSettingCenterVMTest : public SettingsTest {
protected:
    std::unique_ptr<SystemSettingCenterVM> makeVm()
    {
        return std::make_unique<SystemSettingCenterVM>(settings, proxies, chats);
    }
};

TEST(FormatSizeTest, WholeUnitsRoundedDown)
{
    const QList<QPair<qint64, QString>> table = {
        {0, QStringLiteral("0 Bytes")},       {1023, QStringLiteral("1023 Bytes")},
        {1024, QStringLiteral("1 KB")},       {1048575, QStringLiteral("1023 KB")},
        {1048576, QStringLiteral("1 MB")},    {1073741823, QStringLiteral("1023 MB")},
        {1073741824, QStringLiteral("1 GB")}, {5368709119, QStringLiteral("4 GB")},
    };
    for (const auto &[bytes, text] : table)
        EXPECT_EQ(SystemSettingCenterVM::FormatSize(bytes), text) << bytes;
}

TEST_F(SystemSettingCenterVMTest, CleaningKeepsLoginsOtherFoldersAndOpenProfiles)
{
    const QString root = dataRoot() + QStringLiteral("/LocalStorage");
    const QString known = QStringLiteral("1790000000000000001");
    const QString open = QStringLiteral("1790000000000000002");
    const QString unknown = QStringLiteral("1790000000000000003");
    addAccount(known);
    addAccount(open);
    for (const QString &id : {known, open}) {
        writeFile(root + '/' + id + QStringLiteral("/Cache/data_1"), 100);
        writeFile(root + '/' + id + QStringLiteral("/Code Cache/js/a"), 10);
        writeFile(root + '/' + id + QStringLiteral("/GPUCache/index"), 10);
        writeFile(root + '/' + id + QStringLiteral("/Network/Cookies"), 10);
        writeFile(root + '/' + id + QStringLiteral("/Cookies"), 10);
        writeFile(root + '/' + id + QStringLiteral("/Local Storage/leveldb/000003.log"), 10);
        writeFile(root + '/' + id + QStringLiteral("/IndexedDB/db"), 10);
    }
    writeFile(root + '/' + unknown + QStringLiteral("/Cache/data_1"), 10);
    writeFile(root + QStringLiteral("/Crashpad/settings.dat"), 10); // the engine's own
    writeFile(dataRoot() + QStringLiteral("/update/a.nupkg"), 10);
    writeFile(dataRoot() + QStringLiteral("/update/pkg/b"), 10);
    writeFile(dataRoot() + QStringLiteral("/update.zip"), 10);
    SystemSettingCenterVM::SetInUseProfiles([open] { return QSet<QString>{open}; });

    auto vm = makeVm();
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    // Before: the caches of the three profiles; after: the open one's, which the size then shows,
    // the shader cache the engine holds for it among them (it stays, and is said to); nothing failed.
    EXPECT_EQ(cleaned.before, 250);
    EXPECT_EQ(cleaned.after, 120);
    EXPECT_EQ(cleaned.held, 10);
    EXPECT_EQ(cleaned.notRemoved, 0);
    EXPECT_EQ(vm->totalCount(), QStringLiteral("120 Bytes"));

    const QString k = root + '/' + known;
    for (const char *gone : {"/Cache", "/Code Cache", "/GPUCache"})
        EXPECT_FALSE(QFileInfo::exists(k + QLatin1String(gone))) << gone;
    for (const char *kept : {"/Network/Cookies", "/Cookies", "/Local Storage/leveldb/000003.log", "/IndexedDB/db"})
        EXPECT_TRUE(QFileInfo::exists(k + QLatin1String(kept))) << kept;
    EXPECT_TRUE(QFileInfo::exists(root + '/' + open + QStringLiteral("/Cache/data_1")));
    EXPECT_FALSE(QFileInfo::exists(root + '/' + unknown));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Crashpad/settings.dat")));
    EXPECT_TRUE(QFileInfo(dataRoot() + QStringLiteral("/update")).isDir());
    EXPECT_TRUE(QDir(dataRoot() + QStringLiteral("/update")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + QStringLiteral("/update.zip")));
}

// An engine that starts removing only a while after the request (a loaded machine): the cleaning
// waits for it, and the size after is the size once it has removed what it dropped.
TEST_F(SystemSettingCenterVMTest, ACleaningWaitsForAnEngineThatStartsLate)
{
    const QString root = dataRoot() + QStringLiteral("/LocalStorage");
    const QString open = QStringLiteral("1790000000000000004");
    addAccount(open);
    const QString cache = root + '/' + open + QStringLiteral("/Cache");
    writeFile(cache + QStringLiteral("/data_1"), 4096);
    SystemSettingCenterVM::SetInUseProfiles([open] { return QSet<QString>{open}; });
    auto engine = std::make_shared<std::thread>();
    SystemSettingCenterVM::SetHttpCacheClearing([open, cache, engine] {
        *engine = std::thread([cache] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            QFile::remove(cache + QStringLiteral("/data_1"));
        });
        return QSet<QString>{open};
    });

    auto vm = makeVm();
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    if (engine->joinable())
        engine->join();
    EXPECT_EQ(cleaned.before, 4096);
    EXPECT_EQ(cleaned.after, 0);
    EXPECT_EQ(vm->totalCount(), QStringLiteral("0 Bytes"));
}

// A page open in a real browser: the engine drops its profile's HTTP cache, so the cache shrinks,
// while the page's sign-in cookie and its storage stay and the page goes on working.
TEST_F(SystemSettingCenterVMTest, AnOpenPagesHttpCacheIsClearedByTheEngineAndItsCookieAndStorageStay)
{
    allowEngineAsRoot();
    LocalHttpServer site;
    const QByteArray big(256 * 1024, 'x');
    site.route("GET", "/app",
               HttpResponse::text(200,
                                  "<!doctype html><html><body><script src='/app.js'></script>"
                                  "<script>localStorage.setItem('session', 'kept')</script></body></html>",
                                  "text/html; charset=utf-8")
                   .header("Set-Cookie", "sid=signed-in; Path=/; Max-Age=86400"));
    site.route("GET", "/app.js",
               HttpResponse::text(200, "var bundle = '" + big + "';", "application/javascript")
                   .header("Cache-Control", "max-age=3600"));
    site.setHandler([](const HttpRequest &r) { return HttpResponse::text(200, r.header("Cookie")); });
    site.start();
    const QString id = QStringLiteral("1790000000000000009");
    addAccount(id);
    Core::MyWebBrowser browser;
    browser.setID(id);
    browser.OnCreateWebBrowserLite();
    ASSERT_TRUE(loadAndWait(&browser, site.url(QStringLiteral("/app"))));
    const QString cache = dataRoot() + QStringLiteral("/LocalStorage/") + id + QStringLiteral("/Cache");
    ASSERT_TRUE(waitUntil([&] { return SystemSettingCenterVM::GetDirectorySize(cache) > qint64(big.size()); },
                          std::chrono::seconds(20)))
        << "the engine did not cache the script";

    auto vm = makeVm();
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_GT(cleaned.before, qint64(big.size()));
    // What stays is what the engine holds of the open profile (its GPU caches), counted and said.
    EXPECT_LT(cleaned.after - cleaned.held, 16 * 1024);
    EXPECT_EQ(cleaned.notRemoved, 0);
    EXPECT_LT(SystemSettingCenterVM::GetDirectorySize(cache), 16 * 1024);
    EXPECT_EQ(vm->totalCount(), SystemSettingCenterVM::FormatSize(cleaned.after));

    // The page still answers, its storage is there, and the site still gets the sign-in cookie.
    EXPECT_EQ(evaluate(browser.page(), QStringLiteral("localStorage.getItem('session')")).toString(),
              QStringLiteral("kept"));
    site.clearRequests();
    ASSERT_TRUE(loadAndWait(&browser, site.url(QStringLiteral("/who"))));
    QByteArray sent = "no request";
    for (const HttpRequest &r : site.requests())
        if (r.path == "/who")
            sent = r.header("Cookie");
    EXPECT_EQ(sent, QByteArray("sid=signed-in"));
}

TEST_F(SystemSettingCenterVMTest, CacheSizeIsMeasuredOffTheUiThread)
{
    auto vm = makeVm();
    // No "LocalStorage" at all.
    Testing::waitFor(vm->GetTempFilesInRoaming());
    EXPECT_EQ(vm->totalCount(), QStringLiteral("0 Bytes"));

    const QString root = dataRoot() + QStringLiteral("/LocalStorage/1790000000000000001");
    writeFile(root + QStringLiteral("/Cache/a"), 1024);
    writeFile(root + QStringLiteral("/GPUCache/b"), 1024);
    writeFile(root + QStringLiteral("/Local Storage/c"), 4096); // not a cache
    QCoro::Task<void> measuring = vm->GetTempFilesInRoaming();
    // Started, not done: the walk runs on a worker.
    EXPECT_EQ(vm->totalCount(), QStringLiteral("0 Bytes"));
    Testing::waitFor(std::move(measuring));
    EXPECT_EQ(vm->totalCount(), QStringLiteral("2 KB"));
}

TEST_F(SystemSettingCenterVMTest, FirstOpeningCreatesRecordsAndShowsOnlyTheGlobalRow)
{
    // A per-account row of the same user, stored before the global one.
    Core::Models::SystemProxyModel account;
    account.AppID = QStringLiteral("1790000000000000001");
    account.UserId = QString::fromLatin1(UserId);
    account.UseProxy = true;
    account.ProxyProtocol = QStringLiteral("HTTP");
    account.Host = QStringLiteral("10.0.0.9");
    account.UserName = QStringLiteral("alice");
    account.Password = QStringLiteral("account-secret");
    proxies->AddSystemProxy(account);

    Core::Utils::CurrentUserUtil::Instance().setDayMode(true); // the day theme in force
    auto vm = makeVm();
    Testing::waitFor(vm->Init());
    EXPECT_TRUE(vm->LandscapeMode());
    EXPECT_TRUE(vm->DayMode());
    const auto record = settings->GetSystemSetting(QString::fromLatin1(UserId));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->LandscapeMode && record->DayMode);
    // The look in force is recorded, not as a choice: only switching it is one.
    EXPECT_FALSE(record->LookChosen);
    vm->setLandscapeMode(false);
    vm->Save();
    EXPECT_FALSE(settings->GetSystemSetting(QString::fromLatin1(UserId))->LookChosen);
    vm->setDayMode(false);
    vm->Save();
    EXPECT_TRUE(settings->GetSystemSetting(QString::fromLatin1(UserId))->LookChosen);
    vm->setDayMode(true);
    vm->setLandscapeMode(true);
    vm->Save();
    EXPECT_FALSE(vm->UseProxy());
    EXPECT_TRUE(vm->Host().isEmpty());
    EXPECT_TRUE(vm->Password().isEmpty());
    const auto global = proxies->GetSystemProxy(QString::fromLatin1(UserId), QStringLiteral("globel"));
    ASSERT_TRUE(global);
    EXPECT_FALSE(global->UseProxy);

    // "应用" keeps the section's values.
    vm->setUseProxy(true);
    vm->setProxyProtocol(QStringLiteral("HTTP"));
    vm->setHost(QStringLiteral("10.0.0.5"));
    vm->setPort(8080);
    vm->ApplyProxy();
    auto reopened = makeVm();
    Testing::waitFor(reopened->Init());
    EXPECT_TRUE(reopened->UseProxy());
    EXPECT_EQ(reopened->Host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(reopened->Port(), 8080);
    EXPECT_EQ(proxies->GetSystemProxy(QString::fromLatin1(UserId), account.AppID)->Host, QStringLiteral("10.0.0.9"));
}

TEST_F(SystemSettingCenterVMTest, ProxyTestReportsMissingFieldsSuccessAndFailure)
{
    auto vm = makeVm();
    EXPECT_EQ(Testing::waitFor(vm->TestPoxy()), QStringLiteral("代理协议不能为空"));
    vm->setProxyProtocol(QStringLiteral("HTTP"));
    EXPECT_EQ(Testing::waitFor(vm->TestPoxy()), QStringLiteral("主机不能为空"));
    EXPECT_EQ(echo.requestCount(), 0);

    LocalProxyServer proxy;
    proxy.start();
    vm->setHost(QStringLiteral("127.0.0.1"));
    vm->setPort(proxy.port());
    EXPECT_EQ(Testing::waitFor(vm->TestPoxy()), QStringLiteral("测试代理成功"));
    EXPECT_EQ(vm->ProxyIP(), QStringLiteral("203.0.113.7\n"));
    ASSERT_FALSE(proxy.requests().isEmpty());
    EXPECT_TRUE(proxy.requests().first().target.contains("/ip"));
    EXPECT_EQ(echo.requestCount(), 1);

    vm->setProxyProtocol(QStringLiteral("HTTPS"));
    vm->setPort(0);
    const QString failed = Testing::waitFor(vm->TestPoxy());
    EXPECT_TRUE(failed.startsWith(QStringLiteral("测试代理错误，错误消息"))) << failed.toStdString();
    EXPECT_EQ(vm->ProxyIP(), QStringLiteral("203.0.113.7\n"));
}

} // namespace
} // namespace Corvanti::Testing
