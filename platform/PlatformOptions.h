#pragma once
// Start-up platform options: toolkit set-up and the desktop shortcut. On this desktop the shortcut is a
// freedesktop launcher file in the user's desktop folder pointing at the program.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Corvanti::Platform {

// What a press of the desktop-shortcut action came to.
enum class ShortcutResult {
    Created,
    AlreadyThere,    // a launcher of that name was there before and was left as it was
    NoDesktopFolder, // the user has no desktop folder to put it in
};

class IPlatformOptions {
public:
    virtual ~IPlatformOptions() = default;
    virtual void InitPlatform() = 0;
    virtual ShortcutResult AddToDeskTop() = 0;
};

class LinuxPlatformOptions : public IPlatformOptions {
public:
    static constexpr const char *Name = "Corvanti";

    // Sets the toolkit attributes that must precede the application object (the browser engine
    // shares OpenGL contexts with the widgets), and takes the settings of the launcher that started
    // the program (ApplySettingsFile) before anything reads them.
    void InitPlatform() override;
    // Writes the launcher (executable, as file managers want a launcher) into the desktop folder when
    // that folder exists and holds no launcher of that name; a failed write raises.
    ShortcutResult AddToDeskTop() override;

    // $XDG_DATA_HOME (default ~/.local/share)/Corvanti/current/Corvanti.Windows: the installed layout.
    static QString ProgramPath();
    // What the launcher starts: the installed program, else the program running now.
    static QString LaunchedProgram();
    // The user's desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop) when it exists;
    // empty when there is none. A desktop directory set to the home folder is the xdg way of having none.
    static QString DesktopFolder();
    // The desktop folder joined with "Corvanti.desktop" (the folder as configured, existing or not).
    static QString ShortcutPath();
    // What a launcher made now starts, and the settings it keeps out of its own text.
    struct Launch {
        QStringList command;
        QList<QPair<QString, QString>> kept; // for the settings file, in this order
    };
    // Started by scripts/run (CORVANTI_LAUNCHER names it): the same script without building, so that
    // the local backend starts with the program; it sets the stand-ins' addresses and keys itself.
    // Otherwise the program (LaunchedProgram) under `env` with the settings of this run's environment
    // that point it at its backend and services: the addresses in the command, the keys and the
    // Rovozi service's settings (IsKeptSetting) in the settings file, which the command then names.
    static Launch LaunchPlan();
    static QStringList LaunchCommand() { return LaunchPlan().command; }
    // A setting that stays out of a launcher's text: a key (a name ending in "_KEY"), or one of the
    // Rovozi service's (its addresses, keys and certificates).
    static bool IsKeptSetting(const QString &name);

    // The environment entry by which a launcher names its settings file.
    static constexpr const char *SettingsFileVariable = "CORVANTI_SETTINGS_FILE";
    // The settings file of a launcher: "desktop-launcher.env" in the data root ($XDG_DATA_HOME,
    // default ~/.local/share, then "Brevanto"), the user's alone (0600).
    static QString SettingsFilePath();
    // One "NAME=value" line per setting; a backslash, line feed or carriage return of a value is
    // written as \\, \n or \r.
    static QByteArray SettingsContent(const QList<QPair<QString, QString>> &settings);
    static QList<QPair<QString, QString>> ParseSettings(const QByteArray &content);
    // The settings of the file CORVANTI_SETTINGS_FILE names go into this process's environment,
    // each one only where the environment does not set that name already (what the user set wins);
    // only names a launcher keeps there are read, and only from a regular file of this user that no
    // one else may read or write. Returns the names it set.
    static QStringList ApplySettingsFile();

    // The launcher's text for a program path, and for a command (each word quoted).
    static QByteArray ShortcutContent(const QString &programPath);
    static QByteArray ShortcutContent(const QStringList &command);

private:
    static QString quotedWord(const QString &word);
};

} // namespace Corvanti::Platform
