#pragma once
// Opening addresses and folders with the system shell (QDesktopServices), so that tests can put a
// handler of their own in front of it.

#include <QString>
#include <QUrl>

namespace Quelvan::Controls::Desktop {

namespace SystemBrowser {
// Opens only http and https addresses with a host in the default browser; false and the reason
// for anything else (another scheme, a local path) and when the shell could not open it.
bool TryOpen(const QUrl &url, QString &reason);
} // namespace SystemBrowser

namespace ExplorerReveal {
// Opens the folder in the file manager; false when it does not exist or cannot be opened.
bool TryOpenDirectory(const QString &directory);
} // namespace ExplorerReveal

namespace WindowsStartup {
// The one start-at-login entry of the client, for the running executable. Failures are swallowed.
void TrySet(bool enabled, bool startInTray);
} // namespace WindowsStartup

} // namespace Quelvan::Controls::Desktop
