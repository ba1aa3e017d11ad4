#pragma once
// Start at login: the command stored for the start, the start-in-tray switch, and the Linux
// form, an XDG autostart entry named after the start-up value.

#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util::WindowsStartupCommand {

inline constexpr QLatin1StringView StartInTrayFlag{"--start-in-tray"};
inline constexpr QLatin1StringView RunValueName{"Quelvan"};
// A shared launcher that would host the client instead of its own executable: never registered.
inline constexpr QLatin1StringView RuntimeLauncherFileName{"runtime-launcher.exe"};

// Any argument equal to the switch, letter case ignored.
bool HasStartInTray(const QStringList &args);

// The quoted executable path, plus " --start-in-tray" when asked; none for a blank path, one not
// ending in ".exe" or the runtime launcher.
std::optional<QString> Command(const QString &executablePath, bool startInTray);

} // namespace Quelvan::Core::Util::WindowsStartupCommand

namespace Quelvan::Core::Util::StartAtLogin {

// "quelvan": the autostart entry ~/.config/autostart/quelvan.desktop.
QString EntryName();

// Writes the autostart entry for the executable (with the tray switch when asked) or removes it.
// False when the entry could not be written or removed, or when the executable path is blank, not
// absolute or the runtime launcher.
bool Apply(const QString &executablePath, bool enabled, bool startInTray);
bool IsEnabled();

} // namespace Quelvan::Core::Util::StartAtLogin
