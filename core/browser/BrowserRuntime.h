#pragma once
// The browser engine runtime over Qt WebEngine: the engine's start options and command-line
// switches, the cache root "LocalStorage" under the data root, the repair of profiles left behind by
// a crash, and one shut-down per process.
//
// Qt WebEngine runs its renderer, GPU and utility helpers as its own QtWebEngineProcess executable,
// never as a copy of this program, so this program is never started in a helper role.

#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>

namespace Corvanti::Core {

class IWebBrowerOptions {
public:
    virtual ~IWebBrowerOptions() = default;
    // -1: this process is the workstation; any other value is a helper process's exit code.
    virtual int IniWebBrower() = 0;
};

// One switch as the engine receives it; an empty value means a switch without value.
using EngineSwitch = QPair<QString, QString>;

class MyCefApp {
public:
    // The switches, in order, that every process of the engine gets. programDir decides whether the
    // LINE extension ships with this installation.
    static QList<EngineSwitch> OnBeforeCommandLineProcessing(const QString &programDir);
    static QString ExtensionFolder(const QString &programDir);
    static constexpr const char *ExtensionId = "ophjlpahpchlmihnnnihgmmeilfjmjjc";
    static constexpr const char *ExtensionVersion = "3.7.2_0";

    // The switches in the form Chromium parses from QTWEBENGINE_CHROMIUM_FLAGS. With the sandbox on,
    // "no-zygote" is left out: Chromium refuses to start without a zygote unless the sandbox is off.
    static QStringList ChromiumArguments(const QList<EngineSwitch> &switches, bool sandboxEnabled);
};

struct EngineSettings {
    static constexpr const char *UserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/144.0.0.0 Safari/537.36";
    QString RootCachePath; // data root joined with "LocalStorage"
    bool PersistSessionCookies = true;
};

class BrowserRuntime {
public:
    // The sandbox stays on; only a process running as root (where Chromium cannot sandbox) turns it off.
    static bool SandboxEnabled();

    // Puts the switches and the sandbox choice into the environment Qt WebEngine reads; must run
    // before the application object exists. Flags already in QTWEBENGINE_CHROMIUM_FLAGS are kept after ours.
    static void ApplyEngineEnvironment(const QString &programDir);

    // Starts the engine in this process with the given settings (the default profile gets the user
    // agent; the engine then runs its own threads). At most once.
    static void Start(const EngineSettings &settings);
    static bool IsStarted();

    // Shuts the engine down once; later calls do nothing. Any thread.
    static void ShutdownCefRuntime();
    static bool IsShutDown();

    // Removes "Sessions" and rewrites a crashed exit state in "Preferences" of every profile folder
    // below <root>/LocalStorage. Never raises; a locked or unreadable entry is left as it is.
    static void DiscardCrashedCefSessions(const QString &dataRoot);
    // The Preferences rewrite on bytes: null when nothing is to change, else the new content (no BOM).
    static QByteArray RepairPreferences(const QByteArray &content);

    static QString CacheRoot(const QString &dataRoot);

private:
    static std::atomic_bool s_started;
    static std::atomic_bool s_shutDown;
};

// The engine start options of the start-up chain.
class MyWebBrowserOptions : public IWebBrowerOptions {
public:
    MyWebBrowserOptions(int argc, char **argv);
    int IniWebBrower() override;

private:
    QStringList m_args;
};

} // namespace Corvanti::Core
