#include "client/ui/desktop/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>

namespace Quelvan::Controls::Desktop {
namespace {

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
    // A drawing is a document that may carry scripts, run by the browser that opens drawings.
    if (name.startsWith(QLatin1StringView("image/svg")))
        return false;
    return name.startsWith(QLatin1StringView("image/")) || name.startsWith(QLatin1StringView("audio/")) ||
           name.startsWith(QLatin1StringView("video/")) || name == QLatin1StringView("text/plain") ||
           name == QLatin1StringView("application/pdf") || isOfficeDocument(name);
}

} // namespace

bool SystemBrowser::IsWebAddress(const QUrl &url, QString &reason)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        reason = QStringLiteral("只能在浏览器打开 http 或 https 地址");
        return false;
    }
    return true;
}

bool SystemBrowser::TryOpen(const QUrl &url, QString &reason)
{
    if (!IsWebAddress(url, reason))
        return false;
    if (!QDesktopServices::openUrl(url)) {
        reason = QStringLiteral("系统没有可用的浏览器");
        return false;
    }
    return true;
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

} // namespace Quelvan::Controls::Desktop
