#include "shell/signin/MainWindowHost.h"

#include "core/startup/App.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowVM.h"

#include <QMutex>
#include <QPointer>

namespace Corvanti::SignIn {

namespace {
QMutex g_mutex;
MainWindowHost g_host;
// Made for the next main window before it exists; the window takes it over.
QPointer<ViewModel::MainWindowVM> g_pending;

ViewModel::MainWindowVM *pendingViewModel()
{
    if (auto *open = qobject_cast<View::MainWindow *>(Core::App::FindMainWindow()))
        return open->ViewModel();
    if (!g_pending)
        g_pending = View::MainWindow::CreateViewModel();
    return g_pending;
}
} // namespace

void MainWindowHost::Register(MainWindowHost host)
{
    QMutexLocker lock(&g_mutex);
    g_host = std::move(host);
}

bool MainWindowHost::SignOutRunning()
{
    return View::MainWindow::SignOutsRunning() > 0;
}

QCoro::Task<void> MainWindowHost::UntilSignedOut()
{
    auto waiting = View::MainWindow::UntilSignedOut();
    co_await std::move(waiting);
}

MainWindowHost MainWindowHost::Current()
{
    QMutexLocker lock(&g_mutex);
    if (g_host.Create)
        return g_host;
    MainWindowHost real;
    real.ViewModel = [] { return pendingViewModel(); };
    real.Create = [] {
        ViewModel::MainWindowVM *vm = g_pending ? g_pending.data() : View::MainWindow::CreateViewModel();
        g_pending = nullptr;
        return new View::MainWindow(vm);
    };
    return real;
}

} // namespace Corvanti::SignIn
