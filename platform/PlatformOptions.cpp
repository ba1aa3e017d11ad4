#include "platform/PlatformOptions.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Corvanti::Platform {

void LinuxPlatformOptions::InitPlatform()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString LinuxPlatformOptions::ProgramPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(dataHome).filePath(QStringLiteral("Corvanti/current/Corvanti.Windows"));
}

QString LinuxPlatformOptions::ShortcutPath()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir::homePath() + QStringLiteral("/Desktop");
    return QDir(desktop).filePath(QString::fromLatin1(Name) + QStringLiteral(".desktop"));
}

QByteArray LinuxPlatformOptions::ShortcutContent(const QString &programPath)
{
    // Exec takes the path quoted; the desktop-entry quoting escapes ", `, $ and \ inside quotes.
    QString quoted = programPath;
    for (const QChar c : {QChar(u'\\'), QChar(u'"'), QChar(u'`'), QChar(u'$')})
        quoted.replace(c, QStringLiteral("\\") + c);
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\")); // the value itself is a string too
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nComment=%1\nExec=\"%2\"\nTerminal=false\n")
        .arg(QString::fromLatin1(Name), quoted)
        .toUtf8();
}

void LinuxPlatformOptions::AddToDeskTop()
{
    const QString program = ProgramPath();
    const QString shortcut = ShortcutPath();
    if (!QFileInfo(program).isFile() || QFileInfo::exists(shortcut))
        return;
    QDir().mkpath(QFileInfo(shortcut).absolutePath());
    AtomicFile::WriteNew(shortcut, ShortcutContent(program), 0755);
}

} // namespace Corvanti::Platform
