// The workspace's background loop left running with ten accounts open, against the same event loop
// running idle without it: the process CPU time over the wall time, in per cent of one core. The
// pages have no browser, so the figure is the loop's own cost (session check, socket check, page
// polls and unread counts), not the web clients'.
#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "shell/pages/BaseApp.h"
#include "shell/workspace/AppCenterView.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/workspace/WorkspaceLoop.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace Corvanti;

namespace {

constexpr int Accounts = 10;
constexpr int WallMs = 9000; // three periods

std::shared_ptr<Core::Store::DocumentStore> theStore;

// Runs the event loop for the wall time and reports the CPU share.
void runFor(benchmark::State &state)
{
    for (auto _ : state) {
        const std::clock_t cpu = std::clock();
        QEventLoop loop;
        QTimer::singleShot(WallMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpuMs = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
        state.counters["cpu_percent"] = 100.0 * cpuMs / WallMs;
    }
}

void BM_IdleEventLoop(benchmark::State &state)
{
    runFor(state);
}
BENCHMARK(BM_IdleEventLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkspaceLoopTenAccounts(benchmark::State &state)
{
    auto chats = std::make_shared<Core::Service::ChatListService>(theStore);
    ViewModel::MainWindowVM mainVm(chats, theStore);
    auto *entry = new ViewModel::AppItemVM(QStringLiteral("WhatsApp"), 1, true, false);
    Core::Utils::CurrentAppUtil::Instance().setAppList({entry});
    mainVm.setCurrentAppType(entry);
    View::AppCenterView view(&mainVm, nullptr, [](ViewModel::enumAppType type, const QString &id) {
        auto page = std::make_unique<View::BaseApp>(id);
        page->setAppType(type);
        return page;
    });
    for (View::BaseApp *page : view.AppList())
        page->setFinishLoadedApp(true);
    view.StartBackgroundThread();
    runFor(state);
}
BENCHMARK(BM_WorkspaceLoopTenAccounts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theStore = std::make_shared<Core::Store::DocumentStore>(home.filePath(QStringLiteral("store.db")));
    auto &ioc = Core::Utils::IocUtil::Instance();
    ioc.Builder().AddSingleton<Core::Store::DocumentStore>(theStore);
    ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
        std::make_shared<Core::Service::AppSuportListService>(theStore));
    ioc.RegisterServices();
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QStringLiteral("bench-user");
    Core::Service::ChatListService chats(theStore);
    for (int i = 0; i < Accounts; ++i) {
        Core::Models::ChatListModel row;
        row.ID = QStringLiteral("bench-%1").arg(i);
        row.UserId = QStringLiteral("bench-user");
        row.AppType = i % 2 ? QStringLiteral("WhatsApp") : QStringLiteral("Telegram");
        row.AppOrder = i;
        chats.AddChat(row);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theStore.reset();
    return 0;
}
