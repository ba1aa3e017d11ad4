#include "core/browser/BrowserRuntime.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <unistd.h>

namespace Corvanti::Core {

std::atomic_bool BrowserRuntime::s_started{false};
std::atomic_bool BrowserRuntime::s_shutDown{false};

QString MyCefApp::ExtensionFolder(const QString &programDir)
{
    return QDir(programDir)
        .filePath(QStringLiteral("resources/app/extensions/%1/%2")
                      .arg(QString::fromLatin1(ExtensionId), QString::fromLatin1(ExtensionVersion)));
}

QList<EngineSwitch> MyCefApp::OnBeforeCommandLineProcessing(const QString &programDir)
{
    QList<EngineSwitch> switches{
        {QStringLiteral("disable-gpu"), QStringLiteral("1")},
        {QStringLiteral("no-zygote"), QString()},
        {QStringLiteral("disable-gpu"), QString()},
        {QStringLiteral("enable-unsafe-swiftshader"), QString()},
        {QStringLiteral("enable-begin-frame-scheduling"), QString()},
        {QStringLiteral("enable-media-stream"), QString()},
        {QStringLiteral("enable-blink-features"), QStringLiteral("CSSPseudoHas")},
        {QStringLiteral("enable-notifications"), QStringLiteral("1")},
        {QStringLiteral("disable-notifications"), QStringLiteral("0")},
    };
    const QString extension = ExtensionFolder(programDir);
    if (QFileInfo(QDir(extension).filePath(QStringLiteral("manifest.json"))).isFile())
        switches.append({QStringLiteral("load-extension"), extension});
    return switches;
}

QStringList MyCefApp::ChromiumArguments(const QList<EngineSwitch> &switches, bool sandboxEnabled)
{
    QStringList args;
    for (const auto &[name, value] : switches) {
        if (sandboxEnabled && name == QLatin1String("no-zygote"))
            continue;
        args.append(value.isEmpty() ? QStringLiteral("--") + name : QStringLiteral("--%1=%2").arg(name, value));
    }
    if (!sandboxEnabled)
        args.append(QStringLiteral("--no-sandbox"));
    return args;
}

bool BrowserRuntime::SandboxEnabled()
{
    return ::geteuid() != 0;
}

void BrowserRuntime::ApplyEngineEnvironment(const QString &programDir)
{
    const bool sandbox = SandboxEnabled();
    if (!sandbox)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QStringList args = MyCefApp::ChromiumArguments(MyCefApp::OnBeforeCommandLineProcessing(programDir), sandbox);
    const QString existing = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    if (!existing.isEmpty())
        args.append(existing);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", args.join(QLatin1Char(' ')).toLocal8Bit());
}

QString BrowserRuntime::CacheRoot(const QString &dataRoot)
{
    return QDir(dataRoot).filePath(QStringLiteral("LocalStorage"));
}

void BrowserRuntime::Start(const EngineSettings &settings)
{
    if (s_started.exchange(true))
        return;
    QDir().mkpath(settings.RootCachePath);
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->setHttpUserAgent(QString::fromLatin1(EngineSettings::UserAgent));
}

bool BrowserRuntime::IsStarted()
{
    return s_started.load();
}

void BrowserRuntime::ShutdownCefRuntime()
{
    if (s_shutDown.exchange(true))
        return;
    try {
        // Qt WebEngine ends its helpers with the application object; nothing may start it again.
        s_started.store(false);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Shutdown"));
        Log::error(describeException(e));
        Log::error(QString());
    }
}

bool BrowserRuntime::IsShutDown()
{
    return s_shutDown.load();
}

QByteArray BrowserRuntime::RepairPreferences(const QByteArray &content)
{
    static const QByteArray crashed = QByteArrayLiteral("\"exit_type\":\"Crashed\"");
    static const QByteArray clean = QByteArrayLiteral("\"exit_type\":\"Normal\",\"exited_cleanly\":true");
    if (!content.contains(crashed))
        return {};
    QByteArray out = content.startsWith("\xEF\xBB\xBF") ? content.mid(3) : content;
    // Bytes, not decoded text: whatever else the file holds (even invalid UTF-8) stays as it was.
    out.replace(crashed, clean);
    return out;
}

void BrowserRuntime::DiscardCrashedCefSessions(const QString &dataRoot)
{
    const QDir profiles(CacheRoot(dataRoot));
    if (!profiles.exists())
        return;
    const auto folders = profiles.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        try {
            QDir sessions(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("Sessions")));
            if (sessions.exists())
                sessions.removeRecursively();
        } catch (...) {
        }
        try {
            const QString path = QDir(folder.absoluteFilePath()).filePath(QStringLiteral("Preferences"));
            QFile file(path);
            if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            const bool readOk = file.error() == QFileDevice::NoError;
            const auto mode = QFileInfo(path).permissions();
            file.close();
            if (!readOk)
                continue;
            const QByteArray repaired = RepairPreferences(content);
            if (repaired.isNull())
                continue;
            mode_t unixMode = 0;
            if (mode & QFileDevice::ReadOwner)
                unixMode |= 0400;
            if (mode & QFileDevice::WriteOwner)
                unixMode |= 0200;
            if (mode & QFileDevice::ReadGroup)
                unixMode |= 0040;
            if (mode & QFileDevice::WriteGroup)
                unixMode |= 0020;
            if (mode & QFileDevice::ReadOther)
                unixMode |= 0004;
            if (mode & QFileDevice::WriteOther)
                unixMode |= 0002;
            Platform::AtomicFile::WriteReplacing(path, repaired, unixMode ? unixMode : 0600);
        } catch (...) {
            // A profile that cannot be repaired is left as it is.
        }
    }
}

MyWebBrowserOptions::MyWebBrowserOptions(int argc, char **argv)
{
    for (int i = 1; i < argc && argv; ++i)
        m_args.append(QString::fromLocal8Bit(argv[i]));
}

int MyWebBrowserOptions::IniWebBrower()
{
    // The engine's report at start (its graphics set-up and its twenty-odd switches) is for
    // debugging (CORVANTI_DEBUG), not for the console of every start.
    if (qEnvironmentVariableIsEmpty("CORVANTI_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // The program directory: where the LINE extension ships.
    QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString programDir = program.isEmpty() ? QDir::currentPath() : QFileInfo(program).absolutePath();
    BrowserRuntime::ApplyEngineEnvironment(programDir);
    return -1;
}

} // namespace Corvanti::Core
