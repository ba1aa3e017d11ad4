#pragma once
// Start at login through an XDG autostart entry: a .desktop file in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart) whose Exec line starts the program with its arguments. The desktop
// session runs Exec itself, without a shell; every argument is quoted and escaped as the desktop
// entry format asks, so no path can add a command or an argument.

#include <QString>
#include <QStringList>

#include <optional>

namespace Corvanti::Platform::Autostart {

// The autostart folder of the current user.
QString Folder();
// Folder() + "/" + entryName + ".desktop".
QString EntryPath(const QString &entryName);

// The Exec value for program and arguments: the program always in double quotes, an argument only
// when it holds a character the format reserves; inside quotes ", `, $ and \ are escaped; "%" is
// doubled; the value's own escaping of "\" is applied on top. None when an argument
// is empty or holds a control character (a line break would end the entry's line).
std::optional<QString> ExecLine(const QString &program, const QStringList &arguments);

// Writes (or replaces) the entry; false when the program is not an absolute path, the name is not
// a plain file name, or the file cannot be written.
bool Enable(const QString &entryName, const QString &displayName, const QString &program, const QStringList &arguments);
// Removes the entry; true when it is gone afterwards.
bool Disable(const QString &entryName);
bool IsEnabled(const QString &entryName);

} // namespace Corvanti::Platform::Autostart
