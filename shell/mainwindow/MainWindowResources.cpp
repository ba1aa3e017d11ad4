#include "shell/mainwindow/MainWindowResources.h"

#include "shell/controls/Styles.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void registerMainWindowResources()
{
    Q_INIT_RESOURCE(MainWindowResources);
}

namespace Corvanti::View {

void EnsureMainWindowResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Controls::Styles::EnsureResources();
        registerMainWindowResources();
    });
}

} // namespace Corvanti::View
