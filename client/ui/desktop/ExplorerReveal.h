#pragma once
// Showing a file in its folder and opening a folder in the desktop's file manager. Nothing here
// raises.

#include "platform/desktop/FileManager.h"

#include <QString>

#include <functional>
#include <memory>

namespace Quelvan::Controls::Desktop {

namespace ExplorerReveal {

// The file manager the reveal asks (the session bus's by default; tests give their own bus's).
void UseFileManager(std::shared_ptr<Corvanti::Platform::Desktop::IFileManager> fileManager);

// False for a blank path or one that names no file. Otherwise asks the file manager to show the
// file selected and answers true; when no file manager answers, the file's folder is opened instead.
// done, when given, runs later with whether either showed it.
bool TryReveal(const QString &filePath, std::function<void(bool shown)> done = {});
// False for a blank path, one that names no folder, or a folder the desktop cannot open.
bool TryOpenDirectory(const QString &folderPath);

} // namespace ExplorerReveal

} // namespace Quelvan::Controls::Desktop
