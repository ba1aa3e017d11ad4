#pragma once
// Start-up platform options: toolkit set-up and the desktop shortcut. On this desktop the shortcut is a
// freedesktop launcher file on the user's desktop pointing at the installed program.

#include <QString>

namespace Corvanti::Platform {

class IPlatformOptions {
public:
    virtual ~IPlatformOptions() = default;
    virtual void InitPlatform() = 0;
    virtual void AddToDeskTop() = 0;
};

class LinuxPlatformOptions : public IPlatformOptions {
public:
    static constexpr const char *Name = "Corvanti";

    // Sets the toolkit attributes that must precede the application object (the browser engine
    // shares OpenGL contexts with the widgets).
    void InitPlatform() override;
    // Creates the launcher when the program file exists and the launcher does not; a failed write raises.
    void AddToDeskTop() override;

    // $XDG_DATA_HOME (default ~/.local/share)/Corvanti/current/Corvanti.Windows: the installed layout.
    static QString ProgramPath();
    // The user's desktop folder joined with "Corvanti.desktop".
    static QString ShortcutPath();
    // The launcher's text for a program path.
    static QByteArray ShortcutContent(const QString &programPath);
};

} // namespace Corvanti::Platform
