#include "shell/settings/SystemSettingCenterVM.h"

#include "core/browser/MyWebBrowser.h"
#include "platform/HeldFiles.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/shell/settings/SettingsTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalProxyServer.h"

#include <QDirIterator>
#include <QProcess>

#include <chrono>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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

// The figure counts the cache folders of every profile folder, before and after alike. Of an
// account's profile the cleaning removes those folders, but one the program holds a file of (as
// the engine does of an open profile's databases) stays and is counted after; a folder of no
// account goes whole unless a file in it is held. Cookies, storage and databases stay.
TEST_F(SystemSettingCenterVMTest, CleaningRemovesTheCacheFoldersNothingHoldsAndKeepsLoginsAndStorage)
{
    const QString root = dataRoot() + QStringLiteral("/LocalStorage");
    const QString known = QStringLiteral("1790000000000000001");
    const QString open = QStringLiteral("1790000000000000002");
    const QString unknown = QStringLiteral("1790000000000000003");
    const QString unknownOpen = QStringLiteral("1790000000000000004");
    addAccount(known);
    addAccount(open);
    for (const QString &id : {known, open}) {
        writeFile(root + '/' + id + QStringLiteral("/Service Worker/Database/000003.log"), 100);
        writeFile(root + '/' + id + QStringLiteral("/Service Worker/ScriptCache/index"), 20);
        writeFile(root + '/' + id + QStringLiteral("/shared_proto_db/000003.log"), 10);
        writeFile(root + '/' + id + QStringLiteral("/blob_storage/4b1a/0"), 10);
        // Not caches: the logins, the storage, the engine's own HTTP cache.
        writeFile(root + '/' + id + QStringLiteral("/Cookies"), 10);
        writeFile(root + '/' + id + QStringLiteral("/Local Storage/leveldb/000003.log"), 10);
        writeFile(root + '/' + id + QStringLiteral("/IndexedDB/db"), 10);
        writeFile(root + '/' + id + QStringLiteral("/Cache/Cache_Data/data_1"), 1000);
    }
    // An engine that keeps the cookies among the caches' folders: the sign-in stays with them.
    writeFile(root + '/' + known + QStringLiteral("/Network/Cookies"), 30);
    writeFile(root + '/' + open + QStringLiteral("/Network/TransportSecurity"), 40);
    writeFile(root + '/' + unknown + QStringLiteral("/Service Worker/Database/LOG"), 7);
    writeFile(root + '/' + unknown + QStringLiteral("/Local Storage/leveldb/LOG"), 10);
    writeFile(root + '/' + unknownOpen + QStringLiteral("/Local Storage/leveldb/LOCK"), 1);
    writeFile(root + '/' + unknownOpen + QStringLiteral("/VideoDecodeStats/LOG"), 5);
    // Beside the profiles: a folder of the engine's own and a page's of no account.
    writeFile(root + QStringLiteral("/Crashpad/settings.dat"), 10);
    writeFile(root + QStringLiteral("/HomeListWindow/Service Worker/ScriptCache/a"), 3);
    writeFile(root + QStringLiteral("/HomeListWindow/Local Storage/leveldb/LOG"), 10);
    writeFile(dataRoot() + QStringLiteral("/update/a.nupkg"), 10);
    writeFile(dataRoot() + QStringLiteral("/update/pkg/b"), 10);
    writeFile(dataRoot() + QStringLiteral("/update.zip"), 10);
    // What the engine keeps open of the open account's profile (its service workers' database) and
    // of a profile whose account is gone while its page is open.
    QFile database(root + '/' + open + QStringLiteral("/Service Worker/Database/000003.log"));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    QFile lock(root + '/' + unknownOpen + QStringLiteral("/Local Storage/leveldb/LOCK"));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));

    auto vm = makeVm();
    Testing::waitFor(vm->GetTempFilesInRoaming());
    EXPECT_EQ(vm->totalCount(), QStringLiteral("365 Bytes"));
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    // The same figure before as the one shown, and after: the held service workers' folder and the
    // folder with the cookies.
    EXPECT_EQ(cleaned.before, 365);
    EXPECT_EQ(cleaned.after, 150);
    EXPECT_EQ(cleaned.removed, 215);
    EXPECT_EQ(vm->totalCount(), QStringLiteral("150 Bytes"));
    Testing::waitFor(vm->GetTempFilesInRoaming());
    EXPECT_EQ(vm->totalCount(), QStringLiteral("150 Bytes"));

    const auto exists = [&](const QString &id, const char *path) {
        return QFileInfo::exists(root + '/' + id + QLatin1String(path));
    };
    for (const QString &id : {known, open}) {
        SCOPED_TRACE(id.toStdString());
        for (const char *gone : {"/shared_proto_db", "/blob_storage"})
            EXPECT_FALSE(exists(id, gone)) << gone;
        for (const char *kept :
             {"/Cookies", "/Local Storage/leveldb/000003.log", "/IndexedDB/db", "/Cache/Cache_Data/data_1"})
            EXPECT_TRUE(exists(id, kept)) << kept;
    }
    EXPECT_FALSE(exists(known, "/Service Worker"));
    EXPECT_TRUE(exists(open, "/Service Worker/ScriptCache/index"));
    EXPECT_TRUE(exists(known, "/Network/Cookies"));
    EXPECT_FALSE(exists(open, "/Network"));
    EXPECT_FALSE(QFileInfo::exists(root + '/' + unknown));
    EXPECT_TRUE(exists(unknownOpen, "/Local Storage/leveldb/LOCK"));
    EXPECT_FALSE(exists(unknownOpen, "/VideoDecodeStats"));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Crashpad/settings.dat")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/HomeListWindow/Service Worker")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/HomeListWindow/Local Storage/leveldb/LOG")));
    EXPECT_TRUE(QFileInfo(dataRoot() + QStringLiteral("/update")).isDir());
    EXPECT_TRUE(QDir(dataRoot() + QStringLiteral("/update")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + QStringLiteral("/update.zip")));

    // Once the engine lets go of it, the next cleaning removes it, and nothing is counted.
    database.close();
    const SystemSettingCenterVM::Cleaning again = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_EQ(again.before, 150);
    EXPECT_EQ(again.removed, 120);
    EXPECT_EQ(again.after, 30);
    EXPECT_FALSE(exists(open, "/Service Worker"));
    EXPECT_EQ(vm->totalCount(), QStringLiteral("30 Bytes"));
}

// A file held by a process the program started, or by that one's child (the engine's helpers), or
// only mapped into memory, keeps its folder as an open one does.
TEST_F(SystemSettingCenterVMTest, AFolderAHelperProcessWorksInStays)
{
    const QString root = dataRoot() + QStringLiteral("/LocalStorage");
    const QString id = QStringLiteral("1790000000000000005");
    addAccount(id);
    const QString profile = root + '/' + id;
    writeFile(profile + QStringLiteral("/Service Worker/Database/LOCK"), 64);
    writeFile(profile + QStringLiteral("/shared_proto_db/LOCK"), 32);
    writeFile(profile + QStringLiteral("/VideoDecodeStats/000003.log"), 4096);
    // A helper's child holds the first, the helper itself the second.
    QProcess helper;
    helper.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("sleep 120 3<\"$0\" & echo $!; exec 4<\"$1\"; wait"),
                  profile + QStringLiteral("/Service Worker/Database/LOCK"), profile + QStringLiteral("/shared_proto_db/LOCK")});
    ASSERT_TRUE(helper.waitForReadyRead(10000));
    const qint64 child = helper.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // The third only mapped, its descriptor closed.
    const QByteArray stats = QFile::encodeName(profile + QStringLiteral("/VideoDecodeStats/000003.log"));
    const int fd = ::open(stats.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void *mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);

    auto vm = makeVm();
    const SystemSettingCenterVM::Cleaning held = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_EQ(held.before, 4192);
    EXPECT_EQ(held.removed, 0);
    EXPECT_EQ(held.after, 4192);
    for (const char *kept : {"/Service Worker/Database/LOCK", "/shared_proto_db/LOCK", "/VideoDecodeStats/000003.log"})
        EXPECT_TRUE(QFileInfo::exists(profile + QLatin1String(kept))) << kept;

    ::munmap(mapped, 4096);
    ::kill(pid_t(child), SIGKILL);
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_TRUE(waitUntil([&] { return !Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), profile); },
                          std::chrono::seconds(10)));
    const SystemSettingCenterVM::Cleaning released = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_EQ(released.removed, 4192);
    EXPECT_EQ(released.after, 0);
}

// A data folder reached through a link (a home moved to another disk, "/home" a link to
// "/var/home"): the kernel names a held file by its real path, and the folder that holds it stays
// all the same, for an account's profile and for one of no account.
TEST_F(SystemSettingCenterVMTest, AFolderHeldStaysWhereTheDataFolderIsReachedThroughALink)
{
    const QString linked = temp.file(QStringLiteral("linked-data"));
    ASSERT_TRUE(QFile::link(temp.dataHome(), linked));
    qputenv("XDG_DATA_HOME", linked.toUtf8()); // the fixture's folder puts the variable back
    const QString root = linked + QStringLiteral("/Brevanto/LocalStorage");
    const QString known = QStringLiteral("1790000000000000011");
    const QString unknown = QStringLiteral("1790000000000000012");
    addAccount(known);
    const QString workers = root + '/' + known + QStringLiteral("/Service Worker/Database/LOCK");
    const QString storage = root + '/' + unknown + QStringLiteral("/Local Storage/leveldb/LOCK");
    writeFile(workers, 64);
    writeFile(storage, 8);
    writeFile(root + '/' + known + QStringLiteral("/shared_proto_db/LOG"), 32);
    QFile heldWorkers(workers);
    QFile heldStorage(storage);
    ASSERT_TRUE(heldWorkers.open(QIODevice::ReadOnly));
    ASSERT_TRUE(heldStorage.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), root + '/' + known))
        << "a file held below the linked folder is not seen below it";

    auto vm = makeVm();
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_TRUE(QFileInfo::exists(workers)) << "the held service workers' folder was deleted";
    EXPECT_TRUE(QFileInfo::exists(storage)) << "the folder of no account whose storage is held was deleted";
    EXPECT_FALSE(QFileInfo::exists(root + '/' + known + QStringLiteral("/shared_proto_db")));
    EXPECT_EQ(cleaned.removed, 32);
    EXPECT_EQ(cleaned.after, 64);
}

// A profile folder that is a link leads out of the data folder, to a folder of someone else's (the
// program makes no such link): its caches there are neither counted nor deleted, whether the link
// bears an account's name, a name of no account or a page's of no account, and the links stay but
// the one of an account that is gone, which goes alone.
TEST_F(SystemSettingCenterVMTest, AProfileFolderThatIsALinkIsNeitherCountedNorCleanedThrough)
{
    const QString root = dataRoot() + QStringLiteral("/LocalStorage");
    const QString elsewhere = temp.file(QStringLiteral("another-programs-profile"));
    const QStringList theirs = {QStringLiteral("/Service Worker/ScriptCache/a"), QStringLiteral("/GCM Store/LOG"),
                                QStringLiteral("/blob_storage/4b1a/0")};
    for (const QString &file : theirs)
        writeFile(elsewhere + file, 100);
    const QString known = QStringLiteral("1790000000000000021");
    const QString gone = QStringLiteral("1790000000000000022");
    addAccount(known);
    ASSERT_TRUE(QDir().mkpath(root));
    const QStringList links = {known, gone, QStringLiteral("HomeListWindow")};
    for (const QString &name : links)
        ASSERT_TRUE(QFile::link(elsewhere, root + '/' + name)) << name.toStdString();
    // A profile of the data folder's own beside them, whose caches go as ever.
    const QString own = QStringLiteral("1790000000000000023");
    addAccount(own);
    writeFile(root + '/' + own + QStringLiteral("/shared_proto_db/LOG"), 7);

    auto vm = makeVm();
    Testing::waitFor(vm->GetTempFilesInRoaming());
    EXPECT_EQ(vm->totalCount(), QStringLiteral("7 Bytes")) << "a linked folder's caches were counted";
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_EQ(cleaned.before, 7);
    EXPECT_EQ(cleaned.removed, 7);
    EXPECT_EQ(cleaned.after, 0);
    for (const QString &file : theirs)
        EXPECT_TRUE(QFileInfo::exists(elsewhere + file)) << "deleted through a link: " << file.toStdString();
    EXPECT_TRUE(QFileInfo(root + '/' + known).isSymLink());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/HomeListWindow")).isSymLink());
    EXPECT_FALSE(QFileInfo(root + '/' + gone).isSymLink()) << "the link of an account that is gone stayed";
    EXPECT_FALSE(QFileInfo::exists(root + '/' + own + QStringLiteral("/shared_proto_db")));
}

// Pages open in real browsers whose sites run service workers: the engine keeps the open page's
// service workers' database open, so that folder stays and is counted after, as it was before;
// the profile of a page closed meanwhile, which the engine let go of, loses its service workers.
// The open page keeps working with its sign-in cookie and its storage.
TEST_F(SystemSettingCenterVMTest, AnOpenPagesServiceWorkersStayAClosedOnesGoAndTheCookieAndStorageStay)
{
    allowEngineAsRoot();
    LocalHttpServer site;
    site.route("GET", "/app",
               HttpResponse::text(200,
                                  "<!doctype html><html><body><script>"
                                  "localStorage.setItem('session', 'kept');"
                                  "navigator.serviceWorker.register('/worker.js').then(r => navigator.serviceWorker.ready)"
                                  ".then(() => document.title = 'worker ready', e => document.title = 'no worker: ' + e);"
                                  "</script></body></html>",
                                  "text/html; charset=utf-8")
                   .header("Set-Cookie", "sid=signed-in; Path=/; Max-Age=86400"));
    site.route("GET", "/worker.js",
               HttpResponse::text(200,
                                  "self.addEventListener('install', e => e.waitUntil(caches.open('shell')"
                                  ".then(c => c.put('/shell', new Response('x'.repeat(65536))))));",
                                  "application/javascript"));
    site.setHandler([](const HttpRequest &r) { return HttpResponse::text(200, r.header("Cookie")); });
    site.start();
    const QString root = dataRoot() + QStringLiteral("/LocalStorage/");
    const QString openId = QStringLiteral("1790000000000000009");
    const QString closedId = QStringLiteral("1790000000000000010");
    addAccount(openId);
    addAccount(closedId);
    Core::MyWebBrowser browser;
    browser.setID(openId);
    browser.OnCreateWebBrowserLite();
    auto closing = std::make_unique<Core::MyWebBrowser>();
    closing->setID(closedId);
    closing->OnCreateWebBrowserLite();
    for (Core::MyWebBrowser *b : {&browser, closing.get()}) {
        ASSERT_TRUE(loadAndWait(b, site.url(QStringLiteral("/app"))));
        ASSERT_TRUE(waitUntil([&] { return b->page()->title() == QStringLiteral("worker ready"); },
                              std::chrono::seconds(30)))
            << b->page()->title().toStdString();
    }
    const QString openWorkers = root + openId + QStringLiteral("/Service Worker");
    const QString closedWorkers = root + closedId + QStringLiteral("/Service Worker");
    ASSERT_TRUE(waitUntil([&] { return Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), openWorkers); },
                          std::chrono::seconds(20)))
        << "the engine holds nothing of the open page's service workers";
    // The closed page's profile: the engine lets go of its files some time after.
    Testing::waitFor(Core::MyWebBrowser::CloseAsync({closing.release()}));
    ASSERT_TRUE(waitUntil([&] { return !Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), root + closedId); },
                          std::chrono::seconds(20)))
        << "the engine still holds the closed page's profile";
    ASSERT_GT(SystemSettingCenterVM::GetDirectorySize(closedWorkers), 0);

    auto vm = makeVm();
    Testing::waitFor(vm->GetTempFilesInRoaming());
    const QString shownBefore = vm->totalCount();
    const SystemSettingCenterVM::Cleaning cleaned = Testing::waitFor(vm->ClearTempFilesInRoaming());
    EXPECT_EQ(SystemSettingCenterVM::FormatSize(cleaned.before), shownBefore);
    EXPECT_FALSE(QFileInfo::exists(closedWorkers));
    EXPECT_TRUE(QFileInfo::exists(openWorkers));
    // What stays is the open page's service workers, all of what the figure counts after.
    EXPECT_EQ(cleaned.after, SystemSettingCenterVM::MeasureCaches(dataRoot() + QStringLiteral("/LocalStorage")));
    EXPECT_EQ(cleaned.after, SystemSettingCenterVM::GetCacheSize(root + openId));
    EXPECT_GT(cleaned.after, 0);
    EXPECT_GT(cleaned.removed, 0);
    EXPECT_EQ(vm->totalCount(), SystemSettingCenterVM::FormatSize(cleaned.after));

    // The page still answers, its storage is there, and the site still gets the sign-in cookie.
    EXPECT_EQ(evaluate(browser.page(), QStringLiteral("localStorage.getItem('session')")).toString(),
              QStringLiteral("kept"));
    // ... and so is its service worker, whose database stayed under the engine.
    evaluate(browser.page(), QStringLiteral("navigator.serviceWorker.getRegistration('/').then(r => document.title = "
                                            "r && r.active ? 'still registered' : 'gone')"));
    EXPECT_TRUE(waitUntil([&] { return browser.page()->title() == QStringLiteral("still registered"); },
                          std::chrono::seconds(20)))
        << browser.page()->title().toStdString();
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
    writeFile(root + QStringLiteral("/Service Worker/CacheStorage/a"), 1024);
    writeFile(root + QStringLiteral("/blob_storage/b"), 1024);
    writeFile(root + QStringLiteral("/Local Storage/c"), 4096); // not a cache
    writeFile(root + QStringLiteral("/Cache/Cache_Data/d"), 4096); // not counted either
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
