#pragma once
// Showing a file in its folder, opening a folder, and opening a file with the desktop's default
// application. Nothing here raises.

#include "platform/desktop/FileManager.h"

#include <QString>

#include <memory>

namespace Quelvan::Ui::Desktop {

namespace ExplorerReveal {

// The file manager the reveal asks (the session bus's by default; tests give their own bus's).
void UseFileManager(std::shared_ptr<Corvanti::Platform::Desktop::IFileManager> fileManager);

// False for a blank path or one that names no file. Otherwise asks the file manager to show the
// file selected and answers true; when no file manager answers, the file's folder is opened instead.
bool TryReveal(const QString &filePath);
// False for a blank path, one that names no folder, or a folder the desktop cannot open.
bool TryOpenDirectory(const QString &folderPath);

} // namespace ExplorerReveal

// Received files are named and typed by their sender: only what the MIME database recognises, by
// name and by content alike, as an image, audio, video, plain text, PDF or office document is
// handed to the default application; never an executable, script or desktop entry, nor a file
// with an execute bit.
namespace ShellOpen {

bool IsSafeToOpen(const QString &filePath);
// False when the file is not safe to open or the desktop could not open it: the caller then shows
// the file in its folder instead.
bool TryOpenFile(const QString &filePath);

} // namespace ShellOpen

} // namespace Quelvan::Ui::Desktop
