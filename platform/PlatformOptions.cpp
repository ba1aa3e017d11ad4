/*
 * Sets up the toolkit at start-up and makes a desktop launcher that starts the program again with
 * settings of the current run. AddToDeskTop asks LaunchPlan for the command, stores the settings
 * held back from it in a file through SettingsContent, and writes the launcher through
 * ShortcutContent. On a later start the launcher's command names that file in the environment, and
 * ApplySettingsFile reads it back through ParseSettings. The process environment is the shared
 * state: ApplySettingsFile writes to it and LaunchPlan reads from it, so a program started by a
 * launcher can pass the same settings on to a new one.
 */
#include "platform/PlatformOptions.h"

#include "common/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvanti::Platform {

void LinuxPlatformOptions::InitPlatform()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ApplySettingsFile();
}

namespace {
QString dataHome()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    return home;
}
} // namespace

QString LinuxPlatformOptions::ProgramPath()
{
    return QDir(dataHome()).filePath(QStringLiteral("Corvanti/current/Corvanti.Windows"));
}

QString LinuxPlatformOptions::SettingsFilePath()
{
    return QDir(dataHome()).filePath(QStringLiteral("Brevanto/desktop-launcher.env"));
}

// isFile follows links, so a link to a program counts as installed; the launcher then holds the
// fixed installed path, not the link's target.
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
    // Canonical paths are compared so that a link or a trailing slash does not hide that the
    // desktop is the home folder.
    if (!info.isDir() || QDir(desktop).canonicalPath() == QDir(QDir::homePath()).canonicalPath())
        return {};
    return desktop;
}

QString LinuxPlatformOptions::ShortcutPath()
{
    return QDir(configuredDesktop()).filePath(QString::fromLatin1(Name) + QStringLiteral(".desktop"));
}

// Works in both directions: LaunchPlan uses it to sort settings out of the launcher's text,
// ApplySettingsFile to refuse names. CORVANTI_BACKEND_KEY is kept and CORVANTI_BACKEND_URL is not;
// PATH in a settings file is ignored because it matches no prefix.
bool LinuxPlatformOptions::IsKeptSetting(const QString &name)
{
    if (name.startsWith(QLatin1String("ROVOZI_")))
        return name != QLatin1String("ROVOZI_DATA_DIR");
    return (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("QUELVAN_"))) &&
           name.endsWith(QLatin1String("_KEY"));
}

LinuxPlatformOptions::Launch LinuxPlatformOptions::LaunchPlan()
{
    const QString script = qEnvironmentVariable("CORVANTI_LAUNCHER");
    if (!script.isEmpty() && QFileInfo(script).isFile() && QFileInfo(script).isExecutable())
        return {{QStringLiteral("env"), QStringLiteral("CORVANTI_NO_BUILD=1"), QFileInfo(script).absoluteFilePath()}, {}};
    // What the program reads of its environment to find its backend and services.
    static const char *const settings[] = {
        "CORVANTI_BACKEND_URL",       "CORVANTI_BACKEND_KEY",       "CORVANTI_SUBACCOUNT_DOMAIN",
        "CORVANTI_AI_GATEWAY_URL",    "CORVANTI_ROUTE_SERVERS",     "CORVANTI_PINNED_THUMBPRINT",
        "CORVANTI_SERVICE_BASE_URL",  "CORVANTI_SPEECH_TO_TEXT_URL", "CORVANTI_WEB_SITE_URL",
        "CORVANTI_PUBLIC_IP_URL",     "CORVANTI_UPDATE_URL",        "CORVANTI_UPDATE_PUBLIC_KEY",
        "CORVANTI_PRIVACY_PATH",      "CORVANTI_AGENT_FILE_KEY",    "CORVANTI_PRESET_LOCK_KEY",
        "CORVANTI_SYSTEM_PROXY_PROBE_URL"};
    Launch launch;
    QStringList assignments;
    const auto take = [&](const QString &name, const QString &value) {
        if (IsKeptSetting(name))
            launch.kept.append({name, value});
        else
            assignments << name + QLatin1Char('=') + value;
    };
    // A variable that is set but empty is carried over too, so the launched program sees it as
    // set.
    for (const char *name : settings)
        if (qEnvironmentVariableIsSet(name))
            take(QString::fromLatin1(name), qEnvironmentVariable(name));
    QStringList rovozi;
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
        // The Rovozi service's addresses and keys; where the client keeps its data is the data
        // root's, not this run's.
        if (entry.startsWith(QLatin1String("ROVOZI_")) && entry.contains(QLatin1Char('=')) &&
            IsKeptSetting(entry.section(QLatin1Char('='), 0, 0)))
            rovozi << entry;
    // Sorted, so that the settings file does not depend on the order in which the environment
    // lists its entries.
    rovozi.sort();
    // Only the first = separates: ROVOZI_X=a=b gives the name ROVOZI_X and the value a=b.
    for (const QString &entry : rovozi)
        take(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // A desktop folder is often synced and backed up: the keys stay in the data root, and the
    // launcher names only the file.
    if (!launch.kept.isEmpty())
        assignments << QString::fromLatin1(SettingsFileVariable) + QLatin1Char('=') + SettingsFilePath();
    if (assignments.isEmpty())
        launch.command = {LaunchedProgram()};
    else
        launch.command = QStringList{QStringLiteral("env")} + assignments + QStringList{LaunchedProgram()};
    return launch;
}

QByteArray LinuxPlatformOptions::SettingsContent(const QList<QPair<QString, QString>> &settings)
{
    QByteArray out;
    for (const auto &[name, value] : settings) {
        QString escaped = value;
        // The backslash is replaced first; otherwise the one added for a line break would be
        // doubled and come back as text. A real line feed is written as \n, while a backslash
        // followed by the letter n is written as \\n, so ParseSettings can tell them apart.
        escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        escaped.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
        escaped.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
        out += (name + QLatin1Char('=') + escaped).toUtf8() + '\n';
    }
    return out;
}

// Undoes SettingsContent by going through each value once from left to right: \\n gives a
// backslash and then the letter n, where repeated replacing could take its last two characters for
// a line feed.
QList<QPair<QString, QString>> LinuxPlatformOptions::ParseSettings(const QByteArray &content)
{
    QList<QPair<QString, QString>> settings;
    for (const QByteArray &line : content.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips a line without = or with nothing before it, which covers the empty piece after the
        // last line feed.
        if (eq <= 0)
            continue;
        const QString escaped = QString::fromUtf8(line.mid(eq + 1));
        QString value;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size()) {
                const QChar next = escaped[++i];
                value += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('r') ? QChar(u'\r') : next;
            } else {
                value += escaped[i];
            }
        }
        settings.append({QString::fromUtf8(line.left(eq)).trimmed(), value});
    }
    return settings;
}

QStringList LinuxPlatformOptions::ApplySettingsFile()
{
    const QString path = qEnvironmentVariable(SettingsFileVariable);
    if (path.isEmpty())
        return {};
    // Opened without following a link, and checked on the descriptor itself: a file that another
    // user could have written (or swapped in) does not get to set this process's environment.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Without its keys the program cannot reach its backend: the user hears why, once.
    if (fd < 0) {
        Log::tellUser(QStringLiteral("The launcher's settings file %1 cannot be read, so the program starts without "
                                     "the keys it holds.")
                          .arg(path));
        return {};
    }
    struct stat info {};
    QFile file;
    // With the mask 077, mode 0600 gives 0 and passes, while 0640 gives 040 and is refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Log::tellUser(QStringLiteral("The launcher's settings file %1 is not a file of this user's alone (it may be "
                                     "readable or writable by others, or a link), so it is not read and the program "
                                     "starts without the keys it holds.")
                          .arg(path));
        return {};
    }
    QStringList set;
    for (const auto &[name, value] : ParseSettings(file.read(1 << 20))) {
        const QByteArray key = name.toUtf8();
        // Set but empty counts as set. A name listed twice keeps its first value, because the
        // first qputenv makes this test true for the second.
        if (!IsKeptSetting(name) || qEnvironmentVariableIsSet(key.constData()))
            continue;
        qputenv(key.constData(), value.toUtf8());
        set << name;
    }
    Log::debug(QStringLiteral("%1 settings taken from %2").arg(set.size()).arg(path));
    return set;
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
    // The backslash must come first, or the ones put before the other characters would be escaped
    // again. Traced: a$b% becomes a\$b%, then a\$b%%, and after the doubling a\\$b%%, which goes
    // between plain quotes.
    for (const QChar c : {QChar(u'\\'), QChar(u'"'), QChar(u'`'), QChar(u'$')})
        quoted.replace(c, QStringLiteral("\\") + c);
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A line break or tab in the path stays inside the value (a raw one would end the line and
    // could start a key of its own).
    quoted.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    // These come after the doubling of backslashes: done earlier, \r would become \\r and be read
    // back as a backslash and the letter r.
    quoted.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    quoted.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ShortcutResult LinuxPlatformOptions::AddToDeskTop()
{
    if (DesktopFolder().isEmpty())
        return ShortcutResult::NoDesktopFolder;
    const QString shortcut = ShortcutPath();
    // exists follows a link and is false for one whose target is gone, so isSymLink is asked as
    // well; such a link also occupies the name.
    if (QFileInfo::exists(shortcut) || QFileInfo(shortcut).isSymLink())
        return ShortcutResult::AlreadyThere;
    const Launch launch = LaunchPlan();
    // The settings file is written before the launcher that names it, so a failure here, raised as
    // FileError, leaves no new launcher behind.
    if (!launch.kept.isEmpty()) {
        const QString settings = SettingsFilePath();
        if (!PrivateFiles::EnsureFolder(QFileInfo(settings).absolutePath()))
            throw FileError(QStringLiteral("the data folder of %1 cannot be made").arg(settings), ENOTDIR);
        AtomicFile::WriteReplacing(settings, SettingsContent(launch.kept), 0600);
    }
    // A launcher that carries this run's settings (the backend it reaches, where its keys are) is
    // the user's alone.
    const QStringList &command = launch.command;
    // A one-word command is a bare program path that others may read, hence 0755; a command led by
    // env gets 0700.
    const mode_t mode = command.size() > 1 && command.first() == QLatin1String("env") ? 0700 : 0755;
    // WriteNew checks again while creating: a launcher that appeared since the test above is kept
    // and reported as AlreadyThere.
    return AtomicFile::WriteNew(shortcut, ShortcutContent(command), mode) ? ShortcutResult::Created
                                                                          : ShortcutResult::AlreadyThere;
}

} // namespace Corvanti::Platform
