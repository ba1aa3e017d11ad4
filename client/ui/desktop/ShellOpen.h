#pragma once
// Opening addresses and files with the system shell (QDesktopServices), so that tests can put a
// handler of their own in front of it. The folder and start-at-login helpers the callers reach
// through this header live beside it.

#include "client/ui/desktop/ExplorerReveal.h"
#include "client/ui/desktop/WindowHelpers.h"

#include <QString>
#include <QUrl>

namespace Quelvan::Controls::Desktop {

namespace SystemBrowser {
// Whether the address is one the browser may be given: http or https with a host; else false and
// the reason.
bool IsWebAddress(const QUrl &url, QString &reason);
// Opens only http and https addresses with a host in the default browser; false and the reason
// for anything else (another scheme, a local path) and when the shell could not open it.
bool TryOpen(const QUrl &url, QString &reason);
} // namespace SystemBrowser

// Received files are named and typed by their sender: only what the MIME database recognises, by
// name and by content alike, as an image, audio, video, plain text, PDF or office document is
// handed to the default application; never an executable, script or desktop entry, nor a drawing
// (SVG, which carries scripts of its own), nor a file with an execute bit.
namespace ShellOpen {

bool IsSafeToOpen(const QString &filePath);
// False when the file is not safe to open or the desktop could not open it: the caller then shows
// the file in its folder instead.
bool TryOpenFile(const QString &filePath);

} // namespace ShellOpen

} // namespace Quelvan::Controls::Desktop
