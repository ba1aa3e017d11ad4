/*
 * Reveals a file through one shared file manager, and opens folders directly through the desktop's
 * URL handler. That handler is also the fallback when the file manager reports that it showed
 * nothing.
 */
#include "client/ui/desktop/ExplorerReveal.h"

#include "client/core/messages/MessageTexts.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace Quelvan::Controls::Desktop {
namespace {

using Corvanti::Platform::Desktop::IFileManager;

std::shared_ptr<IFileManager> &fileManagerSlot()
{
    static std::shared_ptr<IFileManager> fileManager;
    return fileManager;
}

// Creates the session bus manager on first use, so one set earlier through UseFileManager prevents
// that. Setting null brings the default back at the next reveal. The returned copy keeps the
// manager alive during a call.
std::shared_ptr<IFileManager> fileManager()
{
    std::shared_ptr<IFileManager> &slot = fileManagerSlot();
    if (!slot)
        slot = Corvanti::Platform::Desktop::CreateFreedesktopFileManager(QDBusConnection::sessionBus());
    return slot;
}

bool openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void ExplorerReveal::UseFileManager(std::shared_ptr<IFileManager> manager)
{
    fileManagerSlot() = std::move(manager);
}

bool ExplorerReveal::TryReveal(const QString &filePath, std::function<void(bool shown)> done)
{
    if (!Core::Util::RevealInExplorer::CanReveal(filePath))
        return false;
    // Worked out now and captured by value, since the callback may outlive filePath; "/a/b.txt"
    // gives "/a".
    const QString folder = QFileInfo(filePath).absolutePath();
    fileManager()->ShowItems(Core::Util::RevealInExplorer::Arguments(filePath),
                             [folder, done = std::move(done)](bool shown) {
                                 // Overwrites shown, so done receives the fallback's result.
                                 if (!shown)
                                     shown = openFolder(folder);
                                 if (done)
                                     done(shown);
                             });
    return true;
}

bool ExplorerReveal::TryOpenDirectory(const QString &folderPath)
{
    if (folderPath.trimmed().isEmpty() || !QFileInfo(folderPath).isDir())
        return false;
    // Made absolute because a relative path would give a relative URL.
    return openFolder(QFileInfo(folderPath).absoluteFilePath());
}

} // namespace Quelvan::Controls::Desktop
