#include "client/ui/desktop/WindowHelpers.h"

#include "client/core/input/WindowsStartupCommand.h"
#include "common/Logging.h"
#include "platform/desktop/CaptureExclusion.h"

#include <QCoreApplication>
#include <QWidget>

namespace Quelvan::Controls::Desktop {

bool WindowCaptureGuard::IsSupported()
{
    return Corvanti::Platform::Desktop::CaptureExclusion::IsSupported();
}

bool WindowCaptureGuard::TrySetExcludeFromCapture(QWidget *window, bool exclude)
{
    if (!window)
        return false;
    QWidget *topLevel = window->window();
    if (!topLevel->testAttribute(Qt::WA_WState_Created))
        return false; // no native window yet
    return Corvanti::Platform::Desktop::CaptureExclusion::TrySet(quintptr(topLevel->winId()), exclude);
}

void WindowTopMost::TrySet(QWidget *window, bool topMost)
{
    if (!window)
        return;
    QWidget *topLevel = window->window();
    if (bool(topLevel->windowFlags() & Qt::WindowStaysOnTopHint) == topMost)
        return;
    const bool wasVisible = topLevel->isVisible();
    // Changing a flag hides the window; it comes back where it was, without taking the focus.
    const bool showedWithoutActivating = topLevel->testAttribute(Qt::WA_ShowWithoutActivating);
    topLevel->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (wasVisible) {
        topLevel->setAttribute(Qt::WA_ShowWithoutActivating, true);
        topLevel->show();
        topLevel->setAttribute(Qt::WA_ShowWithoutActivating, showedWithoutActivating);
    }
}

void WindowsStartup::TrySet(bool enabled, bool startInTray)
{
    TrySet(QCoreApplication::applicationFilePath(), enabled, startInTray);
}

void WindowsStartup::TrySet(const QString &executablePath, bool enabled, bool startInTray)
{
    // The entry's own rules refuse a path that is no program's executable before anything is touched.
    try {
        if (!Core::Util::StartAtLogin::Apply(executablePath, enabled, startInTray))
            Corvanti::Log::info(QStringLiteral("Start at login not changed"));
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("Start at login not changed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace Quelvan::Controls::Desktop
