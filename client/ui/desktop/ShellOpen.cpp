#include "client/ui/desktop/ShellOpen.h"

#include "client/core/input/WindowsStartupCommand.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace Quelvan::Controls::Desktop {

bool SystemBrowser::TryOpen(const QUrl &url, QString &reason)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        reason = QStringLiteral("只能在浏览器打开 http 或 https 地址");
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        reason = QStringLiteral("系统没有可用的浏览器");
        return false;
    }
    return true;
}

bool ExplorerReveal::TryOpenDirectory(const QString &directory)
{
    if (directory.trimmed().isEmpty() || !QFileInfo(directory).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(directory).absolutePath()));
}

void WindowsStartup::TrySet(bool enabled, bool startInTray)
{
    try {
        Core::Util::StartAtLogin::Apply(QCoreApplication::applicationFilePath(), enabled, startInTray);
    } catch (...) {
    }
}

} // namespace Quelvan::Controls::Desktop
