// The road of one shown message on a hosted page answered from the translation history: the page
// script's host call, the worker's settings read and cache lookup, and the answer back in the page.
// Baselines in the same run: a host call that answers at once on the UI thread (the bridge alone),
// and the history lookup called directly (the store alone). Run under a display (xvfb-run).
#include "BuildPaths.h"
#include "core/browser/MyWebBrowser.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IdGeneratorUtil.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/ServicePages.h"
#include "tests/support/LocalHttpServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace Corvanti;

namespace {

const QString Account = QStringLiteral("1700000000001");
const QString CachedId = QStringLiteral("bench-message-1");
const QString Cached = QStringLiteral("译文：你好，运到马德里的运费是多少？");
constexpr int CallsPerBatch = 200;

struct Page {
    QTemporaryDir dir;
    std::shared_ptr<Core::Store::DocumentStore> store;
    std::unique_ptr<Core::Service::TranslateService> history;
    Testing::LocalHttpServer server;
    std::unique_ptr<ViewModel::BaseAppVM> vm;
    std::unique_ptr<View::BaseApp> page;
    bool ready = false;

    Page()
    {
        store = std::make_shared<Core::Store::DocumentStore>(dir.filePath(QStringLiteral("store.db")));
        history = std::make_unique<Core::Service::TranslateService>(store);
        Core::Models::TranslateHistoryListModel h;
        h.ID = QString::number(Core::Utils::IdGeneratorUtil::NextId());
        h.AppId = Account;
        h.MessageHash = CachedId;
        h.Message = QStringLiteral("Hello, how much is the shipping to Madrid?");
        h.TranslatedText = Cached.mid(3);
        h.Succeeded = true;
        history->AddTranslateHistory(h);

        QFile file(QStringLiteral(SHELL_TEST_DATA "/chat.html"));
        file.open(QIODevice::ReadOnly);
        const QByteArray chat = file.readAll();
        server.setHandler([chat](const Testing::HttpRequest &r) {
            if (r.path.startsWith("/chat"))
                return Testing::HttpResponse::text(200, chat, "text/html; charset=utf-8");
            return Testing::HttpResponse::text(404, "");
        });
        server.start();

        // No gateway: a miss would fail instead of being measured.
        vm = std::make_unique<ViewModel::BaseAppVM>(
            store, nullptr,
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Core::Service::OpenAiService>(store), nullptr));
        vm->setID(Account);
        page = View::App::AppFactory::CreateApp(ViewModel::enumAppType::WhatsApp, Account);
        page->setWebUrl(server.url(QStringLiteral("/chat")).toString());
        page->setDataContext(vm.get());
        page->resize(900, 600);
        page->EnsureInitialized();
        page->show();
        ready = QTest::qWaitFor(
            [&] { return vm->FinishLoadedApp() && evaluate(QStringLiteral("typeof window.Corvanti")) == "object"; },
            30000);
    }

    // Runs the event loop until `done`, without sleeping between events (a sleeping UI thread would
    // hold back the bridge's answers); at most a minute.
    template <typename F>
    static void spin(F done)
    {
        const QDeadlineTimer deadline(60000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    QString evaluate(const QString &code)
    {
        QVariant result;
        bool done = false;
        page->WebBrowser()->page()->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        spin([&] { return done; });
        return result.toString();
    }

    // Milliseconds for a batch of calls made one after the other by the page script; -1 when a call
    // did not answer what it should.
    double batch(const QString &name, const QString &args, const QString &expected)
    {
        evaluate(
            QStringLiteral(
                "(async function () {"
                "  var bad = 0, t0 = performance.now();"
                "  for (var i = 0; i < %1; i++) {"
                "    var a = await window.Corvanti.call('%2', %3);"
                "    if (%4 !== null && String(a) !== %4) bad++;"
                "  }"
                "  document.title = 'bench:' + JSON.stringify({ ms: performance.now() - t0, bad: bad, n: Math.random() });"
                "})(); 0")
                .arg(CallsPerBatch)
                .arg(name, args, expected));
        // The page reports the batch's end through its title, so that nothing polls meanwhile.
        QString outcome;
        const auto connection =
            QObject::connect(page->WebBrowser()->page(), &QWebEnginePage::titleChanged, [&](const QString &title) {
                if (title.startsWith(QLatin1String("bench:")))
                    outcome = title.mid(6);
            });
        spin([&] { return !outcome.isEmpty(); });
        QObject::disconnect(connection);
        const QJsonObject o = QJsonDocument::fromJson(outcome.toUtf8()).object();
        if (outcome.isEmpty() || o.value(QStringLiteral("bad")).toInt() != 0)
            return -1;
        return o.value(QStringLiteral("ms")).toDouble();
    }
};

Page *thePage = nullptr;

void measure(benchmark::State &state, const QString &name, const QString &args, const QString &expected)
{
    for (auto _ : state) {
        const double ms = thePage->batch(name, args, expected);
        if (ms < 0) {
            state.SkipWithError("a call answered something else");
            break;
        }
        state.SetIterationTime(ms / 1000.0 / CallsPerBatch);
    }
}

void BM_PageCacheHit(benchmark::State &state)
{
    measure(state, QStringLiteral("GetMessageFromDB"),
            QStringLiteral("['%1', 'Hello, how much is the shipping to Madrid?', 'Alice', false, false, false, false]")
                .arg(CachedId),
            QStringLiteral("'") + Cached + QStringLiteral("'"));
}
BENCHMARK(BM_PageCacheHit)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// Baseline: the same bridge, a host function answered at once.
void BM_PageTrivialHostCall(benchmark::State &state)
{
    measure(state, QStringLiteral("Corvanti_SendInterceptChinese"), QStringLiteral("[]"), QStringLiteral("null"));
}
BENCHMARK(BM_PageTrivialHostCall)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// Baseline: the history lookup alone, called directly.
void BM_StoreLookup(benchmark::State &state)
{
    for (auto _ : state) {
        auto found = thePage->history->GetTranslateHistory(Account, CachedId);
        if (!found)
            state.SkipWithError("the stored translation was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StoreLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Page page;
    if (!page.ready) {
        fprintf(stderr, "the page did not come up\n");
        return 1;
    }
    thePage = &page;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
