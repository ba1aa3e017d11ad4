#pragma once
// Start-up platform options: toolkit set-up and the desktop shortcut. On this desktop the shortcut is a
// freedesktop launcher file in the user's desktop folder pointing at the program.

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
    // shares OpenGL contexts with the widgets).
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
    // What the launcher runs. Started by scripts/run (CORVANTI_LAUNCHER names it), the same script
    // without building, so that the local backend starts with the program; otherwise the program
    // (LaunchedProgram) under `env` with the settings of this run's environment that point it at its
    // backend and services (the CORVANTI_ addresses and keys, the ROVOZI_ ones).
    static QStringList LaunchCommand();
    // The launcher's text for a program path, and for a command (each word quoted).
    static QByteArray ShortcutContent(const QString &programPath);
    static QByteArray ShortcutContent(const QStringList &command);

private:
    static QString quotedWord(const QString &word);
};

} // namespace Corvanti::Platform
