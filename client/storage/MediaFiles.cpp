// The instance's own media files: the only files the store deletes when it removes the rows that
// name them.

#include "client/storage/SqliteMessageStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Quelvan::Storage {

std::optional<QString> SqliteMessageStore::OwnMediaFile(const QString &path) const
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isFile())
        return std::nullopt;
    const QString real = info.canonicalFilePath();
    for (const char *folder : {"attachments", "stories"}) {
        const QString root = QFileInfo(QDir(_dataDirectory).filePath(QLatin1String(folder))).canonicalFilePath();
        if (!root.isEmpty() && real.startsWith(root + QLatin1Char('/')))
            return real;
    }
    return std::nullopt;
}

} // namespace Quelvan::Storage
