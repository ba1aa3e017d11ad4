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

QString LinuxPlatformOptions::LaunchedProgram()
{
    const QString installed = ProgramPath();
    if (QFileInfo(installed).isFile())
        return installed;
    return QCoreApplication::applicationFilePath();
}

namespace {
QString configuredDesktop()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir::homePath() + QStringLiteral("/Desktop");
    return desktop;
}
} // namespace

QString LinuxPlatformOptions::DesktopFolder()
{
    const QString desktop = configuredDesktop();
    const QFileInfo info(desktop);
    if (!info.isDir() || QDir(desktop).canonicalPath() == QDir(QDir::homePath()).canonicalPath())
        return {};
    return desktop;
}

QString LinuxPlatformOptions::ShortcutPath()
{
    return QDir(configuredDesktop()).filePath(QString::fromLatin1(Name) + QStringLiteral(".desktop"));
}

QByteArray LinuxPlatformOptions::ShortcutContent(const QString &programPath)
{
    // Exec takes the path quoted: inside quotes ", `, $ and \ take a backslash, a % is doubled (it
    // would start a field code), and the value's own string escaping then doubles every backslash.
    QString quoted = programPath;
    for (const QChar c : {QChar(u'\\'), QChar(u'"'), QChar(u'`'), QChar(u'$')})
        quoted.replace(c, QStringLiteral("\\") + c);
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A line break or tab in the path stays inside the value (a raw one would end the line and
    // could start a key of its own).
    quoted.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    quoted.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    quoted.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    return QStringLiteral("[Desktop Entry]\nVersion=1.0\nType=Application\nName=%1\nComment=%1\nExec=\"%2\"\n"
                          "Terminal=false\n")
        .arg(QString::fromLatin1(Name), quoted)
        .toUtf8();
}

ShortcutResult LinuxPlatformOptions::AddToDeskTop()
{
    if (DesktopFolder().isEmpty())
        return ShortcutResult::NoDesktopFolder;
    const QString shortcut = ShortcutPath();
    if (QFileInfo::exists(shortcut) || QFileInfo(shortcut).isSymLink())
        return ShortcutResult::AlreadyThere;
    return AtomicFile::WriteNew(shortcut, ShortcutContent(LaunchedProgram()), 0755) ? ShortcutResult::Created
                                                                                    : ShortcutResult::AlreadyThere;
}

} // namespace Corvanti::Platform
