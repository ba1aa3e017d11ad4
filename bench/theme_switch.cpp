// The title bar's day/night switch of the main window with ten accounts open (each page built, its
// browser made), from the click to the window's next painted frame, against one repaint of the same
// window (the baseline), in one run. The sign-in window stays alive behind it, hidden, as in the
// program. Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and
// compare medians (bench/ratios.py).
#include "bench/PaintWatch.h"
#include "core/backend/BackendClient.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/signin/Login.h"
#include "shell/workspace/AppCenterView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>

using namespace Corvanti;

namespace {

constexpr int Accounts = 10;

using Quelvan::Benchmarks::PaintWatch;

struct World {
    QTemporaryDir home;
    std::shared_ptr<Core::Store::DocumentStore> store;
    std::shared_ptr<Core::Service::ChatListService> chats;
    std::unique_ptr<QWidget> login;
    std::unique_ptr<View::MainWindow> window;
    QPushButton *moon = nullptr;
    int pagesBuilt = 0;

    World()
    {
        store = std::make_shared<Core::Store::DocumentStore>(home.filePath(QStringLiteral("store.db")));
        chats = std::make_shared<Core::Service::ChatListService>(store);
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Store::DocumentStore>(store);
        ioc.Builder().AddSingleton<Core::Service::IChatListService>(chats);
        ioc.Builder().AddSingleton<Core::Service::ISystemSettingService>(
            std::make_shared<Core::Service::SystemSettingService>(store));
        ioc.Builder().AddSingleton<Core::Service::IAccessTokenService>(
            std::make_shared<Core::Service::AccessTokenService>(store));
        ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
            std::make_shared<Core::Service::AppSuportListService>(store));
        ioc.Builder().AddSingleton<Core::Service::ITranslateService>(
            std::make_shared<Core::Service::TranslateService>(store));
        // The sign-in window's backend: an address where nothing answers (it signs nobody in).
        SupabaseClient::BackendSettings backend;
        backend.BaseAddress = QUrl(QStringLiteral("http://127.0.0.1:9"));
        backend.PublishableKey = QStringLiteral("bench");
        ioc.Builder().AddSingleton<SupabaseClient::BackendClient>(SupabaseClient::CreateBackendClient(backend));
        ioc.RegisterServices();
        auto &user = Core::Utils::CurrentUserUtil::Instance();
        user.CurrentUser.ID = QStringLiteral("login-1");
        user.CurrentUser.userId = QStringLiteral("bench-user");
        user.setLandscapeMode(true);
        for (int i = 0; i < Accounts; ++i) {
            Core::Models::ChatListModel row;
            row.ID = QStringLiteral("bench-%1").arg(i);
            row.UserId = QStringLiteral("bench-user");
            row.AppType = QStringLiteral("WhatsApp");
            row.AppName = QStringLiteral("WhatsApp %1").arg(i);
            row.AppOrder = i;
            chats->AddChat(row);
        }

        // The sign-in window the program keeps, hidden, while the main window is open.
        login = SignIn::Login::CreateFirstWindow();
        login->show();
        QTest::qWaitForWindowExposed(login.get());
        login->hide();

        auto *vm = new ViewModel::MainWindowVM(chats, store);
        window = std::make_unique<View::MainWindow>(vm, nullptr, [](ViewModel::enumAppType type, const QString &id) {
            auto page = std::make_unique<View::BaseApp>(id);
            page->setAppType(type);
            page->setWebUrl(QStringLiteral("about:blank"));
            return page;
        });
        window->resize(1440, 900);
        window->show();
        QTest::qWaitForWindowExposed(window.get());
        // The accounts' kind, then every account once, so that each page is built.
        auto *kind = new ViewModel::AppItemVM(QStringLiteral("WhatsApp"), int(ViewModel::enumAppType::WhatsApp), true,
                                              false, vm);
        vm->setCurrentAppType(kind);
        QApplication::processEvents();
        auto *workspace = window->findChild<View::AppCenterView *>();
        if (!workspace)
            return;
        for (View::BaseApp *page : workspace->AppList()) {
            workspace->SelectedItem(page);
            QApplication::processEvents();
            if (page->WebBrowser())
                ++pagesBuilt;
        }
        moon = window->findChild<QPushButton *>(QStringLiteral("dayNight"));
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }

    // Runs the UI loop until the window has painted a frame.
    void untilPainted()
    {
        PaintWatch watch;
        window->installEventFilter(&watch);
        QElapsedTimer limit;
        limit.start();
        while (watch.Paints == 0 && limit.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window->removeEventFilter(&watch);
    }

    void click() { QTest::mouseClick(moon, Qt::LeftButton); }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

bool ready(benchmark::State &state, World &world)
{
    if (!world.moon || world.pagesBuilt != Accounts) {
        state.SkipWithError("the main window does not show its ten pages and its switch");
        return false;
    }
    return true;
}

// From day to night, or back, per `toNight`; the other way is taken outside the timing.
void switchTo(benchmark::State &state, bool toNight)
{
    World &world = TheWorld();
    if (!ready(state, world))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        if (Controls::Styles::DayInForce() != toNight) {
            world.click();
            world.untilPainted();
        }
        world.settle();
        state.ResumeTiming();
        world.click();
        world.untilPainted();
    }
    if (Controls::Styles::DayInForce() == toNight)
        state.SkipWithError("the switch did not change the look");
    state.counters["widgets"] = double(QApplication::allWidgets().size());
}

void BM_SwitchToNightTenAccounts(benchmark::State &state)
{
    switchTo(state, true);
}
BENCHMARK(BM_SwitchToNightTenAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwitchToDayTenAccounts(benchmark::State &state)
{
    switchTo(state, false);
}
BENCHMARK(BM_SwitchToDayTenAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same window painted once more, unchanged.
void BM_RepaintTenAccounts(benchmark::State &state)
{
    World &world = TheWorld();
    if (!ready(state, world))
        return;
    for (auto _ : state) {
        world.window->update();
        world.untilPainted();
    }
}
BENCHMARK(BM_RepaintTenAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", data.filePath(QStringLiteral("config")).toUtf8());
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    theWorld.reset();
    benchmark::Shutdown();
    return 0;
}
