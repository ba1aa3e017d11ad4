#include "platform/PlatformOptions.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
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

QStringList LinuxPlatformOptions::LaunchCommand()
{
    const QString script = qEnvironmentVariable("CORVANTI_LAUNCHER");
    if (!script.isEmpty() && QFileInfo(script).isFile() && QFileInfo(script).isExecutable())
        return {QStringLiteral("env"), QStringLiteral("CORVANTI_NO_BUILD=1"), QFileInfo(script).absoluteFilePath()};
    // What the program reads of its environment to find its backend and services.
    static const char *const settings[] = {
        "CORVANTI_BACKEND_URL",       "CORVANTI_BACKEND_KEY",       "CORVANTI_SUBACCOUNT_DOMAIN",
        "CORVANTI_AI_GATEWAY_URL",    "CORVANTI_ROUTE_SERVERS",     "CORVANTI_PINNED_THUMBPRINT",
        "CORVANTI_SERVICE_BASE_URL",  "CORVANTI_SPEECH_TO_TEXT_URL", "CORVANTI_WEB_SITE_URL",
        "CORVANTI_PUBLIC_IP_URL",     "CORVANTI_UPDATE_URL",        "CORVANTI_UPDATE_PUBLIC_KEY",
        "CORVANTI_PRIVACY_PATH",      "CORVANTI_AGENT_FILE_KEY",    "CORVANTI_PRESET_LOCK_KEY",
        "CORVANTI_SYSTEM_PROXY_PROBE_URL"};
    QStringList assignments;
    for (const char *name : settings)
        if (qEnvironmentVariableIsSet(name))
            assignments << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    QStringList rovozi;
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
        // The Rovozi service's addresses and keys; where the client keeps its data is the data
        // root's, not this run's.
        if (entry.startsWith(QLatin1String("ROVOZI_")) && entry.contains(QLatin1Char('=')) &&
            !entry.startsWith(QLatin1String("ROVOZI_DATA_DIR=")))
            rovozi << entry;
    rovozi.sort();
    assignments << rovozi;
    if (assignments.isEmpty())
        return {LaunchedProgram()};
    return QStringList{QStringLiteral("env")} + assignments + QStringList{LaunchedProgram()};
}

QByteArray LinuxPlatformOptions::ShortcutContent(const QString &programPath)
{
    return ShortcutContent(QStringList{programPath});
}

QByteArray LinuxPlatformOptions::ShortcutContent(const QStringList &command)
{
    QStringList words;
    for (const QString &word : command)
        words << quotedWord(word);
    return QStringLiteral("[Desktop Entry]\nVersion=1.0\nType=Application\nName=%1\nComment=%1\nExec=%2\n"
                          "Terminal=false\n")
        .arg(QString::fromLatin1(Name), words.join(QLatin1Char(' ')))
        .toUtf8();
}

QString LinuxPlatformOptions::quotedWord(const QString &word)
{
    // Exec takes each word quoted: inside quotes ", `, $ and \ take a backslash, a % is doubled (it
    // would start a field code), and the value's own string escaping then doubles every backslash.
    QString quoted = word;
    for (const QChar c : {QChar(u'\\'), QChar(u'"'), QChar(u'`'), QChar(u'$')})
        quoted.replace(c, QStringLiteral("\\") + c);
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A line break or tab in the path stays inside the value (a raw one would end the line and
    // could start a key of its own).
    quoted.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    quoted.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    quoted.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ShortcutResult LinuxPlatformOptions::AddToDeskTop()
{
    if (DesktopFolder().isEmpty())
        return ShortcutResult::NoDesktopFolder;
    const QString shortcut = ShortcutPath();
    if (QFileInfo::exists(shortcut) || QFileInfo(shortcut).isSymLink())
        return ShortcutResult::AlreadyThere;
    const QStringList command = LaunchCommand();
    // A launcher that carries this run's settings (keys among them) is the user's alone.
    const mode_t mode = command.size() > 1 && command.first() == QLatin1String("env") ? 0700 : 0755;
    return AtomicFile::WriteNew(shortcut, ShortcutContent(command), mode) ? ShortcutResult::Created
                                                                          : ShortcutResult::AlreadyThere;
}

} // namespace Corvanti::Platform
