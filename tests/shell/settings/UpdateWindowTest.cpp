#include "shell/settings/UpdateWindow.h"
#include "shell/settings/FeedUpdater.h"
#include "shell/settings/UpdateWindowVM.h"
#include "tests/shell/settings/SettingsTestSupport.h"

#include "common/Tasks.h"
#include "common/crypto/Crypto.h"
#include "core/state/Globals.h"

#include <QLabel>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace Corvanti::Testing {
namespace {

using Core::Utils::IUpdateManager;
using Core::Utils::UpdateInfo;
using Settings::FeedUpdateManager;
using Settings::UpdateWindow;
using Settings::UpdateWindowVM;

struct FakeManager : IUpdateManager {
    enum class Mode { WaitForStop, NotInstalled, Complete } mode = Mode::WaitForStop;
    int applied = 0;
    bool started = false;
    QString FeedUrl() const override { return QStringLiteral("https://feed.invalid"); }
    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override { co_return std::nullopt; }
    QCoro::Task<void> DownloadUpdatesAsync(UpdateInfo, std::function<void(int)> progress, std::stop_token stop) override
    {
        started = true;
        if (mode == Mode::NotInstalled)
            throw Core::Utils::NotInstalledException();
        progress(40);
        while (mode == Mode::WaitForStop) {
            QCoro::Task<void> pause = delayAsync(std::chrono::milliseconds(10), stop);
            co_await std::move(pause);
        }
        progress(100);
    }
    void ApplyUpdatesAndRestart(const UpdateInfo &) override { ++applied; }
};

UpdateInfo release(qint64 size = 52428800)
{
    UpdateInfo info;
    info.Version = QStringLiteral("1.2.7");
    info.DownloadSize = size;
    return info;
}

bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class UpdateWindowTest : public SettingsTest {};

TEST_F(UpdateWindowTest, OfferShowsVersionsAndTheSizeUnformatted)
{
    auto manager = std::make_shared<FakeManager>();
    UpdateWindowVM vm(manager, release());
    UpdateWindow window(&vm);
    EXPECT_EQ(vm.CurrentVersion(), QStringLiteral("1.2.6"));
    EXPECT_EQ(vm.NewVersion(), QStringLiteral("1.2.7"));
    EXPECT_EQ(vm.DownLoadRatio(), QStringLiteral("0%"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("DownLoadCount"))->text(), QStringLiteral("52428800"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("更新程序"));
    EXPECT_EQ(window.size(), QSize(400, 200));
}

TEST_F(UpdateWindowTest, ProgressFromAnotherThreadAndTheFullMark)
{
    UpdateWindowVM vm;
    std::unique_ptr<QThread> worker(QThread::create([&vm] { vm.ReportProgress(37); }));
    worker->start();
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }));
    EXPECT_EQ(vm.DownLoadRatio(), QStringLiteral("37%"));
    EXPECT_EQ(vm.DownloadStatus(), QStringLiteral("正在下载"));
    vm.ReportProgress(100);
    EXPECT_EQ(vm.DownloadStatus(), QStringLiteral("准备安装"));
    EXPECT_EQ(vm.DownLoadRatio(), QStringLiteral("100%"));
    EXPECT_EQ(vm.DownLoadProcess(), 100.0);
}

TEST_F(UpdateWindowTest, NotInstalledRestoresTheOffer)
{
    auto manager = std::make_shared<FakeManager>();
    manager->mode = FakeManager::Mode::NotInstalled;
    UpdateWindowVM vm(manager, release());
    UpdateWindow window(&vm);
    Testing::waitFor(vm.UpdateDataClick(&window));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().text, QStringLiteral("当前程序不是通过安装包安装，无法自动升级。"));
    EXPECT_EQ(vm.UpdatePanelVisibility(), QStringLiteral("Visible"));
    EXPECT_EQ(vm.DownloadPanelVisibility(), QStringLiteral("Hidden"));
    EXPECT_EQ(vm.DownloadStatus(), QStringLiteral("等待下载"));
    EXPECT_FALSE(vm.IsDownloading());
}

TEST_F(UpdateWindowTest, ConfirmedCancelClosesAndShowsTheHiddenWindowsAgain)
{
    auto manager = std::make_shared<FakeManager>();
    UpdateWindowVM vm(manager, release());
    QWidget other;
    other.show();
    UpdateWindow window(&vm);
    window.show();
    QCoro::Task<void> download = vm.UpdateDataClick(&window);
    ASSERT_TRUE(waitUntil([&] { return manager->started; }));
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(vm.DownloadPanelVisibility(), QStringLiteral("Visible"));
    EXPECT_EQ(vm.DownLoadRatio(), QStringLiteral("40%"));

    // A second press while it runs changes nothing.
    Testing::waitFor(vm.UpdateDataClick(&window));
    EXPECT_EQ(vm.DownLoadRatio(), QStringLiteral("40%"));

    answer = false;
    Testing::waitFor(vm.CancelUpdateDataClick(&window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(vm.IsDownloading());

    answer = true;
    Testing::waitFor(vm.CancelUpdateDataClick(&window));
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("您确定取消更新吗？")));
    Testing::waitFor(std::move(download));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(manager->applied, 0);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(vm.UpdatePanelVisibility(), QStringLiteral("Visible"));
}

// The feed updater against a local feed: only a package whose hash and signature verify is applied.
class FeedUpdaterTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        seed = QByteArray(32, '\x07');
        qputenv("CORVANTI_UPDATE_PUBLIC_KEY", Crypto::ed25519PublicKey(seed).toHex());
        FeedUpdateManager::SetInstaller([this](const QString &path, const UpdateInfo &) { installed << path; });
        feed.start();
    }
    void TearDown() override
    {
        FeedUpdateManager::SetInstaller({});
        qunsetenv("CORVANTI_UPDATE_PUBLIC_KEY");
        SettingsTest::TearDown();
    }

    void publish(const QByteArray &package, const QByteArray &signedHash, const QByteArray &signingSeed)
    {
        const QByteArray signature = Crypto::ed25519Sign(signingSeed, signedHash);
        const QByteArray json = "{\"version\":\"1.2.7\",\"size\":" + QByteArray::number(package.size()) +
                                ",\"package\":\"Corvanti-1.2.7.zip\",\"sha256\":\"" + signedHash.toHex() +
                                "\",\"signature\":\"" + signature.toBase64() + "\"}";
        feed.setHandler([json, package](const HttpRequest &r) {
            if (r.path == "/feed/releases.json")
                return HttpResponse::json(200, json);
            if (r.path == "/feed/Corvanti-1.2.7.zip")
                return HttpResponse::text(200, package, "application/zip");
            return HttpResponse::text(404, "");
        });
    }

    // Checks the feed and runs the window's download and install.
    void run()
    {
        auto manager = std::make_shared<FeedUpdateManager>(feed.url(QStringLiteral("/feed")).toString(),
                                                           QStringLiteral("1.2.6"), dataRoot());
        std::optional<UpdateInfo> info = Testing::waitFor(manager->CheckForUpdatesAsync());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Version, QStringLiteral("1.2.7"));
        UpdateWindowVM vm(manager, info);
        UpdateWindow window(&vm);
        Testing::waitFor(vm.UpdateDataClick(&window));
    }

    QByteArray seed;
    LocalHttpServer feed;
    QStringList installed;
};

TEST_F(FeedUpdaterTest, AVerifiedPackageIsApplied)
{
    const QByteArray package(200000, 'p');
    publish(package, Crypto::sha256(package), seed);
    run();
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed.first(), dataRoot() + QStringLiteral("/update.zip"));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(FeedUpdaterTest, APackageFailingVerificationIsNotApplied)
{
    const QByteArray package(200000, 'p');
    QByteArray tampered = package;
    tampered[100] = 'q';
    const struct {
        const char *name;
        QByteArray served;
        QByteArray signingSeed;
    } cases[] = {
        {"changed package", tampered, QByteArray(32, '\x07')},
        {"other signer", package, QByteArray(32, '\x09')},
    };
    for (const auto &c : cases) {
        shown.clear();
        publish(c.served, Crypto::sha256(package), c.signingSeed);
        run();
        EXPECT_TRUE(installed.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dataRoot() + QStringLiteral("/update.zip"))) << c.name;
        ASSERT_EQ(shown.size(), 1) << c.name;
        EXPECT_TRUE(shown.first().text.startsWith(QStringLiteral("更新失败："))) << c.name;
    }
}

TEST_F(FeedUpdaterTest, APackageChangedOnDiskAfterItsDownloadIsNotApplied)
{
    const QByteArray package(200000, 'p');
    UpdateInfo info;
    info.Version = QStringLiteral("1.2.7");
    info.Sha256 = Crypto::sha256(package);
    info.Signature = Crypto::ed25519Sign(seed, info.Sha256);
    FeedUpdateManager manager(feed.url(QStringLiteral("/feed")).toString(), QStringLiteral("1.2.6"), dataRoot());
    const auto writeBytes = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    QByteArray changed = package;
    changed[7] = 'x';
    writeBytes(manager.PackagePath(), changed);
    EXPECT_THROW(manager.ApplyUpdatesAndRestart(info), CryptographicException);
    EXPECT_TRUE(installed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(manager.PackagePath()));

    writeBytes(manager.PackagePath(), package);
    manager.ApplyUpdatesAndRestart(info);
    EXPECT_EQ(installed, QStringList{manager.PackagePath()});
}

} // namespace
} // namespace Corvanti::Testing
