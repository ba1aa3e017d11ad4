#include "client/ui/desktop/ExplorerReveal.h"

#include "client/core/messages/MessageTexts.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace Quelvan::Ui::Desktop {
namespace {

using Corvanti::Platform::Desktop::IFileManager;

std::shared_ptr<IFileManager> &fileManagerSlot()
{
    static std::shared_ptr<IFileManager> fileManager;
    return fileManager;
}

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

bool isOfficeDocument(const QString &name)
{
    static const QStringList exact{
        QStringLiteral("application/msword"), QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-powerpoint"), QStringLiteral("application/rtf")};
    return exact.contains(name) || name.startsWith(QLatin1StringView("application/vnd.openxmlformats-officedocument.")) ||
           name.startsWith(QLatin1StringView("application/vnd.oasis.opendocument."));
}

bool isOpenableClass(const QMimeType &type)
{
    const QString name = type.name();
    return name.startsWith(QLatin1StringView("image/")) || name.startsWith(QLatin1StringView("audio/")) ||
           name.startsWith(QLatin1StringView("video/")) || name == QLatin1StringView("text/plain") ||
           name == QLatin1StringView("application/pdf") || isOfficeDocument(name);
}

} // namespace

void ExplorerReveal::UseFileManager(std::shared_ptr<IFileManager> manager)
{
    fileManagerSlot() = std::move(manager);
}

bool ExplorerReveal::TryReveal(const QString &filePath)
{
    if (!Core::Util::RevealInExplorer::CanReveal(filePath))
        return false;
    const QString folder = QFileInfo(filePath).absolutePath();
    fileManager()->ShowItems(Core::Util::RevealInExplorer::Arguments(filePath), [folder](bool shown) {
        if (!shown)
            openFolder(folder);
    });
    return true;
}

bool ExplorerReveal::TryOpenDirectory(const QString &folderPath)
{
    if (folderPath.trimmed().isEmpty() || !QFileInfo(folderPath).isDir())
        return false;
    return openFolder(QFileInfo(folderPath).absoluteFilePath());
}

bool ShellOpen::IsSafeToOpen(const QString &filePath)
{
    if (filePath.trimmed().isEmpty())
        return false;
    // A link is judged, and opened, by what it points at.
    const QFileInfo info(QFileInfo(filePath).canonicalFilePath());
    if (info.filePath().isEmpty() || !info.isFile())
        return false;
    if (info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther | QFile::ExeOwner))
        return false;
    const QMimeDatabase mime;
    const QMimeType byName = mime.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const QMimeType byContent = mime.mimeTypeForFile(info, QMimeDatabase::MatchContent);
    if (!isOpenableClass(byName))
        return false;
    if (isOpenableClass(byContent))
        return true;
    // A container the named type is built on (an office document's ZIP), but never bare bytes that
    // nothing recognises.
    return !byContent.isDefault() && byName.inherits(byContent.name());
}

bool ShellOpen::TryOpenFile(const QString &filePath)
{
    if (!IsSafeToOpen(filePath))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).canonicalFilePath()));
}

} // namespace Quelvan::Ui::Desktop
