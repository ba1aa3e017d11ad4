#include "core/startup/CoreApplication.h"
#include "core/browser/ProxyRelay.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/browser/BrowserRuntime.h"
#include "core/browser/MyWebBrowser.h"
#include "core/startup/OrderlyStop.h"
#include "core/startup/AppBuilder.h"
#include "core/startup/FailureReport.h"

#include <QMutex>

#include <exception>

namespace Corvanti::Core {

namespace {

QMutex s_reporterMutex;
CoreApplication::FailureReporter s_reporter;

void logLines(const QString &operation, const QString &message)
{
    Log::error(operation);
    Log::error(message);
    Log::error(QString()); // no stack trace travels with a C++ exception
}

void onTerminate()
{
    QString text = QStringLiteral("unknown failure");
    if (const auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            text = describeException(e);
        } catch (...) {
        }
    }
    Log::error(QStringLiteral("UnhandledException"));
    Log::error(text);
    Log::tellUser(QStringLiteral("The program ends on a failure it did not foresee: %1.").arg(text));
    std::abort();
}

void shutdownAtExit()
{
    BrowserRuntime::ShutdownCefRuntime();
}

} // namespace

CoreApplication::CoreApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Corvanti.Windows"));
}

CoreApplication::~CoreApplication() = default;

void CoreApplication::SetOverlayIcon(std::shared_ptr<Platform::IOverlayIcon>) {}

int CoreApplication::OnStartup()
{
    return 0;
}

void CoreApplication::SetFailureReporter(FailureReporter reporter)
{
    QMutexLocker lock(&s_reporterMutex);
    s_reporter = std::move(reporter);
}

void CoreApplication::containFailure(const std::exception &ex)
{
    logLines(QStringLiteral("WndProc"), describeException(ex));
    FailureReporter reporter;
    {
        QMutexLocker lock(&s_reporterMutex);
        reporter = s_reporter;
    }
    try {
        if (reporter)
            reporter(ex);
        else
            FailureReport::WriteToDB(ex);
    } catch (...) {
    }
}

bool CoreApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &ex) {
        containFailure(ex);
    } catch (...) {
        containFailure(std::runtime_error("unknown failure"));
    }
    return false;
}

int CoreApplication::OnInitialize()
{
    std::set_terminate(onTerminate);

    EngineSettings settings;
    settings.RootCachePath = BrowserRuntime::CacheRoot(AppBuilder::Root());
    Log::info(QStringLiteral("Current Process: %1").arg(applicationPid()));

    OrderlyStop::WatchSignals();
    BrowserRuntime::DiscardCrashedCefSessions(AppBuilder::Root());
    // One proxy for the engine's whole process: the relay that routes each account on its own.
    if (!ProxyRelay::UseForEngine())
        Log::tellUser(QStringLiteral("The accounts' pages go without their proxies: the proxy relay could not start."));
    BrowserRuntime::Start(settings);
    // The engine's start put the default handlers of the stop signals back.
    OrderlyStop::InstallSignalHandlers();
    qAddPostRoutine(shutdownAtExit);
    OrderlyStop::AddStep(OrderlyStop::Rank::Profiles, QStringLiteral("the web profiles"), &MyWebBrowser::CloseAllAsync);
    OrderlyStop::AddStep(OrderlyStop::Rank::Network, QStringLiteral("the relay"), []() -> QCoro::Task<void> {
        ProxyRelay::Instance().Close();
        co_return;
    });

    int rc = 0;
    try {
        rc = OnStartup();
    } catch (const std::exception &e) {
        logLines(QStringLiteral("OnStartup"), describeException(e));
        Log::tellUser(QStringLiteral("The program could not start: %1.").arg(describeException(e)));
    } catch (...) {
        logLines(QStringLiteral("OnStartup"), QStringLiteral("unknown failure"));
        Log::tellUser(QStringLiteral("The program could not start."));
    }
    BrowserRuntime::ShutdownCefRuntime();
    Log::info(QStringLiteral("Shutdown"));
    return rc;
}

} // namespace Corvanti::Core
