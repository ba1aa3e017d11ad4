// The instance's own media files: the only files the store deletes when it removes the rows that
// name them.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/text/TextScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

void SqliteMessageStore::DeleteUnreferencedMediaFiles(const QStringList &paths, const QString &leavingConversationId)
{
    // A stored path may point at a user's original file, a shared sticker, or come from an imported
    // backup: only the instance's own media files are deleted (after resolving links), and one that
    // a story or an attachment still names stays. Not cancelled half-way: the rows naming these
    // files are gone, or go right after.
    QSet<QString> done;
    for (const QString &path : paths) {
        if (Core::Util::TextScan::IsBlank(path) || done.contains(path))
            continue;
        done.insert(path);
        const auto own = OwnMediaFile(path);
        if (!own)
            continue;
        const QString &real = *own;
        // A NULL conversation id leaves out no attachment.
        auto refs = Conn().prepare("SELECT (SELECT count(*) FROM stories WHERE local_path IN ($p, $real))"
                                   " + (SELECT count(*) FROM attachments WHERE local_path IN ($p, $real)"
                                   " AND message_id NOT IN (SELECT id FROM messages WHERE conversation_id=$leaving));");
        refs.bind("$p", path).bind("$real", real).bind("$leaving", leavingConversationId);
        if (refs.step() && refs.int64(0) > 0)
            continue;
        QFile::remove(real); // a file that cannot be deleted stays, silently
    }
}

} // namespace Quelvan::Storage
